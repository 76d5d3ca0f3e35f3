// Console DMA channel calls: a shadow of each channel's registers, and kicks into the render
// queue, which finishes every transfer before the call returns.
#pragma once
#include <cstdint>

// A channel as the game names it: the console address of its registers. Never dereferenced;
// the channel's state is read through the shadow.
struct sceDmaChan;

struct SdkDmaChanReg {
  uint32_t chcr, madr, qwc, tadr;
};

constexpr int SDK_DMA_RECORDS = 24;
constexpr int SDK_DMA_ENV_SIZE = 20;

extern "C" {
extern SdkDmaChanReg sdk_dma_chan_reg[SDK_DMA_RECORDS];
extern uint8_t sdk_dma_env[SDK_DMA_ENV_SIZE];

sceDmaChan* sceDmaGetChan(int number);
int sceDmaSend(sceDmaChan* chan, const void* tag);
int sceDmaSendN(sceDmaChan* chan, const void* address, int qwc);
int sceDmaSync(sceDmaChan* chan, int mode);
int sceDmaPutEnv(const void* environment);
int sceDmaReset();
}

// The shadow record of a channel.
SdkDmaChanReg* sdk_dma_reg(const sceDmaChan* chan);
// Back to the state at start-up (tests).
void sdk_dma_init();
