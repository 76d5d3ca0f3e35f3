// Console soft-float doubles. A double is unpacked into class, sign, unbiased exponent and a
// fraction with the implicit 1 at bit 60 and 8 guard bits; packing drops the guard bits, so
// every result is rounded toward zero. Denormal inputs read as zero, denormal results flush.
#include "lib/libc/softfloat.h"

#include <cstring>

namespace {

// The order matters: is_nan takes every class up to QNAN as a NaN.
enum Cls : int { SNAN = 0, QNAN = 1, ZERO = 2, NUM = 3, INF = 4 };

constexpr uint64_t ONE60 = 1ull << 60;
constexpr uint64_t ONE61 = 1ull << 61;
constexpr uint64_t FRAC52 = (1ull << 52) - 1;
constexpr uint64_t BIT51 = 1ull << 51;

// A NUM has the value frac / 2^60 * 2^exp, with frac in [2^60, 2^61) once normalised. For 3.0, exp
// is 1 and frac is 3 << 59.
struct Parts {
  int cls;
  uint32_t sign;
  int32_t exp;
  uint64_t frac;
};

inline bool is_nan(const Parts& p) { return p.cls <= QNAN; }

inline Parts unpack_d(uint64_t v) {
  Parts p;
  p.sign = uint32_t(v >> 63);
  const uint32_t e = uint32_t(v >> 52) & 0x7FF;
  const uint64_t f = v & FRAC52;
  if (e == 0) {
    p.cls = ZERO;
    p.exp = 0;
    p.frac = 0;
  } else if (e == 0x7FF) {
    // Infinities and NaNs carry exponent 1023, so conversions see them as too large.
    p.exp = 1023;
    if (f == 0) {
      p.cls = INF;
      p.frac = ONE60;
    } else {
      p.cls = (f & BIT51) ? QNAN : SNAN;
      p.frac = f;
    }
  } else {
    p.cls = NUM;
    p.exp = int32_t(e) - 1023;
    p.frac = (f << 8) | ONE60;
  }
  return p;
}

// Expects a NUM to be normalised already. NaNs keep their payload but gain the quiet bit,
// exponents above 1023 become infinity, and those below -1022 become a zero of the same sign.
inline uint64_t pack_d(const Parts& p) {
  const uint64_t s = uint64_t(p.sign) << 63;
  switch (p.cls) {
    case SNAN:
    case QNAN:
      return s | (0x7FFull << 52) | (p.frac & FRAC52) | BIT51;
    case INF:
      return s | (0x7FFull << 52);
    case ZERO:
      return s;
    default:
      break;
  }
  if (p.frac == 0 || p.exp < -1022) return s;
  if (p.exp > 1023) return s | (0x7FFull << 52);
  return s | (uint64_t(p.exp + 1023) << 52) | ((p.frac >> 8) & FRAC52);
}

// Bits shifted out are folded into bit 0, so a later subtraction still sees that something was
// there: binary 1011 shifted by 2 gives 11, not 10. n must stay below 64, which is why the
// addition handles larger distances itself.
inline uint64_t shift_right_sticky(uint64_t f, int n) {
  if (n == 0) return f;
  return (f >> n) | ((f & ((1ull << n) - 1)) != 0);
}

// Shifts a nonzero fraction left until bit 60 is its top bit (same as the one-bit loop).
inline void normalise_up(Parts& p) {
  // A top bit at position 60 leaves three leading zeros, so the excess over three is the shift.
  // The count is undefined for 0, hence the nonzero precondition.
  const int s = __builtin_clzll(p.frac) - 3;
  if (s > 0) {
    p.frac <<= s;
    p.exp -= s;
  }
}

// Special classes are settled first, and a NaN in a wins over one in b. Two zeros give -0 only
// when both are negative. After that both operands are finite and nonzero, and the smaller
// exponent is raised to the larger.
uint64_t fpadd_parts(Parts a, Parts b) {
  if (is_nan(a)) return pack_d(a);
  if (is_nan(b)) return pack_d(b);
  if (a.cls == INF) {
    if (b.cls == INF && a.sign != b.sign) return PS2_DF_QNAN;
    return pack_d(a);
  }
  if (b.cls == INF) return pack_d(b);
  if (a.cls == ZERO) {
    if (b.cls == ZERO) return uint64_t(a.sign & b.sign) << 63;
    return pack_d(b);
  }
  if (b.cls == ZERO) return pack_d(a);

  const int32_t d = a.exp - b.exp;
  if (d > 0) {
    b.frac = d <= 63 ? shift_right_sticky(b.frac, d) : 0;
    b.exp = a.exp;
  } else if (d < 0) {
    a.frac = -d <= 63 ? shift_right_sticky(a.frac, -d) : 0;
    a.exp = b.exp;
  }

  Parts r;
  r.cls = NUM;
  r.exp = a.exp;
  if (a.sign == b.sign) {
    r.sign = a.sign;
    r.frac = a.frac + b.frac;
  } else {
    // Fractions stay below 2^62, so the difference fits a signed 64-bit value.
    const int64_t diff = a.sign ? int64_t(b.frac) - int64_t(a.frac) : int64_t(a.frac) - int64_t(b.frac);
    // Equal magnitudes of opposite sign land in the other branch, so exact cancellation gives +0.
    if (diff < 0) {
      r.sign = 1;
      r.frac = uint64_t(-diff);
    } else {
      r.sign = 0;
      r.frac = uint64_t(diff);
    }
  }
  if (r.frac != 0 && r.frac < ONE60) normalise_up(r);
  // The sum of two fractions is below 2^62, so one shift is enough. For 1.5 + 1.5 the sum is 3 *
  // 2^60; it is halved and the exponent rises to 1, giving 3.0.
  if (r.frac >= ONE61) {
    r.frac = (r.frac >> 1) | (r.frac & 1);
    r.exp += 1;
  }
  return pack_d(r);
}

inline uint64_t flip_sign(uint64_t v) { return v ^ (1ull << 63); }

}  // namespace

uint64_t ps2_adddf3(uint64_t a, uint64_t b) { return fpadd_parts(unpack_d(a), unpack_d(b)); }

uint64_t ps2_subdf3(uint64_t a, uint64_t b) {
  Parts pb = unpack_d(b);
  // The flip applies to every class, so a NaN in b comes back with its sign inverted.
  pb.sign ^= 1;
  return fpadd_parts(unpack_d(a), pb);
}

// Unlike addition and division, a NaN operand takes the sign of the product.
uint64_t ps2_muldf3(uint64_t a, uint64_t b) {
  Parts pa = unpack_d(a);
  Parts pb = unpack_d(b);
  const uint32_t sign = pa.sign ^ pb.sign;
  if (is_nan(pa)) {
    pa.sign = sign;
    return pack_d(pa);
  }
  if (is_nan(pb)) {
    pb.sign = sign;
    return pack_d(pb);
  }
  if ((pa.cls == INF && pb.cls == ZERO) || (pa.cls == ZERO && pb.cls == INF)) return PS2_DF_QNAN;
  if (pa.cls == INF || pb.cls == INF) return (uint64_t(sign) << 63) | (0x7FFull << 52);
  if (pa.cls == ZERO || pb.cls == ZERO) return uint64_t(sign) << 63;

  const unsigned __int128 prod = (unsigned __int128)pa.frac * pb.frac;
  uint64_t hi = uint64_t(prod >> 64);
  uint64_t lo = uint64_t(prod);
  // The fractions multiply to at least 2^120, which puts 1.0 at bit 56 of the high word. Counting
  // from bit 60 instead needs 4 more in the exponent: 1.0 * 1.0 starts at exponent 4, shifts up by
  // 4 and ends at 0.
  int32_t exp = pa.exp + pb.exp + 4;
  while (hi >= ONE61) {
    lo = (lo >> 1) | ((hi & 1) << 63);
    hi >>= 1;
    exp += 1;
  }
  // Products of two normalised fractions lie in [2^56, 2^58): three or four bits come up.
  if (hi < ONE60) {
    const int s = __builtin_clzll(hi) - 3;
    hi = (hi << s) | (lo >> (64 - s));
    exp -= s;
  }
  Parts r{NUM, sign, exp, hi};
  return pack_d(r);
}

uint64_t ps2_divdf3(uint64_t a, uint64_t b) {
  Parts pa = unpack_d(a);
  Parts pb = unpack_d(b);
  if (is_nan(pa)) return pack_d(pa);
  if (is_nan(pb)) return pack_d(pb);
  const uint32_t sign = pa.sign ^ pb.sign;
  const uint64_t inf = (uint64_t(sign) << 63) | (0x7FFull << 52);
  const uint64_t zero = uint64_t(sign) << 63;
  if ((pa.cls == INF && pb.cls == INF) || (pa.cls == ZERO && pb.cls == ZERO)) return PS2_DF_QNAN;
  if (pa.cls == INF) return inf;
  if (pa.cls == ZERO) return zero;
  if (pb.cls == INF) return zero;
  if (pb.cls == ZERO) return inf;

  int32_t exp = pa.exp - pb.exp;
  uint64_t num = pa.frac;
  const uint64_t den = pb.frac;
  // Doubling a smaller numerator keeps the quotient in [2^60, 2^61), so it needs no normalising
  // afterwards. For 1 / 3 the exponent goes from -1 to -2 and the quotient is 4/3.
  if (num < den) {
    num <<= 1;
    exp -= 1;
  }
  // Restoring division of 61 quotient bits (bit 60 down to 0) yields exactly the floor of
  // num * 2^60 / den; the remainder is dropped.
  const uint64_t q = uint64_t(((unsigned __int128)num << 60) / den);
  Parts r{NUM, sign, exp, q};
  return pack_d(r);
}

int ps2_cmpdf2(uint64_t a, uint64_t b) {
  const Parts pa = unpack_d(a);
  const Parts pb = unpack_d(b);
  if (is_nan(pa) || is_nan(pb)) return 1;
  if (pa.cls == INF && pb.cls == INF) return int(pb.sign) - int(pa.sign);
  if (pa.cls == INF) return pa.sign ? -1 : 1;
  if (pb.cls == INF) return pb.sign ? 1 : -1;
  if (pa.cls == ZERO && pb.cls == ZERO) return 0;
  if (pa.cls == ZERO) return pb.sign ? 1 : -1;
  if (pb.cls == ZERO) return pa.sign ? -1 : 1;
  if (pa.sign != pb.sign) return pa.sign ? -1 : 1;
  // Between negative numbers the larger magnitude is the lower value: -2 against -1 has the larger
  // exponent and yields -1.
  const int above = pa.sign ? -1 : 1;
  if (pa.exp != pb.exp) return pa.exp > pb.exp ? above : -above;
  if (pa.frac != pb.frac) return pa.frac > pb.frac ? above : -above;
  return 0;
}

// An integer v is v / 2^60 * 2^60, so it starts with exponent 60 and normalising does the rest: 5
// shifts up by 58 and ends with exponent 2. Zero has no top bit to find and must return first.
uint64_t ps2_floatsidf(int32_t v) {
  if (v == 0) return 0;
  if (v == INT32_MIN) return 0xC1E0000000000000ull;
  Parts p{NUM, v < 0 ? 1u : 0u, 60, uint64_t(v < 0 ? -int64_t(v) : int64_t(v))};
  normalise_up(p);
  return pack_d(p);
}

// Converts the high word as signed and scales it by 2^32 in two steps. The low word is also
// converted as signed, so 2^32 is added back when its top bit is set: 0xFFFFFFFF reads as -1 and
// becomes 4294967295. These steps are exact; only the last addition can drop bits.
uint64_t ps2_floatdidf(int64_t v) {
  constexpr uint64_t k65536 = 0x40F0000000000000ull;
  constexpr uint64_t k2p32 = 0x41F0000000000000ull;
  uint64_t hi = ps2_floatsidf(int32_t(uint64_t(v) >> 32));
  hi = ps2_muldf3(hi, k65536);
  hi = ps2_muldf3(hi, k65536);
  const int32_t low = int32_t(uint32_t(uint64_t(v)));
  uint64_t lo = ps2_floatsidf(low);
  if (low < 0) lo = ps2_adddf3(lo, k2p32);
  return ps2_adddf3(hi, lo);
}

// Truncates toward zero, so -2.5 gives -2. NaNs give 0, and values out of range stop at the
// nearest limit.
int32_t ps2_fixdfsi(uint64_t a) {
  const Parts p = unpack_d(a);
  if (p.cls == ZERO || is_nan(p)) return 0;
  if (p.cls != INF && p.exp < 0) return 0;
  if (p.cls == INF || p.exp > 30) return p.sign ? INT32_MIN : INT32_MAX;
  const int64_t t = int64_t(p.frac >> (60 - p.exp));
  return int32_t(p.sign ? -t : t);
}

uint32_t ps2_fixunsdfsi(uint64_t a) {
  const Parts p = unpack_d(a);
  if (p.cls == ZERO || is_nan(p)) return 0;
  if (p.cls != INF && p.exp < 0) return 0;
  // This comes before the range test, so negative infinity gives 0 rather than the maximum.
  if (p.sign) return 0;
  if (p.cls == INF || p.exp > 31) return 0xFFFFFFFFu;
  return uint32_t(p.frac >> (60 - p.exp));
}

// Gets the high word from a * 2^-32, then converts what remains after subtracting it. Values from
// 2^64 up, infinity included, saturate in both halves and give all ones; a NaN gives 0.
uint64_t ps2_fixunsdfdi(uint64_t a) {
  constexpr uint64_t k2m32 = 0x3DF0000000000000ull;
  if (ps2_cmpdf2(a, 0) < 0) return 0;
  const uint64_t hi = ps2_fixunsdfsi(ps2_muldf3(a, k2m32));
  const uint64_t hi_v = hi << 32;
  uint64_t hi_d;
  if (hi & 0x80000000u) {
    // The value does not fit the signed conversion: convert half of it and double.
    const uint64_t half = ps2_floatdidf(int64_t(hi_v >> 1));
    hi_d = ps2_adddf3(half, half);
  } else {
    hi_d = ps2_floatdidf(int64_t(hi_v));
  }
  const uint64_t r = ps2_subdf3(a, hi_d);
  if (ps2_cmpdf2(r, 0) < 0) return hi_v - ps2_fixunsdfsi(flip_sign(r));
  return hi_v + ps2_fixunsdfsi(r);
}

uint64_t ps2_fixunssfdi(float f) { return ps2_fixunsdfdi(ps2_extendsfdf2(f)); }

// Adding 896 moves the exponent from bias 127 to bias 1023. Field 255 gets no special case and
// becomes 1151, the ordinary exponent 128.
uint64_t ps2_extendsfdf2(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  const uint64_t sign = uint64_t(u >> 31) << 63;
  const uint32_t e = (u >> 23) & 0xFF;
  if (e == 0) return sign;
  return sign | (uint64_t(e + 896) << 52) | (uint64_t(u & 0x7FFFFF) << 29);
}

float ps2_truncdfsf2(uint64_t a) {
  const Parts p = unpack_d(a);
  const uint32_t sign = p.sign << 31;
  uint32_t u;
  if (p.cls == ZERO) {
    u = sign;
  } else {
    const uint64_t ff = shift_right_sticky(p.frac, 30);
    if (ff == 0 || p.exp < -126) {
      u = sign;
    } else if (p.exp > 128) {
      u = sign | 0x7F800000u;
    } else {
      u = sign | (uint32_t(p.exp + 127) << 23) | (uint32_t(ff >> 7) & 0x7FFFFFu);
    }
  }
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

uint64_t ps2_udivdi3(uint64_t a, uint64_t b) { return b == 0 ? 0 : a / b; }

uint64_t ps2_umoddi3(uint64_t a, uint64_t b) { return b == 0 ? a : a % b; }
