// What every fuzz target shares: its entry point, and blocks of low memory (the readers turn
// 32-bit offsets into game pointers) that hold exactly the bytes asked for, every byte around
// them poisoned for AddressSanitizer so that a read or write one byte past either end is caught.
//
// A target is one source file with one FUZZ_TARGET(name) { ... } body over (data, size). Every
// target registers itself by name: the fuzz tree (clang) links them all into one libFuzzer
// program that runs the one named by YRBO_FUZZ_TARGET (one link instead of one per target), the
// test tree (gcc) into one replay program that feeds a target its seeds and the regression inputs
// kept beside it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using FuzzFn = int (*)(const uint8_t*, size_t);
struct FuzzRegister {
  FuzzRegister(const char* name, FuzzFn fn);
};
// The registered target of that name (null when none), and every name in order.
FuzzFn fuzz_target(const std::string& name);
std::vector<std::string> fuzz_target_names();

#define FUZZ_TARGET(name)                                           \
  static int fuzz_one_##name(const uint8_t* data, size_t size);     \
  static FuzzRegister fuzz_register_##name(#name, fuzz_one_##name); \
  static int fuzz_one_##name([[maybe_unused]] const uint8_t* data, [[maybe_unused]] size_t size)

// Block `slot` (0..7) made to hold exactly `size` bytes (its start 16-aligned),
// filled with `fill`; the block stays valid until the slot is asked for again.
uint8_t* fuzz_room(int slot, size_t size, uint8_t fill = 0);
// The same holding a copy of data.
uint8_t* fuzz_place(int slot, const void* data, size_t size);

// Reads a little-endian value from the input's head and moves past it (0 past the end).
struct FuzzBytes {
  const uint8_t* p;
  size_t n;
  uint32_t u32();
  uint8_t u8();
  // A length word, then that many bytes (fewer where the input ends).
  std::string section();
  // The rest of the input.
  const uint8_t* rest() const { return p; }
};

// The input as a numbered game file just read into the game's file read buffer: the bytes are
// copied to its start and the rest of the buffer is poisoned until the next call; the disc's
// table then lists file `number` with exactly `size` bytes (no disc is opened). Null when the
// input is larger than the read buffer. The general buffer is laid out for the menus first.
uint8_t* fuzz_read_file(int number, const void* data, size_t size);

// The input as numbered game file `number` on a disc of its own (a folder holding one file of
// exactly `size` bytes, the disc's table listing it), for readers that read the file into a
// buffer of theirs; false when that disc cannot be made. The read buffer is left alone.
bool fuzz_disc_file(int number, const void* data, size_t size);

// Several numbered game files on a disc of their own, as the disc's tables list them (each file
// from a 2,048-byte boundary of one packed file, numbers from CDVD_DISC_FIRST in the disc table,
// the others in the boot table); false when that disc cannot be made. The read buffer is left
// alone.
struct FuzzFile {
  int number;
  std::string bytes;
};
bool fuzz_disc_files(const std::vector<FuzzFile>& files);

// The input written to a file of this process's own (for readers that take a path).
const char* fuzz_temp_file(const void* data, size_t size);

// A fresh headless render queue with the GS and DMA entry points at their start (upload bytes
// kept, so that what a reader hands the queue is copied and checked).
void fuzz_rq_fresh();
// Menu memory (kind 0 of the menu allocator, 1 MB) and the menu's texture manager, fresh.
void fuzz_menu_fresh();
