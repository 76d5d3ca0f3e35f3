// Mech animation switching, mech sounds, the movement helpers and the map attributes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/gfx/mdlfile.h"
#include "src/main/memm.h"
#include "src/rk/mapatrb.h"
#include "src/rk/rkanim.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkmove.h"
#include "src/rk/rkse.h"
#include "src/rk/rkuidev.h"
#include "src/sound/sndse.h"
#include "tests/support/model_blocks.h"

namespace {

// Fixture for one mech: g_rk[0] is set up before each test, and the tests hang models built by
// model() on it as they need them.
class RkMotion : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stage buffer comes first because model() asks Memm_Alloc for its StModel later. A failed
    // allocation ends the setup here, so gtest skips the test body.
    ASSERT_NE(Memm_AllocStageBuffer(0x40000), nullptr);
    RkInst_Init(0);
    mech = &g_rk[0];
  }
  void TearDown() override {
    Memm_Reset();
  }
  // A model of `objects` objects that read `motions` one-key motions, cleared for play.
  StModel* model(int motions, int objects = 1) {
    std::vector<mdlfix::Mi2> ms(static_cast<size_t>(motions));
    for (auto& m : ms) {
      m.length = 10;
      m.nodes.resize(size_t(objects));
      for (int i = 0; i < objects; ++i) {
        m.nodes[size_t(i)].keys = {mdlfix::Key{}};
        // Objects are chained as siblings: with three objects node 0 names 1, node 1 names 2, and
        // the last keeps its default link.
        if (i + 1 < objects) m.nodes[size_t(i)].sibling = i + 1;
      }
    }
    // Each block sits behind a unique_ptr, so its address holds while the vector grows. The model
    // is read from this memory and must not outlive it; a test can therefore build several models.
    blocks_.push_back(std::make_unique<mdlfix::Guarded>(mdlfix::mix(ms)));
    auto* m = static_cast<StModel*>(Memm_Alloc(1, sizeof(StModel), 16));
    std::memset(m, 0, sizeof *m);
    m->scale[0] = m->scale[1] = m->scale[2] = m->pos[3] = 1.0f;
    // The reader has to return exactly the end of the block: a smaller result would mean data left
    // unread, a larger one a read past it.
    EXPECT_EQ(Anim_ReadMixPointer(blocks_.back()->data(), m, 1, blocks_.back()->end()), blocks_.back()->end());
    EXPECT_EQ(RkAnim_InitModelAnimation(m), 1);
    return m;
  }
  static int motion(StModel* m, int i = 0) { return m->objects.get()[i].motion; }
  RkPlayerSt* mech = nullptr;
  std::vector<std::unique_ptr<mdlfix::Guarded>> blocks_;
};

// The motion counts leave room for the mapped numbers: body motion 17 gives the booster 17 - 16 =
// 1 of its 20, and the sub-leg with 3 motions can play 0, 1 and 2. Body motions 63 and 48 lie
// outside the booster's range after the subtraction, and it is expected at 0.
TEST_F(RkMotion, ChangeAnimMovesTheFollowers) {
  EXPECT_EQ(RkAnim_InitModelAnimation(nullptr), 0);
  // Biped: body and booster; the booster plays body motion - 16.
  StModel* body = model(70, 2);
  StModel* booster = model(20);
  mech->body = body;
  mech->booster_model = booster;
  mech->asmp.leg_type = RK_LEG_BIPED;
  RkAnim_ChangeAnim(mech, 17, 0, 1);
  EXPECT_EQ(motion(body), 17);
  EXPECT_EQ(motion(body, 1), 17);
  EXPECT_EQ(motion(booster), 1);
  // Tank: the sub-leg plays 1 for body motions 62..65, else 0.
  StModel* sub = model(3);
  mech->subleg_model = sub;
  mech->asmp.leg_type = RK_LEG_TANK;
  RkAnim_ChangeAnim(mech, 63, 0, 1);
  EXPECT_EQ(motion(body), 63);
  EXPECT_EQ(motion(booster), 0);
  EXPECT_EQ(motion(sub), 1);
  // Hover: 48 -> 2.
  mech->asmp.leg_type = RK_LEG_HOVER;
  RkAnim_ChangeAnim(mech, 48, 0, 1);
  EXPECT_EQ(motion(sub), 2);
  // A group change leaves the followers alone.
  RkAnim_ChangeAnimGroup(mech, 1, 36, 0, 1);
  EXPECT_EQ(motion(body), 36);
  EXPECT_EQ(motion(booster), 0);
}

TEST_F(RkMotion, DirectionAndDashTables) {
  // Direction 8 means none; 0 to 7 are real directions. The cases sit on the edges of the motion
  // ranges, such as 77 (none) beside 78 (direction 0), and 255 checks a number far beyond them.
  struct Case {
    int motion, dir;
  } dirs[] = {{0, 8}, {1, 0}, {3, 1}, {16, 7}, {18, 5}, {33, 8}, {39, 0}, {47, 8}, {63, 0}, {70, 8}, {77, 8},
              {78, 0}, {92, 0}, {93, 8}, {255, 8}};
  for (const Case& c : dirs) EXPECT_EQ(RkAnim_MotionDir(c.motion), c.dir) << c.motion;
  StModel* body = model(1, 16);
  mech->body = body;
  ObjectSt* o = body->objects.get();
  o[1].motion = 0;
  EXPECT_EQ(RkAnim_GetAnim2Dir(mech), 8);
  // Walking motions lead to a dash (1 to 17, 16 to 24) and have no brake, which gives -1. Dash
  // motions 17 to 24 brake with the motion 8 higher, so 24 gives 32, while 25 to 32 are brakes
  // already and answer themselves.
  struct Dash {
    int motion, dash, brake;
  } dash[] = {{0, 0, -1}, {1, 17, -1}, {3, 19, -1}, {11, 18, -1}, {16, 24, -1}, {17, 0, 25},
              {24, 0, 32}, {25, 0, 25}, {32, 0, 32}, {33, 0, -1}};
  for (const Dash& c : dash) {
    // Both lookups depend on the motion of object 14, which is why the model has 16 objects
    // although it holds a single motion.
    o[14].motion = uint8_t(c.motion);
    EXPECT_EQ(RkAnim_GetDashAnimId(mech), c.dash) << c.motion;
    EXPECT_EQ(RkAnim_GetDashBrakeAnimId(mech, -1), c.brake) << c.motion;
  }
}

TEST_F(RkMotion, SynchroAnimTakesSourcesAboveFifteenFromTwelveLower) {
  StModel* body = model(1, 8);
  mech->body = body;
  ObjectSt* o = body->objects.get();
  // Only objects 6 and 7 carry group bit 8, the mask passed below, so they are the ones that take
  // over the source's motion, frame and loop. Object 4 keeps its 9 because it is outside the
  // group.
  for (int i = 0; i < 8; ++i) o[i].group_bits = i >= 6 ? 8 : 1;
  o[5].motion = 3;
  o[5].frame = 7;
  o[5].loop = 1;
  o[4].motion = 9;
  RkAnim_SynchroAnim(mech, 17, 8, 60);  // source 17 is object 5
  for (int i : {6, 7}) {
    EXPECT_EQ(o[i].motion, 3) << i;
    EXPECT_EQ(o[i].frame, 7) << i;
    EXPECT_EQ(o[i].loop, 1) << i;
    EXPECT_EQ(o[i].blend_length, 60) << i;
  }
  EXPECT_EQ(o[4].motion, 9);
}

TEST_F(RkMotion, LoopIntensitiesFollowTheStepEvents) {
  ASSERT_EQ(rkse_Init(mech), 1);
  for (uint8_t h : mech->loop_se) EXPECT_EQ(h, RKSE_NO_VOICE);
  // Engine loop without sound; boost loop rising 3000 and falling 1000 a frame.
  static RkLegRowSt row;
  row = RkLegRowSt{};
  RkLoopSeInfo d[3] = {};
  d[0].sound = -1;
  // With a rise of 3000 the fourth frame would reach 12000 but is held at 10000. The two frames
  // without the boost event then drop 1000 each, to 9000 and 8000.
  d[1] = {7, 5, {10, 100}, 0, {0, 0}, 3000, 1000};
  d[2] = d[1];
  std::memcpy(row.b, d, sizeof d);
  mech->asmp.leg_row = &row;
  mech->water_height = FLT_MAX;
  RkSeSt* se = RkCtrl_GetSe(mech);
  std::vector<int> b, a;
  for (int f = 0; f < 6; ++f) {
    // The engine event is set in all six frames, so intensity_a staying at 0 comes from the
    // missing sound and not from a missing event.
    mech->step_events = uint16_t((f < 4 ? RK_STEP_BOOST : 0) | RK_STEP_ENGINE);
    rkse_CtrlSe(mech);
    b.push_back(se->intensity_b);
    a.push_back(se->intensity_a);
  }
  EXPECT_EQ(b, (std::vector<int>{3000, 6000, 9000, 10000, 9000, 8000}));
  EXPECT_EQ(a, (std::vector<int>(6, 0)));
}

TEST_F(RkMotion, VolumesAndStops) {
  rkse_Init(mech);
  RkCtrl_GetSe(mech)->volume = 2.0f;
  EXPECT_EQ(rkse_ConvVolume(mech, 100), 127);
  EXPECT_EQ(rkse_ConvVolume(mech, 30), 60);
  // 100 x 1e30 is still a finite float but far outside int, so the limit of 127 has to apply
  // before the conversion to an integer.
  RkCtrl_GetSe(mech)->volume = 1e30f;
  EXPECT_EQ(rkse_ConvVolume(mech, 100), 127);
  // A stopped channel is free again; a free one calls nothing.
  const int stops = DF_SND2_CallCounts().stop;
  mech->loop_se[3] = 5;
  rkse_StopLoopSe(mech, 3, 1);
  EXPECT_EQ(mech->loop_se[3], RKSE_NO_VOICE);
  rkse_StopLoopSe(mech, 3, 1);
  rkse_StopLoopSe(mech, 9, 1);
  EXPECT_EQ(DF_SND2_CallCounts().stop, stops + 1);
}

class RkMove : public RkMotion {
 protected:
  void SetUp() override {
    RkMotion::SetUp();
    const float h = std::sqrt(0.5f);
    // Unit vectors as (x, z): 0 is forward along +z, 1 and 2 the forward diagonals, 3 and 4 the
    // sides, 5 to 7 the backward ones. The diagonals use the root of 0.5, so a push has the same
    // length in each direction.
    const RkDirXzSt dirs[8] = {{0, 1}, {-h, h}, {h, h}, {-1, 0}, {1, 0}, {0, -1}, {-h, -h}, {h, -h}};
    std::memcpy(dir2xzvec__F__RkCtrl_Accel8Dir__src_rk_rkctrl, dirs, sizeof dirs);
    mech->asmp.air_accel = 1.0f;
    RkUidev_Init(RkCtrl_GetUidev(mech), mech);
    // 0xFF leaves the turn to the pad; the pad test later sets 1 to block it.
    mech->inst->head.auto_turn = 0xFF;
  }
  float* v() { return mech->velocity; }
};

TEST_F(RkMove, AccelAboveTheCapSlowsByAirAccelDownToTheCap) {
  // Speed 10 against a cap of 5: the air_accel of 1 is taken off per call, not the 0.5 passed as
  // acceleration, and the result stops at 5.
  v()[2] = 10.0f;
  std::vector<float> s;
  for (int i = 0; i < 7; ++i) s.push_back(RkCtrl_Accel8Dir(mech, 0, 0.5f, 5.0f));
  EXPECT_EQ(s, (std::vector<float>{9, 8, 7, 6, 5, 5, 5}));
  EXPECT_FLOAT_EQ(v()[2], 5.0f);
  // Below the cap: up to it; the heading turns the direction.
  std::memset(v(), 0, 16);
  // A quarter turn carries direction 0 from +z to +x, so the push of 2 lands in v[0]. The second
  // push would give 4 and is cut to 3.
  mech->rot[1] = 1.5707964f;
  EXPECT_FLOAT_EQ(RkCtrl_Accel8Dir(mech, 0, 2.0f, 3.0f), 2.0f);
  EXPECT_NEAR(v()[0], 2.0f, 1e-5f);
  EXPECT_FLOAT_EQ(RkCtrl_Accel8Dir(mech, 0, 2.0f, 3.0f), 3.0f);
  EXPECT_FLOAT_EQ(RkCtrl_Accel8Dir(mech, 9, 2.0f, 3.0f), 3.0f);  // no such direction: no push
}

TEST_F(RkMove, BrakeAndFall) {
  v()[0] = 3.0f;
  v()[2] = 4.0f;
  // The brake shortens the whole vector: speed 5 becomes 4, so both components are scaled by 4/5
  // and x goes from 3 to 2.4. A brake larger than the speed ends at 0 instead of reversing.
  EXPECT_FLOAT_EQ(RkCtrl_BrakeXz(mech, 1.0f), 4.0f);
  EXPECT_FLOAT_EQ(v()[0], 2.4f);
  EXPECT_EQ(RkCtrl_BrakeXz(mech, 100.0f), 0.0f);
  EXPECT_EQ(v()[0], 0.0f);
  EXPECT_EQ(v()[2], 0.0f);
  // Falling slower than the limit speeds up to it; faster slows down to it.
  v()[1] = 1.0f;
  EXPECT_FLOAT_EQ(RkCtrl_AccelFall(mech, 0.5f, 1.2f), 1.2f);
  v()[1] = 3.0f;
  EXPECT_FLOAT_EQ(RkCtrl_AccelFall(mech, 0.5f, 1.2f), 2.5f);
  // 1.3 - 0.5 would be 0.8, below the limit, so the result is held at 1.2.
  v()[1] = 1.3f;
  EXPECT_FLOAT_EQ(RkCtrl_AccelFall(mech, 0.5f, 1.2f), 1.2f);
}

TEST_F(RkMove, WalkSplitsADiagonalAgainstThePreviousSide) {
  g_asmparam[169] = 0.0f;
  mech->asmp.speed_ow_rate = 1.0f;
  mech->asmp.walk_accel = 1.0f;
  mech->asmp.walk_max = 10.0f;
  mech->asmp.walk_accel_scaled = 0.5f;
  mech->asmp.walk_max_scaled = 10.0f;
  // The previous side decides the split. After 2 the diagonal 1 becomes a forward push with
  // walk_accel (z = 1.0) plus a sidestep with walk_accel_scaled (x = -0.5). After 1 it stays one
  // diagonal push of length 1.
  mech->prev_lateral = 2;
  RkCtrl_WalkAsParameter(mech, 1, 1.0f);  // forward, then a sidestep along 3
  EXPECT_FLOAT_EQ(v()[0], -0.5f);
  EXPECT_FLOAT_EQ(v()[2], 1.0f);
  std::memset(v(), 0, 16);
  mech->prev_lateral = 1;
  RkCtrl_WalkAsParameter(mech, 1, 1.0f);
  EXPECT_FLOAT_EQ(v()[0], -std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(v()[2], std::sqrt(0.5f));
}

TEST_F(RkMove, TurnPadAnalogDeadZone) {
  RkUidevSt* dev = RkCtrl_GetUidev(mech);
  dev->priv->mode = 1;
  dev->priv->axis_sel[2] = 2;
  // 59 is still inside the dead zone. Beyond it the turn grows with the axis less 59, so 120 gives
  // 61/61 of the 0.1 passed in; the opposite deflection then brings the speed back to 0.
  dev->cur.axis[2] = 59;
  EXPECT_EQ(RkCtrl_TurnPad(mech, 0.1f, 1.0f), 0);
  EXPECT_EQ(mech->turn_speed, 0.0f);
  dev->cur.axis[2] = 120;
  EXPECT_EQ(RkCtrl_TurnPad(mech, 0.1f, 1.0f), 1);
  EXPECT_FLOAT_EQ(mech->turn_speed, 0.1f * 61 / 61);
  EXPECT_FLOAT_EQ(mech->rot[1], 0.1f);
  EXPECT_EQ(mech->last_turn, 1);
  dev->cur.axis[2] = -120;
  EXPECT_EQ(RkCtrl_TurnPad(mech, 0.1f, 1.0f), -1);
  EXPECT_FLOAT_EQ(mech->turn_speed, 0.0f);
  // The gaze auto-turn of this frame keeps the pad from turning.
  mech->inst->head.auto_turn = 1;
  EXPECT_EQ(RkCtrl_TurnPad(mech, 0.1f, 1.0f), 0);
}

TEST_F(RkMove, FloorOverNothingAndMapAttributes) {
  static StModel body;
  body = StModel{};
  mech->body = &body;
  mech->pos[0] = 4.0f;
  mech->pos[2] = 6.0f;
  float out[4];
  // With no floor to find the height is FLT_MAX, yet the mech's x and z are still written to out.
  EXPECT_EQ(RkCtrl_GetGndHigh(out, mech, 0), FLT_MAX);
  EXPECT_EQ(out[0], 4.0f);
  EXPECT_EQ(out[2], 6.0f);
  // Valid attributes run from 0 to 11. GetInfo answers null outside them, while GetInfoOrDefault
  // falls back to entry 0.
  EXPECT_EQ(mapatrb_GetInfo(12), nullptr);
  EXPECT_EQ(mapatrb_GetInfo(-1), nullptr);
  EXPECT_EQ(mapatrb_GetInfo(11), &s_MapAtrbInfo__S__src_rk_mapatrb[11]);
  EXPECT_EQ(mapatrb_GetInfoOrDefault(200), &s_MapAtrbInfo__S__src_rk_mapatrb[0]);
}

}  // namespace
