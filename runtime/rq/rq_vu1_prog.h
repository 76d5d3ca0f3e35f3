// Pieces shared by the small VU1 programs (unlit_a, unlit_b, proj, fogunlit, amap): addressing
// with the 1,024-quadword wrap, the row-vector transform, the guard-band test, the ADC window
// and the position quadword.
//
// The programs run vertex by vertex, so a batch whose output lands on input still to be read
// sees what the program would have left there. Within a vertex the four components of a VU
// vector go through one SSE register, lane by lane the same IEEE operations as the scalar
// formulas. A vertex's steps run first as plain IEEE operations on operands that went through
// vf (inputs, registers): if vf would have changed any result, the plain run met an infinity, a
// NaN or a denormal and raised the overflow, underflow, invalid, divide-by-zero or
// denormal-operand flag, and the vertex is redone with vf on every step before anything is
// stored. Results stored without further arithmetic go through vf in any case, since an exact
// denormal raises nothing.
#pragma once
#include <emmintrin.h>

#include <cstdint>
#include <type_traits>

#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_vu1_math.h"

namespace vu {

constexpr uint32_t kQwMask = RQ_VU1_QW - 1;
// A batch's vertex count (NLOOP), and the most vertices whose input fits in VU1 memory once,
// `stride` quadwords each behind `head` quadwords.
inline uint32_t nloop(const RqQw& tag) { return tag.w[0] & 0x7FFF; }
constexpr uint32_t fits(uint32_t head, uint32_t stride) { return (RQ_VU1_QW - head) / stride; }

inline RqQw& at(RqVu1Ctx* c, uint32_t a) { return c->mem[a & kQwMask]; }
inline float* reg(RqVu1Ctx* c, int n) { return c->regs->vf[n]; }
inline void set_reg(RqVu1Ctx* c, int n, float x, float y, float z, float w) {
  float* r = reg(c, n);
  r[0] = x, r[1] = y, r[2] = z, r[3] = w;
}
inline void copy(float* to, const RqQw& from) { __builtin_memcpy(to, from.w, 16); }
inline void copy(RqQw& to, const float* from) { __builtin_memcpy(to.w, from, 16); }

// A · B of the constant block, A's rows from quadword a, B's from b (mat_rows).
inline void block_product(RqVu1Ctx* c, uint32_t a, uint32_t b, float out[4][4]) {
  float ra[4][4], rb[4][4];
  const float* A[4];
  const float* B[4];
  for (int i = 0; i < 4; i++) {
    copy(ra[i], at(c, a + i));
    copy(rb[i], at(c, b + i));
    A[i] = ra[i], B[i] = rb[i];
  }
  mat_rows(out, A, B);
}

// ---- one VU vector in an SSE register ----

using V4 = __m128;

// The float rule in the float domain: magnitudes go to at most the largest float (infinities and,
// as the minimum takes its second operand then, NaNs become it), those below the smallest normal
// to zero; the sign stays. Checked against vf on every bit pattern.
inline V4 vf4(V4 x) {
  const V4 sign = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(kSign)));
  const V4 m = _mm_min_ps(_mm_andnot_ps(sign, x), _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(kMax))));
  const V4 normal = _mm_cmpge_ps(m, _mm_castsi128_ps(_mm_set1_epi32(0x00800000)));
  return _mm_or_ps(_mm_and_ps(normal, m), _mm_and_ps(sign, x));
}
// Loads through vf; arithmetic on operands that went through vf already.
inline V4 load4(const RqQw& q) { return vf4(_mm_loadu_ps(reinterpret_cast<const float*>(q.w))); }
inline V4 load4(const float* r) { return vf4(_mm_loadu_ps(r)); }
inline V4 raw4(const RqQw& q) { return _mm_loadu_ps(reinterpret_cast<const float*>(q.w)); }
inline void store4(RqQw& q, V4 v) { _mm_storeu_ps(reinterpret_cast<float*>(q.w), v); }
inline void store4(float* r, V4 v) { _mm_storeu_ps(r, v); }
template <int i>
inline V4 splat(V4 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(i, i, i, i));
}
template <int i>
inline float lane(V4 v) {
  return _mm_cvtss_f32(splat<i>(v));
}
// Lanes 0 and 1 of a, 2 and 3 of b.
inline V4 xy_zw(V4 a, V4 b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 1, 0)); }

// Float to integer for the GS, lane by lane: saturating, truncating, without raising a flag.
inline __m128i ftoi4(V4 v) {
  const __m128i hi = _mm_castps_si128(_mm_cmpge_ps(v, _mm_set1_ps(2147483648.0f)));
  const __m128i i = _mm_cvttps_epi32(
      _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-2147483648.0f)), _mm_set1_ps(2147483520.0f)));
  return _mm_or_si128(_mm_andnot_si128(hi, i), _mm_and_si128(hi, _mm_set1_epi32(0x7FFFFFFF)));
}
inline void store4(RqQw& q, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(q.w), v); }

// Four matrix rows (registers or quadwords) through vf.
struct Mat {
  V4 r[4];
  void load_regs(RqVu1Ctx* c, int first) {
    for (int i = 0; i < 4; i++) r[i] = load4(reg(c, first + i));
  }
  void load_mem(RqVu1Ctx* c, uint32_t first) {
    for (uint32_t i = 0; i < 4; i++) r[i] = load4(at(c, first + i));
  }
};

// The steps, with the float rule after each (Exact) or plain.
template <bool Exact>
struct Ops {
  static V4 fix(V4 x) {
    if constexpr (Exact) return vf4(x);
    else return x;
  }
  static V4 mul(V4 a, V4 b) { return fix(_mm_mul_ps(a, b)); }
  static V4 madd(V4 a, V4 b, V4 c) { return fix(_mm_add_ps(_mm_mul_ps(a, b), c)); }
  static V4 add(V4 a, V4 b) { return fix(_mm_add_ps(a, b)); }
  static V4 sub(V4 a, V4 b) { return fix(_mm_sub_ps(a, b)); }
  // Matrix times vector, all four terms multiplied: ((R0 x + R1 y) + R2 z) + R3 w.
  static V4 xform(const Mat& m, V4 p) { return madd(m.r[3], splat<3>(p), xyz(m, p)); }
  // The same without the w term.
  static V4 xyz(const Mat& m, V4 p) {
    return madd(m.r[2], splat<2>(p), madd(m.r[1], splat<1>(p), mul(m.r[0], splat<0>(p))));
  }
  // Screen position: q = 1 / clip.w, S = clip × q (lane 3: clip.w × q).
  static V4 project(V4 clip, float& q) {
    q = rcp(lane<3>(clip));
    return mul(clip, _mm_set1_ps(q));
  }
};
using Exact = Ops<true>;

constexpr unsigned kIrregular = 0x1F;  // MXCSR: invalid, denormal, divide by zero, overflow,
                                       // underflow

// MXCSR once the given values exist: pinning them keeps the compiler from moving their making
// past the read.
inline void pin(V4& x) { asm volatile("" : "+x"(x)); }
template <class... T>
inline unsigned flags_after(T&... values) {
  (pin(values), ...);
  return _mm_getcsr();
}

// Runs compute(std::false_type) plainly and, when that met an irregular value, again as
// compute(std::true_type) with the float rule on every step. `pinned`: every value the steps
// make (the results and the comparison masks).
template <class Fn, class... T>
inline void exact_run(Fn compute, T&... pinned) {
  compute(std::false_type{});
  if (flags_after(pinned...) & kIrregular) {
    compute(std::true_type{});
    clear_flags();
  }
}

// Guard band around the screen centre: fails when dz < -zl or |dx|, |dy| > g.
struct Guard {
  V4 centre, hi, lo;
  // g and zl are the limits' magnitudes, as stored or (vf_limits) through vf.
  Guard(RqVu1Ctx* c, int centre_reg, float zlimit, bool vf_limits = false) {
    const float* r = reg(c, centre_reg);
    centre = load4(r);
    const float g = __builtin_fabsf(vf_limits ? vf(r[3]) : r[3]);
    const float zl = __builtin_fabsf(vf_limits ? vf(zlimit) : zlimit);
    const float inf = __builtin_inff();
    hi = _mm_setr_ps(g, g, inf, inf);
    lo = _mm_setr_ps(-g, -g, -zl, -inf);
  }
  // S: X, Y, Z in lanes 0-2; d receives dx, dy, dz. A mask with lanes 0-2 set where they fail.
  template <class O>
  V4 outside(V4 S, V4& d) const {
    d = O::sub(S, centre);
    return _mm_or_ps(_mm_cmpgt_ps(d, hi), _mm_cmplt_ps(d, lo));
  }
};

inline bool any3(V4 mask) { return _mm_movemask_ps(mask) & 7; }

// The head of every program's vertex: clip = M × p, q = 1 / clip.w, S = clip × q, and the
// guard-band test (d: dx, dy, dz; out: the failing lanes).
struct Screen {
  V4 clip, S, d, out;
  float q;
  template <class O>
  void run(const Mat& m, V4 p, const Guard& g) {
    clip = O::xform(m, p);
    S = O::project(clip, q);
    out = g.outside<O>(S, d);
  }
};

// ADC: a vertex is marked when it or one of the two before it failed.
struct Adc {
  uint32_t h = 0;
  uint32_t next(bool fail) {
    h = ((h << 1) | (fail ? 1u : 0u)) & 7;
    return h ? 0x8000u : 0u;
  }
};

// The position quadword at `a`: X, Y and Z × 16 as integers and word 3; with the side table on,
// its entry takes the screen position as well.
inline void put_position(RqVu1Ctx* c, uint32_t a, V4 S, uint32_t w3) {
  const V4 s16 = _mm_mul_ps(S, _mm_set1_ps(16.0f));
  RqQw& o = at(c, a);
  store4(o, ftoi4(s16));
  o.w[3] = w3;
  if (c->side)
    c->side[a & kQwMask] = RqVu1Side{vf(lane<0>(s16)), vf(lane<1>(s16)),
                                     static_cast<int32_t>(o.w[0]), static_cast<int32_t>(o.w[1]),
                                     c->call};
}

// Word 3 of a position quadword carrying F × 16 (fog, depth) in its low 16 bits beside `rest`
// (ADC, flags): 0xFFFF alone when F × 16 saturates.
inline uint32_t word3(float F, uint32_t rest) {
  const float v = F * 16.0f;
  if (v >= 2147483648.0f) return 0xFFFF;
  return (static_cast<uint32_t>(ftoi(v)) & 0xFFFF) | rest;
}

}  // namespace vu
