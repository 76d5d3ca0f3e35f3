// Summary and statistics texts of the render queue: pieces appended into a caller's buffer.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>

// Appends one formatted piece while the buffer has room; the first piece that reaches the end
// of the buffer (or fails) stops the whole text.
struct RqText {
  char* buf;
  int32_t size;
  int32_t pos = 0;
  bool full = false;

  RqText(char* b, int32_t s) : buf(b), size(s) { full = !b || s <= 0; }

  __attribute__((format(printf, 2, 3))) void add(const char* format, ...) {
    if (full) return;
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf + pos, static_cast<size_t>(size - pos), format, ap);
    va_end(ap);
    if (n < 0 || n >= size - pos) {
      if (n >= size - pos) pos = size - 1;
      full = true;
      return;
    }
    pos += n;
    if (pos >= size - 1) full = true;
  }
  // A neighbour's own writer: (buffer, size) -> characters written.
  template <class F>
  void call(F&& writer) {
    if (full) return;
    int32_t n = writer(buf + pos, size - pos);
    if (n <= 0) return;
    if (n >= size - pos) n = size - pos - 1;
    pos += n;
    if (pos >= size - 1) full = true;
  }
};
