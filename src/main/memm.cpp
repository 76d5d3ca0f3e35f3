/*
 * Cuts one static buffer into four regions and hands out blocks by moving a region's current
 * pointer forward. Memm_InitGeneralBuffer or Memm_AllocStageBuffer has to run first: until one of
 * them sets s_pmngBuffer, allocations return null and the size queries 0 or -1. Single blocks are
 * not freed; a new layout takes over the same bytes, so pointers from the earlier one go stale.
 * Large reads can borrow the tail of region 1 or the pack window at the buffer's end, and neither
 * loan moves a region's pointer.
 */
#include "src/main/memm.h"

#include <cstring>

#include "src/lib/memblk.h"

MEMM_REGION_SECTION alignas(MEMM_REGION_ALIGN) uint8_t s_bufGeneral[MEMM_GENERAL_SIZE];
MEMM_REGION_SECTION alignas(MEMM_REGION_ALIGN) uint8_t ReplayBuffer[MEMM_REPLAY_SIZE];
StMemmTable s_mngBuffer;
StMemmTable* s_pmngBuffer = nullptr;
uint8_t* g_pbufGlobal = nullptr;
uint8_t* g_pbufRead = nullptr;
int32_t s_sizeMatrixBuff = 0;
int32_t s_sizeModelBuff = 0;
uint8_t* s_pbufSpUsed = nullptr;
int32_t s_sizeSpBufUsed = 0;

namespace {
void set_region(int r, uint8_t* base, int32_t size, bool zero) {
  StMemmRegion& g = s_mngBuffer.region[r];
  g.size = size;
  g.base = base;
  g.current = base;
  if (zero) ZeroMemory32b(base, size / 4);
}

const StMemmRegion* region_of(int region) {
  // The cast turns a negative region into a huge number, so one comparison rejects both ends of
  // the range.
  if (!s_pmngBuffer || static_cast<unsigned>(region) > 3) return nullptr;
  return &s_pmngBuffer->region[region];
}
}  // namespace

void Memm_Reset() {
  std::memset(&s_mngBuffer, 0, sizeof s_mngBuffer);
  s_pmngBuffer = nullptr;
  g_pbufGlobal = g_pbufRead = nullptr;
  s_sizeMatrixBuff = s_sizeModelBuff = 0;
  s_pbufSpUsed = nullptr;
  s_sizeSpBufUsed = 0;
}

void Memm_InitGeneralBuffer() {
  ZeroMemory32b(s_bufGeneral, MEMM_GENERAL_SIZE / 4);
  s_sizeModelBuff = MEMM_MENU_REGION1;
  // Regions 2 and 3 stay at size 0 with a null base in this layout, so Memm_Alloc finds no room in
  // them.
  std::memset(&s_mngBuffer, 0, sizeof s_mngBuffer);
  s_pmngBuffer = &s_mngBuffer;
  set_region(1, s_bufGeneral, MEMM_MENU_REGION1, true);
  set_region(0, s_bufGeneral + MEMM_MENU_REGION1, 0, false);
  // Memm_AllocStageBuffer does not set these two pointers; a sortie keeps using the values stored
  // here.
  g_pbufGlobal = s_bufGeneral;
  g_pbufRead = s_bufGeneral + MEMM_WORK_SIZE;
}

StMemmTable* Memm_AllocStageBuffer(int n) {
  // Two matrix regions of n bytes must leave region 1 a size of 0 or more.
  if (n < 0 || n > static_cast<int>(MEMM_WORK_SIZE / 2)) return nullptr;
  std::memset(&s_mngBuffer, 0, sizeof s_mngBuffer);
  s_pmngBuffer = &s_mngBuffer;
  s_sizeMatrixBuff = n;
  s_sizeModelBuff = static_cast<int32_t>(MEMM_WORK_SIZE) - 2 * n;
  // With n = 0x100000, region 3 starts at offset 0, region 2 at 0x100000 and region 1 at 0x200000
  // with 0x140A000 bytes left.
  set_region(3, s_bufGeneral, n, true);
  set_region(2, s_bufGeneral + n, n, true);
  set_region(0, s_bufGeneral + 2 * n, 0, false);
  set_region(1, s_bufGeneral + 2 * n, s_sizeModelBuff, true);
  s_mngBuffer.replay = ReplayBuffer;
  s_mngBuffer.replaySize = MEMM_REPLAY_SIZE;
  return s_pmngBuffer;
}

void* Memm_Alloc(int region, int size, int align) {
  if (!s_pmngBuffer || static_cast<unsigned>(region) > 3 || size <= 0) return nullptr;
  StMemmRegion& g = s_pmngBuffer->region[region];
  const uintptr_t end = reinterpret_cast<uintptr_t>(g.base.get()) + static_cast<uint32_t>(g.size);
  uintptr_t at = reinterpret_cast<uintptr_t>(g.current.get());
  // Division instead of a bit mask lets align be other than a power of two: address 1003 with
  // align 16 gives 1018 / 16 * 16 = 1008.
  if (align >= 2) at = (at + static_cast<uintptr_t>(align) - 1) / static_cast<uintptr_t>(align) * static_cast<uintptr_t>(align);
  // The rounded block, not only the bytes before rounding, must end inside the region.
  if (at > end || end - at < static_cast<uintptr_t>(size)) return nullptr;
  g.current = reinterpret_cast<uint8_t*>(at + static_cast<uintptr_t>(size));
  return reinterpret_cast<void*>(at);
}

void* Memm_GetNext() { return s_pmngBuffer ? s_pmngBuffer->region[1].current.get() : nullptr; }

int Memm_GetRest() {
  if (!s_pmngBuffer) return 0;
  const StMemmRegion& g = s_pmngBuffer->region[1];
  return static_cast<int>(g.base.addr + static_cast<uint32_t>(g.size) - g.current.addr);
}

// Addresses lie below 2 GB, so they fit the int the game reads them into.
int Memm_GetInfo(int region, int kind) {
  const StMemmRegion* g = region_of(region);
  if (!g) return -1;
  const int base = static_cast<int>(g->base.addr), cur = static_cast<int>(g->current.addr);
  switch (kind) {
    case 0: return base;
    case 1: return cur;
    case 2: return cur - base;
    case 3: return base + g->size - cur;
    case 4: return g->size;
    default: return -1;
  }
}

void* Memm_GetSpecialReadBuffer(int n) {
  const StMemmRegion* g = region_of(1);
  if (!g || n < 0) return nullptr;
  uint8_t* end = g->base.get() + g->size;
  const intptr_t free = end - g->current.get();
  // A request for exactly the free bytes is refused as well. The current pointer stays put, so a
  // later Memm_Alloc can still grow into the borrowed tail.
  if (n >= free) return nullptr;
  s_pbufSpUsed = end - n;
  s_sizeSpBufUsed = n;
  return s_pbufSpUsed;
}

void Memm_ReleaseSpecialReadBuffer() {
  if (!s_pbufSpUsed || !s_sizeSpBufUsed) return;
  std::memset(s_pbufSpUsed, 0, static_cast<size_t>(s_sizeSpBufUsed));
  s_pbufSpUsed = nullptr;
  s_sizeSpBufUsed = 0;
}

void* Memm_GetIrxPackFileReadBuffer() { return s_bufGeneral + MEMM_IRX_PACK_OFFSET; }

void Memm_ReleaseIrxPackFileReadBuffer() {
  // The window covers the whole read buffer and the last 0x80000 bytes of working memory, so this
  // also wipes whatever region 1 of a sortie layout holds there.
  ZeroMemory32b(s_bufGeneral + MEMM_IRX_PACK_OFFSET, MEMM_IRX_PACK_SIZE / 4);
}

void* Memm_GetReplayBuff() { return s_pmngBuffer ? s_pmngBuffer->replay.get() : nullptr; }

int Memm_GetReplayBuffSize() { return s_pmngBuffer ? s_pmngBuffer->replaySize : -1; }
