// Menu memory: a first-fit allocator over a chain of 16-byte block headers, in up to four areas
// ("kinds") carved from the menu arena.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr int MMM_KINDS = 4;
constexpr int MMM_GRANULE = 64;  // block data sizes are multiples of this
constexpr int MMM_HEADER = 16;

// The header in front of every block's data; next = this + 16 + size for every block but the tail.
struct MMMBlock {
  uint8_t used;   // 1 while allocated
  uint8_t valid;  // 0 for the untouched (fresh) tail header
  uint8_t pad[2];
  int32_t size;  // data bytes, a multiple of 64
  gptr<MMMBlock> prev;
  gptr<MMMBlock> next;  // null for the last free block (the tail)
};
static_assert(sizeof(MMMBlock) == MMM_HEADER);

struct MMMKind {
  gptr<uint8_t> area;  // 16-byte aligned
  int32_t size;        // bytes managed; 0 or less: the kind hands out nothing
};
static_assert(sizeof(MMMKind) == 8);

extern MMMKind MMMKindMng[MMM_KINDS];

// Clears all four kind records.
void DF_MMM_Init();
// Gives the kind the part of [buffer, buffer + size) that starts at the first 16-byte boundary,
// in whole 16-byte steps, and clears it; returns the end of that area. A buffer too small for
// one header leaves the kind empty and returns the buffer's end.
void* DF_MMM_KindInit(int kind, void* buffer, int size);
// size bytes rounded up to 64 from the first block that fits; null when none does.
void* DF_MMM_Alloc(int kind, int size);
// Frees the block whose data is ptr and merges the run of free blocks around it; returns the
// first used header after the run, or null (also when ptr is not an allocated block of the kind).
MMMBlock* DF_MMM_Free(int kind, void* ptr);
