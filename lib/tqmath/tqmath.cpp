/*
 * Computes sine, cosine, arcsine and arccosine in single precision, keeping no state between
 * calls. The first two fold the angle through reduce and sum a polynomial of the folded angle;
 * cosine also applies the sign that reduce reports. The inverse pair share rational, fed with the
 * squared argument when it is small and with a half-angle value otherwise. Sums stay written out
 * term by term because regrouping them changes the rounding.
 */
#include "lib/tqmath/tqmath.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "lib/vu0/vu0.h"

namespace {

constexpr float kPi = 3.14159274f;        // 0x40490FDB
constexpr float k2Pi = 6.28318548f;       // 0x40C90FDB
constexpr float kHalfPi = 1.57079637f;    // 0x3FC90FDB
constexpr float k3HalfPi = 4.71238899f;
constexpr float kInv2Pi = 0.15915494f;

// Reduces x into [-pi/2, pi/2]; *sign becomes -1 where the cosine changes sign on the way.
float reduce(float x, bool cosine, float* sign) {
  *sign = 1.0f;
  // Whole turns come off first. For x = 3 none does, so sine takes pi - 3 = 0.1416 and cosine
  // takes 3 - pi = -0.1416 with sign -1. For x = 5, past 3pi/2, one turn less gives -1.283,
  // already in range.
  if (x > kHalfPi) {
    x = x - k2Pi * static_cast<float>(vu0_ftoi(x * kInv2Pi));
    if (x > k3HalfPi) x = x - k2Pi;
    if (x > kHalfPi) {
      if (cosine) {
        x = x - kPi;
        *sign = -1.0f;
      } else {
        x = kPi - x;
      }
    }
  }
  if (x < -kHalfPi) {
    x = x - k2Pi * static_cast<float>(vu0_ftoi(x * kInv2Pi));
    if (x < -k3HalfPi) x = x + k2Pi;
    if (x < -kHalfPi) {
      if (cosine) {
        x = x + kPi;
        *sign = -1.0f;
      } else {
        x = -kPi - x;
      }
    }
  }
  return x;
}

// fdlibm's single-precision arcsine/arccosine constants.
constexpr float kPio2Hi = 1.57079625f;    // 0x3FC90FDA
// kPio2Hi is one float step below kHalfPi; this remainder makes up the difference and is added
// among the small terms, where its bits still count.
constexpr float kPio2Lo = 7.54978942e-8f; // 0x33A22168
constexpr float kPio4Hi = 0.785398185f;   // 0x3F490FDB
constexpr float kAcosPi = 3.14159250f;    // 0x40490FDA
constexpr float pS0 = 1.6666667e-1f, pS1 = -3.2556581e-1f, pS2 = 2.0121253e-1f,
                pS3 = -4.0055536e-2f, pS4 = 7.9153501e-4f, pS5 = 3.4793310e-5f;
constexpr float qS1 = -2.4033949f, qS2 = 2.0209458f, qS3 = -6.8828398e-1f, qS4 = 7.7038154e-2f;

// R(t) = P(t) / Q(t) with P and Q summed term by term in ascending powers (not Horner's scheme).
float rational(float t) {
  float p = pS0 * t;
  p = p + pS1 * t * t;
  p = p + pS2 * t * t * t;
  p = p + pS3 * t * t * t * t;
  p = p + pS4 * t * t * t * t * t;
  p = p + pS5 * t * t * t * t * t * t;
  float q = 1.0f + qS1 * t;
  q = q + qS2 * t * t;
  q = q + qS3 * t * t * t;
  q = q + qS4 * t * t * t * t;
  return p * vu0_fdiv(1.0f, q);
}

// s with its low 12 mantissa bits cleared.
float high_part(float s) { return std::bit_cast<float>(std::bit_cast<uint32_t>(s) & 0xFFFFF000u); }

}  // namespace

float tqmath_SinVU0(float x) {
  float sign;
  // The sign goes unused: sin(pi - x) = sin(x), so folding never flips a sine.
  x = reduce(x, false, &sign);
  const float s = x * x;
  float r = 0.0f + x;
  r = r + -0.16666655f * x * s;
  r = r + 0.008333025f * x * s * s;
  r = r + -0.00019807418f * x * s * s * s;
  r = r + 2.601903e-6f * x * s * s * s * s;
  return r;
}

float tqmath_CosVU0(float x) {
  float sign;
  x = reduce(x, true, &sign);
  const float s = x * x;
  float r = -0.5f * s + 1.0f;
  r = r + 0.041666668f * s * s;
  r = r + -0.0013888889f * s * s * s;
  r = r + 2.48016e-5f * s * s * s * s;
  return r * sign;
}

float tqmath_AsinVU0(float x) {
  const int32_t hx = std::bit_cast<int32_t>(x);
  // With the sign bit masked off, bit patterns order like magnitudes, so integer compares choose
  // the range; a NaN lands above 0x3F800000.
  const int32_t ix = hx & 0x7FFFFFFF;
  if (ix == 0x3F800000) return x * kPio2Hi + x * kPio2Lo;
  if (ix > 0x3F800000) return vu0_fdiv(x - x, x - x);
  if (ix < 0x3F000000) {  // |x| < 0.5
    if (ix < 0x32000000) return x;
    const float t = x * x;
    return x + x * rational(t);
  }
  // Uses asin|x| = pi/2 - 2 asin(sqrt((1 - |x|) / 2)): for 0.5, t = 0.25, s = 0.5 and the result
  // is pi/2 - 2 * pi/6 = pi/6.
  const float w = 1.0f - std::fabs(x);
  const float t = w * 0.5f;
  const float s = std::sqrt(t);
  const float r = rational(t);
  float res;
  if (ix >= 0x3F79999A) {  // |x| >= 0.975
    res = kPio2Hi - (2.0f * (s + s * r) - kPio2Lo);
  } else {
    // df has at most 12 significant bits, so df * df is exact and c recovers sqrt(t) - df
    // accurately.
    const float df = high_part(s);
    const float c = vu0_fdiv(t - df * df, s + df);
    const float p = 2.0f * s * r - (kPio2Lo - 2.0f * c);
    const float q = kPio4Hi - 2.0f * df;
    res = kPio4Hi - (p - q);
  }
  return hx > 0 ? res : -res;
}

float tqmath_AcosVU0(float x) {
  const int32_t hx = std::bit_cast<int32_t>(x);
  const int32_t ix = hx & 0x7FFFFFFF;
  if (ix == 0x3F800000) return hx > 0 ? 0.0f : kAcosPi + 2.0f * kPio2Lo;
  if (ix > 0x3F800000) return vu0_fdiv(x - x, x - x);
  if (ix < 0x3F000000) {  // |x| < 0.5
    if (ix <= 0x23000000) return kPio2Hi + kPio2Lo;
    const float z = x * x;
    const float r = rational(z);
    return kPio2Hi - (x - (kPio2Lo - x * r));
  }
  if (hx < 0) {  // x < -0.5
    // Here acos(x) = pi - 2 asin(sqrt(z)): for -0.5, z = 0.25 gives pi - pi/3 = 2pi/3.
    const float z = (1.0f + x) * 0.5f;
    const float s = std::sqrt(z);
    const float r = rational(z);
    const float w = r * s - kPio2Lo;
    return kAcosPi - 2.0f * (s + w);
  }
  const float z = (1.0f - x) * 0.5f;  // x > 0.5
  const float s = std::sqrt(z);
  const float df = high_part(s);
  const float c = vu0_fdiv(z - df * df, s + df);
  const float r = rational(z);
  const float w = r * s + c;
  return 2.0f * (df + w);
}
