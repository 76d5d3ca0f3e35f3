// The slot formatter, its wrappers, the stream internals it goes through and debug printing.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "lib/libc/libc.h"
#include "runtime/plat/gptr.h"

namespace {

// Widens with the sign, so si(-1) fills all 64 bits of the slot. A 32-bit conversion such as %x
// must then cut it back to ffffffff, while %lx shows the whole value.
uint64_t si(int64_t v) { return static_cast<uint64_t>(v); }
uint64_t sp(const char* s) { return gaddr(s); }
// A slot carries the bit pattern of the double, not its value converted to an integer.
uint64_t sf(double d) { return std::bit_cast<uint64_t>(d); }

std::string fmt(const char* f, std::initializer_list<uint64_t> slots) {
  std::vector<uint64_t> v(slots);
  // Adds one zero slot at the end, so rows with an empty list still pass a real pointer and a read
  // one past the given values finds zero.
  v.resize(v.size() + 1);
  char out[256];
  // The non-zero fill makes a missing terminator visible: the length and the text would both run
  // on into the 0x55 bytes.
  std::memset(out, 0x55, sizeof out);
  int n = ps2_native_sprintf(out, f, v.data());
  // The returned count must match the text length, so no row in the table may print a zero
  // character.
  EXPECT_EQ(n, static_cast<int>(std::strlen(out))) << f;
  return out;
}

// Each row pairs a format and its raw 64-bit slots with the exact text. Some results to keep: %lld
// reads only the low 32 bits, so 0x1FFFFFFFF prints as -1 while %ld gives 8589934591; %hd cuts
// 0x12345 to 0x2345, which is 9029; a zero flag also pads strings and infinities; a null %s prints
// "(null)" and obeys the precision, so %.3s gives "(nu"; and %#.0o of zero prints nothing.
TEST(LibcFormat, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  const uint64_t nan = 0x7FF8000000000000ull, neg_nan = 0xFFF0000000000001ull;
  struct Case {
    const char* format;
    std::initializer_list<uint64_t> slots;
    const char* want;
  } cases[] = {
      // integers: sizes and sign extension
      {"%x", {si(-1)}, "ffffffff"},
      {"%lx", {si(-1)}, "ffffffffffffffff"},
      {"%d|%u", {si(-1), si(-1)}, "-1|4294967295"},
      {"%lu", {si(-1)}, "18446744073709551615"},
      {"%ld %lld", {0x1FFFFFFFFull, 0x1FFFFFFFFull}, "8589934591 -1"},
      {"%hd %hu %hx", {0x12345, si(-1), 0xABCDEF}, "9029 65535 cdef"},
      {"%hd", {0xFFFF}, "-1"},
      {"%D %U %O", {0xFFFFFFFF, 0xFFFFFFFF, 8}, "4294967295 4294967295 10"},
      {"%i %o %X", {si(-2147483647 - 1), 8, 0xBEEF}, "-2147483648 10 BEEF"},
      {"%ld", {0x8000000000000000ull}, "-9223372036854775808"},
      {"%Ld %qd", {5, 6}, "5 6"},
      // width, justification, zeros, signs
      {"[%5d]", {42}, "[   42]"},
      {"[%-5d]", {42}, "[42   ]"},
      {"[%05d]", {42}, "[00042]"},
      {"[%-05d]", {42}, "[42   ]"},
      {"[%05d]", {si(-42)}, "[-0042]"},
      {"%+d %+d % d %+ d % +d", {5, si(-5), 5, 5, 5}, "+5 -5  5 +5 +5"},
      {"%+u %+x", {5, 5}, "5 5"},
      {"[%*d]", {5, 42}, "[   42]"},
      {"[%*d]", {si(-5), 42}, "[42   ]"},
      // precision
      {"%.3d|%08.3d|%.0d|%5.0d|%.d", {7, 7, 0, 0, 0}, "007|     007||     |"},
      {"%.*d|%.*d", {3, 7, si(-1), 7}, "007|7"},
      {"%-+6.3d|", {5}, "+005  |"},
      // alternate forms
      {"%#o %#o %#.0o %#.3o", {8, 0, 0, 8}, "010 0  010"},
      {"%#x %#X %#x", {255, 255, 0}, "0xff 0XFF 0"},
      {"[%#08x] [%#8x] [%-#8x]", {255, 255, 255}, "[0x0000ff] [    0xff] [0xff    ]"},
      // pointers: the 32-bit value sign-extended
      {"%p %p", {0x1234, 0}, "0x1234 0x0"},
      {"%p", {0x80000000}, "0xffffffff80000000"},
      {"[%10p]", {0xAB}, "[      0xab]"},
      // characters and strings
      {"%c%c|%3c|%-3c|", {0x141, 'b', 'x', 'y'}, "Ab|  x|y  |"},
      {"%s|%.2s|%5.1s|%-4s|", {sp("abc"), sp("abc"), sp("abc"), sp("ab")}, "abc|ab|    a|ab  |"},
      {"%s %.3s %.9s", {0, 0, sp("ab")}, "(null) (nu ab"},
      {"[%05s]", {sp("ab")}, "[000ab]"},
      // anything else after '%' is printed as itself
      {"100%% %5% %-3%|%y", {}, "100%     % %  |y"},
      {"ab%", {}, "ab"},
      {"ab%5", {}, "ab"},
      // infinities and NaNs
      {"%f %e %g", {sf(inf), sf(-inf), sf(inf)}, "Inf -Inf Inf"},
      {"%+f % E %+G", {sf(inf), nan, nan}, "+Inf  NaN +NaN"},
      {"[%5.1f] [%-6G] [%06f] [%f]", {nan, sf(-inf), sf(inf), neg_nan}, "[  NaN] [-Inf  ] [000Inf] [NaN]"},
  };
  for (const Case& c : cases) EXPECT_EQ(fmt(c.format, c.slots), c.want) << c.format;
}

TEST(LibcFormat, CountStoresThroughSlotPointer) {
  // Starting from all ones proves the width of each store: 2 or 8 can only be read back if the
  // high bytes were cleared as well.
  static int32_t n32 = -1;
  static int16_t n16[2] = {-1, 0x5A5A};
  static int64_t n64 = -1;
  char out[64];
  uint64_t slots[] = {gaddr(&n32), 7, gaddr(&n16[0]), gaddr(&n64)};
  // Each %n takes a slot like any other conversion and stores the count so far: 2 after "ab", 6
  // after "abcd7x" and 8 at the end.
  EXPECT_EQ(ps2_native_sprintf(out, "ab%ncd%dx%hnyz%ln", slots), 8);
  EXPECT_STREQ(out, "abcd7xyz");
  EXPECT_EQ(n32, 2);
  EXPECT_EQ(n16[0], 6);
  EXPECT_EQ(n16[1], 0x5A5A);  // a 16-bit store touches two bytes only
  EXPECT_EQ(n64, 8);
}

TEST(LibcFormat, MissingArgumentsReadAsZero) {
  char out[128];
  // No slot list at all.
  EXPECT_EQ(ps2_native_vsprintf(out, "%d %s %x", nullptr), 10);
  EXPECT_STREQ(out, "0 (null) 0");
  // A wrapper's eight slots are all a format can reach; the ninth and later read as zero.
  ps2_sprintf_d(out, "%d %d %d %d %d %d %d %d %d %d", 7);
  EXPECT_STREQ(out, "7 0 0 0 0 0 0 0 0 0");
}

TEST(LibcFormat, WrappersLayOutSlots) {
  char out[128];
  EXPECT_EQ(ps2_sprintf_d(out, "%4d|", -12), 5);
  EXPECT_STREQ(out, " -12|");
  EXPECT_EQ(ps2_sprintf_d(out, "%-4d|", 7), 5);
  EXPECT_STREQ(out, "7   |");
  ps2_sprintf_s(out, "<%s>", "hi");
  EXPECT_STREQ(out, "<hi>");
  ps2_sprintf_ss(out, "%s%s", "a", "b");
  EXPECT_STREQ(out, "ab");
  ps2_sprintf_dss(out, "%d%s%s", -1, "a", "b");
  EXPECT_STREQ(out, "-1ab");
  ps2_sprintf_sd(out, "%s%ld", "a", -3);  // sign-extended into the high word
  EXPECT_STREQ(out, "a-3");
  ps2_sprintf_sdd(out, "%s%d,%d", "p", 1, 2);
  EXPECT_STREQ(out, "p1,2");
  ps2_sprintf_ddd(out, "%02d:%02d:%02d", 1, 2, 3);
  EXPECT_STREQ(out, "01:02:03");
  ps2_sprintf_sss(out, "%s%s%s", "x", "y", "z");
  EXPECT_STREQ(out, "xyz");
  ps2_sprintf_ssss(out, "%s%s%s%s", "w", "x", "y", "z");
  EXPECT_STREQ(out, "wxyz");
  // Eight arguments use up the wrapper's eight slots exactly. The character -23 is printed as its
  // low byte, 256 - 23 = 0xE9.
  ps2_sprintf_scsssssd(out, "%s%c%s%s%s%s%s%d", "a", -23, "b", "c", "d", "e", "f", 9);
  // The literal is split because "b" to "f" and "9" are hex digits and would otherwise be read as
  // part of the \xE9 escape.
  EXPECT_STREQ(out, "a\xE9" "bcdef9");
}

TEST(LibcFormat, StreamInternals) {
  // The stream state is shared by the whole process, and earlier tests may already have set up the
  // streams, so the first-use check needs a fresh start.
  libc_reset();
  EXPECT_EQ(ps2_impure_ptr->sdidinit, 0);
  // vfprintf sets up the standard streams on first use, then writes into the given stream.
  char buf[32] = {};
  Ps2File f{};
  f.flags = PS2_SWR | PS2_SSTR;
  f.file = -1;
  f.p = f.bf_base = buf;
  // Room for four bytes in a 32-byte zeroed buffer: anything written beyond the limit would show
  // up, and the zero after "1234" ends the string for the comparison.
  f.w = f.bf_size = 4;
  uint64_t slots[] = {123456};
  // The result counts all six digits, although only four fit in the stream.
  EXPECT_EQ(ps2_native_vfprintf(&f, "%d", slots), 6);
  EXPECT_STREQ(buf, "1234");  // a string stream holds what fits
  EXPECT_EQ(ps2_impure_ptr->sdidinit, 1);
  const Ps2File* std3[] = {&ps2_impure_ptr->std_in, &ps2_impure_ptr->std_out,
                           &ps2_impure_ptr->std_err};
  const int16_t want_flags[] = {4, 9, 10};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std3[i]->flags, want_flags[i]);
    EXPECT_EQ(std3[i]->file, i);
  }

  int wc = -1;
  EXPECT_EQ(ps2_native__mbtowc_r(nullptr, &wc, nullptr, 1, nullptr), 0);
  // With a length of zero no byte may be read, so the answer is -1 even though the pointer is
  // good.
  EXPECT_EQ(ps2_native__mbtowc_r(nullptr, &wc, "a", 0, nullptr), -1);
  // A byte above 0x7F is a complete character of length one and is widened without its sign: 233,
  // not -23.
  EXPECT_EQ(ps2_native__mbtowc_r(nullptr, &wc, "\xE9", 1, nullptr), 1);
  EXPECT_EQ(wc, 0xE9);
  // The terminator reports length 0 but is still stored, which is why wc changes from 0xE9 to 0.
  EXPECT_EQ(ps2_native__mbtowc_r(nullptr, &wc, "", 1, nullptr), 0);
  EXPECT_EQ(wc, 0);
  EXPECT_STREQ(ps2_native_localeconv()->decimal_point, ".");
  EXPECT_STREQ(ps2_native__localeconv_r(ps2_impure_ptr)->thousands_sep, "");
  // Puts the shared state back so that later tests do not find the streams already set up.
  libc_reset();
}

TEST(LibcFormatDeathTest, UnportedPathsStop) {
  char out[64];
  // A finite value is needed to get to the digit conversion; infinities and NaNs are printed
  // without it, as the table above shows.
  uint64_t one[] = {std::bit_cast<uint64_t>(1.0)};
  // The statement runs in a child process, so stopping there does not end the test run. The
  // expected text is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(ps2_native_sprintf(out, "%f", one),
               "lib/sdk/libc: newlib cvt / _dtoa_r is not ported yet \\(source port\\)");
  // The standard streams have no buffer: writing to one needs a real file.
  EXPECT_DEATH(ps2_native_vfprintf(&ps2_impure_ptr->std_in, "x", nullptr), "newlib __swsetup");
}

TEST(LibcPrint, FormatWithoutArgumentsPrintsZeros) {
  testing::internal::CaptureStdout();
  // Without arguments %s prints nothing here, unlike the slot formatter, which prints "(null)" for
  // a zero slot.
  ps2_printf("a%db%dc%s|\n");
  ps2_printf_d("<%d>", 5);
  ps2_printf_dd("<%d,%d>", 1, 2);
  ps2_printf_dddd("<%d%d%d%d>", 1, 2, 3, 4);
  ps2_printf_s("<%s>\n", "s");
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "a0b0c|\n<5><1,2><1234><s>\n");
}

}  // namespace
