// The font library: context, glyph lookup, readers, measuring, layout, drawing and tags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/font/font.h"
#include "tests/support/font_fixture.h"

namespace {

constexpr float kHalfTexel = 1.0f / 16.0f;

float pen_x(const CapturedGlyph& g) { return g.rec.left + kHalfTexel; }
float pen_y(const CapturedGlyph& g) { return g.rec.top + kHalfTexel; }

// A text in a heap block of exactly its length, so that reading past its end is caught.
std::vector<uint8_t> exact(const std::string& s) {
  return std::vector<uint8_t>(s.c_str(), s.c_str() + s.size() + 1);
}

class Font : public ::testing::Test {
 protected:
  void SetUp() override {
    fontlib_reset();
    font_capture_clear();
  }
  void TearDown() override {
    fontlib_reset();
    font_capture_clear();
  }
  // Full initialisation as the timeline player does it, drawing into the capture.
  void init(const FontFixture& f) {
    ASSERT_EQ(fontlib_001007f0(ctx_.get(), f.data(), f.size(), 16), 0);
    ASSERT_EQ(fontlib_00103670(31), 0);
    fontlib_00102cc0(font_capture_draw);
  }
  // An open box from (x, y) and the pitch of one line.
  void open_box(float x, float y) {
    fontlib_00102c20(x, y, 10000, 10000);
    fontlib_00102a00(FontFixture::kLineHeight);
  }
  std::vector<CapturedGlyph>& got() { return font_captured(); }

  FontContext ctx_;
};

TEST_F(Font, ContextPiecesSizesAndInitialState) {
  EXPECT_EQ(fontlib_00100760(1, 16), 84);
  EXPECT_EQ(fontlib_00100760(2, 16), 0);
  EXPECT_EQ(fontlib_00103020(2), 84);
  EXPECT_EQ(fontlib_00103020(4), 0);
  EXPECT_EQ(fontlib_00103a00(4), 196);
  EXPECT_EQ(fontlib_00103a00(8), 0);
  EXPECT_EQ(font_context_size(16), 428u);

  // The timeline player initialises without a font and sets it later.
  auto* b = static_cast<uint8_t*>(ctx_.get());
  EXPECT_EQ(fontlib_001007f0(b, nullptr, 0, 16), 0);
  EXPECT_EQ(static_cast<void*>(tqfont_pFontData), b);
  EXPECT_EQ(static_cast<void*>(tqfont_pDrawState), b + 84);
  EXPECT_EQ(static_cast<void*>(tqfont_pStdForm), b + 144);
  EXPECT_EQ(static_cast<void*>(tqfont_pDefTagMng), b + 168);
  EXPECT_EQ(static_cast<void*>(tqfont_pTagMng), b + 232);
  EXPECT_EQ(static_cast<void*>(tqfont_pPs2Info), b + 364);
  EXPECT_EQ(fontlib_001004c0(), 16);
  EXPECT_EQ(fontlib_001005e0(), FONT_ERR_NO_FONT);
  EXPECT_EQ(fontlib_00102cd0(), FONT_ERR_NO_FONT);
  uint32_t c[4];
  fontlib_001028d0(c);
  for (uint32_t v : c) EXPECT_EQ(v, 0x7F7F7F7Fu);
  EXPECT_EQ(fontlib_00102880(), uint32_t{'?'});
  EXPECT_EQ(tqfont_pDrawState->draw.get(), fontlib_00100b40);
  EXPECT_EQ(tqfont_pDefTagMng->mask, 0x00FFFFFFu);
  EXPECT_EQ(tqfont_pDefTagMng->shear, 3.0f);
  EXPECT_EQ(tqfont_pStdForm->xscale, 1.0f);
  EXPECT_EQ(tqfont_pDefTagMng->ruby.xscale, 0.0f);
  EXPECT_EQ(tqfont_pTagMng->count, 0u);
  EXPECT_EQ(fontlib_001006b0(b, nullptr, 0, 16), FONT_ERR_NO_FONT_GIVEN);

  FontFixture font(1);
  ASSERT_EQ(fontlib_00100650(font.data(), font.size()), 0);
  EXPECT_EQ(fontlib_00102cd0(), 0);
  EXPECT_EQ(tqfont_pDrawState->next.get(), fontlib_00103110);
  float h = 0;
  EXPECT_EQ(fontlib_00100590(&h), 0);
  EXPECT_EQ(h, 16.0f);
  fontlib_00102bc0(2.0f, 0.5f);
  fontlib_00102890(&h);
  EXPECT_EQ(h, 8.0f);
  static const int page = 7;
  fontlib_00100630(1, &page);
  fontlib_00100630(16, &page);  // no such slot
  EXPECT_EQ(fontlib_00100610(1), &page);
  EXPECT_EQ(fontlib_00100610(16), nullptr);
}

TEST_F(Font, SelectionPointsAtTheGivenBlock) {
  FontFixture font;
  FontContext other;
  init(font);
  ASSERT_EQ(fontlib_001007f0(other.get(), font.data(), font.size(), 16), 0);
  auto* a = static_cast<uint8_t*>(ctx_.get());
  auto* b = static_cast<uint8_t*>(other.get());
  EXPECT_EQ(fontlib_00100780(a), b);
  EXPECT_EQ(static_cast<void*>(tqfont_pPs2Info), a + 364);
  EXPECT_EQ(fontlib_001006a0(b), a);  // font data only
  EXPECT_EQ(static_cast<void*>(tqfont_pFontData), b);
  EXPECT_EQ(static_cast<void*>(tqfont_pDrawState), a + 84);
  EXPECT_EQ(fontlib_00102d60(b), b);  // plus DrawState and StdForm
  EXPECT_EQ(static_cast<void*>(tqfont_pStdForm), b + 144);
  EXPECT_EQ(static_cast<void*>(tqfont_pDefTagMng), a + 168);
  EXPECT_EQ(fontlib_00103840(b), b);  // all but Ps2Info
  EXPECT_EQ(static_cast<void*>(tqfont_pTagMng), b + 232);
  EXPECT_EQ(static_cast<void*>(tqfont_pPs2Info), a + 364);
  EXPECT_EQ(fontlib_00100780(nullptr), b);
  EXPECT_EQ(tqfont_pDrawState, nullptr);
  EXPECT_EQ(fontlib_001032a0(0, "A"), FONT_ERR_NO_FONT);  // nothing selected
}

TEST_F(Font, LayoutStateAndColours) {
  FontFixture font;
  init(font);
  fontlib_00102c60(6, 10, 20);
  fontlib_00102c60(3, 5, 100);  // relative, x only
  float x, y;
  fontlib_00102990(&x, &y);
  EXPECT_EQ(x, 15.0f);
  EXPECT_EQ(y, 20.0f);
  fontlib_00102990(nullptr, &y);
  int h, v;
  fontlib_00102b60(16);
  fontlib_00102910(&h, &v);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(v, 0);
  fontlib_00102b60(128 | 32);
  fontlib_00102910(&h, &v);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(v, 2);

  const uint32_t four[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
  fontlib_00102af0(four);
  fontlib_00102a90(0xAABBCCDD, 0xFF0000FF);
  uint32_t c[4];
  fontlib_001028d0(c);
  EXPECT_EQ(c[0], 0xAA1111DDu);
  EXPECT_EQ(c[3], 0xAA4444DDu);
  const uint32_t nines[4] = {0x99999999, 0x99999999, 0x99999999, 0x99999999};
  fontlib_00102a10(nines, 0x0000FF00);
  fontlib_001028d0(c);
  EXPECT_EQ(c[1], 0xAA2299DDu);
  fontlib_00102b30(0x01020304);
  fontlib_001028d0(c);
  EXPECT_EQ(c[2], 0x01020304u);
  float r[4];
  EXPECT_EQ(fontlib_00103280(r, 1, 2, 3, 4), r);
  EXPECT_EQ(r[3], 4.0f);
  EXPECT_EQ(fontlib_00103280(nullptr, 1, 2, 3, 4), nullptr);
}

TEST_F(Font, GlyphLookupAtRangeEdgesAndGaps) {
  FontFixture font;
  init(font);
  for (uint32_t code : {0x20u, 0x3Fu, 0x41u, 0x59u, 0x8140u, 0x8142u}) {
    const FontGlyph* g = fontlib_001004d0(code);
    ASSERT_NE(g, nullptr) << std::hex << code;
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(g), font.data() + font.glyph_ofs() + 24 * font.index(code));
  }
  // Gaps, beyond the ranges, and a glyph on a page the context has no slot for: the default
  // character's record, and none when the default character has none either.
  const auto* question = font.data() + font.glyph_ofs() + 24 * font.index('?');
  const uint32_t gaps[] = {0u, 0x1Fu, 0x40u, 0x5Bu, 0x813Fu, 0x8143u, 0xFFFFFFFFu, uint32_t{'Z'}};
  for (uint32_t code : gaps)
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(fontlib_001004d0(code)), question) << std::hex << code;
  tqfont_pDrawState->def_char = 0x40;
  for (uint32_t code : gaps) EXPECT_EQ(fontlib_001004d0(code), nullptr) << std::hex << code;
  tqfont_pDrawState->def_char = 'A';
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(fontlib_001004d0('@')),
            font.data() + font.glyph_ofs() + 24 * font.index('A'));

  FontFixture bare(0, false);
  init(bare);
  EXPECT_EQ(fontlib_001004d0('@'), nullptr);
  EXPECT_NE(fontlib_001004d0('A'), nullptr);
}

TEST_F(Font, LookupNeverLeavesTheFontBlock) {
  FontFixture font;
  init(font);
  tqfont_pDrawState->def_char = 0x40;  // no default glyph: each lookup is the code's own
  // The block ends before 'A''s record, which still lies in memory behind it.
  ASSERT_EQ(fontlib_00100650(font.data(), font.glyph_ofs() + 24 * font.index('A')), 0);
  EXPECT_NE(fontlib_001004d0('?'), nullptr);
  EXPECT_EQ(fontlib_001004d0('A'), nullptr);
  // A block that ends inside the range table.
  ASSERT_EQ(fontlib_00100650(font.data(), 32 + 12), 0);
  EXPECT_EQ(fontlib_001004d0(' '), nullptr);
  EXPECT_EQ(fontlib_00100650(font.data(), FONT_HDR_SIZE - 1), FONT_ERR_NO_FONT_GIVEN);
  EXPECT_EQ(fontlib_00100650(nullptr, 100), FONT_ERR_NO_FONT_GIVEN);

  uint8_t* d = font.mutable_data();
  ASSERT_EQ(fontlib_00100650(d, font.size()), 0);
  // More ranges than the block holds: glyph records read as ranges give arbitrary answers,
  // all of them inside the block.
  int16_t count = 1000;
  std::memcpy(d + FONT_HDR_RANGES, &count, 2);
  for (uint32_t code = 0; code < 0x20000; code += 7) {
    auto* g = reinterpret_cast<const uint8_t*>(fontlib_001004d0(code));
    if (g) {
      EXPECT_TRUE(g >= d + font.glyph_ofs() && g + 24 <= d + font.size()) << code;
    }
  }
  count = 3;
  std::memcpy(d + FONT_HDR_RANGES, &count, 2);
  EXPECT_NE(fontlib_001004d0(' '), nullptr);
  const uint32_t far = 0xFFFFFFF0u;
  std::memcpy(d + 32 + 8, &far, 4);  // first range's glyphs far outside
  EXPECT_EQ(fontlib_001004d0(' '), nullptr);
  const uint32_t outside = font.size() + 4;
  std::memcpy(d + FONT_HDR_RANGE_OFS, &outside, 4);
  ASSERT_EQ(fontlib_00100650(d, font.size()), 0);
  EXPECT_EQ(tqfont_pFontData->ranges.get(), nullptr);
  EXPECT_EQ(fontlib_001004d0('A'), nullptr);
}

TEST_F(Font, ReadersByEncoding) {
  FontFixture byte_font(0), wide_font(1);
  init(byte_font);
  const uint8_t bytes[] = {0x81, 0x40, 0xE0, 0x41, 0xA0, 'x', 0};
  const uint8_t* c = bytes;
  EXPECT_EQ(fontlib_00103040(c), 0x8140u);
  EXPECT_EQ(fontlib_00102670(&c), 0x8140u);
  EXPECT_EQ(fontlib_00102670(&c), 0xE041u);
  EXPECT_EQ(fontlib_00102680(c), 0xA0u);  // 0xA0-0xDF are single bytes
  EXPECT_EQ(fontlib_00102670(&c), 0xA0u);
  EXPECT_EQ(fontlib_00102670(&c), uint32_t{'x'});
  EXPECT_EQ(c, bytes + 6);
  // A lead byte cut by the terminator ends the text.
  std::vector<uint8_t> cut = exact("\x81");
  c = cut.data();
  EXPECT_EQ(fontlib_00103040(c), 0u);
  EXPECT_EQ(fontlib_001030a0(&c), 0u);

  const uint16_t units[] = {0x81, 0x40, 0xE0, 0x8140, 0};
  c = reinterpret_cast<const uint8_t*>(units);
  EXPECT_EQ(fontlib_00103090(c), 0x81u);
  for (uint32_t want : {0x81u, 0x40u, 0xE0u, 0x8140u, 0u}) EXPECT_EQ(fontlib_00103110(&c), want);

  // The same bytes draw one double-byte glyph from byte text, and two '?' from 16-bit text.
  open_box(0, 0);
  EXPECT_EQ(fontlib_00103b80("\x81\x40", nullptr, 0), 0);
  ASSERT_EQ(got().size(), 1u);
  EXPECT_EQ(got()[0].rec.page, 1);
  EXPECT_EQ(got()[0].rec.u0, byte_font.u0(0x8140));
  font_capture_clear();
  fontlib_00100650(wide_font.data(), wide_font.size());
  fontlib_00102cd0();
  EXPECT_EQ(fontlib_00103b80(units, nullptr, 0), 0);
  ASSERT_EQ(got().size(), 4u);
  EXPECT_EQ(got()[0].rec.u0, wide_font.u0('?'));
  EXPECT_EQ(got()[1].rec.u0, wide_font.u0('?'));
  EXPECT_EQ(got()[3].rec.u0, wide_font.u0(0x8140));
}

TEST_F(Font, OneGlyphRecordAndTheDefaultCharacter) {
  FontFixture font;
  init(font);
  fontlib_00102bc0(2.0f, 1.5f);
  tqfont_pStdForm->spacing = 3;
  open_box(100, 50);
  EXPECT_EQ(fontlib_00102690('B', tqfont_pStdForm), 0);
  ASSERT_EQ(got().size(), 1u);
  const GlyphDrawRecord& r = got()[0].rec;
  EXPECT_EQ(r.page, 0);
  EXPECT_EQ(r.u0, font.u0('B'));
  EXPECT_EQ(r.u1, font.u0('B') + 1.0f / 64.0f);
  EXPECT_EQ(r.left, 100 - kHalfTexel);
  EXPECT_EQ(r.top, 50 - kHalfTexel);
  EXPECT_EQ(r.right, r.left + 24);               // width 12 x 2
  EXPECT_EQ(r.bottom, r.top + 24);               // 16 x 1.5
  EXPECT_EQ(r.colour.get(), tqfont_pDrawState->colour);
  float x;
  fontlib_00102990(&x, nullptr);
  EXPECT_EQ(x, 100 + 9 * 2 + 3);  // advance x scale + spacing

  // '@' lies in a gap and 'Z' on a page without a slot: both draw the default '?'.
  font_capture_clear();
  fontlib_00102bc0(1, 1);
  tqfont_pStdForm->spacing = 0;
  open_box(0, 0);
  EXPECT_EQ(fontlib_00103b80("@ZA", nullptr, 0), 0);
  ASSERT_EQ(got().size(), 3u);
  EXPECT_EQ(got()[0].rec.u0, font.u0('?'));
  EXPECT_EQ(got()[1].rec.u0, font.u0('?'));
  EXPECT_EQ(pen_x(got()[2]), 12.0f);  // two advances of '?'
}

TEST_F(Font, WithoutADefaultGlyphTheCharacterIsSkipped) {
  FontFixture font(0, false);
  init(font);
  open_box(40, 0);
  EXPECT_EQ(fontlib_00102690('@', tqfont_pStdForm), FONT_ERR_NO_GLYPH);
  float x;
  fontlib_00102990(&x, nullptr);
  EXPECT_EQ(x, 40.0f);
  EXPECT_EQ(fontlib_00103b80("@A", nullptr, 0), 0);
  ASSERT_EQ(got().size(), 1u);
  EXPECT_EQ(pen_x(got()[0]), 40.0f);
  float w = 0;
  EXPECT_EQ(fontlib_00103ea0(&w, nullptr, nullptr, 0, "@A", 0, 0, nullptr), FONT_ERR_NO_GLYPH);
  EXPECT_EQ(w, 10.0f);
}

TEST_F(Font, CentredLayoutPlacesTheBoxAndEachLine) {
  FontFixture font;
  init(font);
  fontlib_00102b60(32);
  fontlib_00102c60(6, 320, 100);
  EXPECT_EQ(fontlib_001032a0(0, "AAAAAAAAAA\nAAAAAA"), 0);
  const float* box = fontlib_00102870();
  EXPECT_EQ(box[0], 270.0f);
  EXPECT_EQ(box[1], 100.0f);
  EXPECT_EQ(box[2], 370.0f);
  EXPECT_EQ(box[3], 132.0f);
  ASSERT_EQ(got().size(), 16u);
  EXPECT_EQ(pen_x(got()[0]), 270.0f);
  EXPECT_EQ(pen_x(got()[10]), 290.0f);
  EXPECT_EQ(pen_y(got()[10]), 116.0f);

  // Vertical centring, and right alignment of the narrower line.
  font_capture_clear();
  fontlib_00102b60(128 | 16);
  fontlib_00102c60(6, 320, 100);
  EXPECT_EQ(fontlib_001032a0(0, "AAAAAAAAAA\nAAAAAA"), 0);
  EXPECT_EQ(pen_x(got()[0]), 320.0f);
  EXPECT_EQ(pen_y(got()[0]), 84.0f);
  EXPECT_EQ(pen_x(got()[10]), 360.0f);
}

TEST_F(Font, LinesBeyondTheLayoutsWidthsStartAtTheLineStart) {
  FontFixture font;
  init(font);
  fontlib_00102b60(32);
  fontlib_00102c60(6, 0, 0);
  std::string text = "AA";
  for (int i = 0; i <= FONT_LAYOUT_LINES; ++i) text += "\nA";
  EXPECT_EQ(fontlib_001032a0(0, text.c_str()), 0);
  ASSERT_EQ(got().size(), 2u + FONT_LAYOUT_LINES + 1);
  const float start = fontlib_00102870()[0];
  EXPECT_EQ(pen_x(got()[2 + FONT_LAYOUT_LINES - 2]), start + 5);  // last line with a width
  EXPECT_EQ(pen_x(got()[2 + FONT_LAYOUT_LINES - 1]), start);

  float widths[3] = {-1, -1, -1};
  int n = fontlib_00103ea0(nullptr, nullptr, widths, 2, "A\nAA\nA", 0, 0, nullptr);
  EXPECT_EQ(n, 7);  // bytes up to and including the terminator
  EXPECT_EQ(widths[0], 10.0f);
  EXPECT_EQ(widths[1], 20.0f);
  EXPECT_EQ(widths[2], -1.0f);
}

TEST_F(Font, LayoutInsideABoxSetBeforehand) {
  FontFixture font;
  init(font);
  fontlib_00102b60(128);  // vertical centre
  fontlib_00102c20(0, 0, 25, 100);
  EXPECT_EQ(fontlib_001032a0(1, "AAA"), 0);
  ASSERT_EQ(got().size(), 3u);
  // Two lines of 16 in a box 100 high; the third 'A' wraps to the second.
  EXPECT_EQ(pen_y(got()[0]), 34.0f);
  EXPECT_EQ(pen_x(got()[2]), 0.0f);
  EXPECT_EQ(pen_y(got()[2]), 50.0f);
}

TEST_F(Font, BoxRulesForWrapsAndLineBreaks) {
  FontFixture font;
  init(font);
  // The third 'A' wraps onto a line below the bottom: still drawn, and the loop goes on.
  fontlib_00102c20(0, 0, 25, 16);
  fontlib_00102a00(16);
  EXPECT_EQ(fontlib_00103b80("AAA", nullptr, 0), 0);
  ASSERT_EQ(got().size(), 3u);
  EXPECT_EQ(pen_x(got()[2]), 0.0f);
  EXPECT_EQ(pen_y(got()[2]), 16.0f);
  fontlib_00102c20(0, 0, 25, 16);
  fontlib_00102c60(2, 20, 0);
  EXPECT_EQ(fontlib_00102690('A', tqfont_pStdForm), FONT_ERR_BOX);

  // A line break whose next line ends below the bottom stops the loop.
  font_capture_clear();
  fontlib_00102c20(0, 0, 25, 16);
  EXPECT_EQ(fontlib_00103b80("A\nA", nullptr, 0), FONT_ERR_BOX);
  EXPECT_EQ(got().size(), 1u);

  // Aligned text does not wrap: the character that does not fit is not drawn.
  font_capture_clear();
  fontlib_00102b60(16);
  fontlib_00102c20(0, 0, 25, 100);
  EXPECT_EQ(fontlib_00102690('A', tqfont_pStdForm), 0);
  EXPECT_EQ(fontlib_00102690('A', tqfont_pStdForm), 0);
  EXPECT_EQ(fontlib_00102690('A', tqfont_pStdForm), FONT_ERR_BOX);
  EXPECT_EQ(got().size(), 2u);

  // Measuring inside a box wraps the same way and records the line below the box.
  fontlib_00102b60(0);
  const float box[4] = {0, 0, 25, 16};
  float w, h, widths[2];
  EXPECT_EQ(fontlib_00103ea0(&w, &h, widths, 2, "AAA", 0, 0, box), FONT_ERR_BOX);
  EXPECT_EQ(widths[0], 20.0f);
  EXPECT_EQ(widths[1], 10.0f);
  EXPECT_EQ(h, 32.0f);
  EXPECT_EQ(fontlib_00103ea0(&w, &h, nullptr, 0, "A\nA", 0, 0, box), FONT_ERR_BOX);
}

TEST_F(Font, BoldAndItalic) {
  FontFixture font;
  init(font);
  open_box(0, 0);
  EXPECT_EQ(fontlib_00103b80("#bA#bA", nullptr, 0), 0);
  ASSERT_EQ(got().size(), 3u);
  EXPECT_EQ(pen_x(got()[0]), 0.0f);
  EXPECT_EQ(pen_x(got()[1]), 1.0f);
  EXPECT_EQ(pen_y(got()[1]), 0.0f);
  EXPECT_EQ(pen_x(got()[2]), 11.0f);
  float w;
  fontlib_00103ea0(&w, nullptr, nullptr, 0, "#bA#bA", 0, 0, nullptr);
  EXPECT_EQ(w, 21.0f);

  font_capture_clear();
  fontlib_00102bc0(2, 2);
  open_box(0, 0);
  EXPECT_EQ(fontlib_00103b80("#iA#iA", nullptr, 0), 0);
  ASSERT_EQ(got().size(), 2u);
  EXPECT_EQ(got()[0].shear, 6.0f);
  EXPECT_EQ(got()[1].shear, 0.0f);
  // Italic lines measure the shear less.
  fontlib_00104370(nullptr, 0);
  fontlib_00103ea0(&w, nullptr, nullptr, 0, "AA", 0, 0, nullptr);
  EXPECT_EQ(w, 40.0f - 6.0f);
}

TEST_F(Font, TagsDoubleHashAndUnknown) {
  FontFixture font;
  init(font);
  open_box(0, 0);
  EXPECT_EQ(fontlib_00103b80("A##B", nullptr, 0), 0);
  ASSERT_EQ(got().size(), 3u);
  EXPECT_EQ(got()[1].rec.u0, font.u0('#'));
  EXPECT_EQ(got()[2].rec.u0, font.u0('B'));

  font_capture_clear();
  open_box(0, 0);
  EXPECT_EQ(fontlib_00103b80("A#zB", nullptr, 0), FONT_ERR_UNKNOWN_TAG);
  ASSERT_EQ(got().size(), 2u);
  EXPECT_EQ(pen_x(got()[1]), 10.0f);
  float w;
  EXPECT_EQ(fontlib_00103ea0(&w, nullptr, nullptr, 0, "A#zB", 0, 0, nullptr), FONT_ERR_UNKNOWN_TAG);
  EXPECT_EQ(w, 22.0f);
  EXPECT_EQ(fontlib_00103ea0(&w, nullptr, nullptr, 0, "A##B", 0, 0, nullptr), 5);
  EXPECT_EQ(w, 30.0f);
}

TEST_F(Font, ColourAndAlphaTagsWithMasks) {
  FontFixture font;
  init(font);
  open_box(0, 0);
  EXPECT_EQ(fontlib_00103b80("#c[FF8040]A#cB", nullptr, 0), 0);
  ASSERT_EQ(got().size(), 2u);
  EXPECT_EQ(got()[0].colour[0], 0x7F4080FFu);
  EXPECT_EQ(got()[0].colour[3], 0x7F4080FFu);
  EXPECT_EQ(got()[1].colour[2], 0x7F7F7F7Fu);

  // Alpha inside colour; closing alpha takes it back from the colours the colour tag saved.
  font_capture_clear();
  EXPECT_EQ(fontlib_00103b80("#c_102030]#a_40]A#aB#cC", nullptr, 0), 0);
  ASSERT_EQ(got().size(), 3u);
  EXPECT_EQ(got()[0].colour[1], 0x40302010u);
  EXPECT_EQ(got()[1].colour[1], 0x7F302010u);
  EXPECT_EQ(got()[2].colour[1], 0x7F7F7F7Fu);

  // A narrower mask keeps the other channels.
  font_capture_clear();
  tqfont_pDefTagMng->mask = 0x0000FF00;
  EXPECT_EQ(fontlib_00103b80("#c[FF8040 and more]A#a[30]B#a#cC", nullptr, 0), 0);
  ASSERT_EQ(got().size(), 3u);
  EXPECT_EQ(got()[0].colour[0], 0x7F7F807Fu);
  EXPECT_EQ(got()[1].colour[0], 0x30008000u);  // alpha & ~(mask >> 24), the rest & mask
  EXPECT_EQ(got()[2].colour[0], 0x7F7F7F7Fu);
  EXPECT_EQ(tqfont_pDefTagMng->style & (FONT_STYLE_COLOUR | FONT_STYLE_ALPHA), 0);

  // Measuring skips the tags' arguments.
  float w;
  EXPECT_GT(fontlib_00103ea0(&w, nullptr, nullptr, 0, "#c[FF8040]A#cB", 0, 0, nullptr), 0);
  EXPECT_EQ(w, 22.0f);
}

TEST_F(Font, NonHexDigitStopsTheLoop) {
  FontFixture font;
  init(font);
  open_box(0, 0);
  EXPECT_EQ(fontlib_00103b80("A#c[12G456]B", nullptr, 0), FONT_ERR_HEX);
  EXPECT_EQ(got().size(), 1u);
  EXPECT_EQ(fontlib_00103b80("#a[4", nullptr, 0), FONT_ERR_HEX);
}

TEST_F(Font, TextsCutInsideTagsEndAtTheirTerminator) {
  FontFixture font;
  init(font);
  struct Case {
    const char* text;
    int draw;
  } cases[] = {{"A#c[12", FONT_ERR_HEX}, {"A#c[123456", 0}, {"A#a[", FONT_ERR_HEX}, {"A#", 0},
               {"A#r", 0}, {"A#r[BB", 0}, {"A#r[B]C", 0}, {"A\x81", 0}, {"A#c[123456]#c", 0}};
  for (const Case& c : cases) {
    fontlib_reset();
    init(font);
    std::vector<uint8_t> t = exact(c.text);
    open_box(0, 0);
    EXPECT_EQ(fontlib_00103b80(t.data(), nullptr, 0), c.draw) << c.text;
    EXPECT_GT(fontlib_00103ea0(nullptr, nullptr, nullptr, 0, t.data(), 0, 0, nullptr), 0) << c.text;
  }
}

TEST_F(Font, RubyOverItsBaseText) {
  FontFixture font;
  init(font);
  StdForm& ruby = tqfont_pDefTagMng->ruby;
  ruby.xscale = ruby.yscale = 0.5f;
  ruby.line_height = 8;
  fontlib_00103640(1);
  const char* text = "#r[AA]BBB#rA";
  float w = 0;
  EXPECT_EQ(fontlib_001034d0(&w, nullptr, nullptr, 0, text, 0, 0, nullptr), 13);
  EXPECT_EQ(w, 46.0f);  // the base text and the last A; the ruby text does not count
  float pitch;
  fontlib_001028b0(&pitch);
  EXPECT_EQ(pitch, 24.0f);

  fontlib_00102c20(100, 50, 10000, 10000);
  EXPECT_EQ(fontlib_00103b80(text, nullptr, 0), 0);
  ASSERT_EQ(got().size(), 6u);
  // Ruby text: R = 10, B = 36, so it starts at 100 + (36 - 10) / 2 on the pen's line.
  EXPECT_EQ(pen_x(got()[0]), 113.0f);
  EXPECT_EQ(pen_x(got()[1]), 118.0f);
  EXPECT_EQ(pen_y(got()[0]), 50.0f);
  EXPECT_EQ(got()[0].rec.bottom - got()[0].rec.top, 8.0f);
  // Base text from the saved x, lowered by the ruby line.
  EXPECT_EQ(pen_x(got()[2]), 100.0f);
  EXPECT_EQ(pen_x(got()[4]), 118.0f);
  EXPECT_EQ(pen_y(got()[2]), 58.0f);
  EXPECT_EQ(got()[2].rec.bottom - got()[2].rec.top, 16.0f);
  EXPECT_EQ(pen_x(got()[5]), 127.0f);
  EXPECT_EQ(tqfont_pDefTagMng->style, 0);

  // Without ruby alignment the ruby text starts at the saved x.
  font_capture_clear();
  fontlib_00103640(0);
  fontlib_00102c20(100, 50, 10000, 10000);
  EXPECT_EQ(fontlib_00103b80(text, nullptr, 0), 0);
  EXPECT_EQ(pen_x(got()[0]), 100.0f);
}

TEST_F(Font, TagTableFills) {
  FontFixture font;
  init(font);
  EXPECT_EQ(tqfont_pTagMng->count, 5u);
  const uint32_t order[] = {'r', 'c', 'a', 'b', 'i'};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tqfont_pTagMng->entry[i].tag, order[i]);
  EXPECT_EQ(tqfont_pTagMng->entry[4].fn.get(), fontlib_00104370);
  EXPECT_EQ(fontlib_00103670(2), 0);
  EXPECT_EQ(fontlib_00103670(31), 0);
  EXPECT_EQ(tqfont_pTagMng->count, 11u);
  // The call whose last entry reaches 16 reports the full table; the entry is registered.
  EXPECT_EQ(fontlib_00103670(31), FONT_ERR_TAGS_FULL);
  EXPECT_EQ(tqfont_pTagMng->count, 16u);
  EXPECT_EQ(tqfont_pTagMng->entry[15].tag, uint32_t{'i'});
  EXPECT_EQ(fontlib_00103670(8), FONT_ERR_TAGS_FULL);
  EXPECT_EQ(tqfont_pTagMng->count, 16u);

  // Reaching 16 in the middle of a call stops it there.
  init(font);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(fontlib_00103670(31), 0);
  EXPECT_EQ(tqfont_pTagMng->count, 15u);
  EXPECT_EQ(fontlib_00103670(31), FONT_ERR_TAGS_FULL);
  EXPECT_EQ(tqfont_pTagMng->count, 16u);
  EXPECT_EQ(tqfont_pTagMng->entry[15].tag, uint32_t{'r'});
}

}  // namespace
