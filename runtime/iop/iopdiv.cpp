/*
 * Guards the built-in operators against the two inputs C++ leaves undefined, a zero divisor and
 * INT32_MIN / -1. Zero divisors share one log-once step that keeps its flag in the caller's Site.
 */
#include "runtime/iop/iopdiv.h"

#include "runtime/log/log.h"

namespace iopdiv {

namespace {

void Note(Site& s, uint32_t dividend) {
  if (s.seen) return;
  s.seen = true;
  plat_log("iop: division by zero at %s (%05x) dividend %08x", s.label, s.place & 0xFFFFF, dividend);
}

}  // namespace

int32_t DivS(int32_t a, int32_t b, Site& site) {
  if (b == 0) {
    Note(site, static_cast<uint32_t>(a));
    return a >= 0 ? -1 : 1;
  }
  // Unsigned negation wraps, so 0x80000000 / -1 gives 0x80000000 again rather than overflowing.
  if (b == -1) return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
  return a / b;
}

int32_t ModS(int32_t a, int32_t b, Site& site) {
  if (b == 0) {
    Note(site, static_cast<uint32_t>(a));
    return a;
  }
  return b == -1 ? 0 : a % b;
}

uint32_t DivU(uint32_t a, uint32_t b, Site& site) {
  if (b == 0) {
    Note(site, a);
    return 0xFFFFFFFFu;
  }
  return a / b;
}

uint32_t ModU(uint32_t a, uint32_t b, Site& site) {
  if (b == 0) {
    Note(site, a);
    return a;
  }
  return a % b;
}

}  // namespace iopdiv
