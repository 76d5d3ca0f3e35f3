// The SPU2 mixer's reverb, as the core-level steps use it: its coefficients, one step, the block
// forms of several steps at once (snd_mixer_reverb.cpp) and what decides where they may run.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/spu2/snd_mixer_int.h"

namespace sndmix {

// A core's reverb coefficients (8..17) and write enable.
struct ReverbCoefs {
  const int16_t* coef;
  bool en;
  explicit ReverbCoefs(const SndCore& c) : coef(c.coef), en(c.attr & 0x80) {}
  int32_t k(int i) const { return coef[i - 8]; }
};

namespace {

// The 24 kHz reverb, one step, from its filtered inputs and the addresses of its accesses;
// returns (L, R). Every operand is a 16-bit value, so the products and sums fit 32 bits.
inline void reverb_step(int16_t* ram, SndCore& c, const ReverbCoefs& rc, const uint32_t* A,
                        int32_t in_l, int32_t in_r, int32_t& out_l, int32_t& out_r) {
  auto mul = [](int32_t x, int32_t y) { return (x * y) >> 15; };
  auto clip = [](int32_t x) { return std::min(std::max(x, -32768), 32767); };
  // Coefficients and addresses in locals: the stores into sound memory could otherwise alias
  // them and force reloads.
  const int32_t c8 = rc.k(8), c9 = rc.k(9), c10 = rc.k(10), c11 = rc.k(11), c12 = rc.k(12);
  const int32_t c13 = rc.k(13), c14 = rc.k(14), c15 = rc.k(15);
  uint32_t a[28];
  std::memcpy(a, A, sizeof a);
  auto mem = [&](int slot) -> int32_t { return ram[a[slot]]; };  // slot of offset k: k - 6
  const bool en = rc.en;
  if (en) {
    const int32_t lin = clip(mul(in_l, rc.k(16))), rin = clip(mul(in_r, rc.k(17)));
    // (destination, source, previous) slots: offsets 6/12, 7/13, 14/21, 15/20.
    auto filter = [&](int dst, int src, int prev, int32_t in) {
      const int32_t p = mem(prev);
      const int32_t t = clip(mul(mem(src), c13) + in - p);
      ram[a[dst]] = static_cast<int16_t>(clip(mul(t, c8) + p));
    };
    filter(0, 6, 20, lin);
    filter(1, 7, 21, rin);
    filter(8, 15, 22, lin);
    filter(9, 14, 23, rin);
  }
  // Combs at offsets 8/9, 10/11, 16/17, 18/19.
  int32_t x0 = clip(mul(mem(2), c9) + mul(mem(4), c10) + mul(mem(10), c11) + mul(mem(12), c12));
  int32_t x1 = clip(mul(mem(3), c9) + mul(mem(5), c10) + mul(mem(11), c11) + mul(mem(13), c12));
  // All-passes at offsets 22, 23 (c14) and 24, 25 (c15), in that order.
  auto allpass = [&](int slot, int32_t& x, int32_t g) {
    const int32_t t = mem(slot);
    const int32_t y = clip(x - mul(t, g));
    if (en) ram[a[slot - 8]] = static_cast<int16_t>(y);
    x = clip(mul(y, g) + t);
  };
  allpass(24, x0, c14);
  allpass(25, x1, c14);
  allpass(26, x0, c15);
  allpass(27, x1, c15);
  if (c.eea > c.esa) c.cur = (c.cur + 1 > c.esa && c.cur + 1 <= c.eea) ? c.cur + 1 : c.esa;
  out_l = x0;
  out_r = x1;
}

#pragma GCC push_options
#pragma GCC target("avx2")
inline __m256i mul15_avx2(__m256i x, __m256i g) { return _mm256_srai_epi32(_mm256_madd_epi16(x, g), 15); }
// The clamp to 16 bits.
inline __m256i clip_avx2(__m256i x) {
  return _mm256_max_epi32(_mm256_min_epi32(x, _mm256_set1_epi32(32767)), _mm256_set1_epi32(-32768));
}
// Four steps of left (low half) and right (high half), sign-extended to 32 bits.
inline __m256i load_lr4_avx2(const int16_t* l, const int16_t* r) {
  auto widen4 = [](const int16_t* p) { return _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); };
  return _mm256_inserti128_si256(_mm256_castsi128_si256(widen4(l)), widen4(r), 1);
}
#pragma GCC pop_options

}  // namespace

// Phase of each slot (0 filters, 1 combs, 2.. the all-pass reads and writes in step order).
inline constexpr int8_t kPhases[28] = {0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1,
                                       0, 0, 3, 5, 7, 9, 0, 0, 0, 0, 2, 4, 6, 8};
// The order of reverb_blocks4_paired: each all-pass reads left and right at once, then writes left,
// then right.
inline constexpr int8_t kPhasesPaired[28] = {0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1,
                                             0, 0, 3, 4, 6, 7, 0, 0, 0, 0, 2, 2, 5, 5};

// Where the block forms may run (see snd_mixer_reverb.cpp): the longest block (8, 4 or 0 steps)
// at these addresses, and whether a B-step block's filters may run side by side.
int reverb_block_len(const uint32_t* A, const int8_t* kPhase = kPhases);
bool filter_lanes(const uint32_t* A, int B);

// Blocks of B (4 or 8) steps, and blocks of 4 with left and right side by side (see
// snd_mixer_reverb.cpp).
template <int B>
void reverb_blocks(int16_t* ram, SndCore& c, const ReverbCoefs& rc, const uint32_t* A, bool lanes,
                   const int32_t* in_l, const int32_t* in_r, int16_t* out_l, int16_t* out_r,
                   int blocks);
__attribute__((target("avx2"))) void reverb_blocks4_paired(int16_t* ram, SndCore& c, const ReverbCoefs& rc,
                                                           const uint32_t* A, bool lanes,
                                                           const int32_t* in_l, const int32_t* in_r,
                                                           int16_t* out_l, int16_t* out_r, int blocks);

}  // namespace sndmix
