// Console SDK entry points that have no console behind them: fixed answers.
#pragma once
#include <cstdint>

extern "C" {
void ps2_scePrintf(const char* format);
void ps2_scePrintf_dd(const char* format, int a, int b);
void ps2_scePrintf_sd(const char* format, const char* s, int d);
int sceCdPOffCallback(void (*callback)(void*), void* arg);
int sceDevVif0Reset();
int sceDevVu0Reset();
int sceDevVif1Reset();
int sceDevVu1Reset();
[[noreturn]] void ps2_exit(int status);
int Movie_PlayEasy(const char* path, void* work);
int Movie_PlayForMenu(const char* path, const void* settings);
uint64_t yrbo_host_ns();
int tqusb_UsbGetInfo(int device, int kind, void* buffer);
int tqums_UsbMouseRead(int device, void* buffer);
}

// yrbo_host_ns's arithmetic: counter c at frequency f in nanoseconds without 64-bit overflow.
uint64_t host_ns_from_counter(uint64_t c, uint64_t f);
// Formats a format text as the host's printf would with every argument zero (no argument is
// ever read). Returns the length written (cut to size - 1).
int host_format_zeroed(char* out, int size, const char* format);
