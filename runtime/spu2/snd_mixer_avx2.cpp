// The SPU2 mixer's voice path in AVX2: its stretch and the path built with it (whatever the rest of
// the program is built for; only called where the processor has it).
#include <cstdint>

#include "runtime/spu2/snd_mixer_voices.h"

namespace sndmix {
namespace {

// The same arithmetic sixteen samples at a time in 256-bit vectors (exactly the same lanes, so
// exactly the same samples). Built for AVX2 whatever the rest of the program is built for;
// only called where the processor has it.
#pragma GCC push_options
#pragma GCC target("avx2")
inline __m256i mul15_epi16_avx2(__m256i x, __m256i y) {
  return _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(x, y), 1),
                         _mm256_srli_epi16(_mm256_mullo_epi16(x, y), 15));
}
inline __m256i widen_lo_avx2(__m256i v) { return _mm256_cvtepi16_epi32(_mm256_castsi256_si128(v)); }
inline __m256i widen_hi_avx2(__m256i v) { return _mm256_cvtepi16_epi32(_mm256_extracti128_si256(v, 1)); }
inline void add_avx2(int32_t* d, __m256i v) {
  __m256i* p = reinterpret_cast<__m256i*>(d);
  _mm256_storeu_si256(p, _mm256_add_epi32(_mm256_loadu_si256(p), v));
}
// Four samples' gaussian terms, summed in pairs: samples a and b in the low half, c and d in
// the high half; each 64-bit lane holds one sample's four source samples and weights.
inline __m256i gauss_quad_avx2(const int16_t* win, const char* rows, const uint16_t* ix,
                               const uint16_t* wo, int a, int b, int c, int d) {
  auto two = [](const void* u, const void* v) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(static_cast<const __m128i*>(u)),
                              _mm_loadl_epi64(static_cast<const __m128i*>(v)));
  };
  const __m256i sv = _mm256_inserti128_si256(_mm256_castsi128_si256(two(win + ix[a], win + ix[b])),
                                             two(win + ix[c], win + ix[d]), 1);
  const __m256i wv = _mm256_inserti128_si256(_mm256_castsi128_si256(two(rows + wo[a], rows + wo[b])),
                                             two(rows + wo[c], rows + wo[d]), 1);
  return _mm256_madd_epi16(mul15_epi16_avx2(sv, wv), _mm256_set1_epi16(1));
}
template <int Kind>
int32_t stretch_avx2(const Stretch& x) {
  const Gauss4& g4 = gauss4();
  const __m256i env1 = _mm256_set1_epi16(static_cast<int16_t>(x.env));
  const __m256i env2 = _mm256_set1_epi16(static_cast<int16_t>(x.env2));
  const __m256i lane16 = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i vgl = _mm256_set1_epi16(static_cast<int16_t>(x.fix_l));
  const __m256i vgr = _mm256_set1_epi16(static_cast<int16_t>(x.fix_r));
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const uint32_t step = x.step;
  const __m256i lane_steps = _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(step)));
  const __m256i eight_steps = _mm256_set1_epi32(static_cast<int32_t>(8 * step));
  const int count = x.count;
  for (int j = 0; j < count; j += 16) {
    __m256i s16;
    if constexpr (Kind == kGiven) {
      s16 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x.src + j));
    } else {
      __m256i p0, p1;
      if constexpr (Kind == kGaussPos) {
        p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x.pos + j));
        p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x.pos + j + 8));
      } else {
        p0 = _mm256_add_epi32(
            _mm256_set1_epi32(static_cast<int32_t>(x.counter + static_cast<uint32_t>(j) * step)), lane_steps);
        p1 = _mm256_add_epi32(p0, eight_steps);
      }
      // The packs work within 128-bit halves: the permute puts the samples back in order.
      alignas(32) uint16_t ix[16], wo[16];
      _mm256_store_si256(reinterpret_cast<__m256i*>(ix),
                         _mm256_permute4x64_epi64(
                             _mm256_packs_epi32(_mm256_srli_epi32(p0, 12), _mm256_srli_epi32(p1, 12)), 0xD8));
      const __m256i row = _mm256_set1_epi32(0x7F8);
      _mm256_store_si256(reinterpret_cast<__m256i*>(wo),
                         _mm256_permute4x64_epi64(
                             _mm256_packs_epi32(_mm256_and_si256(_mm256_srli_epi32(p0, 1), row),
                                                _mm256_and_si256(_mm256_srli_epi32(p1, 1), row)),
                             0xD8));
      const char* const rows = reinterpret_cast<const char*>(g4.w);
      const int16_t* const win = x.win;
      // hadd sums each sample's two halves; with this choice of samples per vector the pack
      // leaves samples 0..15 in order.
      const __m256i h0 = _mm256_hadd_epi32(gauss_quad_avx2(win, rows, ix, wo, 0, 1, 8, 9),
                                           gauss_quad_avx2(win, rows, ix, wo, 2, 3, 10, 11));
      const __m256i h1 = _mm256_hadd_epi32(gauss_quad_avx2(win, rows, ix, wo, 4, 5, 12, 13),
                                           gauss_quad_avx2(win, rows, ix, wo, 6, 7, 14, 15));
      s16 = _mm256_packs_epi32(h0, h1);
    }
    // The level per lane: env before `fire`, env2 from there on.
    const __m256i later = _mm256_cmpgt_epi16(lane16, _mm256_set1_epi16(static_cast<int16_t>(x.fire - j - 1)));
    const __m256i o = mul15_epi16_avx2(s16, _mm256_blendv_epi8(env1, env2, later));
    const __m256i l = mul15_epi16_avx2(vgl, o), r = mul15_epi16_avx2(vgr, o);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(x.dst + j), widen_lo_avx2(o));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(x.dst + j + 8), widen_hi_avx2(o));
    __m256i l_lo = widen_lo_avx2(l), l_hi = widen_hi_avx2(l);
    __m256i r_lo = widen_lo_avx2(r), r_hi = widen_hi_avx2(r);
    if (count - j < 16) {  // lanes past the stretch add nothing
      const __m256i in0 = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - j), lane);
      const __m256i in1 = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - j - 8), lane);
      l_lo = _mm256_and_si256(l_lo, in0);
      l_hi = _mm256_and_si256(l_hi, in1);
      r_lo = _mm256_and_si256(r_lo, in0);
      r_hi = _mm256_and_si256(r_hi, in1);
    }
    add_avx2(x.sum_l + j, l_lo);
    add_avx2(x.sum_l + j + 8, l_hi);
    add_avx2(x.sum_r + j, r_lo);
    add_avx2(x.sum_r + j + 8, r_hi);
  }
  return x.dst[count - 1];
}
#pragma GCC pop_options

__attribute__((noinline, flatten, target("avx2"))) int plain_run_avx2(const VoiceCtx& x, int vi, int& done) {
  return plain_run<SND_SIMD_AVX2>(x, vi, done);
}

}  // namespace

template <int Mode>
__attribute__((target("avx2"), flatten)) void voices_avx2(SndMixer* m, SndCore& c,
                                                          const int16_t* noise, VoiceSums& sums,
                                                          int n) {
  voices_mode<Mode, SND_SIMD_AVX2, plain_run_avx2>(m, c, noise, sums, n);
}

template void voices_avx2<SND_INTERP_GAUSS>(SndMixer* m, SndCore& c, const int16_t* noise, VoiceSums& sums,
                                            int n);
template void voices_avx2<SND_INTERP_LINEAR>(SndMixer* m, SndCore& c, const int16_t* noise, VoiceSums& sums,
                                             int n);

}  // namespace sndmix
