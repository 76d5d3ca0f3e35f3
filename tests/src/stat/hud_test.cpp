// The HUD command lists and fonts against what reaches the render queue: the sprites of the
// frame's draw records (place, texels, colour) and the GS registers the lists left.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/rq/rq_batch.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "src/gfx/libgs.h"
#include "src/lib/mathtbl.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/stat/cmdlist.h"
#include "src/stat/numdraw.h"
#include "tests/support/hud_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/rq_fresh.h"

namespace {

using Spr = HudSprite;
std::vector<Spr> sprites() { return hud_sprites(); }
uint32_t kicks() { return yrbo_rq()->frame_kicks; }

uint64_t word(int op, int b2 = 0, int x = 0, int y = 0) {
  return uint64_t(uint8_t(op)) | uint64_t(uint16_t(b2)) << 16 | uint64_t(uint16_t(x)) << 32 |
         uint64_t(uint16_t(y)) << 48;
}
uint64_t wordN(int op, int b2, int32_t n) { return uint64_t(uint8_t(op)) | uint64_t(uint16_t(b2)) << 16 | uint64_t(uint32_t(n)) << 32; }
uint64_t rgba_word(int r, int g, int b, int a) {
  return uint64_t(r) << 32 | uint64_t(g) << 40 | uint64_t(b) << 48 | uint64_t(a) << 56;
}
uint64_t uvwh(int u, int v, int w, int h) {
  return uint64_t(uint16_t(u)) | uint64_t(uint16_t(v)) << 16 | uint64_t(uint16_t(w)) << 32 | uint64_t(uint16_t(h)) << 48;
}

// Number glyph i of every style: u = 16 i, v = 32 style, 8 x 10 (glyph 0 is 7 wide).
void number_font() {
  for (int s = 0; s < 16; ++s)
    for (int i = 0; i < 16; ++i) {
      int32_t* g = s_tblNumStrToUvwh__S__src_stat_numdraw[s][i];
      g[0] = 16 * i, g[1] = 32 * s, g[2] = i == 0 ? 7 : 8, g[3] = 10;
    }
}
// Alphabet entry e of table t: u = 4 e, v = 100 + 20 t, 8 x 8.
void alphabet_font() {
  for (int t = 0; t < 2; ++t)
    for (int e = 0; e < ABC_GLYPHS; ++e) {
      uint8_t* g = s_tblAbcStrToUvwh__S__src_stat_numdraw[t][e];
      g[0] = uint8_t(4 * e), g[1] = uint8_t(100 + 20 * t), g[2] = 8, g[3] = 8;
    }
}
// The digits a run of number sprites shows (glyph = u / 16).
std::string digits(const std::vector<Spr>& s) {
  std::string out;
  for (const Spr& p : s) out += char('0' + p.u / 16);
  return out;
}

class Hud : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_fresh();
    GS_ListReset();
    GSX_SetWindowSize(0, 0, 4, 4);  // HUD pixel x at GS 0x8000 + 16 x
    CmdList_Reset();
    NumDraw_Reset();
    std::memset(ginfo, 0, sizeof ginfo);
    for (int i = 0; i < 16; ++i) STA2_TEXTURE[i] = 0x1000 + uint64_t(i);
    for (int i = 0; i < 20; ++i)
      for (int c = 0; c < 4; ++c) STA2_RGBA[i][c] = 4 * i + c;
    number_font();
    alphabet_font();
    ginfop = &ginfo[0];
    ginfo[0].mech = 0;
    const int32_t main[4] = {10, 20, 30, 128};
    std::memcpy(ginfo[0].mainColor, main, sizeof main);
    std::memcpy(ginfo[0].eobColor, main, sizeof main);
    s_sortie.type = 1;
    MyI = StMyInfo{};
    // No mech is set up unless a test sets one up: an earlier sortie's records would draw panels.
    for (RkPlayerSt& m : g_rk) m = RkPlayerSt{};
    FRAME = 0;
  }
  void TearDown() override {
    GS_ListReset();
    CmdList_Reset();
    NumDraw_Reset();
  }
  void run(const std::vector<uint64_t>& list) { draw_cmdlist_n(list.data(), int(list.size())); }
};

TEST_F(Hud, AnEmptyListSendsOnlyTheStartRegistersInOneList) {
  run({word(53)});
  EXPECT_EQ(kicks(), 1u);
  EXPECT_TRUE(sprites().empty());
  const RqGsCtx& c = yrbo_rq()->gs_ctx[0];
  EXPECT_EQ(c.test, 0x30000u);  // depth test ALWAYS, alpha test off
  EXPECT_EQ(c.tex0, STA2_TEXTURE[1]);
  EXPECT_EQ(c.clamp, 5u);
  EXPECT_EQ(c.alpha, 0x44u);
  // The one-word lists of the tables run the same way; another pointer is refused.
  rq_fresh();
  draw_cmdlist(draw_stat_tab[5]);
  EXPECT_EQ(kicks(), 1u);
  LogCapture log;
  const uint64_t other[1] = {word(53)};
  draw_cmdlist(other);
  EXPECT_EQ(log.starting("stat: ").size(), 1u);
}

TEST_F(Hud, SkipTargetsAndTextureChoice) {
  // Words 1-3 add 1, 2 and 3 to the x offset: the sum tells the word the run went on at.
  struct Case {
    const char* what;
    uint64_t first;
    int sum;
  };
  ginfo[0].dispFlags = 1u << 3;
  ginfo[0].makerCode = 2;
  for (const Case& k : {Case{"27 bit clear N 2", wordN(27, 5, 2), 3}, Case{"27 bit set", wordN(27, 3, 2), 6},
                        Case{"28 bit set N 2", wordN(28, 3, 2), 3}, Case{"52 empty slot N 2", wordN(52, 0, 2), 5},
                        Case{"52 slot outside", wordN(52, 7, 2), 5}, Case{"33 other maker N 1", wordN(33, 1, 1), 5},
                        Case{"33 own maker", wordN(33, 2, 1), 6}, Case{"24 lamp outside", word(24, 0, 9, 1), 5},
                        Case{"32 record 2", wordN(32, 2, 0), 6}}) {
    SCOPED_TRACE(k.what);
    CmdList_Reset();
    ginfop = &ginfo[0];
    run({k.first, word(41, 0, 1, 0), word(41, 0, 2, 0), word(41, 0, 3, 0), word(53)});
    EXPECT_EQ(s_ofs_x, k.sum);
    EXPECT_EQ(ginfop, &ginfo[0]);
  }
  // Opcode 4 with N 16 keeps the texture; N 3 takes entry 3.
  rq_fresh();
  run({wordN(4, 0, 16), word(53)});
  EXPECT_EQ(yrbo_rq()->gs_ctx[0].tex0, STA2_TEXTURE[1]);
  rq_fresh();
  run({wordN(4, 0, 3), word(53)});
  EXPECT_EQ(yrbo_rq()->gs_ctx[0].tex0, STA2_TEXTURE[3]);
}

TEST_F(Hud, NumbersOfTheValueOpcodes) {
  ginfo[0].outTemp = -5;
  ginfo[0].speed = 3.0e9f;
  ginfo[0].noise = 42;
  run({word(10, 0, 0, 0), word(3), word(14, 0, 0, 40), word(3), word(11, 0, 0, 80), word(53)});
  const std::vector<Spr> s = sprites();
  std::vector<Spr> temp, speed, noise;
  for (const Spr& p : s) (p.y == 0 ? temp : p.y == 40 ? speed : noise).push_back(p);
  EXPECT_EQ(digits(temp), ";05");
  EXPECT_EQ(digits(speed), "214748364");
  EXPECT_EQ(digits(noise), "0042");
  // Style 4 with a fixed advance of 9; every temperature glyph in the main colour.
  ASSERT_EQ(temp.size(), 3u);
  EXPECT_EQ(temp[1].x - temp[0].x, 9);
  for (const Spr& p : temp) EXPECT_EQ(p.v, 32 * 4);
  for (const Spr& p : temp) EXPECT_EQ(p.a, 128);
  // The noise number's leading zeros at half alpha.
  ASSERT_EQ(noise.size(), 4u);
  EXPECT_EQ(std::vector<int>({noise[0].a, noise[1].a, noise[2].a, noise[3].a}), std::vector<int>({64, 64, 128, 128}));
  EXPECT_EQ(s_bZeroDrawColorUse, 0);  // switched off again
}

TEST_F(Hud, BlinkAlphaFollowsTheSineTable) {
  std::vector<float> saved(Sintable, Sintable + SINTABLE_SIZE);
  std::fill(Sintable, Sintable + SINTABLE_SIZE, 0.0f);
  Sintable[1024] = 1.0f, Sintable[3072] = -1.0f;
  ginfo[0].leaveBlink = 1;
  std::vector<int> alpha;
  for (int f : {0, 16, 32, 48}) {
    rq_fresh();
    FRAME = f;
    run({rgba_word(1, 2, 3, 99), wordN(26, 0, 2), word(2, 0, 5, 5), uvwh(0, 0, 4, 4), word(53)});
    const auto s = sprites();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].r, 1);
    alpha.push_back(s[0].a);
  }
  EXPECT_EQ(alpha, (std::vector<int>{64, 128, 64, 0}));
  // No leave-area count: the sprite is skipped.
  rq_fresh();
  ginfo[0].leaveBlink = 0;
  run({rgba_word(1, 2, 3, 99), wordN(26, 0, 2), word(2, 0, 5, 5), uvwh(0, 0, 4, 4), word(53)});
  EXPECT_TRUE(sprites().empty());
  std::copy(saved.begin(), saved.end(), Sintable);
}

TEST_F(Hud, HeadingStripClipsLettersAndTicks) {
  constexpr int X0 = 100, W = 40;
  const float pixelsPerRadian = 57.29578f * 84.0f / 45.0f;
  // Heading 0: north centred; the east tick run reaches in from the left.
  struct Case {
    float heading;
    bool north;  // the north letter drawn
    int northX, northW;
  };
  for (const Case& k : {Case{0.0f, true, 114, 12}, Case{25.5f / pixelsPerRadian, true, 139, 1},
                        Case{26.5f / pixelsPerRadian, false, 0, 0}, Case{-25.5f / pixelsPerRadian, true, 100, 1}}) {
    SCOPED_TRACE(k.heading);
    rq_fresh();
    ginfo[0].heading = k.heading;
    run({word(38, W, X0, 50), word(53)});
    bool north = false;
    for (const Spr& s : sprites()) {
      EXPECT_GE(s.x, X0);
      EXPECT_LE(s.x1, X0 + W);
      EXPECT_GT(s.x1, s.x);
      EXPECT_EQ(s.y, 52);
      if (s.v == 156 && s.u >= 48 && s.u < 60) {
        north = true;
        EXPECT_EQ(s.x, k.northX);
        EXPECT_EQ(s.x1 - s.x, k.northW);
        // Cut on the left: the texture starts that far into the letter.
        EXPECT_EQ(s.u, 48 + (k.northX == X0 ? 11 : 0));
      }
    }
    EXPECT_EQ(north, k.north);
  }
}

TEST_F(Hud, FullListsAreFlushedBeforeTheNextCommand) {
  std::vector<uint64_t> list;
  for (int i = 0; i < 80; ++i) {
    list.push_back(word(2, 0, i, 0));
    list.push_back(uvwh(0, 0, 1, 1));
  }
  list.push_back(word(53));
  run(list);
  EXPECT_EQ(sprites().size(), 80u);
  EXPECT_GE(kicks(), 2u);
  EXPECT_EQ(GS_ListDropped(), 0);
}

TEST_F(Hud, ListsEndAtTheirLastWord) {
  LogCapture log;
  // A skip past the end, a two-word opcode cut by the end, a skip that stands still.
  const std::vector<std::vector<uint64_t>> lists = {{wordN(27, 5, 4), rgba_word(1, 0, 0, 0)},
                                                    {rgba_word(1, 0, 0, 0), word(2, 0, 0, 0)},
                                                    {wordN(52, 0, 0), word(53)}};
  for (const auto& l : lists) run(l);
  EXPECT_EQ(log.starting("stat: command list").size(), 3u);
  EXPECT_TRUE(sprites().empty());
}

TEST_F(Hud, PlayerPlateAndWeaponPanel) {
  NowPlayerNum = 2;
  g_rk[1].ap = 4000;
  run({word(40, 0, 10, 20), word(51, 1, 5, 5), word(51, 0, 5, 5), word(51, 3, 5, 5), word(53)});
  const auto s = sprites();
  // "2", the plate sprite 9 to its right, then "1000" 22 to the right.
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0].x, 15);
  EXPECT_EQ(s[0].y, 25);
  EXPECT_EQ(s[0].u / 16, 2);
  EXPECT_EQ(s[1].x, 24);
  EXPECT_EQ(s[1].u, 20);
  EXPECT_EQ(s[2].x, 37);
  EXPECT_EQ(digits({s[2], s[3], s[4], s[5]}), "1000");
  NowPlayerNum = 0;
  g_rk[1].ap = 0;
  // The weapon panel between two lists: a mech not set up shows none.
  rq_fresh();
  run({word(41, 0, 3, 7), word(47), word(53)});
  EXPECT_TRUE(sprites().empty());
  EXPECT_EQ(kicks(), 2u);
}

TEST_F(Hud, UnportedOpcodesStopTheProgram) {
  for (int op : {6, 17, 18, 19, 20, 21, 23, 30, 37, 42, 43, 44, 48}) {
    SCOPED_TRACE(op);
    EXPECT_EXIT(run({word(op), word(53)}), ::testing::ExitedWithCode(70), "exec_");
  }
  EXPECT_EXIT(run({word(38, 0x1000 | 40, 0, 0), word(53)}), ::testing::ExitedWithCode(70), "GS_DrawLine");
}

// ---- fonts ----

TEST_F(Hud, NumberFontColoursAndAdvances) {
  const int32_t c[4] = {10, 20, 30, 100};
  GS_NewList();
  RKSTAT_SetDrawColor_AlphaDiv(1, c, 2);
  DF_RKSTAT_DrawNumber(0, 0, "0042", 0);
  DF_RKSTAT_DrawNumber(0, 20, ";05", 0);
  RKSTAT_SetDrawColor_AlphaDiv(0, nullptr, 1);
  // A character outside the style advances by glyph 0's width, also with a fixed advance.
  DF_RKSTAT_DrawNumber(0, 40, "A1", 0);
  DF_RKSTAT_DrawNumberOffset(0, 60, "A1", 0, 9);
  GS_FlushList();
  const auto s = sprites();
  ASSERT_EQ(s.size(), 9u);
  EXPECT_EQ(std::vector<int>({s[0].a, s[1].a, s[2].a, s[3].a}), std::vector<int>({50, 50, 100, 100}));
  EXPECT_EQ(std::vector<int>({s[4].a, s[5].a, s[6].a}), std::vector<int>({100, 100, 100}));
  EXPECT_EQ(s[1].x, 7);  // glyph 0 is 7 wide
  EXPECT_EQ(s[7].x, 7);
  EXPECT_EQ(s[8].x, 7);
}

TEST_F(Hud, AlphabetFontMappingAlignmentAndCopies) {
  GS_NewList();
  const int end = StatFont_DrawString(100, 0, 10, 8, "aA-", STATFONT_RIGHT | STATFONT_NO_BACK);
  GS_FlushList();
  auto s = sprites();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].u, s[1].u);  // "a" and "A" share entry 0; "-" is skipped
  EXPECT_EQ(s[0].x, 94);      // wider than its box: starts left of x
  EXPECT_EQ(end, 110);
  EXPECT_EQ(s[0].v, 120);     // the second table without 0x20
  // Copy mode: nothing without a target; with one, each cell its own list (background 8 + 8 + 4,
  // then "A", " ", "B").
  rq_fresh();
  StatFont_DrawString(0, 0, 20, 8, "A B", STATFONT_COPY);
  EXPECT_EQ(kicks(), 0u);
  StatFont_SetupLoadImage(0x2000, 4);
  StatFont_DrawString(0, 0, 20, 8, "A B", STATFONT_COPY);
  EXPECT_EQ(kicks(), 6u);
  StatFont_Init();
  EXPECT_EQ(s_tbpLoadImage, -1);
}

TEST_F(Hud, FontPagesAtBoot) {
  DF_RKFONT_Init();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(RK_FONT_TEXTURE[i], 0x8007ED0621413940ull);
  EXPECT_EQ(RK_FONT_TEXTURE[5], 0x8007ED25E14139C0ull);
  EXPECT_EQ(RK_FONT_TEXTURE[6], 0x8007EE059DB09980ull);
}

}  // namespace
