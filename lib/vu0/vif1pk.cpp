#include "lib/vu0/vif1pk.h"

#include <cstring>

namespace {

constexpr uint32_t kTagCnt = 0x10000000;
constexpr uint32_t kTagRef = 0x30000000;
constexpr uint32_t kTagEnd = 0x70000000;

uintptr_t addr_of(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The tag is stored as one quadword, so it lands on the quadword boundary at or below current;
// the builder itself remembers and advances from current as it stood.
unsigned char* quad_below(const void* p) {
  return reinterpret_cast<unsigned char*>(addr_of(p) & ~uintptr_t{15});
}

void pad(Vif1Packet* pk) {
  uint32_t* p = pk->current;
  while (addr_of(p) & 15) *p++ = 0;
  pk->current = p;
}

// Adds the whole quadwords written behind the open DMA tag to its count.
void close(Vif1Packet* pk) {
  uint32_t* tag = pk->dma_tag;
  if (!tag) return;
  uintptr_t end = addr_of(tag) + 16;
  tag[0] += static_cast<uint32_t>((addr_of(pk->current.get()) - end) / 16);
  pk->dma_tag = nullptr;
}

uint32_t* write_tag(Vif1Packet* pk, uint32_t w0, uint32_t w1, uint32_t code0, uint32_t code1) {
  pad(pk);
  close(pk);
  uint32_t* tag = pk->current;
  tag[0] = w0;
  tag[1] = w1;
  tag[2] = code0;
  tag[3] = code1;
  pk->current = tag + 4;
  return tag;
}

}  // namespace

extern "C" {

void sceVif1PkInit(Vif1Packet* pk, void* base) {
  pk->current = static_cast<uint32_t*>(base);
  pk->base = static_cast<uint32_t*>(base);
  pk->dma_tag = nullptr;
}

void sceVif1PkReset(Vif1Packet* pk) {
  pk->current = pk->base;
  pk->dma_tag = nullptr;
}

void sceVif1PkTerminate(Vif1Packet* pk) {
  pad(pk);
  close(pk);
}

void sceVif1PkCnt(Vif1Packet* pk, uint32_t code0, uint32_t code1, uint32_t flags) {
  pk->dma_tag = write_tag(pk, flags | kTagCnt, 0, code0, code1);
}

void sceVif1PkEnd(Vif1Packet* pk, uint32_t code0, uint32_t code1, uint32_t flags) {
  pk->dma_tag = write_tag(pk, flags | kTagEnd, 0, code0, code1);
}

void sceVif1PkRef(Vif1Packet* pk, uint32_t addr, uint32_t size, uint32_t code0, uint32_t code1,
                  uint32_t flags) {
  write_tag(pk, size | flags | kTagRef, addr, code0, code1);
}

void sceVif1PkReserve(Vif1Packet* pk, uint32_t words) { pk->current = pk->current.get() + words; }

void sceVif1PkOpenGifTag(Vif1Packet* pk, const uint64_t tag[2]) {
  std::memcpy(quad_below(pk->current.get()), tag, 16);
  pk->gif_tag = pk->current;
  pk->current = pk->current.get() + 4;
}

uint32_t sceVif1PkCloseGifTag(Vif1Packet* pk) {
  const uintptr_t data = addr_of(pk->gif_tag.get()) + 16;  // where Open left current
  unsigned char* tag = quad_below(pk->gif_tag.get());
  uint64_t lo;
  std::memcpy(&lo, tag, 8);
  uint32_t flg = static_cast<uint32_t>(lo >> 58) & 3;
  uint32_t nreg = static_cast<uint32_t>(lo >> 60);
  if (nreg == 0) nreg = 16;
  uint32_t n = static_cast<uint32_t>((addr_of(pk->current.get()) - data) / 8);
  if (flg != 1) n /= 2;  // packed and image data count quadwords, a register list 64-bit units
  uint32_t nloop = flg == 2 ? n : (n + nreg - 1) / nreg;
  lo += nloop;
  std::memcpy(tag, &lo, 8);
  pk->gif_tag = nullptr;
  pad(pk);
  return nloop;
}

void sceVif1PkAddGsAD(Vif1Packet* pk, uint32_t addr, uint64_t data) {
  auto* p = reinterpret_cast<unsigned char*>(pk->current.get());
  uint64_t reg = addr;
  std::memcpy(p, &data, 8);
  std::memcpy(p + 8, &reg, 8);
  pk->current = reinterpret_cast<uint32_t*>(p + 16);
}

}  // extern "C"
