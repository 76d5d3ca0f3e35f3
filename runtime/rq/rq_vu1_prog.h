// Pieces shared by the small VU1 programs (unlit_a, unlit_b, proj, fogunlit, amap): addressing
// with the 1,024-quadword wrap, the row-vector transform, the guard-band test, the ADC window
// and the position quadword. They run vertex by vertex with the VU float rule on every step, so
// a batch whose output lands on input still to be read sees what the program would have left.
#pragma once
#include <cstdint>

#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_vu1_math.h"

namespace vu {

constexpr uint32_t kQwMask = RQ_VU1_QW - 1;
// A batch's vertex count (NLOOP) and the most vertices whose input fits in VU1 memory once,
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

inline void floats(const RqQw& q, float out[4]) {
  for (int i = 0; i < 4; i++) out[i] = vf(f(q, i));
}

// Four matrix rows through vf, ready for xform.
struct Mat {
  float r[4][4];
  void load(const float* const rows[4]) {
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) r[i][j] = vf(rows[i][j]);
  }
  void load_mem(RqVu1Ctx* c, uint32_t first) {
    for (uint32_t i = 0; i < 4; i++) floats(at(c, first + i), r[i]);
  }
  void load_regs(RqVu1Ctx* c, int first) {
    const float* rows[4] = {reg(c, first), reg(c, first + 1), reg(c, first + 2), reg(c, first + 3)};
    load(rows);
  }
};

// Matrix times vector, all four terms multiplied: ((R0[j] x + R1[j] y) + R2[j] z) + R3[j] w.
inline void xform(const Mat& m, const float p[4], float out[4]) {
  for (int j = 0; j < 4; j++)
    out[j] = madd(m.r[3][j], p[3], madd(m.r[2][j], p[2], madd(m.r[1][j], p[1], mul(m.r[0][j], p[0]))));
}

// Guard band around the screen centre: fails when dz < -zl or |dx|, |dy| > g.
struct Guard {
  float cx, cy, cz, g, zl;
  // g and zl are the limits' magnitudes, as stored or (vf_limits) through vf.
  Guard(RqVu1Ctx* c, int centre, float zlimit, bool vf_limits = false) {
    const float* r = reg(c, centre);
    cx = vf(r[0]), cy = vf(r[1]), cz = vf(r[2]);
    g = __builtin_fabsf(vf_limits ? vf(r[3]) : r[3]);
    zl = __builtin_fabsf(vf_limits ? vf(zlimit) : zlimit);
  }
  bool fails(float X, float Y, float Z, float d[3] = nullptr) const {
    const float dx = sub(X, cx), dy = sub(Y, cy), dz = sub(Z, cz);
    if (d) d[0] = dx, d[1] = dy, d[2] = dz;
    return dz < -zl || dx > g || dx < -g || dy > g || dy < -g;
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

// Screen position and its reciprocal: q = 1 / clip.w, (X, Y, Z) = clip.xyz × q.
struct Proj {
  float q, X, Y, Z;
  explicit Proj(const float clip[4]) {
    q = rcp(clip[3]);
    X = mul(clip[0], q), Y = mul(clip[1], q), Z = mul(clip[2], q);
  }
};

// The position quadword at `a`: X, Y and Z × 16 as integers and word 3; with the side table on,
// its entry takes the screen position as well.
inline void put_position(RqVu1Ctx* c, uint32_t a, const Proj& s, uint32_t w3) {
  const float x16 = s.X * 16.0f, y16 = s.Y * 16.0f;
  RqQw& o = at(c, a);
  o.w[0] = static_cast<uint32_t>(ftoi(x16));
  o.w[1] = static_cast<uint32_t>(ftoi(y16));
  o.w[2] = static_cast<uint32_t>(ftoi(s.Z * 16.0f));
  o.w[3] = w3;
  if (c->side)
    c->side[a & kQwMask] = RqVu1Side{vf(x16), vf(y16), static_cast<int32_t>(o.w[0]),
                                     static_cast<int32_t>(o.w[1]), c->call};
}

// Word 3 of a position quadword carrying F × 16 (fog, depth) in its low 16 bits beside `rest`
// (ADC, flags): 0xFFFF alone when F × 16 saturates.
inline uint32_t word3(float F, uint32_t rest) {
  const float v = F * 16.0f;
  if (v >= 2147483648.0f) return 0xFFFF;
  return (static_cast<uint32_t>(ftoi(v)) & 0xFFFF) | rest;
}

}  // namespace vu
