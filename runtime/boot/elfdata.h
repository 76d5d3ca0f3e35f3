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
  int placeholder;  // 1: this build does not know the release's values for the row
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

// Release data (generated from data/elfdata.tsv into the release targets).
extern const SpElfData sp_elfdata[];
extern const int sp_elfdata_count;
extern const SpElfReloc sp_elfreloc[];
extern const int sp_elfreloc_count;
// OLMENU then OLSORTIE, bounded by the linker's section markers.
extern const SpOverlay sp_overlays[];
extern const int sp_overlay_count;

// 0 or the 1-based number of the failing row, whose message is written.
int elfdata_load(const uint8_t* elf, uint32_t elf_size, const SpElfData* rows, int count,
                 char* message, size_t message_size);
// Tests see how overlay files are loaded (nullptr: back to disc_load_file).
using ElfDataLoader = uint8_t* (*)(const char* path, uint32_t* size);
void elfdata_set_loader_for_test(ElfDataLoader load);
// Applies the pointer rows; returns count.
int elfdata_relocate(const SpElfReloc* rows, int count);

// Overlay registry: snapshots of each overlay's data range, restored on every load.
int ovl_init(const SpOverlay* overlays, int count);
int ovl_restore_path(const char* path);
int ovl_restore(const char* name);
const char* ovl_current();
int ovl_verify(const char* name);
int ovl_sizes(const char* name, uint32_t* data_size, uint32_t* zero_size);
// Frees the snapshots and forgets the current overlay.
void ovl_reset();

// The game's overlay loader.
int Overlay_Load(const char* path);

// Globals of an overlay's source files: initialised ones go to the overlay's data section,
// zero-initialised ones to its zero section, e.g.
//   YRBO_OVL_DATA(OLSORTIE) int32_t RK_TempParam[8] = {...};
//   YRBO_OVL_ZERO(OLSORTIE) int32_t s_work[64];
// The linker bounds each section with __start_/__stop_ symbols (the names are C identifiers),
// which become the overlay's markers below. Never const: the sections are written on restore.
// (The standard attribute form, so that an alignas may follow it with clang as with gcc.)
#define YRBO_OVL_DATA(ovl) [[gnu::section("sp_ovl_" #ovl "_d")]]
#define YRBO_OVL_ZERO(ovl) [[gnu::section("sp_ovl_" #ovl "_b")]]

// Markers: data start/end (da/dz) and zero start/end (ba/bz). Weak so that an overlay without
// globals of one kind gives an empty range instead of a link error.
#define YRBO_OVL_MARKERS(ovl)                                                              \
  extern char sp_ovl_##ovl##_da[] __asm__("__start_sp_ovl_" #ovl "_d") __attribute__((weak)); \
  extern char sp_ovl_##ovl##_dz[] __asm__("__stop_sp_ovl_" #ovl "_d") __attribute__((weak));  \
  extern char sp_ovl_##ovl##_ba[] __asm__("__start_sp_ovl_" #ovl "_b") __attribute__((weak)); \
  extern char sp_ovl_##ovl##_bz[] __asm__("__stop_sp_ovl_" #ovl "_b") __attribute__((weak));
YRBO_OVL_MARKERS(OLMENU)
YRBO_OVL_MARKERS(OLSORTIE)
#undef YRBO_OVL_MARKERS
