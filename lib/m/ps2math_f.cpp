// Single-precision maths: fdlibm's float algorithms under the console's float configuration.
// No NaN or infinity tests (exponent field 255 is a number), magnitudes at most 0x007FFFFF count
// as zero, divisions by zero give the largest float with the quotient's sign, float-to-int
// conversions saturate. Every constant is a bit pattern; each line is one float operation in
// the reference order, so the compiler must not contract or reassociate (-ffp-contract=off).
#include "lib/m/ps2math.h"
#include "lib/vu0/vu0.h"

#include <bit>

namespace ps2m {
#include "lib/m/ipio2_table.inc"

// pi/2 as a sum of ever smaller floats: the first two, 1.5703125 and about 0.00045776, already
// give 1.5707703. kernel_rem_pio2f multiplies its binary fraction by these terms.
const float PIo2[11] = {
    std::bit_cast<float>(0x3FC90000u), std::bit_cast<float>(0x39F00000u), std::bit_cast<float>(0x37D9FFFFu),
    std::bit_cast<float>(0x33A20000u), std::bit_cast<float>(0x2E83FFFFu), std::bit_cast<float>(0x2B4FFFFFu),
    std::bit_cast<float>(0x27C1FFFFu), std::bit_cast<float>(0x22CFFFFFu), std::bit_cast<float>(0x1FC40000u),
    std::bit_cast<float>(0x1BC5FFFFu), std::bit_cast<float>(0x17440000u),
};
}  // namespace ps2m

namespace {

constexpr float F(uint32_t bits) { return std::bit_cast<float>(bits); }
inline int32_t bits_of(float f) { return std::bit_cast<int32_t>(f); }
inline float from_bits(int32_t b) { return std::bit_cast<float>(b); }
inline float from_bits(uint32_t b) { return std::bit_cast<float>(b); }

constexpr float one = 1.0f, half = 0.5f, zero = 0.0f;

// fdlibm scalbnf with the console's float format: no denormal results, exponent 255 normal.
float scalbnf_c(float x, int n) {
  constexpr float huge = F(0x7149F2C9), tiny = F(0x0DA24260);
  const int32_t ix = bits_of(x);
  const int32_t hx = ix & 0x7FFFFFFF;
  // Zero and anything that counts as zero comes back unchanged, sign included.
  if (hx <= 0x007FFFFF) return x;
  int32_t k = hx >> 23;
  // Unsigned addition makes a wrapping sum well defined. For x = 1 and n = 3 the field goes from
  // 127 to 130, which is 8.0.
  k = int32_t(uint32_t(k) + uint32_t(n));
  if (k > 255) return huge * from_bits((bits_of(huge) & 0x7FFFFFFF) | (ix & int32_t(0x80000000u)));
  if (k > 0) return from_bits(int32_t((uint32_t(ix) & 0x807FFFFFu) | (uint32_t(k) << 23)));
  // A very large n can wrap k to a negative value. This test sends that case to the overflow
  // result instead of the underflow result below.
  if (n > 50000) return huge * from_bits((bits_of(huge) & 0x7FFFFFFF) | (ix & int32_t(0x80000000u)));
  // 1e-30 times itself is below the smallest normal float, so this is the underflow result,
  // carrying the sign of x.
  return tiny * from_bits((bits_of(tiny) & 0x7FFFFFFF) | (ix & int32_t(0x80000000u)));
}

// fdlibm floorf (bit manipulation, no NaN test).
float floorf_c(float x) {
  constexpr float huge = F(0x7149F2C9);
  int32_t i0 = bits_of(x);
  const int32_t ix = i0 & 0x7FFFFFFF;
  const int32_t j0 = (ix >> 23) - 0x7F;
  if (j0 < 23) {
    if (j0 < 0) {
      // Below magnitude 1 the floor is 0, or -1 for a negative x that does not count as zero.
      if (huge + x > 0.0f) {
        if (i0 >= 0) i0 = 0;
        else if (ix > 0x007FFFFF) i0 = int32_t(0xBF800000u);
      }
    } else {
      // Mask of the fraction bits. For 2.5 (0x40200000) j0 is 1 and the mask 0x003FFFFF; clearing
      // those bits leaves 2.0.
      const uint32_t i = 0x007FFFFFu >> j0;
      if ((uint32_t(i0) & i) == 0) return x;
      if (huge + x > 0.0f) {
        // A negative value moves one whole unit away from zero before the fraction is cut: -2.5
        // becomes -3.5, then -3.0. A carry out of the mantissa correctly raises the exponent.
        if (i0 < 0) i0 += 0x00800000 >> j0;
        i0 = int32_t(uint32_t(i0) & ~i);
      }
    }
    return from_bits(i0);
  }
  return x;
}

// fdlibm's multi-precision reduction by pi/2 at precision 2 (jk = 9), float chunks of 8 bits.
int kernel_rem_pio2f(const float* x, float* y, int e0, int nx) {
  constexpr float two8 = F(0x43800000), twon8 = F(0x3B800000);
  const int jk = 9;
  const int jp = jk;
  int32_t iq[20];
  float f[20], fq[20] = {}, q[20];
  float z, fw;
  int jz, jx, jv, n, i, j, k, m, q0, ih, carry;

  jx = nx - 1;
  // jv skips the chunks of 2/pi whose product with x is a multiple of 8, since these cannot change
  // n & 7. With e0 not negative, q0 starts between -8 and 2: e0 = 10 gives jv = 0 and q0 = 2, e0 =
  // 11 gives jv = 1 and q0 = -5.
  jv = (e0 - 3) / 8;
  if (jv < 0) jv = 0;
  q0 = e0 - 8 * (jv + 1);

  j = jv - jx;
  m = jx + jk;
  // Positions before the start of the table hold zero, so the products below need no special case
  // for small exponents.
  for (i = 0; i <= m; i++, j++) f[i] = (j < 0) ? zero : float(ps2m::ipio2[j]);

  for (i = 0; i <= jk; i++) {
    for (j = 0, fw = 0.0f; j <= jx; j++) fw += x[j] * f[jx + i - j];
    q[i] = fw;
  }

  jz = jk;
recompute:
  // Splits q into base-256 digits, least significant first in iq[0]. A z of 1000 leaves digit 232
  // and carries 3 into the next term. What remains in z at the end is the most significant part.
  for (i = 0, j = jz, z = q[jz]; j > 0; i++, j--) {
    fw = float(vu0_ftoi(twon8 * z));
    iq[i] = vu0_ftoi(z - two8 * fw);
    z = q[j - 1] + fw;
  }

  z = scalbnf_c(z, q0);
  // Only n modulo 8 matters, so multiples of 8 are removed first: 21.5 becomes 5.5, giving n = 5
  // and a fraction of 0.5.
  z -= 8.0f * floorf_c(z * 0.125f);
  n = vu0_ftoi(z);
  z -= float(n);
  ih = 0;
  if (q0 > 0) {
    // With q0 above 0 the top q0 bits of this digit still belong to the integer. For q0 = 2 and
    // digit 181, 2 is added to n, 53 stays, and ih = 53 >> 5 = 1 says the fraction is at least one
    // half.
    i = iq[jz - 1] >> (8 - q0);
    n += i;
    iq[jz - 1] -= i << (8 - q0);
    ih = iq[jz - 1] >> (7 - q0);
  } else if (q0 == 0) {
    ih = iq[jz - 1] >> 7;
  } else if (z >= 0.5f) {
    ih = 2;
  }

  // A fraction of one half or more is replaced by 1 minus itself and n goes up by one, which keeps
  // the remainder within pi/4 of zero. The sign is turned back when y is stored.
  if (ih > 0) {
    n += 1;
    carry = 0;
    // Subtracts the digits from 1 in base 256: zeros at the low end stay, the first non-zero digit
    // is taken from 0x100 and the later ones from 0xFF. Low to high, 00 40 20 becomes 00 C0 DF.
    for (i = 0; i < jz; i++) {
      j = iq[i];
      if (carry == 0) {
        if (j != 0) {
          carry = 1;
          iq[i] = 0x100 - j;
        }
      } else {
        iq[i] = 0xFF - j;
      }
    }
    // The subtraction from 0xFF set the top q0 bits again, though they were already moved into n,
    // so they are masked off.
    if (q0 > 0) {
      switch (q0) {
        case 1: iq[jz - 1] &= 0x7F; break;
        case 2: iq[jz - 1] &= 0x3F; break;
      }
    }
    if (ih == 2) {
      z = one - z;
      // If any lower digit was non-zero, the subtraction borrowed one unit of the last place of z,
      // which is 2^q0.
      if (carry != 0) z -= scalbnf_c(one, q0);
    }
  }

  // A zero z means that the leading bits cancelled and more of 2/pi is needed. On the first pass
  // jz equals jk, so the loop over the extra digits is empty and the terms are always extended.
  if (z == zero) {
    j = 0;
    for (i = jz - 1; i >= jk; i--) j |= iq[i];
    if (j == 0) {
      // Counts the zero digits from iq[8] downwards to choose how many terms to add: if iq[8] is
      // zero and iq[7] is not, k is 2. The old q values are still intact, so only the new ones are
      // computed before the digits are rebuilt.
      for (k = 1; iq[jk - k] == 0; k++) {
      }
      for (i = jz + 1; i <= jz + k; i++) {
        f[jx + i] = float(ps2m::ipio2[jv + i]);
        for (j = 0, fw = 0.0f; j <= jx; j++) fw += x[j] * f[jx + i - j];
        q[i] = fw;
      }
      jz += k;
      goto recompute;
    }
  }

  // Zero digits at the top are dropped, each lowering the scale by 8 bits. Otherwise z itself is
  // turned into one more digit, or two if it reaches 256.
  if (z == 0.0f) {
    jz -= 1;
    q0 -= 8;
    while (iq[jz] == 0) {
      jz--;
      q0 -= 8;
    }
  } else {
    z = scalbnf_c(z, -q0);
    if (z >= two8) {
      fw = float(vu0_ftoi(twon8 * z));
      iq[jz] = vu0_ftoi(z - two8 * fw);
      jz += 1;
      q0 += 8;
      iq[jz] = vu0_ftoi(fw);
    } else {
      iq[jz] = vu0_ftoi(z);
    }
  }

  // Gives each digit its weight, 2^q0 for the top one and 1/256 of the previous weight for each
  // one below.
  fw = scalbnf_c(one, q0);
  for (i = jz; i >= 0; i--) {
    q[i] = fw * float(iq[i]);
    fw *= twon8;
  }

  for (i = jz; i >= 0; i--) {
    for (fw = 0.0f, k = 0; k <= jp && k <= jz - i; k++) fw += ps2m::PIo2[k] * q[i + k];
    fq[jz - i] = fw;
  }

  fw = 0.0f;
  // Adds from the smallest term to the largest to lose less in rounding. y[1] then collects what
  // the rounded y[0] left out.
  for (i = jz; i >= 0; i--) fw += fq[i];
  y[0] = (ih == 0) ? fw : -fw;
  fw = fq[0] - fw;
  for (i = 1; i <= jz; i++) fw += fq[i];
  y[1] = (ih == 0) ? fw : -fw;
  return n & 7;
}

// Sine kernel on [-pi/4, pi/4]; iy says whether y carries a tail.
float kernel_sinf(float x, float y, int iy) {
  constexpr float S1 = F(0xBE2AAAAA), S2 = F(0x3C088889), S3 = F(0xB9500D01), S4 = F(0x3638EF1A),
                  S5 = F(0xB2D72F34), S6 = F(0x2F2EC9D2);
  const int32_t ix = bits_of(x) & 0x7FFFFFFF;
  // Below 2^-27 the cubic term is too small to change x.
  if (ix < 0x32000000) {
    if (vu0_ftoi(x) == 0) return x;
  }
  const float z = x * x;
  const float v = z * x;
  const float r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
  if (iy == 0) return x + v * (S1 + z * r);
  // Adds the tail y to first order, as y * (1 - x*x/2), grouped so that small terms are combined
  // before they meet x.
  return x - ((z * (half * y - v * r) - y) - v * S1);
}

// Cosine of x + y for |x| up to about pi/4, where y is the small tail left by the reduction. The
// tail enters to first order as -x * y.
float kernel_cosf(float x, float y) {
  constexpr float C1 = F(0x3D2AAAAA), C2 = F(0xBAB60B60), C3 = F(0x37D00D00), C4 = F(0xB493F27B),
                  C5 = F(0x310F74F5), C6 = F(0xAD47D74E);
  const int32_t ix = bits_of(x) & 0x7FFFFFFF;
  if (ix < 0x32000000) {
    if (vu0_ftoi(x) == 0) return one;
  }
  const float z = x * x;
  const float r = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
  if (ix < 0x3E99999A) return one - (0.5f * z - (z * r - x * y));
  float qx;
  // From 0.3 up, qx is taken from both 1 and z/2, which leaves the sum unchanged but makes the
  // second subtraction small. Lowering the exponent by 2 gives x/4: for x = 0.5, qx is 0.125, hz
  // is 0 and a is 0.875.
  if (ix > 0x3F480000) qx = 0.28125f;
  else qx = from_bits(ix - 0x01000000);
  const float hz = 0.5f * z - qx;
  const float a = one - qx;
  return a - (hz - (z * r - x * y));
}

}  // namespace

namespace ps2m {

// Writes the remainder of x after n quarter turns as y[0] plus a small tail y[1], and returns n.
// Callers use just its low bits, as the large-argument path gives n modulo 8. The cost grows with
// |x|: a copy up to pi/4, one step of pi/2 up to 3*pi/4, a product up to 128 * pi/2, and
// kernel_rem_pio2f beyond.
int ieee754_rem_pio2f(float x, float* y) {
  constexpr float invpio2 = F(0x3F22F984), two8 = F(0x43800000);
  constexpr float pio2_1 = F(0x3FC90F80), pio2_1t = F(0x37354442);
  constexpr float pio2_2 = F(0x373543FF), pio2_2t = F(0x2E85A308);
  constexpr float pio2_3 = F(0x2E85A300), pio2_3t = F(0x248D3131);
  float z, w, t, r, fn;
  float tx[3];
  int32_t i, j, n, ix, hx;
  int e0, nx;

  hx = bits_of(x);
  ix = hx & 0x7FFFFFFF;
  if (ix <= 0x3F490FD8) {
    y[0] = x;
    y[1] = 0;
    return 0;
  }
  if (ix < 0x4016CBE4) {
    if (hx > 0) {
      z = x - pio2_1;
      // This close to pi/2 the subtraction cancels nearly all bits, so a second piece of pi/2 is
      // subtracted before the tail.
      if ((ix & 0xFFFFFFF0) != 0x3FC90FD0) {
        y[0] = z - pio2_1t;
        y[1] = (z - y[0]) - pio2_1t;
      } else {
        z -= pio2_2;
        y[0] = z - pio2_2t;
        y[1] = (z - y[0]) - pio2_2t;
      }
      return 1;
    }
    z = x + pio2_1;
    if ((ix & 0xFFFFFFF0) != 0x3FC90FD0) {
      y[0] = z + pio2_1t;
      y[1] = (z - y[0]) + pio2_1t;
    } else {
      z += pio2_2;
      y[0] = z + pio2_2t;
      y[1] = (z - y[0]) + pio2_2t;
    }
    return -1;
  }
  if (ix <= 0x43490F80) {
    t = ps2_fabsf(x);
    // Nearest count of quarter turns: for 5.0, 3.18 + 0.5 truncates to 3. pio2_1 has seven zero
    // low bits, so fn * pio2_1 is exact for the n reached here.
    n = vu0_ftoi(t * invpio2 + half);
    fn = float(n);
    r = t - fn * pio2_1;
    w = fn * pio2_1t;
    if (n < 32 && (ix & int32_t(0xFFFFFF00)) != npio2_hw[n - 1]) {
      y[0] = r - w;
    } else {
      j = ix >> 23;
      y[0] = r - w;
      uint32_t high = std::bit_cast<uint32_t>(y[0]);
      // The exponent drop from x to y[0] tells how many bits cancelled. Above 8 the next piece of
      // pi/2 is used, and above 25 a third.
      i = j - int32_t((high >> 23) & 0xFF);
      if (i > 8) {
        t = r;
        w = fn * pio2_2;
        r = t - w;
        // (t - r) - w is the rounding error of the subtraction just made; it is carried into the
        // next correction.
        w = fn * pio2_2t - ((t - r) - w);
        y[0] = r - w;
        high = std::bit_cast<uint32_t>(y[0]);
        i = j - int32_t((high >> 23) & 0xFF);
        if (i > 25) {
          t = r;
          w = fn * pio2_3;
          r = t - w;
          w = fn * pio2_3t - ((t - r) - w);
          y[0] = r - w;
        }
      }
    }
    y[1] = (r - y[0]) - w;
    if (hx < 0) {
      y[0] = -y[0];
      y[1] = -y[1];
      return -n;
    }
    return n;
  }
  // Large arguments: z = |x| scaled to [2^7, 2^8), cut into three 8-bit float chunks.
  e0 = int((ix >> 23) - 134);
  z = from_bits(ix - int32_t(uint32_t(e0) << 23));
  for (i = 0; i < 2; i++) {
    tx[i] = float(vu0_ftoi(z));
    z = (z - tx[i]) * two8;
  }
  tx[2] = z;
  // Trailing zero chunks are dropped to shorten the products. For x = 1000, e0 is 2 and the chunks
  // are 250, 0, 0, so nx becomes 1. The first chunk is at least 128, which stops the loop.
  nx = 3;
  while (tx[nx - 1] == zero) nx--;
  n = kernel_rem_pio2f(tx, y, e0, nx);
  if (hx < 0) {
    y[0] = -y[0];
    y[1] = -y[1];
    return -n;
  }
  return n;
}

// Tangent of x + y when iy is 1, and -1 / tangent when iy is -1, which ps2_tanf needs after an odd
// number of quarter turns.
float kernel_tanf(float x, float y, int iy) {
  static constexpr float T[13] = {
      F(0x3EAAAAAB), F(0x3E088889), F(0x3D5D0DD1), F(0x3CB327A3), F(0x3C11371E), F(0x3B6B6916), F(0x3ABEDE47),
      F(0x3A1A26C7), F(0x398137B8), F(0x38A3F445), F(0x3895C07A), F(0xB79BAE5E), F(0x37D95384),
  };
  constexpr float pio4 = F(0x3F490FDA), pio4lo = F(0x33222167);
  float z, r, v, w, s;
  const int32_t hx = bits_of(x);
  const int32_t ix = hx & 0x7FFFFFFF;
  if (ix < 0x31800000) {
    if (vu0_ftoi(x) == 0) {
      // True only for a positive or negative zero with iy = -1, where the reciprocal is a division
      // by zero.
      if ((ix | (iy + 1)) == 0) return vu0_fdiv(one, ps2_fabsf(x));
      return (iy == 1) ? x : vu0_fdiv(-one, x);
    }
  }
  // From about 0.674 the series converges too slowly, so it is evaluated at pi/4 - |x| and
  // converted back below. hx keeps the original sign for that step.
  if (ix >= 0x3F2CA140) {
    if (hx < 0) {
      x = -x;
      y = -y;
    }
    z = pio4 - x;
    w = pio4lo - y;
    x = z + w;
    y = 0.0f;
  }
  z = x * x;
  w = z * z;
  r = T[1] + w * (T[3] + w * (T[5] + w * (T[7] + w * (T[9] + w * T[11]))));
  v = z * (T[2] + w * (T[4] + w * (T[6] + w * (T[8] + w * (T[10] + w * T[12])))));
  s = z * x;
  r = y + z * (s * (r + v) + y);
  r += T[0] * s;
  w = x + r;
  if (ix >= 0x3F2CA140) {
    v = float(iy);
    // With w the tangent of the folded angle, this equals (1 - w) / (1 + w) for iy = 1 and minus
    // its reciprocal for iy = -1, times the sign of x.
    return float(1 - ((hx >> 30) & 2)) * (v - 2.0f * (x - (vu0_fdiv(w * w, w + v) - r)));
  }
  if (iy == 1) return w;
  // -1/(x+r) to full precision: split w and its reciprocal into high parts.
  z = from_bits(bits_of(w) & int32_t(0xFFFFF000u));
  v = r - (z - x);
  const float a = vu0_fdiv(-one, w);
  const float t = from_bits(bits_of(a) & int32_t(0xFFFFF000u));
  // z and t have 12 significant bits each, so t * z is exact and s is the true error of the
  // rounded reciprocal. v holds the part of the tangent that z lost.
  s = one + t * z;
  return t + a * (s + t * v);
}

}  // namespace ps2m

float ps2_fabsf(float f) { return from_bits(std::bit_cast<uint32_t>(f) & 0x7FFFFFFFu); }

// Uses atan(x) = atan(c) + atan((x - c) / (1 + c*x)) with c = 0.5, 1, 1.5 or infinity to bring the
// argument near zero for the series. For x = 1, id is 1, the reduced argument is 0 and the result
// is the table's pi/4.
float ps2_atanf(float x) {
  static constexpr float atanhi[4] = {F(0x3EED6338), F(0x3F490FDA), F(0x3F7B985D), F(0x3FC90FDA)};
  static constexpr float atanlo[4] = {F(0x31AC3769), F(0x33222167), F(0x33140FB4), F(0x33A22168)};
  static constexpr float aT[11] = {
      F(0x3EAAAAAB), F(0xBE4CCCCC), F(0x3E124924), F(0xBDE38E38), F(0x3DBA2E6E), F(0xBD9D8795),
      F(0x3D886B34), F(0xBD6EF16A), F(0x3D4BDA59), F(0xBD15A221), F(0x3C8569D7),
  };
  constexpr float huge = F(0x7149F2C9);
  float w, s1, s2, z;
  int id;
  const int32_t hx = bits_of(x);
  const int32_t ix = hx & 0x7FFFFFFF;
  if (ix >= 0x50800000) return hx > 0 ? F(0x3FC90FDB) : F(0xBFC90FDB);
  if (ix < 0x3EE00000) {
    if (ix < 0x31000000) {
      if (huge + x > one) return x;
    }
    id = -1;
  } else {
    x = ps2_fabsf(x);
    if (ix < 0x3F980000) {
      if (ix < 0x3F300000) {
        id = 0;
        x = vu0_fdiv(2.0f * x - 1.0f, 2.0f + x);
      } else {
        id = 1;
        x = vu0_fdiv(x - one, x + one);
      }
    } else if (ix < 0x401C0000) {
      id = 2;
      x = vu0_fdiv(x - 1.5f, one + 1.5f * x);
    } else {
      id = 3;
      x = vu0_fdiv(-1.0f, x);
    }
  }
  z = x * x;
  w = z * z;
  s1 = z * (aT[0] + w * (aT[2] + w * (aT[4] + w * (aT[6] + w * (aT[8] + w * aT[10])))));
  s2 = w * (aT[1] + w * (aT[3] + w * (aT[5] + w * (aT[7] + w * aT[9]))));
  if (id < 0) return x - x * (s1 + s2);
  // Adds the table angle in two parts, the small one first, so that its extra digits survive. The
  // sign comes from hx because x was made positive.
  z = atanhi[id] - ((x * (s1 + s2) - atanlo[id]) - x);
  return (hx < 0) ? -z : z;
}

float ps2_ieee754_atan2f(float y, float x) {
  constexpr float pi = F(0x40490FDA), pi_lo = F(0x34222168), pi_o_2 = F(0x3FC90FDA);
  float z;
  const int32_t hx = bits_of(x);
  const int32_t ix = hx & 0x7FFFFFFF;
  const int32_t hy = bits_of(y);
  const int32_t iy = hy & 0x7FFFFFFF;
  if (hx == 0x3F800000) return ps2_atanf(y);
  // Bit 0 is the sign of y and bit 1 the sign of x, so m names the quadrant.
  const int32_t m = ((hy >> 31) & 1) | ((hx >> 30) & 2);
  if (iy <= 0x007FFFFF) {
    switch (m) {
      case 2: return pi;
      case 3: return -pi;
      default: return y;
    }
  }
  if (ix <= 0x007FFFFF) return (hy < 0) ? -pi_o_2 : pi_o_2;
  // Roughly the base-2 logarithm of |y/x|. Beyond 60 either way the quotient no longer affects the
  // angle, except that a tiny one with positive x still goes through ps2_atanf.
  const int32_t k = (iy - ix) >> 23;
  if (k > 60) z = pi_o_2;
  else if (hx < 0 && k < -60) z = 0.0f;
  else z = ps2_atanf(ps2_fabsf(vu0_fdiv(y, x)));
  switch (m) {
    case 0: return z;
    case 1: return -z;
    // With x negative the angle is measured back from pi: y = 1, x = -1 gives z = pi/4 and a
    // result of 3*pi/4.
    case 2: return pi - (z - pi_lo);
    default: return (z - pi_lo) - pi;
  }
}

float ps2_atan2f(float y, float x) { return ps2_ieee754_atan2f(y, x); }

float ps2_native_sinf(float x) {
  float y[2];
  const int32_t ix = bits_of(x) & 0x7FFFFFFF;
  if (ix <= 0x3F490FD8) return kernel_sinf(x, 0.0f, 0);
  const int n = ps2m::ieee754_rem_pio2f(x, y);
  // n & 3 is also right for negative n. For x = -2, n is -1 and y about -0.429; -1 & 3 is 3, and
  // -cos(-0.429) is -0.909, the sine of -2.
  switch (n & 3) {
    case 0: return kernel_sinf(y[0], y[1], 1);
    case 1: return kernel_cosf(y[0], y[1]);
    case 2: return -kernel_sinf(y[0], y[1], 1);
    default: return -kernel_cosf(y[0], y[1]);
  }
}

float ps2_sinf(float x) { return ps2_native_sinf(x); }

float ps2_cosf(float x) {
  float y[2];
  const int32_t ix = bits_of(x) & 0x7FFFFFFF;
  if (ix <= 0x3F490FD8) return kernel_cosf(x, 0.0f);
  const int n = ps2m::ieee754_rem_pio2f(x, y);
  // The same reduction as the sine, one quadrant ahead: x = 2 gives n = 1 and y about 0.429, so
  // the result is -sin(0.429), about -0.416.
  switch (n & 3) {
    case 0: return kernel_cosf(y[0], y[1]);
    case 1: return -kernel_sinf(y[0], y[1], 1);
    case 2: return -kernel_cosf(y[0], y[1]);
    default: return kernel_sinf(y[0], y[1], 1);
  }
}

float ps2_tanf(float x) {
  float y[2];
  const int32_t ix = bits_of(x) & 0x7FFFFFFF;
  if (ix <= 0x3F490FDA) return ps2m::kernel_tanf(x, 0.0f, 1);
  const int n = ps2m::ieee754_rem_pio2f(x, y);
  // An even n passes 1 for the tangent, an odd n passes -1 for the negative reciprocal.
  return ps2m::kernel_tanf(y[0], y[1], 1 - ((n & 1) << 1));
}

float ps2_native_tanf(float x) { return ps2_tanf(x); }
