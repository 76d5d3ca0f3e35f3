// Angles, directions, approach, the keyframe interpolator, fuzzy grades and random numbers.
#include "src/lib/calc.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "lib/libc/libc.h"
#include "runtime/plat/lowmem.h"
#include "src/lib/mathtbl.h"
#include "tests/support/float_bits.h"

using fbits::FB;

namespace {

constexpr float kPi = CALC_PI, k2Pi = CALC_2PI;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The wrap rule as plain loops (they end below 2^27).
float loop_wrap(float a) {
  while (a > kPi) a = a - k2Pi;
  while (a < -kPi) a = a + k2Pi;
  return a;
}

// ps2_rand's generator: state = state * A + 1, draw = bits 32-62 of the new state.
constexpr uint64_t kRandMul = 6364136223846793005ull;

uint64_t inverse_mul(uint64_t a) {  // a^-1 mod 2^64 by Newton's iteration (a odd)
  uint64_t x = a;
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}

// Puts the generator where its next draw is v.
void next_draw_is(uint32_t v) {
  const uint64_t state = uint64_t(v) << 32;
  ps2_impure_ptr->rand_next = (state - 1) * inverse_mul(kRandMul);
}

// The next n draws, without consuming them.
std::vector<int> peek_draws(int n) {
  const uint64_t saved = ps2_impure_ptr->rand_next;
  std::vector<int> d;
  for (int i = 0; i < n; ++i) d.push_back(ps2_rand());
  ps2_impure_ptr->rand_next = saved;
  return d;
}

class CalcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    libc_reset();
    for (int i = 0; i < SINTABLE_SIZE; ++i)
      Sintable[i] = static_cast<float>(std::sin(i * 2.0 * M_PI / SINTABLE_STEPS));
  }
  void TearDown() override { std::memset(Sintable, 0, sizeof Sintable); }
};

TEST_F(CalcTest, WrapRuleAndGoAngf) {
  struct Case {
    const char* what;
    float got, want;
  } cases[] = {
      {"add pi", add_angf(kPi, 0.0f), kPi},
      // 3pi in float less the float 2pi lands one ulp below the float pi.
      {"add 3pi", add_angf(3.0f * kPi, 0.0f), fbits::Fv(0x40490FDA)},
      {"Add_Angle -pi", Add_Angle(-kPi, 0.0f), -kPi},
      {"sub -pi pi", sub_angf(-kPi, kPi), 0.0f},
      {"sub wraps up", sub_angf(-3.0f, 1.0f), -4.0f + k2Pi},
      {"inverse +", inverse_angf(1.0f), 1.0f - kPi},
      {"inverse 0", inverse_angf(0.0f), kPi},
      {"go shorter way up", go_angf(3.0f, -3.0f, 0.1f), 3.1f},
      {"go step pi", go_angf(0.0f, 2.0f, kPi), 2.0f},
      {"go step 3pi", go_angf(1.0f, -2.0f, 3.0f * kPi), -2.0f},
      {"go equal", go_angf(1.0f, 1.0f + k2Pi, 0.1f), 1.0f},
      // diff < -pi: up through 2pi.
      {"up through 2pi", go_angf(6.0f, 0.5f, 0.5f), loop_wrap((6.0f + 0.5f) - k2Pi)},
      {"up through 2pi snaps", go_angf(6.0f, 0.5f, 1.0f), 0.5f},
      // -pi <= diff <= 0.
      {"down", go_angf(2.0f, 1.0f, 0.25f), 1.75f},
      {"down snaps", go_angf(2.0f, 1.0f, 1.5f), 1.0f},
      // 0 < diff <= pi.
      {"up", go_angf(1.0f, 2.0f, 0.25f), 1.25f},
      {"up snaps", go_angf(1.0f, 2.0f, 1.5f), 2.0f},
      // diff > pi: down through 0.
      {"down through 0", go_angf(0.5f, 6.0f, 0.25f), 0.25f},
      {"down through 0 wraps", go_angf(0.5f, 6.0f, 0.75f), loop_wrap((0.5f - 0.75f) + k2Pi)},
      {"down through 0 snaps", go_angf(0.5f, 6.0f, 1.0f), 6.0f - k2Pi},
  };
  for (const Case& c : cases) EXPECT_EQ(FB(c.got), FB(c.want)) << c.what << ": " << c.got;
}

TEST_F(CalcTest, WrapRuleReturnsForHugeInfiniteAndNaN) {
  EXPECT_TRUE(std::isnan(add_angf(kInf, 0.0f)));
  EXPECT_TRUE(std::isnan(sub_angf(0.0f, kInf)));
  EXPECT_TRUE(std::isnan(add_angf(kNaN, 0.0f)));
  EXPECT_TRUE(std::isnan(add_angf(FLT_MAX, FLT_MAX)));  // overflows to infinity
  for (float a : {1e30f, -1e30f, FLT_MAX, -FLT_MAX, 3e8f, 134217728.0f, -134217728.0f}) {
    const float w = add_angf(a, 0.0f);
    EXPECT_TRUE(w >= -kPi && w <= kPi) << a << " -> " << w;
    // An exact remainder: the same angle as a, up to the float 2pi.
    EXPECT_EQ(FB(w), FB(loop_wrap(std::fmod(a, k2Pi)))) << a;
  }
  // go_angf with such inputs returns too.
  for (float a : {kInf, -kInf, kNaN, 1e30f, -FLT_MAX}) {
    (void)go_angf(a, 1.0f, 0.1f);
    (void)go_angf(1.0f, a, 0.1f);
    const float r = go_angf(1.0f, 2.0f, a);
    EXPECT_TRUE(std::isnan(r) || (r >= -kPi && r <= kPi)) << a;
  }
}

TEST_F(CalcTest, WrapRuleIsThePlainLoopWhereTheLoopEnds) {
  // Bulk steps inside one binade must give the loop's bits, at binade edges too.
  std::vector<float> xs = {3.2f, 9.42f, 15.999999f, 16.0f, 16.000002f, 31.999998f, 32.0f, 1e5f,
                           1048576.0f, 1048576.1f, 8388607.5f, 8388608.0f, 33554431.0f,
                           67108864.0f, 134217720.0f};
  uint32_t s = 12345;
  for (int i = 0; i < 300; ++i) {
    s = s * 1103515245u + 12345u;
    xs.push_back(std::ldexp(float(s >> 8) / 16777216.0f, 2 + i % 18));  // up to 2^20
  }
  for (float x : xs)
    for (float a : {x, -x}) EXPECT_EQ(FB(calc_wrap_angle(a)), FB(loop_wrap(a))) << a;
}

TEST_F(CalcTest, TableStepsAndDirections) {
  EXPECT_EQ(calc_table_step(-CALC_HALF_PI), 3072);
  EXPECT_EQ(calc_table_step(CALC_HALF_PI), 1024);
  EXPECT_EQ(calc_table_step(0.0f), 0);
  EXPECT_EQ(calc_table_step(1e30f), 0xFFF);   // saturates at 2^31 - 1
  EXPECT_EQ(calc_table_step(-1e30f), 0);      // saturates at -2^31
  EXPECT_EQ(calc_table_step(kNaN), 0);

  float a[4], b[4];
  ang2vec2(a, 0.0f, CALC_HALF_PI);
  const float pair[2] = {CALC_HALF_PI, 0.0f};
  DF_CALC_Angle2Vector(b, pair);
  EXPECT_EQ(a[1], -1.0f);
  EXPECT_EQ(b[1], 1.0f);
  EXPECT_EQ(FB(a[0]), FB(b[0]));
  EXPECT_EQ(FB(a[2]), FB(b[2]));
  EXPECT_EQ(a[3], 1.0f);

  // yaw pi/2 points along +X; the polynomial and the table agree closely.
  ang2vec2(a, CALC_HALF_PI, 0.0f);
  EXPECT_NEAR(a[0], 1.0f, 1e-6f);
  EXPECT_NEAR(a[2], 0.0f, 1e-6f);
  for (float yaw : {-2.5f, -0.3f, 0.7f, 3.0f})
    for (float pitch : {-1.2f, 0.0f, 0.4f}) {
      ang2vec(a, yaw, pitch);
      ang2vec2(b, yaw, pitch);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 2e-3f) << yaw << " " << pitch << " " << i;
      // And vec2ang takes the direction back.
      float back[4];
      vec2ang(back, a);
      EXPECT_NEAR(back[0], pitch, 1e-5f);
      EXPECT_NEAR(back[1], yaw, 1e-5f);
      EXPECT_EQ(back[2], 0.0f);
    }

  // Straight up or down: no horizontal part.
  const float up[4] = {0, 2, 0, 0}, down[4] = {0, -2, 0, 0}, zero[4] = {};
  vec2ang(a, up);
  EXPECT_EQ(FB(a[0]), FB(-CALC_HALF_PI));
  vec2ang(a, down);
  EXPECT_EQ(FB(a[0]), FB(CALC_HALF_PI));
  vec2ang(a, zero);
  EXPECT_EQ(a[0], 0.0f);
  float va[2];
  DF_CALC_Vector2Angle(va, up);
  EXPECT_NEAR(va[0], -CALC_HALF_PI, 1e-6f);

  // MatrixZtoAng: the negated Z axis (0, 0, -1) points along yaw 0.
  const float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}};
  MatrixZtoAng(a, m);
  EXPECT_EQ(a[0], 0.0f);
  EXPECT_EQ(a[1], 0.0f);
  EXPECT_EQ(a[3], 1.0f);

  const float p[4] = {3, 0, 4, 0}, q[4] = {0, 0, 0, 0};
  EXPECT_NEAR(DF_CALC_GetAngY(p, q), std::atan2(3.0, 4.0), 1e-6);
}

TEST_F(CalcTest, VectorClipXYang) {
  const float v[4] = {0, 0, 2, 9};
  float out[4] = {7, 7, 7, 7};
  EXPECT_EQ(VectorClipXYang(out, v, -0.5f, 0.5f, -0.5f, 0.5f), 0);
  for (float o : out) EXPECT_EQ(o, 7.0f);

  // Yaw clamped to 0.5 (lower bound first), length kept, w from the rotated identity.
  const float side[4] = {2, 0, 0, 5};
  float c[4];
  std::memcpy(c, side, sizeof c);
  EXPECT_EQ(VectorClipXYang(c, c, -0.5f, 0.5f, -0.5f, 0.5f), 1);
  EXPECT_NEAR(c[0], 2.0f * std::sin(0.5f), 1e-5f);
  EXPECT_NEAR(c[1], 0.0f, 1e-6f);
  EXPECT_NEAR(c[2], 2.0f * std::cos(0.5f), 1e-5f);
  EXPECT_EQ(c[3], 0.0f);
  // Pitch clamped: a vector pointing down (positive pitch) past the upper limit.
  const float dn[4] = {0, -3, 1, 0};
  EXPECT_EQ(VectorClipXYang(c, dn, -0.2f, 0.2f, -1.0f, 1.0f), 1);
  const float len = std::sqrt(10.0f);
  EXPECT_NEAR(c[1], -len * std::sin(0.2f), 1e-5f);
  EXPECT_NEAR(c[2], len * std::cos(0.2f), 1e-5f);
}

TEST_F(CalcTest, DistancesApproachAndClamps) {
  const float p[4] = {1, 2, 3, 0}, q[4] = {4, 6, 3, 0};
  EXPECT_EQ(DF_CALC_GetDist(p, q), 5.0f);
  EXPECT_EQ(DF_CALC_GetDist_xz(p, q), 3.0f);

  float v[4] = {3, 9, 4, 8};
  vector_limit_zx(v, 5.0f);  // exactly at the limit: untouched
  EXPECT_EQ(v[0], 3.0f);
  EXPECT_EQ(v[2], 4.0f);
  vector_limit_zx(v, 2.5f);
  EXPECT_EQ(v[0], 1.5f);
  EXPECT_EQ(v[1], 9.0f);
  EXPECT_EQ(v[2], 2.0f);
  EXPECT_EQ(v[3], 8.0f);

  float pt[4] = {0, 0, 10, 1};
  const float tgt[4] = {0, 0, 0, 5};
  EXPECT_EQ(trace_spd(pt, tgt, 4.0f), 0);
  EXPECT_EQ(pt[2], 6.0f);
  EXPECT_EQ(pt[3], 5.0f);
  EXPECT_EQ(trace_spd(pt, tgt, 6.0f), 1);  // speed equal to the distance snaps
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pt[i], tgt[i]);

  float n[4] = {1, 0, 0, 3};
  const float to[4] = {0, 0, 1, 0};
  norm_interpolate(n, to, 0.5f);
  EXPECT_FLOAT_EQ(n[0], std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(n[2], std::sqrt(0.5f));
  EXPECT_EQ(n[3], 0.0f);

  struct Case {
    float start, add, min, max;
    int want;
    float result;
  } mm[] = {
      {1, 1, 0, 5, 0, 2}, {1, -2, 0, 5, -1, 0}, {1, 5, 0, 5, 1, 5}, {1, 0, 3, 2, -1, 3},
  };
  for (const Case& c : mm) {
    float f = c.start;
    EXPECT_EQ(AddF_minmax(&f, c.add, c.min, c.max), c.want) << c.start << "+" << c.add;
    EXPECT_EQ(f, c.result);
  }
  float f = 1.0f;
  EXPECT_EQ(AddF_min(&f, -3.0f, 0.0f), 1);
  EXPECT_EQ(f, 0.0f);
  EXPECT_EQ(AddF_min(&f, 0.5f, 0.0f), 0);
  EXPECT_EQ(f, 0.5f);
  EXPECT_EQ(AddF_max(&f, 3.0f, 2.0f), 1);
  EXPECT_EQ(f, 2.0f);
  EXPECT_EQ(AddF_max(&f, -1.0f, 2.0f), 0);
  EXPECT_EQ(f, 1.0f);
}

TEST_F(CalcTest, FuzzyGrades) {
  EXPECT_EQ(fz_add(0.5f, 0.5f), 0.75f);
  EXPECT_EQ(fz_half(1.0f), 0.75f);
  EXPECT_EQ(fz_half(0.0f), 0.25f);
  EXPECT_EQ(fz_equal(1.0f, 1.5f, -1.0f), 0.5f);
  EXPECT_EQ(fz_equal(1.0f, 3.0f, 1.0f), 0.0f);
  EXPECT_EQ(fz_small(0.0f, 1.0f, 0.5f), 1.0f);
  EXPECT_EQ(fz_small(2.0f, 1.0f, 0.5f), 0.0f);
  EXPECT_EQ(fz_small(1.25f, 1.0f, 0.5f), 0.25f);
  EXPECT_EQ(fz_large(1.25f, 1.0f, 0.5f), 0.75f);
  EXPECT_EQ(fz_large(2.0f, 1.0f, 0.5f), 1.0f);
  EXPECT_EQ(fz_large(0.0f, 1.0f, 0.5f), 0.0f);
  // Zero tolerance: 0 / 0 under the division rule is the largest float.
  EXPECT_EQ(fz_equal(0.3f, 0.3f, 0.0f), 1.0f - FLT_MAX);
  EXPECT_EQ(fz_small(0.3f, 0.3f, 0.0f), 1.0f - FLT_MAX);
  EXPECT_EQ(fz_large(0.3f, 0.3f, 0.0f), FLT_MAX);
  EXPECT_EQ(fz_large(0.3f, 0.3f, -0.0f), FLT_MAX);
}

TEST_F(CalcTest, RandomRoutinesDrawExactly) {
  // randf: one draw, its low 24 bits times 2^-24.
  next_draw_is(0x7F800000u);
  EXPECT_EQ(randf(), 0.5f);
  next_draw_is(0x00FFFFFFu);
  EXPECT_EQ(FB(randf()), 0x3F7FFFFFu);

  // angrand: two draws; 0 gives -10 steps, 344063 gives +10 steps.
  next_draw_is(344064u * 5u);  // remainder 0
  std::vector<int> d = peek_draws(3);
  float out[2];
  const float base[2] = {1.0f, -1.0f};
  angrand(out, base, 0.5f, 2.0f);
  EXPECT_EQ(out[0], 0.5f);  // -10 * 0.5 / 10 + 1
  const int n2 = ((d[1] % 344064) >> 14) - 10;
  EXPECT_EQ(out[1], float(n2) * 2.0f / 10.0f + -1.0f);
  EXPECT_EQ(ps2_rand(), d[2]);
  next_draw_is(344063u);
  angrand(out, base, 0.5f, 2.0f);
  EXPECT_EQ(out[0], 1.5f);

  // randperm: n = 1 and n = 0 draw nothing; n = 0 writes nothing.
  int a[4] = {9, 9, 9, 9};
  d = peek_draws(1);
  randperm(a, 0);
  EXPECT_EQ(a[0], 9);
  randperm(a, 1);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[1], 9);
  EXPECT_EQ(ps2_rand(), d[0]);
  // n = 3: the first draw 0 swaps a[2] with a[0]; the second picks trunc(2 * f).
  next_draw_is(0x5000000u);  // low 24 bits 0
  d = peek_draws(3);
  randperm(a, 3);
  const int j = int(2.0f * (float(d[1] & 0xFFFFFF) * 5.96046448e-8f));
  int want[3] = {3, 2, 1};
  std::swap(want[1], want[j]);
  EXPECT_EQ(a[0], want[0]);
  EXPECT_EQ(a[1], want[1]);
  EXPECT_EQ(a[2], want[2]);
  EXPECT_EQ(a[3], 9);
  EXPECT_EQ(ps2_rand(), d[2]);

  // random_region_fv: three draws in x, y, z order; 0xFFFF reaches q exactly.
  next_draw_is(0x1234FFFFu);
  d = peek_draws(4);
  const float p[4] = {1, 2, 3, 0}, q[4] = {5, -2, 3.5f, 0};
  float r[4];
  random_region_fv(r, p, q);
  EXPECT_EQ(r[0], 5.0f);
  EXPECT_EQ(r[1], 2.0f + (-4.0f) * (float(d[1] & 0xFFFF) / 65535.0f));
  EXPECT_EQ(r[2], 3.0f + 0.5f * (float(d[2] & 0xFFFF) / 65535.0f));
  EXPECT_EQ(r[3], 1.0f);
  EXPECT_EQ(ps2_rand(), d[3]);
}

// A four-key list for the interpolator, in low memory (keys link by 32-bit pointers).
struct Keys {
  MotionKeySt* k;
  Keys() : k(static_cast<MotionKeySt*>(plat_low_alloc(4 * sizeof(MotionKeySt)))) {
    for (int i = 0; i < 4; ++i) {
      const float v = float(i * 10);
      k[i].value[0] = v;
      k[i].value[1] = v * v;
      k[i].value[2] = -v;
      k[i].value[3] = 100.0f + float(i);
      k[i].frame = i * 10;
      k[i].prev = i > 0 ? &k[i - 1] : nullptr;
      k[i].next = i < 3 ? &k[i + 1] : nullptr;
    }
  }
  ~Keys() { plat_low_free(k, 4 * sizeof(MotionKeySt)); }
  Keys(const Keys&) = delete;
  Keys& operator=(const Keys&) = delete;
};

// The Hermite segment from key k to its next at f, computed in double from the key shapes.
double hermite(const MotionKeySt& k, int i, double f) {
  const MotionKeySt& n = *k.next;
  const double p0 = k.value[i], p1 = n.value[i], d = p1 - p0;
  const double e = (1 - k.b) * (1 - k.c) * (1 - k.t), l = (1 + k.c) * (1 - k.t) * (1 + k.b);
  const double cc = (1 + n.c) * (1 - n.t) * (1 - n.b), m = (1 - n.c) * (1 - n.t) * (1 + n.b);
  const double span = n.frame - k.frame;
  const double t0 = k.prev ? (e * d + (p0 - k.prev->value[i]) * l) * span / (n.frame - k.prev->frame)
                           : d * (l + e) / 2;
  const double t1 = n.next ? (d * m + (n.next->value[i] - p1) * cc) * span / (n.next->frame - k.frame)
                           : d * (m + cc) / 2;
  const double h01 = 3 * f * f - 2 * f * f * f;
  return t1 * (f * f * f - f * f) + p0 * (1 - h01) + p1 * h01 + t0 * (f * f * f - 2 * f * f + f);
}

TEST_F(CalcTest, MotionStep) {
  Keys ks;
  float out[4] = {0, 0, 0, 42};
  // At exactly the next key's frame, before the key and without a next key: the key's own value.
  for (auto [key, frame] : {std::pair{&ks.k[1], 20}, std::pair{&ks.k[1], 9}, std::pair{&ks.k[3], 35}}) {
    EXPECT_EQ(DF_CALC_MotionStep(out, key, frame), out);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], key->value[i]) << frame;
  }

  // All linear bits on the next key: linear whatever the shapes, w untouched.
  ks.k[2].linear = 7;
  ks.k[1].t = 0.7f, ks.k[1].c = -0.3f, ks.k[1].b = 0.9f;
  out[3] = 42.0f;
  DF_CALC_MotionStep(out, &ks.k[1], 15);
  EXPECT_EQ(out[0], 15.0f);
  EXPECT_EQ(out[1], 100.0f + 300.0f * 0.5f);
  EXPECT_EQ(out[2], -15.0f);
  EXPECT_EQ(out[3], 42.0f);

  // Hermite with both neighbours, one component linear.
  ks.k[2].linear = 1;
  ks.k[2].t = 0.2f, ks.k[2].c = 0.1f, ks.k[2].b = -0.4f;
  DF_CALC_MotionStep(out, &ks.k[1], 13);
  EXPECT_EQ(out[0], 10.0f + 10.0f * 0.3f);
  EXPECT_NEAR(out[1], hermite(ks.k[1], 1, 0.3), 1e-3);
  EXPECT_NEAR(out[2], hermite(ks.k[1], 2, 0.3), 1e-4);
  // Without neighbours (first key, last segment).
  ks.k[1].linear = 0;
  DF_CALC_MotionStep(out, &ks.k[0], 4);
  EXPECT_NEAR(out[0], hermite(ks.k[0], 0, 0.4), 1e-4);
  EXPECT_NEAR(out[1], hermite(ks.k[0], 1, 0.4), 1e-3);
  ks.k[3].linear = 0;
  DF_CALC_MotionStep(out, &ks.k[2], 27);
  EXPECT_NEAR(out[1], hermite(ks.k[2], 1, 0.7), 1e-2);

  // The tangents are scaled by the span before the division by the wider gap: bit for bit.
  {
    Keys o;
    o.k[0].frame = 3;   // gap next - prev = 17
    o.k[3].frame = 33;  // gap nn - key = 23
    o.k[1].t = 0.3f, o.k[1].c = 0.2f, o.k[1].b = -0.1f;
    o.k[2].t = -0.2f, o.k[2].c = 0.4f, o.k[2].b = 0.6f;
    const MotionKeySt &k = o.k[1], &n = o.k[2];
    const float f = 7.0f / 10.0f;
    const float h01 = 3.0f * (f * f) - 2.0f * (f * f * f), h00 = 1.0f - h01;
    const float h10 = f * f * f - 2.0f * (f * f) + f, h11 = f * f * f - f * f;
    const float e = (1.0f - k.b) * (1.0f - k.c) * (1.0f - k.t), l = (1.0f + k.c) * (1.0f - k.t) * (1.0f + k.b);
    const float cn = (1.0f + n.c) * (1.0f - n.t) * (1.0f - n.b), mn = (1.0f - n.c) * (1.0f - n.t) * (1.0f + n.b);
    DF_CALC_MotionStep(out, &o.k[1], 17);
    for (int i = 0; i < 3; ++i) {
      const float p0 = k.value[i], p1 = n.value[i], d = p1 - p0;
      const float t0 = (e * d + (p0 - o.k[0].value[i]) * l) * 10.0f / 17.0f;
      const float t1 = (d * mn + (o.k[3].value[i] - p1) * cn) * 10.0f / 23.0f;
      EXPECT_EQ(out[i], t1 * h11 + (p0 * h00 + p1 * h01 + t0 * h10)) << i;
    }
  }

  // Equal frames: a zero-length segment copies; neighbours on the same frame divide by zero
  // under the division rule; frames far apart wrap instead of overflowing.
  Keys eq;
  eq.k[1].frame = eq.k[2].frame = 10;
  DF_CALC_MotionStep(out, &eq.k[1], 10);
  EXPECT_EQ(out[1], 100.0f);
  Keys odd;
  odd.k[0].frame = 20;  // prev on next's frame
  odd.k[3].frame = 10;  // the key after next on the key's frame
  DF_CALC_MotionStep(out, &odd.k[1], 15);
  Keys wide;
  wide.k[1].frame = INT32_MIN + 5;
  wide.k[2].frame = INT32_MAX;
  wide.k[0].frame = INT32_MIN;
  wide.k[3].frame = INT32_MAX;
  DF_CALC_MotionStep(out, &wide.k[1], 0);
}

}  // namespace
