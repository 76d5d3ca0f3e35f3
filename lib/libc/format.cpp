// The console's string formatter. Arguments come from 8-byte slots as the console lays out
// variadic arguments; floating values only ever reach here as infinities or NaNs, the decimal
// conversion of finite values is not carried.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/libc/libc.h"
#include "runtime/plat/gptr.h"

namespace {

// Expands printf-style format strings into an output stream, with each argument taken from a
// 64-bit slot. The public entry points wrap their arguments in a slot reader and, for string
// output, set up an in-memory stream over the caller's buffer. One parsing loop then copies
// literal text, decodes each conversion into flags, width, precision and a body, and writes the
// padded pieces through the scatter-write functions. The stream's write pointer and remaining
// space carry the position between pieces, while the returned count is kept separately.
// Unsupported stream states and finite floating values abort the process.
enum : int {
  kLadjust = 0x01,
  kAlt = 0x02,
  kZeropad = 0x04,
  kLong = 0x08,
  kShort = 0x10,
  kHexprefix = 0x20,
};

// Reads slots in order; past the end of a list of known length every slot reads as zero, so a
// format asking for more arguments than were passed never reads past them.
struct Slots {
  const uint64_t* p;
  // Slots not yet read; SIZE_MAX stands for a list of unknown length, where the caller must supply
  // every slot the format consumes.
  size_t left;
  uint64_t next() {
    if (!p || !left) return 0;
    --left;
    return *p++;
  }
};

// Drops the upper half of the slot before reading it as signed, so 0x00000000FFFFFFFF gives -1.
int32_t low_int(uint64_t s) { return static_cast<int32_t>(static_cast<uint32_t>(s)); }
template <class T>
T* low_ptr(uint64_t s) {
  // Only the low 32 bits form the address, so whatever a slot points to must lie below 4 GiB.
  return reinterpret_cast<T*>(static_cast<uintptr_t>(static_cast<uint32_t>(s)));
}

// Digits of a count or width: wraps as the console's int arithmetic does.
int add_digit(int n, int ch) {
  // Unsigned arithmetic avoids signed overflow, which is undefined in C++. A long digit string can
  // therefore come out negative, and the precision parser treats that as no precision.
  return static_cast<int>(static_cast<unsigned>(n) * 10u + static_cast<unsigned>(ch - '0'));
}

// Sends pieces to the stream. Printing does not change ret; format adds to it once per literal run
// and once per conversion.
struct Out {
  Ps2File* fp;
  int ret = 0;
  void print(const void* s, int n) {
    if (n <= 0) return;
    Ps2Iov iov{s, n};
    Ps2Uio uio{&iov, 1, n};
    ps2_native___sprint(fp, &uio);
  }
  void pad(int n, const char* with) {
    // The fill arrays hold exactly 16 characters, so longer runs are split: 40 goes out as 16, 16
    // and 8. A zero or negative count prints nothing, which lets callers pass a plain difference
    // such as width minus size.
    for (; n > 16; n -= 16) print(with, 16);
    print(with, n);
  }
};

bool is_digit(int ch) { return ch >= '0' && ch <= '9'; }

int format(Ps2Reent* reent, Ps2File* fp, const char* fmt, Slots args) {
  // A null destination given to the sprintf functions also stops here, because it becomes bf_base.
  if (!(fp->flags & PS2_SWR) || !fp->bf_base) nl_unported("__swsetup");
  if ((fp->flags & (PS2_SNBF | PS2_SWR | PS2_SRW)) == (PS2_SNBF | PS2_SWR) && fp->file >= 0)
    nl_unported("__sbprintf");

  Out out{fp};
  // Enough for the longest digit string: a 64-bit value in octal takes 22 digits, plus one for the
  // '#' zero. Precision zeros are padded straight to the stream and need no room here.
  constexpr int kBuf = 48;
  char buf[kBuf];
  for (;;) {
    const char* start = fmt;
    int n, wc = 0;
    // Stops with n > 0 at a '%', with 0 at the terminator, or below 0 on a decoding failure. The
    // text before the stop is printed before n is tested, so trailing literal text is not lost.
    while ((n = ps2_native__mbtowc_r(reent, &wc, fmt, ps2_mb_cur_max, nullptr)) > 0) {
      if (wc == '%') break;
      fmt += n;
    }
    if (fmt != start) {
      out.print(start, static_cast<int>(fmt - start));
      out.ret += static_cast<int>(fmt - start);
    }
    if (n <= 0) break;
    ++fmt;  // the '%'

    int flags = 0, width = 0, prec = -1, dprec = 0, size = 0, base = 10;
    char sign = 0;
    const char* cp = nullptr;
    const char* xdigs = "0123456789abcdef";
    uint64_t uq = 0;
    int ch = static_cast<unsigned char>(*fmt++);
    bool is_number = false;
    // Inside the switch, break goes on to fetch the next character below, while continue skips
    // that fetch, either because the conversion is complete or because ch already holds the next
    // character.
    for (bool more = true; more;) {
      switch (ch) {
        case ' ':
          // A space never replaces an earlier '+', while '+' overwrites a space, so the order of
          // the two flags does not matter.
          if (!sign) sign = ' ';
          break;
        case '#':
          flags |= kAlt;
          break;
        case '*':
          width = low_int(args.next());
          if (width >= 0) break;
          // A negative '*' width means left adjustment: -8 becomes width 8 with kLadjust. Negating
          // as unsigned keeps INT_MIN from overflowing.
          width = static_cast<int>(0u - static_cast<unsigned>(width));
          [[fallthrough]];
        case '-':
          flags |= kLadjust;
          break;
        case '+':
          sign = '+';
          break;
        case '.':
          ch = static_cast<unsigned char>(*fmt++);
          if (ch == '*') {
            int v = low_int(args.next());
            prec = v < 0 ? -1 : v;
            break;
          }
          // Without digits the precision is 0, so "%.d" differs from "%d", whose precision stays
          // -1.
          n = 0;
          while (is_digit(ch)) {
            n = add_digit(n, ch);
            ch = static_cast<unsigned char>(*fmt++);
          }
          prec = n < 0 ? -1 : n;
          continue;  // ch is already the next character
        case '0':
          // Reached only for a zero ahead of the width. In "%010d" the first 0 sets the flag, and
          // the width loop below consumes "10" whole.
          flags |= kZeropad;
          break;
        case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
          n = 0;
          do {
            n = add_digit(n, ch);
            ch = static_cast<unsigned char>(*fmt++);
          } while (is_digit(ch));
          width = n;
          continue;
        case 'h':
          flags |= kShort;
          break;
        case 'l':
          if (*fmt == 'l') {  // "ll" reads a plain 32-bit value
            ++fmt;
            flags &= ~kLong;
          } else {
            flags |= kLong;
          }
          break;
        case 'L':
        case 'q':
          break;
        case 'c':
          buf[0] = static_cast<char>(args.next() & 0xFF);
          cp = buf;
          // The size is set rather than measured, so a zero character is still written.
          size = 1;
          sign = 0;
          more = false;
          continue;
        case 'D':
          flags |= kLong;
          [[fallthrough]];
        case 'd':
        case 'i': {
          uint64_t s = args.next();
          int64_t v = (flags & kLong) ? static_cast<int64_t>(s)
                      : (flags & kShort) ? static_cast<int16_t>(s)
                                         : low_int(s);
          uq = static_cast<uint64_t>(v);
          if (v < 0) {
            // Takes the magnitude in unsigned arithmetic, so the most negative 64-bit value
            // converts correctly too.
            uq = 0 - uq;
            sign = '-';
          }
          base = 10;
          is_number = true;
          more = false;
          continue;
        }
        case 'O':
          flags |= kLong;
          [[fallthrough]];
        case 'o':
          base = 8;
          goto unsigned_arg;
        case 'U':
          flags |= kLong;
          [[fallthrough]];
        case 'u':
          base = 10;
          goto unsigned_arg;
        case 'X':
          xdigs = "0123456789ABCDEF";
          [[fallthrough]];
        case 'x':
          base = 16;
        unsigned_arg: {
          uint64_t s = args.next();
          uq = (flags & kLong) ? s : (flags & kShort) ? static_cast<uint16_t>(s)
                                                      : static_cast<uint32_t>(s);
          // Zero gets no prefix: "%#x" prints 255 as 0xff but 0 as 0.
          if (base == 16 && (flags & kAlt) && uq != 0) flags |= kHexprefix;
          sign = 0;
          is_number = true;
          more = false;
          continue;
        }
        case 'p':
          // A 32-bit pointer widened as the console widens it: sign-extended.
          uq = static_cast<uint64_t>(static_cast<int64_t>(low_int(args.next())));
          base = 16;
          flags |= kHexprefix;
          // The prefix is built from ch, so it must be 'x' here for the output to begin with 0x.
          ch = 'x';
          sign = 0;
          is_number = true;
          more = false;
          continue;
        case 'n': {
          uint64_t s = args.next();
          if (flags & kLong) *low_ptr<int64_t>(s) = out.ret;
          else if (flags & kShort) *low_ptr<int16_t>(s) = static_cast<int16_t>(out.ret);
          else *low_ptr<int32_t>(s) = out.ret;
          more = false;
          cp = nullptr;
          size = -1;  // nothing to print
          continue;
        }
        case 's': {
          cp = low_ptr<const char>(args.next());
          if (!cp) cp = "(null)";
          if (prec >= 0) {
            // Looks no further than the precision, so a string cut by "%.3s" needs no terminator
            // within its first three bytes.
            const void* z = std::memchr(cp, 0, static_cast<size_t>(prec));
            size = z ? static_cast<int>(static_cast<const char*>(z) - cp) : prec;
          } else {
            size = static_cast<int>(std::strlen(cp));
          }
          sign = 0;
          more = false;
          continue;
        }
        case 'e': case 'E': case 'f': case 'g': case 'G': {
          uint64_t bits = args.next();
          bool all_ones = ((bits >> 52) & 0x7FF) == 0x7FF;
          uint64_t frac = bits & ((uint64_t{1} << 52) - 1);
          if (all_ones && frac == 0) {
            // An infinity is below zero exactly when its sign bit is set.
            if (bits >> 63) sign = '-';
            cp = "Inf";
          } else if (all_ones) {
            cp = "NaN";
          } else {
            nl_unported("cvt / _dtoa_r");
          }
          size = 3;
          more = false;
          continue;
        }
        default:
          // fmt has already moved past the terminator, so looping again would read beyond the
          // string.
          if (ch == 0) return out.ret;  // the format ended right after '%'
          // Any other character prints itself, which is also how "%%" yields one '%'.
          buf[0] = static_cast<char>(ch);
          cp = buf;
          size = 1;
          sign = 0;
          more = false;
          continue;
      }
      ch = static_cast<unsigned char>(*fmt++);
    }
    if (size < 0) continue;  // %n

    if (is_number) {
      // An explicit precision cancels zero padding: "%08.3d" with 5 gives five blanks and then
      // 005.
      if ((dprec = prec) >= 0) flags &= ~kZeropad;
      char* p = buf + kBuf;
      // Zero with precision 0 produces no digits at all. Otherwise digits are written backwards
      // from the end of buf.
      if (uq != 0 || prec != 0) {
        do {
          *--p = xdigs[uq % static_cast<unsigned>(base)];
          uq /= static_cast<unsigned>(base);
        } while (uq);
        // Octal 8 becomes 010, while a plain 0 already starts with a zero and stays single.
        if (base == 8 && (flags & kAlt) && *p != '0') *--p = '0';
      }
      cp = p;
      size = static_cast<int>(buf + kBuf - p);
    }

    // dprec is 0 for anything but numbers, so size decides there. Sign and hex prefix never occur
    // together, since the conversions that set the prefix clear the sign.
    int realsz = dprec > size ? dprec : size;
    if (sign) ++realsz;
    else if (flags & kHexprefix) realsz += 2;

    if (!(flags & (kLadjust | kZeropad))) out.pad(width - realsz, ps2_vfp_blanks);
    if (sign) {
      out.print(&sign, 1);
    } else if (flags & kHexprefix) {
      char ox[2] = {'0', static_cast<char>(ch)};
      out.print(ox, 2);
    }
    // Zeros go after the sign or prefix, whereas blanks go before it: "%+06d" with 42 gives
    // +00042. Left adjustment overrides zero padding.
    if ((flags & (kLadjust | kZeropad)) == kZeropad) out.pad(width - realsz, ps2_vfp_zeroes);
    out.pad(dprec - size, ps2_vfp_zeroes);
    out.print(cp, size);
    if (flags & kLadjust) out.pad(width - realsz, ps2_vfp_blanks);
    out.ret += width > realsz ? width : realsz;
  }
  return out.ret;
}

// The space is set to INT_MAX, so nothing limits output to the real size of buf; the caller must
// provide room for the text and its terminator. The returned count excludes the terminator.
int format_string(char* buf, const char* fmt, Slots args) {
  Ps2File f{};
  f.flags = PS2_SWR | PS2_SSTR;
  f.file = -1;
  f.p = f.bf_base = buf;
  f.w = f.bf_size = INT_MAX;
  f.data = ps2_impure_ptr;
  int ret = format(ps2_impure_ptr, &f, fmt, args);
  *f.p = 0;
  return ret;
}

// The wrappers' eight-slot lists.
uint64_t sd(int v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }
uint64_t sp(const char* s) { return gaddr(s); }

// Shorter argument lists are filled with zero slots, so a surplus "%d" prints 0 and a surplus "%s"
// prints (null).
int fixed(char* buf, const char* fmt, const uint64_t (&slots)[8]) {
  return format_string(buf, fmt, Slots{slots, 8});
}

}  // namespace

extern "C" {

// Neither fill array is terminated, and both must keep the 16 entries that pad relies on.
const char ps2_vfp_blanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                 ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
const char ps2_vfp_zeroes[16] = {'0', '0', '0', '0', '0', '0', '0', '0',
                                 '0', '0', '0', '0', '0', '0', '0', '0'};

// Does not return, so callers need no fallback path after it.
void nl_unported(const char* name) {
  std::fprintf(stderr, "lib/sdk/libc: newlib %s is not ported yet (source port)\n", name);
  std::abort();
}

// Treats every nonzero byte as one complete character and keeps no state between calls.
int ps2_native__mbtowc_r(Ps2Reent*, int* pwc, const char* s, size_t n, void*) {
  if (!s) return 0;
  if (n == 0) return -1;
  int c = static_cast<unsigned char>(*s);
  if (pwc) *pwc = c;
  return c ? 1 : 0;
}

// Writes to in-memory streams only. Bytes beyond the remaining space are dropped while the result
// is still 0, and the count format returns includes them.
int ps2_native___sfvwrite(Ps2File* fp, Ps2Uio* uio) {
  if (!(fp->flags & PS2_SSTR)) nl_unported((fp->flags & PS2_SLBF) ? "fflush" : "FILE write");
  for (int i = 0; i < uio->iovcnt; ++i) {
    int len = uio->iov[i].len;
    if (len > fp->w) len = fp->w;
    if (len > 0) {
      std::memcpy(fp->p, uio->iov[i].base, static_cast<size_t>(len));
      fp->p += len;
      fp->w -= len;
    }
  }
  uio->resid = 0;
  return 0;
}

// Clears both counters afterwards, so passing the same request again writes nothing.
int ps2_native___sprint(Ps2File* fp, Ps2Uio* uio) {
  int err = 0;
  if (uio->resid != 0) err = ps2_native___sfvwrite(fp, uio);
  uio->resid = 0;
  uio->iovcnt = 0;
  return err;
}

void ps2_native_std(Ps2File* fp, int flags, int file, Ps2Reent* r) {
  *fp = Ps2File{};
  fp->flags = static_cast<int16_t>(flags);
  fp->file = static_cast<int16_t>(file);
  fp->data = r;
}

// Sets the flag that ps2_native_vfprintf tests, so the three standard streams are not reset on
// later calls.
void ps2_native___sinit(Ps2Reent* r) {
  r->sdidinit = 1;
  ps2_native_std(&r->std_in, PS2_SRD, 0, r);
  ps2_native_std(&r->std_out, PS2_SWR | PS2_SLBF, 1, r);
  ps2_native_std(&r->std_err, PS2_SWR | PS2_SNBF, 2, r);
}

// Skips the standard stream setup that ps2_native_vfprintf performs first.
int ps2_native__vfprintf_r(Ps2Reent* r, Ps2File* fp, const char* fmt, const uint64_t* slots) {
  return format(r, fp, fmt, Slots{slots, SIZE_MAX});
}

int ps2_native_vfprintf(Ps2File* fp, const char* fmt, const uint64_t* slots) {
  if (!ps2_impure_ptr->sdidinit) ps2_native___sinit(ps2_impure_ptr);
  return ps2_native__vfprintf_r(ps2_impure_ptr, fp, fmt, slots);
}

int ps2_native_sprintf(char* buf, const char* fmt, const uint64_t* slots) {
  return format_string(buf, fmt, Slots{slots, SIZE_MAX});
}

int ps2_native_vsprintf(char* buf, const char* fmt, const uint64_t* slots) {
  return format_string(buf, fmt, Slots{slots, SIZE_MAX});
}

int ps2_sprintf_d(char* buf, const char* fmt, int d) { return fixed(buf, fmt, {sd(d)}); }
int ps2_sprintf_s(char* buf, const char* fmt, const char* s) { return fixed(buf, fmt, {sp(s)}); }
int ps2_sprintf_ss(char* buf, const char* fmt, const char* s1, const char* s2) {
  return fixed(buf, fmt, {sp(s1), sp(s2)});
}
int ps2_sprintf_dss(char* buf, const char* fmt, int d, const char* s1, const char* s2) {
  return fixed(buf, fmt, {sd(d), sp(s1), sp(s2)});
}
int ps2_sprintf_sd(char* buf, const char* fmt, const char* s, int d) {
  return fixed(buf, fmt, {sp(s), sd(d)});
}
int ps2_sprintf_sdd(char* buf, const char* fmt, const char* s, int d1, int d2) {
  return fixed(buf, fmt, {sp(s), sd(d1), sd(d2)});
}
int ps2_sprintf_ddd(char* buf, const char* fmt, int d1, int d2, int d3) {
  return fixed(buf, fmt, {sd(d1), sd(d2), sd(d3)});
}
int ps2_sprintf_sss(char* buf, const char* fmt, const char* s1, const char* s2, const char* s3) {
  return fixed(buf, fmt, {sp(s1), sp(s2), sp(s3)});
}
int ps2_sprintf_ssss(char* buf, const char* fmt, const char* s1, const char* s2, const char* s3,
                     const char* s4) {
  return fixed(buf, fmt, {sp(s1), sp(s2), sp(s3), sp(s4)});
}
// Fills all eight slots. As in the other wrappers, the format must consume the arguments in the
// order they are passed.
int ps2_sprintf_scsssssd(char* buf, const char* fmt, const char* s1, int c, const char* s2,
                         const char* s3, const char* s4, const char* s5, const char* s6, int d) {
  return fixed(buf, fmt, {sp(s1), sd(c), sp(s2), sp(s3), sp(s4), sp(s5), sp(s6), sd(d)});
}

}  // extern "C"
