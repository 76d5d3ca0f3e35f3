// Data tables taken from the disc, pointer fix-ups and overlay globals.
#pragma once
#include <cstddef>
#include <cstdint>

// One data table: where its bytes come from on the disc and which global receives them.
struct SpElfData {
  const char* name;
  void* dest;
  uint32_t src;     // console address in the boot executable, or offset in the overlay file
  uint32_t length;
  uint32_t crc;     // CRC-32 of the source bytes
  const char* file; // nullptr: the boot executable; else the overlay file's disc path
};

// The 32-bit word at slot receives value.
struct SpElfReloc {
  uint32_t* slot;
  const void* value;
};

// The two ranges of one overlay's globals.
struct SpOverlay {
  const char* name;
  void* data_start;
  void* data_end;
  void* zero_start;
  void* zero_end;
};

extern const SpElfData sp_elfdata[];
extern const int sp_elfdata_count;
extern const SpElfReloc sp_elfreloc[];
extern const int sp_elfreloc_count;
extern const SpOverlay sp_overlays[];
extern const int sp_overlay_count;

int elfdata_load(const uint8_t* elf, uint32_t elf_size, const SpElfData* rows, int count,
                 char* message, size_t message_size);
int elfdata_relocate(const SpElfReloc* rows, int count);
int ovl_init(const SpOverlay* overlays, int count);
