// Little-endian values read from game data at any alignment.
#pragma once
#include <cstdint>
#include <cstring>

inline uint16_t rd16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t rd32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
