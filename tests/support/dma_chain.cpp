/*
 * Appends DMA chain words to one fixed block; each append goes through word(), which aborts when
 * full instead of growing, so returned addresses hold for the buffer's lifetime.
 */
#include "tests/support/dma_chain.h"

#include <cstdlib>

#include "runtime/plat/lowmem.h"

DmaBuf::DmaBuf(uint32_t quadwords) : cap_words_(quadwords * 4) {
  mem_ = static_cast<uint32_t*>(plat_low_alloc(static_cast<size_t>(quadwords) * 16));
  if (!mem_) std::abort();
  base_ = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mem_));
}

DmaBuf::~DmaBuf() { plat_low_free(mem_, static_cast<size_t>(cap_words_) * 4); }

// The address must lie within this buffer: base_ + 16 gives mem_ + 4.
uint32_t* DmaBuf::at(uint32_t address) const { return mem_ + (address - base_) / 4; }

uint32_t DmaBuf::word(uint32_t w) {
  if (used_ >= cap_words_) std::abort();
  uint32_t a = here();
  mem_[used_++] = w;
  return a;
}

uint32_t DmaBuf::words(std::initializer_list<uint32_t> w) {
  uint32_t a = here();
  for (uint32_t x : w) word(x);
  return a;
}

void DmaBuf::align() {
  while (used_ % 4) word(0);
}

uint32_t DmaBuf::tag(uint32_t id, uint32_t qwc, uint32_t addr, bool irq, uint32_t w2,
                     uint32_t w3) {
  // Padding first makes the returned address the tag's own, not the padding's: used_ 5 becomes 8.
  align();
  return words({(qwc & 0xFFFF) | (id & 7) << 28 | (irq ? 0x80000000u : 0u), addr, w2, w3});
}
