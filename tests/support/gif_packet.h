// GIF packets as quadword lists: tags, PACKED data, A+D pairs and REGLIST halves.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/rq/rq.h"

namespace gif {

enum Flg : uint32_t { PACKED = 0, REGLIST = 1, IMAGE = 2 };
// PACKED register descriptors.
enum Desc : uint32_t {
  D_PRIM = 0x0, D_RGBAQ = 0x1, D_ST = 0x2, D_UV = 0x3, D_XYZF2 = 0x4, D_XYZ2 = 0x5, D_FOG = 0xA,
  D_AD = 0xE, D_NOP = 0xF
};

inline RqQw qw(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return RqQw{{a, b, c, d}}; }
inline RqQw qw64(uint64_t lo, uint64_t hi) {
  return qw(static_cast<uint32_t>(lo), static_cast<uint32_t>(lo >> 32), static_cast<uint32_t>(hi),
            static_cast<uint32_t>(hi >> 32));
}

// A GIF tag. regs holds the descriptors, first in the lowest nibble. pre_prim < 0: no PRE.
inline RqQw tag(uint32_t nloop, bool eop, Flg flg, uint32_t nreg, uint64_t regs,
                int32_t pre_prim = -1) {
  uint64_t lo = (nloop & 0x7FFF) | (eop ? 1ull << 15 : 0) | static_cast<uint64_t>(flg) << 58 |
                static_cast<uint64_t>(nreg & 0xF) << 60;
  if (pre_prim >= 0) lo |= 1ull << 46 | static_cast<uint64_t>(pre_prim & 0x7FF) << 47;
  return qw64(lo, regs);
}

// One A+D quadword.
inline RqQw ad(uint32_t reg, uint64_t value) { return qw64(value, reg); }

// A PACKED A+D packet of the given register writes.
inline std::vector<RqQw> ad_packet(std::initializer_list<std::pair<uint32_t, uint64_t>> writes,
                                   bool eop = false) {
  std::vector<RqQw> v{tag(static_cast<uint32_t>(writes.size()), eop, PACKED, 1, D_AD)};
  for (auto& w : writes) v.push_back(ad(w.first, w.second));
  return v;
}

inline RqQw rgbaq(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return qw(r, g, b, a); }
// PACKED XYZ2 with the position in pixels around the GS centre (2048, 2048).
inline RqQw xyz2(int32_t x, int32_t y, uint32_t z, bool adc = false) {
  return qw(static_cast<uint32_t>((2048 + x) * 16), static_cast<uint32_t>((2048 + y) * 16), z,
            adc ? 0x8000u : 0u);
}
inline RqQw uv(uint32_t u, uint32_t v) { return qw(u, v, 0, 0); }

inline void append(std::vector<RqQw>& to, const std::vector<RqQw>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace gif
