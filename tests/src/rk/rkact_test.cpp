// The action state machine: tables by leg type, action changes, input decoding and scripted pad
// sequences on a mech without collision (the floor is where it stands).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "src/gfx/anim.h"
#include "src/gfx/mdlfile.h"
#include "src/main/memm.h"
#include "src/rk/rkanim.h"
#include "src/main/sinfo.h"
#include "src/rk/rkact.h"
#include "tests/support/log_capture.h"
#include "tests/support/model_blocks.h"
#include "tests/support/rk_rig.h"

namespace {

RkRig rig;  // static: the records hold 32-bit addresses

class RkAct : public ::testing::Test {
 protected:
  void SetUp() override {
    Info_Reset();
    rig.init();
  }
  static RkPlayerSt* m() { return rig.m; }
  static RkActTableSt* table() { return rkact_GetTable(rig.m); }
  // Entering the stop action as the boot-up does.
  static void boot() {
    RK_SetAction(m(), RKACT_STOP);
    rig.frame(0);
  }
};

TEST_F(RkAct, InitChoosesTheTableAndLegControlByLegType) {
  const struct {
    int leg;
    const RkActTable* table;
    RkActProc* control;
  } cases[] = {{RK_LEG_BIPED, &g_rk2leg_Interface, rk2leg_Control},
               {RK_LEG_TANK, &g_rktank_Interface, rktank_Control},
               {RK_LEG_QUAD, &g_rk4leg_Interface, rk4leg_Control},
               {RK_LEG_HOVER, &g_rknoleg_Interface, rknoleg_Control},
               {7, &g_rk2leg_Interface, rk2leg_Control}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leg);
    rig.init(1, c.leg);
    RkActWorkSt* w = rkact_GetWork(m());
    w->dash_boost = w->first_step = 5;
    table()->lateral = 3;
    EXPECT_EQ(RkAct_Init(RkCtrl_GetAct(m()), m()), 1);
    EXPECT_EQ(table()->base.get(), c.table->data());
    EXPECT_EQ(table()->row.get(), c.table->data());
    EXPECT_EQ(table()->lateral, 0);
    EXPECT_EQ(w->dash_boost, 0);
    EXPECT_EQ(w->first_step, 0);
    EXPECT_EQ(m()->leg_proc.get(), c.control);
    EXPECT_FALSE(m()->act_proc);  // the caller enters the first action
  }
}

TEST_F(RkAct, TablesHoldTheirLegTypesCells) {
  const RkActTable& b = g_rk2leg_Interface;
  EXPECT_EQ(b[0].act.get(), RKact_stop);
  EXPECT_EQ(b[0].move.get(), leg2rk_setact_1ststep);
  EXPECT_EQ(b[0].stand_boost.get(), RKsetact_jumpcheck);
  EXPECT_EQ(b[0].none.get(), RKsetact_stop_nokey);
  EXPECT_EQ(b[2].exit.get(), RKexitact_longwait);
  EXPECT_EQ(b[5].boost.get(), RKsetact_dash_boost);
  EXPECT_EQ(b[8].air, 1);
  EXPECT_EQ(b[9].shield, 0u);
  EXPECT_EQ(b[22].air, -1);
  EXPECT_EQ(b[22].exit.get(), RkAct_ExitChangeSpare);
  EXPECT_EQ(g_rk4leg_Interface[1].act.get(), leg4rk_act_stop2walk);
  EXPECT_EQ(g_rk4leg_Interface[16].act.get(), RKact_cannon_set);
  const RkActTable& h = g_rknoleg_Interface;
  EXPECT_EQ(h[0].act.get(), nolegrk_act_stop);
  EXPECT_FALSE(h[0].stand_boost);
  EXPECT_EQ(h[1].shield, 0u);
  EXPECT_EQ(h[9].none.get(), nolegrk_setact_move);
  EXPECT_EQ(h[5].act.get(), RKact_dash);  // not a hover cell
  const RkActTable& t = g_rktank_Interface;
  EXPECT_EQ(t[5].act.get(), tankrk_act_move);
  EXPECT_FALSE(t[5].move || t[5].turn || t[5].boost || t[5].none);
  EXPECT_EQ(t[9].stand_boost.get(), RKsetact_jumpcheck);
  EXPECT_EQ(t[9].shield, 1u);
  // A tank never stands in a cannon stance: both rows are empty.
  for (int a : {RKACT_CANNON_SET, RKACT_CANNON_RESET}) {
    const RkActRowSt& r = t[size_t(a)];
    EXPECT_EQ(r.air, 0);
    EXPECT_FALSE(r.act || r.exit || r.move || r.turn || r.boost || r.stand_boost || r.blade || r.none);
    EXPECT_EQ(r.shield, 0u);
  }
}

TEST_F(RkAct, SetActionRunsTheExitAndRestartsEvenForTheSameAction) {
  RK_SetAction(m(), RKACT_CHANGESPARE);
  m()->act_step = 3;
  m()->act_next = 9;
  m()->act_frames = 40;
  m()->air = 1;
  const uint64_t r = RK_SetAction(m(), RKACT_CHANGESPARE);
  // The exit gives the right arm's objects back to their group.
  for (int i = 9; i < 13; ++i) EXPECT_EQ(rig.body.objects.get()[i].group_bits, 5) << i;
  EXPECT_EQ(m()->act_step, 0);
  EXPECT_EQ(m()->act_next, 0);
  EXPECT_EQ(m()->act_frames, 0);
  EXPECT_EQ(m()->air, 1);  // the spare change keeps the air flag
  EXPECT_EQ(uint32_t(r), 0xFFFFFFFFu);
  EXPECT_EQ(uint32_t(r >> 32), gaddr(RkAct_ActChangeSpare));
  EXPECT_EQ(uint32_t(RK_SetAction(m(), RKACT_FLY) >> 32), gaddr(RKact_fly));
  EXPECT_EQ(m()->air, 1);
  EXPECT_EQ(m()->act_proc.get(), RKact_fly);
  // An action outside the table changes nothing.
  LogCapture log;
  for (int bad : {-1, RKACT_COUNT, 0xFFFF}) EXPECT_EQ(RK_SetAction(m(), bad), 0u);
  EXPECT_EQ(log.starting("rkact: ").size(), 3u);
  EXPECT_EQ(m()->action, RKACT_FLY);
  EXPECT_EQ(table()->row.get(), &g_rk2leg_Interface[RKACT_FLY]);
}

TEST_F(RkAct, DirectionDecoding) {
  rig.analog(true);
  // Stick values: magnitude 60 counts as pushed, 59 as centred.
  const struct {
    int x, y, dir;
  } sticks[] = {{0, 0, 8},    {59, -59, 8}, {-59, 59, 8}, {0, -60, 0},  {0, 60, 5},    {-60, 0, 3},
                {60, 0, 4},   {-60, -60, 1}, {60, -60, 2}, {-60, 60, 6}, {60, 60, 7},   {-128, 127, 6},
                {59, -128, 0}, {-128, 59, 3}};
  for (const auto& c : sticks) {
    rig.state(0, c.x, c.y);
    EXPECT_EQ(rkact_GetDirection(m()), c.dir) << c.x << "," << c.y;
  }
  rig.analog(false);
  const struct {
    uint16_t keys;
    int dir;
  } keys[] = {{0, 8},
              {K(0), 0},
              {K(1), 5},
              {K(8), 3},
              {K(9), 4},
              {K(0) | K(8), 1},
              {K(0) | K(9), 2},
              {K(1) | K(8), 6},
              {K(1) | K(9), 7},
              {K(0) | K(1) | K(8) | K(9), 1},
              {K(8) | K(9), 3},
              {0xFFFF, 1}};
  for (const auto& c : keys) {
    rig.state(c.keys);
    EXPECT_EQ(rkact_GetDirection(m()), c.dir) << c.keys;
  }
}

TEST_F(RkAct, LateralDirectionIsHeldForTwoFrames) {
  boot();
  // In the walk (no input slot leaves it while a key moves the mech).
  RK_SetAction(m(), RKACT_WALK);
  rig.frame(K(0));  // first frame of the action: no lateral memory yet
  EXPECT_EQ(table()->lateral, 0);
  rig.frame(K(0) | K(8));  // forward-left once
  EXPECT_EQ(table()->lateral, RKDIR_FL);
  EXPECT_EQ(table()->lateral_hold, 2);
  std::vector<int> lateral, previous;
  for (int f = 0; f < 3; ++f) {
    rig.frame(K(0));
    lateral.push_back(table()->lateral);
    previous.push_back(m()->prev_lateral);
  }
  EXPECT_EQ(lateral, (std::vector<int>{RKDIR_FL, RKDIR_FL, RKDIR_NONE}));
  EXPECT_EQ(previous, (std::vector<int>{0, 0, RKDIR_FL}));
}

// Stop, first step, walk, dash with boost and stick held, release, dash brake, stop.
TEST_F(RkAct, StopWalkDashBrakeStop) {
  boot();
  rig.objects[14].motion = 1;  // a walk motion: the dash may start from it
  struct Step {
    int frames;
    uint16_t keys;
    int action;  // after the last of these frames
  };
  const uint16_t FWD = K(0), BOOST = K(5);
  const Step script[] = {
      {1, FWD, RKACT_STOP2WALK},   // move input while standing
      {2, FWD, RKACT_WALK},        // the first step (a motion without frames here) ends in the walk
      {1, FWD | BOOST, RKACT_DASH},
      {300, FWD | BOOST, RKACT_DASH},  // boost and stick held: the dash goes on
      {1, 0, RKACT_DASH},          // released: boost off, the dash runs out
      {10, 0, RKACT_DASH},
      {1, 0, RKACT_DASHBRAKE},     // the end counter passed dash_frames
      {39, 0, RKACT_DASHBRAKE},
      {1, 0, RKACT_STOP},
  };
  int f = 0;
  for (const Step& s : script) {
    for (int i = 0; i < s.frames; ++i, ++f) rig.frame(s.keys);
    ASSERT_EQ(m()->action, s.action) << "frame " << f;
  }
}

TEST_F(RkAct, DashBrakeCounters) {
  boot();
  rig.objects[14].motion = 17;  // dashing
  RK_SetAction(m(), RKACT_DASHBRAKE);
  // Step 0 waits for a standstill and 21 frames; step 1 plays the brake for 17 more.
  const struct {
    int frame;
    int step, frames;
  } at[] = {{1, 0, 1}, {21, 0, 21}, {22, 1, 0}, {23, 1, 1}, {39, 1, 17}};
  int f = 0;
  for (const auto& a : at) {
    while (f < a.frame) {
      rig.frame(0);
      ++f;
    }
    EXPECT_EQ(m()->act_step, a.step) << a.frame;
    EXPECT_EQ(m()->act_frames, a.frames) << a.frame;
    EXPECT_EQ(m()->action, RKACT_DASHBRAKE);
  }
  rig.frame(0);
  EXPECT_EQ(m()->action, RKACT_STOP);
}

TEST_F(RkAct, LongWaitAfter1800FramesStandingAndWhatRestartsTheCount) {
  boot();  // the boot-up's frame
  for (int f = 1; f <= 1800; ++f) rig.frame(0);
  EXPECT_EQ(m()->action, RKACT_STOP);
  rig.frame(0);
  EXPECT_EQ(m()->action, RKACT_LONGWAIT);
  // Holding function 6, 7, 10 or 11, or pressing 4, starts the count again.
  for (int key : {6, 7, 10, 11, 4}) {
    SCOPED_TRACE(key);
    rig.init();
    boot();
    for (int f = 1; f < 1000; ++f) rig.frame(0);
    rig.frame(K(key));
    for (int f = 0; f < 1000; ++f) rig.frame(0);
    EXPECT_EQ(m()->action, RKACT_STOP);
    EXPECT_LE(m()->act_frames, 1001);
  }
}

TEST_F(RkAct, JumpChargeFlyAndLanding) {
  boot();
  rig.frame(K(5));  // boost standing still: the jump check
  EXPECT_EQ(m()->action, RKACT_JUMPCHARGE);
  rig.frame(0);  // the charge motion has played: off the ground
  EXPECT_EQ(m()->action, RKACT_FLY);
  EXPECT_EQ(m()->air, 1);
  EXPECT_FLOAT_EQ(m()->velocity[1], -4.0f);
  // Landing at exactly fall_max / 3 keeps the horizontal speed; faster takes 30 % off.
  const struct {
    float vy, keep;
  } lands[] = {{2.0f, 1.0f}, {std::nextafter(2.0f, 3.0f), 0.7f}, {-1.0f, 1.0f}};
  for (const auto& c : lands) {
    RK_SetAction(m(), RKACT_FLY);
    m()->velocity[0] = 1.0f;
    m()->velocity[1] = c.vy;
    m()->velocity[2] = -2.0f;
    rkact_SetLand(m());
    EXPECT_EQ(m()->action, RKACT_LAND);
    EXPECT_EQ(m()->air, 0);
    EXPECT_FLOAT_EQ(m()->velocity[0], 1.0f * c.keep) << c.vy;
    EXPECT_FLOAT_EQ(m()->velocity[2], -2.0f * c.keep) << c.vy;
  }
  rkact_SetDamageLand(m());
  EXPECT_EQ(m()->action, RKACT_DMGLAND);
  EXPECT_FLOAT_EQ(m()->velocity[0], 0.3f);
}

TEST_F(RkAct, BoostWhileChargingSkipsSlot5ButTriesTheStandingBoost) {
  boot();
  m()->state |= RK_STATE_CHARGING;
  rig.objects[14].motion = 1;
  RK_SetAction(m(), RKACT_WALK);
  rig.frame(K(0) | K(5));  // walking: no dash while charging
  EXPECT_EQ(m()->action, RKACT_WALK);
  RK_SetAction(m(), RKACT_STOP);
  rig.frame(K(5));  // standing: the jump check still runs
  EXPECT_EQ(m()->action, RKACT_JUMPCHARGE);
  EXPECT_EQ(m()->boost_frames, 0);  // no boost counted while charging
}

TEST_F(RkAct, DeadTakesControlAwayAndHasNoInputSlots) {
  boot();
  RKsetact_dead(m());
  EXPECT_EQ(m()->action, RKACT_DEAD);
  EXPECT_TRUE(m()->state & RK_STATE_CONTROL_OFF);
  for (int f = 0; f < 5; ++f) rig.frame(K(0) | K(5) | K(2));
  EXPECT_EQ(m()->action, RKACT_DEAD);
}

TEST_F(RkAct, DamageActionsCountTheStunDown) {
  boot();
  const float push[4] = {3.0f, 9.0f, 4.0f, 0.0f};
  m()->asmp.ground_brake = 0.5f;
  rkact_SetGndDamage(m(), 52, push, 2);
  EXPECT_EQ(m()->action, RKACT_GNDDAMAGE);
  EXPECT_FLOAT_EQ(m()->velocity[1], 0.0f);
  EXPECT_FLOAT_EQ(m()->velocity[0], 3.0f * 4.92f / 5.0f);  // braked by 0.08
  std::vector<int> actions;
  for (int f = 0; f < 3; ++f) {
    rig.frame(0);
    actions.push_back(m()->action);
  }
  EXPECT_EQ(actions, (std::vector<int>{RKACT_GNDDAMAGE, RKACT_GNDDAMAGE, RKACT_STOP}));
  rkact_SetAirDamage(m(), 53, 0);
  rig.frame(0);
  EXPECT_EQ(m()->action, RKACT_FLY);
}

// The spare change and the cannon reset wait for their motions on a body whose 16 objects read 80
// motions of 30 frames, with the arms' objects in their own groups (left 9, right 5).
TEST_F(RkAct, SpareChangeAndCannonResetLastTheirMotions) {
  ASSERT_NE(Memm_AllocStageBuffer(0x40000), nullptr);
  std::vector<mdlfix::Mi2> motions(80);
  for (auto& mo : motions) {
    mo.length = 30;
    mo.nodes.resize(RkRig::OBJECTS);
    for (int i = 0; i < RkRig::OBJECTS; ++i) {
      mo.nodes[size_t(i)].keys = {mdlfix::Key{}};
      mo.nodes[size_t(i)].omd_obj = uint8_t(i);
      if (i + 1 < RkRig::OBJECTS) mo.nodes[size_t(i)].sibling = i + 1;
    }
  }
  mdlfix::Guarded block(mdlfix::mix(motions));
  auto* body = static_cast<StModel*>(Memm_Alloc(1, sizeof(StModel), 16));
  std::memset(static_cast<void*>(body), 0, sizeof *body);
  body->scale[0] = body->scale[1] = body->scale[2] = body->pos[3] = 1.0f;
  ASSERT_EQ(Anim_ReadMixPointer(block.data(), body, 1, block.end()), block.end());
  ASSERT_EQ(RkAnim_InitModelAnimation(body), 1);
  ASSERT_EQ(body->obj_num, RkRig::OBJECTS);
  // Frames the action lasts, the animation running after the machine as in the mech's frame.
  auto lasts = [&](int action) {
    int frames = 0;
    while (m()->action == action && frames < 200) {
      rig.frame(0);
      Anim_Update(body);
      ++frames;
    }
    return frames;
  };
  const struct {
    const char* what;
    int action, side;
  } cases[] = {{"spare change, right", RKACT_CHANGESPARE, 1},
               {"spare change, left", RKACT_CHANGESPARE, 2},
               {"cannon reset", RKACT_CANNON_RESET, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rig.init();
    m()->body = body;
    ObjectSt* o = body->objects.get();
    for (int i = 0; i < RkRig::OBJECTS; ++i) o[i].group_bits = i >= 5 && i <= 8 ? 9 : i >= 9 && i <= 12 ? 5 : 1;
    boot();
    Anim_ChangeAnimGroupXframe(body, 1, 56, 0, 0, 0);  // the stance motion the reset starts from
    for (int f = 0; f < 40; ++f) Anim_Update(body);
    rkact_GetWork(m())->spare_side = c.side;
    RK_SetAction(m(), c.action);
    const int frames = lasts(c.action);
    EXPECT_GE(frames, 30);
    EXPECT_LT(frames, 60);
    EXPECT_EQ(m()->action, RKACT_STOP);
  }
  Memm_Reset();
}

}  // namespace
