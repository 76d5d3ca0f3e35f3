// Console maths library. Single-precision functions run in host float arithmetic under the
// EE kernel's flush-to-zero/denormals-are-zero state, one operation at a time in a fixed order;
// double functions take and return IEEE-754 bit patterns computed with the soft-float routines.
#pragma once
#include <cstdint>

float ps2_fabsf(float f);
float ps2_atanf(float f);
float ps2_ieee754_atan2f(float y, float x);
float ps2_atan2f(float y, float x);
float ps2_native_sinf(float f);
float ps2_sinf(float f);
float ps2_cosf(float f);
float ps2_tanf(float f);
float ps2_native_tanf(float f);

uint64_t ps2_fabs(uint64_t d);
uint64_t ps2_copysign(uint64_t d, uint64_t s);
uint64_t ps2_scalbn(uint64_t d, int n);
uint64_t ps2_ieee754_sqrt(uint64_t d);
uint64_t ps2_ieee754_pow(uint64_t x, uint64_t y);
uint64_t ps2_pow(uint64_t x, uint64_t y);

// Internal pieces of the single-precision reduction, visible for tests.
namespace ps2m {
extern const int32_t ipio2[198];    // bits of 2/pi, eight per entry
extern const int32_t npio2_hw[31];  // n*pi/2 as float bits, low 8 bits cleared
extern const float PIo2[11];        // pi/2 in pieces
// Reduces x by pi/2: returns n and writes the remainder as head y[0] and tail y[1].
int ieee754_rem_pio2f(float x, float* y);
// Tangent kernel: k = 1 gives tan(x + y), k = -1 gives -1/tan(x + y).
float kernel_tanf(float x, float y, int k);
}  // namespace ps2m
