#include "src/collision/hitchr.h"

#include <gtest/gtest.h>

#include "src/collision/hitwork.h"
#include "src/com/com.h"
#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkctrl.h"
#include "src/stage/stage.h"

namespace {

StModel g_chr[8];

class CharacterHits : public ::testing::Test {
 protected:
  void SetUp() override {
    for (StModel& m : MyRK) m = StModel{};
    for (StModel& m : g_chr) m = StModel{};
    saved_chr_ = Chr;
    Chr = g_chr;
    NowPlayerNum = 0;
  }
  void TearDown() override {
    Chr = saved_chr_;
    NowPlayerNum = 0;
    STAGE_ModelNum[MODEL_KIND_CHARACTER] = 0;
  }
  static void place(StModel& m, float x, float y, float z, float h, float r, uint8_t kind, uint16_t owner) {
    m.pos[0] = x, m.pos[1] = y, m.pos[2] = z, m.pos[3] = 1;
    m.height = h;
    m.radius = r;
    m.kind = kind;
    m.owner = owner;
  }
  StModel* saved_chr_ = nullptr;
};

TEST_F(CharacterHits, NineOverlapsAverageTheFirstEight) {
  NowPlayerNum = 4;
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = 5;
  // Own cylinder at the origin, radius 5; eight others 8 apart push by -2 along x; the ninth
  // (a character, last in order) would push along z.
  for (int i = 0; i < 4; ++i) place(MyRK[i], 8, 0, 0, 10, 5, MODEL_KIND_MECH, uint16_t(i));
  for (int i = 0; i < 4; ++i) place(g_chr[i], 8, 0, 0, 10, 5, MODEL_KIND_CHARACTER, uint16_t(10 + i));
  place(g_chr[4], 0, 0, 8, 10, 5, MODEL_KIND_CHARACTER, 20);
  const float foot[4] = {0, 0, 0, 1};
  float out[4] = {9, 9, 9, 9};
  ASSERT_EQ(HitChrHitProcChr(nullptr, foot, 10, 5, out), 1);
  EXPECT_EQ(out[0], -2.0f);
  EXPECT_EQ(out[2], 0.0f);
  EXPECT_EQ(out[3], 1.0f);
  EXPECT_EQ(out[1], -10.0f);  // equal spans: up by the height, the largest push y is held at 0
  EXPECT_EQ(hit_work().model.get(), &g_chr[4]);
}

TEST_F(CharacterHits, ExactlyTouchingOverlapsWithoutHorizontalPush) {
  NowPlayerNum = 1;
  place(MyRK[0], 10, 0, 0, 10, 5, MODEL_KIND_MECH, 0);
  const float foot[4] = {0, 0, 0, 1};
  float out[4];
  ASSERT_EQ(HitChrHitProcChr(nullptr, foot, 10, 5, out), 1);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[2], 0.0f);
  MyRK[0].disp_flags = MODEL_DISP_NO_CHRHIT;
  EXPECT_EQ(HitChrHitProcChr(nullptr, foot, 10, 5, out), 0);
  MyRK[0].disp_flags = 0;
  EXPECT_EQ(HitChrHitProcChr(&MyRK[0], foot, 10, 5, out), 0);  // never itself
}

TEST_F(CharacterHits, LinesSkipTheShooterButNotMechsByOwner) {
  NowPlayerNum = 2;
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = 1;
  place(MyRK[0], 0, 100, 20, 50, 5, MODEL_KIND_MECH, 7);   // the shooter
  place(MyRK[1], 0, 100, 60, 50, 5, MODEL_KIND_MECH, 1);
  place(g_chr[0], 0, 100, 40, 50, 5, MODEL_KIND_CHARACTER, 7);
  const float start[4] = {0, 80, 0, 3}, dir[4] = {0, 0, 1, 0};
  ASSERT_EQ(HitChrHitProcLine(start, dir, 100, 1u << 2, 7), 1);  // mech kind 4 and owner 7: not the shooter
  EXPECT_EQ(hit_work().model.get(), &g_chr[0]);                 // the character's kind is not masked
  EXPECT_EQ(hit_work().pos[2], 35.0f);
  EXPECT_EQ(hit_work().pos[3], 3.0f);
  ASSERT_EQ(HitChrHitProcLine(start, dir, 100, 0, 7), 1);
  EXPECT_EQ(hit_work().model.get(), &MyRK[0]);

  const float to[4] = {0, 80, 30, 1};
  EXPECT_EQ(HitChrIsHitLineChr(start, to, 7, 0), 1);       // the mech of owner 7 still counts
  const float past[4] = {0, 80, 45, 1};
  g_chr[0].owner = 3;
  EXPECT_EQ(HitChrIsHitLineChr(to, past, 3, 0), 0);       // the character of owner 3 is skipped
  EXPECT_EQ(HitChrIsHitLineChr(to, past, 4, 0), 1);
  g_chr[0].team = 2;
  EXPECT_EQ(HitChrIsHitLineChr(to, past, 4, 2), 0);       // team mask
}

}  // namespace
