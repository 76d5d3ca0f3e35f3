// Double-precision maths: fdlibm's sqrt, pow and scalbn with every double operation done by the
// soft-float routines, in the reference order. Constants are the console's bit patterns (its
// compiler converted the decimal literals rounding toward zero, so several differ in the last bit).
#include "lib/m/ps2math.h"

#include "lib/libc/softfloat.h"

namespace {

// A soft-float double: each operator is one soft-float call, so an expression computes exactly
// the operation tree it is written as.
struct D {
  uint64_t v;
};
inline D operator+(D a, D b) { return {ps2_adddf3(a.v, b.v)}; }
inline D operator-(D a, D b) { return {ps2_subdf3(a.v, b.v)}; }
inline D operator*(D a, D b) { return {ps2_muldf3(a.v, b.v)}; }
inline D operator/(D a, D b) { return {ps2_divdf3(a.v, b.v)}; }
// A NaN compares as 1, so with one on either side > and >= are true and <= is false.
inline bool operator>(D a, D b) { return ps2_cmpdf2(a.v, b.v) > 0; }
inline bool operator>=(D a, D b) { return ps2_cmpdf2(a.v, b.v) >= 0; }
inline bool operator<=(D a, D b) { return ps2_cmpdf2(a.v, b.v) <= 0; }

// The high word holds the sign, the 11 exponent bits and the top 20 fraction bits; the algorithms
// below edit it directly.
inline int32_t hi_of(D d) { return int32_t(uint32_t(d.v >> 32)); }
inline uint32_t lo_of(D d) { return uint32_t(d.v); }
inline void set_hi(D& d, int32_t h) { d.v = (uint64_t(uint32_t(h)) << 32) | (d.v & 0xFFFFFFFFull); }
inline void set_lo(D& d, uint32_t l) { d.v = (d.v & 0xFFFFFFFF00000000ull) | l; }
// Shifting as unsigned keeps bits that reach the sign position well defined.
inline int32_t shl(int32_t v, int s) { return int32_t(uint32_t(v) << s); }

constexpr D one{0x3FF0000000000000ull};
constexpr D zero{0};
// The product of two huge values overflows to infinity and that of two tiny ones flushes to zero,
// which is how the range errors below are produced.
constexpr D huge{0x7E37E43C8800759Bull};
constexpr D tiny{0x01A56E1FC2F8F358ull};

}  // namespace

uint64_t ps2_fabs(uint64_t d) { return d & 0x7FFFFFFFFFFFFFFFull; }

uint64_t ps2_copysign(uint64_t d, uint64_t s) {
  return (d & 0x7FFFFFFFFFFFFFFFull) | (s & 0x8000000000000000ull);
}

// Scales by 2^n by rewriting the exponent field, so a result in the normal range keeps its
// fraction bits unchanged.
uint64_t ps2_scalbn(uint64_t xv, int n) {
  constexpr D two54{0x4350000000000000ull}, twom54{0x3C90000000000000ull};
  D x{xv};
  int32_t hx = hi_of(x);
  const uint32_t lx = lo_of(x);
  int32_t k = (hx & 0x7FF00000) >> 20;
  if (k == 0) {
    if ((lx | uint32_t(hx & 0x7FFFFFFF)) == 0) return x.v;
    x = x * two54;
    hx = hi_of(x);
    k = ((hx & 0x7FF00000) >> 20) - 54;
    if (n < -50000) return (tiny * x).v;
  }
  if (k == 0x7FF) return (x + x).v;
  k = int32_t(uint32_t(k) + uint32_t(n));  // wraps as the console's addition does
  if (k > 0x7FE) return (huge * D{ps2_copysign(huge.v, x.v)}).v;
  if (k > 0) {
    set_hi(x, int32_t((uint32_t(hx) & 0x800FFFFFu) | (uint32_t(k) << 20)));
    return x.v;
  }
  if (k <= -54) {
    // With n above 50000, a k this low can only come from the wrapped sum, so the true result is
    // an overflow.
    if (n > 50000) return (huge * D{ps2_copysign(huge.v, x.v)}).v;
    return (tiny * D{ps2_copysign(tiny.v, x.v)}).v;
  }
  // Here k is between -53 and 0. Raising it by 54 gives a valid exponent field, and the final
  // multiply by 2^-54 then falls below the normal range and flushes to a signed zero.
  k += 54;
  set_hi(x, int32_t((uint32_t(hx) & 0x800FFFFFu) | (uint32_t(k) << 20)));
  return (x * twom54).v;
}

uint64_t ps2_ieee754_sqrt(uint64_t xv) {
  const D x{xv};
  const uint32_t sign = 0x80000000u;
  int32_t ix0 = hi_of(x);
  uint32_t ix1 = lo_of(x);

  // Keeps a NaN a NaN and +infinity infinite, while -infinity becomes inf - inf, a NaN.
  if ((ix0 & 0x7FF00000) == 0x7FF00000) return (x * x + x).v;
  if (ix0 <= 0) {
    if (((uint32_t(ix0) & ~sign) | ix1) == 0) return x.v;
    if (ix0 < 0) return ((x - x) / (x - x)).v;
  }
  int32_t m = ix0 >> 20;
  if (m == 0) {
    while (ix0 == 0) {
      m -= 21;
      ix0 |= int32_t(ix1 >> 11);
      ix1 <<= 21;
    }
    int i;
    for (i = 0; (ix0 & 0x00100000) == 0; i++) ix0 = shl(ix0, 1);
    m -= i - 1;
    // i is 0 when the leading bit already sits at bit 20: then nothing moves up.
    if (i > 0) ix0 |= int32_t(ix1 >> (32 - i));
    ix1 = i < 32 ? ix1 << i : 0;
  }
  m -= 1023;
  ix0 = (ix0 & 0x000FFFFF) | 0x00100000;
  // The root halves the exponent, so an odd one lends a factor of 2 to the fraction: 8 = 1 * 2^3
  // is treated as 2 * 2^2, and m becomes 1.
  if (m & 1) {
    ix0 += ix0 + int32_t((ix1 & sign) >> 31);
    ix1 += ix1;
  }
  m >>= 1;

  ix0 += ix0 + int32_t((ix1 & sign) >> 31);
  ix1 += ix1;
  int32_t q = 0, s0 = 0;
  uint32_t q1 = 0, s1 = 0;
  uint32_t r = 0x00200000;
  // Finds the upper root bits one at a time. s0 stays twice the root so far, so t is what the
  // remainder must cover for bit r to be set; the remainder doubles on each pass instead of t
  // shrinking.
  while (r != 0) {
    const int32_t t = s0 + int32_t(r);
    if (t <= ix0) {
      s0 = t + int32_t(r);
      ix0 -= t;
      q += int32_t(r);
    }
    ix0 += ix0 + int32_t((ix1 & sign) >> 31);
    ix1 += ix1;
    r >>= 1;
  }

  r = sign;
  // Continues with 32 more bits in q1, now comparing and subtracting across two words.
  while (r != 0) {
    const uint32_t t1 = s1 + r;
    const int32_t t = s0;
    if ((t < ix0) || ((t == ix0) && (t1 <= ix1))) {
      s1 = t1 + r;
      // The low word of the doubled root has wrapped, so its carry goes into s0.
      if (((t1 & sign) == sign) && (s1 & sign) == 0) s0 += 1;
      ix0 -= t;
      if (ix1 < t1) ix0 -= 1;
      ix1 -= t1;
      q1 += r;
    }
    ix0 += ix0 + int32_t((ix1 & sign) >> 31);
    ix1 += ix1;
    r >>= 1;
  }

  // The rounding direction comes from floating additions; with soft-float both give 1, so the
  // result rounds to nearest.
  if ((uint32_t(ix0) | ix1) != 0) {
    D z = one - tiny;
    if (z >= one) {
      z = one + tiny;
      // Rounding up from all ones would wrap q1, so the carry is passed to q by hand.
      if (q1 == 0xFFFFFFFFu) {
        q1 = 0;
        q += 1;
      } else if (z > one) {
        if (q1 == 0xFFFFFFFEu) q += 1;
        q1 += 2;
      } else {
        // The lowest bit of q1 lies one place beyond the result. Adding it rounds up when it is
        // set, and the shift below drops it.
        q1 += (q1 & 1);
      }
    }
  }
  // q still contains the leading 1, which lands on bit 20 and adds one to the exponent, so the
  // base is 0x3FE. For x = 4, 0x3FE00000 + 0x00100000 plus m = 1 gives 0x40000000, which is 2.0.
  ix0 = (q >> 1) + 0x3FE00000;
  ix1 = q1 >> 1;
  if ((q & 1) == 1) ix1 |= sign;
  ix0 = int32_t(uint32_t(ix0) + (uint32_t(m) << 20));
  return (uint64_t(uint32_t(ix0)) << 32) | ix1;
}

// Computes log2 of |x| as a head t1 and a tail t2, multiplies by y in pieces, then raises 2 to
// that. Heads have their low word cleared so that their products are exact, and each tail collects
// what its head lost.
uint64_t ps2_ieee754_pow(uint64_t xv, uint64_t yv) {
  static constexpr D bp[] = {{0x3FF0000000000000ull}, {0x3FF8000000000000ull}};
  static constexpr D dp_h[] = {{0}, {0x3FE2B8033FFFFFFFull}};
  static constexpr D dp_l[] = {{0}, {0x3E4CFDEB43CFD005ull}};
  constexpr D two{0x4000000000000000ull}, three{0x4008000000000000ull};
  constexpr D two53{0x4340000000000000ull};
  constexpr D c_half{0x3FE0000000000000ull}, c_third{0x3FD5555555555555ull}, c_quarter{0x3FD0000000000000ull};
  constexpr D L1{0x3FE3333333333302ull}, L2{0x3FDB6DB6DB6FABFFull}, L3{0x3FD55555518F264Cull},
      L4{0x3FD17460A91D4100ull}, L5{0x3FCD864A93C9DB64ull}, L6{0x3FCA7E284A454EEFull};
  constexpr D P1{0x3FC555555555553Eull}, P2{0xBF66C16C16BEBD92ull}, P3{0x3F11566AAF25DE2Bull},
      P4{0xBEBBBD41C5D26BF1ull}, P5{0x3E66376972BEA4D0ull};
  constexpr D lg2{0x3FE62E42FEFA39EFull}, lg2_h{0x3FE62E4300000000ull}, lg2_l{0xBE205C610CA86C38ull};
  constexpr D ovt{0x3C971547652B82FEull};
  constexpr D cp{0x3FEEC709DC3A03FDull}, cp_h{0x3FEEC709DFFFFFFFull}, cp_l{0xBE3E2FE0145B01F4ull};
  constexpr D ivln2{0x3FF71547652B82FDull}, ivln2_h{0x3FF715475FFFFFFFull}, ivln2_l{0x3E54AE0BF85DDF44ull};
  // huge*huge and tiny*tiny folded at build time by the console's compiler.
  constexpr uint64_t folded_huge = 0x7FEFFFFFFFFFFFFFull, folded_tiny = 0;

  const D x{xv}, y{yv};
  D z, ax, z_h, z_l, p_h, p_l, y1, t1, t2, r, s, t, u, v, w;
  int32_t i, j, k, yisint, n;
  int32_t hx = hi_of(x), hy = hi_of(y);
  const uint32_t lx = lo_of(x), ly = lo_of(y);
  int32_t ix = hx & 0x7FFFFFFF;
  const int32_t iy = hy & 0x7FFFFFFF;

  // Tested before the NaN check, so even a NaN to the power 0 gives 1.
  if ((uint32_t(iy) | ly) == 0) return one.v;

  if (ix > 0x7FF00000 || ((ix == 0x7FF00000) && (lx != 0)) || iy > 0x7FF00000 ||
      ((iy == 0x7FF00000) && (ly != 0)))
    return (x + y).v;

  // yisint: 0 y not an integer, 1 an odd integer, 2 an even integer (only when x < 0).
  yisint = 0;
  if (hx < 0) {
    // From 2^53 up every double is an even integer.
    if (iy >= 0x43400000) {
      yisint = 2;
    } else if (iy >= 0x3FF00000) {
      k = (iy >> 20) - 0x3FF;
      if (k > 20) {
        const uint32_t jj = ly >> (52 - k);
        if ((jj << (52 - k)) == ly) yisint = 2 - int32_t(jj & 1);
      } else if (ly == 0) {
        // Shifts out the fraction bits and checks that none were set; the last bit left gives the
        // parity. For y = 3, k is 1 and j is 0x801, which is odd, so yisint is 1.
        j = iy >> (20 - k);
        if (shl(j, 20 - k) == iy) yisint = 2 - (j & 1);
      }
    }
  }

  if (ly == 0) {
    if (iy == 0x7FF00000) {
      // A power of plus or minus 1 with an infinite y is inf - inf, a NaN.
      if (((ix - 0x3FF00000) | int32_t(lx)) == 0) return (y - y).v;
      if (ix >= 0x3FF00000) return (hy >= 0) ? y.v : zero.v;
      return (hy < 0) ? y.v ^ 0x8000000000000000ull : zero.v;
    }
    if (iy == 0x3FF00000) {
      if (hy < 0) return (one / x).v;
      return x.v;
    }
    if (hy == 0x40000000) return (x * x).v;
    if (hy == 0x3FE00000) {
      if (hx >= 0) return ps2_ieee754_sqrt(x.v);
    }
  }

  ax = D{ps2_fabs(x.v)};
  // Zero, infinity and 1 of either sign need only |x| or its reciprocal, followed by a sign fix:
  // -1 to a non-integer power is a NaN, and an odd power of a negative x is negative.
  if (lx == 0) {
    if (ix == 0x7FF00000 || ix == 0 || ix == 0x3FF00000) {
      z = ax;
      if (hy < 0) z = one / z;
      if (hx < 0) {
        if (((ix - 0x3FF00000) | yisint) == 0) {
          z = (z - z) / (z - z);
        } else if (yisint == 1) {
          z = D{z.v ^ 0x8000000000000000ull};
        }
      }
      return z.v;
    }
  }

  // n is 0 for a negative x and -1 otherwise, so the two OR tests below can only succeed when x is
  // negative.
  n = int32_t((uint32_t(hx) >> 31) - 1u);

  if ((n | yisint) == 0) return ((x - x) / (x - x)).v;

  s = one;
  if ((n | (yisint - 1)) == 0) s = D{0xBFF0000000000000ull};

  // With |y| this large the result leaves the range unless |x| is very near 1. These exits return
  // the largest finite double or 0, whereas the later overflow exit returns infinity.
  if (iy > 0x41E00000) {
    if (iy > 0x43F00000) {
      if (ix <= 0x3FEFFFFF) return (hy < 0) ? folded_huge : folded_tiny;
      if (ix >= 0x3FF00000) return (hy > 0) ? folded_huge : folded_tiny;
    }
    if (ix < 0x3FEFFFFF) return (hy < 0) ? folded_huge : folded_tiny;
    if (ix > 0x3FF00000) return (hy > 0) ? folded_huge : folded_tiny;
    // |1 - x| <= 2^-20: log(x) by x - x^2/2 + x^3/3 - x^4/4.
    t = ax - one;
    w = (t * t) * (c_half - t * (c_third - t * c_quarter));
    u = ivln2_h * t;
    v = t * ivln2_l - w * ivln2;
    t1 = u + v;
    set_lo(t1, 0);
    t2 = v - (t1 - u);
  } else {
    D ss, s2, s_h, s_l, t_h, t_l;
    n = 0;
    if (ix < 0x00100000) {
      ax = ax * two53;
      n -= 53;
      ix = hi_of(ax);
    }
    n += (ix >> 20) - 0x3FF;
    j = ix & 0x000FFFFF;
    ix = j | 0x3FF00000;
    // Picks the nearer reference point, 1 or 1.5, to keep the series argument small. Fractions
    // above about 1.732 are halved instead: 1.8 becomes 0.9 with n one higher and k = 0.
    if (j <= 0x3988E) {
      k = 0;
    } else if (j < 0xBB67A) {
      k = 1;
    } else {
      k = 0;
      n += 1;
      ix -= 0x00100000;
    }
    set_hi(ax, ix);

    u = ax - bp[k];
    v = one / (ax + bp[k]);
    ss = u * v;
    s_h = ss;
    set_lo(s_h, 0);
    t_h = zero;
    // Builds the high word of ax + bp[k] by integer arithmetic. For ax = 1 and k = 0 it is
    // 0x40000000, exactly 2.0; t_l then recovers the bits of ax left out.
    set_hi(t_h, ((ix >> 1) | 0x20000000) + 0x00080000 + (k << 18));
    t_l = ax - (t_h - bp[k]);
    s_l = v * ((u - s_h * t_h) - s_h * t_l);
    s2 = ss * ss;
    r = s2 * s2 * (L1 + s2 * (L2 + s2 * (L3 + s2 * (L4 + s2 * (L5 + s2 * L6)))));
    r = r + s_l * (s_h + ss);
    s2 = s_h * s_h;
    t_h = three + s2 + r;
    set_lo(t_h, 0);
    t_l = r - ((t_h - three) - s2);
    u = s_h * t_h;
    v = s_l * t_h + t_l * ss;
    p_h = u + v;
    set_lo(p_h, 0);
    p_l = v - (p_h - u);
    z_h = cp_h * p_h;
    z_l = cp_l * p_h + p_l * cp + dp_l[k];
    t = D{ps2_floatsidf(n)};
    // Adds the logarithm of the reduced fraction, that of the reference point and the exponent n.
    // t2 must undo these additions in reverse order to recover the lost bits.
    t1 = (((z_h + z_l) + dp_h[k]) + t);
    set_lo(t1, 0);
    t2 = z_l - (((t1 - t) - dp_h[k]) - z_h);
  }

  // y1 and t1 each keep at most 21 significant bits, so y1 * t1 fits a double exactly.
  y1 = y;
  set_lo(y1, 0);
  p_l = (y - y1) * t1 + y * t2;
  p_h = y1 * t1;
  z = p_l + p_h;
  j = hi_of(z);
  i = int32_t(lo_of(z));
  if (j >= 0x40900000) {
    if (((j - 0x40900000) | i) != 0) return (s * huge * huge).v;
    // The exponent is exactly 1024 here, so the tail decides whether the true value is beyond the
    // limit.
    if (p_l + ovt > z - p_h) return (s * huge * huge).v;
  } else if ((j & 0x7FFFFFFF) >= 0x4090CC00) {
    if (int32_t((uint32_t(j) - 0xC090CC00u) | uint32_t(i)) != 0) return (s * tiny * tiny).v;
    if (p_l <= z - p_h) return (s * tiny * tiny).v;
  }

  // 2^(p_h + p_l)
  i = j & 0x7FFFFFFF;
  k = (i >> 20) - 0x3FF;
  n = 0;
  if (i > 0x3FE00000) {
    // Adds a half in the position of the exponent and truncates, which rounds to the nearest
    // integer. For 2.75, 0x40060000 becomes 0x400A0000, t is 3.0, n is 3 and -0.25 remains.
    n = j + (0x00100000 >> (k + 1));
    k = ((n & 0x7FFFFFFF) >> 20) - 0x3FF;
    t = zero;
    set_hi(t, n & ~(0x000FFFFF >> k));
    n = ((n & 0x000FFFFF) | 0x00100000) >> (20 - k);
    if (j < 0) n = -n;
    p_h = p_h - t;
  }
  t = p_l + p_h;
  set_lo(t, 0);
  u = t * lg2_h;
  v = (p_l - (t - p_h)) * lg2 + t * lg2_l;
  z = u + v;
  w = v - (z - u);
  t = z * z;
  t1 = z - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
  r = (z * t1) / (t1 - two) - (w + z * w);
  z = one - (r - z);
  j = hi_of(z);
  j = int32_t(uint32_t(j) + (uint32_t(n) << 20));
  // Adding n directly would run out of exponent range here, so scalbn handles the underflow.
  if ((j >> 20) <= 0) z = D{ps2_scalbn(z.v, n)};
  else set_hi(z, int32_t(uint32_t(hi_of(z)) + (uint32_t(n) << 20)));
  return (s * z).v;
}

// Adds no error reporting: domain and range errors show only in the returned bits.
uint64_t ps2_pow(uint64_t x, uint64_t y) { return ps2_ieee754_pow(x, y); }
