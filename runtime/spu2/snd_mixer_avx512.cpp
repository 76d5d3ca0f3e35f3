// The SPU2 mixer's voice path in AVX-512: its stretch and the path built with it (whatever the rest
// of the program is built for; only called where the processor has it).
#include <cstdint>

#include "runtime/spu2/snd_mixer_voices.h"

namespace sndmix {
namespace {

// The same arithmetic sixteen samples at a time with AVX-512: the four source samples of all
// sixteen come from two-register permutes of the window (a stretch's sixteen samples span at
// most 64 source samples), the weights from permutes of the table held in registers (gathers
// are slower). Each sample's four terms are the same 16-bit products as the other forms, summed
// in 32 bits in another order, so the samples are exactly the same.
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi2")
// (x * y) >> 15 as mul15_epi16: the high half shifted left by one with bit 15 of the low half
// shifted in, one double shift.
inline __m256i mul15_epi16_vl(__m256i x, __m256i y) {
  return _mm256_shldi_epi16(_mm256_mulhi_epi16(x, y), _mm256_mullo_epi16(x, y), 1);
}
inline __m512i mul15_epi16_avx512(__m512i x, __m512i y) {
  return _mm512_shldi_epi16(_mm512_mulhi_epi16(x, y), _mm512_mullo_epi16(x, y), 1);
}
template <int Kind>
int32_t stretch_avx512(const Stretch& x) {
  const __m256i env1 = _mm256_set1_epi16(static_cast<int16_t>(x.env));
  const __m256i env2 = _mm256_set1_epi16(static_cast<int16_t>(x.env2));
  const __m256i lane16 = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i vgl = _mm256_set1_epi16(static_cast<int16_t>(x.fix_l));
  const __m256i vgr = _mm256_set1_epi16(static_cast<int16_t>(x.fix_r));
  const uint32_t step = x.step;
  const __m512i lane_steps = _mm512_mullo_epi32(
      _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
      _mm512_set1_epi32(static_cast<int32_t>(step)));
  const int count = x.count;
  __m256i o;
  for (int j = 0; j < count; j += 16) {
    __m256i s16;
    if constexpr (Kind == kGiven) {
      s16 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x.src + j));
    } else {
      __m512i p;
      if constexpr (Kind == kGaussPos)
        p = _mm512_loadu_si512(x.pos + j);
      else
        p = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(x.counter + static_cast<uint32_t>(j) * step)),
                             lane_steps);
      const __m512i ix = _mm512_srli_epi32(p, 12);
      const __m512i f = _mm512_and_si512(_mm512_srli_epi32(p, 4), _mm512_set1_epi32(0xFF));
      // The source samples from the first one the sixteen read: 64 of them in two registers,
      // each sample's four at word offsets d..d+3 (d <= 60).
      const int base = _mm_cvtsi128_si32(_mm512_castsi512_si128(ix));
      const __m512i w0 = _mm512_loadu_si512(x.win + base), w1 = _mm512_loadu_si512(x.win + base + 32);
      const __m512i d = _mm512_sub_epi32(ix, _mm512_set1_epi32(base));
      const __m512i dd = _mm512_or_si512(d, _mm512_slli_epi32(d, 16));
      // Per sample (one 32-bit lane): the first and last source samples, and the middle two.
      const __m512i s_outer = _mm512_permutex2var_epi16(w0, _mm512_add_epi32(dd, _mm512_set1_epi32(0x30000)), w1);
      const __m512i s_inner = _mm512_permutex2var_epi16(w0, _mm512_add_epi32(dd, _mm512_set1_epi32(0x20001)), w1);
      // The weights: the tables g[0..255] (w3 at f, w0 at 255 - f) and g[256..511] (w2 at f,
      // w1 at 255 - f), 64 entries per permute, chosen by the index's top two bits.
      const __m512i fi = _mm512_or_si512(_mm512_xor_si512(f, _mm512_set1_epi32(0xFF)), _mm512_slli_epi32(f, 16));
      const __mmask32 b6 = _mm512_test_epi16_mask(fi, _mm512_set1_epi16(0x40));
      const __mmask32 b7 = _mm512_test_epi16_mask(fi, _mm512_set1_epi16(0x80));
      auto lookup = [&](const int16_t* t) {
        auto ld = [t](int k) { return _mm512_loadu_si512(t + 32 * k); };
        const __m512i lo = _mm512_mask_mov_epi16(_mm512_permutex2var_epi16(ld(0), fi, ld(1)), b6,
                                                 _mm512_permutex2var_epi16(ld(2), fi, ld(3)));
        const __m512i hi = _mm512_mask_mov_epi16(_mm512_permutex2var_epi16(ld(4), fi, ld(5)), b6,
                                                 _mm512_permutex2var_epi16(ld(6), fi, ld(7)));
        return _mm512_mask_mov_epi16(lo, b7, hi);
      };
      const __m512i g_outer = lookup(snd_mixer_gauss), g_inner = lookup(snd_mixer_gauss + 256);
      const __m512i ones = _mm512_set1_epi16(1);
      const __m512i sum = _mm512_add_epi32(_mm512_madd_epi16(mul15_epi16_avx512(s_outer, g_outer), ones),
                                           _mm512_madd_epi16(mul15_epi16_avx512(s_inner, g_inner), ones));
      s16 = _mm512_cvtsepi32_epi16(sum);  // saturating, as the other forms' packs
    }
    // The level per lane: env before `fire`, env2 from there on.
    const __mmask16 later = _mm256_cmpgt_epi16_mask(lane16, _mm256_set1_epi16(static_cast<int16_t>(x.fire - j - 1)));
    o = mul15_epi16_vl(s16, _mm256_mask_blend_epi16(later, env1, env2));
    const __m256i l = mul15_epi16_vl(vgl, o), r = mul15_epi16_vl(vgr, o);
    _mm512_storeu_si512(x.dst + j, _mm512_cvtepi16_epi32(o));
    // Lanes past the stretch add nothing.
    const __mmask16 in = count - j >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (count - j)) - 1);
    const __m512i sl = _mm512_loadu_si512(x.sum_l + j), sr = _mm512_loadu_si512(x.sum_r + j);
    _mm512_storeu_si512(x.sum_l + j, _mm512_mask_add_epi32(sl, in, sl, _mm512_cvtepi16_epi32(l)));
    _mm512_storeu_si512(x.sum_r + j, _mm512_mask_add_epi32(sr, in, sr, _mm512_cvtepi16_epi32(r)));
  }
  // The last output from the register: reading it back would wait for the wide store.
  const __m256i last = _mm256_permutexvar_epi16(_mm256_set1_epi16(static_cast<int16_t>((count - 1) & 15)), o);
  return static_cast<int16_t>(_mm256_cvtsi256_si32(last));
}
#pragma GCC pop_options

__attribute__((noinline, flatten, target(SND_AVX512))) int plain_run_avx512(const VoiceCtx& x, int vi,
                                                                           int& done) {
  return plain_run<SND_SIMD_AVX512>(x, vi, done);
}

}  // namespace

template <int Mode>
__attribute__((target(SND_AVX512), flatten)) void voices_avx512(SndMixer* m, SndCore& c,
                                                             const int16_t* noise, VoiceSums& sums,
                                                             int n) {
  voices_mode<Mode, SND_SIMD_AVX512, plain_run_avx512>(m, c, noise, sums, n);
}

template void voices_avx512<SND_INTERP_GAUSS>(SndMixer* m, SndCore& c, const int16_t* noise, VoiceSums& sums,
                                              int n);
template void voices_avx512<SND_INTERP_LINEAR>(SndMixer* m, SndCore& c, const int16_t* noise, VoiceSums& sums,
                                               int n);

}  // namespace sndmix
