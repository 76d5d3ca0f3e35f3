// The VU float rules written out plainly, for tests that work out the native VU1 programs'
// expected values from their formulas.
#pragma once
#include <xmmintrin.h>

#include <bit>
#include <cstdint>

#include "runtime/rq/rq.h"

namespace vu1ref {

inline float vf(float x) {
  uint32_t b = std::bit_cast<uint32_t>(x);
  if ((b & 0x7F800000u) == 0) return std::bit_cast<float>(b & 0x80000000u);
  if ((b & 0x7F800000u) == 0x7F800000u) return std::bit_cast<float>((b & 0x80000000u) | 0x7F7FFFFFu);
  return x;
}
inline float mul(float a, float b) { return vf(vf(a) * vf(b)); }
inline float madd(float a, float b, float c) { return vf(vf(a) * vf(b) + vf(c)); }
inline float add(float a, float b) { return vf(vf(a) + vf(b)); }
inline float sub(float a, float b) { return vf(vf(a) - vf(b)); }
inline float rcp(float w) {
  w = vf(w);
  if (w == 0) return std::bit_cast<float>((std::bit_cast<uint32_t>(w) & 0x80000000u) | 0x7F7FFFFFu);
  return vf(1.0f / w);
}
inline float min255(float x) { return x < 255.0f ? x : 255.0f; }
inline float max0(float x) { return x > 0.0f ? x : 0.0f; }
inline uint32_t ftoi(float v) {
  if (v >= 2147483648.0f) return 0x7FFFFFFFu;
  if (v < -2147483648.0f) return 0x80000000u;
  return static_cast<uint32_t>(static_cast<int32_t>(v));
}
inline float F(const RqQw& q, int i) { return std::bit_cast<float>(q.w[i]); }
inline void put(RqQw& q, int i, float v) { q.w[i] = std::bit_cast<uint32_t>(v); }
inline RqQw qf(float x, float y, float z, float w) {
  RqQw q;
  put(q, 0, x), put(q, 1, y), put(q, 2, z), put(q, 3, w);
  return q;
}

// The camera of the VU1 test objects, in exact numbers: B (world to GS screen, x and y around
// 2048, depth, w = world z) at quadwords 0-3, A (model to world) at 4-7.
inline void test_camera(RqQw* m) {
  m[0] = qf(300, 0, 0, 0);
  m[1] = qf(0, -300, 0, 0);
  m[2] = qf(2048, 2048, 1000, 1);
  m[3] = qf(0, 0, -500, 0);
  m[4] = qf(0.75f, 0, -0.5f, 0);
  m[5] = qf(0, 1, 0.25f, 0);
  m[6] = qf(0.5f, 0, 0.75f, 0);
  m[7] = qf(1, -2, 10, 1);
}

// The first word at which two VU1 memory images of n quadwords differ, as quadword x 4 + word;
// -1 when they are the same.
inline int32_t first_difference(const RqQw* a, const RqQw* b, uint32_t n) {
  for (uint32_t q = 0; q < n; q++)
    for (uint32_t i = 0; i < 4; i++)
      if (a[q].w[i] != b[q].w[i]) return static_cast<int32_t>(q * 4 + i);
  return -1;
}

// Runs f with IEEE defaults (no flush modes), as the queue runs its programs.
template <class Fn>
void ieee(Fn f) {
  unsigned csr = _mm_getcsr();
  _mm_setcsr(0x1F80);
  f();
  _mm_setcsr(csr);
}

}  // namespace vu1ref
