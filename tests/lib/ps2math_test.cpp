// Console maths library: listed results and special inputs, the generated reduction tables, and
// seeded sweeps against long-double references within fdlibm-sized error bounds. The float
// functions run with flush-to-zero and denormals-are-zero set, as the EE kernel leaves them.
#include "lib/m/ps2math.h"

#include "lib/libc/softfloat.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>

#include "tests/support/float_bits.h"

namespace {
using namespace fbits;

std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%016llX", (unsigned long long)v);
  return buf;
}

// Distance in units in the last place between a float result and a long-double reference.
double ulps_f(float got, long double want) {
  const long double w = std::fabs(want);
  const int e = w < 0x1p-126L ? -126 : std::ilogb(double(w));
  return double(std::fabs((long double)got - want) / std::ldexp(1.0L, e - 23));
}

double ulps_d(uint64_t got, long double want) {
  const long double w = std::fabs(want);
  const int e = std::ilogb(double(w));
  return double(std::fabs((long double)Dv(got) - want) / std::ldexp(1.0L, e - 52));
}

class Ps2Math : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ | 0x8040);
  }
  void TearDown() override { _mm_setcsr(saved_); }
  unsigned saved_ = 0;
};

TEST_F(Ps2Math, GeneratedTablesHoldTheListedEntries) {
  const int32_t head[] = {0xA2, 0xF9, 0x83, 0x6E, 0x4E, 0x44};
  for (int i = 0; i < 6; i++) EXPECT_EQ(ps2m::ipio2[i], head[i]) << i;
  EXPECT_EQ(ps2m::npio2_hw[0], 0x3FC90F00);
  EXPECT_EQ(ps2m::npio2_hw[1], 0x40490F00);
  EXPECT_EQ(ps2m::npio2_hw[2], 0x4096CB00);
  EXPECT_EQ(sizeof ps2m::ipio2 / sizeof ps2m::ipio2[0], 198u);
  EXPECT_EQ(sizeof ps2m::npio2_hw / sizeof ps2m::npio2_hw[0], 31u);

  // The first eight bytes are 2/pi to 64 bits; a long double holds it to 64 bits.
  uint64_t top = 0;
  for (int i = 0; i < 8; i++) top = (top << 8) | uint32_t(ps2m::ipio2[i]);
  const long double two_over_pi = 2.0L / 3.14159265358979323846264338327950288L;
  EXPECT_LE(std::fabs((long double)top - std::ldexp(two_over_pi, 64)), 2.0L);
  for (int n = 1; n <= 31; n++) {
    const float f = float(n * 1.57079632679489661923132169163975144L);
    EXPECT_EQ(uint32_t(ps2m::npio2_hw[n - 1]), FB(f) & 0xFFFFFF00u) << n;
    EXPECT_EQ(ps2m::npio2_hw[n - 1] & 0xFF, 0);
  }
  for (int i = 0; i < 198; i++) EXPECT_TRUE(ps2m::ipio2[i] >= 0 && ps2m::ipio2[i] <= 0xFF) << i;
}

TEST_F(Ps2Math, ListedResultsAndSpecialInputs) {
  EXPECT_EQ(FB(ps2_atan2f(1.0f, 0.0f)), 0x3FC90FDAu);
  EXPECT_EQ(FB(ps2_atan2f(-1.0f, 0.0f)), 0xBFC90FDAu);
  EXPECT_EQ(FB(ps2_atan2f(0.0f, -1.0f)), 0x40490FDAu);
  EXPECT_EQ(FB(ps2_atan2f(-0.0f, -1.0f)), 0xC0490FDAu);
  EXPECT_EQ(FB(ps2_atan2f(Fv(0x807FFFFF), 2.0f)), 0x807FFFFFu);  // denormal y counts as zero: y back
  EXPECT_EQ(FB(ps2_atan2f(1.0f, Fv(0x00000001))), 0x3FC90FDAu);  // denormal x counts as zero
  EXPECT_EQ(FB(ps2_atan2f(0x1p70f, 1e-3f)), 0x3FC90FDAu);       // beyond 2^60 ratio
  EXPECT_EQ(FB(ps2_atan2f(1e-30f, -1e10f)), 0x40490FDBu);       // negative x, below 2^-60: pi - (0 - lo)
  EXPECT_EQ(FB(ps2_atan2f(0.5f, 1.0f)), FB(ps2_atanf(0.5f)));
  EXPECT_EQ(FB(ps2_atanf(0x1p40f)), 0x3FC90FDBu);
  EXPECT_EQ(FB(ps2_atanf(-0x1p40f)), 0xBFC90FDBu);
  EXPECT_EQ(FB(ps2_atanf(Fv(0x7F800000))), 0x3FC90FDBu);  // exponent 255 is a number
  EXPECT_EQ(FB(ps2_atanf(1e-20f)), FB(1e-20f));
  EXPECT_EQ(FB(ps2_fabsf(-2.5f)), FB(2.5f));

  // A zero divisor in the tangent kernel gives the largest float with the quotient's sign.
  EXPECT_EQ(FB(ps2m::kernel_tanf(0.0f, 0.0f, -1)), 0x7F7FFFFFu);
  EXPECT_EQ(FB(ps2m::kernel_tanf(-0.0f, 0.0f, -1)), 0x7F7FFFFFu);
  EXPECT_EQ(FB(ps2m::kernel_tanf(Fv(0x00000010), 0.0f, -1)), 0xFF7FFFFFu);
  EXPECT_EQ(FB(ps2m::kernel_tanf(Fv(0x80000010), 0.0f, -1)), 0x7F7FFFFFu);
  EXPECT_EQ(FB(ps2_tanf(0.0f)), 0u);
  EXPECT_EQ(FB(ps2_sinf(-0.0f)), 0x80000000u);
  EXPECT_EQ(FB(ps2_cosf(0.0f)), 0x3F800000u);
  EXPECT_EQ(FB(ps2_native_tanf(0.7f)), FB(ps2_tanf(0.7f)));

  // Reduction: the quadrant (the large-argument path gives it modulo 8) and a remainder within
  // pi/4 that matches the long-double one.
  const long double pio2 = 1.57079632679489661923132169163975144L;
  for (float x : {2.0f, -2.0f, 1.5707964f, 100.0f, -200.5f, 1e5f, -7e5f}) {
    float y[2];
    const int n = ps2m::ieee754_rem_pio2f(x, y);
    const long long n_true = std::llround(x / pio2);
    EXPECT_EQ((n - n_true) & 7, 0) << x;
    EXPECT_NEAR(double((long double)y[0] + y[1] - (x - n_true * pio2)), 0.0, std::fabs(x) * 1e-12) << x;
    EXPECT_LE(std::fabs(y[0]), 0.7854f) << x;
  }
}

TEST(Ps2MathDouble, ListedResultsAndSpecialInputs) {
  EXPECT_EQ(ps2_ieee754_sqrt(B(-1.0)), QNAN);
  EXPECT_EQ(ps2_ieee754_sqrt(B(2.0)), 0x3FF6A09E667F3BCDull);
  EXPECT_EQ(ps2_ieee754_sqrt(SIGN), SIGN);
  EXPECT_EQ(ps2_ieee754_sqrt(PINF), PINF);
  EXPECT_EQ(ps2_ieee754_sqrt(SIGN | PINF), QNAN);
  EXPECT_EQ(ps2_ieee754_sqrt(0x7FF0000000000001ull), 0x7FF8000000000001ull);
  EXPECT_EQ(ps2_ieee754_sqrt(0x8000000000000001ull), QNAN);
  // Denormal inputs are normalised, including one whose leading bit lands on bit 20 at once.
  for (uint64_t d : {0x0000000000000001ull, 0x0000000080000001ull, 0x0000000100000000ull, 0x000FFFFFFFFFFFFFull})
    EXPECT_EQ(ps2_ieee754_sqrt(d), B(std::sqrt(Dv(d)))) << hex(d);

  EXPECT_EQ(ps2_fabs(B(-3.0)), B(3.0));
  EXPECT_EQ(ps2_copysign(B(3.0), B(-0.0)), B(-3.0));
  EXPECT_EQ(ps2_copysign(B(-3.0), B(1.0)), B(3.0));

  struct Sc {
    uint64_t d;
    int n;
    uint64_t want;
  };
  const Sc sc[] = {
      {B(1.0), 1023, B(0x1p1023)},
      {B(-1.5), 10, B(-1536.0)},
      {B(1.0), 1024, PINF},                     // huge * huge multiplies at run time
      {B(-1.0), 5000, SIGN | PINF},
      {B(1.0), -1022, B(0x1p-1022)},
      {B(1.0), -1023, 0},                       // would be denormal: flushed
      {B(-1.0), -2000, SIGN},                   // tiny * -tiny
      {B(1.0), INT32_MAX, PINF},                // exponent sum wraps; n > 50000 still overflows
      {B(1.0), INT32_MIN, 0},
      {SIGN, 7, SIGN},
      {0x0000000000000001ull, 10, 0},           // denormal reads as zero after * 2^54
      {0x0000000000000001ull, 2000, 0x79A0000000000000ull},
      {0x8000000000000001ull, -60000, SIGN},
      {PINF, -3, PINF},
      {0x7FF4000000000000ull, 1, 0x7FFC000000000000ull},
  };
  for (const Sc& c : sc) EXPECT_EQ(hex(ps2_scalbn(c.d, c.n)), hex(c.want)) << hex(c.d) << " " << c.n;

  struct Pw {
    double x, y;
    uint64_t want;
  };
  const Pw pw[] = {
      {12.5, 0.0, B(1.0)},
      {Dv(QNAN), 0.0, B(1.0)},
      {2.0, Dv(QNAN), QNAN},
      {3.0, 1.0, B(3.0)},
      {4.0, -1.0, B(0.25)},
      {1.1, 2.0, ps2_muldf3(B(1.1), B(1.1))},
      {2.0, 0.5, 0x3FF6A09E667F3BCDull},
      {-8.0, 1.0 / 3.0, QNAN},
      {-2.0, 0.5, QNAN},
      {0.0, -1.0, PINF},
      {-0.0, -3.0, SIGN | PINF},
      {-0.0, 3.0, SIGN},
      {-0.0, 4.0, 0},
      {-1.0, 3.0, B(-1.0)},
      {-1.0, 0.5, QNAN},
      {-1.0, Dv(PINF), QNAN},
      {0.5, Dv(PINF), 0},
      {0.5, -Dv(PINF), PINF},
      {2.0, -Dv(PINF), 0},
      {2.0, 0x1p40, 0x7FEFFFFFFFFFFFFFull},          // folded huge * huge
      {0.5, 0x1p40, 0},
      {2.0, -0x1p70, 0},
      {0.5, -0x1p70, 0x7FEFFFFFFFFFFFFFull},
      {-2.0, 0x1p40 + 1.0, 0x7FEFFFFFFFFFFFFFull},    // the folded constant carries no sign
      {10.0, 400.0, PINF},                            // run-time overflow at the end
      {-10.0, 401.0, SIGN | PINF},
      {10.0, -400.0, 0},
      {-10.0, -401.0, SIGN},
  };
  for (const Pw& c : pw) EXPECT_EQ(hex(ps2_pow(B(c.x), B(c.y))), hex(c.want)) << c.x << " ^ " << c.y;
}

// Sweep bounds: fdlibm's float routines stay within about 1.5 units in the last place (a little
// more where two roundings meet, as in atan2 and tan). pow is coarser: the console's high parts
// of log2(1.5), 2/(3 ln 2) and 1/ln 2 lost their trailing zero bits, so the products fdlibm keeps
// exact are not, and errors reach about 25 units for results near the exponent range's ends.
TEST_F(Ps2Math, FloatSweepAgainstLongDouble) {
  std::mt19937 rng(1234567);
  double worst_sin = 0, worst_cos = 0, worst_tan = 0, worst_atan = 0, worst_atan2 = 0;
  for (int i = 0; i < 40000; i++) {
    const uint32_t r = rng();
    float x;
    switch (i % 4) {
      case 0: x = std::ldexp(float(r & 0xFFFFFF) / 0x1p24f, int(rng() % 12) - 4); break;  // up to 256
      case 1: x = std::ldexp(float(r & 0xFFFFFF) / 0x1p24f, int(rng() % 120));        // huge
        break;
      default: x = (float(r & 0xFFFFFF) / 0x1p24f - 0.5f) * 8.0f; break;               // common range
    }
    if (r & 0x80000000u) x = -x;
    const long double lx = x;
    worst_sin = std::max(worst_sin, ulps_f(ps2_sinf(x), std::sin(lx)));
    worst_cos = std::max(worst_cos, ulps_f(ps2_cosf(x), std::cos(lx)));
    const long double t = std::tan(lx);
    if (std::fabs(t) < 1e7L) worst_tan = std::max(worst_tan, ulps_f(ps2_tanf(x), t));
    const float a = std::ldexp(float(rng() & 0xFFFFFF) / 0x1p24f, int(rng() % 60) - 30) * ((rng() & 1) ? -1.0f : 1.0f);
    worst_atan = std::max(worst_atan, ulps_f(ps2_atanf(a), std::atan((long double)a)));
    const float b = (float(rng() & 0xFFFFFF) / 0x1p24f - 0.5f) * 100.0f;
    const float c = (float(rng() & 0xFFFFFF) / 0x1p24f - 0.5f) * 100.0f;
    worst_atan2 = std::max(worst_atan2, ulps_f(ps2_atan2f(b, c), std::atan2((long double)b, (long double)c)));
  }
  EXPECT_LE(worst_sin, 2.0);
  EXPECT_LE(worst_cos, 2.0);
  EXPECT_LE(worst_tan, 2.5);
  EXPECT_LE(worst_atan, 2.0);
  EXPECT_LE(worst_atan2, 2.5);
}

TEST(Ps2MathDouble, SweepAgainstReference) {
  std::mt19937_64 rng(0xC0FFEE);
  double worst_pow = 0;
  for (int i = 0; i < 4000; i++) {
    // sqrt: correctly rounded like the host's, over normal and denormal inputs.
    const uint64_t d = (rng() & 0x7FFFFFFFFFFFFFFFull) % 0x7FF0000000000000ull;
    ASSERT_EQ(hex(ps2_ieee754_sqrt(d)), hex(B(std::sqrt(Dv(d)))));

    const double x = std::ldexp(1.0 + double(rng() >> 12) / 0x1p52, int(rng() % 40) - 20);
    const double y = (double(rng() >> 11) / 0x1p53 - 0.5) * 60.0;
    const long double want = std::pow((long double)x, (long double)y);
    if (want > 0x1p-1000L && want < 0x1p1000L) worst_pow = std::max(worst_pow, ulps_d(ps2_pow(B(x), B(y)), want));
  }
  EXPECT_LE(worst_pow, 40.0);
}

}  // namespace
