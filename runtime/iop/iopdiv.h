// Integer division in the IOP modules never traps: a signed quotient by zero is -1 (1 for a
// negative dividend), an unsigned one all ones, and the remainder is the dividend. Each division
// site owns a Site record and writes one host-log line the first time it divides by zero.
#pragma once
#include <cstdint>

namespace iopdiv {

struct Site {
  const char* label;
  uint32_t place;  // five hexadecimal digits in the log line
  bool seen;
};

int32_t DivS(int32_t a, int32_t b, Site& site);
int32_t ModS(int32_t a, int32_t b, Site& site);
uint32_t DivU(uint32_t a, uint32_t b, Site& site);
uint32_t ModU(uint32_t a, uint32_t b, Site& site);

}  // namespace iopdiv
