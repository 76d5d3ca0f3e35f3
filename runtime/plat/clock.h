// Monotonic host clock.
#pragma once
#include <cstdint>

// Monotonic counter and its frequency in ticks per second.
uint64_t plat_counter();
uint64_t plat_counter_freq();
// Monotonic nanoseconds.
uint64_t plat_clock_ns();
// Sleeps for at least ns nanoseconds.
void plat_sleep_ns(uint64_t ns);
