/*
 * Time comes from CLOCK_MONOTONIC in nanoseconds, so one counter tick is one nanosecond.
 */
#include "runtime/plat/clock.h"

#include <cerrno>
#include <ctime>

uint64_t plat_counter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t plat_counter_freq() { return 1000000000u; }

uint64_t plat_clock_ns() { return plat_counter(); }

void plat_sleep_ns(uint64_t ns) {
  timespec ts{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
  // An interrupted nanosleep writes the remaining time into ts, so the loop sleeps just that.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
