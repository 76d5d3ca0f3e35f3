// Menu 2D drawing: the primitive packets word by word as they are kicked, the composites as the
// pieces they draw, the uploads and the GS-local copy, the shadow frame, and capital-letter names
// copied into GS memory.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/sdk/dma.h"
#include "runtime/rq/rq_int.h"
#include "src/gfx/draw.h"
#include "src/menu/mdata.h"
#include "src/menu/mdraw.h"
#include "src/menu/menu.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj.h"
#include "src/menu/mstr.h"
#include "src/menu/mtex.h"
#include "tests/support/game_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_kicks.h"
#include "tests/support/rq_records.h"
#include "tests/support/menu_tex.h"
#include "tests/support/rq_fresh.h"

namespace {

using menufix::LowCopy;
using menufix::menu_tm2;
using menufix::MenuTm2;
using Words = std::vector<uint32_t>;

alignas(64) uint8_t g_kind0[256 * 1024];
alignas(16) uint8_t g_plain[2 * MDRAW_BUFF_BYTES];

constexpr uint32_t PRE = 0x4000;  // bit 46 in the tag's second word
// The second word of a GIF tag: the register count from bit 28, the PRE bit and the primitive from
// bit 15. prim_word(0x15E, 5) is 0x50AF4000.
uint32_t prim_word(uint32_t prim, uint32_t nreg) { return nreg << 28 | PRE | prim << 15; }

// A sprite as DF_MDRAW_DrawTexSprite sent it unfiltered: where, which texels, colour.
struct Spr {
  int x, y, w, h, uL, vT, uR, vB;
  uint32_t rgba;
  bool operator==(const Spr&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Spr& s) {
  return o << "{" << s.x << "," << s.y << "," << s.w << "," << s.h << " | " << s.uL << "," << s.vT << "," << s.uR
           << "," << s.vB << "}";
}
// Undoes the packing of a nine-quadword sprite. Positions are sixteenths of a pixel from an origin
// of 1728, 1824, which gives 0x6C00 and 0x7200. The first texel corner has half a texel added and
// the second has none, so 24 and 528 decode to 1 and 33. This holds for unfiltered sprites; the
// offsets of a filtered one would decode to wrong pixels.
Spr decode(const Words& w) {
  auto i = [&](int k) { return int32_t(w[size_t(k)]); };
  const int x0 = (i(24) - 0x6C00) / 16, y0 = (i(25) - 0x7200) / 16;
  const int x1 = (i(32) - 0x6C00) / 16, y1 = (i(33) - 0x7200) / 16;
  return {x0, y0, x1 - x0, y1 - y0, (i(20) - 8) / 16, (i(21) - 8) / 16, i(28) / 16, i(29) / 16,
          w[16] | w[17] << 8 | w[18] << 16 | w[19] << 24};
}

class MenuDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    menufix::fresh_menu_drawing(g_plain, g_kind0, sizeof g_kind0);
  }
  void TearDown() override {
    MenuTex_Clear();
    DF_MMM_Init();
    DF_MDRAW_Reset();
    // The sprite test sets the field, and a field of 1 left behind would shift filtered sprites in
    // later tests.
    g_odevCur = 0;
  }
  // The atlases the composites draw from, all unfiltered.
  void register_atlases(std::vector<uint16_t> ids = {1001, 1004, 1005, 1008}) {
    std::vector<PackedEntry> entries;
    for (uint16_t id : ids) entries.push_back({id, menu_tm2(MenuTm2{0x13, 8, 8}), ""});
    // The registration refers to this data, so the fixture holds it until TearDown has cleared the
    // textures.
    bundle_ = std::make_unique<LowCopy>(packed_file(entries));
    ASSERT_EQ(MenuTex_RegisterBndTexture(bundle_->data(), bundle_->size()), 1);
  }
  void register_common() {
    common_ = std::make_unique<LowCopy>(menufix::mdata_block({menu_tm2(MenuTm2{0x13, 8, 8})}));
    __MenuTex_RegisterCategory(0, common_->data());
  }
  std::unique_ptr<LowCopy> bundle_, common_;
};

// The digits of tex0 show which half lands in which word: 0x55667788 goes first, then 0x11223344.
const stMenuTexHead k_head{0x1122334455667788ull, 0};
// In sixteenths the corners are 160, 320 and, with width and height added, 640, 960.
const stMenuRect k_dst{10, 20, 30, 40};
// Here the last two numbers are the right and bottom texel edges, not a size: 33 * 16 = 528 and 44
// * 16 = 704 appear in the packets.
const stMenuRect k_uv{1, 2, 33, 44};

TEST_F(MenuDraw, TexSpriteIsNineQuadwordsWithTheFilterOffsets) {
  struct Case {
    const char* name;
    uint64_t tex1;
    int step, field;
    Words want;
  };
  const Words head = {0x8002, 0x10000000, 0xE, 0};
  const uint32_t tag1 = 0x8001, tag2 = prim_word(0x15E, 5);
  // Unfiltered, the first texel corner is 1 * 16 + 8 = 24 and 2 * 16 + 8 = 40. With a filter the
  // half texel goes, giving 16 and 32, and the position moves by -8 in x and -3 in y. The second
  // case also adds the step of 8 to y, as the field is 1. Priority 7 becomes 0x70 in both
  // vertices.
  const std::vector<Case> cases = {
      {"nearest: half-texel UV, no XY offsets", 0, 0, 1,
       {0x8002, 0x10000000, 0xE, 0, 0, 0, 0x14, 0, 0x55667788, 0x11223344, 0x06, 0, tag1, tag2, 0x43431, 0,
        0x10, 0x20, 0x40, 0x80, 24, 40, 0, 0, 160 + 0x6C00, 320 + 0x7200, 0x70, 0, 528, 704, 0, 0,
        640 + 0x6C00, 960 + 0x7200, 0x70, 0}},
      {"bilinear: pixel offsets and the field step", 0x60, 8, 1,
       {0x8002, 0x10000000, 0xE, 0, 0x60, 0, 0x14, 0, 0x55667788, 0x11223344, 0x06, 0, tag1, tag2, 0x43431, 0,
        0x10, 0x20, 0x40, 0x80, 16, 32, 0, 0, 160 + 0x6C00 - 8, 320 + 0x7200 - 3 + 8, 0x70, 0, 528, 704, 0, 0,
        640 + 0x6C00 - 8, 960 + 0x7200 - 3 + 8, 0x70, 0}},
      {"minified only", 0x40, 0, 0,
       {0x8002, 0x10000000, 0xE, 0, 0x40, 0, 0x14, 0, 0x55667788, 0x11223344, 0x06, 0, tag1, tag2, 0x43431, 0,
        0x10, 0x20, 0x40, 0x80, 16, 32, 0, 0, 160 + 0x6C00 - 8, 320 + 0x7200 - 3, 0x70, 0, 528, 704, 0, 0,
        640 + 0x6C00 - 8, 960 + 0x7200 - 3, 0x70, 0}},
  };
  const uint32_t colour = 0x80402010;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuKickCapture cap;
    g_mdofs[MDOFS_STEP] = c.step;
    g_odevCur = c.field;
    const stMenuTexHead h{k_head.tex0, c.tex1};
    // Asked for before the draw, to compare with the address that was sent. The draw then moves
    // on, so the next call has to give another buffer.
    uint8_t* buf = static_cast<uint8_t*>(DF_MDRAW_GetSPRBuff());
    DF_MDRAW_DrawTexSprite(&h, &k_dst, &k_uv, &colour, 7);
    // Put back before the assertions, which can end the test early.
    g_mdofs[MDOFS_STEP] = 0;
    ASSERT_EQ(cap.kicks.size(), 1u);
    const MenuKick& k = cap.kicks[0];
    EXPECT_EQ(k.channel, 2u);
    EXPECT_EQ(k.chcr, 0x105u);
    EXPECT_EQ(k.madr, gaddr(buf));
    // Nine quadwords: a tag with two register writes, then a tag with the colour and two pairs of
    // texel and position. The end tag behind them is not counted.
    EXPECT_EQ(k.qwc, 9u);
    EXPECT_EQ(gptr<uint32_t>::from_addr(k.tadr).get()[0], 0x70000000u);  // the end tag follows
    EXPECT_EQ(k.words, c.want);
    EXPECT_EQ(g_mdofs[MDOFS_FLAG], c.tex1 ? 1 : 0);
    EXPECT_NE(DF_MDRAW_GetSPRBuff(), buf);
  }
  (void)head;
}

TEST_F(MenuDraw, SpriteVariantsAndNullHeads) {
  MenuKickCapture cap;
  const uint32_t c4[4] = {0x01, 0x02, 0x03, 0x04};
  // The old form: texels exactly, whatever the filter.
  const stMenuTexHead filtered{k_head.tex0, 0x60};
  // Null colours stand for 0x80 in each of the four bytes. In spite of the filter the texel
  // corners stay at 16 and 32, and the position has no offset.
  DF_MDRAW_DrawTexSpriteOld(&filtered, &k_dst, &k_uv, nullptr, 0);
  ASSERT_EQ(cap.kicks.size(), 1u);
  EXPECT_EQ(Words(cap.kicks[0].words.begin() + 16, cap.kicks[0].words.end()),
            (Words{0x80, 0x80, 0x80, 0x80, 16, 32, 0, 0, 160 + 0x6C00, 320 + 0x7200, 0, 0, 528, 704, 0, 0,
                   640 + 0x6C00, 960 + 0x7200, 0, 0}));
  // Turned a quarter: down the left edge runs along the texture's top.
  DF_MDRAW_DrawTexSprite2(&k_head, &k_dst, &k_uv, &c4[1], 0);
  ASSERT_EQ(cap.kicks.size(), 2u);
  const Words& t2 = cap.kicks[1].words;
  // Fourteen quadwords: four up to the primitive tag, then two groups of one colour and two
  // vertices each.
  ASSERT_EQ(t2.size(), 14u * 4);
  EXPECT_EQ(Words(t2.begin() + 12, t2.begin() + 16), (Words{0x8002, prim_word(0x15C, 5), 0x43431, 0}));
  const int x0 = 160 + 0x6C00, x1 = 640 + 0x6C00, y0 = 320 + 0x7200, y1 = 960 + 0x7200;
  EXPECT_EQ(Words(t2.begin() + 16, t2.end()),
            (Words{2, 0, 0, 0, 16, 32, 0, 0, Words::value_type(x0), Words::value_type(y0), 0, 0, 528, 32, 0, 0,
                   Words::value_type(x0), Words::value_type(y1), 0, 0,  //
                   2, 0, 0, 0, 16, 704, 0, 0, Words::value_type(x1), Words::value_type(y0), 0, 0, 528, 704, 0, 0,
                   Words::value_type(x1), Words::value_type(y1), 0, 0}));
  // Four colours, half a pixel up and left.
  DF_MDRAW_DrawTexSprite4Colors(&k_head, &k_dst, &k_uv, c4, 3);
  ASSERT_EQ(cap.kicks.size(), 3u);
  const Words& t4 = cap.kicks[2].words;
  ASSERT_EQ(t4.size(), 16u * 4);
  EXPECT_EQ(Words(t4.begin() + 12, t4.begin() + 16), (Words{0x8004, prim_word(0x15C, 3), 0x431, 0}));
  // Colour, u and v of each corner in the order top left, bottom left, top right, bottom right.
  // Thus bit 0 of the index picks the bottom edge, and 2 and above the right one.
  const uint32_t vx[4][4] = {{1, 16, 32, 0}, {2, 16, 704, 1}, {3, 528, 32, 2}, {4, 528, 704, 3}};
  for (int i = 0; i < 4; ++i) {
    // A vertex takes three quadwords, twelve words, and the first follows the four quadwords of
    // register writes and primitive tag.
    const size_t at = 16 + size_t(i) * 12;
    EXPECT_EQ(Words(t4.begin() + at, t4.begin() + at + 12),
              (Words{vx[i][0], 0, 0, 0, vx[i][1], vx[i][2], 0, 0, uint32_t((i >= 2 ? x1 : x0) - 8),
                     uint32_t((i & 1 ? y1 : y0) - 8), 0x30, 0}))
        << "vertex " << i;
  }
  // Free quad: ALPHA by type, TEX0 only.
  const int32_t uv4[4][2] = {{0, 0}, {0, 8}, {8, 0}, {8, 8}};
  // The fractions show that positions are kept to a sixteenth of a pixel: 2.25 becomes 36.
  const float xy4[4][2] = {{1.5f, 2.25f}, {1.5f, 10.0f}, {9.0f, 2.25f}, {9.0f, 10.0f}};
  // Type 1 sends 0x48, type 2 sends 0x42 and type 0 sends 0x44. Type 3 leaves the blend write out,
  // so the first tag counts one register and the vertices come a quadword earlier: at word 12
  // instead of 16.
  for (int type : {1, 2, 3, 0}) {
    DF_MDRAW_DrawTexSprite4(&k_head, nullptr, uv4, xy4, 0, type);
    const Words& w = cap.kicks.back().words;
    const uint32_t regs = type == 3 ? 1 : 2;
    EXPECT_EQ(w[0], 0x8000u | regs) << type;
    if (type != 3) {
      EXPECT_EQ(w[8], type == 1 ? 0x48u : type == 2 ? 0x42u : 0x44u) << type;
    }
    const size_t v = 4 * (1 + regs + 1);  // first vertex after the primitive tag
    EXPECT_EQ(w[v + 8], uint32_t((1.5f + 1728) * 16)) << type;
    EXPECT_EQ(w[v + 9], uint32_t(2.25f * 16 + 0x7200)) << type;
  }
  // Nothing without a head.
  const size_t before = cap.kicks.size();
  DF_MDRAW_DrawTexSprite(nullptr, &k_dst, &k_uv, nullptr, 0);
  DF_MDRAW_DrawTexSprite4Colors(nullptr, &k_dst, &k_uv, c4, 0);
  DF_MDRAW_DrawTexSprite4(nullptr, nullptr, uv4, xy4, 0, 0);
  EXPECT_EQ(cap.kicks.size(), before);
}

TEST_F(MenuDraw, ColSpriteTakesTheLastColourForTheRestOfTheCorners) {
  const uint32_t c[4] = {0x11, 0x22, 0x33, 0x44};
  const int x0 = 160 + 0x6C00, x1 = 640 + 0x6C00, y0 = 320 + 0x7200, y1 = 960 + 0x7200;
  const int xs[4] = {x0, x0, x1, x1}, ys[4] = {y0, y1, y0, y1};
  for (int n : {1, 2, 4}) {
    SCOPED_TRACE(n);
    MenuKickCapture cap;
    DF_MDRAW_DrawColSprite(&k_dst, n, c, 5);
    ASSERT_EQ(cap.kicks.size(), 1u);
    Words want = {0x8004, prim_word(0x14C, 2), 0x41, 0};
    for (int k = 0; k < 4; ++k) {
      // The corner's own colour, or the last one given. With n = 1 each corner has c[0]; with n =
      // 2 the first has c[0] and the other three c[1].
      const uint32_t col = c[k < n - 1 ? k : n - 1];
      want.insert(want.end(), {col, 0, 0, 0, uint32_t(xs[k]), uint32_t(ys[k]), 0x50, 0});
    }
    EXPECT_EQ(cap.kicks[0].words, want);
  }
  // No colours at all means no packet, as there is no last colour to repeat.
  MenuKickCapture cap;
  DF_MDRAW_DrawColSprite(&k_dst, 0, c, 0);
  EXPECT_TRUE(cap.kicks.empty());
}

TEST_F(MenuDraw, PrimWrapsAlphaAndRefusesWhatCannotFit) {
  MenuKickCapture cap;
  const MDrawPrimVertex v[2] = {{8, 14, 3, 0}, {600, 14, 3, 0}};
  const uint32_t c[2] = {0xC0494949u, 0x7F010203u};
  // The factor 2.0 applies to alpha alone and keeps the low byte: 0xC0 becomes 0x180 and so 0x80,
  // while 0x7F becomes 0xFE without a wrap.
  DF_MDRAW_DrawPrim(2, 2, v, c, 2.0f, 1);
  ASSERT_EQ(cap.kicks.size(), 1u);
  EXPECT_EQ(cap.kicks[0].words,
            (Words{0x8002, prim_word(0x1CA, 2), 0x41, 0,                       //
                   0x49, 0x49, 0x49, 0x80, 8 * 16 + 0x6C00, 14 * 16 + 0x7200, 0x30, 0,  // 0xC0 x 2 wraps to 0x80
                   0x03, 0x02, 0x01, 0xFE, 600 * 16 + 0x6C00, 14 * 16 + 0x7200, 0x30, 0}));
  // A count beyond one buffer would overrun it: not drawn.
  std::vector<MDrawPrimVertex> many(MDRAW_PRIM_MAX_VERTICES + 1);
  std::vector<uint32_t> cols(many.size());
  {
    LogCapture log;
    DF_MDRAW_DrawPrim(4, int(many.size()), many.data(), cols.data(), 1.0f, 0);
    EXPECT_EQ(log.starting("mdraw: primitive of 192 vertices").size(), 1u);
  }
  EXPECT_EQ(cap.kicks.size(), 1u);
  DF_MDRAW_DrawPrim(4, MDRAW_PRIM_MAX_VERTICES, many.data(), cols.data(), 1.0f, 0);
  ASSERT_EQ(cap.kicks.size(), 2u);
  // Strictly less than the buffer, because the end tag still has to follow the counted quadwords.
  EXPECT_LT(cap.kicks[1].qwc, uint32_t(MDRAW_BUFF_QWC));
}

TEST_F(MenuDraw, TextureIdVariantsNeedTheTexture) {
  MenuKickCapture cap;
  EXPECT_EQ(DF_MDRAW_DrawTexSpriteI(1001, &k_dst, &k_uv, nullptr, 0), 0);
  EXPECT_EQ(DF_MDRAW_DrawTexSpriteIL(1001, &k_dst, &k_uv, nullptr, 0, nullptr), 0);
  EXPECT_TRUE(cap.kicks.empty());
  register_atlases();
  EXPECT_EQ(DF_MDRAW_DrawTexSpriteI(1001, &k_dst, &k_uv, nullptr, 0), 1);
  ASSERT_EQ(cap.kicks.size(), 1u);
  EXPECT_EQ(g_mdofs[MDOFS_FLAG], 0);
  const uint32_t alpha[2] = {0x48, 0x80};
  EXPECT_EQ(DF_MDRAW_DrawTexSpriteIL(1001, &k_dst, &k_uv, nullptr, 0, alpha), 1);
  // Two packets this time: the blend values on their own first, then the sprite that uses them.
  ASSERT_EQ(cap.kicks.size(), 3u);
  EXPECT_EQ(cap.kicks[1].words, (Words{0x8001, 0x10000000, 0xE, 0, 0x48, 0x80, 0x42, 0}));
  // The texture itself is unfiltered, but this variant sends the sprite with filtering on, and the
  // flag is set to match.
  EXPECT_EQ(cap.kicks[2].words[4] & 0x1E0u, 0x60u);  // MMAG 1, MMIN 1
  EXPECT_EQ(g_mdofs[MDOFS_FLAG], 1);
}

// ---- composites ----

std::vector<Spr> sprites(const MenuKickCapture& cap) {
  std::vector<Spr> out;
  // A count of nine quadwords picks out the plain sprites. Blend, clamp and caption packets have
  // other sizes and are passed over.
  for (const MenuKick& k : cap.kicks)
    if (k.qwc == 9) out.push_back(decode(k.words));
  return out;
}

TEST_F(MenuDraw, LabelsMirrorTheirLeftCapOnTheRight) {
  register_atlases();
  for (auto draw : {DF_MDRAW_DrawSimpleLabelUpr, DF_MDRAW_DrawSimpleLabelBtm, DF_MDRAW_DrawSimpleLabel}) {
    MenuKickCapture cap;
    const stMenuRect dst{100, 50, 60, 22};
    ASSERT_EQ(draw(&dst, nullptr, 0), 1);
    const auto s = sprites(cap);
    ASSERT_EQ(s.size(), 3u);
    // Caps of 4 leave 60 - 8 = 52 for the middle. The right cap is the left one with its u edges
    // swapped, so no second texture cell is needed.
    EXPECT_EQ((std::vector<int>{s[0].x, s[0].w, s[1].x, s[1].w, s[2].x, s[2].w}),
              (std::vector<int>{100, 4, 104, 52, 156, 4}));
    EXPECT_EQ(s[2].uL, s[0].uR);
    EXPECT_EQ(s[2].uR, s[0].uL);
    EXPECT_EQ(s[2].vT, s[0].vT);
    EXPECT_EQ(s[2].vB, s[0].vB);
  }
  // Narrower than both caps: the caps share the width, no middle.
  MenuKickCapture cap;
  // 5 pixels are shared as 2 and 3. The middle is still sent, with width 0, so the number of
  // sprites stays at three.
  const stMenuRect narrow{100, 50, 5, 22};
  DF_MDRAW_DrawSimpleLabel(&narrow, nullptr, 0);
  const auto s = sprites(cap);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ((std::vector<int>{s[0].x, s[0].w, s[1].x, s[1].w, s[2].x, s[2].w}),
            (std::vector<int>{100, 2, 104, 0, 101, 3}));
}

TEST_F(MenuDraw, NineBoxes) {
  register_atlases();
  {
    // Whole: every cell of the board with its texels, alpha at 96/128.
    MenuKickCapture cap;
    const stMenuRect dst{10, 20, 100, 50};
    const uint32_t colour = 0x80406080u;
    ASSERT_EQ(DF_MDRAW_DrawGeneBoard(&dst, &colour), 1);
    // 0x80 * 96 / 128 = 0x60; the colour bytes stay as given.
    const uint32_t c = 0x60406080u;
    // Caps of 8 leave 84 by 34 for the middle. The right column swaps its u edges and the bottom
    // row its v edges, so the one corner cell serves four times.
    EXPECT_EQ(sprites(cap), (std::vector<Spr>{{10, 20, 8, 8, 64, 72, 72, 80, c},
                                              {18, 20, 84, 8, 74, 72, 82, 80, c},
                                              {102, 20, 8, 8, 72, 72, 64, 80, c},
                                              {10, 28, 8, 34, 64, 82, 72, 90, c},
                                              {18, 28, 84, 34, 74, 82, 82, 90, c},
                                              {102, 28, 8, 34, 72, 82, 64, 90, c},
                                              {10, 62, 8, 8, 64, 80, 72, 72, c},
                                              {18, 62, 84, 8, 74, 80, 82, 72, c},
                                              {102, 62, 8, 8, 72, 80, 64, 72, c}}));
  }
  {
    // Narrower than its caps (18 + 18): the caps shrink to 15 and 15, no middle column; the
    // centre is skipped.
    MenuKickCapture cap;
    const stMenuRect dst{0, 0, 30, 40};
    ASSERT_EQ(DF_MDRAW_DrawRkWakuA(&dst, nullptr), 1);
    const auto s = sprites(cap);
    // Three rows of two columns. Here the pieces without width are dropped, unlike the middle of
    // the labels, which is sent empty.
    ASSERT_EQ(s.size(), 6u);
    for (const Spr& p : s) EXPECT_NE(p.w, 0);
    EXPECT_EQ((std::vector<int>{s[0].x, s[0].w, s[1].x, s[1].w}), (std::vector<int>{0, 15, 15, 15}));
    // Of 40 rows the caps take 14 each, which leaves 12 for the middle.
    EXPECT_EQ((std::vector<int>{s[2].y, s[2].h, s[4].y, s[4].h}), (std::vector<int>{14, 12, 26, 14}));
    EXPECT_EQ((std::vector<int>{s[1].uL, s[1].uR}), (std::vector<int>{79, 61}));  // the right column mirrored
  }
  {
    MenuKickCapture cap;
    const stMenuRect dst{0, 0, 30, 40};
    EXPECT_EQ(DF_MDRAW_DrawRkWakuA(nullptr, nullptr), 0);
    // Takes the atlas away, so the next call fails for its texture; the one above failed for its
    // rect.
    MenuTex_UnRegisterBndTexture(bundle_->data());
    EXPECT_EQ(DF_MDRAW_DrawRkWakuB(&dst, nullptr), 0);
    EXPECT_TRUE(cap.kicks.empty());
  }
}

TEST_F(MenuDraw, LightFrameAndGeneralWindowTiles) {
  register_common();
  {
    MenuKickCapture cap;
    const stMenuRect dst{100, 100, 60, 50};
    ASSERT_EQ(DF_MDRAW_DrawLightWindow(&dst, nullptr, 2), 1);
    const uint32_t c = 0x80808080u;
    // Corners of 20 leave 20 by 10 between them. There are eight pieces and no centre, as the
    // frame is open inside.
    EXPECT_EQ(sprites(cap), (std::vector<Spr>{{100, 100, 20, 20, 64, 200, 84, 220, c},
                                              {120, 100, 20, 20, 84, 200, 108, 220, c},
                                              {140, 100, 20, 20, 108, 200, 128, 220, c},
                                              {100, 120, 20, 10, 64, 220, 84, 235, c},
                                              {140, 120, 20, 10, 108, 220, 128, 235, c},
                                              {100, 130, 20, 20, 64, 235, 84, 255, c},
                                              {120, 130, 20, 20, 84, 235, 108, 255, c},
                                              {140, 130, 20, 20, 108, 235, 128, 255, c}}));
    // At the minimum size the pieces of no width or height are left out.
    cap.kicks.clear();
    const stMenuRect tiny{0, 0, 5, 5};
    DF_MDRAW_DrawLightWindow(&tiny, nullptr, 0);
    // At the least size the corners touch, and what remains is the four of them.
    EXPECT_EQ(sprites(cap).size(), 4u);
  }
  struct Case {
    int h;
    std::vector<int> bands;  // y and height of each side band
  };
  // The top and bottom rows take 10 each, and the sides between them are cut into bands of 70. 100
  // leaves 80 = 70 + 10, 160 leaves 70 + 70, and 89 leaves a single short band of 69. A height of
  // 10 is raised to 20, which leaves no band.
  for (const Case& c : {Case{89, {10, 69}}, Case{100, {10, 70, 80, 10}}, Case{160, {10, 70, 80, 70}},
                        Case{10, {}}}) {
    SCOPED_TRACE(c.h);
    MenuKickCapture cap;
    const stMenuRect dst{0, 0, 100, c.h};
    ASSERT_EQ(DF_MDRAW_DrawGeneralWindowRE2(&dst, nullptr, 0), 1);
    const auto s = sprites(cap);
    // bands holds two numbers for each band, and a band is three sprites. The top and bottom rows
    // add six.
    ASSERT_EQ(s.size(), 6 + 3 * c.bands.size() / 2);
    std::vector<int> bands;
    // Starts behind the three top pieces and stops before the three at the bottom.
    for (size_t i = 3; i + 3 < s.size(); i += 3) {
      bands.push_back(s[i].y);
      bands.push_back(s[i].h);
      EXPECT_EQ(s[i].vB - s[i].vT, s[i].h == 70 ? 74 : s[i].h);  // whole tiles squeeze 74 texel rows
    }
    EXPECT_EQ(bands, c.bands);
    // The bottom row follows the raised height: for 10 it starts at 20 - 10 = 10.
    EXPECT_EQ(s.back().y, (c.h > 20 ? c.h : 20) - 10);
  }
  MenuKickCapture cap;
  const stMenuRect dst{0, 0, 100, 100};
  DF_MDRAW_DrawLightWindowRE2(&dst, nullptr, 0);
  EXPECT_TRUE(cap.kicks.empty());
}

TEST_F(MenuDraw, StripsAndBoardsAsPieces) {
  register_atlases();
  register_common();
  const uint32_t c = 0x80808080u;
  {
    MenuKickCapture cap;
    const stMenuRect dst{40, 60, 200, 24};
    ASSERT_EQ(DF_MDRAW_DrawStrSelFixRE(&dst, nullptr, 0), 1);
    // The widths 21, 12, 123, 12, 22, 6 and 4 add up to the 200 asked for. The third piece takes
    // up what the fixed ones leave, so it is the one that changes with the width.
    EXPECT_EQ(sprites(cap), (std::vector<Spr>{{40, 60, 21, 24, 75, 47, 79, 71, c},
                                              {61, 60, 12, 24, 51, 47, 39, 71, c},
                                              {73, 60, 123, 24, 33, 47, 37, 71, c},
                                              {196, 60, 12, 24, 39, 47, 51, 71, c},
                                              {208, 60, 22, 24, 51, 47, 73, 71, c},
                                              {230, 60, 6, 24, 75, 47, 79, 71, c},
                                              {236, 60, 4, 24, 81, 47, 85, 71, c}}));
  }
  {
    // The black window's pieces come from the window attribute helper.
    MenuKickCapture cap;
    const stMenuRect dst{0, 0, 100, 40};
    ASSERT_EQ(DF_MDRAW_DrawBlackWindow(3, &dst, nullptr, 0), 1);
    // The pieces come in the order centre, right column, left column. Corners of 8 leave 84 by 24
    // between them, and the lowest texel row is 255, not 256.
    EXPECT_EQ(sprites(cap), (std::vector<Spr>{{8, 0, 84, 40, 8, 232, 24, 248, c},
                                              {92, 0, 8, 8, 24, 224, 32, 232, c},
                                              {92, 8, 8, 24, 8, 232, 24, 248, c},
                                              {92, 32, 8, 8, 24, 248, 32, 255, c},
                                              {0, 0, 8, 8, 0, 224, 8, 232, c},
                                              {0, 8, 8, 24, 8, 232, 24, 248, c},
                                              {0, 32, 8, 8, 0, 248, 8, 255, c}}));
  }
  {
    // The spot's colour: (128, 128, 128, 60) times the given one.
    MenuKickCapture cap;
    const stMenuRect dst{0, 0, 48, 48};
    const uint32_t half = 0x40404040u;
    ASSERT_EQ(DF_MDRAW_DrawSpot(&dst, &half, 0), 1);
    ASSERT_EQ(sprites(cap).size(), 1u);
    // 128 * 0x40 / 128 keeps 0x40 for the colours, and alpha is 60 * 64 / 128 = 30, that is 0x1E.
    EXPECT_EQ(sprites(cap)[0].rgba, 0x1E404040u);
  }
  {
    // The tag vertex sends its clamp and blend first.
    MenuKickCapture cap;
    const stMenuRect dst{0, 0, 8, 8};
    // The first four values are packed two bits each, 1 << 2 | 1 << 6 = 0x44, and the fifth goes
    // into the upper word.
    const uint8_t blend[5] = {0, 1, 0, 1, 0x40};
    ASSERT_EQ(DF_MDRAW_QuvelDrawTagVertex4(nullptr, &dst, nullptr, 0, &k_uv, 1005, blend), 1);
    // The order matters: the clamp and blend writes must reach the GS before the sprite they apply
    // to.
    ASSERT_EQ(cap.kicks.size(), 3u);
    EXPECT_EQ(cap.kicks[0].words, (Words{0x8001, 0x10000000, 0xE, 0, 5, 0, 0x08, 0}));
    EXPECT_EQ(cap.kicks[1].words, (Words{0x8001, 0x10000000, 0xE, 0, 0x44, 0x40, 0x42, 0}));
  }
  // The rest, as a change detector: a CRC-32 over every word they send.
  MenuKickCapture cap;
  const stMenuRect r{30, 40, 150, 60};
  const uint32_t col = 0x80604020u;
  DF_MDRAW_DrawRkWakuBtm(&r, &col);
  DF_MDRAW_DrawRkWakuC(&r, &col);
  DF_MDRAW_DrawRkWakuB(&r, &col);
  DF_MDRAW_DrawSimpleLabelL(&r, &col, 1);
  DF_MDRAW_DrawSimpleLabelR(&r, &col, 1);
  DF_MDRAW_DrawStrSelFixR(&r, &col, 1);
  DF_MDRAW_DrawLightCursor(&r, &col, 1);
  stMenuTexHead head;
  ASSERT_EQ(MenuTex_StandbyTexture(1001, &head), 1);
  DF_MDRAW_DrawLightWindowVS(&head, &r, &col, 1);
  DF_MDRAW_DrawGeneralWindowVS(&head, &r, &col, 1);
  DF_MDRAW_DrawLightWindowRE(&r, &col, 1);
  DF_MDRAW_DrawGeneralWindowRE(&r, &col, 1);
  DF_MDRAW_DrawM1Help(nullptr, &col, 1);
  DF_MDRAW_QuvelDrawGeneralWindow(&r, &col, 1, &k_uv);
  DF_MDRAW_DrawReport2(&r, &col, 1, 0);
  EXPECT_EQ(DF_MDRAW_DrawLightWindowVS(nullptr, &r, &col, 1), 0);
  // Runs on from packet to packet, so a change in the order of the draws alters it as well. The
  // word count is checked first and tells an added or lost piece from a changed value.
  uLong crc = crc32(0, nullptr, 0);
  size_t words = 0;
  for (const MenuKick& k : cap.kicks) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(k.words.data()), uInt(k.words.size() * 4));
    words += k.words.size();
  }
  EXPECT_EQ(words, 2140u);
  EXPECT_EQ(crc, 4168468567u);
}

TEST_F(MenuDraw, ReportBoardCarriesItsCaptionInTheMenuFont) {
  register_atlases();
  // The entry follows the head directly in memory, as the menu's string lookup expects of a table.
  struct Table {
    MStrHead head;
    MStrEntry e[1];
  };
  static Table table;
  static char name[] = "OK";
  table = Table{};
  table.head.count = 1;
  table.e[0].id = 100851;
  table.e[0].name0 = table.e[0].name1 = name;
  MStrTable = &table.head;
  MenuKickCapture cap;
  const stMenuRect dst{10, 20, 100, 30};
  const uint32_t colour = 0x80204060u;
  ASSERT_EQ(DF_MDRAW_DrawReport1(&dst, &colour, 0, 1), 1);
  // Dropped right after the draw, so that a failing assertion below cannot leave the table
  // installed for another test.
  MStrTable = nullptr;
  const auto s = sprites(cap);
  ASSERT_EQ(s.size(), 3u);
  // The middle is 100 - 2 * 4 = 92 wide. The pieces are 40 high although the rect asks for 30, so
  // the board's height does not follow the rect.
  EXPECT_EQ((std::vector<int>{s[0].w, s[1].x, s[1].w, s[2].x, s[2].h, s[2].uL, s[2].uR}),
            (std::vector<int>{4, 14, 92, 106, 40, 37, 33}));
  EXPECT_EQ(s[1].rgba, 0x60204060u);
  // The caption: two glyphs with their shadows in one packet, at (x + 5, y + 3), unscaled.
  ASSERT_EQ(cap.kicks.back().qwc, 3u + 2 * 16);
  const Words& w = cap.kicks.back().words;
  // The caption keeps the full alpha 0x80, where the board behind it was lowered to 0x60.
  EXPECT_EQ((Words{w[56], w[57], w[58], w[59]}), (Words{0x60, 0x40, 0x20, 0x80}));
  // x is 10 + 5 and y is 20 + 3, with the -8 and -3 of filtered sprites, as the font is drawn with
  // a filter.
  EXPECT_EQ((Words{w[64], w[65]}), (Words{15 * 16 + 0x6C00 - 8, (23 + 1824) * 16 - 3}));
}

// ---- uploads and copies ----

TEST_F(MenuDraw, LoadImageChainsItsPixelsInPlace) {
  MenuKickCapture cap;
  // Four bits a texel: 32 * 32 / 2 = 512 bytes, which are the 32 quadwords in the image tag.
  alignas(16) static uint8_t pixels[32 * 32 / 2];
  uint8_t* buf = static_cast<uint8_t*>(DF_MDRAW_GetSPRBuff());
  DF_MDRAW_LoadImage(pixels, 0x3CC0, 0x14, 3, 4, 32, 32);
  ASSERT_EQ(cap.kicks.size(), 1u);
  const MenuKick& k = cap.kicks[0];
  // Address and count are zero because the channel starts from the tag address and reads the chain
  // from there.
  EXPECT_EQ((Words{k.channel, k.chcr, k.madr, k.qwc, k.tadr}), (Words{2, 0x105, 0, 0, gaddr(buf)}));
  // The last tag points at the pixels themselves. They are not copied, so they must stay in place
  // and unchanged until the transfer has ended.
  EXPECT_EQ(k.words, (Words{0x10000006, 0, 0, 0,                                 // cnt: the load packet
                            4, 0x10000000, 0xE, 0,                               // A+D, four writes
                            0, 0x14013CC0, 0x50, 0,                              // BITBLTBUF
                            0, 3 | 4 << 16, 0x51, 0,                             // TRXPOS
                            32, 32, 0x52, 0,                                     // TRXREG
                            0, 0, 0x53, 0,                                       // TRXDIR host to GS
                            32 | 0x8000, 0x08000000, 0, 0,                       // IMAGE, 32 quadwords
                            32, gaddr(pixels), 0, 0}));                          // refe to the pixels
  EXPECT_NE(DF_MDRAW_GetSPRBuff(), buf);
}

struct Load {
  uint32_t dbp, dbw, psm, w, h, data;
};
std::vector<Load> loads(const MenuKickCapture& cap) {
  std::vector<Load> out;
  for (const MenuKick& k : cap.kicks) {
    const Words& w = k.words;
    // Reads fixed places in the packet that DF_MDRAW_LoadImage builds: word 9 has target, width
    // and format, words 16 and 17 the size, and word 29 the address of the pixels.
    out.push_back({w[9] & 0x3FFF, (w[9] >> 16) & 0x3F, w[9] >> 24, w[16], w[17], w[29]});
  }
  return out;
}

TEST_F(MenuDraw, Tm2UploadsInStripsWithItsClut) {
  {
    // 128 x 128 PSMT8 with CSM 1: one strip, then a 256 x 1 CLUT.
    MenuTm2 s{0x13, 7, 7};
    s.tbp = 0x100;
    s.tbw = 2;
    s.cbp = 0x200;
    s.csm = 1;
    LowCopy img(menu_tm2(s));
    MenuKickCapture cap;
    DF_MDRAW_Tm2LoadImageQV(img.data(), 0x10, 0x20);
    const auto l = loads(cap);
    ASSERT_EQ(l.size(), 2u);
    // The two offsets are added to the image's own addresses: 0x100 + 0x10 for the texels and
    // 0x200 + 0x20 for the CLUT. The texels start 32 bytes into the file and the CLUT follows
    // their 128 * 128 bytes.
    EXPECT_EQ((Words{l[0].dbp, l[0].psm, l[0].w, l[0].h, l[0].data}),
              (Words{0x110, 0x13, 128, 128, gaddr(img.data()) + 32}));
    EXPECT_EQ((Words{l[1].dbp, l[1].psm, l[1].w, l[1].h, l[1].data}),
              (Words{0x220, 0, 256, 1, gaddr(img.data()) + 32 + 128 * 128}));
  }
  {
    // A tall 16-bit image arrives whole: both strips move on, in the source and in GS memory.
    MenuTm2 s{0x02, 5, 10};
    s.tbp = 0x400;
    s.tbw = 1;
    LowCopy img(menu_tm2(s));
    MenuKickCapture cap;
    DF_MDRAW_Tm2LoadImageQV(img.data(), 0, 0);
    const auto l = loads(cap);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ((Words{l[0].dbp, l[0].h, l[0].data}), (Words{0x400, 512, gaddr(img.data()) + 32}));
    // The source moves on by the image's own width, 512 * 32 * 2 bytes. The target moves by the
    // buffer's width of 64: 512 * 64 * 2 bytes are 256 blocks of 256.
    EXPECT_EQ((Words{l[1].dbp, l[1].h, l[1].data}), (Words{0x400 + 256, 512, gaddr(img.data()) + 32 + 512 * 32 * 2}));
  }
  {
    // PSMT4 without CSM: an 8 x 2 CLUT.
    MenuTm2 s{0x14, 6, 6};
    s.cbp = 0x300;
    s.cpsm = 0;
    LowCopy img(menu_tm2(s));
    MenuKickCapture cap;
    DF_MDRAW_Tm2LoadImageQV(img.data(), 0, 0);
    const auto l = loads(cap);
    ASSERT_EQ(l.size(), 2u);
    // Sixteen entries for four-bit texels, laid out as two rows of eight.
    EXPECT_EQ((Words{l[1].dbp, l[1].w, l[1].h}), (Words{0x300, 8, 2}));
  }
  // A damaged image is not sent.
  MenuTm2 bad{0x13, 7, 7};
  // 16 bytes are far fewer than the 128 * 128 that the header asks for, so the upload is refused
  // with one log line.
  bad.data_size = 16;
  LowCopy img(menu_tm2(bad));
  MenuKickCapture cap;
  LogCapture log;
  DF_MDRAW_Tm2LoadImageQV(img.data(), 0, 0);
  EXPECT_EQ(log.starting("mdraw: TM2 image").size(), 1u);
  DF_MDRAW_Tm2LoadImageQV(nullptr, 0, 0);
  EXPECT_TRUE(cap.kicks.empty());
}

TEST_F(MenuDraw, BitBltHoldsTheChannelBitOnlyForItsSend) {
  SdkDmaChanReg* gif = sdk_dma_reg(sceDmaGetChan(2));
  // Run with the bit clear and with it set, since the copy must put back what it found and not
  // simply clear it.
  for (uint32_t before : {0x0u, 0x40u}) {
    SCOPED_TRACE(before);
    gif->chcr = before;
    MenuKickCapture cap;
    // The last two numbers are height and then width: 14, 20 come out as 20, 14 in the size
    // register.
    const stMDrawCopy c{0x1000, 4, 0x13, 15424, 8, 0x13, 40, 62, 20, 16, 0, 14, 20};
    MDraw_BitBlt(&c);
    ASSERT_EQ(cap.sends.size(), 1u);
    EXPECT_EQ(cap.chcr_at_send[0] & 0x40u, 0x40u);
    EXPECT_EQ(gif->chcr & 0x40u, before);
    EXPECT_EQ(cap.sends[0].qwc, 5u);
    // The final write, 2, starts a copy from GS memory to GS memory, so the registers before it
    // have to be complete.
    EXPECT_EQ(cap.sends[0].words,
              (Words{0x8004, 0x10000000, 0xE, 0,                              //
                     0x1000 | 4 << 16 | 0x13u << 24, 15424 | 8 << 16 | 0x13u << 24, 0x50, 0,  //
                     40 | 62 << 16, 20 | 16 << 16, 0x51, 0,                   //
                     20, 14, 0x52, 0,                                         //
                     2, 0, 0x53, 0}));
  }
  // The loop ends with the bit set in the register, and later tests expect the channel idle.
  gif->chcr = 0;
}

TEST_F(MenuDraw, ShadowFrameIsClearedInsideABorder) {
  // Counted before the call, so that vertices already in the list do not matter.
  const uint32_t before = rq_record_verts(3);
  DF_MDRAW_SetShadowFrame(0x3200);
  const RqGsCtx& ctx = yrbo_rq()->gs_ctx[0];
  // 0x3200 / 32 = 400 is the frame's page, and 4 is its width in units of 64 pixels, so 256.
  EXPECT_EQ(ctx.frame & 0xFFFFFFFFull, uint64_t(0x3200 / 32) | 4 << 16);
  // Both axes run from 1 to 254, which leaves one pixel of the 256 untouched on each side.
  EXPECT_EQ(ctx.scissor, 1ull | 254ull << 16 | 1ull << 32 | 254ull << 48);
  // One clearing sprite, transparent black.
  ASSERT_EQ(rq_record_verts(3) - before, 2u);
  const RqRecList* l = yrbo_rq()->rec;
  // used is the end of the filled part, so one vertex back is the last one written.
  const auto* last = reinterpret_cast<const RqVert*>(l->verts.data + l->verts.used) - 1;
  EXPECT_EQ(last->r | last->g | last->b | last->a, 0);
}

TEST_F(MenuDraw, CapitalNamesAreCopiedLetterByLetter) {
  EXPECT_EQ(MenuUtil_RenderTexString(0, 0, "AB"), 0);  // no texture 1008
  // A null name counts as done even without the texture, since there is nothing to copy.
  EXPECT_EQ(MenuUtil_RenderTexString(0, 0, nullptr), 1);
  register_atlases();
  stMenuTexHead head;
  ASSERT_EQ(MenuTex_StandbyTexture(1008, &head), 1);
  // The source word is built from the texture's TEX0: the base in the low 14 bits and the width
  // from bit 14, moved to bit 16.
  const uint32_t src = uint32_t(head.tex0 & 0x3FFF) | uint32_t(head.tex0 >> 14 & 0x3F) << 16 | 0x13u << 24;
  MenuKickCapture cap;
  ASSERT_EQ(MenuUtil_RenderTexString(4, 32, "Ai z-m"), 1);
  struct Copy {
    uint32_t sx, sy, dx, dy;
    bool operator==(const Copy&) const = default;
  };
  std::vector<Copy> copies;
  for (const MenuKick& s : cap.sends) {
    EXPECT_EQ(s.words[4], src);
    EXPECT_EQ(s.words[5], 15424u | 8u << 16 | 0x13u << 24);
    EXPECT_EQ((Words{s.words[12], s.words[13]}), (Words{20, 14}));
    copies.push_back({s.words[8] & 0xFFFF, s.words[8] >> 16, s.words[9] & 0xFFFF, s.words[9] >> 16});
  }
  // A at 4; I (narrow) at 24; a space; Z at 40; '-' skipped; M at 60.
  EXPECT_EQ(copies, (std::vector<Copy>{{0, 48, 4, 32}, {160, 48, 24, 32}, {20, 76, 40, 32}, {0, 62, 60, 32}}));

  // Names by string id, one row of 16 pixels each.
  struct Table {
    MStrHead head;
    MStrEntry e[2];
  };
  static Table table;
  static char ok[] = "OK", b[] = "B";
  table = Table{};
  table.head.count = 2;
  table.e[0].id = 7;
  table.e[0].name0 = table.e[0].name1 = ok;
  table.e[1].id = 9;
  table.e[1].name0 = table.e[1].name1 = b;
  MStrTable = &table.head;
  // Forgets the copies of the first name, so the count below covers the two names alone.
  cap.sends.clear();
  const uint32_t ids[2] = {7, 9};
  MenuUtil_RenderTexStringAll(ids, 2);
  MStrTable = nullptr;
  ASSERT_EQ(cap.sends.size(), 3u);
  // The word holds x in its low half and y in its high half: O at 0, K at 20, and B of the second
  // name at x 0, y 16.
  EXPECT_EQ((Words{cap.sends[0].words[9], cap.sends[1].words[9], cap.sends[2].words[9]}),
            (Words{0, 20, 16u << 16}));
}

}  // namespace
