// The SPU2 mixer's reverb: the addresses of a step's accesses (the general rule, and the steady
// stretches where every address goes on a halfword a step), the block forms that run several
// steps at once (SSE2, and AVX2 with left and right side by side), the checks that say where
// those may run, and what a core keeps from its effect address registers.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/spu2/snd_mixer_reverb.h"

namespace sndmix {
namespace {

// Sound-memory address of work-area offset o from the current address (the general rule).
__attribute__((noinline)) uint32_t fx_addr(const SndCore& c, int64_t o) {
  if (c.eea <= c.esa) return c.cur & kAddrMask;
  int64_t a = static_cast<int64_t>(c.cur) + o;
  if (a > c.eea) {
    // Past the end: one wrap needs no division.
    const int64_t len = static_cast<int64_t>(c.eea) - c.esa + 1, d = a - c.esa;
    a = c.esa + (d < 2 * len ? d - len : d % len);
  }
  return static_cast<uint32_t>(a) & kAddrMask;
}

// Every access of a reverb step as an offset from the current address: offsets 6..25 (slots
// 0..19), the filters' previous halfwords (20..23) and the all-pass reads (24..27).
void reverb_offsets(const SndCore& c, int32_t* rel) {
  auto ofs = [&c](int i) { return static_cast<int32_t>(c.ofs[i - 4]); };  // offsets 4..25
  std::memcpy(rel, &c.ofs[2], 20 * sizeof(int32_t));  // offsets 6..25 (20 bits: same values)
  rel[20] = ofs(6) - 1;
  rel[21] = ofs(7) - 1;
  rel[22] = ofs(14) - 1;
  rel[23] = ofs(15) - 1;
  rel[24] = ofs(22) - ofs(4);
  rel[25] = ofs(23) - ofs(4);
  rel[26] = ofs(24) - ofs(5);
  rel[27] = ofs(25) - ofs(5);
}

}  // namespace

// The sound-memory address of every access of the reverb's next step (slots as
// reverb_offsets). Returns how many steps, this one included, the addresses go on one halfword
// a step without wrapping (0 when the general rule applies).
int reverb_addrs(const SndCore& c, uint32_t* A, uint32_t* wraps) {
  alignas(16) int32_t rel[28];
  reverb_offsets(c, rel);
  // With the current address inside the area, an offset in 0..length-1 wraps at most once: a
  // subtraction gives the same address as the general rule. Addresses and offsets stay below
  // 2^21, so 32-bit lanes hold them.
  const int32_t cur = static_cast<int32_t>(c.cur), esa = static_cast<int32_t>(c.esa);
  const int32_t eea = static_cast<int32_t>(c.eea), len = eea - esa + 1;
  const bool inside = eea > esa && cur >= esa && cur <= eea;
  uint32_t general = inside ? 0 : 0xFFFFFFF, wrapped = 0;
  int32_t top = eea - cur;  // the highest address of the step
  if (inside) {
    const __m128i vcur = _mm_set1_epi32(cur), veea = _mm_set1_epi32(eea);
    const __m128i vlen = _mm_set1_epi32(len), vtop = _mm_set1_epi32(len - 1);
    __m128i vmax = _mm_set1_epi32(cur);
    for (int i = 0; i < 28; i += 4) {
      const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(rel + i));
      __m128i a = _mm_add_epi32(vcur, r);
      const __m128i past = _mm_cmpgt_epi32(a, veea);
      wrapped |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(past))) << i;
      a = _mm_sub_epi32(a, _mm_and_si128(past, vlen));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(A + i), a);
      const __m128i gt = _mm_cmpgt_epi32(a, vmax);
      vmax = _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, vmax));
      // A negative offset reads below the current address without wrapping into the area, so
      // it moves on with it unless it falls below address 0.
      const __m128i out = _mm_or_si128(_mm_cmplt_epi32(_mm_add_epi32(vcur, r), _mm_setzero_si128()),
                                       _mm_cmpgt_epi32(r, vtop));
      general |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(out))) << i;
    }
    alignas(16) int32_t mx[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(mx), vmax);
    top = std::max(std::max(mx[0], mx[1]), std::max(mx[2], mx[3]));
  }
  if (wraps) *wraps = wrapped;
  if (!general) return eea - top + 1;
  for (int i = 0; general; i++, general >>= 1)
    if (general & 1) A[i] = fx_addr(c, rel[i]);
  return 0;
}

namespace {

// The clamp to 16 bits of 32-bit lanes: a pack where SSE2 is all there is; else a minimum and a
// maximum (vector extensions, which become pminsd and pmaxsd in the AVX2 forms they are built
// into).
template <bool Wide>
__attribute__((always_inline)) inline __m128i clip4(__m128i x) {
  if constexpr (Wide) {
    using V = int32_t __attribute__((vector_size(16)));
    const V lo = {-32768, -32768, -32768, -32768}, hi = {32767, 32767, 32767, 32767};
    V v = reinterpret_cast<V>(x);
    v = v < lo ? lo : v;
    v = v > hi ? hi : v;
    return reinterpret_cast<__m128i>(v);
  } else {
    const __m128i p = _mm_packs_epi32(x, x);
    return _mm_srai_epi32(_mm_unpacklo_epi16(p, p), 16);
  }
}

// The four filters of a reverb block side by side, one 32-bit lane each (destinations at slots
// 0, 1, 8, 9), for the four steps from g, step after step; p holds each filter's previous
// output and is left at its last. Only where filter_lanes allows it: then a filter's previous
// halfword is its own output of the step before, unless a later filter has the same
// destination, whose output then overwrites its own each step before anything reads it.
struct SideFilters {
  int16_t* dst[4];
  const int16_t* src[4];
  __m128i c8, c13, k16, k17;
  SideFilters(int16_t* ram, const ReverbCoefs& rc, const uint32_t* A)
      : dst{ram + A[0], ram + A[1], ram + A[8], ram + A[9]},
        src{ram + A[6], ram + A[7], ram + A[15], ram + A[14]},
        c8(_mm_setr_epi32(rc.k(8) & 0xFFFF, rc.k(8) & 0xFFFF, rc.k(8) * 65536, rc.k(8) * 65536)),
        c13(coef(rc, 13)), k16(coef(rc, 16)), k17(coef(rc, 17)) {}
  static __m128i coef(const ReverbCoefs& rc, int k) { return _mm_set1_epi32(rc.k(k) & 0xFFFF); }
  static __m128i prev(const int16_t* ram, const uint32_t* A) {
    return _mm_setr_epi32(ram[A[20]], ram[A[21]], ram[A[22]], ram[A[23]]);
  }
};
template <bool Wide>
__attribute__((always_inline)) inline void filters4(const SideFilters& f, const int32_t* in_l, const int32_t* in_r,
                                                    int g, __m128i& p) {
  auto mul = [](__m128i x, __m128i k) { return _mm_srai_epi32(_mm_madd_epi16(x, k), 15); };
  auto widen_lo = [](__m128i x) { return _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16); };
  auto widen_hi = [](__m128i x) { return _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16); };
  auto ld4 = [g](const int16_t* s) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + g)); };
  auto ld32 = [g](const int32_t* s) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + g)); };
  // The sources step by step (lane i of step t from filter i's source), and the inputs as
  // (left, right, left, right).
  const __m128i ab = _mm_unpacklo_epi16(ld4(f.src[0]), ld4(f.src[1]));
  const __m128i cd = _mm_unpacklo_epi16(ld4(f.src[2]), ld4(f.src[3]));
  const __m128i s01 = _mm_unpacklo_epi32(ab, cd), s23 = _mm_unpackhi_epi32(ab, cd);
  const __m128i lin = clip4<Wide>(mul(ld32(in_l), f.k16)), rin = clip4<Wide>(mul(ld32(in_r), f.k17));
  const __m128i in01 = _mm_unpacklo_epi32(lin, rin), in23 = _mm_unpackhi_epi32(lin, rin);
  const __m128i s[4] = {widen_lo(s01), widen_hi(s01), widen_lo(s23), widen_hi(s23)};
  const __m128i in[4] = {_mm_shuffle_epi32(in01, 0x44), _mm_shuffle_epi32(in01, 0xEE),
                         _mm_shuffle_epi32(in23, 0x44), _mm_shuffle_epi32(in23, 0xEE)};
  // Each step's chain, from the previous outputs p to the outputs, is short: the clamp before
  // the product is the pack alone, and the product takes the packed filters two to a lane pair
  // (c8 low in lanes 0 and 1, high in 2 and 3), which leaves filters 1 and 2 swapped. So the
  // filters take turns: in filter order at steps 0 and 2, swapped (kSwap) at steps 1 and 3;
  // the input and previous outputs to add are swapped beside the chain.
  constexpr int kSwap = 0xD8;  // lanes 0, 2, 1, 3
  __m128i y[4];
#pragma GCC unroll 4
  for (int t = 0; t < 4; t++) {
    __m128i a = _mm_add_epi32(mul(s[t], f.c13), in[t]);
    if (t & 1) a = _mm_shuffle_epi32(a, kSwap);
    const __m128i x = _mm_packs_epi32(_mm_sub_epi32(a, p), _mm_sub_epi32(a, p));
    p = y[t] = clip4<Wide>(_mm_add_epi32(mul(x, f.c8), _mm_shuffle_epi32(p, kSwap)));
  }
  y[0] = _mm_shuffle_epi32(y[0], kSwap);
  y[2] = _mm_shuffle_epi32(y[2], kSwap);
  // Back to one row of four steps per filter, stored in filter order (a later filter with
  // the same destination wins, as step by step).
  const __m128i p01 = _mm_packs_epi32(y[0], y[1]), p23 = _mm_packs_epi32(y[2], y[3]);
  const __m128i a = _mm_unpacklo_epi16(p01, p23), b = _mm_unpackhi_epi16(p01, p23);
  const __m128i f01 = _mm_unpacklo_epi16(a, b), f23 = _mm_unpackhi_epi16(a, b);
  auto st = [g](int16_t* d, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(d + g), v); };
  st(f.dst[0], f01);
  st(f.dst[1], _mm_unpackhi_epi64(f01, f01));
  st(f.dst[2], f23);
  st(f.dst[3], _mm_unpackhi_epi64(f23, f23));
}
// B steps of them (a block).
template <int B>
__attribute__((always_inline)) inline void filters_side_by_side(int16_t* ram, const ReverbCoefs& rc,
                                                                const uint32_t* A, const int32_t* in_l,
                                                                const int32_t* in_r) {
  const SideFilters f(ram, rc, A);
  __m128i p = SideFilters::prev(ram, A);
  for (int g = 0; g < B; g += 4) filters4<false>(f, in_l, in_r, g, p);
}

}  // namespace

// Whether the filters of a B-step block at these addresses (each slot going on a halfword a
// step) may run side by side: each previous halfword is the one just below its destination,
// destinations are equal or more than B apart, and no source meets a destination's B halfwords.
bool filter_lanes(const uint32_t* A, int B) {
  static constexpr int kDst[4] = {0, 1, 8, 9}, kSrc[4] = {6, 7, 15, 14};
  for (int i = 0; i < 4; i++) {
    const int64_t d = A[kDst[i]];
    if (int64_t{A[20 + i]} != d - 1) return false;
    for (int j = 0; j < 4; j++) {
      const int64_t e = A[kDst[j]], s = A[kSrc[j]];
      if (d != e && std::abs(d - e) <= B) return false;
      if (s > d - B && s < d + B) return false;
    }
  }
  return true;
}

namespace {

// Reverb steps at once, where the addresses of every slot go on one halfword a step without
// wrapping, in blocks of B steps: the filters step by step (they feed themselves through memory;
// side by side where `lanes` says so), then each comb and all-pass slot as one vector of B steps
// (32-bit lanes; a 16-bit operand sign-extended to 32 bits times a coefficient in the low half
// is one exact pmaddwd lane, and the saturating pack is the clip). Only valid where
// reverb_block_len allows B.
template <int B>
__attribute__((always_inline)) inline void block_filters(int16_t* ram, const ReverbCoefs& rc,
                                                         const uint32_t* A, bool lanes,
                                                         const int32_t* in_l, const int32_t* in_r) {
  if (!rc.en) return;
  if (lanes) {
    filters_side_by_side<B>(ram, rc, A, in_l, in_r);
    return;
  }
  auto mul = [](int32_t x, int32_t y) { return (x * y) >> 15; };
  auto clip = [](int32_t x) { return std::min(std::max(x, -32768), 32767); };
  const int32_t c8 = rc.k(8), c13 = rc.k(13), k16 = rc.k(16), k17 = rc.k(17);
  int16_t* const d0 = ram + A[0];
  int16_t* const d1 = ram + A[1];
  int16_t* const d8 = ram + A[8];
  int16_t* const d9 = ram + A[9];
  const int16_t *const s6 = ram + A[6], *const s7 = ram + A[7];
  const int16_t *const s15 = ram + A[15], *const s14 = ram + A[14];
  const int16_t *const p20 = ram + A[20], *const p21 = ram + A[21];
  const int16_t *const p22 = ram + A[22], *const p23 = ram + A[23];
  for (int t = 0; t < B; t++) {
    const int32_t lin = clip(mul(in_l[t], k16)), rin = clip(mul(in_r[t], k17));
    auto filter = [&](int16_t* dst, const int16_t* src, const int16_t* prev, int32_t in) {
      const int32_t p = prev[t];
      const int32_t x = clip(mul(src[t], c13) + in - p);
      dst[t] = static_cast<int16_t>(clip(mul(x, c8) + p));
    };
    filter(d0, s6, p20, lin);
    filter(d1, s7, p21, rin);
    filter(d8, s15, p22, lin);
    filter(d9, s14, p23, rin);
  }
}
template <int B>
__attribute__((always_inline)) inline void block_tail(int16_t* ram, const ReverbCoefs& rc, const uint32_t* A,
                                                      int16_t* out_l, int16_t* out_r) {
  constexpr int V = B / 4;  // vectors of four steps
  const bool en = rc.en;
  struct Vec {
    __m128i v[V];
  };
  auto load = [&](int slot) {
    Vec r;
    const int16_t* p = ram + A[slot];
    if constexpr (V == 1) {
      const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
      r.v[0] = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
    } else {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      r.v[0] = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
      r.v[1] = _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
    }
    return r;
  };
  auto coef = [&](int k) { return _mm_set1_epi32(rc.k(k) & 0xFFFF); };
  auto mul = [](const Vec& x, __m128i k) {
    Vec r;
    for (int i = 0; i < V; i++) r.v[i] = _mm_srai_epi32(_mm_madd_epi16(x.v[i], k), 15);
    return r;
  };
  auto add = [](const Vec& x, const Vec& y) {
    Vec r;
    for (int i = 0; i < V; i++) r.v[i] = _mm_add_epi32(x.v[i], y.v[i]);
    return r;
  };
  auto sub = [](const Vec& x, const Vec& y) {
    Vec r;
    for (int i = 0; i < V; i++) r.v[i] = _mm_sub_epi32(x.v[i], y.v[i]);
    return r;
  };
  auto clip = [](const Vec& x) {
    Vec r;
    for (int i = 0; i < V; i++) {
      const __m128i p = _mm_packs_epi32(x.v[i], x.v[i]);
      r.v[i] = _mm_srai_epi32(_mm_unpacklo_epi16(p, p), 16);
    }
    return r;
  };
  const __m128i c9 = coef(9), c10 = coef(10), c11 = coef(11), c12 = coef(12);
  const __m128i c14 = coef(14), c15 = coef(15);
  Vec x0 = clip(add(add(mul(load(2), c9), mul(load(4), c10)), add(mul(load(10), c11), mul(load(12), c12))));
  Vec x1 = clip(add(add(mul(load(3), c9), mul(load(5), c10)), add(mul(load(11), c11), mul(load(13), c12))));
  auto allpass = [&](int slot, Vec& x, __m128i g) {
    const Vec t = load(slot);
    const Vec y = clip(sub(x, mul(t, g)));
    if (en) {
      int16_t* p = ram + A[slot - 8];
      if constexpr (V == 1)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(y.v[0], y.v[0]));
      else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(y.v[0], y.v[1]));
    }
    x = clip(add(mul(y, g), t));
  };
  allpass(24, x0, c14);
  allpass(25, x1, c14);
  allpass(26, x0, c15);
  allpass(27, x1, c15);
  // Clamped values: the packs are exact.
  if constexpr (V == 1) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out_l), _mm_packs_epi32(x0.v[0], x0.v[0]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out_r), _mm_packs_epi32(x1.v[0], x1.v[0]));
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_l), _mm_packs_epi32(x0.v[0], x0.v[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_r), _mm_packs_epi32(x1.v[0], x1.v[1]));
  }
}
// The current address after `steps` steps on addresses that do not wrap: every step but the
// last stays inside the area.
inline void cur_advance(SndCore& c, int steps) {
  c.cur += static_cast<uint32_t>(steps) - 1;
  c.cur = c.cur + 1 <= c.eea ? c.cur + 1 : c.esa;
}

}  // namespace

// `blocks` blocks of B steps from ram (sound memory moved on by the steps taken on A).
template <int B>
__attribute__((noinline)) void reverb_blocks(int16_t* ram, SndCore& c, const ReverbCoefs& rc,
                                             const uint32_t* A, bool lanes, const int32_t* in_l,
                                             const int32_t* in_r, int16_t* out_l, int16_t* out_r,
                                             int blocks) {
  static_assert(B == 4 || B == 8);
  for (int b = 0; b < blocks; b++) {
    const int at = B * b;
    block_filters<B>(ram + at, rc, A, lanes, in_l + at, in_r + at);
    block_tail<B>(ram + at, rc, A, out_l + at, out_r + at);
  }
  cur_advance(c, B * blocks);
}
template void reverb_blocks<4>(int16_t* ram, SndCore& c, const ReverbCoefs& rc, const uint32_t* A,
                             bool lanes, const int32_t* in_l, const int32_t* in_r, int16_t* out_l,
                             int16_t* out_r, int blocks);
template void reverb_blocks<8>(int16_t* ram, SndCore& c, const ReverbCoefs& rc, const uint32_t* A,
                             bool lanes, const int32_t* in_l, const int32_t* in_r, int16_t* out_l,
                             int16_t* out_r, int blocks);

#pragma GCC push_options
#pragma GCC target("avx2")
// The same in blocks of four, the combs and all-passes with left and right side by side (in the
// order of kPhasesPaired). Addresses and coefficients are read once (the stores into sound
// memory could alias them), and filters side by side keep their state in a register from block
// to block: what a block leaves just below each destination is that filter's last output (see
// filter_lanes), or, where a later filter has the same destination, one never read.
namespace {
__attribute__((noinline)) void filters4_one_by_one(int16_t* ram, const ReverbCoefs& rc, const uint32_t* A,
                                                   const int32_t* in_l, const int32_t* in_r) {
  block_filters<4>(ram, rc, A, false, in_l, in_r);
}
}  // namespace
__attribute__((noinline)) void reverb_blocks4_paired(int16_t* ram, SndCore& c, const ReverbCoefs& rc,
                                                     const uint32_t* A, bool lanes, const int32_t* in_l,
                                                     const int32_t* in_r, int16_t* out_l,
                                                     int16_t* out_r, int blocks) {
  auto coef2 = [&rc](int k) { return _mm256_set1_epi32(rc.k(k) & 0xFFFF); };
  const bool en = rc.en;
  // The combs and all-passes: reads (left at slot s, right at s + 1) and the all-passes' writes.
  const __m256i c9 = coef2(9), c10 = coef2(10), c11 = coef2(11), c12 = coef2(12);
  const __m256i c14 = coef2(14), c15 = coef2(15);
  const int16_t* const rd[12] = {ram + A[2],  ram + A[3],  ram + A[4],  ram + A[5],  ram + A[10], ram + A[11],
                                 ram + A[12], ram + A[13], ram + A[24], ram + A[25], ram + A[26], ram + A[27]};
  int16_t* const wr[4] = {ram + A[16], ram + A[17], ram + A[18], ram + A[19]};
  auto tail = [&](int g) __attribute__((always_inline)) {
    auto ld = [g, &rd](int i) { return load_lr4_avx2(rd[2 * i] + g, rd[2 * i + 1] + g); };
    const __m256i comb_ab = _mm256_add_epi32(mul15_avx2(ld(0), c9), mul15_avx2(ld(1), c10));
    const __m256i comb_cd = _mm256_add_epi32(mul15_avx2(ld(2), c11), mul15_avx2(ld(3), c12));
    __m256i x = clip_avx2(_mm256_add_epi32(comb_ab, comb_cd));
    auto allpass = [&](int i, __m256i k) {
      const __m256i t = ld(4 + i);
      const __m256i y = clip_avx2(_mm256_sub_epi32(x, mul15_avx2(t, k)));
      if (en) {
        const __m256i v = _mm256_packs_epi32(y, y);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(wr[2 * i] + g), _mm256_castsi256_si128(v));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(wr[2 * i + 1] + g), _mm256_extracti128_si256(v, 1));
      }
      x = clip_avx2(_mm256_add_epi32(mul15_avx2(y, k), t));
    };
    allpass(0, c14);
    allpass(1, c15);
    const __m256i v = _mm256_packs_epi32(x, x);  // clamped values: the pack is exact
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out_l + g), _mm256_castsi256_si128(v));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out_r + g), _mm256_extracti128_si256(v, 1));
  };
  if (!en || !lanes) {
    for (int g = 0; g < 4 * blocks; g += 4) {
      if (en) filters4_one_by_one(ram + g, rc, A, in_l + g, in_r + g);
      tail(g);
    }
    cur_advance(c, 4 * blocks);
    return;
  }
  // The filters side by side.
  const SideFilters f(ram, rc, A);
  __m128i p = SideFilters::prev(ram, A);
  for (int g = 0; g < 4 * blocks; g += 4) {
    filters4<true>(f, in_l, in_r, g, p);
    tail(g);
  }
  cur_advance(c, 4 * blocks);
}
#pragma GCC pop_options

// The longest block (8, 4 or 0 steps) reverb_block may run at these addresses (each slot going
// on a halfword a step) when it writes: it reorders the accesses of a block by phase (the
// filters, the combs, then each all-pass read and write in turn) instead of by step, which
// changes nothing unless an access meets a write of another phase that lies on the other side
// of it in one order but not the other. For P in an earlier phase than Q that happens exactly
// when Q's address is 1 to B - 1 halfwords above P's.
int reverb_block_len(const uint32_t* A, const int8_t* kPhase) {
  static constexpr int kWrites[8] = {0, 1, 8, 9, 16, 17, 18, 19};
  int64_t nearest = 8;  // the smallest such distance below 8
  for (int w : kWrites) {
    for (int s = 0; s < 28; s++) {
      if (kPhase[s] == kPhase[w]) continue;
      const int64_t d = kPhase[w] < kPhase[s] ? int64_t{A[s]} - A[w] : int64_t{A[w]} - A[s];
      if (d >= 1 && d < nearest) nearest = d;
    }
  }
  return nearest >= 8 ? 8 : nearest >= 4 ? 4 : 0;
}

// The block forms of the steady stretch at c.rv_a (wraps c.rv_wraps), from the stretches already
// worked out when it is one of them.
void reverb_layout(SndCore& c) {
  for (int i = 0; i < c.rv_nseg; i++) {
    const SndCore::RvLayout& s = c.rv_seg[i];
    if (s.wraps != c.rv_wraps) continue;
    c.rv_block = s.block;
    c.rv_lanes = s.lanes;
    c.rv_paired = s.paired;
    return;
  }
  c.rv_block = reverb_block_len(c.rv_a);
  c.rv_lanes = c.rv_block && filter_lanes(c.rv_a, c.rv_block);
  // Four steps with their filters side by side beat eight with them one by one.
  if (c.rv_block == 8 && !c.rv_lanes && filter_lanes(c.rv_a, 4)) {
    c.rv_block = 4;
    c.rv_lanes = true;
  }
  c.rv_paired = c.rv_block == 4 && reverb_block_len(c.rv_a, kPhasesPaired) >= 4;
  constexpr int kKept = sizeof c.rv_seg / sizeof c.rv_seg[0];
  if (c.rv_nseg < kKept)
    c.rv_seg[c.rv_nseg++] = {c.rv_wraps, static_cast<int8_t>(c.rv_block), c.rv_lanes, c.rv_paired};
}

// Recomputes what a core keeps from its effect address registers.
void reverb_regs(SndCore& c) {
  c.rv_steady = 0;
  c.rv_nseg = 0;
  alignas(16) int32_t rel[28];
  reverb_offsets(c, rel);
  const int64_t len = int64_t{c.eea} - c.esa + 1;
  bool inside = c.eea > c.esa, reads = inside;
  c.rv_lowest = 0;
  for (int s = 0; s < 28; s++) {
    c.rv_lowest = std::min(c.rv_lowest, rel[s]);
    const bool in = rel[s] >= 0 && rel[s] < len;
    inside = inside && in;
    const bool read = (s >= 2 && s <= 5) || (s >= 10 && s <= 13) || s >= 24;  // combs, all-passes
    if (read) reads = reads && in;
  }
  c.rv_confined = inside;
  c.rv_reads_confined = reads;
}

}  // namespace sndmix
