// Gaze lock and blinking part: switching with function 13, the gaze sweep that this build does not
// carry, and the blinking part's flicker phases and fade.
#include <gtest/gtest.h>

#include <cstring>

#include "src/gfx/model.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkgaze.h"
#include "src/rk/rkloader.h"
#include "tests/support/rk_rig.h"

namespace {

// Shared by all tests in both fixtures; each SetUp runs rig.init(0) again before taking its
// pointers from it.
RkRig rig;
constexpr uint16_t KEY = K(RK_SPECIAL_KEY);

class RkGaze : public ::testing::Test {
 protected:
  void SetUp() override {
    RkOpc_ResetRand();
    rig.init(0);
    m = rig.m;
    m->asmp.special_kind = 3;
    gaze = static_cast<RkGazeSt*>(RkInst_GetPartsGaze(m));
    ASSERT_EQ(RkGaze_Init(gaze, m), 1);
  }
  // The model slots are globals that outlive the fixture, so they are reset here to keep display
  // flags or alpha from reaching the next test.
  void TearDown() override {
    for (StModel* s : {&MyRK[0], &MyRHW[0], &MyLHW[0], &MyLBW[0], &MyRBW[0], &MyLEX[0], &MyREX[0]}) *s = StModel{};
  }
  // One frame: the held buttons go into the rig first, then the part's control runs on that state.
  void gframe(uint16_t held = 0) {
    rig.state(held);
    RkGaze_Control(gaze);
  }
  RkPlayerSt* m = nullptr;
  RkGazeSt* gaze = nullptr;
};

TEST_F(RkGaze, WithoutAMergedSightTheGazeTurnsItselfOffTheNextFrame) {
  m->state |= RK_STATE_CHARGING;
  gframe(KEY);
  EXPECT_EQ(RkCtrl_IsGazeLock(m), 0);  // refused while charging
  m->state = 0;
  // A frame with the key up, so that the next KEY frame is a new press and not the refused one
  // still held.
  gframe(0);
  gframe(KEY);
  EXPECT_EQ(RkCtrl_IsGazeLock(m), 1);
  EXPECT_EQ(RkCtrl_GetGazeLockMng(m), RkGaze_GetLockMng(gaze));
  // Set by hand so that the zero checked after the next frame must come from the switch-off.
  gaze->lock.work.shown = 1;
  gframe(0);
  EXPECT_EQ(RkCtrl_IsGazeLock(m), 0);
  EXPECT_EQ(gaze->lock.work.shown, 0);
  EXPECT_TRUE(m->effect_req & 0x20);
  EXPECT_EQ(gaze->active, 0);
  EXPECT_EQ(RkGaze_GetLockMng(nullptr), nullptr);
}

// The lock is switched on first, then the mech's own lock gets a shown sight with a range of 100,
// which the test above leaves out. EXPECT_EXIT runs the sweep in a child process, so the exit with
// code 70 does not end the test run.
TEST_F(RkGaze, ASweepReachesTheRoutineThisBuildDoesNotCarry) {
  const auto sweep = [&] {
    gframe(KEY);
    m->lock.work.shown = 1;
    m->lock.work.own_range = 100.0f;
    gframe(0);
  };
  EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(70), "reached Lock_GetGazeLock \\(src/stat/lock\\)");
}

class RkOpc : public ::testing::Test {
 protected:
  void SetUp() override {
    RkOpc_ResetRand();
    rig.init(0);
    m = rig.m;
    m->asmp.special_kind = 4;
    opc = static_cast<RkOpcSt*>(RkInst_GetPartsOpc(m));
    ASSERT_EQ(RkOpc_Init(opc, m), 1);
    MyRK[0] = StModel{};
  }
  void TearDown() override {
    for (StModel* s : {&MyRK[0], &MyRHW[0], &MyLHW[0], &MyLBW[0], &MyRBW[0], &MyLEX[0], &MyREX[0]}) *s = StModel{};
  }
  void oframe(uint16_t held = 0) {
    rig.state(held);
    RkOpc_Control(opc);
  }
  RkPlayerSt* m = nullptr;
  RkOpcSt* opc = nullptr;
};

TEST_F(RkOpc, GeneratorsStartAtTheirValuesAndStepInSinglePrecision) {
  EXPECT_EQ(opc_frand[0], 65463.76953125f);
  EXPECT_EQ(opc_frand[1], 3241.804931640625f);
  float g0 = 65463.76953125f;
  oframe(0);  // off, early: generator 2 steps
  // Each product is stored back into a float, as the expected value must be rounded to single
  // precision at each step: 65463.77 becomes about 65872.92.
  g0 = g0 * 16.1f;
  g0 = g0 * 0.0625f;
  EXPECT_EQ(opc_frand[2], g0);
  EXPECT_EQ(opc_frand[0], 65463.76953125f);
}

TEST_F(RkOpc, FadeFromFrame59To118ThenHalf) {
  oframe(KEY);
  ASSERT_EQ(opc->on, 1);
  ASSERT_EQ(opc->frames, 0);
  for (int n = 0; n <= 130; ++n) {
    oframe(0);
    // The press leaves the count at 0, so n = 0 is the first frame after it. Alpha is 1.0 at n =
    // 59, 0.75 at n = 89 and about 0.508 at n = 118; exactly 0.5 is first expected at n = 119.
    if (n >= 59 && n <= 118) {
      EXPECT_FLOAT_EQ(opc->alpha, 1.0f - float(n - 59) / 60.0f * 0.5f) << n;
    } else if (n > 118) {
      EXPECT_EQ(opc->alpha, 0.5f) << n;
    }
    if (n > 58) {
      // The late phase always flickers: every model draws with the part's alpha.
      EXPECT_TRUE(MyRK[0].disp_flags & MODEL_DISP_OPC);
      EXPECT_TRUE(MyRHW[0].disp_flags & MODEL_DISP_OPC);
      EXPECT_EQ(RkOpc_GetAlpha(0), opc->alpha);
    }
  }
  // Switching off: after the flicker phases the models are plain again.
  oframe(KEY);
  EXPECT_EQ(opc->on, 0);
  for (int n = 0; n < 70; ++n) oframe(0);
  EXPECT_FALSE(MyREX[0].disp_flags & MODEL_DISP_OPC);
  EXPECT_EQ(opc->alpha, 1.0f);
}

TEST_F(RkOpc, PressingAgainEarlySwitchesBackAndRestartsTheCount) {
  m->state |= RK_STATE_CHARGING;
  oframe(KEY);
  EXPECT_EQ(opc->on, 0);  // refused while charging
  m->state = 0;
  oframe(0);
  oframe(KEY);
  EXPECT_EQ(opc->on, 1);
  // Ten frames after the press bring the count from 0 to 10, well before the fade, so the next
  // press has a non-zero count to clear.
  for (int n = 0; n < 10; ++n) oframe(0);
  EXPECT_EQ(opc->frames, 10);
  oframe(KEY);
  EXPECT_EQ(opc->on, 0);
  EXPECT_EQ(opc->frames, 0);
  oframe(0);
  oframe(KEY);
  EXPECT_EQ(opc->on, 1);
  EXPECT_EQ(opc->frames, 0);
}

}  // namespace
