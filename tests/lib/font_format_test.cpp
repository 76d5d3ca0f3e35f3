// The font library's formatting (byte and 16-bit fonts) and its UTF-8 conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lib/font/font.h"
#include "runtime/plat/gptr.h"
#include "tests/support/font_fixture.h"

namespace {

// Text arguments travel in the same 64-bit slots as numbers, as the address of the string; the
// string must outlive the call.
uint64_t sp(const void* p) { return gaddr(p); }
// Sign-extends through int64_t, so -42 fills the whole slot as 0xFFFFFFFFFFFFFFD6.
uint64_t si(int64_t v) { return static_cast<uint64_t>(v); }

// The library keeps its state outside the fixture, so it is reset on both sides of each test and
// no font carries over into the next one.
class FontFormat : public ::testing::Test {
 protected:
  void SetUp() override { fontlib_reset(); }
  void TearDown() override { fontlib_reset(); }
  void use(const FontFixture& f) { ASSERT_EQ(fontlib_001007f0(ctx_.get(), f.data(), f.size(), 16), 0); }

  FontContext ctx_;
  FontFixture byte_font_{0};
  FontFixture wide_font_{1};
};

TEST_F(FontFormat, ByteFontsGoThroughTheConsoleFormatter) {
  use(byte_font_);
  char out[64];
  static const char abc[] = "abc";
  uint64_t slots[7] = {sp(abc), si(-42)};
  // With a byte font the result is the length without the terminator: "abc=-42%" is 8 characters.
  // Only two of the seven slots are consumed, since %% takes none.
  EXPECT_EQ(fontlib_001025e0(out, sizeof out, "%s=%d%%", slots, 7), 8);
  EXPECT_STREQ(out, "abc=-42%");

  // Here want is a length or an error code. In the "%.*d|" row both slots are zero, and a zero
  // value at precision zero prints no digits, so only the bar is counted.
  struct Case {
    const char* format;
    int nslots;
    int want;
  } cases[] = {
      {"%d%d%d%d%d%d%d", 7, 7},
      {"%d%d%d%d%d%d%d%d", 7, FONT_ERR_FORMAT},  // an eighth conversion past the slots
      {"%*d", 1, FONT_ERR_FORMAT},               // the width takes a slot too
      {"%.*d|", 2, 1},
      {"%n", 7, FONT_ERR_FORMAT},
      {"%hn", 7, FONT_ERR_FORMAT},
      {"%f", 7, FONT_ERR_FORMAT},  // a finite value the console formatter cannot print
      {"%5%", 0, 5},
      {"%", 0, 0},
  };
  for (const Case& c : cases) {
    uint64_t zero[7] = {};
    EXPECT_EQ(fontlib_001025e0(out, sizeof out, c.format, zero, c.nslots), c.want) << c.format;
  }
  // All exponent bits set and a zero mantissa: the double for positive infinity, which is printed
  // where a finite value is refused.
  uint64_t inf[1] = {0x7FF0000000000000ull};
  EXPECT_EQ(fontlib_001025e0(out, sizeof out, "%f", inf, 1), 3);
  EXPECT_STREQ(out, "Inf");

  // The output's capacity bounds every write.
  std::vector<char> four(4);
  uint64_t n[1] = {si(123)};
  // Three digits and the terminator fill the four bytes exactly.
  EXPECT_EQ(fontlib_001025e0(four.data(), four.size(), "%d", n, 1), 3);
  n[0] = si(12345);
  EXPECT_EQ(fontlib_001025e0(four.data(), four.size(), "%d", n, 1), FONT_ERR_FORMAT);
  // The refused call left the earlier text in place: a result that does not fit is not partly
  // copied out.
  EXPECT_STREQ(four.data(), "123");
  EXPECT_EQ(fontlib_001025e0(nullptr, 0, "x", nullptr, 0), FONT_ERR_FORMAT);

  // A context set up with no font data is accepted; the missing font is reported only when
  // something is formatted.
  fontlib_reset();
  ASSERT_EQ(fontlib_001007f0(ctx_.get(), nullptr, 0, 16), 0);
  EXPECT_EQ(fontlib_001025e0(out, sizeof out, "x", nullptr, 0), FONT_ERR_NO_FONT);
}

TEST_F(FontFormat, WideFontsRewriteTextSlots) {
  use(wide_font_);
  static const char16_t kanji[] = u"漢字", xy[] = u"xy";
  // %s and %S take an address, while %c and %C take the character's code itself.
  uint64_t slots[7] = {sp(kanji), 0x3042, sp(xy), 'Q', si(-7)};
  char16_t out[64];
  // Success with a wide font is 0, not a length as with byte fonts.
  EXPECT_EQ(fontlib_001025e0(out, sizeof out, u"%s:%c|%S%C%d", slots, 7), 0);
  EXPECT_EQ(std::u16string(out), u"漢字:あ|xyQ-7");
  // The four text slots now point at their UTF-8 copies.
  const char* copies[] = {"漢字", "あ", "xy", "Q"};
  for (int i = 0; i < 4; ++i)
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(slots[i])), copies[i]);

  // A zero text slot is a null string and prints a placeholder.
  uint64_t zero[7] = {};
  EXPECT_EQ(fontlib_001025e0(out, sizeof out, u"[%s]", zero, 7), 0);
  EXPECT_EQ(std::u16string(out), u"[(null)]");

  struct Case {
    const char16_t* format;
    int nslots;
    int want;
  } cases[] = {
      {u"%ls", 7, FONT_ERR_WIDE},
      {u"%lc", 7, FONT_ERR_WIDE},
      {u"%LS", 7, FONT_ERR_WIDE},
      {u"%n", 7, FONT_ERR_FORMAT},
      {u"%d%d%d%d%d%d%d%d", 7, FONT_ERR_FORMAT},
      {u"%d%d%d%d%d%d%d", 7, 0},
      {u"%800d", 1, FONT_ERR_FORMAT},  // the formatter's 768-byte buffer overflows
  };
  for (const Case& c : cases) {
    uint64_t z[7] = {};
    EXPECT_EQ(fontlib_001025e0(out, sizeof out, c.format, z, c.nslots), c.want);
  }

  // A format or text argument too long for the UTF-8 buffer, and an output too small.
  static char16_t long_text[301];
  // The array is static, so its 301st unit stays zero and ends the text.
  for (int i = 0; i < 300; ++i) long_text[i] = u'あ';  // 900 bytes of UTF-8
  uint64_t text[1] = {sp(long_text)};
  // First the format itself is too long to convert, then a short format meets an argument that is
  // too long.
  EXPECT_EQ(fontlib_001025e0(out, sizeof out, long_text, text, 1), FONT_ERR_UTF8);
  EXPECT_EQ(fontlib_001025e0(out, sizeof out, u"%s", text, 1), FONT_ERR_UTF8);
  std::vector<char16_t> small(3);
  uint64_t ab[1] = {sp(u"ab")};
  // The capacity counts bytes, not units: "ab" and its terminator take 3 x 2 = 6, while "ab!"
  // would need 8.
  EXPECT_EQ(fontlib_001025e0(small.data(), 6, u"%s", ab, 1), 0);
  EXPECT_EQ(std::u16string(small.data()), u"ab");
  EXPECT_EQ(fontlib_001025e0(small.data(), 6, u"%s!", ab, 1), FONT_ERR_UTF8);
}

// Random formats against slot lists and outputs of their exact size: whatever the format asks,
// the formatter reads no slot and writes no byte beyond them.
TEST_F(FontFormat, RandomFormatsStayInsideTheirSlotsAndOutput) {
  static const char16_t arg[] = u"xy";
  // The exponent bits are all set and the address makes the mantissa nonzero, so float and text
  // conversions can both take any slot.
  const uint64_t nan_ptr = 0x7FF0000000000000ull | sp(arg);  // a NaN and a pointer at once
  // The repeated percent sign makes conversions more frequent in the random strings.
  const std::string alphabet = "%%%%-+ #0123456789.*hlLqcsdiDoOuUxXpnCSeEfgGab";
  // The fixed seed repeats the same sequence, and a failure prints its format.
  std::mt19937 rng(1234);
  for (int wide = 0; wide < 2; ++wide) {
    use(wide ? wide_font_ : byte_font_);
    for (int iter = 0; iter < 3000; ++iter) {
      std::string f;
      for (int k = std::uniform_int_distribution<int>(0, 12)(rng); k > 0; --k)
        f += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
      std::vector<uint64_t> slots(std::uniform_int_distribution<size_t>(0, 4)(rng), nan_ptr);
      // The capacity is in bytes for both fonts, so a wide run may also get an odd size or one too
      // small for a single unit.
      std::vector<char> out(std::uniform_int_distribution<size_t>(1, 48)(rng));
      int r;
      if (wide) {
        // The alphabet is ASCII, so each byte widens to one UTF-16 unit.
        std::u16string f16(f.begin(), f.end());
        r = fontlib_001025e0(out.data(), out.size(), f16.c_str(), slots.data(),
                             static_cast<int>(slots.size()));
      } else {
        r = fontlib_001025e0(out.data(), out.size(), f.c_str(), slots.data(),
                             static_cast<int>(slots.size()));
        // Strictly less, because the terminator needs a byte too; a wide result carries no length
        // to check.
        EXPECT_LT(r, static_cast<int>(out.size())) << f;
      }
      // FONT_ERR_NO_FONT is left out, as a font is in use throughout the loop.
      EXPECT_TRUE(r >= 0 || r == FONT_ERR_FORMAT || r == FONT_ERR_WIDE || r == FONT_ERR_UTF8)
          << f << " -> " << r;
    }
  }
}

TEST(FontUtf8, RoundTripsOfOneTwoAndThreeByteCharacters) {
  const uint16_t units[] = {0x41, 0xE9, 0x3042, 0x80, 0x7FF, 0x800, 0xFFFF, 0};
  const char want[] = "A\xC3\xA9\xE3\x81\x82\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF";
  char utf8[32];
  // The count is in bytes and includes the terminator: 1 + 2 + 3 + 2 + 2 + 3 + 3 + 1 = 17.
  EXPECT_EQ(fontlib_00100340(utf8, sizeof utf8, units), 17);
  EXPECT_STREQ(utf8, want);
  uint16_t back[16];
  // Eight units of two bytes, the closing zero included.
  EXPECT_EQ(fontlib_001001e0(back, sizeof back, utf8), 16);
  EXPECT_EQ(std::memcmp(back, units, sizeof units), 0);
}

TEST(FontUtf8, BadSequencesAndShortBuffers) {
  // The literal "\xC3" "A" is split because A is a hex digit and would otherwise join the escape.
  // The empty string yields 2, the bytes of its terminator alone.
  struct Case {
    std::string in;
    int want;
  } cases[] = {
      {"\x80", FONT_ERR_UTF8_STRAY},         {"A\xBF", FONT_ERR_UTF8_STRAY},
      {"\xC3" "A", FONT_ERR_UTF8_STRAY},     {"\xE3\x81", FONT_ERR_UTF8_STRAY},  // cut by the end
      {"\xC3", FONT_ERR_UTF8_STRAY},         {"\xF0\x9F\x98\x80", FONT_ERR_UTF8_LONG},
      {"", 2},
  };
  uint16_t out[8];
  for (const Case& c : cases) {
    // A heap copy ending right at the terminator, so a decoder that trusts a lead byte and reads
    // on would leave the block.
    std::vector<char> exact(c.in.c_str(), c.in.c_str() + c.in.size() + 1);
    EXPECT_EQ(fontlib_001001e0(out, sizeof out, exact.data()), c.want);
  }
  std::vector<uint16_t> three(3);
  EXPECT_EQ(fontlib_001001e0(three.data(), 6, "ABC"), FONT_ERR_UTF8);
  EXPECT_EQ(fontlib_001001e0(three.data(), 6, "AB"), 6);
  std::vector<char> bytes(3);
  const uint16_t a[] = {0x3042, 0};
  // The character alone fills the three bytes, leaving no room for the terminator; a fourth byte
  // is enough.
  EXPECT_EQ(fontlib_00100340(bytes.data(), 3, a), FONT_ERR_UTF8);
  bytes.resize(4);
  EXPECT_EQ(fontlib_00100340(bytes.data(), 4, a), 4);
}

}  // namespace
