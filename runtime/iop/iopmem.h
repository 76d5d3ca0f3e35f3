// IOP memory by address for the sound modules: addresses are masked to 21 bits, and an access
// that would run past the end of IOP memory reads 0 and writes nothing.
#pragma once
#include <cstdint>
#include <cstring>

#include "runtime/iop/iopk.h"

namespace iopmem {

inline uint8_t* At(uint32_t a, uint32_t n) {
  a &= iopk::kRamSize - 1;
  return a + n > iopk::kRamSize ? nullptr : iopk::Ram() + a;
}

inline uint8_t Rd8(uint32_t a) { return iopk::Ram()[a & (iopk::kRamSize - 1)]; }
inline uint16_t Rd16(uint32_t a) {
  uint16_t v = 0;
  if (const uint8_t* p = At(a, 2)) std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t Rd32(uint32_t a) {
  uint32_t v = 0;
  if (const uint8_t* p = At(a, 4)) std::memcpy(&v, p, 4);
  return v;
}
inline void Wr8(uint32_t a, uint8_t v) { iopk::Ram()[a & (iopk::kRamSize - 1)] = v; }
inline void Wr16(uint32_t a, uint16_t v) {
  if (uint8_t* p = At(a, 2)) std::memcpy(p, &v, 2);
}
inline void Wr32(uint32_t a, uint32_t v) {
  if (uint8_t* p = At(a, 4)) std::memcpy(p, &v, 4);
}

}  // namespace iopmem
