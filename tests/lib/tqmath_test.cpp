// The maker's sine, cosine, arcsine and arccosine: special values and sweeps against double
// precision within what the polynomials allow.
#include "lib/tqmath/tqmath.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "tests/support/float_bits.h"

using fbits::FB;
using fbits::Fv;

namespace {

TEST(TqMath, SpecialValues) {
  const float pi = Fv(0x40490FDB), half_pi = Fv(0x3FC90FDB);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(FB(tqmath_SinVU0(pi)), 0u);             // pi - pi before the polynomial
  EXPECT_EQ(FB(tqmath_SinVU0(-pi)), 0u);            // -pi - (-pi)
  EXPECT_EQ(FB(tqmath_SinVU0(0.0f)), 0u);
  EXPECT_EQ(tqmath_CosVU0(0.0f), 1.0f);
  EXPECT_EQ(tqmath_CosVU0(pi), -1.0f);              // pi - pi, sign negated
  EXPECT_EQ(FB(tqmath_AcosVU0(-1.0f)), FB(pi));
  EXPECT_EQ(FB(tqmath_AcosVU0(1.0f)), 0u);
  EXPECT_EQ(FB(tqmath_AcosVU0(1e-20f)), FB(half_pi));
  EXPECT_EQ(FB(tqmath_AsinVU0(1.0f)), FB(half_pi));  // pio2_hi + pio2_lo
  EXPECT_EQ(FB(tqmath_AsinVU0(-1.0f)), FB(-half_pi));
  EXPECT_EQ(FB(tqmath_AsinVU0(1e-9f)), FB(1e-9f));
  // Between 0.5 and 0.975 the square-root split of the classic routine, pio2_lo taken once.
  EXPECT_EQ(FB(tqmath_AsinVU0(0.7f)), 0x3F468075u);
  EXPECT_EQ(FB(tqmath_AsinVU0(-0.6f)), 0xBF24BC80u);
  EXPECT_EQ(FB(tqmath_AsinVU0(0.9f)), 0x3F8F549Cu);
  // |x| > 1: (x - x) / (x - x) under the division rule, NaN when x is not finite.
  for (float x : {2.0f, -1.0000001f, FLT_MAX}) {
    EXPECT_EQ(tqmath_AsinVU0(x), FLT_MAX) << x;
    EXPECT_EQ(tqmath_AcosVU0(x), FLT_MAX) << x;
  }
  for (float x : {inf, -inf, nan}) {
    EXPECT_TRUE(std::isnan(tqmath_AsinVU0(x))) << x;
    EXPECT_TRUE(std::isnan(tqmath_AcosVU0(x))) << x;
  }
  // Huge and infinite arguments saturate the turn count and still return.
  (void)tqmath_SinVU0(1e30f);
  (void)tqmath_CosVU0(-inf);
}

TEST(TqMath, SweepAgainstDoublePrecision) {
  uint32_t s = 2026;
  auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    return (s >> 8) / 16777216.0;
  };
  for (int i = 0; i < 200000; ++i) {
    // Within one turn: the sine polynomial is good to a few ulp; the cosine is Taylor's series to
    // x^8, whose remainder grows to 2.5e-5 at pi/2 and stays below 3e-7 up to 0.5.
    const float x = float(next() * 2 * M_PI - M_PI);
    const double r = std::fabs(x) > M_PI / 2 ? M_PI - std::fabs(x) : std::fabs(x);
    ASSERT_NEAR(tqmath_SinVU0(x), std::sin(double(x)), 3e-7) << x;
    ASSERT_NEAR(tqmath_CosVU0(x), std::cos(double(x)), std::pow(r, 10) / 3628800 * 1.05 + 3e-7) << x;
    // Wider: the float 2pi of the reduction is off by 1.7e-7 per turn, and 2pi * n is rounded
    // to the grid of w.
    const float w = float(next() * 200 - 100);
    const double red = 1.75e-7 * (std::fabs(w) / (2 * M_PI) + 1) + 6e-8 * std::fabs(w);
    ASSERT_NEAR(tqmath_SinVU0(w), std::sin(double(w)), red + 3e-7) << w;
    ASSERT_NEAR(tqmath_CosVU0(w), std::cos(double(w)), red + 2.6e-5) << w;
    // Arcsine and arccosine: a few ulp of the result.
    const float a = float(next() * 2 - 1);
    ASSERT_NEAR(tqmath_AsinVU0(a), std::asin(double(a)), 5e-7 * std::fabs(std::asin(double(a))) + 1e-12) << a;
    ASSERT_NEAR(tqmath_AcosVU0(a), std::acos(double(a)), 2.5e-7 * std::acos(double(a))) << a;
  }
}

}  // namespace
