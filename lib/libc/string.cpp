// Byte and string routines and character classes with the console library's results.
#include <algorithm>
#include <array>
#include <cstring>

#include "lib/libc/libc.h"

namespace {

constexpr std::array<unsigned char, 257> make_ctype() {
  std::array<unsigned char, 257> t{};  // entry 0 (end-of-file) and 128-255 stay 0
  for (int c = 0; c < 128; ++c) {
    unsigned char v;
    if (c <= 8 || (c >= 14 && c <= 31) || c == 127) v = PS2_CT_CNTRL;
    else if (c >= 9 && c <= 13) v = PS2_CT_CNTRL | PS2_CT_SPACE;
    else if (c == ' ') v = PS2_CT_SPACE | PS2_CT_BLANK;
    else if (c >= '0' && c <= '9') v = PS2_CT_DIGIT;
    else if (c >= 'A' && c <= 'F') v = PS2_CT_UPPER | PS2_CT_HEX;
    else if (c >= 'G' && c <= 'Z') v = PS2_CT_UPPER;
    else if (c >= 'a' && c <= 'f') v = PS2_CT_LOWER | PS2_CT_HEX;
    else if (c >= 'g' && c <= 'z') v = PS2_CT_LOWER;
    else v = PS2_CT_PUNCT;
    t[c + 1] = v;
  }
  return t;
}

constexpr std::array<unsigned char, 257> kCtype = make_ctype();

}  // namespace

extern "C" {

const unsigned char ps2_ctype_[257] = {
#define C(i) kCtype[i]
#define C8(i) C(i), C(i + 1), C(i + 2), C(i + 3), C(i + 4), C(i + 5), C(i + 6), C(i + 7)
#define C64(i) C8(i), C8(i + 8), C8(i + 16), C8(i + 24), C8(i + 32), C8(i + 40), C8(i + 48), C8(i + 56)
    C64(0), C64(64), C64(128), C64(192), C(256)
#undef C64
#undef C8
#undef C
};

void* ps2_memcpy(void* dst, const void* src, size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  auto* s = static_cast<const unsigned char*>(src);
  if (d > s && d < s + n) {
    // A forward copy into an overlapping destination repeats the first (d - s) source bytes:
    // chunks of that length never overlap their own source.
    size_t step = static_cast<size_t>(d - s);
    for (size_t off = 0; off < n; off += step) std::memcpy(d + off, s + off, std::min(step, n - off));
    return dst;
  }
  if (n) std::memmove(dst, src, n);
  return dst;
}

void* ps2_memset(void* buf, int fill, size_t n) {
  if (n) std::memset(buf, fill, n);
  return buf;
}

void* ps2_memmove(void* dst, const void* src, size_t n) {
  if (n) std::memmove(dst, src, n);
  return dst;
}

size_t ps2_strlen(const char* s) { return std::strlen(s); }

int ps2_strcmp(const char* a, const char* b) {
  auto* x = reinterpret_cast<const unsigned char*>(a);
  auto* y = reinterpret_cast<const unsigned char*>(b);
  while (*x && *x == *y) ++x, ++y;
  return *x - *y;
}

int ps2_strncmp(const char* a, const char* b, size_t n) {
  auto* x = reinterpret_cast<const unsigned char*>(a);
  auto* y = reinterpret_cast<const unsigned char*>(b);
  for (; n; --n, ++x, ++y) {
    if (*x != *y) return *x - *y;
    if (!*x) return 0;
  }
  return 0;
}

char* ps2_strcpy(char* dst, const char* src) {
  char* d = dst;
  while ((*d++ = *src++)) {
  }
  return dst;
}

char* ps2_strncpy(char* dst, const char* src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

int ps2_toupper(int ch) {
  // Negative values the console's table lookup happens to treat as lower case.
  static const signed char neg_l[13] = {-111, -107, -105, -103, -102, -96, -93,
                                        -46,  -41,  -31,  -27,  -16,  -15};
  if (ch >= 0 && ch <= 255) return (ps2_ctype_[ch + 1] & PS2_CT_LOWER) ? ch - 32 : ch;
  if (ch > 255) return ch;
  for (signed char l : neg_l)
    if (ch == l) return ch - 32;
  return ch;
}

int ps2_abs(int x) {
  // The most negative value wraps to itself as on the console.
  return x < 0 ? static_cast<int>(0u - static_cast<unsigned>(x)) : x;
}

}  // extern "C"
