// Console soft-float doubles: the console computes doubles in software, rounding toward zero,
// reading denormals as zero and never producing them. Game results depend on these bits, so
// every double here is an IEEE-754 bit pattern in a uint64_t and all arithmetic is integer.
#pragma once
#include <cstdint>

// The NaN produced by an invalid operation (inf - inf, 0 * inf, 0 / 0, inf / inf).
constexpr uint64_t PS2_DF_QNAN = 0x7FF8000000000000ull;

uint64_t ps2_adddf3(uint64_t a, uint64_t b);
uint64_t ps2_subdf3(uint64_t a, uint64_t b);
uint64_t ps2_muldf3(uint64_t a, uint64_t b);
uint64_t ps2_divdf3(uint64_t a, uint64_t b);
// 1 if either is a NaN, else -1/0/1 as a is below/equal to/above b (+0 == -0).
// Callers test the result against 0, so a NaN is "greater than" and "unequal to" anything.
int ps2_cmpdf2(uint64_t a, uint64_t b);

uint64_t ps2_floatsidf(int32_t v);
uint64_t ps2_floatdidf(int64_t v);
int32_t ps2_fixdfsi(uint64_t a);
uint32_t ps2_fixunsdfsi(uint64_t a);
uint64_t ps2_fixunsdfdi(uint64_t a);
// Console floats: exponent field 0 is zero, exponent field 255 is an ordinary number.
uint64_t ps2_fixunssfdi(float f);
uint64_t ps2_extendsfdf2(float f);
float ps2_truncdfsf2(uint64_t a);

// Unsigned 64-bit division; a divisor of 0 gives quotient 0 and remainder a.
uint64_t ps2_udivdi3(uint64_t a, uint64_t b);
uint64_t ps2_umoddi3(uint64_t a, uint64_t b);
