// The SPU2 mixer's voice path in SSE2, the form every processor has (and the only one of the
// cubic mode): its stretch and the path built with it. Also the gaussian weights table every
// form reads.
#include <cstdint>

#include "runtime/spu2/snd_mixer_voices.h"

namespace sndmix {

// Built at start-up (the table it reads is a constant), so reading it needs no guard.
const Gauss4 g_gauss4;

namespace {

// Eight samples at a time. Gaussian: the sample and weight offsets are worked out at once, then
// two samples per vector (their four source samples and four weights).
template <int Kind>
__attribute__((always_inline)) inline int32_t stretch_sse2(const Stretch& x) {
  const Gauss4& g4 = gauss4();
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i env1 = _mm_set1_epi16(static_cast<int16_t>(x.env));
  const __m128i env2 = _mm_set1_epi16(static_cast<int16_t>(x.env2));
  const __m128i lane16 = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i vgl = _mm_set1_epi16(static_cast<int16_t>(x.fix_l));
  const __m128i vgr = _mm_set1_epi16(static_cast<int16_t>(x.fix_r));
  const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
  const uint32_t step = x.step;
  const __m128i lane_steps = _mm_setr_epi32(0, static_cast<int32_t>(step), static_cast<int32_t>(2 * step),
                                            static_cast<int32_t>(3 * step));
  const __m128i four_steps = _mm_set1_epi32(static_cast<int32_t>(4 * step));
  const int count = x.count;
  for (int j = 0; j < count; j += 8) {
    __m128i s16;
    if constexpr (Kind == kGiven) {
      s16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.src + j));
    } else {
      // Where the eight samples read: the source sample (counter >> 12) and the byte offset of
      // the weight row (8 bytes per fraction).
      __m128i p0, p1;
      if constexpr (Kind == kGaussPos) {
        p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.pos + j));
        p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.pos + j + 4));
      } else {
        p0 = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(x.counter + static_cast<uint32_t>(j) * step)),
                           lane_steps);
        p1 = _mm_add_epi32(p0, four_steps);
      }
      alignas(16) uint16_t ix[8], wo[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(ix),
                      _mm_packs_epi32(_mm_srli_epi32(p0, 12), _mm_srli_epi32(p1, 12)));
      const __m128i row = _mm_set1_epi32(0x7F8);
      _mm_store_si128(reinterpret_cast<__m128i*>(wo),
                      _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 1), row),
                                      _mm_and_si128(_mm_srli_epi32(p1, 1), row)));
      const char* const rows = reinterpret_cast<const char*>(g4.w);
      const int16_t* const win = x.win;
      __m128i part[4];
#pragma GCC unroll 4
      for (int k = 0; k < 4; k++) {
        auto ld = [](const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); };
        const __m128i sv = _mm_unpacklo_epi64(ld(win + ix[2 * k]), ld(win + ix[2 * k + 1]));
        const __m128i wv = _mm_unpacklo_epi64(ld(rows + wo[2 * k]), ld(rows + wo[2 * k + 1]));
        part[k] = _mm_madd_epi16(mul15_epi16(sv, wv), ones);
      }
      auto pairs = [](__m128i a0, __m128i b0) {
        const __m128 a = _mm_castsi128_ps(a0), b = _mm_castsi128_ps(b0);
        return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, 0x88)),
                             _mm_castps_si128(_mm_shuffle_ps(a, b, 0xDD)));
      };
      s16 = _mm_packs_epi32(pairs(part[0], part[1]), pairs(part[2], part[3]));
    }
    // The level per lane: env before `fire`, env2 from there on.
    const __m128i later = _mm_cmpgt_epi16(lane16, _mm_set1_epi16(static_cast<int16_t>(x.fire - j - 1)));
    const __m128i venv = _mm_or_si128(_mm_and_si128(later, env2), _mm_andnot_si128(later, env1));
    const __m128i o = mul15_epi16(s16, venv);
    const __m128i l = mul15_epi16(vgl, o), r = mul15_epi16(vgr, o);
    const __m128i o_sign = _mm_srai_epi16(o, 15);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x.dst + j), _mm_unpacklo_epi16(o, o_sign));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x.dst + j + 4), _mm_unpackhi_epi16(o, o_sign));
    auto add = [](int32_t* d, __m128i v) {
      __m128i* p = reinterpret_cast<__m128i*>(d);
      _mm_storeu_si128(p, _mm_add_epi32(_mm_loadu_si128(p), v));
    };
    __m128i l_lo = _mm_unpacklo_epi16(l, _mm_srai_epi16(l, 15));
    __m128i l_hi = _mm_unpackhi_epi16(l, _mm_srai_epi16(l, 15));
    __m128i r_lo = _mm_unpacklo_epi16(r, _mm_srai_epi16(r, 15));
    __m128i r_hi = _mm_unpackhi_epi16(r, _mm_srai_epi16(r, 15));
    if (count - j < 8) {  // lanes past the stretch add nothing
      const __m128i in0 = _mm_cmpgt_epi32(_mm_set1_epi32(count - j), lane);
      const __m128i in1 = _mm_cmpgt_epi32(_mm_set1_epi32(count - j - 4), lane);
      l_lo = _mm_and_si128(l_lo, in0);
      l_hi = _mm_and_si128(l_hi, in1);
      r_lo = _mm_and_si128(r_lo, in0);
      r_hi = _mm_and_si128(r_hi, in1);
    }
    add(x.sum_l + j, l_lo);
    add(x.sum_l + j + 4, l_hi);
    add(x.sum_r + j, r_lo);
    add(x.sum_r + j + 4, r_hi);
  }
  return x.dst[count - 1];
}

__attribute__((noinline, flatten)) int plain_run_sse2(const VoiceCtx& x, int vi, int& done) {
  return plain_run<SND_SIMD_SSE2>(x, vi, done);
}

}  // namespace

template <int Mode>
__attribute__((flatten)) void voices_sse2(SndMixer* m, SndCore& c, const int16_t* noise,
                                          VoiceSums& sums, int n) {
  voices_mode<Mode, SND_SIMD_SSE2, plain_run_sse2>(m, c, noise, sums, n);
}

template void voices_sse2<SND_INTERP_GAUSS>(SndMixer* m, SndCore& c, const int16_t* noise, VoiceSums& sums,
                                            int n);
template void voices_sse2<SND_INTERP_CUBIC>(SndMixer* m, SndCore& c, const int16_t* noise, VoiceSums& sums,
                                            int n);
template void voices_sse2<SND_INTERP_LINEAR>(SndMixer* m, SndCore& c, const int16_t* noise, VoiceSums& sums,
                                             int n);

}  // namespace sndmix
