// The console float configuration game code runs under (flush-to-zero, denormals-are-zero), for
// the length of a benchmark.
#pragma once
#include <xmmintrin.h>

struct ConsoleFloatState {
  unsigned saved = _mm_getcsr();
  ConsoleFloatState() { _mm_setcsr(saved | 0x8040); }
  ~ConsoleFloatState() { _mm_setcsr(saved); }
};
