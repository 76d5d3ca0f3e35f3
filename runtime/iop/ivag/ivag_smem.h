// The interleaved VAG streamer's own allocator of SPU2 sound memory: sixteen block records, first
// fit cut from the low end of a free block, freed blocks merged with their neighbours. Only the
// bookkeeping lives here; nothing is written to sound memory.
#pragma once
#include <cstdint>

namespace ivag {

struct SMemInfo {
  uint32_t address;
  int32_t size;
  int16_t next;
  int16_t prev;
};

struct SMemMng {
  uint32_t start;
  int32_t size;
  int16_t free_head, free_count;
  int16_t used_head, used_count;
  int16_t spare_head, spare_count;
};

constexpr int kSMemRecords = 16;

extern SMemInfo s_SMemInfo[kSMemRecords];
extern SMemMng s_SMemMng;

// Drops every earlier allocation: one free block {start, size}, fifteen spare records.
void SpuMmng_Init(int start, int size);
// SPU2 address of a block of exactly size bytes, 0 when none can be had.
int SpuMmng_Alloc(int size);
// Gives back the used block starting at address; any other address is ignored.
void SpuMmng_Free(int address);

}  // namespace ivag
