// mmodel's vertex loops eight lanes wide, for processors with AVX2 (mm_batch checks before it
// calls them). Only what follows the target switch is built for AVX2, inside an anonymous
// namespace apart from the entry point, so no AVX2 code stands in for a function that the
// rest of the program shares.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_vu1_math.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

struct L8 {
  using F = __m256;
  using I = __m256i;
  static constexpr uint32_t N = 8;
  static F set1(float x) { return _mm256_set1_ps(x); }
  // The VU float rule on the bits: magnitudes above the largest float (infinities, NaNs) become
  // it, those below the smallest normal become zero; the sign stays.
  static F vf(F x) {
    const I b = _mm256_castps_si256(x);
    const I mag = _mm256_and_si256(b, _mm256_set1_epi32(0x7FFFFFFF));
    const I tiny = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x00800000), mag);
    const I m = _mm256_andnot_si256(tiny, _mm256_min_epi32(mag, _mm256_set1_epi32(0x7F7FFFFF)));
    return _mm256_castsi256_ps(_mm256_or_si256(m, _mm256_xor_si256(b, mag)));
  }
  static F bits(uint32_t b) { return _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(b))); }
  static F add(F a, F b) { return _mm256_add_ps(a, b); }
  static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F div(F a, F b) { return _mm256_div_ps(a, b); }
  static F min(F a, F b) { return _mm256_min_ps(a, b); }
  static F max(F a, F b) { return _mm256_max_ps(a, b); }
  static F and_(F a, F b) { return _mm256_and_ps(a, b); }
  static F or_(F a, F b) { return _mm256_or_ps(a, b); }
  static F xor_(F a, F b) { return _mm256_xor_ps(a, b); }
  static F andnot(F a, F b) { return _mm256_andnot_ps(a, b); }
  // The signalling predicates of the SSE comparisons, so that both raise the same flags.
  static F cmplt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
  static F cmpgt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }
  static F cmpge(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OS); }
  static F cmpeq(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
  static I icast(F a) { return _mm256_castps_si256(a); }
  static F fcast(I a) { return _mm256_castsi256_ps(a); }
  static I iand(I a, I b) { return _mm256_and_si256(a, b); }
  static I ior(I a, I b) { return _mm256_or_si256(a, b); }
  static I iandnot(I a, I b) { return _mm256_andnot_si256(a, b); }
  static I icmpeq(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
  static I iset1(uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
  static I cvtt(F a) { return _mm256_cvttps_epi32(a); }
  static F cvt(I a) { return _mm256_cvtepi32_ps(a); }
  // The float of the integer of x (at most 255) for the GS.
  static F trunc(F x) {
    return _mm256_round_ps(_mm256_max_ps(x, _mm256_set1_ps(-2147483648.0f)),
                           _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  }
  static void pin(F& x) { asm volatile("" : "+x"(x)); }
  static uint32_t mask(F a) { return static_cast<uint32_t>(_mm256_movemask_ps(a)); }
  static I adc(uint32_t bits) {
    const I lane = _mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int>(bits)),
                                     _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    return _mm256_slli_epi32(_mm256_and_si256(lane, _mm256_set1_epi32(1)), 15);
  }
  // Rows k hold vertex k in the low half and vertex 4 + k in the high half; the 4 x 4 transpose
  // then works within each half.
  static void transpose(F r[4]) {
    const F t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpacklo_ps(r[2], r[3]);
    const F t2 = _mm256_unpackhi_ps(r[0], r[1]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    r[0] = _mm256_shuffle_ps(t0, t1, 0x44);
    r[1] = _mm256_shuffle_ps(t0, t1, 0xEE);
    r[2] = _mm256_shuffle_ps(t2, t3, 0x44);
    r[3] = _mm256_shuffle_ps(t2, t3, 0xEE);
  }
  static __m128 q(RqQw* p) { return _mm_load_ps(reinterpret_cast<const float*>(p->w)); }
  static void load(RqQw* const* p, F out[4]) {
    for (int k = 0; k < 4; k++) out[k] = _mm256_set_m128(q(p[4 + k]), q(p[k]));
    transpose(out);
  }
  template <class Put>
  static void scatter(const F in[4], RqQw* const* p, uint32_t n, Put put) {
    F r[4] = {in[0], in[1], in[2], in[3]};
    transpose(r);
    for (uint32_t j = 0; j < n; j++) {
      const __m128 v = j < 4 ? _mm256_castps256_ps128(r[j]) : _mm256_extractf128_ps(r[j - 4], 1);
      put(reinterpret_cast<float*>(p[j]->w), v);
    }
  }
  static void store(const F in[4], RqQw* const* p, uint32_t n) {
    scatter(in, p, n, [](float* d, __m128 v) { _mm_store_ps(d, v); });
  }
  static void store_keep3(const F in[4], RqQw* const* p, uint32_t n) {
    const __m128 w3 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    scatter(in, p, n, [w3](float* d, __m128 v) {
      _mm_store_ps(d, _mm_or_ps(_mm_andnot_ps(w3, v), _mm_and_ps(_mm_load_ps(d), w3)));
    });
  }
  static void storef(float* d, F v) { _mm256_store_ps(d, v); }
};

#include "runtime/rq/rq_vu1_mmodel_lanes.h"

}  // namespace

int32_t rqv_mm_vertices_avx2(RqVu1Ctx* c, uint32_t n, int32_t max_lights) {
  return mm_vertices<L8>(c, n, max_lights);
}

#pragma GCC pop_options
