// Quadwords written one after another into a DMA or GIF packet being built.
#pragma once
#include <cstdint>

inline void qw(uint32_t*& c, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  c[0] = w0, c[1] = w1, c[2] = w2, c[3] = w3;
  c += 4;
}
inline void qw64(uint32_t*& c, uint64_t lo, uint64_t hi) {
  qw(c, uint32_t(lo), uint32_t(lo >> 32), uint32_t(hi), uint32_t(hi >> 32));
}
