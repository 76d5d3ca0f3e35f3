/*
 * Formats text into a caller's buffer from either of two argument sources. The entry points wrap
 * the buffer in a Sink and the arguments in SlotArgs or HostArgs, then run one shared template
 * that parses each directive into a Spec and hands it to the text, integer or floating layout. The
 * Sink drops characters beyond its cap but goes on counting them, which gives the return value and
 * what %n stores. Sink::end must follow the formatting, since nothing else writes the terminator.
 */
#include "src/lib/prtf.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "lib/libc/softfloat.h"

namespace {

enum : unsigned {
  kAlt = 0x01,
  kLeft = 0x02,
  kZero = 0x04,
  kShort = 0x08,
  kLong = 0x10,
  // Set while converting, for %p and for non-zero %#x, not by a format character of its own.
  kHexPrefix = 0x20,
};

// The caller's buffer: keeps at most cap characters, counts all of them.
struct Sink {
  char* buf;
  // Excludes the terminator: end() can write buf[cap], so the buffer must hold cap + 1 bytes.
  uint32_t cap;
  uint32_t count = 0;
  // With cap 4 and count 3, putting "abc" stores one character and moves count to 6.
  void put(const char* s, uint64_t n) {
    if (count < cap) {
      const uint64_t keep = n < cap - count ? n : cap - count;
      std::memcpy(buf + count, s, keep);
    }
    count = static_cast<uint32_t>(count + n);
  }
  // Writes in runs of 16, and zero or negative n writes nothing, so callers pass width minus
  // length unchecked. The early exit keeps a width near INT_MAX from looping long after the buffer
  // is full.
  void pad(char c, int64_t n) {
    for (; n > 0; n -= 16) {
      const char run[16] = {c, c, c, c, c, c, c, c, c, c, c, c, c, c, c, c};
      if (count >= cap) {  // nothing more is kept: only count
        count = static_cast<uint32_t>(count + n);
        return;
      }
      put(run, n < 16 ? n : 16);
    }
  }
  void end() { buf[count < cap ? count : cap] = 0; }
};

// The console's variable-argument layout: 8-byte slots.
struct SlotArgs {
  const uint64_t* p;
  uint64_t slot() { return p ? *p++ : 0; }
  uint32_t word() { return static_cast<uint32_t>(slot()); }
  void* ptr() { return reinterpret_cast<void*>(static_cast<uintptr_t>(word())); }
  uint64_t dbl() { return slot(); }
};

// The host's variable arguments.
struct HostArgs {
  // Held in the struct so that every read through the Args reference advances the same list.
  va_list ap;
  uint32_t word() { return static_cast<uint32_t>(va_arg(ap, int)); }
  void* ptr() { return va_arg(ap, void*); }
  uint64_t dbl() {
    const double d = va_arg(ap, double);
    uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
  }
};

struct Spec {
  unsigned flags = 0;
  char sign = 0;       // 0, '+' or ' '
  int64_t width = 0;   // 0: none
  int64_t prec = -1;   // -1: none
};

// n is at most INT_MAX on entry, so n * 10 + 9 fits in 64 bits, and further digits leave it at
// INT_MAX.
int64_t saturated_digit(int64_t n, char c) {
  n = n * 10 + (c - '0');
  return n > INT_MAX ? INT_MAX : n;
}

// Text padded to the width with blanks, on the left or (with '-') on the right.
void text(Sink& out, const Spec& s, const char* t, uint64_t len) {
  const int64_t fill = s.width - static_cast<int64_t>(len);
  if (!(s.flags & kLeft)) out.pad(' ', fill);
  out.put(t, len);
  if (s.flags & kLeft) out.pad(' ', fill);
}

// Integer layout: the precision counts the prefix (sign or "0x") as well as the digits.
void integer(Sink& out, Spec s, uint32_t mag, bool negative, bool is_signed, int base, bool upper, bool octal_alt) {
  const char* digs = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buf[16];
  char* p = buf + sizeof buf;
  // A zero value with an explicit precision of 0 produces no digits at all.
  if (mag != 0 || s.prec != 0) {
    do {
      *--p = digs[mag % static_cast<uint32_t>(base)];
      mag /= static_cast<uint32_t>(base);
    } while (mag);
  }
  // Adds a leading zero only if there is none yet, so %#o of 0 stays "0". The 16 characters
  // suffice: 32 bits take at most 11 octal digits plus this one.
  if (octal_alt && (p == buf + sizeof buf || *p != '0')) *--p = '0';
  const int64_t ndig = buf + sizeof buf - p;

  char prefix[2];
  int plen = 0;
  if (is_signed && (negative || s.sign)) prefix[plen++] = negative ? '-' : s.sign;
  else if (s.flags & kHexPrefix) {
    prefix[plen++] = '0';
    prefix[plen++] = upper ? 'X' : 'x';
  }
  if (s.prec >= 0) s.flags &= ~kZero;
  // For "%6.3d" of -5 the sign and digit take 2, so field is 3: three blanks, '-', one zero from
  // the precision, then '5'.
  const int64_t field = plen + ndig > s.prec ? plen + ndig : s.prec;
  if (!(s.flags & (kLeft | kZero))) out.pad(' ', s.width - field);
  out.put(prefix, static_cast<uint64_t>(plen));
  // Zero fill comes after the prefix: "%06d" of -5 pads 6 - 2 = 4 zeros and gives "-00005".
  if ((s.flags & (kLeft | kZero)) == kZero) out.pad('0', s.width - field);
  out.pad('0', s.prec - plen - ndig);
  out.put(p, static_cast<uint64_t>(ndig));
  if (s.flags & kLeft) out.pad(' ', s.width - field);
}

// Floating values are taken to single precision first and classified there. A NaN argument stays
// a NaN (the narrowing turns every NaN into an infinity); finite values are printed as the C
// library prints that single-precision value.
void floating(Sink& out, const Spec& s, char conv, uint64_t bits) {
  if (((bits >> 52) & 0x7FF) == 0x7FF && (bits & ((uint64_t{1} << 52) - 1)) != 0) return text(out, s, "NaN", 3);
  const float f = ps2_truncdfsf2(bits);
  uint32_t fb;
  std::memcpy(&fb, &f, 4);
  if (((fb >> 23) & 0xFF) == 0xFF) {
    // Special values go through text(), so they are padded with blanks even when '0' was given.
    if (fb & 0x7FFFFF) return text(out, s, "NaN", 3);
    return (fb >> 31) ? text(out, s, "-Inf", 4) : text(out, s, "Inf", 3);
  }
  char spec[16];
  int k = 0;
  spec[k++] = '%';
  if (s.sign) spec[k++] = s.sign;
  if (s.flags & kAlt) spec[k++] = '#';
  // Width, '-' and '0' are left out of this inner format because the padding is done below; sign,
  // '#' and precision are passed on.
  std::snprintf(spec + k, sizeof spec - size_t(k), ".*%c", conv);
  // Without a precision, e and E print 7 decimals where the C library prints 6.
  const int prec = s.prec >= 0 ? static_cast<int>(s.prec) : (conv == 'e' || conv == 'E') ? 7 : 6;
  const double v = f;
  char small[64];
  const int len = std::snprintf(small, sizeof small, spec, prec, v);
  if (len < 0) return;
  std::unique_ptr<char[]> big;
  const char* t = small;
  // snprintf returns the full length even when it truncates. "%.30f" of 2e38 needs 39 + 1 + 30 =
  // 70 characters, so it is printed again into a heap buffer of 71.
  if (static_cast<size_t>(len) >= sizeof small) {
    big.reset(new char[size_t(len) + 1]);
    std::snprintf(big.get(), size_t(len) + 1, spec, prec, v);
    t = big.get();
  }
  if ((s.flags & (kLeft | kZero)) != kZero) return text(out, s, t, static_cast<uint64_t>(len));
  // Zero padding goes between the sign and the digits.
  const int lead = (t[0] == '-' || t[0] == '+' || t[0] == ' ') ? 1 : 0;
  // A precision does not cancel '0' here, unlike in integer(): "%08.2f" of -1.5 gives "-0001.50".
  out.put(t, static_cast<uint64_t>(lead));
  out.pad('0', s.width - len);
  out.put(t + lead, static_cast<uint64_t>(len - lead));
}

// Each pass copies plain text up to the next '%', collects the Spec until a character that is no
// modifier arrives, and converts. Modifiers are accepted in any order, and a later width or
// precision replaces an earlier one.
template <class Args>
void format(Sink& out, const char* fmt, Args& args) {
  for (;;) {
    const char* start = fmt;
    while (*fmt && *fmt != '%') ++fmt;
    out.put(start, static_cast<uint64_t>(fmt - start));
    if (!*fmt) return;
    ++fmt;

    Spec s;
    char c;
    for (bool conv = false; !conv;) {
      c = *fmt++;
      switch (c) {
        case 0:
          return;  // a directive at the very end ends the output
        case ' ':
          if (s.sign != '+') s.sign = ' ';
          break;
        case '+':
          s.sign = '+';
          break;
        case '-':
          s.flags |= kLeft;
          break;
        case '#':
          s.flags |= kAlt;
          break;
        case '0':
          s.flags |= kZero;
          break;
        case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
          s.width = 0;
          // The first digit has already been consumed, so fmt steps back to read the number whole.
          for (--fmt; *fmt >= '0' && *fmt <= '9'; ++fmt) s.width = saturated_digit(s.width, *fmt);
          break;
        case '*': {
          // Widened to 64 bits so that negating the smallest 32-bit value cannot overflow.
          const int64_t w = static_cast<int32_t>(args.word());
          if (w < 0) s.flags |= kLeft;
          s.width = w < 0 ? -w : w;
          break;
        }
        case '.':
          if (*fmt == '*') {
            ++fmt;
            const int64_t p = static_cast<int32_t>(args.word());
            // A negative '*' precision counts as none given.
            s.prec = p < 0 ? -1 : p;
          } else {
            // Digits give the precision; anything else means 0 and is read as the next character.
            s.prec = 0;
            for (; *fmt >= '0' && *fmt <= '9'; ++fmt) s.prec = saturated_digit(s.prec, *fmt);
          }
          break;
        case 'h':
          s.flags |= kShort;
          break;
        case 'l':
          s.flags |= kLong;
          break;
        case 'L':
          break;
        default:
          conv = true;
          break;
      }
    }

    switch (c) {
      case 'D':
      case 'd':
      case 'i': {
        const uint32_t w = args.word();
        const int32_t v = (s.flags & kShort) ? static_cast<int16_t>(w) : static_cast<int32_t>(w);
        // Negated as unsigned, which also gives the right magnitude for -2147483648.
        const uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        integer(out, s, mag, v < 0, true, 10, false, false);
        break;
      }
      case 'O': case 'o': case 'U': case 'u': case 'x': case 'X': {
        uint32_t v = args.word();
        if (s.flags & kShort) v &= 0xFFFF;
        const int base = (c == 'o' || c == 'O') ? 8 : (c == 'u' || c == 'U') ? 10 : 16;
        if (base == 16 && (s.flags & kAlt) && v != 0) s.flags |= kHexPrefix;
        integer(out, s, v, false, false, base, c == 'X', base == 8 && (s.flags & kAlt));
        break;
      }
      case 'p':
        // The prefix is unconditional, so a null pointer prints "0x0", while %#x of 0 prints plain
        // "0".
        s.flags |= kHexPrefix;
        integer(out, s, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(args.ptr())), false, false, 16, false,
                false);
        break;
      case 'c': {
        const char ch = static_cast<char>(args.word() & 0xFF);
        text(out, s, &ch, 1);
        break;
      }
      case 's': {
        const char* str = static_cast<const char*>(args.ptr());
        if (!str) str = "(null)";
        // With a precision, at most that many bytes are examined, so the string then needs no
        // terminator.
        const uint64_t len = s.prec >= 0 ? strnlen(str, static_cast<size_t>(s.prec)) : std::strlen(str);
        text(out, s, str, len);
        break;
      }
      case 'n': {
        void* at = args.ptr();
        // This is the count before truncation, so it can exceed what the buffer holds.
        const int32_t n = static_cast<int32_t>(out.count);
        if (s.flags & kShort) {
          const int16_t v = static_cast<int16_t>(n);
          std::memcpy(at, &v, 2);
        } else if (s.flags & kLong) {
          const int64_t v = n;
          std::memcpy(at, &v, 8);
        } else {
          std::memcpy(at, &n, 4);
        }
        break;
      }
      case 'e': case 'E': case 'f': case 'g': case 'G':
        floating(out, s, c, args.dbl());
        break;
      default:
        // "%%" ends up here too, and the width applies: "%5%" prints four blanks and '%'.
        text(out, s, &c, 1);
        break;
    }
  }
}

// Equals INT_MAX - 1, the cap a size of INT_MAX would give; the caller's buffer must be large
// enough for the whole output.
constexpr uint32_t UNBOUNDED = 2147483646;

}  // namespace

int Pf_VsnPrintf(char* buffer, int size, const char* format_text, const uint64_t* args) {
  if (size < 1) return -1;
  // One byte is kept back for the terminator: size 1 gives cap 0 and an empty string.
  Sink out{buffer, static_cast<uint32_t>(size - 1)};
  SlotArgs a{args};
  format(out, format_text, a);
  out.end();
  return static_cast<int>(out.count);
}

namespace {
// Formats the host's variadic arguments into `out`, closes it and gives the characters counted.
int format_host(Sink& out, const char* format_text, va_list ap) {
  HostArgs a;
  // A va_list may be an array type that cannot be assigned, hence va_copy. The copy is ended here
  // and the original by the caller.
  va_copy(a.ap, ap);
  format(out, format_text, a);
  va_end(a.ap);
  out.end();
  return static_cast<int>(out.count);
}
}  // namespace

int Pf_SPrintf(char* buffer, const char* format_text, ...) {
  Sink out{buffer, UNBOUNDED};
  va_list ap;
  va_start(ap, format_text);
  const int n = format_host(out, format_text, ap);
  va_end(ap);
  return n;
}

int Pf_SnPrintf(char* buffer, int n, const char* format_text, ...) {
  if (n <= 0) return -1;
  Sink out{buffer, static_cast<uint32_t>(n - 1)};
  va_list ap;
  va_start(ap, format_text);
  const int count = format_host(out, format_text, ap);
  va_end(ap);
  return count;
}
