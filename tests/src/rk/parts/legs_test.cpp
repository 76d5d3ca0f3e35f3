// Leg cells and leg controls: the biped's first step and its input window, the slide requests,
// the quadruped's and tank's tilt, and the hover's cushion.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "src/main/myinfo.h"
#include "src/rk/parts/2leg.h"
#include "src/rk/parts/legs.h"
#include "src/rk/rkact.h"
#include "src/rk/rkasm.h"
#include "tests/support/rk_rig.h"

namespace {

RkRig rig;
alignas(16) float g_mtx[RkRig::OBJECTS][4][4];

class Legs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    rig.init();
    rig.objects[0].frame_count = 20;  // the first step's motion length
    RK_SetAction(m(), RKACT_STOP);
  }
  static RkPlayerSt* m() { return rig.m; }
  // Identity matrices for every body object; object 14's own up axis tilted about X by angle.
  static void matrices(float tilt = 0.0f) {
    for (int i = 0; i < RkRig::OBJECTS; ++i) {
      std::memset(g_mtx[i], 0, sizeof g_mtx[i]);
      for (int k = 0; k < 4; ++k) g_mtx[i][k][k] = 1.0f;
      rig.objects[i].mtx = &g_mtx[i];
    }
    g_mtx[14][1][1] = std::cos(tilt);
    g_mtx[14][1][2] = std::sin(tilt);
    g_mtx[14][2][1] = -std::sin(tilt);
    g_mtx[14][2][2] = std::cos(tilt);
  }
};

TEST_F(Legs, FirstStepKeepsInputClosedFor7FramesThenStopsOnRelease) {
  rig.frame(K(RKKEY_FORWARD));
  ASSERT_EQ(m()->action, RKACT_STOP2WALK);
  for (int f = 0; f < 7; ++f) {
    rig.frame(0);  // released at once: no input slot may run yet
    EXPECT_EQ(m()->action, RKACT_STOP2WALK) << f;
    EXPECT_EQ(m()->input_free, 0) << f;
  }
  for (int f = 0; f < 2 && m()->action == RKACT_STOP2WALK; ++f) rig.frame(0);
  EXPECT_EQ(m()->action, RKACT_STOP);
}

TEST_F(Legs, BoostDuringTheFirstStepEndsItInADash) {
  rig.frame(K(RKKEY_FORWARD));
  for (int f = 0; f < 30 && m()->action == RKACT_STOP2WALK; ++f) rig.frame(K(RKKEY_FORWARD) | K(RKKEY_BOOST));
  EXPECT_EQ(m()->action, RKACT_DASH);
  // Held forward without boost, the step ends in the walk.
  RK_SetAction(m(), RKACT_STOP);
  rig.frame(K(RKKEY_FORWARD));
  for (int f = 0; f < 30 && m()->action == RKACT_STOP2WALK; ++f) rig.frame(K(RKKEY_FORWARD));
  EXPECT_EQ(m()->action, RKACT_WALK);
}

TEST_F(Legs, FirstStepMotionFromTheSlowRowBelowTheWalkThreshold) {
  dir2animid_tab__F__leg2rk_act_stop2walk__src_rk_parts_2leg[0][RKDIR_F] = 5;
  dir2animid_tab__F__leg2rk_act_stop2walk__src_rk_parts_2leg[1][RKDIR_F] = 9;
  g_asmparam[RK_WALK_SLOW_RATE] = 0.5f;
  for (const float rate : {0.5f, 0.6f}) {
    m()->asmp.speed_ow_rate = rate;
    RK_SetAction(m(), RKACT_STOP2WALK);
    leg2rk_act_stop2walk(m(), RKDIR_F);
    EXPECT_EQ(rkact_GetWork(m())->first_step, rate <= 0.5f ? 9 : 5);
    EXPECT_TRUE(m()->step_events & 1);
  }
  g_asmparam[RK_WALK_SLOW_RATE] = 0.0f;
}

TEST_F(Legs, BipedSlideRequests) {
  struct Case {
    int action;
    float turn;
    float moved;
    uint32_t want;
  };
  for (const Case c : {Case{RKACT_STOP, 0.02f, 0.0f, 0x2000}, Case{RKACT_STOP, 0.0f, 0.02f, 0x1000},
                       Case{RKACT_STOP, 0.009f, 0.009f, 0}, Case{RKACT_WALK, 0.0f, 0.5f, 0},
                       Case{RKACT_STOP2WALK, 0.3f, 0.0f, 0}}) {
    SCOPED_TRACE(c.action);
    m()->action = uint16_t(c.action);
    m()->air = 0;
    m()->effect_req = 0;
    m()->prev_rot[1] = 3.14f;  // across the half turn: the change is taken the short way
    m()->rot[1] = 3.14f + c.turn - (c.turn > 0 ? 6.2831855f : 0.0f);
    m()->prev_pos[0] = 1.0f;
    m()->pos[0] = 1.0f + c.moved;
    rk2leg_Control(m());
    EXPECT_EQ(m()->effect_req & 0x3000u, c.want);
  }
  // Exactly 0.01 on the spot counts.
  m()->action = RKACT_STOP;
  m()->prev_rot[1] = 0.0f;
  m()->rot[1] = 0.01f;
  m()->pos[0] = m()->prev_pos[0];
  m()->effect_req = 0;
  rk2leg_Control(m());
  EXPECT_EQ(m()->effect_req & 0x3000u, 0x2000u);
  // A footstep this frame or the air keeps the requests off.
  m()->action = RKACT_STOP;
  m()->effect_req = 0x80;
  rk2leg_Control(m());
  EXPECT_EQ(m()->effect_req & 0x3000u, 0u);
  m()->effect_req = 0;
  m()->air = 1;
  rk2leg_Control(m());
  EXPECT_EQ(m()->effect_req & 0x3000u, 0u);
}

TEST_F(Legs, QuadrupedAndTankWithoutGroundKeepTheirOwnUpAxis) {
  // No floor anywhere (no floor model to search from): every foot reads as infinitely low.
  for (const int leg : {RK_LEG_QUAD, RK_LEG_TANK}) {
    SCOPED_TRACE(leg);
    rig.init(0, leg);
    matrices(0.3f);
    m()->tank_ref[0] = 0.0f;
    m()->tank_ref[1] = 1.0f;
    m()->tank_ref[2] = 0.0f;
    for (int f = 0; f < 200; ++f) {
      if (leg == RK_LEG_QUAD)
        rk4leg_Control(m());
      else
        rktank_Control(m());
      // The legs' own up axis was turned by the smoothed one: give it back its tilt.
      g_mtx[14][1][0] = 0.0f;
      g_mtx[14][1][1] = std::cos(0.3f);
      g_mtx[14][1][2] = std::sin(0.3f);
    }
    EXPECT_NEAR(m()->tank_ref[1], std::cos(0.3f), 1e-3);
    EXPECT_NEAR(m()->tank_ref[2], std::sin(0.3f), 1e-3);
  }
}

TEST_F(Legs, HoverCushion) {
  rig.init(0, RK_LEG_HOVER);
  const float fall_max = m()->asmp.fall_max;
  struct Case {
    float floor, water, y, v;
    float v_after;
    bool flame;
  };
  const float s45 = fall_max * std::sin(0.7853982f);
  for (const Case c : {
           Case{0, FLT_MAX, -50.0f, 6.0f, 6.0f, false},                 // at 50: free fall
           Case{0, FLT_MAX, -60.0f, 6.0f, 6.0f, false},                 // above: nothing
           Case{0, FLT_MAX, -25.0f, 6.0f, 5.5f, true},                  // braked by at most 0.5
           Case{0, FLT_MAX, -25.0f, s45 + 0.2f, s45, false},            // brought to fall_max sin 45
           Case{100.0f, 80.0f, 55.0f, 4.5f, s45, false},                // water in a pit: 25 over it
           Case{100.0f, 80.0f, 81.0f, 4.5f, 4.0f, true},                // under the water: the ground
       }) {
    m()->action = RKACT_FLY;
    m()->floor_height = c.floor;
    m()->water_height = c.water;
    m()->pos[1] = c.y;
    m()->velocity[1] = c.v;
    m()->effect_req = 0;
    m()->effect_byte = 9;
    rknoleg_Control(m());
    EXPECT_FLOAT_EQ(m()->velocity[1], c.v_after) << c.y;
    EXPECT_EQ((m()->effect_req & 0x2) != 0, c.flame) << c.y;
  }
  // Gliding slowly over the cushion: hovering, effect byte 1 above 0.1 horizontal speed.
  m()->floor_height = 0;
  m()->water_height = FLT_MAX;
  m()->pos[1] = -10.0f;
  m()->velocity[1] = 0.0f;
  m()->velocity[0] = 0.2f;
  m()->effect_req = 0;
  rknoleg_Control(m());
  EXPECT_TRUE(m()->effect_req & 0x4000);
  EXPECT_EQ(m()->effect_byte, 1);
  // The long wait and the cannon stance have no cushion.
  m()->action = RKACT_CANNON_SET;
  m()->velocity[1] = 6.0f;
  rknoleg_Control(m());
  EXPECT_EQ(m()->velocity[1], 6.0f);
}

TEST_F(Legs, HoverAndTankBoostCells) {
  rig.init(0, RK_LEG_HOVER);
  RK_SetAction(m(), RKACT_STOP);
  rig.frame(K(RKKEY_BOOST));
  EXPECT_EQ(m()->action, RKACT_FLY);
  EXPECT_EQ(m()->velocity[1], -m()->asmp.boost_rise_accel);
  RK_SetAction(m(), RKACT_STOP);
  rig.frame(K(RKKEY_BOOST) | K(RKKEY_FORWARD));
  EXPECT_EQ(m()->action, RKACT_DASH);
  // A tank that cannot jump flies.
  rig.init(0, RK_LEG_TANK);
  m()->asmp.asm_flags = 0;
  RK_SetAction(m(), RKACT_STOP);
  rig.frame(K(RKKEY_BOOST));
  EXPECT_EQ(m()->action, RKACT_FLY);
}

}  // namespace
