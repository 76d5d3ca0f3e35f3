// Debug printing: the host's printf with the arguments the game passes.
#include <cstdio>

#include "lib/libc/libc.h"
#include "lib/sdk/host_answers.h"

extern "C" {

void ps2_printf(const char* fmt) {
  // The game's call passes one 0 and nothing more; a format asking for more would read values
  // that were never passed, so every conversion is formatted from a zero instead.
  char buf[4096];
  host_format_zeroed(buf, sizeof buf, fmt);
  std::fputs(buf, stdout);
}

void ps2_printf_d(const char* fmt, int d) { std::printf(fmt, d); }  // NOLINT: game's formats
void ps2_printf_dd(const char* fmt, int d1, int d2) { std::printf(fmt, d1, d2); }  // NOLINT
void ps2_printf_dddd(const char* fmt, int d1, int d2, int d3, int d4) {
  std::printf(fmt, d1, d2, d3, d4);  // NOLINT
}
void ps2_printf_s(const char* fmt, const char* s) { std::printf(fmt, s); }  // NOLINT

}  // extern "C"
