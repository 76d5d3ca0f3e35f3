// Soft-float doubles against an oracle: the host's double arithmetic rounding toward zero, with
// denormal inputs read as zero, denormal results flushed, overflow giving infinity, the invalid
// operation NaN 0x7FF8000000000000, and the alignment limit (operands more than 63 binary orders
// apart add as the larger one alone).
#include "lib/libc/softfloat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "tests/support/float_bits.h"

namespace {
using namespace fbits;

bool is_nan_bits(uint64_t v) { return (v & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (v & 0xFFFFFFFFFFFFFull); }
int exp_field(uint64_t v) { return int((v >> 52) & 0x7FF); }
// Denormals read as zero of their sign.
uint64_t daz(uint64_t v) { return exp_field(v) == 0 ? (v & SIGN) : v; }

// Passes a value through memory the compiler must read at that point, so arithmetic on it
// cannot be moved to the other side of a rounding-mode change.
template <class T>
T vol(T v) {
  volatile T t = v;
  return t;
}

// Runs f with the host rounding toward zero; f reads its operands through vol().
template <class F>
auto toward_zero(F f) {
  const int old = std::fegetround();
  std::fesetround(FE_TOWARDZERO);
  volatile auto r = f();
  std::fesetround(old);
  return decltype(f())(r);
}

// Maps a host result to the console's: NaN from an invalid operation, no denormals, and
// infinity for anything at or past 2^1024 (over = the result computed at half scale).
uint64_t finish(double r, double over) {
  if (std::isnan(r)) return QNAN;
  if (std::fabs(over) >= 0x1p1023) return std::signbit(over) ? NINF : PINF;
  return daz(B(r));
}

enum Op { ADD, SUB, MUL, DIV };

uint64_t oracle(Op op, uint64_t ab, uint64_t bb) {
  if (op == SUB) {  // b's sign inverted first, NaN included
    bb ^= SIGN;
    op = ADD;
  }
  if (is_nan_bits(ab)) return op == MUL ? ((ab | (1ull << 51)) & ~SIGN) | ((ab ^ bb) & SIGN) : ab | (1ull << 51);
  if (is_nan_bits(bb)) return op == MUL ? ((bb | (1ull << 51)) & ~SIGN) | ((ab ^ bb) & SIGN) : bb | (1ull << 51);
  const double a = Dv(daz(ab)), b = Dv(daz(bb));
  if (op == ADD && std::isfinite(a) && std::isfinite(b) && a != 0 && b != 0) {
    const int d = exp_field(ab) - exp_field(bb);
    if (d > 63) return ab;
    if (d < -63) return bb;
  }
  return toward_zero([&] {
    switch (op) {
      case ADD: return finish(vol(a) + vol(b), vol(a) * 0.5 + vol(b) * 0.5);
      case MUL: return finish(vol(a) * vol(b), (vol(a) * 0.5) * vol(b));
      default: return finish(vol(a) / vol(b), (vol(a) * 0.5) / vol(b));
    }
  });
}

uint64_t soft(Op op, uint64_t a, uint64_t b) {
  switch (op) {
    case ADD: return ps2_adddf3(a, b);
    case SUB: return ps2_subdf3(a, b);
    case MUL: return ps2_muldf3(a, b);
    default: return ps2_divdf3(a, b);
  }
}

int oracle_cmp(uint64_t ab, uint64_t bb) {
  if (is_nan_bits(ab) || is_nan_bits(bb)) return 1;
  const double a = Dv(daz(ab)), b = Dv(daz(bb));
  return a < b ? -1 : (a > b ? 1 : 0);
}

std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%016llX", (unsigned long long)v);
  return buf;
}

TEST(SoftFloat, ListedCases) {
  struct Case {
    Op op;
    uint64_t a, b, want;
  };
  const uint64_t ONE = B(1.0), TWOM53 = B(0x1p-53);
  const Case cases[] = {
      {ADD, ONE, TWOM53, ONE},                                              // rounding toward zero
      {SUB, ONE, TWOM53, 0x3FEFFFFFFFFFFFFFull},
      {MUL, 0x3FB999999999999Aull, B(3.0), 0x3FD3333333333333ull},          // nearest would end ...34
      {SUB, ONE, B(0x1p-70), ONE},                                          // past the alignment limit
      {SUB, ONE, B(0x1p-63), 0x3FEFFFFFFFFFFFFFull},                        // within it: sticky bit
      {SUB, B(3.5), B(3.5), 0},                                             // x - x is +0
      {SUB, B(-3.5), B(-3.5), 0},
      {ADD, SIGN, SIGN, SIGN},                                              // -0 + -0
      {ADD, SIGN, 0, 0},
      {ADD, 0x000FFFFFFFFFFFFFull, ONE, ONE},                               // denormal reads as zero
      {ADD, 0x800FFFFFFFFFFFFFull, 0x000FFFFFFFFFFFFFull, 0},               // two "zeros": sign AND
      {MUL, 0x000FFFFFFFFFFFFFull, B(0x1p1000), 0},
      {DIV, ONE, 0x0000000000000001ull, PINF},                              // divisor reads as zero
      {DIV, B(-1.0), 0x0000000000000001ull, NINF},
      {MUL, B(0x1p-600), B(0x1p-500), 0},                                   // no denormal results
      {MUL, B(-0x1p-512), B(0x1p-511), SIGN},                               // just below the normal range
      {MUL, B(0x1p-511), B(0x1p-511), B(0x1p-1022)},
      {MUL, B(0x1p600), B(0x1p500), PINF},
      {ADD, B(DBL_MAX), B(DBL_MAX), PINF},
      {SUB, PINF, PINF, QNAN},
      {ADD, NINF, PINF, QNAN},
      {ADD, PINF, PINF, PINF},
      {MUL, 0, PINF, QNAN},
      {MUL, NINF, SIGN, QNAN},
      {DIV, 0, SIGN, QNAN},
      {DIV, PINF, NINF, QNAN},
      {DIV, PINF, B(-2.0), NINF},
      {DIV, B(2.0), NINF, SIGN},
      {DIV, SIGN, B(2.0), SIGN},
      {DIV, B(1.0), B(3.0), 0x3FD5555555555555ull},
      {DIV, B(2.0), B(3.0), 0x3FE5555555555555ull},                         // nearest would end ...56
      {ADD, 0x7FF0000000000001ull, ONE, 0x7FF8000000000001ull},             // NaN quietened, a first
      {ADD, ONE, 0xFFF4000000000000ull, 0xFFFC000000000000ull},
      {ADD, 0x7FF1000000000000ull, 0xFFF2000000000000ull, 0x7FF9000000000000ull},
      {MUL, 0xFFF4000000000000ull, B(2.0), 0xFFFC000000000000ull},          // NaN takes the product sign
      {MUL, 0x7FF4000000000000ull, B(-2.0), 0xFFFC000000000000ull},
      {DIV, 0x7FF4000000000000ull, B(-2.0), 0x7FFC000000000000ull},         // NaN keeps its own sign
      {DIV, B(-2.0), 0xFFF0000000000002ull, 0xFFF8000000000002ull},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(soft(c.op, c.a, c.b)), hex(c.want)) << "op " << c.op << " " << hex(c.a) << " " << hex(c.b);
  }
}

TEST(SoftFloat, CompareRules) {
  struct Case {
    uint64_t a, b;
    int want;
  };
  const Case cases[] = {
      {QNAN, B(1.0), 1},          {B(1.0), 0x7FF0000000000001ull, 1}, {QNAN, QNAN, 1},
      {0, SIGN, 0},               {0x0000000000000005ull, 0, 0},   {PINF, NINF, 1},
      {NINF, PINF, -1},           {PINF, PINF, 0},                 {NINF, B(-DBL_MAX), -1},
      {B(1.0), PINF, -1},         {0, B(-1e-300), 1},              {B(-2.0), B(1.0), -1},
      {B(-2.0), B(-1.0), -1},     {B(-1.0), B(-1.0), 0},           {B(3.0), B(2.0), 1},
      {B(1.5), B(1.25), 1},       {B(-1.5), B(-1.25), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ps2_cmpdf2(c.a, c.b), c.want) << hex(c.a) << " " << hex(c.b);
}

TEST(SoftFloat, Conversions) {
  EXPECT_EQ(ps2_floatsidf(0), 0u);
  EXPECT_EQ(ps2_floatsidf(INT32_MIN), 0xC1E0000000000000ull);
  EXPECT_EQ(ps2_floatsidf(-7), B(-7.0));
  EXPECT_EQ(ps2_floatsidf(INT32_MAX), B(2147483647.0));

  EXPECT_EQ(ps2_floatdidf(INT64_MIN), B(-0x1p63));
  EXPECT_EQ(ps2_floatdidf(-1), B(-1.0));
  EXPECT_EQ(ps2_floatdidf(0x7FFFFFFFFFFFFFFFll), B(0x1.fffffffffffffp62));  // toward zero, not 2^63
  EXPECT_EQ(ps2_floatdidf(-0x7FFFFFFFFFFFFFFFll), B(-0x1.fffffffffffffp62));
  EXPECT_EQ(ps2_floatdidf(0x00000000FFFFFFFFll), B(4294967295.0));

  struct I32 {
    uint64_t a;
    int32_t si;
    uint32_t usi;
  };
  const I32 ints[] = {
      {B(2147483648.0), INT32_MAX, 0x80000000u},
      {B(-2147483648.0), INT32_MIN, 0},
      {B(-2147483649.0), INT32_MIN, 0},
      {B(4294967296.0), INT32_MAX, 0xFFFFFFFFu},
      {B(4294967295.9), INT32_MAX, 0xFFFFFFFFu},
      {B(-1.0), -1, 0},
      {B(-0.75), 0, 0},
      {B(0.999), 0, 0},
      {B(-123.9), -123, 0},
      {B(123.9), 123, 123},
      {PINF, INT32_MAX, 0xFFFFFFFFu},
      {NINF, INT32_MIN, 0},
      {QNAN, 0, 0},
      {0xFFF8000000000000ull, 0, 0},
      {0x0008000000000000ull, 0, 0},
  };
  for (const I32& c : ints) {
    EXPECT_EQ(ps2_fixdfsi(c.a), c.si) << hex(c.a);
    EXPECT_EQ(ps2_fixunsdfsi(c.a), c.usi) << hex(c.a);
  }

  struct U64 {
    uint64_t a, want;
  };
  const U64 u64s[] = {
      {B(-1.0), 0},
      {B(0x1p63), 0x8000000000000000ull},
      {B(0x1.fffffffffffffp63), 0xFFFFFFFFFFFFF800ull},
      {B(0x1p64), UINT64_MAX},
      {B(1e30), UINT64_MAX},
      {PINF, UINT64_MAX},
      {B(4294967296.5), 4294967296ull},
      {B(12345678901.75), 12345678901ull},
      {B(0x1.0000000000001p52), 0x0010000000000001ull},
      {QNAN, 0},
  };
  for (const U64& c : u64s) EXPECT_EQ(ps2_fixunsdfdi(c.a), c.want) << hex(c.a);
  EXPECT_EQ(ps2_fixunssfdi(1e19f), 9999999980506447872ull);
  EXPECT_EQ(ps2_fixunssfdi(-5.0f), 0u);
  EXPECT_EQ(ps2_fixunssfdi(Fv(0x7F800000)), UINT64_MAX);  // 2^128 on the console

  // Float to double: exact, exponent field 0 is zero, exponent field 255 is a number.
  EXPECT_EQ(ps2_extendsfdf2(Fv(0x7F800000)), B(0x1p128));
  EXPECT_EQ(ps2_extendsfdf2(Fv(0xFFC00000)), B(-0x1.8p128));
  EXPECT_EQ(ps2_extendsfdf2(Fv(0x00400000)), 0u);
  EXPECT_EQ(ps2_extendsfdf2(Fv(0x80000001)), SIGN);
  EXPECT_EQ(ps2_extendsfdf2(0.1f), B(double(0.1f)));

  struct F32 {
    uint64_t a;
    uint32_t want;
  };
  const F32 f32s[] = {
      {B(0x1p128), 0x7F800000u},
      {B(0x1.8p128), 0x7FC00000u},
      {B(-0x1.fffffep128), 0xFFFFFFFFu},
      {B(0x1p129), 0x7F800000u},
      {PINF, 0x7F800000u},
      {NINF, 0xFF800000u},
      {QNAN, 0x7F800000u},
      {B(0x1p-126), 0x00800000u},
      {B(0x1.fffffffp-127), 0u},
      {B(-0x1p-140), 0x80000000u},
      {B(0.1), 0x3DCCCCCCu},  // nearest would be ...CD
      {B(-1.0 / 3.0), 0xBEAAAAAAu},
      {SIGN, 0x80000000u},
  };
  for (const F32& c : f32s) EXPECT_EQ(FB(ps2_truncdfsf2(c.a)), c.want) << hex(c.a);

  EXPECT_EQ(ps2_udivdi3(12345, 0), 0u);
  EXPECT_EQ(ps2_umoddi3(12345, 0), 12345u);
  EXPECT_EQ(ps2_udivdi3(UINT64_MAX, 10), 1844674407370955161ull);
  EXPECT_EQ(ps2_umoddi3(UINT64_MAX, 10), 5u);
}

// Random operands: mostly numbers of nearby magnitude (cancellation, carries), with extremes,
// zeros, denormals, infinities and NaNs mixed in.
uint64_t random_double(std::mt19937_64& rng, int centre) {
  const uint64_t r = rng();
  const uint64_t sign = (r & 1) << 63;
  const uint64_t frac = rng() & 0xFFFFFFFFFFFFFull;
  switch ((r >> 1) % 32) {
    case 0: return sign;
    case 1: return sign | (frac >> (r >> 8) % 52);         // denormal
    case 2: return sign | PINF;
    case 3: return sign | PINF | (frac ? frac : 1);      // NaN
    case 4: return sign | (uint64_t((r >> 8) % 2046 + 1) << 52) | frac;
    case 5: return sign | (uint64_t((r >> 8) % 8 + 1) << 52) | frac;        // near underflow
    case 6: return sign | (uint64_t(2046 - (r >> 8) % 8) << 52) | frac;     // near overflow
    case 7: return sign | (uint64_t(centre) << 52) | (frac & ~((1ull << (r >> 8) % 52) - 1));
    default: {
      int e = centre + int((r >> 8) % 140) - 70;
      e = e < 1 ? 1 : (e > 2046 ? 2046 : e);
      return sign | (uint64_t(e) << 52) | frac;
    }
  }
}

TEST(SoftFloat, SweepAgainstTowardZeroOracle) {
  std::mt19937_64 rng(0x5EEDF00Dull);
  const Op ops[] = {ADD, SUB, MUL, DIV};
  int failures = 0;
  for (int i = 0; i < 60000 && failures < 10; i++) {
    const int centre = int(rng() % 2046) + 1;
    const uint64_t a = random_double(rng, centre), b = random_double(rng, centre);
    for (Op op : ops) {
      const uint64_t got = soft(op, a, b), want = oracle(op, a, b);
      if (got != want) {
        ADD_FAILURE() << "op " << op << " " << hex(a) << " " << hex(b) << ": " << hex(got) << " want " << hex(want);
        failures++;
      }
    }
    if (ps2_cmpdf2(a, b) != oracle_cmp(a, b)) {
      ADD_FAILURE() << "cmp " << hex(a) << " " << hex(b);
      failures++;
    }
    const int32_t i32 = int32_t(rng());
    if (ps2_floatsidf(i32) != B(double(i32))) {
      ADD_FAILURE() << "floatsidf " << i32;
      failures++;
    }
    const int64_t i64 = int64_t(rng()) >> (rng() % 64);
    const uint64_t want_di = toward_zero([&] { return B(double(vol(i64))); });
    if (ps2_floatdidf(i64) != want_di) {
      ADD_FAILURE() << "floatdidf " << i64;
      failures++;
    }
    const double x = Dv(daz(a));
    if (std::isfinite(x) && x >= 0 && x < 0x1p64 && ps2_fixunsdfdi(a) != uint64_t(x)) {
      ADD_FAILURE() << "fixunsdfdi " << hex(a);
      failures++;
    }
    if (std::isfinite(x) && std::fabs(x) < 0x1p31 && ps2_fixdfsi(a) != int32_t(x)) {
      ADD_FAILURE() << "fixdfsi " << hex(a);
      failures++;
    }
    if (std::isfinite(x) && std::fabs(x) < 0x1p126) {
      const uint32_t want_sf = toward_zero([&] {
        const float f = float(vol(x));
        return std::fpclassify(f) == FP_SUBNORMAL ? FB(f) & 0x80000000u : FB(f);
      });
      if (FB(ps2_truncdfsf2(a)) != want_sf) {
        ADD_FAILURE() << "truncdfsf2 " << hex(a);
        failures++;
      }
    }
  }
}

}  // namespace
