/*
 * Single-precision matrix and vector routines that take positions from model space to fixed-point
 * screen coordinates. Matrix products, rotations and the screen matrix all go through mul, and
 * single vectors through apply; both treat a vector as a row, so translation sits in row 3. Matrix
 * results are built in locals or moved as a whole, which lets an output be the same array as an
 * input. Divisions go through vu0_fdiv and float-to-integer conversions through vu0_ftoi, so a
 * zero divisor or an out-of-range value still gives a defined result.
 */
#include "lib/vu0/vu0.h"

#include <bit>
#include <cmath>
#include <cstring>

// The functions below neither read nor write this, so calling them leaves a matrix held here
// intact.
Vu0MacroFile g_vu0_macro;

namespace {

float from_bits(uint32_t b) { return std::bit_cast<float>(b); }

// 1 / q, or the largest float with q's sign where q is zero (either sign).
float recip(float q) { return vu0_fdiv(1.0f, q); }

// m0[i][j] = sum over k of m1[k][j] * m2[i][k], k = 0..3 in order, from copies of the inputs.
void mul(Vu0Mat m0, const Vu0Mat m1, const Vu0Mat m2) {
  // In effect m2 acts first: applying m0 to a vector equals applying m2, then m1. Swapping the
  // arguments reverses the order of the transforms.
  float a[4][4], b[4][4], r[4][4];
  std::memcpy(a, m1, sizeof a);
  std::memcpy(b, m2, sizeof b);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float t = a[0][j] * b[i][0];
      t = a[1][j] * b[i][1] + t;
      t = a[2][j] * b[i][2] + t;
      t = a[3][j] * b[i][3] + t;
      r[i][j] = t;
    }
  std::memcpy(m0, r, sizeof r);
}

// A w of 1 adds the translation row, a w of 0 leaves it out.
void apply(float out[4], const Vu0Mat m, const float a[4]) {
  float v[4] = {a[0], a[1], a[2], a[3]};
  float r[4];
  for (int j = 0; j < 4; ++j) {
    float t = m[0][j] * v[0];
    t = m[1][j] * v[1] + t;
    t = m[2][j] * v[2] + t;
    t = m[3][j] * v[3] + t;
    r[j] = t;
  }
  std::memcpy(out, r, sizeof r);
}

// Cosine and sine of a from the vector unit's own polynomial: the sine series at pi/2 - |a|.
void cos_sin(float a, float* c_out, float* s_out) {
  const float k1 = from_bits(0xBE2AAAA4), k2 = from_bits(0x3C08873E);
  const float k3 = from_bits(0xB94FB21F), k4 = from_bits(0x362E9C14);
  // This is pi/2 - |a|, whose sine is the cosine of a. The angle is not reduced, so callers must
  // keep it within -pi..pi, where t stays within pi/2 of zero and the series holds.
  float t = (a < -a ? a : -a) + from_bits(0x3FC90FDB);
  float t2 = t * t;
  float c = k4 * t * t2 * t2 * t2 * t2 + (k3 * t * t2 * t2 * t2 + ((k1 * t * t2 + t) + k2 * t * t2 * t2));
  // The root loses the sign, which the next line takes from a. For a = -pi/2, t and c are 0, the
  // root is 1 and s becomes -1. The fabs keeps the root real when rounding leaves c slightly above
  // 1.
  float s = std::sqrt(std::fabs(1.0f - c * c)) + 0.0f;
  if (a < 0) s = 0.0f - s;
  *c_out = c;
  *s_out = s;
}

enum Axis { kX, kY, kZ };

void rot(Vu0Mat m0, const Vu0Mat m1, float angle, Axis axis) {
  float c, s;
  cos_sin(angle, &c, &s);
  float ns = 0.0f - s;
  float r[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  switch (axis) {
    case kX:
      r[1][1] = c, r[1][2] = s, r[2][1] = ns, r[2][2] = c;
      break;
    case kY:
      r[0][0] = c, r[0][2] = ns, r[2][0] = s, r[2][2] = c;
      break;
    case kZ:
      r[0][0] = c, r[0][1] = s, r[1][0] = ns, r[1][1] = c;
      break;
  }
  // The rotation acts after m1, so it also turns m1's translation row.
  mul(m0, r, m1);
}

}  // namespace

extern "C" {

void sceVu0UnitMatrix(Vu0Mat m0) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m0[i][j] = i == j ? 1.0f : 0.0f;
}

void sceVu0CopyMatrix(Vu0Mat m0, const Vu0Mat m1) { std::memmove(m0, m1, sizeof(Vu0Mat)); }
void sceVu0CopyVector(Vu0Vec out, const Vu0Vec a) { std::memmove(out, a, sizeof(Vu0Vec)); }

void sceVu0TransposeMatrix(Vu0Mat m0, const Vu0Mat m1) {
  float t[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) t[i][j] = m1[j][i];
  std::memcpy(m0, t, sizeof t);
}

void sceVu0MulMatrix(Vu0Mat m0, const Vu0Mat m1, const Vu0Mat m2) { mul(m0, m1, m2); }

void sceVu0ApplyMatrix(Vu0Vec out, const Vu0Mat m0, const Vu0Vec a) { apply(out, m0, a); }

void sceVu0TransMatrix(Vu0Mat m0, const Vu0Mat m1, const Vu0Vec a) {
  float t[4][4];
  std::memcpy(t, m1, sizeof t);
  for (int j = 0; j < 3; ++j) t[3][j] = t[3][j] + a[j];
  std::memcpy(m0, t, sizeof t);
}

// Transposes the 3x3 part and turns the negated translation through it. This is an inverse only
// for a pure rotation plus translation; scale is not undone. With no rotation, a translation of
// (5, 0, 0) becomes (-5, 0, 0).
void sceVu0InversMatrix(Vu0Mat m0, const Vu0Mat m1) {
  float s[4][4], r[4][4];
  std::memcpy(s, m1, sizeof s);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = s[j][i];
    r[i][3] = 0.0f;
  }
  const float tx = s[3][0], ty = s[3][1], tz = s[3][2];
  for (int j = 0; j < 3; ++j) r[3][j] = 0.0f - ((s[j][0] * tx + s[j][1] * ty) + s[j][2] * tz);
  r[3][3] = s[3][3];
  std::memcpy(m0, r, sizeof r);
}

void sceVu0RotMatrixX(Vu0Mat m0, const Vu0Mat m1, float angle) { rot(m0, m1, angle, kX); }
void sceVu0RotMatrixY(Vu0Mat m0, const Vu0Mat m1, float angle) { rot(m0, m1, angle, kY); }
void sceVu0RotMatrixZ(Vu0Mat m0, const Vu0Mat m1, float angle) { rot(m0, m1, angle, kZ); }

void sceVu0RotMatrix(Vu0Mat m0, const Vu0Mat m1, const Vu0Vec angles) {
  const float ax = angles[0], ay = angles[1], az = angles[2];  // angles may lie inside m0
  // Z acts first, then Y, then X; rotations do not commute, so this order is part of the result.
  rot(m0, m1, az, kZ);
  rot(m0, m0, ay, kY);
  rot(m0, m0, ax, kX);
}

float sceVu0InnerProduct(const Vu0Vec a, const Vu0Vec b) {
  return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2];
}

void sceVu0OuterProduct(Vu0Vec out, const Vu0Vec a, const Vu0Vec b) {
  float r[4] = {a[1] * b[2] - b[1] * a[2], a[2] * b[0] - b[2] * a[0], a[0] * b[1] - b[0] * a[1],
                0.0f};
  std::memcpy(out, r, sizeof r);
}

void sceVu0Normalize(Vu0Vec out, const Vu0Vec a) {
  float len = std::sqrt(std::fabs((a[0] * a[0] + a[1] * a[1]) + a[2] * a[2]));
  // A zero vector gets the largest float as k, and 0 * k keeps the result zero instead of NaN.
  float k = vu0_fdiv(1.0f, len + 0.0f);
  float r[4] = {a[0] * k, a[1] * k, a[2] * k, 0.0f};
  std::memcpy(out, r, sizeof r);
}

void sceVu0AddVector(Vu0Vec out, const Vu0Vec a, const Vu0Vec b) {
  for (int i = 0; i < 4; ++i) out[i] = a[i] + b[i];
}
void sceVu0SubVector(Vu0Vec out, const Vu0Vec a, const Vu0Vec b) {
  for (int i = 0; i < 4; ++i) out[i] = a[i] - b[i];
}
void sceVu0MulVector(Vu0Vec out, const Vu0Vec a, const Vu0Vec b) {
  for (int i = 0; i < 4; ++i) out[i] = a[i] * b[i];
}
void sceVu0ScaleVector(Vu0Vec out, const Vu0Vec a, float s) {
  for (int i = 0; i < 4; ++i) out[i] = a[i] * s;
}

void sceVu0DivVector(Vu0Vec out, const Vu0Vec a, float q) {
  float k = recip(q);
  for (int i = 0; i < 4; ++i) out[i] = a[i] * k;
}

void sceVu0DivVectorXYZ(Vu0Vec out, const Vu0Vec a, float q) {
  float k = recip(q);
  for (int i = 0; i < 3; ++i) out[i] = a[i] * k;
  out[3] = a[3];
}

// t weights a, not b: t = 1 gives a and t = 0 gives b. With a = 8, b = 4 and t = 0.25 the result
// is 2 + 3 = 5.
void sceVu0InterVector(Vu0Vec out, const Vu0Vec a, const Vu0Vec b, float t) {
  float u = 1.0f - t;
  for (int i = 0; i < 4; ++i) out[i] = a[i] * t + b[i] * u;
}

void sceVu0FTOI0Vector(Vu0IVec out, const Vu0Vec a) {
  int32_t r[4];
  for (int i = 0; i < 4; ++i) r[i] = vu0_ftoi(a[i]);
  std::memcpy(out, r, sizeof r);
}

void sceVu0FTOI4Vector(Vu0IVec out, const Vu0Vec a) {
  int32_t r[4];
  // Four fraction bits: 1.5 becomes 24.
  for (int i = 0; i < 4; ++i) r[i] = vu0_ftoi(a[i] * 16.0f);
  std::memcpy(out, r, sizeof r);
}

void sceVu0ITOF0Vector(Vu0Vec out, const Vu0IVec a) {
  float r[4];
  for (int i = 0; i < 4; ++i) r[i] = static_cast<float>(a[i]);
  std::memcpy(out, r, sizeof r);
}

void sceVu0ITOF4Vector(Vu0Vec out, const Vu0IVec a) {
  float r[4];
  for (int i = 0; i < 4; ++i) r[i] = static_cast<float>(a[i]) * 0.0625f;
  std::memcpy(out, r, sizeof r);
}

// x, y and z are divided by the transformed w, while w itself is stored undivided. A transformed
// (8, 4, 2, 2) gives 64, 32, 16, 32 in mode 0; any other mode stores z and w without fraction
// bits, as 1 and 2.
void sceVu0RotTransPers(Vu0IVec out, const Vu0Mat m0, const Vu0Vec a, int mode) {
  float t[4];
  apply(t, m0, a);
  float q = recip(t[3]);
  float x = t[0] * q, y = t[1] * q, z = t[2] * q, w = t[3];
  int32_t r[4] = {vu0_ftoi(x * 16.0f), vu0_ftoi(y * 16.0f), vu0_ftoi(z * 16.0f),
                  vu0_ftoi(w * 16.0f)};
  if (mode != 0) {
    r[2] = vu0_ftoi(z);
    r[3] = vu0_ftoi(w);
  }
  std::memcpy(out, r, sizeof r);
}

void sceVu0ViewScreenMatrix(Vu0Mat m0, float scrz, float ax, float ay, float cx, float cy,
                            float zmin, float zmax, float nearz, float farz) {
  float d = farz - nearz;
  float na = (nearz * farz) * (zmax - zmin);
  float nc = zmin * farz - zmax * nearz;
  float az = vu0_fdiv(na, d), cz = vu0_fdiv(nc, d);
  const float mt[4][4] = {{scrz, 0, 0, 0}, {0, scrz, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}};
  const float ms[4][4] = {{ax, 0, 0, 0}, {0, ay, 0, 0}, {0, 0, az, 0}, {cx, cy, cz, 1}};
  // mt acts first and moves view z into w, so the later divide by w gives perspective. Depth then
  // becomes cz + az / z, which maps nearz to zmax and farz to zmin: for near 1, far 5 and range
  // 0..100, az = 125 and cz = -25, giving 100 and 0.
  mul(m0, ms, mt);
}

}  // extern "C"
