// The game's formatter: one directive table through all three entry points, the bounds, %n.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "src/lib/prtf.h"

namespace {

// Tells which fields of a Case become arguments: INT passes a, INT2 passes a and then b, PTR
// passes a as an address, STR passes s and DBL passes d.
enum Kind { NONE, INT, INT2, PTR, STR, DBL };

struct Case {
  const char* fmt;
  Kind kind;
  int a, b;
  const char* s;
  double d;
  const char* want;
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Several rows differ from standard C and must stay so. Precision counts the sign and the 0x
// prefix, so %.3d of -5 gives -05 (C gives -005) and %#.6x of 0x1f gives 0x001f. %e prints seven
// decimals, and infinity takes no plus sign. An unknown directive prints its letter, padded to the
// width, while one cut off by the end of the string prints nothing.
const Case kCases[] = {
    {"%5s|", STR, 0, 0, "ab", 0, "   ab|"},
    {"%-5s|", STR, 0, 0, "ab", 0, "ab   |"},
    {"%.1s", STR, 0, 0, "ab", 0, "a"},
    {"%s", STR, 0, 0, nullptr, 0, "(null)"},
    {"%04d", INT, 7, 0, nullptr, 0, "0007"},
    {"%-04d|", INT, 7, 0, nullptr, 0, "7   |"},
    {"%+d", INT, 0, 0, nullptr, 0, "+0"},
    {"% +d", INT, 5, 0, nullptr, 0, "+5"},
    {"%+ d", INT, 5, 0, nullptr, 0, "+5"},
    {"% d", INT, 5, 0, nullptr, 0, " 5"},
    {"%+u", INT, 5, 0, nullptr, 0, "5"},
    {"[%.0d]", INT, 0, 0, nullptr, 0, "[]"},
    {"[%3.0d]", INT, 0, 0, nullptr, 0, "[   ]"},
    {"%#o", INT, 8, 0, nullptr, 0, "010"},
    {"%#o", INT, 0, 0, nullptr, 0, "0"},
    {"%#x", INT, 0, 0, nullptr, 0, "0"},
    {"%#x", INT, 255, 0, nullptr, 0, "0xff"},
    {"%#X", INT, 255, 0, nullptr, 0, "0XFF"},
    {"%#06x", INT, 10, 0, nullptr, 0, "0x000a"},
    {"%p", PTR, 0, 0, nullptr, 0, "0x0"},
    {"%p", PTR, 0x1234, 0, nullptr, 0, "0x1234"},
    {"%.3d", INT, -5, 0, nullptr, 0, "-05"},
    {"%6.3d|", INT, -5, 0, nullptr, 0, "   -05|"},
    {"%#.4x", INT, 0x1f, 0, nullptr, 0, "0x1f"},
    {"%#.6x", INT, 0x1f, 0, nullptr, 0, "0x001f"},
    {"%08.3d", INT, 42, 0, nullptr, 0, "     042"},
    {"%*d|", INT2, -4, 1, nullptr, 0, "1   |"},
    {"%*d|", INT2, 4, 1, nullptr, 0, "   1|"},
    {"%.*d", INT2, -1, 0, nullptr, 0, "0"},
    {"%y", NONE, 0, 0, nullptr, 0, "y"},
    {"%3y|", NONE, 0, 0, nullptr, 0, "  y|"},
    {"100%%", NONE, 0, 0, nullptr, 0, "100%"},
    {"ab%", NONE, 0, 0, nullptr, 0, "ab"},
    {"ab%-5", NONE, 0, 0, nullptr, 0, "ab"},
    {"%d", INT, INT_MIN, 0, nullptr, 0, "-2147483648"},
    {"%u", INT, -1, 0, nullptr, 0, "4294967295"},
    {"%lx", INT, -1, 0, nullptr, 0, "ffffffff"},
    {"%hd", INT, 0x18000, 0, nullptr, 0, "-32768"},
    {"%hx", INT, -1, 0, nullptr, 0, "ffff"},
    {"%ho", INT, 0x10008, 0, nullptr, 0, "10"},
    {"%D %U %O", NONE, 0, 0, nullptr, 0, "0 0 0"},
    {"%c|%-3c|", INT2, 0x141, 'z', nullptr, 0, "A|z  |"},
    {"%.d", INT, 0, 0, nullptr, 0, ""},
    {"%.x", INT, 3, 0, nullptr, 0, "3"},
    {"%L5d", INT, 3, 0, nullptr, 0, "    3"},
    {"%02x%02x%02x", NONE, 0, 0, nullptr, 0, "000000"},
    {"parts10_%d", INT, 3, 0, nullptr, 0, "parts10_3"},
    {"%f", DBL, 0, 0, nullptr, kInf, "Inf"},
    {"%f", DBL, 0, 0, nullptr, -kInf, "-Inf"},
    {"%6e|", DBL, 0, 0, nullptr, -kInf, "  -Inf|"},
    {"%-5g|", DBL, 0, 0, nullptr, kInf, "Inf  |"},
    {"%+f", DBL, 0, 0, nullptr, kInf, "Inf"},
    {"%5.1f|", DBL, 0, 0, nullptr, kNaN, "  NaN|"},
    {"%G", DBL, 0, 0, nullptr, -kNaN, "NaN"},
    {"%f", DBL, 0, 0, nullptr, 1e39, "Inf"},  // beyond the single-precision range
    {"%f", DBL, 0, 0, nullptr, 0.1, "0.100000"},
    {"%.10f", DBL, 0, 0, nullptr, 0.1, "0.0999999940"},  // the float below 0.1: narrowing truncates
    {"%e", DBL, 0, 0, nullptr, 1.5, "1.5000000e+00"},
    {"%+08.2f", DBL, 0, 0, nullptr, -2.5, "-0002.50"},
};

// Sign-extended to 64 bits: -1 fills the whole slot, and the row for %u still expects 4294967295,
// so the formatter must use the low 32 bits.
uint64_t slot_int(int v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }
// Keeps the low 32 bits of the address, so the string has to lie where its address fits in them. A
// null pointer becomes slot 0, which %s prints as (null).
uint64_t slot_ptr(const char* s) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s)); }
uint64_t slot_dbl(double d) {
  uint64_t u;
  // Copies the bits of the double unchanged; a cast would convert the value to an integer.
  std::memcpy(&u, &d, 8);
  return u;
}

int via_slots(char* out, int size, const Case& c) {
  uint64_t s[2] = {0, 0};
  switch (c.kind) {
    case INT: s[0] = slot_int(c.a); break;
    case INT2: s[0] = slot_int(c.a); s[1] = slot_int(c.b); break;
    case PTR: s[0] = static_cast<uint32_t>(c.a); break;
    case STR: s[0] = slot_ptr(c.s); break;
    case DBL: s[0] = slot_dbl(c.d); break;
    case NONE: break;
  }
  // NONE passes no slots at all, and rows such as %D %U %O then expect each missing argument to
  // read as 0.
  return Pf_VsnPrintf(out, size, c.fmt, c.kind == NONE ? nullptr : s);
}

int via_sn(char* out, int n, const Case& c) {
  switch (c.kind) {
    case INT: return Pf_SnPrintf(out, n, c.fmt, c.a);
    case INT2: return Pf_SnPrintf(out, n, c.fmt, c.a, c.b);
    case PTR: return Pf_SnPrintf(out, n, c.fmt, reinterpret_cast<void*>(uintptr_t(c.a)));
    case STR: return Pf_SnPrintf(out, n, c.fmt, c.s);
    case DBL: return Pf_SnPrintf(out, n, c.fmt, c.d);
    // Three zeros serve the rows that use up to three arguments, to match what the slot entry
    // point gives for null.
    case NONE: return Pf_SnPrintf(out, n, c.fmt, 0, 0, 0);
  }
  // No row expects a negative length, so a kind missing from the switch would fail the comparison.
  return -2;
}

// This entry point takes no size, so every wanted text must fit the caller's 64-byte buffer.
int via_s(char* out, const Case& c) {
  switch (c.kind) {
    case INT: return Pf_SPrintf(out, c.fmt, c.a);
    case INT2: return Pf_SPrintf(out, c.fmt, c.a, c.b);
    case PTR: return Pf_SPrintf(out, c.fmt, reinterpret_cast<void*>(uintptr_t(c.a)));
    case STR: return Pf_SPrintf(out, c.fmt, c.s);
    case DBL: return Pf_SPrintf(out, c.fmt, c.d);
    case NONE: return Pf_SPrintf(out, c.fmt, 0, 0, 0);
  }
  return -2;
}

TEST(Prtf, DirectiveTableThroughEveryEntryPoint) {
  for (const Case& c : kCases) {
    const int len = static_cast<int>(std::strlen(c.want));
    char out[64];
    // The Z filling makes a missing terminator visible: the string comparison would run on into
    // the Zs. It also wipes the result of the previous entry point.
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(via_slots(out, sizeof out, c), len) << c.fmt;
    EXPECT_STREQ(out, c.want) << "Pf_VsnPrintf " << c.fmt;
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(via_sn(out, sizeof out, c), len) << c.fmt;
    EXPECT_STREQ(out, c.want) << "Pf_SnPrintf " << c.fmt;
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(via_s(out, c), len) << c.fmt;
    EXPECT_STREQ(out, c.want) << "Pf_SPrintf " << c.fmt;
  }
}

TEST(Prtf, BoundedOutputCountsWhatDidNotFit) {
  char out[8];
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(Pf_SnPrintf(out, 4, "%d", 12345), 5);
  // Three digits and the terminator fill the 4 bytes, and the fifth stays Z. The explicit length
  // is needed because the text contains a zero byte.
  EXPECT_EQ(std::string(out, 5), std::string("123\0Z", 5));

  const uint64_t slot = 12345;
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(Pf_VsnPrintf(out, 1, "%d", &slot), 5);
  // With a size of 1 there is room for the terminator alone, yet the full length of 5 is returned.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 'Z');

  std::memset(out, 'Z', sizeof out);
  // A size of zero or less returns -1 and leaves the buffer untouched, without even a terminator.
  EXPECT_EQ(Pf_VsnPrintf(out, 0, "%d", &slot), -1);
  EXPECT_EQ(Pf_VsnPrintf(out, -3, "%d", &slot), -1);
  EXPECT_EQ(Pf_SnPrintf(out, 0, "%d", 1), -1);
  EXPECT_EQ(Pf_SnPrintf(out, INT_MIN, "%d", 1), -1);
  EXPECT_EQ(out[0], 'Z');

  // Padding past the end is counted, not written.
  std::memset(out, 'Z', sizeof out);
  // The full text is 40 + 1 + 5 = 46 characters, of which five and the terminator fit.
  EXPECT_EQ(Pf_SnPrintf(out, 6, "%-40s|%05d", "ab", 7), 46);
  EXPECT_STREQ(out, "ab   ");
}

TEST(Prtf, CountStoresOfSixteenThirtyTwoAndSixtyFourBits) {
  // Each variable is filled with 0x55 bytes, so a store narrower than its type would leave some of
  // them behind and spoil the value.
  int16_t h = 0x5555;
  int32_t w = 0x55555555;
  int64_t l = 0x5555555555555555;
  char out[64];
  // The counts are taken where each directive stands: 3 after abc, 7 after the padded number, 8
  // after the bar.
  EXPECT_EQ(Pf_SPrintf(out, "abc%hn%-4d%n|%ln", &h, 1, &w, &l), 8);
  EXPECT_STREQ(out, "abc1   |");
  EXPECT_EQ(h, 3);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(l, 8);

  // Through the slots: the pointer sits in the slot's low word; counted characters include
  // those that did not fit.
  alignas(8) static int32_t low_w = -1;
  // Just 32 bits of the address go into the slot. low_w is static because a stack address may not
  // fit in them on a 64-bit host.
  const uint64_t slots[2] = {slot_int(123456), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&low_w))};
  // The number has six characters. A size of 3 keeps two of them, but %n still stores 6.
  EXPECT_EQ(Pf_VsnPrintf(out, 3, "%d%n", slots), 6);
  EXPECT_EQ(low_w, 6);
  EXPECT_STREQ(out, "12");
}

}  // namespace
