// GIF packet writing for the immediate menu drawing: tags, A+D writes and PACKED vertex data.
#pragma once
#include <cstdint>
#include <cstring>

namespace mdgif {

constexpr uint64_t EOP = 1ull << 15;
constexpr uint64_t PRE = 1ull << 46;
constexpr uint64_t AD = 0xE;

enum : uint64_t {
  R_TEX0_1 = 0x06, R_CLAMP_1 = 0x08, R_TEX1_1 = 0x14, R_TEXFLUSH = 0x3F, R_SCISSOR_1 = 0x40,
  R_ALPHA_1 = 0x42, R_TEST_1 = 0x47, R_FRAME_1 = 0x4C, R_BITBLTBUF = 0x50, R_TRXPOS = 0x51,
  R_TRXREG = 0x52, R_TRXDIR = 0x53,
};

// PRIM bits.
enum : uint32_t {
  P_TRISTRIP = 4, P_SPRITE = 6, P_IIP = 0x8, P_TME = 0x10, P_ABE = 0x40, P_AA1 = 0x80, P_FST = 0x100,
};

// PACKED register lists.
constexpr uint64_t REGS_SPRITE_UV = 0x43431;  // RGBAQ UV XYZF2 UV XYZF2
constexpr uint64_t REGS_RGBA_UV_XYZ = 0x431;  // RGBAQ UV XYZF2
constexpr uint64_t REGS_RGBA_XYZ = 0x41;      // RGBAQ XYZF2

// Menu screen origin in GS 1/16 pixels.
constexpr int64_t SCREEN_X = 0x6C00;
constexpr int64_t SCREEN_Y0 = 1824;

struct Writer {
  uint8_t* q;

  void qw(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t w[4] = {a, b, c, d};
    std::memcpy(q, w, 16);
    q += 16;
  }
  void qw64(uint64_t lo, uint64_t hi) {
    std::memcpy(q, &lo, 8);
    std::memcpy(q + 8, &hi, 8);
    q += 16;
  }
  // A tag of n A+D writes.
  void ad_tag(uint32_t n) { qw64(n | EOP | 1ull << 60, AD); }
  void ad(uint64_t reg, uint64_t value) { qw64(value, reg); }
  void prim_tag(uint32_t nloop, uint32_t prim, uint32_t nreg, uint64_t regs) {
    qw64(nloop | EOP | PRE | uint64_t(prim & 0x7FF) << 47 | uint64_t(nreg & 0xF) << 60, regs);
  }
  void rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { qw(r, g, b, a); }
  // A packed colour word: bytes R, G, B, A.
  void rgba(uint32_t c) { qw(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24); }
  void uv(int64_t u, int64_t v) { qw(uint32_t(u), uint32_t(v), 0, 0); }
  void xyz(int64_t x, int64_t y, int64_t z) { qw(uint32_t(x), uint32_t(y), uint32_t(z) << 4, 0); }
};

// Screen pixel to GS 1/16 units.
inline int64_t gs_x(int64_t x) { return x * 16 + SCREEN_X; }
inline int64_t gs_y(int64_t y) { return (y + SCREEN_Y0) * 16; }

}  // namespace mdgif
