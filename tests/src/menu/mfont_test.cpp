// Menu font: measuring and the attribute table, Shift-JIS ranges, control codes, fades and
// spacing as the kicked sprites show them, texture-font runs against the packet buffer's end, the
// glyph font's upload and packet per glyph from a synthetic font data block, and the fixed place
// of attribute 6's image.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/gfx/draw.h"
#include "src/menu/mdata.h"
#include "src/menu/mdraw.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"
#include "src/menu/mmm.h"
#include "src/menu/mtex.h"
#include "tests/support/game_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_kicks.h"
#include "tests/support/menu_tex.h"
#include "tests/support/rq_fresh.h"

namespace {

using menufix::LowCopy;
using menufix::menu_tm2;
using menufix::MenuTm2;
using Words = std::vector<uint32_t>;

alignas(64) uint8_t g_kind0[512 * 1024];
alignas(16) uint8_t g_plain[2 * MDRAW_BUFF_BYTES];

// ---- measuring ----

TEST(MenuFontMeasure, CountsLinesAndWidths) {
  struct Case {
    const char* text;
    int width, height, count;
  };
  for (const Case& c : {Case{"A<BR>B", 1, 2, 2}, Case{"", 0, 1, 0}, Case{nullptr, 0, 0, 0},
                        Case{"AB CD<BR>E", 5, 2, 6}, Case{"<COLOR>FF0000RED<ALPHA>40x", 4, 1, 4},
                        Case{"\x82\x60<BR><BR>", 1, 3, 1}, Case{"AB<BR", 2, 1, 2}}) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(DF_MFONT_GetWidth(c.text), c.width);
    EXPECT_EQ(DF_MFONT_GetHeight(c.text), c.height);
    EXPECT_EQ(DF_MFONT_GetCharCount(c.text), c.count);
  }
  struct WCase {
    const char* text;
    int attribute;
    uint32_t flags;
    int size;
  };
  for (const WCase& c : {WCase{"a i", 0, 0, 12 + 6 + 6}, WCase{"a i", 0, MFONT_WIDE, 12 + 12 + 12},
                         WCase{"AB", 2, MFONT_HALF, 8 + 8}, WCase{"A<BR>B", 0, 0, 6 * 12},
                         WCase{"\x82\x60" "A", 1, 0, 14 + 14}, WCase{"\x82", 1, 0, 14},
                         WCase{"ABC", 9, 0, 0}, WCase{nullptr, 0, 0, 0}, WCase{"l1", 6, 0, 6 + 6}}) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(DF_MFONT_GetStringWSize(c.text, c.attribute, c.flags), c.size);
  }
}

TEST(MenuFontMeasure, AttributeTableAndWideSpacing) {
  stMFontAttr a{};
  DF_MFONT_SetFontAttr(&a, 3);
  EXPECT_EQ((std::vector<int>{a.w, a.h, a.adv, a.lineH, a.spaceAdv, a.narrowW, a.narrowLead, a.attr}),
            (std::vector<int>{18, 18, 18, 18, 10, 20, 0, 3}));
  EXPECT_EQ(a.flags, MFONT_SHADOW);
  stMFontAttr b{};
  b.flags = MFONT_WIDE | MFONT_NO_SHADOW;
  DF_MFONT_SetFontAttr(&b, 0);
  EXPECT_EQ((std::vector<int>{b.spaceAdv, b.narrowLead}), (std::vector<int>{12, 6}));
  EXPECT_EQ(b.flags & MFONT_SHADOW, 0u);
  stMFontAttr c{};
  c.w = 77;
  DF_MFONT_SetFontAttr(&c, 12);  // no row: only the attribute is kept
  EXPECT_EQ((std::vector<int>{c.w, c.attr}), (std::vector<int>{77, 12}));
}

TEST(MenuFontMeasure, ShiftJisRangesToGlyphIndexes) {
  DF_MFONT_Init();
  struct Case {
    uint16_t code;
    int index;  // -1: outside every range
  };
  for (const Case& c : {Case{0x889F, 0}, Case{0x8940, 94}, Case{0x9872, 2964}, Case{0x829F, 2972},
                        Case{0x8340, 3062}, Case{0x8396, 3147}, Case{0x824F, 3212}, Case{0x8281, 3182},
                        Case{0x8260, 3152}, Case{0x8754, 3222}, Case{0x8140, 3303}, Case{0x81F4, 3482},
                        Case{0x83BF, 3262}, Case{0x839F, 3232}, Case{0x8259, -1}, Case{0x9873, -1},
                        Case{0x8540, -1}, Case{0x8100, -1}}) {
    const unsigned char s[2] = {uint8_t(c.code >> 8), uint8_t(c.code)};
    int index = -1;
    EXPECT_EQ(__MFONT_SJIS2Offset(s, &index), c.index >= 0 ? 1 : 0) << std::hex << c.code;
    if (c.index >= 0) {
      EXPECT_EQ(index, c.index) << std::hex << c.code;
    }
  }
  for (auto [ch, sjis] : std::vector<std::pair<unsigned char, uint32_t>>{
           {'A', 0x8260}, {'z', 0x829A}, {'0', 0x824F}, {'?', 0x8148}, {']', 0x8176}, {'^', 0x81A1}, {0xE0, 0}})
    EXPECT_EQ(__MFONT_Ascii2SJIS(ch), sjis) << int(ch);
}

// ---- drawing ----

// A sprite as the font sends it: the blend in force, its colour and corners in 1/16 units.
struct Glyph {
  uint32_t blend;
  uint32_t r, g, b, a;
  int u0, v0, x0, y0, u1, v1, x1, y1;
};

std::vector<Glyph> glyphs_of(const Words& w) {
  std::vector<Glyph> out;
  uint32_t blend = 0;
  size_t q = 0;
  const size_t n = w.size() / 4;
  while (q < n) {
    const uint32_t nloop = w[4 * q] & 0x7FFF, nreg = w[4 * q + 1] >> 28;
    const uint64_t regs = w[4 * q + 2] | uint64_t(w[4 * q + 3]) << 32;
    ++q;
    if (regs == 0xE && nreg == 1) {
      for (uint32_t i = 0; i < nloop && q < n; ++i, ++q)
        if (w[4 * q + 2] == 0x42) blend = w[4 * q];
      continue;
    }
    for (uint32_t i = 0; i < nloop && q + nreg <= n; ++i) {
      Glyph g{blend, w[4 * q], w[4 * q + 1], w[4 * q + 2], w[4 * q + 3],
              int(w[4 * q + 4]), int(w[4 * q + 5]), int(w[4 * q + 8]), int(w[4 * q + 9]),
              int(w[4 * q + 12]), int(w[4 * q + 13]), int(w[4 * q + 16]), int(w[4 * q + 17])};
      out.push_back(g);
      q += nreg;
    }
  }
  return out;
}

class MenuFontDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    menufix::fresh_menu_drawing(g_plain, g_kind0, sizeof g_kind0);
    DF_MFONT_Init();
    MenuMng.block4010 = nullptr;
  }
  void TearDown() override {
    MenuTex_UnRegisterJfont();
    MenuMng.block4010 = nullptr;
    MenuTex_Clear();
    DF_MMM_Init();
    DF_MDRAW_Reset();
  }
  void register_atlas() {
    atlas_ = std::make_unique<LowCopy>(packed_file({{1008, menu_tm2(MenuTm2{0x13, 8, 8}), ""}}));
    ASSERT_EQ(MenuTex_RegisterBndTexture(atlas_->data(), atlas_->size()), 1);
  }
  // A font data block with the given glyph pages (4-bit, 256 x 256, as TM2 images); page 0 is
  // also the font's first image.
  void font_block(std::vector<int> pages) {
    std::vector<std::optional<std::string>> entries(19);
    for (int p : pages) {
      MenuTm2 s{0x14, 8, 8};
      s.tbp = 0x1000;
      s.tbw = 4;
      s.cbp = 0x2000;
      s.seed = 7 + p;
      entries[size_t(p)] = menu_tm2(s);
    }
    font_ = std::make_unique<LowCopy>(menufix::mdata_block(entries));
    MenuMng.block4010 = font_->data();
    MenuTex_RegisterJfont();
  }
  static stMFontAttr attr(int attribute, const char* text, uint32_t flags = 0) {
    stMFontAttr a{};
    a.flags = flags;
    DF_MFONT_SetFontAttr(&a, attribute);
    a.x = 100;
    a.y = 50;
    a.r = 0x40;
    a.g = 0x50;
    a.b = 0x60;
    a.a = 0x80;
    a.text = text;
    return a;
  }
  // The glyphs drawn additively (not the shadows) of a packet, and of every packet.
  static void additive(const MenuKick& k, std::vector<Glyph>* out) {
    if (!k.madr) return;
    for (const Glyph& g : glyphs_of(k.words))
      if (g.blend == 0x48) out->push_back(g);
  }
  static std::vector<Glyph> drawn(const MenuKickCapture& cap) {
    std::vector<Glyph> out;
    for (const MenuKick& k : cap.kicks) additive(k, &out);
    return out;
  }
  std::unique_ptr<LowCopy> atlas_, font_;
};

TEST_F(MenuFontDraw, TextureFontCellsSpacingAndControlCodes) {
  register_atlas();
  MenuKickCapture cap;
  const stMFontAttr a = attr(0, "Ai<BR>B<COLOR>FF<ALPHA>8 ?");
  DF_MFONT_Draw(&a, 0);
  // ALPHA_1 and TEST_1 first.
  ASSERT_GE(cap.kicks.size(), 2u);
  EXPECT_EQ(cap.kicks[0].words[4], 0x44u);
  EXPECT_EQ((Words{cap.kicks[1].words[4], cap.kicks[1].words[6]}), (Words{0x3000F, 0x47}));
  const auto g = drawn(cap);
  ASSERT_EQ(g.size(), 4u);
  // Filtered corners: -8 in X, -3 in Y, texels as they are.
  auto X = [](int x) { return x * 16 + 0x6C00 - 8; };
  auto Y = [](int y) { return (y + 1824) * 16 - 3; };
  // 'A': cell 0 of attribute 0's atlas (v 210).
  EXPECT_EQ((std::vector<int>{g[0].u0, g[0].v0, g[0].u1, g[0].v1, g[0].x0, g[0].y0, g[0].x1, g[0].y1}),
            (std::vector<int>{0, 210 * 16, 12 * 16, 220 * 16, X(100), Y(50), X(112), Y(60)}));
  // 'i' is narrow: 6 wide, its texels cut to 6.
  EXPECT_EQ((std::vector<int>{g[1].u0, g[1].u1, g[1].x0, g[1].x1}),
            (std::vector<int>{8 * 12 * 16, (8 * 12 + 6) * 16, X(112), X(118)}));
  // A line break: back to the caller's x, one line lower.
  EXPECT_EQ((std::vector<int>{g[2].x0, g[2].y0}), (std::vector<int>{X(100), Y(60)}));
  EXPECT_EQ((Words{g[2].r, g[2].g, g[2].b, g[2].a}), (Words{0x40, 0x50, 0x60, 0x80}));
  // COLOR with two digits is red; ALPHA with one digit is 0x80; the space advances 6; '?' is the
  // first punctuation cell (36).
  EXPECT_EQ((Words{g[3].r, g[3].g, g[3].b, g[3].a}), (Words{0xFF, 0x00, 0x00, 0x80}));
  EXPECT_EQ((std::vector<int>{g[3].u0, g[3].v0, g[3].x0}), (std::vector<int>{(36 % 21) * 12 * 16, (210 + 10) * 16, X(112 + 6)}));
}

TEST_F(MenuFontDraw, WideSpacingFadeAndShadows) {
  register_atlas();
  {
    // With wide spacing 'i' moves right by 12 - 6 and then takes its 6: a full cell.
    MenuKickCapture cap;
    const stMFontAttr a = attr(0, "AiB", MFONT_WIDE);
    DF_MFONT_Draw(&a, 0);
    const auto g = drawn(cap);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ((std::vector<int>{(g[1].x0 - g[0].x0) / 16, (g[1].x1 - g[1].x0) / 16, (g[2].x0 - g[0].x0) / 16}),
              (std::vector<int>{18, 6, 24}));
  }
  {
    MenuKickCapture cap;
    stMFontAttr a = attr(1, "ABCDEFGH");
    a.fadeStart = 2;
    a.fadeEnd = 6;
    a.a = 0x60;
    DF_MFONT_Draw(&a, 1);
    const auto g = drawn(cap);
    ASSERT_EQ(g.size(), 8u);
    std::vector<uint32_t> alpha;
    for (const Glyph& x : g) alpha.push_back(x.a);
    EXPECT_EQ(alpha, (std::vector<uint32_t>{0x60, 0x60, 0x60, 0x48, 0x30, 0x18, 0, 0}));
    // Shadows: subtractive grey, one pixel right and down, the glyph's alpha.
    std::vector<Glyph> shadows;
    for (const MenuKick& k : cap.kicks)
      for (const Glyph& x : glyphs_of(k.words))
        if (x.blend == 0x42) shadows.push_back(x);
    ASSERT_EQ(shadows.size(), 8u);
    EXPECT_EQ((Words{shadows[4].r, shadows[4].g, shadows[4].b, shadows[4].a}), (Words{0x50, 0x50, 0x50, 0x30}));
    EXPECT_EQ((std::vector<int>{shadows[0].x0 - g[0].x0, shadows[0].y0 - g[0].y0}), (std::vector<int>{16, 16}));
    // Without the fade flag the same record draws every glyph whole.
    cap.kicks.clear();
    DF_MFONT_Draw(&a, 0);
    EXPECT_EQ(drawn(cap).back().a, 0x60u);
  }
}

TEST_F(MenuFontDraw, LongTextureRunsSplitBeforeTheBufferEnd) {
  register_atlas();
  MenuKickCapture cap;
  static char text[201];  // read by its game address
  std::memset(text, 'W', 200);
  const stMFontAttr a = attr(2, text);
  DF_MFONT_Draw(&a, 0);
  size_t glyphs = 0, packets = 0;
  for (const MenuKick& k : cap.kicks) {
    if (k.qwc <= 1 + 2) continue;  // register writes
    ++packets;
    EXPECT_LT(k.qwc, 384u);
    std::vector<Glyph> g;
    additive(k, &g);
    glyphs += g.size();
  }
  EXPECT_EQ(glyphs, 200u);
  EXPECT_EQ(packets, 9u);  // 23 glyphs with their shadows fill a buffer
}

TEST_F(MenuFontDraw, GlyphFontUploadsAndDrawsEachGlyph) {
  font_block({0, 16, 18});
  stMenuTexHead head;
  ASSERT_EQ(MenuTex_StandbyTexture(0x10000, &head), 1);
  const uint32_t tbp = uint32_t(head.tex0 & 0x3FFF);
  MenuKickCapture cap;
  const stMFontAttr a = attr(2, "AB", MFONT_SJIS);
  DF_MFONT_Draw(&a, 0);
  // ALPHA, TEST, the page's head, then an upload and a packet per glyph, then ALPHA again.
  ASSERT_EQ(cap.kicks.size(), 8u);
  EXPECT_EQ(cap.kicks[2].qwc, 3u);
  for (int i : {3, 5}) {
    const MenuKick& up = cap.kicks[size_t(i)];
    EXPECT_EQ(up.madr, 0u);
    EXPECT_EQ(up.words[9], tbp | 1u << 16 | 0x14u << 24);
    EXPECT_EQ((Words{up.words[16], up.words[17]}), (Words{32, 32}));
    EXPECT_EQ(up.words[29], gaddr(MFontBuff));
    const auto g = glyphs_of(cap.kicks[size_t(i) + 1].words);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ((Words{g[0].blend, g[0].r, g[0].a}), (Words{0x42, 0x50, 0x60}));  // alpha x 96 / 128
    EXPECT_EQ((Words{g[1].blend, g[1].r, g[1].a}), (Words{0x48, 0x40, 0x60}));
    EXPECT_EQ(cap.kicks[size_t(i) + 1].words[6], 0x3Fu);  // TEXFLUSH first
  }
  EXPECT_EQ(cap.kicks[7].words[4], 0x44u);
  // 'B' is glyph 3153: page 16, glyph 17 there (band 1, column 3).
  const uint8_t* page = static_cast<const uint8_t*>(DF_MDATA_GetData(font_->data(), 16));
  for (int row = 0; row < 32; ++row) {
    std::string want(16, '\0');
    if (row < 18) want.assign(reinterpret_cast<const char*>(page + 32 + 2304 + 27 + row * 128), 16);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(MFontBuff + row * 16), 16), want) << row;
  }
  // Half-width: from page 18, half as wide, advancing half.
  cap.kicks.clear();
  const stMFontAttr h = attr(2, "AB", MFONT_SJIS | MFONT_HALF);
  DF_MFONT_Draw(&h, 0);
  const auto g = drawn(cap);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ((std::vector<int>{(g[0].x1 - g[0].x0) / 16, (g[1].x0 - g[0].x0) / 16}), (std::vector<int>{8, 8}));
  // 'B' - 0x21 = 33: the right half of its cell.
  EXPECT_EQ(g[1].u0, g[0].u0 + 9 * 16);
}

TEST_F(MenuFontDraw, BadCodesAndMissingPagesEndTheRun) {
  font_block({0, 16});
  MenuKickCapture cap;
  // 0x8540 is in no range: 'A' is drawn, the run ends, 'B' starts the next one.
  const stMFontAttr a = attr(2, "A\x85\x40" "B\x88", MFONT_SJIS);
  DF_MFONT_Draw(&a, 0);
  size_t heads = 0;
  for (const MenuKick& k : cap.kicks) heads += k.qwc == 3;
  EXPECT_EQ(drawn(cap).size(), 2u);
  EXPECT_EQ(heads, 2u);
  // Hiragana live on page 15, which this block does not hold.
  cap.kicks.clear();
  const stMFontAttr b = attr(2, "\x82\xA0" "A", MFONT_SJIS);
  DF_MFONT_Draw(&b, 0);
  EXPECT_EQ(drawn(cap).size(), 1u);
  // A font data block without glyph pages draws no glyph-font text; nor does a missing record.
  font_block({});
  cap.kicks.clear();
  DF_MFONT_Draw(&a, 0);
  EXPECT_TRUE(drawn(cap).empty());
  stMFontAttr none = attr(2, nullptr);
  DF_MFONT_Draw(&none, 0);
  DF_MFONT_Draw(nullptr, 0);
  none = attr(9, "A");
  DF_MFONT_Draw(&none, 0);
  EXPECT_TRUE(drawn(cap).empty());
}

TEST_F(MenuFontDraw, TextInTheRecordEndsWithItsArea) {
  register_atlas();
  MenuKickCapture cap;
  static stMFontAttr a;  // the render queue reads the text by its game address
  a = attr(0, nullptr);
  std::memset(a.textArea, 'A', sizeof a.textArea);
  a.text = a.textArea;
  a.z = 0x41414141;
  DF_MFONT_Draw(&a, 0);
  EXPECT_EQ(drawn(cap).size(), size_t(MFONT_TEXT_AREA));
}

TEST_F(MenuFontDraw, AttributeSixDrawsTheFontImageAtItsFixedPlace) {
  MenuKickCapture cap;
  font_block({0});
  // Registering the font category puts its first image and CLUT in place.
  ASSERT_EQ(cap.kicks.size(), 2u);
  EXPECT_EQ(cap.kicks[0].words[9] & 0x3FFF, 0x3CC0u);
  EXPECT_EQ(cap.kicks[1].words[9] & 0x3FFF, 0x3DA0u);
  cap.kicks.clear();
  const stMFontAttr a = attr(6, "1x");
  DF_MFONT_Draw(&a, 0);
  const MenuKick* run = nullptr;
  for (const MenuKick& k : cap.kicks)
    if (k.madr && k.qwc > 3) run = &k;
  ASSERT_NE(run, nullptr);
  const uint64_t tex0 = run->words[8] | uint64_t(run->words[9]) << 32;
  EXPECT_EQ(tex0 & 0x3FFF, 0x3CC0u);
  EXPECT_EQ((tex0 >> 37) & 0x3FFF, 0x3DA0u);
  const auto g = drawn(cap);
  ASSERT_EQ(g.size(), 2u);
  // '1' is narrow for attribute 6 (cell 0x31 - 0x21 = 16), 'x' is cell 0x57.
  EXPECT_EQ((std::vector<int>{g[0].u0 / 16, (g[0].u1 - g[0].u0) / 16, g[1].u0 / 16, g[1].v0 / 16}),
            (std::vector<int>{160, 6, (0x57 % 25) * 10, (0x57 / 25) * 20}));
  // The upload is not repeated until the texture cache is invalidated.
  size_t uploads = 0;
  for (const MenuKick& k : cap.kicks) uploads += k.madr == 0;
  EXPECT_EQ(uploads, 0u);
  MenuTex_InvalidateCache();
  cap.kicks.clear();
  DF_MFONT_Draw(&a, 0);
  DF_MFONT_Draw(&a, 0);
  for (const MenuKick& k : cap.kicks) uploads += k.madr == 0;
  EXPECT_EQ(uploads, 2u);
}

// The font data comes from the disc: an attribute-6 image whose pixels, CLUT or head do not lie in
// its block is neither sent nor pointed at its fixed place, and the text is passed over.
TEST_F(MenuFontDraw, DamagedAttributeSixImageIsNeitherSentNorRewritten) {
  const std::string image = menu_tm2(MenuTm2{0x14, 3, 3});  // 8 x 8 4-bit: 128 bytes with the CLUT
  std::string huge = image;                                  // claims 1024 x 1024 pixels
  uint64_t tex0;
  std::memcpy(&tex0, huge.data() + 16, 8);
  tex0 = (tex0 & ~(uint64_t(0xFF) << 26)) | uint64_t(10) << 26 | uint64_t(10) << 30;
  std::memcpy(huge.data() + 16, &tex0, 8);
  const uint32_t halfMeg = 0x80000;
  std::memcpy(huge.data() + 4, &halfMeg, 4);
  MenuTm2 far{0x14, 3, 3};
  far.data_size = 0x100000;  // the CLUT 1 MB on
  const size_t whole = menufix::mdata_block({image}).size();
  menufix::MDataOptions nearEnd;
  nearEnd.offsets = {{0, uint32_t(whole - 8)}};  // the head's TEX0 would lie past the end
  const struct {
    const char* name;
    std::string block;
  } cases[] = {
      {"pixels past the block", menufix::mdata_block({huge})},
      {"CLUT past the block", menufix::mdata_block({menu_tm2(far)})},
      {"head past the block", menufix::mdata_block({image}, nearEnd)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DF_MFONT_Init();
    LowCopy font(c.block, 64);
    std::memset(font.data() + c.block.size(), 0xC5, 64);
    MenuMng.block4010 = font.data();
    MenuKickCapture cap;
    LogCapture log;
    MenuTex_RegisterJfont();
    const stMFontAttr a = attr(6, "1x");
    DF_MFONT_Draw(&a, 0);
    DF_MFONT_Draw(&a, 0);
    size_t uploads = 0;
    for (const MenuKick& k : cap.kicks) uploads += k.madr == 0;
    EXPECT_EQ(uploads, 0u);
    EXPECT_EQ(drawn(cap).size(), 0u);
    EXPECT_EQ(log.starting("mfont: "),
              std::vector<std::string>{"mfont: the attribute-6 image leaves the font block; not used"});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(font.data() + c.block.size()), 64), std::string(64, '\xC5'));
    MenuTex_UnRegisterJfont();
    MenuMng.block4010 = nullptr;
  }
}

}  // namespace
