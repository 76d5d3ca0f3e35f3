// VU0 routines (summation order, aliasing, division by zero, saturation) and the VIF1 packet
// builder.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "lib/vu0/vif1pk.h"
#include "lib/vu0/vu0.h"
#include "runtime/plat/lowmem.h"

namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

void expect_mat_eq(const Vu0Mat a, const Vu0Mat b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(bits(a[i][j]), bits(b[i][j])) << i << "," << j;
}

TEST(Vu0Matrix, ProductOrderAndAliasing) {
  // m1's column 0 against a row of ones: only the order k = 0, 1, 2, 3 gives exactly 1.
  float m1[4][4] = {{1e8f, 0, 0, 0}, {1, 0, 0, 0}, {-1e8f, 0, 0, 0}, {1, 0, 0, 0}};
  float m2[4][4] = {{1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  float r[4][4];
  sceVu0MulMatrix(r, m1, m2);
  EXPECT_EQ(r[0][0], 1.0f);

  // r[i][j] = sum_k m1[k][j] * m2[i][k]; squaring in place reads both inputs before writing.
  float m[4][4] = {{1, 2, 0, 0}, {0, 1, 3, 0}, {0, 0, 1, 0}, {4, 0, 0, 1}};
  float want[4][4] = {};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) want[i][j] += m[k][j] * m[i][k];
  float a[4][4], b[4][4];
  std::memcpy(a, m, sizeof m);
  std::memcpy(b, m, sizeof m);
  sceVu0MulMatrix(m, m, m);
  expect_mat_eq(m, want);
  sceVu0MulMatrix(a, a, b);  // output is the first input
  expect_mat_eq(a, want);
  std::memcpy(a, b, sizeof b);
  sceVu0MulMatrix(b, a, b);  // output is the second input
  expect_mat_eq(b, want);

  // Apply in place: out[j] = sum_k m[k][j] * v[k].
  float t[4][4] = {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}, {10, 20, 30, 1}};
  float v[4] = {1, 1, 1, 1};
  sceVu0ApplyMatrix(v, t, v);
  EXPECT_EQ(v[0], 11.0f);
  EXPECT_EQ(v[1], 22.0f);
  EXPECT_EQ(v[2], 33.0f);
  EXPECT_EQ(v[3], 1.0f);
}

TEST(Vu0Matrix, TransposeTranslateInverseInPlace) {
  float m[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}};
  float orig[4][4];
  std::memcpy(orig, m, sizeof m);

  float tr[4][4];
  sceVu0TransposeMatrix(tr, m);
  sceVu0TransposeMatrix(m, m);
  expect_mat_eq(m, tr);
  EXPECT_EQ(m[0][3], 5.0f);
  sceVu0TransposeMatrix(m, m);
  expect_mat_eq(m, orig);

  float d[4] = {1, 2, 3, 99};
  sceVu0TransMatrix(m, m, d);
  EXPECT_EQ(m[3][0], 6.0f);
  EXPECT_EQ(m[3][1], 8.0f);
  EXPECT_EQ(m[3][2], 10.0f);
  EXPECT_EQ(m[3][3], 1.0f);

  // The inverse of a rotation with a translation, computed in place, undoes the original.
  std::memcpy(m, orig, sizeof m);
  sceVu0InversMatrix(m, m);
  const float want_inv[4][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {-6, 5, -7, 1}};
  expect_mat_eq(m, want_inv);
  float prod[4][4], unit[4][4];
  sceVu0MulMatrix(prod, m, orig);
  sceVu0UnitMatrix(unit);
  expect_mat_eq(prod, unit);
}

TEST(Vu0Rotation, PolynomialCosineAndSignedSine) {
  float unit[4][4];
  sceVu0UnitMatrix(unit);
  for (float a : {0.0f, 0.3f, 1.0f, 1.5707964f, 2.5f, 3.1415927f}) {
    float p[4][4], n[4][4];
    sceVu0RotMatrixZ(p, unit, a);
    sceVu0RotMatrixZ(n, unit, -a);
    float c = p[0][0], s = p[0][1];
    EXPECT_NEAR(c, std::cos(a), 1e-5f) << a;
    EXPECT_NEAR(s, std::sin(a), 2e-3f) << a;  // sqrt(1 - c^2) loses precision near 0 and pi
    EXPECT_EQ(bits(n[0][0]), bits(c)) << a;
    EXPECT_EQ(bits(n[0][1]), bits(0.0f - s)) << a;
    EXPECT_EQ(bits(p[1][0]), bits(0.0f - s));
    EXPECT_EQ(bits(p[1][1]), bits(c));
  }
  float r[4][4];
  sceVu0RotMatrixZ(r, unit, 0.0f);  // the series at pi/2 is close to, not exactly, 1
  EXPECT_NEAR(r[0][0], 1.0f, 1e-6f);
  EXPECT_GE(r[0][1], 0.0f);

  // Axis layouts.
  float x[4][4], y[4][4];
  sceVu0RotMatrixX(x, unit, 0.5f);
  sceVu0RotMatrixY(y, unit, 0.5f);
  float c = x[1][1], s = x[1][2];
  EXPECT_EQ(bits(x[2][1]), bits(0.0f - s));
  EXPECT_EQ(bits(x[2][2]), bits(c));
  EXPECT_EQ(bits(y[0][0]), bits(c));
  EXPECT_EQ(bits(y[0][2]), bits(0.0f - s));
  EXPECT_EQ(bits(y[2][0]), bits(s));
  EXPECT_EQ(x[0][0], 1.0f);
  EXPECT_EQ(y[1][1], 1.0f);

  // In place equals out of place; RotMatrix is Z, then Y, then X.
  float m[4][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {1, 1, 1, 1}};
  float out[4][4];
  sceVu0RotMatrixY(out, m, 0.7f);
  sceVu0RotMatrixY(m, m, 0.7f);
  expect_mat_eq(m, out);
  float angles[4] = {0.1f, -0.2f, 0.3f, 0};
  float seq[4][4];
  sceVu0RotMatrixZ(seq, m, angles[2]);
  sceVu0RotMatrixY(seq, seq, angles[1]);
  sceVu0RotMatrixX(seq, seq, angles[0]);
  sceVu0RotMatrix(out, m, angles);
  expect_mat_eq(out, seq);
}

TEST(Vu0Vector, ProductsAndNormalize) {
  float a[4] = {1, 2, 3, 4}, b[4] = {4, 5, 6, 7};
  EXPECT_EQ(sceVu0InnerProduct(a, b), 32.0f);
  sceVu0OuterProduct(a, a, b);  // out is an input
  EXPECT_EQ(a[0], -3.0f);
  EXPECT_EQ(a[1], 6.0f);
  EXPECT_EQ(a[2], -3.0f);
  EXPECT_EQ(a[3], 0.0f);

  float v[4] = {3, 0, 4, 9};
  sceVu0Normalize(v, v);
  EXPECT_FLOAT_EQ(v[0], 0.6f);
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_FLOAT_EQ(v[2], 0.8f);
  EXPECT_EQ(v[3], 0.0f);
  float z[4] = {0, -0.0f, 0, 5};  // zero length: times the largest float, still zeros
  sceVu0Normalize(z, z);
  EXPECT_EQ(bits(z[0]), 0u);
  EXPECT_EQ(bits(z[1]), 0x80000000u);
  EXPECT_EQ(bits(z[2]), 0u);
  EXPECT_EQ(z[3], 0.0f);

  float p[4] = {1, 2, 3, 4}, q[4] = {10, 20, 30, 40};
  sceVu0InterVector(p, p, q, 0.25f);
  EXPECT_EQ(p[0], 1 * 0.25f + 10 * 0.75f);
  EXPECT_EQ(p[3], 4 * 0.25f + 40 * 0.75f);
  float s[4] = {1, 2, 3, 4};
  sceVu0AddVector(s, s, s);
  sceVu0SubVector(s, s, q);
  sceVu0MulVector(s, s, s);
  sceVu0ScaleVector(s, s, 0.5f);
  EXPECT_EQ(s[0], 32.0f);  // (2 - 10)^2 / 2
  EXPECT_EQ(s[3], 512.0f);
}

TEST(Vu0Vector, DivisionByZeroGivesLargestFloat) {
  const float big = FLT_MAX;
  struct Case {
    float q;
    float want[4];
  } cases[] = {
      {0.0f, {big, 0.0f, -big, 0.5f * big}},
      {-0.0f, {-big, -0.0f, big, -0.5f * big}},
      {2.0f, {0.5f, 0.0f, -0.5f, 0.25f}},
  };
  for (const Case& c : cases) {
    float a[4] = {1, 0, -1, 0.5f};
    sceVu0DivVector(a, a, c.q);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bits(a[i]), bits(c.want[i])) << c.q << " " << i;
    float b[4] = {1, 0, -1, 0.5f};
    sceVu0DivVectorXYZ(b, b, c.q);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bits(b[i]), bits(c.want[i])) << c.q << " " << i;
    EXPECT_EQ(b[3], 0.5f);
  }
}

TEST(Vu0Vector, SharedDivisionRule) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float denormal = std::bit_cast<float>(0x80000010u);
  struct Case {
    float a, b;
    uint32_t want;
  } cases[] = {
      {1, 0.0f, 0x7F7FFFFF},         {1, -0.0f, 0xFF7FFFFF},   {-1, 0.0f, 0xFF7FFFFF},
      {-1, -0.0f, 0x7F7FFFFF},       {0, 0.0f, 0x7F7FFFFF},    {-0.0f, 0.0f, 0xFF7FFFFF},
      {nan, 0.0f, 0x7F7FFFFF},       {3, denormal, 0xFF7FFFFF}, {6, 2, bits(3.0f)},
      {1, FLT_MAX, bits(1.0f / FLT_MAX)},
  };
  for (const Case& c : cases) EXPECT_EQ(bits(vu0_fdiv(c.a, c.b)), c.want) << c.a << "/" << c.b;
}

TEST(Vu0Vector, IntegerDivisionRule) {
  const struct {
    int32_t a, b, want;
  } cases[] = {{7, 0, -1}, {0, 0, -1}, {-7, 0, 1}, {INT32_MIN, -1, INT32_MIN}, {-7, 2, -3}, {7, -2, -3}, {9, 3, 3}};
  for (const auto& c : cases) EXPECT_EQ(vu0_idiv(c.a, c.b), c.want) << c.a << "/" << c.b;
}

TEST(Vu0Vector, SaturatingConversions) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  float a[4] = {134217728.0f, -134217728.0f, nan, 0.5f};  // +-2^27
  int32_t o[4];
  sceVu0FTOI4Vector(o, a);
  EXPECT_EQ(o[0], INT32_MAX);
  EXPECT_EQ(o[1], INT32_MIN);
  EXPECT_EQ(o[2], INT32_MIN);
  EXPECT_EQ(o[3], 8);
  float b[4] = {1.99f, -1.99f, 3e9f, -3e9f};
  sceVu0FTOI0Vector(o, b);
  EXPECT_EQ(o[0], 1);
  EXPECT_EQ(o[1], -1);
  EXPECT_EQ(o[2], INT32_MAX);
  EXPECT_EQ(o[3], INT32_MIN);

  int32_t i[4] = {16, -8, 3, 0};
  float f[4];
  sceVu0ITOF4Vector(f, i);
  EXPECT_EQ(f[0], 1.0f);
  EXPECT_EQ(f[1], -0.5f);
  EXPECT_EQ(f[2], 0.1875f);
  sceVu0ITOF0Vector(f, i);
  EXPECT_EQ(f[1], -8.0f);

  // The scalar forms: NaN gives INT32_MIN, or 0 in the form that says so.
  EXPECT_EQ(vu0_ftoi(nan), INT32_MIN);
  EXPECT_EQ(vu0_ftoi_sat(nan), 0);
  for (float v : {3e9f, -3e9f, -2147483648.0f, -1.5f, 2.5f})
    EXPECT_EQ(vu0_ftoi_sat(v), vu0_ftoi(v)) << v;
}

TEST(Vu0Vector, RotTransPers) {
  float unit[4][4];
  sceVu0UnitMatrix(unit);
  int32_t o[4];
  float a[4] = {2, 4, 8, 2};
  sceVu0RotTransPers(o, unit, a, 0);
  EXPECT_EQ(o[0], 16);
  EXPECT_EQ(o[1], 32);
  EXPECT_EQ(o[2], 64);
  EXPECT_EQ(o[3], 32);  // w is not divided
  sceVu0RotTransPers(o, unit, a, 1);
  EXPECT_EQ(o[2], 4);
  EXPECT_EQ(o[3], 2);
  // w = 0: times the largest float, then saturated.
  float b[4] = {1, -1, 0, 0};
  sceVu0RotTransPers(o, unit, b, 0);
  EXPECT_EQ(o[0], INT32_MAX);
  EXPECT_EQ(o[1], INT32_MIN);
  EXPECT_EQ(o[2], 0);
  EXPECT_EQ(o[3], 0);
  // A w of -0 (every term of its sum -0): the largest float turns negative.
  float neg[4][4] = {{1, 0, 0, -0.0f}, {0, 1, 0, 0}, {0, 0, 1, -0.0f}, {0, 0, 0, -1}};
  sceVu0RotTransPers(o, neg, b, 0);
  EXPECT_EQ(o[0], INT32_MIN);
  EXPECT_EQ(o[1], INT32_MAX);
}

TEST(Vu0Matrix, ViewScreen) {
  float m[4][4];
  sceVu0ViewScreenMatrix(m, 512, 1, 0.5f, 2048, 2048, 1, 65535, 1, 100);
  const float az = (1.0f * 100.0f) * (65535.0f - 1.0f) / 99.0f;
  const float cz = (1.0f * 100.0f - 65535.0f * 1.0f) / 99.0f;
  const float want[4][4] = {{512, 0, 0, 0}, {0, 256, 0, 0}, {2048, 2048, cz, 1}, {0, 0, az, 0}};
  expect_mat_eq(m, want);

  // nearz = farz: each quotient becomes the largest float with the quotient's sign.
  sceVu0ViewScreenMatrix(m, 512, 1, 1, 0, 0, 1, 65535, 10, 10);
  EXPECT_EQ(m[3][2], FLT_MAX);
  EXPECT_EQ(m[2][2], -FLT_MAX);
}

// VIF1 packets ---------------------------------------------------------------------------------

struct LowBuf {
  static constexpr size_t kSize = 4096;
  uint32_t* p = static_cast<uint32_t*>(plat_low_alloc(kSize));
  ~LowBuf() { plat_low_free(p, kSize); }
};

TEST(Vif1Packet, TagsPaddingAndCounts) {
  LowBuf buf;
  std::memset(buf.p, 0xEE, 256);
  Vif1Packet pk;
  sceVif1PkInit(&pk, buf.p);
  sceVif1PkCnt(&pk, 0x11, 0x22, 0x0400);  // already aligned: no padding
  EXPECT_EQ(pk.current.get(), buf.p + 4);
  EXPECT_EQ(buf.p[0], 0x10000400u);
  EXPECT_EQ(buf.p[1], 0u);
  EXPECT_EQ(buf.p[2], 0x11u);
  EXPECT_EQ(buf.p[3], 0x22u);
  sceVif1PkAddGsAD(&pk, 0x4C, 0x1122334455667788ull);
  EXPECT_EQ(buf.p[4], 0x55667788u);
  EXPECT_EQ(buf.p[5], 0x11223344u);
  EXPECT_EQ(buf.p[6], 0x4Cu);
  EXPECT_EQ(buf.p[7], 0u);
  sceVif1PkReserve(&pk, 1);
  sceVif1PkRef(&pk, 0x123450, 7, 0x33, 0x44, 0);  // pads 3 words, closes the cnt tag at 2 qw
  EXPECT_EQ(buf.p[0], 0x10000402u);
  EXPECT_EQ(buf.p[9], 0u);
  EXPECT_EQ(buf.p[11], 0u);
  EXPECT_EQ(buf.p[12], 0x30000007u);
  EXPECT_EQ(buf.p[13], 0x123450u);
  EXPECT_EQ(buf.p[14], 0x33u);
  EXPECT_EQ(buf.p[15], 0x44u);
  EXPECT_EQ(pk.dma_tag.get(), nullptr);
  sceVif1PkEnd(&pk, 0, 0, 0);
  EXPECT_EQ(pk.dma_tag.get(), buf.p + 16);
  sceVif1PkReserve(&pk, 5);
  sceVif1PkTerminate(&pk);
  EXPECT_EQ(buf.p[16], 0x70000002u);
  EXPECT_EQ(pk.current.get(), buf.p + 28);
  EXPECT_EQ(pk.dma_tag.get(), nullptr);
  sceVif1PkReset(&pk);
  EXPECT_EQ(pk.current.get(), buf.p);
}

TEST(Vif1Packet, GifTagLoopCount) {
  struct Case {
    uint64_t flg, nreg;
    int words;  // 32-bit words of data behind the tag
    uint32_t nloop;
  } cases[] = {
      {0, 1, 8, 2},   // packed, 2 quadwords, one register
      {0, 0, 8, 1},   // NREG 0 means 16 registers: rounded up to one loop
      {0, 3, 28, 3},  // 7 quadwords in loops of 3
      {1, 2, 6, 2},   // register list: 3 64-bit units in loops of 2, padded
      {2, 0, 12, 3},  // image: quadwords
  };
  for (const Case& c : cases) {
    for (uint32_t skew : {0u, 1u}) {  // skew 1: an unaligned position, tag on the quadword below
      LowBuf buf;
      Vif1Packet pk;
      sceVif1PkInit(&pk, buf.p);
      sceVif1PkReserve(&pk, 4 + skew);
      const uint64_t tag[2] = {0xFFFFFFFFull | (c.flg << 58) | (c.nreg << 60), 0xE};
      sceVif1PkOpenGifTag(&pk, tag);
      EXPECT_EQ(pk.gif_tag.get(), buf.p + 4 + skew);  // current as it stood
      EXPECT_EQ(pk.current.get(), buf.p + 8 + skew);  // 16 bytes on from there
      sceVif1PkReserve(&pk, c.words);
      EXPECT_EQ(sceVif1PkCloseGifTag(&pk), c.nloop);
      uint64_t lo, hi;
      std::memcpy(&lo, buf.p + 4, 8);
      std::memcpy(&hi, buf.p + 6, 8);
      EXPECT_EQ(lo, (0xFFFFFFFFull | (c.flg << 58) | (c.nreg << 60)) + c.nloop);  // carries upward
      EXPECT_EQ(hi, 0xEu);
      uint32_t end = 8 + skew + c.words;
      EXPECT_EQ(pk.current.get(), buf.p + ((end + 3) & ~3u));  // padded to a quadword
      EXPECT_EQ(pk.gif_tag.get(), nullptr);
    }
  }
}

}  // namespace
