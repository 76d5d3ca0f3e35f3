// GIF paths and GS registers. Path 1 comes from VU1 memory (XGKICK), path 2 from VIF DIRECT and
// DIRECTHL, path 3 from DMA channel 2 and the GIF FIFO.
#pragma once
#include <cstdint>

#include "runtime/rq/rq.h"

// Feeds count quadwords to path 1, 2 or 3; returns how many were consumed (fewer only on path 1,
// once a packet whose tag had EOP is complete).
uint32_t rqp_gif_transfer(Rq* rq, int32_t path, const RqQw* data, uint32_t count);
// One GS register write (register number taken modulo 128).
void rqg_write_reg(Rq* rq, int32_t reg, uint64_t value);
// Image data of a host-to-local transfer.
void rqg_tr_write(Rq* rq, const uint8_t* bytes, uint32_t length);
