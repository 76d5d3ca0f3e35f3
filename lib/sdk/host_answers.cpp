#include "lib/sdk/host_answers.h"

#include <cstdio>
#include <cstring>

#include "runtime/boot/boot.h"
#include "runtime/plat/clock.h"

int host_format_zeroed(char* out, int size, const char* format) {
  if (!out || size <= 0) return 0;
  int n = 0;
  auto room = [&] { return n < size ? static_cast<size_t>(size - n) : 0; };
  auto advance = [&](int w) {
    if (w > 0) n = n + w < size ? n + w : size - 1;
  };
  out[0] = 0;
  for (const char* p = format; p && *p && n < size - 1;) {
    if (*p != '%') {
      out[n++] = *p++;
      out[n] = 0;
      continue;
    }
    // One directive: flags, width, precision, length, conversion.
    const char* start = p++;
    while (*p && std::strchr("-+ #0'", *p)) ++p;
    bool star = false;
    while (*p == '*' || (*p >= '0' && *p <= '9')) star |= *p++ == '*';
    if (*p == '.') {
      ++p;
      while (*p == '*' || (*p >= '0' && *p <= '9')) star |= *p++ == '*';
    }
    while (*p && std::strchr("hlLqjzt", *p)) ++p;
    if (!*p) break;
    char conv = *p++;
    char spec[64];
    size_t len = static_cast<size_t>(p - start);
    if (len >= sizeof spec || star) {  // keep it simple: no '*' widths, print the text as it stands
      int w = std::snprintf(out + n, room(), "%.*s", static_cast<int>(len), start);
      advance(w);
      continue;
    }
    std::memcpy(spec, start, len);
    spec[len] = 0;
    // Drop the length modifiers so that each conversion takes a plain zero of its own type.
    char plain[64];
    size_t k = 0;
    for (size_t i = 0; i < len; ++i)
      if (i == len - 1 || !std::strchr("hlLqjzt", spec[i])) plain[k++] = spec[i];
    plain[k] = 0;
    int w = 0;
    switch (conv) {
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'c':
        w = std::snprintf(out + n, room(), plain, 0);
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        w = std::snprintf(out + n, room(), plain, 0.0);
        break;
      case 's':
        w = std::snprintf(out + n, room(), plain, "");
        break;
      case 'p':
        w = std::snprintf(out + n, room(), "%s", "0x0");
        break;
      case 'n':
        break;  // stores nothing: there is no argument to store through
      case '%':
        w = std::snprintf(out + n, room(), "%%");
        break;
      default:
        w = std::snprintf(out + n, room(), "%.*s", static_cast<int>(len), start);
        break;
    }
    advance(w);
  }
  return n;
}

extern "C" {

void ps2_scePrintf(const char* format) {
  // The console passes no argument values here; nothing is read beyond the format.
  char buf[4096];
  const int n = host_format_zeroed(buf, sizeof buf, format);
  // By length, not as a C string: a "%c" of the zero argument is a NUL byte, as printf writes it.
  std::fwrite(buf, 1, static_cast<size_t>(n), stdout);
}

void ps2_scePrintf_dd(const char* format, int a, int b) {
  std::printf(format, a, b);  // NOLINT: the game's own constant formats
}

void ps2_scePrintf_sd(const char* format, const char* s, int d) {
  std::printf(format, s, d);  // NOLINT
}

int sceCdPOffCallback(void (*)(void*), void*) { return 0; }
int sceDevVif0Reset() { return 0; }
int sceDevVu0Reset() { return 0; }
int sceDevVif1Reset() { return 0; }
int sceDevVu1Reset() { return 0; }

void ps2_exit(int status) { sp_exit(status); }

int Movie_PlayEasy(const char* path, void*) {
  std::fprintf(stderr, "movie: skipping %s\n", path && *path ? path : "?");
  return 1;
}

int Movie_PlayForMenu(const char* path, const void*) {
  std::fprintf(stderr, "movie: skipping %s\n", path && *path ? path : "?");
  return 1;
}

uint64_t yrbo_host_ns() {
  static const uint64_t f = plat_counter_freq();
  return host_ns_from_counter(plat_counter(), f);
}

int tqusb_UsbGetInfo(int, int, void*) { return -1; }
int tqums_UsbMouseRead(int, void*) { return -1; }

}  // extern "C"

uint64_t host_ns_from_counter(uint64_t c, uint64_t f) {
  return (c / f) * 1000000000u + ((c % f) * 1000000000u) / f;
}
