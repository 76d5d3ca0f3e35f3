// A mech moved through small hit worlds: floors, steps, ceilings, water, another mech, surface
// damage, floor scripts, and placing a mech.
#include "src/rk/rkcoll.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "src/collision/het.h"
#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/collision/hitchr.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/rk/mapatrb.h"
#include "src/rk/rkact.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkloader.h"
#include "src/stage/stage.h"
#include "tests/support/hit_world.h"
#include "tests/support/log_capture.h"
#include "tests/support/rk_rig.h"

using hitfix::HitWorld;
using hitfix::Surface;
using mdlfix::Hmd;

namespace {

// Tall enough that a frame of the settle speed stays below 40 % of the height.
constexpr float H = 20.0f, R = 2.0f;

RkRig rig;

class RkColl : public ::testing::Test {
 public:
  void SetUp() override {
    HetReset();  // no stage octree unless a test builds one
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    for (StModel& m : MyRK) m = StModel{};
    NowPlayerNum = 1;
    rig.init();
    // The mech's body is its slot's model, as in a sortie.
    MyRK[0] = rig.body;
    m()->body = &MyRK[0];
    m()->height = body()->height = H;
    m()->radius = body()->radius = R;
    RK_SetAction(m(), RKACT_STOP);
    std::memset(s_MapAtrbInfo__S__src_rk_mapatrb, 0, sizeof s_MapAtrbInfo__S__src_rk_mapatrb);
    m()->ap = FULL_AP;
  }
  void TearDown() override {
    s_pHitBoxHead = nullptr;
    s_pHitBoxUpdateList = nullptr;
    NowPlayerNum = 0;
  }
  static constexpr int32_t FULL_AP = 100000;
  static RkPlayerSt* m() { return rig.m; }
  static StModel* body() { return m()->body.get(); }

  // The stage floor at y 0 (attribute attr) over [-100, 100]^2, plus what the test adds.
  StModel* floor(uint16_t attr = 0) {
    Hmd h;
    hitfix::add_floor(h, -100, -100, 100, 100, 0, Surface::Floor, attr);
    return world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h));
  }
  StModel* add(const Hmd& h) { return world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h)); }
  void build() {
    world_.alloc_lists();
    DF_HIT_HitInit();
    HitSpcInit();
    HitBoxInit();
    ASSERT_NE(s_pHitBoxHead, nullptr);
  }
  static void place(float y, float vy, float vx = 0.0f) {
    m()->pos[0] = m()->pos[2] = 0.0f;
    m()->pos[1] = y;
    m()->velocity[0] = vx;
    m()->velocity[1] = vy;
    m()->velocity[2] = 0.0f;
  }
  // Steps 15 to 17 of one frame.
  static void step() {
    rkctrl_Collision(m());
    rkctrl_Landing(m());
    rkctrl_SurfaceDamage(m());
  }
  static uint32_t flags() { return rkcoll_Result(0)->flags; }

  HitWorld world_;
};

TEST_F(RkColl, StandingMechSnapsWithinOneUnitKeepsStandingTo29AndFallsBeyond) {
  floor();
  build();
  struct Case {
    float drop;
    bool snapped;
    int action;
  };
  for (const Case c : {Case{0.9f, true, RKACT_STOP}, Case{2.89f, false, RKACT_STOP}, Case{2.91f, false, RKACT_FLY}}) {
    SCOPED_TRACE(c.drop);
    RK_SetAction(m(), RKACT_STOP);
    place(-c.drop, 0.0f, 1.2f);
    m()->floor_height = 0.0f;
    step();
    EXPECT_EQ(m()->action, c.action);
    EXPECT_NEAR(m()->pos[1], c.snapped ? 0.0f : -c.drop, 1e-5);
    EXPECT_EQ(m()->air & 1, c.action == RKACT_FLY ? 1 : 0);
    // The fall starts downward with half the horizontal distance of the frame.
    if (c.action == RKACT_FLY) {
      EXPECT_FLOAT_EQ(m()->velocity[1], 0.6f);
    }
  }
}

TEST_F(RkColl, ASettledMechStandsOnTheFloorAndAFallingOneLands) {
  floor();
  build();
  place(-0.5f, m()->asmp.fall_max);
  step();
  EXPECT_EQ(m()->pos[1], 0.0f);
  EXPECT_TRUE(flags() & RKCOLL_FLOOR);
  EXPECT_EQ(m()->velocity[1], 0.0f);
  EXPECT_EQ(body()->floor_model.get(), &Map[0]);
  EXPECT_EQ(m()->inst->head.floor_model.get(), &Map[0]);
  EXPECT_EQ(body()->landing_height, 0.0f);
  // From the air: a landing, effect request 0x200.
  m()->asmp.rise_value = 6.0f;  // the damage-landing speed
  RK_SetAction(m(), RKACT_FLY);
  place(-4.0f, 5.0f);
  m()->effect_req = 0;
  step();
  EXPECT_EQ(m()->pos[1], 0.0f);
  EXPECT_EQ(m()->action, RKACT_LAND);
  EXPECT_TRUE(m()->effect_req & 0x200);
  // A fall faster than the damage-landing speed lands hard.
  m()->asmp.rise_value = 2.0f;
  RK_SetAction(m(), RKACT_FLY);
  place(-4.0f, 5.0f);
  step();
  EXPECT_EQ(m()->action, RKACT_DMGLAND);
}

// A raised floor over the stage floor reaching `top`; the y of the feet after one settling frame.
float climb(RkColl& t, float top) {
  t.floor();
  Hmd h;
  hitfix::add_floor(h, -10, -10, 10, 10, top);
  t.add(h);
  t.build();
  RK_SetAction(rig.m, RKACT_STOP);
  rig.m->pos[1] = 0.0f;
  rig.m->velocity[1] = rig.m->asmp.fall_accel;  // settling from a stand
  rig.m->floor_height = 0.0f;
  rig.m->ground_ref = -H;  // as a frame of standing leaves it: the head
  rkctrl_Collision(rig.m);
  rkctrl_Landing(rig.m);
  return rig.m->pos[1];
}

TEST_F(RkColl, AStepOfATenthOfTheHeightIsClimbed) { EXPECT_NEAR(climb(*this, -2.0f), -2.0f, 1e-5); }

TEST_F(RkColl, AFloorReaching25PercentIntoTheBodyIsNotClimbed) {
  EXPECT_NEAR(climb(*this, -5.0f), 0.0f, 1e-5);
}

TEST_F(RkColl, ACeilingHoldsTheHeadAndLimitsTheRiseTo001) {
  floor();
  Hmd h;
  hitfix::add_floor(h, -20, -20, 20, 20, -H - 1.5f);
  add(h);
  build();
  RK_SetAction(m(), RKACT_FLY);
  place(0.0f, -2.0f);
  step();
  EXPECT_TRUE(flags() & RKCOLL_CEILING);
  EXPECT_NEAR(m()->pos[1] - H, -H - 1.5f, 1e-5);  // the head stops at the ceiling
  EXPECT_EQ(m()->velocity[1], -0.01f);
}

TEST_F(RkColl, LandingOnAnotherMechsTopStandsThereWithAttribute11AndNoFloorScript) {
  StModel* ground = floor();
  static_cast<ArraySt*>(ground->placement.get())->script = 1234;
  build();
  NowPlayerNum = 2;
  MyRK[1].pos[0] = 1.0f;  // off centre: the sideways overlap is the larger
  MyRK[1].pos[3] = 1.0f;
  MyRK[1].height = 10.0f;
  MyRK[1].radius = 3.0f;
  MyRK[1].kind = MODEL_KIND_MECH;
  MyRK[1].owner = 1;
  RK_SetAction(m(), RKACT_FLY);
  place(-10.5f, 1.0f);
  LogCapture log;
  step();
  EXPECT_TRUE(flags() & RKCOLL_ON_CHR);
  EXPECT_EQ(m()->pos[1], -10.0f);
  EXPECT_EQ(body()->floor_attr, RK_FLOOR_ATTR_CHR);
  EXPECT_EQ(body()->floor_model.get(), &MyRK[1]);
  EXPECT_EQ(m()->action, RKACT_LAND);
  EXPECT_TRUE(log.starting("script:").empty());
}

TEST_F(RkColl, AFloorScriptAndMessageEveryFrameTheMechStandsThere) {
  StModel* ground = floor();
  static_cast<ArraySt*>(ground->placement.get())->script = 1234;
  static int messages;
  messages = 0;
  ground->msg_func = +[](void*, int msg, StModel* model, void*) {
    if (msg == 1 && model == &MyRK[0]) ++messages;
    return 0;
  };
  build();
  place(0.0f, 0.0f);
  LogCapture log;
  for (int f = 0; f < 3; ++f) {
    m()->velocity[1] = m()->asmp.fall_max;
    step();
  }
  EXPECT_EQ(messages, 3);
  // No script section in this world: each start is refused with its line.
  EXPECT_EQ(log.starting("script: no label for script 1234").size(), 3u);
}

TEST_F(RkColl, SurfaceDamageEveryFrameAndWaterOnlyDeeperThan01) {
  constexpr int LAVA = 3, ACID = HMD_KIND_WATER;  // water surfaces carry the water kind
  s_MapAtrbInfo__S__src_rk_mapatrb[LAVA].dmg_damage = 5;
  s_MapAtrbInfo__S__src_rk_mapatrb[LAVA].dmg_flags = 0x10;
  s_MapAtrbInfo__S__src_rk_mapatrb[ACID].dmg_damage = 7;
  floor(LAVA);
  build();
  place(0.0f, 0.0f);
  for (int f = 0; f < 3; ++f) {
    m()->velocity[1] = m()->asmp.fall_max;
    step();
  }
  EXPECT_EQ(m()->ap, FULL_AP - 3 * 5) << "5 AP on each frame of contact";
  // Water over the feet: damage only when the surface is more than 0.1 above them.
  for (const float depth : {0.05f, 0.2f}) {
    SCOPED_TRACE(depth);
    HitWorld w;
    Hmd h;
    hitfix::add_floor(h, -100, -100, 100, 100, 0);
    hitfix::add_floor(h, -100, -100, 100, 100, -depth, Surface::Water);
    w.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h));
    w.alloc_lists();
    DF_HIT_HitInit();
    HitSpcInit();
    HitBoxInit();
    m()->ap = FULL_AP;
    place(0.0f, m()->asmp.fall_max);
    m()->effect_req = 0;
    step();
    EXPECT_TRUE(flags() & RKCOLL_WATER);
    EXPECT_EQ(m()->ap, depth > 0.1f ? FULL_AP - 7 : FULL_AP);
    EXPECT_TRUE(m()->effect_req & 0x400);  // water contact
  }
}

TEST_F(RkColl, SurfaceAttributesOutOfTheTableReadAttributeZero) {
  s_MapAtrbInfo__S__src_rk_mapatrb[0].dmg_damage = 4;
  m()->pos[1] = 0.0f;
  m()->water_height = FLT_MAX;
  body()->floor_attr = 200;
  rkctrl_SurfaceDamage(m());
  EXPECT_EQ(m()->ap, FULL_AP - 4);
}

TEST_F(RkColl, SetPositionOntoAFloorStopsAndAboveItFlies) {
  floor();
  build();
  const float at[4] = {5.0f, 0.0f, 5.0f, 1.0f};
  m()->velocity[0] = 3.0f;
  RK_SetPosition(m(), at);
  EXPECT_EQ(m()->action, RKACT_STOP);
  EXPECT_EQ(m()->floor_height, 0.0f);
  EXPECT_EQ(m()->velocity[0], 0.0f);
  EXPECT_EQ(m()->prev_pos[0], 5.0f);
  EXPECT_EQ(m()->inst->head.floor_model.get(), &Map[0]);
  EXPECT_EQ(m()->water_height, FLT_MAX);
  // Within reach above it: flying toward the floor found.
  const float above[4] = {5.0f, -1.0f, 5.0f, 1.0f};
  RK_SetPosition(m(), above);
  EXPECT_EQ(m()->action, RKACT_FLY);
  EXPECT_EQ(m()->floor_height, 0.0f);
  // Far above: the floor is out of the search's reach.
  const float high[4] = {5.0f, -50.0f, 5.0f, 1.0f};
  RK_SetPosition(m(), high);
  EXPECT_EQ(m()->action, RKACT_FLY);
  EXPECT_EQ(m()->floor_height, -47.0f + 100000.0f);
  EXPECT_EQ(m()->inst->head.floor_model.get(), nullptr);
}

TEST_F(RkColl, SetPositionOnAnotherMechsTop) {
  floor();
  build();
  NowPlayerNum = 2;
  MyRK[1].pos[3] = 1.0f;
  MyRK[1].height = 10.0f;
  MyRK[1].radius = 3.0f;
  const float at[4] = {0.0f, -10.0f, 0.0f, 1.0f};
  RK_SetPosition(m(), at);
  EXPECT_EQ(m()->floor_height, -10.0f);
  EXPECT_EQ(body()->floor_attr, RK_FLOOR_ATTR_CHR);
  EXPECT_EQ(m()->inst->head.floor_model.get(), nullptr);
  EXPECT_EQ(m()->action, RKACT_STOP);
}

TEST_F(RkColl, SetPositionOverEmptySpaceLeavesTheMechFlying) {
  floor();
  build();
  const float nowhere[4] = {500.0f, 0.0f, 500.0f, 1.0f};
  RK_SetPosition(m(), nowhere);
  EXPECT_EQ(m()->action, RKACT_FLY);
  EXPECT_EQ(m()->floor_height, 3.0f + 100000.0f);
  EXPECT_EQ(body()->floor_model.get(), nullptr);
  EXPECT_EQ(m()->inst->head.floor_model.get(), nullptr);
  EXPECT_EQ(m()->pos[0], 500.0f);
}

TEST_F(RkColl, VerticalSettlingSkipsTheFlyingActions) {
  struct Case {
    int action;
    float after;
  };
  for (const Case c : {Case{RKACT_STOP, 0.3f}, Case{RKACT_FLY, 0.0f}, Case{RKACT_JUMPCHARGE, 0.0f},
                       Case{RKACT_OB, 0.0f}, Case{RKACT_WALK, 0.3f}}) {
    SCOPED_TRACE(c.action);
    m()->action = uint16_t(c.action);
    m()->velocity[1] = 0.0f;
    rkctrl_VerticalSettle(m());
    EXPECT_FLOAT_EQ(m()->velocity[1], c.after);
  }
}

}  // namespace
