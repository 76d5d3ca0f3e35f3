// Evasive operations of a computer pilot: dodging a missile side to side, the wall and marker
// probe on a hit world with its draws, the obstacle states, and leaving a locked target's sight.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/com/comop_work.h"
#include "src/sfx/spell.h"
#include "src/stage/stage.h"
#include "src/stat/lock.h"
#include "tests/support/com_op_rig.h"
#include "tests/support/com_tree.h"
#include "tests/support/hit_world.h"
#include "tests/support/log_capture.h"

namespace {

_spell2 g_missile;
WepSightSt g_sight;

class ComEvade : public ::testing::Test, protected ComOpRig {
 protected:
  void SetUp() override {
    init();
    g_missile = _spell2{};
    g_sight = WepSightSt{};
  }
  void TearDown() override {
    s_pHitBoxHead = nullptr;
    s_pHitBoxUpdateList = nullptr;
    Com_Reset();
  }
};

TEST_F(ComEvade, DodgeStartsLeftOfTheMissileSwitchesAndKeepsTheFirstSideWhenNear) {
  op(4);
  param<uint16_t>(16, 120);
  start();
  at(0, 0, 0);
  c->missile = &g_missile;
  g_missile.number = 1;
  g_missile.angles[1] = 0.0f;  // flying along +z
  g_missile.pos[2] = -1000.0f;
  auto side = [&] { return c->dest[0]; };
  operate();
  EXPECT_NEAR(side(), -50.0f, 1e-4f);  // yaw - pi/2
  EXPECT_EQ(mng.step, 1);
  operate();
  EXPECT_NEAR(side(), 50.0f, 1e-4f);
  EXPECT_EQ(mng.step, 1);
  g_missile.pos[2] = -150.0f;  // inside 200: this frame still the other side, then the first for good
  operate();
  EXPECT_NEAR(side(), 50.0f, 1e-4f);
  EXPECT_EQ(mng.step, 2);
  g_missile.pos[2] = -1000.0f;
  for (int i = 0; i < 3; ++i) {
    operate();
    EXPECT_NEAR(side(), -50.0f, 1e-4f);
  }
  EXPECT_EQ(c->dest[3], c->pos[3]);
}

TEST_F(ComEvade, MinimumFramesBetweenDodges) {
  op(4);
  param<uint16_t>(16, 120);
  start();
  c->missile = &g_missile;
  FRAME = 1000;
  mng.end(&mng, mng.work);
  EXPECT_EQ(work<ComAvoidMissileWork>()->last_dodge, 1000u);
  FRAME = 1100;
  EXPECT_EQ(nosel(), 0.0f);
  FRAME = 1120;
  EXPECT_EQ(nosel(), -1.0f);
  EXPECT_EQ(sel(), -1.0f);
  c->missile = nullptr;
  EXPECT_EQ(nosel(), 0.0f);
  EXPECT_EQ(sel(), 0.0f);
  // Operating stamps the frame too.
  FRAME = 1300;
  operate();
  EXPECT_EQ(work<ComAvoidMissileWork>()->last_dodge, 1300u);
}

class ComObstacle : public ComEvade {
 protected:
  // A wall across x at z = 40, its top at y = -40 and its foot at 0, in a world of its own.
  static void wall(hitfix::HitWorld& world, uint32_t pflags, uint8_t layer = 0) {
    mdlfix::Hmd h;
    hitfix::add_wall(h, -100, 40, 100, 40, -40, 0);
    hitfix::Place p;
    p.pflags = pflags;
    p.layer = layer;
    world.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h), p);
    world.alloc_lists();
    DF_HIT_HitInit();
    HitSpcInit();
    HitBoxInit();
  }
  // Walking +z at 2 a frame: the probe adds 4, 6 and 8 (10 passes the maximum of 9) and looks
  // 2 x 18 = 36 ahead, within the probe radius of the wall.
  void walking(uint16_t period, uint8_t chance) {
    op(5);
    param<uint16_t>(16, period);
    param<uint16_t>(18, 10);
    param<uint8_t>(22, chance);
    start();
    m->asmp.walk_accel = 2.0f;
    m->asmp.walk_max = 9.0f;
    at(0, -1, 0);
    c->prev_pos[2] = -2.0f;
    c->height = 20.0f;
    c->height2 = 5.0f;
  }
  static StageMarkerSt* marker(int n, int8_t layer, uint8_t flag = 1) {
    StageMarkerSt* k = STAGE_GetMakerPointer(n);
    auto* b = reinterpret_cast<uint8_t*>(k);
    k->kind = 11;
    b[17] = uint8_t(layer);
    b[18] = flag;
    for (int i = 0; i < 3; ++i) k->pos[i] = 0.0f, k->lo[i] = -5.0f, k->hi[i] = 5.0f;
    return k;
  }
};

TEST_F(ComObstacle, ProbeFindsAUsableWallWithTheChanceDraw) {
  struct Case {
    const char* name;
    uint32_t pflags;
    uint8_t chance;
    int frame;
    float value;
    int draws;
  } cases[] = {
      {"usable wall, chance passes", 0x10, 100, 0, 1.0f, 1},
      {"usable wall, chance fails", 0x10, 0, 0, 0.0f, 1},
      {"wall without the mark: no draw", 0x00, 100, 0, 0.0f, 0},
      {"period 0 probes only in frame 0", 0x10, 100, 50, 0.0f, 0},
  };
  for (const Case& k : cases) {
    SetUp();
    hitfix::HitWorld world;
    wall(world, k.pflags);
    walking(0, k.chance);
    FRAME = k.frame;
    comtree::DrawProbe probe;
    EXPECT_EQ(nosel(), k.value) << k.name;
    EXPECT_EQ(probe.draws(), k.draws) << k.name;
    if (k.value == 1.0f) {
      const ComAvoidObstacleWork* w = work<ComAvoidObstacleWork>();
      EXPECT_EQ(w->height, 50.0f);  // |top| + 10
      EXPECT_FLOAT_EQ(w->dir[2], 1.0f);
      EXPECT_EQ(w->dir[3], 0.0f);
    }
    TearDown();
  }
}

TEST_F(ComObstacle, ProbePeriodAndClimbMarkersByLayer) {
  hitfix::HitWorld world;
  wall(world, 0x00, 2);
  world.connect(2, {5, 6});  // layer 2 sees two layers: marker layers below 2 pass
  body.area = 2;
  walking(25, 100);
  struct Case {
    const char* name;
    int8_t layer;
    uint8_t flag;
    uint8_t own_layer;
    float value;
  } cases[] = {
      {"own layer", 2, 1, 2, 1.0f},
      {"layer below the connection count", 1, 1, 2, 1.0f},
      {"layer not below the count", 3, 1, 2, 0.0f},
      {"flag byte not 1", 2, 0, 2, 0.0f},
      {"own layer outside the table", 1, 1, 70, 0.0f},
  };
  LogCapture log;
  for (const Case& k : cases) {
    marker(7, k.layer, k.flag);
    body.area = k.own_layer;
    FRAME = 50;
    auto* w = work<ComAvoidObstacleWork>();
    w->dir[3] = 9.0f;
    EXPECT_EQ(nosel(), k.value) << k.name;
    if (k.value == 1.0f) {
      EXPECT_EQ(w->height, 10.0f);  // |marker y + maximum y offset| + 5
      EXPECT_EQ(w->dir[1], 1.0f);
      EXPECT_EQ(w->dir[3], 9.0f);
    }
    // Frames off the period leave the work area alone.
    FRAME = 51;
    w->height = -3.0f;
    EXPECT_EQ(nosel(), 0.0f);
    EXPECT_EQ(w->height, -3.0f);
  }
  EXPECT_EQ(log.starting("com: slot 0: layer 70").size(), 1u);
  // Outside the box: nothing.
  marker(7, 2);
  body.area = 2;
  at(0, -1, 20);
  FRAME = 50;
  EXPECT_EQ(nosel(), 0.0f);
}

TEST_F(ComObstacle, SelectedValueTimesOutAndGroundedAfterTwoSeconds) {
  op(5);
  start();
  com_data(0)->energy_th = 40;  // e = 0.2
  at(0, -100, 0);
  auto* w = work<ComAvoidObstacleWork>();
  w->height = 50.0f;
  ASSERT_EQ(select(), 1);
  EXPECT_EQ(w->timeout, 60 * 150);  // |60 x trunc(-100 - 50)|
  c->energy_ratio = 0.5f;
  mng.frames = 121;
  m->air = 1;
  EXPECT_FLOAT_EQ(sel(), 1.0f);
  m->air = 0;
  EXPECT_EQ(sel(), 0.0f);
  mng.frames = 120;
  EXPECT_FLOAT_EQ(sel(), 1.0f);
  w->timeout = 119;
  EXPECT_EQ(sel(), 0.0f);
  // A direction still flat takes the target's; a wanted height below 0 becomes 0.
  w->dir[0] = w->dir[2] = 0.0f;
  w->height = -5.0f;
  target(30, -100, 40);
  select();
  EXPECT_EQ(w->height, 0.0f);
  EXPECT_FLOAT_EQ(w->dir[0], 0.6f);
  EXPECT_FLOAT_EQ(w->dir[2], 0.8f);
}

TEST_F(ComObstacle, JumpRiseAndFlyStates) {
  op(5);
  start();
  at(0, -10, 0);
  auto* w = work<ComAvoidObstacleWork>();
  w->dir[2] = 1.0f;
  w->height = 20.0f;
  // On the ground with jumping legs: a jump.
  operate();
  EXPECT_EQ(w->state, 0);
  EXPECT_TRUE(c->pad & COMPAD_BOOST);
  EXPECT_TRUE(c->flags & COM_F_PAD_SET);
  // The jump action: rising.
  c->pad = 0;
  m->action = 7;
  operate();
  EXPECT_EQ(w->state, 1);
  EXPECT_EQ(c->pad, 0u);
  // Airborne: flying, boosting while below the wanted height (-10 - 20 <= 0 here: no boost).
  m->air = 1;
  m->action = 0;
  operate();
  EXPECT_EQ(w->state, 2);
  EXPECT_FALSE(c->pad & COMPAD_BOOST);
  at(0, 30, 0);
  operate();
  EXPECT_TRUE(c->pad & COMPAD_BOOST);
  // Legs that cannot jump go straight to flying.
  w->state = 0;
  m->air = 0;
  m->asmp.asm_flags = 0;
  c->pad = 0;
  operate();
  EXPECT_EQ(w->state, 2);
  EXPECT_EQ(c->pad, 0u);
}

class ComEscape : public ComEvade {
 protected:
  // The target at the origin facing +z, locking this com, its sight 60 degrees wide and 1000 long.
  void locked_target() {
    op(8);
    param<float>(24, 500.0f);
    param<float>(28, 200.0f);
    start();
    target(0, 0, 0);
    c->tg_snap_pos[3] = 1.0f;
    g_sight.yaw_window = 3.14159274f / 3.0f;
    g_sight.own_range = 1000.0f;
    t->lock.sights[0] = &g_sight;
    t->lock.current = &t->lock.slot[0];
    t->lock.slot[0].target = &body;
    t->lock.slot[0].flags = LOCK_LOCKED;
  }
};

TEST_F(ComEscape, BetweenTheEdgesEquallyFarTakesEdgeBAndHoldsThePoint) {
  at(0, 0, 500);
  locked_target();
  EXPECT_FLOAT_EQ(sel(), 0.75f);  // fz_equal(500, 500, 200) = 1, + 0.5 locked
  operate();
  const ComEscapeViewWork* w = work<ComEscapeViewWork>();
  ASSERT_EQ(w->countdown, 300);
  // Edge B (heading - half window) lies on -x: the point is 500 from the com towards its foot,
  // along (-sin 60, 0, -cos 60).
  EXPECT_NEAR(w->point[0], -433.013f, 1e-2f);
  EXPECT_NEAR(w->point[2], 250.0f, 1e-2f);
  EXPECT_EQ(w->point[3], 0.0f);
  EXPECT_EQ(c->dest[0], w->point[0]);

  // The lock ends: the point is kept for 300 frames, then the operation stops planning.
  t->lock.slot[0].flags = 0;
  EXPECT_FLOAT_EQ(sel(), 0.75f);
  for (int f = 0; f < 300; ++f) {
    c->dest[0] = 1.0f;
    operate();
    ASSERT_EQ(c->dest[0], w->point[0]) << f;
  }
  EXPECT_EQ(w->countdown, 0);
  c->dest[0] = 1.0f;
  operate();
  EXPECT_EQ(c->dest[0], 1.0f);
  EXPECT_FLOAT_EQ(sel(), 0.5f);
}

TEST_F(ComEscape, OffToOneSideTakesTheNearerEdgeAndOutsideTheConeNothing) {
  at(200, 0, 500);
  locked_target();
  operate();
  const ComEscapeViewWork* w = work<ComEscapeViewWork>();
  ASSERT_EQ(w->countdown, 300);
  EXPECT_GT(w->point[0], 200.0f);  // edge A, on +x
  // Behind the target (outside the cone): nothing planned.
  SetUp();
  at(0, 0, -500);
  locked_target();
  operate();
  EXPECT_EQ(work<ComEscapeViewWork>()->countdown, 0);
  // A target that is not a mech scores 0.
  tbody.kind = MODEL_KIND_CHARACTER;
  EXPECT_EQ(sel(), 0.0f);
}

}  // namespace
