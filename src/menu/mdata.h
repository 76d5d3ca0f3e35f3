// MDATA blocks: the container of the menu data files, a table of 16-byte entries whose offsets
// are turned into addresses in place, all at once or on first access.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct MDataEntry {
  gptr<uint8_t> data;  // offset from the block start until relocated (0: empty)
  uint8_t unused[4];
  uint8_t relocated;
  uint8_t unused2[7];
};
static_assert(sizeof(MDataEntry) == 16);

struct MDataHead {
  int32_t size;   // of the whole block in bytes
  int32_t count;  // 0: not recorded
  uint8_t unused[8];
};
static_assert(sizeof(MDataHead) == 16);

// Entry index's data, relocated on first access; null for an empty or unknown entry.
void* DF_MDATA_GetData(void* block, int index);
// The texture words of the TM2 image in entry index (its address + 16).
void* DF_MDATA_GetTm2TexInfo(void* block, int index);
// Relocates every entry; returns the block's size word (0 for null).
int DF_MDATA_Remap(void* block);
