// Formatting text for the current font through the console formatter, and UTF-8 conversion for
// fonts of 16-bit text. Formats come from the disc, so every write is bounded and a format may
// use only the argument slots its caller passed.
#include <climits>
#include <cstring>

#include "lib/font/font.h"
#include "lib/font/font_int.h"
#include "lib/libc/libc.h"

namespace {

constexpr size_t kUtf8Buf = 768;
// A 16-bit format as UTF-8 with the text arguments behind it, and the formatter's output.
alignas(16) char g_format_utf8[kUtf8Buf];
alignas(16) char g_output_utf8[kUtf8Buf];

uint16_t unit_at(const uint8_t* p) {
  uint16_t u;
  std::memcpy(&u, p, 2);
  return u;
}

// 16-bit text to UTF-8; bytes written with the terminator, or -50 when `cap` is too small.
int encode(char* out, size_t cap, const uint8_t* in) {
  size_t o = 0;
  for (;; in += 2) {
    const uint32_t u = unit_at(in);
    const size_t need = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    if (!out || o + need > cap) return FONT_ERR_UTF8;
    if (need == 1) {
      out[o++] = static_cast<char>(u);
      if (u == 0) return static_cast<int>(o);
    } else if (need == 2) {
      out[o++] = static_cast<char>(0xC0 | u >> 6);
      out[o++] = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out[o++] = static_cast<char>(0xE0 | u >> 12);
      out[o++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out[o++] = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
}

// UTF-8 to 16-bit text; bytes written with the terminator, -2 for a stray or missing
// continuation byte, -3 for a four-byte lead, -50 when `cap` bytes are too few.
int decode(uint8_t* out, size_t cap, const char* text) {
  const auto* in = reinterpret_cast<const uint8_t*>(text);
  const size_t units = cap / 2;
  size_t n = 0;
  for (;;) {
    uint32_t b0 = in[0], u = b0;
    int len = 1;
    switch (tqfont_utf8_class[b0 >> 4]) {
      case 0: break;
      case 1: return FONT_ERR_UTF8_STRAY;
      case 2: len = 2; u = b0 & 0x1F; break;
      case 3: len = 3; u = b0 & 0x0F; break;
      default: return FONT_ERR_UTF8_LONG;
    }
    for (int k = 1; k < len; ++k) {
      if ((in[k] & 0xC0) != 0x80) return FONT_ERR_UTF8_STRAY;  // cut or not a continuation
      u = u << 6 | (in[k] & 0x3F);
    }
    // Room for this unit, and for the terminator after any other.
    if (!out || n + (b0 ? 2 : 1) > units) return FONT_ERR_UTF8;
    const uint16_t v = static_cast<uint16_t>(u);
    std::memcpy(out + 2 * n++, &v, 2);
    if (b0 == 0) return static_cast<int>(2 * n);
    in += len;
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool finite_double(uint64_t bits) { return ((bits >> 52) & 0x7FF) != 0x7FF; }

// Walks a format as the console formatter parses it and hands each conversion that takes an
// argument to `on_conv` (offset of its letter, its slot, whether an l or L size was given).
// A %n, a conversion past the `nslots` slots, or a finite floating value (which the console
// formatter cannot print) is refused with -48. `wide` makes C and S conversions, which the
// 16-bit path turns into s.
template <class F>
int scan_format(const char* fmt, const uint64_t* slots, int nslots, bool wide, F&& on_conv) {
  int slot = 0;
  const char* p = fmt;
  for (;;) {
    while (*p && *p != '%') ++p;
    if (!*p) return 0;
    ++p;
    bool long_size = false;
    for (bool more = true; more;) {
      const char ch = *p++;
      switch (ch) {
        case ' ': case '#': case '-': case '+': case '0': case 'h': case 'q':
          break;
        case 'l':
          if (*p == 'l') ++p;
          [[fallthrough]];
        case 'L':
          long_size = true;
          break;
        case '*':
          if (slot++ >= nslots) return FONT_ERR_FORMAT;
          break;
        case '.':
          if (*p == '*') {
            ++p;
            if (slot++ >= nslots) return FONT_ERR_FORMAT;
          } else {
            while (is_digit(*p)) ++p;
          }
          break;
        case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
          while (is_digit(*p)) ++p;
          break;
        case 'n':
          return FONT_ERR_FORMAT;
        case '\0':
          return 0;
        case 'C': case 'S':
          if (!wide) {
            more = false;
            break;
          }
          [[fallthrough]];
        case 'c': case 's': case 'd': case 'i': case 'D': case 'o': case 'O': case 'u': case 'U':
        case 'x': case 'X': case 'p': case 'e': case 'E': case 'f': case 'g': case 'G': {
          if (slot >= nslots) return FONT_ERR_FORMAT;
          const bool floating = ch == 'e' || ch == 'E' || ch == 'f' || ch == 'g' || ch == 'G';
          if (floating && finite_double(slots[slot])) return FONT_ERR_FORMAT;
          if (int r = on_conv(static_cast<size_t>(p - 1 - fmt), slot, long_size)) return r;
          ++slot;
          more = false;
          break;
        }
        default:  // printed as itself
          more = false;
          break;
      }
    }
  }
}

// The console formatter into `cap` bytes; its count, or -48 when the text does not fit.
int format_bounded(char* out, size_t cap, const char* fmt, const uint64_t* slots) {
  if (!out || cap == 0) return FONT_ERR_FORMAT;
  Ps2File f{};
  f.flags = PS2_SWR | PS2_SSTR;
  f.file = -1;
  f.p = f.bf_base = out;
  f.w = f.bf_size = static_cast<int>(cap - 1 < INT_MAX ? cap - 1 : INT_MAX);
  f.data = ps2_impure_ptr;
  int n = ps2_native__vfprintf_r(ps2_impure_ptr, &f, fmt, slots);
  *f.p = 0;
  if (n < 0 || static_cast<size_t>(n) > cap - 1) return FONT_ERR_FORMAT;
  return n;
}

}  // namespace

int fontlib_001001e0(uint16_t* out, size_t out_size, const char* in) {
  if (!in) return FONT_ERR_UTF8;
  return decode(reinterpret_cast<uint8_t*>(out), out_size, in);
}

int fontlib_00100340(char* out, size_t out_size, const uint16_t* in) {
  if (!in) return FONT_ERR_UTF8;
  return encode(out, out_size, reinterpret_cast<const uint8_t*>(in));
}

int fontlib_00102300(void* out, size_t out_size, const void* format, uint64_t* slots, int nslots) {
  if (!format) return FONT_ERR_UTF8;
  if (!slots || nslots < 0) nslots = 0;
  char* const buf = g_format_utf8;
  int used = encode(buf, kUtf8Buf, static_cast<const uint8_t*>(format));
  if (used < 0) return FONT_ERR_UTF8;
  size_t tail = static_cast<size_t>(used);  // text arguments go behind the format
  int r = scan_format(buf, slots, nslots, true, [&](size_t at, int s, bool long_size) -> int {
    const char letter = buf[at];
    const bool text = letter == 's' || letter == 'S';
    if (!text && letter != 'c' && letter != 'C') return 0;
    if (long_size) return FONT_ERR_WIDE;
    buf[at] = 's';
    uint16_t one[2] = {static_cast<uint16_t>(slots[s] & 0xFFFF), 0};
    const void* src = one;
    if (text) {
      src = reinterpret_cast<const void*>(static_cast<uintptr_t>(static_cast<uint32_t>(slots[s])));
      if (!src) return 0;  // the formatter prints "(null)"
    }
    int n = encode(buf + tail, kUtf8Buf - tail, static_cast<const uint8_t*>(src));
    if (n < 0) return FONT_ERR_UTF8;
    slots[s] = gaddr(buf + tail);
    tail += static_cast<size_t>(n);
    return 0;
  });
  if (r < 0) return r;
  if (format_bounded(g_output_utf8, kUtf8Buf, buf, slots) < 0) return FONT_ERR_FORMAT;
  if (decode(static_cast<uint8_t*>(out), out_size, g_output_utf8) < 0) return FONT_ERR_UTF8;
  return 0;
}

int fontlib_001025e0(void* out, size_t out_size, const void* format, uint64_t* slots, int nslots) {
  if (fontlib_001005e0() < 0) return FONT_ERR_NO_FONT;
  if (!format) return FONT_ERR_FORMAT;
  if (fontlib::unit_bytes() == 2) return fontlib_00102300(out, out_size, format, slots, nslots);
  if (!slots || nslots < 0) nslots = 0;
  const char* fmt = static_cast<const char*>(format);
  if (scan_format(fmt, slots, nslots, false, [](size_t, int, bool) { return 0; }) < 0)
    return FONT_ERR_FORMAT;
  return format_bounded(static_cast<char*>(out), out_size, fmt, slots);
}
