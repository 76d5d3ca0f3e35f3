// IEEE bit patterns for the floating-point tests.
#pragma once
#include <bit>
#include <cstdint>

namespace fbits {
// Quiet NaN: exponent bits all ones and the top mantissa bit set.
constexpr uint64_t QNAN = 0x7FF8000000000000ull;
constexpr uint64_t PINF = 0x7FF0000000000000ull;
constexpr uint64_t NINF = 0xFFF0000000000000ull;
// The sign bit alone, which is also the pattern of -0.0.
constexpr uint64_t SIGN = 0x8000000000000000ull;

// Keeps the bits, not the value: B(1.0) is 0x3FF0000000000000.
inline uint64_t B(double d) { return std::bit_cast<uint64_t>(d); }
inline double Dv(uint64_t b) { return std::bit_cast<double>(b); }
inline uint32_t FB(float f) { return std::bit_cast<uint32_t>(f); }
inline float Fv(uint32_t b) { return std::bit_cast<float>(b); }
}  // namespace fbits
