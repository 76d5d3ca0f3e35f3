// The VU float rules of the native VU1 programs, scalar and four lanes wide. Every operand of an
// arithmetic step and every kept result goes through vf: denormals flush to zero with their sign,
// infinities and NaNs become the largest float with their sign. Callers run under the default
// control word (no flush modes), so the rules alone decide.
#pragma once
#include <emmintrin.h>

#include <bit>
#include <cstdint>

#include "runtime/rq/rq.h"

namespace vu {

constexpr uint32_t kSign = 0x80000000u, kExp = 0x7F800000u, kMax = 0x7F7FFFFFu;

inline float vf(float x) {
  uint32_t b = std::bit_cast<uint32_t>(x);
  uint32_t e = b & kExp;
  if (e == 0) return std::bit_cast<float>(b & kSign);
  if (e == kExp) return std::bit_cast<float>((b & kSign) | kMax);
  return x;
}
inline float mul(float a, float b) { return vf(vf(a) * vf(b)); }
// The product is rounded to single precision but not flushed before the addition.
inline float madd(float a, float b, float c) { return vf(vf(a) * vf(b) + vf(c)); }
inline float add(float a, float b) { return vf(vf(a) + vf(b)); }
inline float sub(float a, float b) { return vf(vf(a) - vf(b)); }
inline float rcp(float w) {
  float v = vf(w);
  if (v == 0.0f) return std::bit_cast<float>((std::bit_cast<uint32_t>(v) & kSign) | kMax);
  return vf(1.0f / v);
}
inline float min255(float x) { return x < 255.0f ? x : 255.0f; }
inline float max0(float x) { return x > 0.0f ? x : 0.0f; }
// Float to integer for the GS: saturates, truncates toward zero.
inline int32_t ftoi(float v) {
  if (v >= 2147483648.0f) return 0x7FFFFFFF;
  if (!(v >= -2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(v);
}
inline float f(const RqQw& q, int i) { return std::bit_cast<float>(q.w[i]); }
inline void put(RqQw& q, int i, float v) { q.w[i] = std::bit_cast<uint32_t>(v); }

// Row-vector matrix product out = A · B (rows as vectors), out[i][j] accumulated as
// ((B0[j] × Ai.x + B1[j] × Ai.y) + B2[j] × Ai.z) + B3[j] × Ai.w; `rows` and `cols` limit i and j.
inline void mat_rows(float out[4][4], const float* const a[4], const float* const b[4],
                     int rows = 4, int cols = 4) {
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++)
      out[i][j] = madd(b[3][j], a[i][3],
                       madd(b[2][j], a[i][2], madd(b[1][j], a[i][1], mul(b[0][j], a[i][0]))));
}

// Four lanes. Operands handed to these are already vf'd unless a name says otherwise.
namespace x4 {
inline __m128 k(uint32_t bits) { return _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(bits))); }
// In the integer domain, so that it raises no floating-point flag whatever x holds.
inline __m128 vf(__m128 x) {
  const __m128i b = _mm_castps_si128(x);
  const __m128i e = _mm_and_si128(b, _mm_set1_epi32(static_cast<int>(kExp)));
  const __m128i tiny = _mm_cmpeq_epi32(e, _mm_setzero_si128());
  const __m128i huge = _mm_cmpeq_epi32(e, _mm_set1_epi32(static_cast<int>(kExp)));
  const __m128i sign = _mm_and_si128(b, _mm_set1_epi32(static_cast<int>(kSign)));
  const __m128i keep = _mm_andnot_si128(_mm_or_si128(tiny, huge), b);
  const __m128i big = _mm_and_si128(huge, _mm_set1_epi32(static_cast<int>(kMax)));
  return _mm_castsi128_ps(
      _mm_or_si128(keep, _mm_or_si128(big, _mm_and_si128(_mm_or_si128(tiny, huge), sign))));
}
inline __m128 mul(__m128 a, __m128 b) { return vf(_mm_mul_ps(a, b)); }
inline __m128 madd(__m128 a, __m128 b, __m128 c) { return vf(_mm_add_ps(_mm_mul_ps(a, b), c)); }
inline __m128 add(__m128 a, __m128 b) { return vf(_mm_add_ps(a, b)); }
inline __m128 sub(__m128 a, __m128 b) { return vf(_mm_sub_ps(a, b)); }
inline __m128 rcp(__m128 w) {
  const __m128 zero = _mm_cmpeq_ps(w, _mm_setzero_ps());
  const __m128 q = vf(_mm_div_ps(_mm_set1_ps(1.0f), w));
  const __m128 big = _mm_or_ps(_mm_and_ps(w, k(kSign)), k(kMax));
  return _mm_or_ps(_mm_andnot_ps(zero, q), _mm_and_ps(zero, big));
}
inline __m128 min255(__m128 x) { return _mm_min_ps(x, _mm_set1_ps(255.0f)); }
inline __m128 max0(__m128 x) { return _mm_max_ps(x, _mm_setzero_ps()); }
inline __m128i ftoi(__m128 v) {
  const __m128i i = _mm_cvttps_epi32(v);  // out of range: 0x80000000
  return _mm_xor_si128(i, _mm_castps_si128(_mm_cmpge_ps(v, _mm_set1_ps(2147483648.0f))));
}
inline __m128 splat(float x) { return _mm_set1_ps(vu::vf(x)); }

// The arithmetic steps with (Exact) or without vf on their results. Without it they are plain
// IEEE operations: on operands that went through vf, a result that vf would change is an
// infinity or a denormal, which raises the overflow, underflow or denormal-operand flag when it
// appears or is next used (see `irregular`), so a caller can run plainly and redo the rare work
// that raised one of them.
template <bool Exact>
struct Steps {
  static __m128 fix(__m128 x) {
    if constexpr (Exact) return vf(x);
    else return x;
  }
  static __m128 mul(__m128 a, __m128 b) { return fix(_mm_mul_ps(a, b)); }
  static __m128 madd(__m128 a, __m128 b, __m128 c) { return fix(_mm_add_ps(_mm_mul_ps(a, b), c)); }
  static __m128 add(__m128 a, __m128 b) { return fix(_mm_add_ps(a, b)); }
  static __m128 sub(__m128 a, __m128 b) { return fix(_mm_sub_ps(a, b)); }
  static __m128 rcp(__m128 w) {
    const __m128 zero = _mm_cmpeq_ps(w, _mm_setzero_ps());
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 q = fix(_mm_div_ps(one, _mm_or_ps(_mm_andnot_ps(zero, w), _mm_and_ps(zero, one))));
    const __m128 big = _mm_or_ps(_mm_and_ps(w, k(kSign)), k(kMax));
    return _mm_or_ps(_mm_andnot_ps(zero, q), _mm_and_ps(zero, big));
  }
};

// MXCSR exception flags that mark a plain run as possibly different from the exact one:
// invalid, denormal operand, divide by zero, overflow, underflow.
constexpr unsigned kIrregular = 0x1F;
inline void clear_flags() { _mm_setcsr(_mm_getcsr() & ~0x3Fu); }
}  // namespace x4

}  // namespace vu
