// Builder of VIF1 DMA packets: DMA tags carrying two VIF codes, GIF tags and A+D items written
// into memory that is later handed to the render queue's DMA kick.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

// The builder's state; the packet memory lies below 2 GB like every DMA source.
struct Vif1Packet {
  gptr<uint32_t> current;  // write position
  gptr<uint32_t> base;     // start of the packet
  gptr<uint32_t> dma_tag;  // open DMA tag, null when none
  gptr<uint32_t> gif_tag;  // open GIF tag
};
static_assert(sizeof(Vif1Packet) == 16);

extern "C" {
void sceVif1PkInit(Vif1Packet* pk, void* base);
void sceVif1PkReset(Vif1Packet* pk);
void sceVif1PkTerminate(Vif1Packet* pk);
void sceVif1PkCnt(Vif1Packet* pk, uint32_t code0, uint32_t code1, uint32_t flags);
void sceVif1PkEnd(Vif1Packet* pk, uint32_t code0, uint32_t code1, uint32_t flags);
void sceVif1PkRef(Vif1Packet* pk, uint32_t addr, uint32_t size, uint32_t code0, uint32_t code1,
                  uint32_t flags);
void sceVif1PkReserve(Vif1Packet* pk, uint32_t words);
void sceVif1PkOpenGifTag(Vif1Packet* pk, const uint64_t tag[2]);
uint32_t sceVif1PkCloseGifTag(Vif1Packet* pk);
void sceVif1PkAddGsAD(Vif1Packet* pk, uint32_t addr, uint64_t data);
}
