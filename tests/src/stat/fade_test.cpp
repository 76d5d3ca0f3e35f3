// Screen fades: the timed procedures frame by frame, the busy and stop rules, and the rectangle a
// visible fade sends to the render queue.
#include <gtest/gtest.h>

#include "src/stat/fade.h"
#include "tests/support/hud_text.h"
#include "tests/support/rq_fresh.h"

namespace {

// Every test starts with a fresh render queue, an empty GS list and a fade manager whose count is
// 1, so DF_FADE_Exec steps fade 0 alone. The fade records are global, so TearDown resets them
// again for whatever test runs next.
class Fade : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_fresh();
    GS_ListReset();
    GSX_SetWindowSize(0, 0, 4, 4);
    DF_FADE_Init(1);
  }
  void TearDown() override {
    GS_ListReset();
    DF_FADE_Init(1);
  }
  static const __fade_st& f(int n) { return s_FadeMng.fade[n]; }
  static void steps(int n) {
    for (int i = 0; i < n; ++i) DF_FADE_Exec();
  }
};

TEST_F(Fade, FadeOutRisesToOpaqueThenStops) {
  ASSERT_EQ(DF_FADE_SetProc(0, FADE_PROC_OUT, 25), 0);
  EXPECT_EQ(f(0).state, FADE_REQUESTED);
  EXPECT_EQ(DF_FADE_IsStop(0), 0);
  steps(1);
  EXPECT_EQ(f(0).state, FADE_RUNNING);
  EXPECT_EQ(f(0).visible, 1);
  // One step of 25 gives 128 / 25 = 5.12, cut to 5; after 24 steps 122.88 is cut to 122.
  EXPECT_EQ(f(0).colour[3], 128 / 25);
  steps(23);
  EXPECT_EQ(f(0).colour[3], int(24.0f / 25.0f * 128.0f));
  steps(1);
  EXPECT_EQ(f(0).colour[3], 128);
  EXPECT_EQ(f(0).state, FADE_FINISHED);
  EXPECT_EQ(DF_FADE_IsStop(0), 1);
  // FADE_FINISHED lasts one step: the step that reaches the final alpha sets it and the next turns
  // it into FADE_STOPPED, while DF_FADE_IsStop already answers 1 for the first of the two.
  steps(1);
  EXPECT_EQ(f(0).state, FADE_STOPPED);
  EXPECT_EQ(f(0).visible, 1) << "a finished fade stays on screen";
}

TEST_F(Fade, FadeInAndBlackOut) {
  ASSERT_EQ(DF_FADE_SetProc(0, FADE_PROC_IN, 4), 0);
  int alphas[4];
  // Over four frames the alpha falls by 128 / 4 = 32 a step, reaching 0 on the fourth.
  for (int& a : alphas) {
    steps(1);
    a = f(0).colour[3];
  }
  EXPECT_EQ(alphas[0], 96);
  EXPECT_EQ(alphas[1], 64);
  EXPECT_EQ(alphas[2], 32);
  EXPECT_EQ(alphas[3], 0);
  EXPECT_EQ(f(0).state, FADE_FINISHED);

  // Takes the fade from FADE_FINISHED to FADE_STOPPED before the next request.
  steps(1);
  ASSERT_EQ(DF_FADE_SetProc(0, FADE_PROC_IN, 0), 0);
  steps(1);
  EXPECT_EQ(f(0).colour[3], 0) << "no frames: done at once";
  EXPECT_EQ(f(0).state, FADE_FINISHED);

  steps(1);
  ASSERT_EQ(DF_FADE_SetProc(0, FADE_PROC_BLACK, 3), 0);
  // Black holds full alpha for the first two of its three steps and drops to 0 only on the last.
  steps(2);
  EXPECT_EQ(f(0).colour[3], 128);
  EXPECT_EQ(f(0).state, FADE_RUNNING);
  steps(1);
  EXPECT_EQ(f(0).colour[3], 0);
  EXPECT_EQ(f(0).state, FADE_FINISHED);
}

TEST_F(Fade, PauseAndNormalStopAtTheirFirstStep) {
  ASSERT_EQ(DF_FADE_SetProc(0, FADE_PROC_PAUSE, 0), 0);
  steps(1);
  EXPECT_EQ(f(0).state, FADE_STOPPED);
  EXPECT_EQ(f(0).visible, 1);
  EXPECT_EQ(f(0).colour[3], 63);
  ASSERT_EQ(DF_FADE_SetProc(0, FADE_PROC_NORMAL, 0), 0);
  // Checked before any step: the request itself hides the fade.
  EXPECT_EQ(f(0).visible, 0);
  steps(1);
  EXPECT_EQ(f(0).state, FADE_STOPPED);
}

TEST_F(Fade, SetProcRefusals) {
  ASSERT_EQ(DF_FADE_SetProc(0, FADE_PROC_OUT, 10), 0);
  steps(2);
  EXPECT_EQ(DF_FADE_SetProc(0, FADE_PROC_IN, 10), -1);
  EXPECT_EQ(f(0).proc, FADE_PROC_OUT);
  EXPECT_EQ(f(0).counter, 2) << "the running fade goes on";
  // Valid fades are 0 to 3, and procedures 5 and -1 lie outside the known ones.
  EXPECT_EQ(DF_FADE_SetProc(4, FADE_PROC_IN, 10), -1);
  EXPECT_EQ(DF_FADE_SetProc(1, 5, 10), -1);
  EXPECT_EQ(DF_FADE_SetProc(1, -1, 10), -1);
  EXPECT_EQ(DF_FADE_IsStop(4), 0);
}

TEST_F(Fade, StopEndsByProcedure) {
  struct Case {
    int proc;
    int visible;
    int colour[4];
  } cases[] = {{FADE_PROC_NORMAL, 0, {0, 0, 0, 0}},
               {FADE_PROC_PAUSE, 1, {0, 0, 0, 63}},
               {FADE_PROC_IN, 1, {0, 0, 0, 128}},
               {FADE_PROC_OUT, 1, {255, 255, 255, 128}},
               {FADE_PROC_BLACK, 1, {0, 0, 0, 128}}};
  for (const Case& c : cases) {
    DF_FADE_Init(1);
    ASSERT_EQ(DF_FADE_SetProc(0, c.proc, 10), 0);
    steps(1);
    // Stopped after one of ten steps, a fade jumps to its procedure's fixed end values; a fade-in
    // lands on alpha 128, not the 0 it reaches when run through.
    DF_FADE_Stop(0);
    EXPECT_EQ(f(0).state, FADE_STOPPED) << c.proc;
    EXPECT_EQ(f(0).visible, c.visible) << c.proc;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(f(0).colour[k], c.colour[k]) << c.proc << " " << k;
  }
  DF_FADE_Stop(7);  // nothing
}

TEST_F(Fade, OnlyActiveFadesStepAndDraw) {
  ASSERT_EQ(DF_FADE_SetProc(0, FADE_PROC_OUT, 2), 0);
  ASSERT_EQ(DF_FADE_SetProc(1, FADE_PROC_OUT, 2), 0);
  steps(2);
  EXPECT_EQ(f(1).state, FADE_REQUESTED) << "count 1: fade 1 is not stepped";
  // Made visible by hand, so only the count of 1 can keep fade 1 out of the single sprite expected
  // below.
  s_FadeMng.fade[1].visible = 1;
  DF_FADE_Draw();
  const auto s = hud_sprites();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].x, 0);
  EXPECT_EQ(s[0].y, 0);
  EXPECT_EQ(s[0].w(), 512);
  EXPECT_EQ(s[0].h(), 448);
  EXPECT_EQ(s[0].a, 128);

  DF_FADE_Init(9);
  EXPECT_EQ(s_FadeMng.count, 4) << "only four records exist";
  EXPECT_EQ(f(3).state, FADE_STOPPED);
  EXPECT_EQ(f(3).control.get(), &__FADE_CtrlNormal);
}

}  // namespace
