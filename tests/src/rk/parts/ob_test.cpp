// The over boost: opening, the charge and its events, busy, closing with its delay, the limit-off
// mode and the colour handed to the screen effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "src/gfx/scr_eff.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/parts/ob.h"
#include "src/rk/rkact.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkctrl_frame.h"
#include "src/stage/stgconf.h"
#include "tests/support/rk_rig.h"

namespace {

RkRig rig;
float g_saved[ASMPARAM_ENTRIES];
constexpr uint16_t KEY = K(RKOB_KEY);
constexpr uint16_t LIMIT_KEYS = K(11) | K(10) | K(8) | K(9);

class RkOb : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(g_saved, g_asmparam, sizeof g_saved);
    reset();
  }
  // A fresh mech with a waiting over boost.
  void reset() {
    std::memset(g_asmparam, 0, sizeof g_asmparam);
    g_asmparam[100] = g_asmparam[101] = 1.0f;
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    s_sortie.type = SORTIE_TEST_RUN;
    NowPlayerNum = NowUserPlayerNum = 1;
    ViewNum = 1;
    ViewCamID[0] = 0;
    FRAME = 0;
    rig.init(0);
    m = rig.m;
    m->asmp.special_kind = RK_SPECIAL_OB;
    m->asmp.ob_energy = 100;
    m->asmp.ob_charge_heat = 1.0f;
    m->asmp.ob_busy_heat = 2.0f;
    m->asmp.option_mul2 = 1.0f;
    m->energy = m->energy_max = 1000;
    RK_SetAction(m, RKACT_STOP);
    rkob_Init(RkInst_GetPartsOb(m), m);
    ob = rkob_Get(m);
  }
  void TearDown() override {
    std::memcpy(g_asmparam, g_saved, sizeof g_saved);
  }
  void frame(uint16_t held = 0) {
    rig.state(held);
    rkob_Control(ob);
    ++FRAME;
  }
  // Opens and charges: the number of charge frames until action 18 (0 when it never came).
  int charge(int limit = 200) {
    frame(KEY);
    for (int f = 1; f <= limit; ++f) {
      frame();
      if (m->action == RKACT_OB) return f;
    }
    return 0;
  }
  RkPlayerSt* m = nullptr;
  RkPartsObSt* ob = nullptr;
};

TEST_F(RkOb, InitClearsAndLinks) {
  EXPECT_EQ(ob->state, RKOB_WAITING);
  ASSERT_NE(ob->priv.get(), nullptr);
  EXPECT_EQ(ob->priv->owner.get(), m);
  EXPECT_EQ(ob->priv->since_open, -1);
  // A record without a private record does nothing.
  RkPartsObSt bare{};
  rkob_Control(&bare);
  rkob_Control(nullptr);
  EXPECT_EQ(bare.state, 0);
}

TEST_F(RkOb, ChargeRunsNinetyFramesThenEntersAction18) {
  frame(KEY);
  EXPECT_EQ(ob->state, RKOB_CHARGE);  // the nozzles open at once without a core model to wait for
  for (int f = 0; f < 90; ++f) {
    // The key in the charge state does nothing.
    frame(f % 2 ? KEY : 0);
    ASSERT_EQ(ob->state, RKOB_CHARGE) << f;
    ASSERT_NE(m->action, RKACT_OB) << f;
  }
  EXPECT_EQ(ob->frames, 90);
  EXPECT_EQ(ob->charge_frames, 90);
  EXPECT_FLOAT_EQ(m->inst->head.heat_in, 90.0f);
  EXPECT_EQ(m->energy, 1000);
  frame();
  EXPECT_EQ(m->action, RKACT_OB);
  EXPECT_EQ(ob->state, RKOB_BUSY);
  EXPECT_EQ(m->energy, 900);
  EXPECT_EQ(ob->priv->countdown[0], RKOB_COUNTDOWN);
  // Busy: heat every frame, the countdown every second frame, the flame requested.
  m->inst->head.heat_in = 0.0f;
  m->effect_req = 0;
  for (int f = 0; f < 4; ++f) frame();
  EXPECT_FLOAT_EQ(m->inst->head.heat_in, 8.0f);
  EXPECT_EQ(ob->priv->countdown[0], RKOB_COUNTDOWN - 2);
  EXPECT_NE(m->effect_req & RK_EFFECT_OB_FLAME, 0u);
  // The key in the busy state closes it: the dash brake on the ground.
  // Opened over 90 frames ago: the nozzles close within this frame.
  frame(KEY);
  EXPECT_EQ(ob->state, RKOB_WAITING);
  EXPECT_EQ(m->action, RKACT_DASHBRAKE);
}

TEST_F(RkOb, EnergyAtTheCostLetsTheChargeGoOn) {
  m->energy = 100;
  EXPECT_EQ(charge(), 91);
  EXPECT_EQ(m->energy, 0);
  // One short: the charge closes on its first frame.
  reset();
  m->energy = 99;
  frame(KEY);
  frame();
  EXPECT_EQ(ob->state, RKOB_CLOSE);
  // An exhausted mech closes too.
  reset();
  m->state = RK_STATE_CHARGING;
  frame(KEY);
  frame();
  EXPECT_EQ(ob->state, RKOB_CLOSE);
}

TEST_F(RkOb, CloseDelayFollowsTheFramesSinceOpening) {
  for (const auto& [opened, wait] : {std::pair{30, 60}, std::pair{100, 1}, std::pair{89, 1}}) {
    reset();
    frame(KEY);
    while (ob->priv->since_open < opened) frame();
    rkob_Close(m);
    EXPECT_EQ(ob->state, RKOB_CLOSE);
    int frames = 0;
    while (ob->state != RKOB_WAITING && frames < 500) {
      frame();
      ++frames;
    }
    EXPECT_EQ(frames, wait) << opened;
    EXPECT_EQ(ob->priv->since_open, -1);
  }
}

TEST_F(RkOb, CloseLeavesAction18ForBrakeOrFlight) {
  for (const auto& [floor, action] : {std::pair{0.0f, int(RKACT_DASHBRAKE)}, std::pair{10.0f, int(RKACT_FLY)}}) {
    reset();
    m->pos[1] = -0.5f;  // y points down: half a unit up
    m->floor_height = floor - 0.5f;
    ASSERT_EQ(charge(), 91);
    rkob_Close(m);
    EXPECT_EQ(m->action, action) << floor;
    EXPECT_EQ(ob->state, RKOB_CLOSE);
    EXPECT_EQ(ob->frames, 0);
  }
  // Outside action 18 the action stays.
  reset();
  rkob_Close(m);
  EXPECT_EQ(m->action, RKACT_STOP);
}

TEST_F(RkOb, LimitOffMode) {
  m->asmp.asm_flags |= 0x10;
  m->asmp.ob_limit_frames = 5;
  m->asmp.ob_after_frames = 3;
  // Without the ability bit the combination only opens the nozzles.
  m->asmp.asm_flags &= uint16_t(~0x10);
  frame(LIMIT_KEYS | KEY);
  EXPECT_EQ(ob->limit_count, 0);
  EXPECT_EQ(ob->state, RKOB_CHARGE);
  reset();
  m->asmp.asm_flags |= 0x10;
  m->asmp.ob_limit_frames = 5;
  m->asmp.ob_after_frames = 3;
  frame(LIMIT_KEYS | KEY);
  EXPECT_EQ(ob->limit_count, 5);
  EXPECT_EQ(ob->state, RKOB_WAITING);  // the start frame runs no state
  // Pressed again during the countdown: ignored.
  for (int f = 0; f < 5; ++f) {
    m->warning = 0;
    frame(f == 2 ? uint16_t(LIMIT_KEYS | KEY) : LIMIT_KEYS);
    ASSERT_EQ(m->warning, RK_WARN_OB_LIMIT) << f;
    ASSERT_EQ(ob->limit_count, 4 - f) << f;
  }
  EXPECT_EQ(m->energy, 0);
  EXPECT_EQ(ob->after_count, 3);
  for (int f = 0; f < 3; ++f) {
    m->warning = 0;
    frame(f == 0 ? uint16_t(LIMIT_KEYS | KEY) : LIMIT_KEYS);
    ASSERT_EQ(m->warning, RK_WARN_OB_AFTER) << f;
  }
  EXPECT_TRUE(RkCtrl_IsCharging(m));
  EXPECT_EQ(ob->limit_count, 0);
  EXPECT_EQ(ob->after_count, 0);
  // While charging the combination is ignored.
  m->warning = 0;
  frame(0);
  frame(LIMIT_KEYS | KEY);
  EXPECT_EQ(ob->limit_count, 0);
  EXPECT_EQ(m->warning & (RK_WARN_OB_LIMIT | RK_WARN_OB_AFTER), 0);
}

TEST_F(RkOb, ColourHandedToTheScreenEffectsEachFrame) {
  StgConf[27] = 1;
  ob->priv->screen[3] = 40;
  const int32_t before = ScrEff_GetPresetParam(3)->colA[3];
  frame();
  ScrEff_DrawEffect();
  const int32_t expected = std::min(128, std::max(0, before + 40));
  EXPECT_EQ(ScrEff_GetPresetParam(3)->colA[3], expected);
  // Not handed over in a versus sortie.
  ScrEff_GetPresetParam(3)->colA[3] = 0;
  s_sortie.type = SORTIE_VERSUS;
  frame();
  ScrEff_DrawEffect();
  EXPECT_EQ(ScrEff_GetPresetParam(3)->colA[3], 0);
  StgConf[27] = 0;
}

}  // namespace
