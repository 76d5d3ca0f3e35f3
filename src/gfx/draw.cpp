// The GIF path-3 kicks that every 2D packet list goes out with.
#include "src/gfx/draw.h"

#include "lib/sdk/gs.h"
#include "runtime/rq/rq.h"

// A DMA end tag: the tag address of a kick whose data goes by address and count.
alignas(16) uint32_t DefaultDmaTADR[4] = {0x70000000u, 0, 0, 0};

namespace {
// Chain mode, start, tags not transferred; the tag ID field is 0, so the block at the address is
// the whole transfer.
constexpr uint32_t CHCR_CHAIN = 0x105;
constexpr uint32_t GIF_CHANNEL = 2;
}  // namespace

void GifPath3KickMem(const void* packet, int qwc) {
  FlushCache(0);
  rq_dma_kick(yrbo_rq(), GIF_CHANNEL, CHCR_CHAIN, gaddr(packet), uint32_t(qwc), gaddr(DefaultDmaTADR));
}

void GifPath3KickMem2(const void* packet, int qwc) {
  rq_dma_kick(yrbo_rq(), GIF_CHANNEL, CHCR_CHAIN, gaddr(packet), uint32_t(qwc), 0);
}

void GifPath3KickSPR(const void* packet, int qwc) {
  rq_dma_kick(yrbo_rq(), GIF_CHANNEL, CHCR_CHAIN, gaddr(packet), uint32_t(qwc), 0);
}
