// Console messages of the EE sound and stream libraries: their texts go to the console print
// service unchanged.
#pragma once
#include <cstdint>

#include "lib/libc/libc.h"

inline void tq_print(const char* text) { ps2_printf_s("%s", text); }
inline void tq_print_d(const char* fmt, int d) { ps2_printf_d(fmt, d); }
inline void tq_print_dd(const char* fmt, int d1, int d2) { ps2_printf_dd(fmt, d1, d2); }
inline void tq_print_dddd(const char* fmt, int d1, int d2, int d3, int d4) { ps2_printf_dddd(fmt, d1, d2, d3, d4); }
inline void tq_print_s(const char* fmt, const char* s) { ps2_printf_s(fmt, s); }
// Formats whose conversions the host printf cannot take from an int (%p): the console formatter.
void tq_print_fmt_d(const char* fmt, int d);
