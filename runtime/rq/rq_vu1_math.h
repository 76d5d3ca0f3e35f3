// The VU float rules of the native VU1 programs. Every operand of an arithmetic step and every
// kept result goes through vf: denormals flush to zero with their sign, infinities and NaNs become
// the largest float with their sign. The programs run under the default control word (no flush
// modes), so the rules alone decide.
#pragma once
#include <xmmintrin.h>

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

// Clears the MXCSR exception flags (the vertex loops read them to find irregular results).
inline void clear_flags() { _mm_setcsr(_mm_getcsr() & ~0x3Fu); }

}  // namespace vu
