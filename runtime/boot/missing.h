// Routines of the game that this system does not carry.
#pragma once

// Name of the routine and its source path ("src/enemy/eneop", "sdk").
struct SpMissing {
  const char* name;
  const char* file;
};

// Names the routine on standard error and ends the process with code 70 at once.
[[noreturn]] void sp_missing(const SpMissing* record);

// Every record, the stubs first (table order), then the link wrappers.
extern const SpMissing sp_missing_table[];
extern const int sp_missing_count;        // stubs: 528
extern const int sp_missing_ilink_count;  // link wrappers: 26
