// TqSpuMmng: SPU2 sound-memory bookkeeping for the bodies of sound banks. Up to 16 rows
// (independent regions); every region, free block and allocated block is one node of a single
// pool of 16 nodes shared by all rows.
#pragma once
#include <cstdint>

constexpr int TQSPU_ROWS = 16;
constexpr int TQSPU_NODES = 16;

struct TqSpuMemInfo {
  int32_t addr;
  int32_t size;
  int16_t next;
  int16_t prev;
};
struct TqSpuList {
  int16_t head;
  int16_t count;
};
struct TqSpuMmngSt {
  TqSpuList free[TQSPU_ROWS];
  TqSpuList used[TQSPU_ROWS];
  TqSpuList spare;
};

void TqSpuMmng_Init();
int TqSpuMmng_AddMemBlock(int row, int32_t address, int32_t size);
int32_t TqSpuMmng_Alloc(int row, int32_t size);
void TqSpuMmng_Free(int row, int32_t address);

// Read-only views for tests.
const TqSpuMemInfo* TqSpuMmng_Nodes();
const TqSpuMmngSt* TqSpuMmng_Manager();
