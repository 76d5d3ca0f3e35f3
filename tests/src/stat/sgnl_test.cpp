// The start and end pictures: their frame-by-frame states, the end-picture rules and what a
// picture sends to the render queue.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/rq/rq_batch.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "src/gfx/libgs.h"
#include "src/main/loopsortie.h"
#include "src/stat/gauge.h"
#include "src/stat/lock.h"
#include "src/stat/sgnl.h"
#include "tests/support/hud_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/rq_fresh.h"

namespace {

using Spr = HudSprite;
std::vector<Spr> sprites() { return hud_sprites(); }

// Each test starts a picture on a record, steps it with run, then reads the record itself or the
// sprites that DF_SGNL_Draw queued. The records, tables and mech count are globals, so SetUp gives
// them known values before each test.
class Sgnl : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_fresh();
    GS_ListReset();
    GSX_SetWindowSize(0, 0, 4, 4);
    DF_SGNL_Init(0);
    for (int i = 0; i < SGNL_RECORDS; ++i) DF_SGNL_SetCenter(i, 256, 224);
    // Every row gets alpha 120, which is the full strength the start pictures fade down from.
    for (int i = 0; i < 20; ++i)
      for (int c = 0; c < 4; ++c) STA2_RGBA[i][c] = c == 3 ? 120 : 4 * i + c;
    // Glyph g of both pictures: u = 40 g, v = 100, 32 x 48.
    for (int g = 0; g < LOSE_GLYPHS; ++g) {
      // The u of 40 * g identifies a glyph: a sprite with u = 200 shows glyph 5.
      const int32_t glyph[4] = {40 * g, 100, 32, 48};
      std::memcpy(lose_spr__S__src_stat_sgnl[g], glyph, sizeof glyph);
      if (g < WIN_GLYPHS) std::memcpy(win_spr__S__src_stat_sgnl[g], glyph, sizeof glyph);
    }
    NowPlayerNum = 2;
  }
  void TearDown() override {
    GS_ListReset();
    DF_SGNL_Init(0);
    NowPlayerNum = 0;
  }
  // Steps record i alone, one frame per call; the other records keep their counters.
  static void run(int i, int frames) {
    for (int f = 0; f < frames; ++f) DF_SGNL_Proc(i);
  }
};

TEST_F(Sgnl, ReadyThenGoThenNothing) {
  DF_SGNL_StartReadGo(0);
  // Call 119 is the last to leave the picture in ready; call 120 moves it to go and restarts the
  // counter at 0.
  run(0, 119);
  EXPECT_EQ(sgnl[0].state, SGNL_READY);
  EXPECT_EQ(sgnl[0].counter, 119);
  run(0, 1);
  EXPECT_EQ(sgnl[0].state, SGNL_GO);
  EXPECT_EQ(sgnl[0].counter, 0);
  run(0, 120);
  EXPECT_EQ(sgnl[0].state, SGNL_NONE);
  run(0, 5);
  EXPECT_EQ(sgnl[0].counter, 0);
  EXPECT_EQ(DF_SGNL_IsGaugeOff(0), 0);
}

TEST_F(Sgnl, EndPicturesStartOnlyWhereAllowed) {
  struct Case {
    const char* name;
    int32_t state;
    int kind;
    int started;
  } cases[] = {
      {"during ready", SGNL_READY, 0, 0},   {"during go", SGNL_GO, 1, 1},
      {"from nothing", SGNL_NONE, 2, 1},    {"lose over lose", SGNL_ST_LOSE, 1, 0},
      {"win over out", SGNL_ST_OUT, 0, 1},  {"out over out", SGNL_ST_OUT, 3, 0},
      {"out over win", SGNL_ST_WIN, 3, 0},  {"after the end", SGNL_ENDED, 0, 0},
      {"no such picture", SGNL_NONE, 4, 0}, {"negative picture", SGNL_GO, -1, 0},
  };
  LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter begins at 50 so that a start, which sets it to 0, can be told from a refusal,
    // which leaves it alone.
    sgnl[1] = SgnlSt{1, 2, 50, c.state, 0};
    EXPECT_EQ(DF_SGNL_StartWinLose(1, c.kind), c.started);
    // Picture kinds 0 to 3 map to states by adding 3, so kind 1 becomes SGNL_ST_LOSE.
    EXPECT_EQ(sgnl[1].state, c.started ? c.kind + 3 : c.state);
    EXPECT_EQ(sgnl[1].counter, c.started ? 0 : 50);
    EXPECT_EQ(sgnl[1].gaugeOff, c.started);
  }
  // Only the two kinds outside 0 to 3 are logged; a start refused because of the current state is
  // silent.
  EXPECT_EQ(log.starting("stat: ").size(), 2u);
}

TEST_F(Sgnl, EndPicturesRunTheirFramesAndOutStays) {
  ASSERT_EQ(DF_SGNL_StartWinLose(0, 1), 1);
  ASSERT_EQ(DF_SGNL_StartWinLose(1, 3), 1);
  run(0, 360);
  run(1, 360);
  EXPECT_EQ(sgnl[0].state, SGNL_ST_LOSE);
  // At counter 360 the lose picture is still in its state, and one more call ends it. The out
  // picture never ends: after 370 calls its counter rests at 361.
  run(0, 1);
  run(1, 10);
  EXPECT_EQ(sgnl[0].state, SGNL_ENDED);
  EXPECT_EQ(sgnl[1].state, SGNL_ST_OUT);
  EXPECT_EQ(sgnl[1].counter, 361);
  // Ended mechs and an out picture: not all have ended; without mechs all have.
  EXPECT_EQ(DF_SGNL_IsEndAll(), 0);
  // With one mech only record 0 counts, so the out picture on record 1 no longer holds the result
  // back.
  NowPlayerNum = 1;
  EXPECT_EQ(DF_SGNL_IsEndAll(), 1);
  NowPlayerNum = 0;
  EXPECT_EQ(DF_SGNL_IsEndAll(), 1);
  EXPECT_EQ(DF_SGNL_IsGaugeOff(0), 1);
  EXPECT_EQ(DF_SGNL_IsGaugeOff(1), 1);
  // The gauges stay hidden until the next sortie.
  DF_SGNL_Init(1);
  EXPECT_EQ(DF_SGNL_IsGaugeOff(1), 0);
}

TEST_F(Sgnl, ControlOffFreezesAndHides) {
  DF_SGNL_StartReadGo(2);
  run(2, 30);
  // DF_SGNL_SetControl returns the previous setting, hence 1 here and 0 when control is switched
  // on again.
  EXPECT_EQ(DF_SGNL_SetControl(0), 1);
  run(2, 30);
  EXPECT_EQ(sgnl[2].counter, 30);
  DF_SGNL_Draw(2);
  EXPECT_TRUE(sprites().empty());
  EXPECT_EQ(DF_SGNL_SetControl(1), 0);
  run(2, 1);
  EXPECT_EQ(sgnl[2].counter, 31);
  DF_SGNL_Draw(2);
  EXPECT_EQ(sprites().size(), 1u);
}

TEST_F(Sgnl, RecordsOutsideTheFourAreRefused) {
  LogCapture log;
  DF_SGNL_StartReadGo(4);
  DF_SGNL_Proc(-1);
  DF_SGNL_Draw(9);
  DF_SGNL_SetCenter(4, 1, 1);
  EXPECT_EQ(DF_SGNL_IsGaugeOff(4), 0);
  EXPECT_EQ(DF_SGNL_StartWinLose(-1, 0), 0);
  // One message for each of the six calls above, the two that return a value included.
  EXPECT_EQ(log.starting("stat: ").size(), 6u);
  EXPECT_TRUE(sprites().empty());
}

TEST_F(Sgnl, StartPicturesFadeOverTheirFrames) {
  DF_SGNL_SetCenter(0, 128, 224);
  DF_SGNL_StartReadGo(0);
  run(0, 30);
  DF_SGNL_Draw(0);
  auto s = sprites();
  ASSERT_EQ(s.size(), 1u);
  // The centre less half the size: 128 - 120 / 2 = 68 and 224 - 24 / 2 = 212.
  EXPECT_EQ(s[0].x, 68);
  EXPECT_EQ(s[0].y, 212);
  EXPECT_EQ(s[0].w(), 120);
  EXPECT_EQ(s[0].h(), 24);
  EXPECT_EQ(s[0].v, 39);
  // Alpha falls linearly over the 120 frames, so 30 frames in it is 90.
  EXPECT_EQ(s[0].a, (120 - 30) * 120 / 120);
  EXPECT_EQ(yrbo_rq()->gs_ctx[0].tex0, STA2_TEXTURE[3]);
  run(0, 90);  // go, counter 0
  rq_fresh();
  DF_SGNL_Draw(0);
  s = sprites();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].x, 64);
  EXPECT_EQ(s[0].y, 204);
  EXPECT_EQ(s[0].w(), 128);
  EXPECT_EQ(s[0].h(), 40);
  EXPECT_EQ(s[0].a, 120);
}

TEST_F(Sgnl, EndPicturesDarkenThenAddAndFade) {
  struct Case {
    int kind, counter;
    std::vector<int> glyphs;  // per pass
    // Position of the first glyph and the alpha shared by both passes. Four glyphs start 96 left
    // of the centre at 256, five start 120 left, at 136. Alpha is 128 at counter 100, half that at
    // 300 and 2 at 359; at 360 nothing is drawn although the out state goes on.
    int x, y, alpha;
  } cases[] = {
      {0, 0, {0, 1, 2}, 160, 192, 128},
      {1, 300, {0, 1, 2, 3}, 160, 200, 64},
      {2, 359, {4, 5, 6, 7}, 160, 200, 2},
      {3, 100, {8, 5, 9, 2, 10}, 136, 200, 128},
      {3, 360, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 1000 + c.counter);
    rq_fresh();
    // The records must be reset for each case, because the last two both start the out picture and
    // out over out is refused.
    DF_SGNL_Init(0);
    DF_SGNL_SetCenter(0, 256, 224);
    ASSERT_EQ(DF_SGNL_StartWinLose(0, c.kind), 1);
    // Jumps straight to the wanted frame instead of stepping there.
    sgnl[0].counter = c.counter;
    // Any value other than -1 will do, so that the check at the end proves the draw reset it, even
    // in the case that draws no glyphs.
    CurSightType = 2;
    DF_SGNL_Draw(0);
    const auto s = sprites();
    // Each glyph is sent twice, the whole row once per pass, so the index below wraps at the row's
    // length.
    ASSERT_EQ(s.size(), 2 * c.glyphs.size());
    for (size_t k = 0; k < s.size(); ++k) {
      EXPECT_EQ(s[k].u, 40 * c.glyphs[k % c.glyphs.size()]) << k;
      EXPECT_EQ(s[k].a, c.alpha) << k;
    }
    if (!s.empty()) {
      EXPECT_EQ(s[0].x, c.x);
      EXPECT_EQ(s[0].y, c.y);
    }
    // The HUD textures go back after the picture's upload, and the sight's with them.
    EXPECT_EQ(CurSightType, -1);
  }
}

}  // namespace
