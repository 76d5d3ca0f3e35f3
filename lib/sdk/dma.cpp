/*
 * Turns channel addresses into render queue kicks and keeps a shadow of the channel registers. A
 * caller gets a channel from sceDmaGetChan and hands it to a send call, which updates the shadow
 * and then kicks. The start bit goes to the queue and into the return value but not into the
 * shadow, so sceDmaSync finds the channel idle after a send.
 */
#include "lib/sdk/dma.h"

#include <cstring>

#include "runtime/plat/gptr.h"
#include "runtime/rq/rq.h"

namespace {

constexpr uint32_t CHAN_BASE = 0x10008000u;
constexpr uint32_t CHAN_ADDR[10] = {0x10008000u, 0x10009000u, 0x1000a000u, 0x1000b000u,
                                    0x1000b400u, 0x1000c000u, 0x1000c400u, 0x1000c800u,
                                    0x1000d000u, 0x1000d400u};

uint32_t chan_addr(const sceDmaChan* chan) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(chan));
}

// 0x1000a000 lies two 4 KB steps above the base and gives 2.
uint32_t kick_channel(const sceDmaChan* chan) { return (chan_addr(chan) - CHAN_BASE) >> 12; }

}  // namespace

SdkDmaChanReg sdk_dma_chan_reg[SDK_DMA_RECORDS];
uint8_t sdk_dma_env[SDK_DMA_ENV_SIZE];

SdkDmaChanReg* sdk_dma_reg(const sceDmaChan* chan) {
  // Records are 0x400 apart in address: 0x1000b400 gives index 13. The modulo keeps other
  // addresses inside the array.
  return &sdk_dma_chan_reg[((chan_addr(chan) - CHAN_BASE) >> 10) % SDK_DMA_RECORDS];
}

void sdk_dma_init() {
  std::memset(sdk_dma_chan_reg, 0, sizeof sdk_dma_chan_reg);
  std::memset(sdk_dma_env, 0, sizeof sdk_dma_env);
}

sceDmaChan* sceDmaGetChan(int number) {
  if (number < 0 || number > 9) return nullptr;
  return reinterpret_cast<sceDmaChan*>(static_cast<uintptr_t>(CHAN_ADDR[number]));
}

int sceDmaSend(sceDmaChan* chan, const void* tag) {
  SdkDmaChanReg* r = sdk_dma_reg(chan);
  uint32_t t = gaddr(tag);
  // Chain mode from memory; the start bit stays clear because the transfer is over on return.
  r->chcr = (r->chcr & ~0x10Du) | 5;
  r->qwc = 0;
  // A shadow address of 0xFFFFFFFF is left as it is; the kick still uses the real tag.
  if (r->tadr != 0xFFFFFFFFu) r->tadr = t;
  uint32_t chcr = r->chcr | 0x105;
  rq_dma_kick(yrbo_rq(), kick_channel(chan), chcr, 0, 0, t);
  return static_cast<int>(chcr);
}

int sceDmaSendN(sceDmaChan* chan, const void* address, int qwc) {
  SdkDmaChanReg* r = sdk_dma_reg(chan);
  uint32_t a = gaddr(address);
  r->chcr = (r->chcr & ~0x10Du) | 1;
  r->qwc = static_cast<uint32_t>(qwc);
  if (r->madr != 0xFFFFFFFFu) r->madr = a;
  uint32_t chcr = r->chcr | 0x101;
  rq_dma_kick(yrbo_rq(), kick_channel(chan), chcr, a, static_cast<uint32_t>(qwc), 0);
  return static_cast<int>(chcr);
}

int sceDmaSync(sceDmaChan* chan, int mode) {
  // Only mode 1 asks for the state; other modes return 0 at once.
  if (mode != 1) return 0;
  return static_cast<int>((sdk_dma_reg(chan)->chcr >> 8) & 1);
}

int sceDmaPutEnv(const void* environment) {
  const uint8_t* e = static_cast<const uint8_t*>(environment);
  // All checks come before the copy, so a rejected environment leaves the stored one unchanged.
  // The code names the first byte out of range.
  if (e[0] > 9) return -1;
  if (e[1] > 9) return -2;
  if (e[2] > 9) return -3;
  if (e[3] > 6) return -4;
  std::memcpy(sdk_dma_env, e, SDK_DMA_ENV_SIZE);
  return 0;
}

int sceDmaReset() {
  // The three SIF channels belong to the IOP link and are left alone.
  static const int CHANNELS[] = {0, 1, 2, 3, 4, 8, 9};
  for (int c : CHANNELS) {
    SdkDmaChanReg* r = sdk_dma_reg(sceDmaGetChan(c));
    r->chcr = r->madr = r->tadr = 0;
  }
  std::memset(sdk_dma_env, 0, sizeof sdk_dma_env);
  return 0;
}
