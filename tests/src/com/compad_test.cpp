// Pad synthesis of the computer pilots: bearings to movement bits, turn and pitch presses against
// the mech's predicted motion, the movement styles with their boost presses, the heavy-landing
// test and the region tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "lib/libc/libc.h"
#include "src/com/com.h"
#include "src/lib/calc.h"
#include "src/menu/comdata.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkparam.h"
#include "src/stage/stage.h"

namespace {

// Odd multiples of pi/8 are the edges between eight movement sectors of 45 degrees, each centred
// on a multiple of pi/4. PI8 ends the forward sector at 22.5 degrees and PI78 begins the backward
// one at 157.5.
constexpr float PI8 = 0.3926991f, PI38 = 1.1780972f, PI58 = 1.9634954f, PI78 = 2.7488935f;
// The running operation's record: game code keeps a 32-bit pointer to it.
stOpData g_op;

// The fixture puts com 0 on mech 0 with a blank operation record and neutral surroundings, so that
// each test sets just the inputs it is about. The game state it touches is global, which is why
// both SetUp and TearDown reset it.
class ComPad : public ::testing::Test {
 protected:
  stComInfo* c = nullptr;
  RkPlayerSt* m = nullptr;
  stOpData& op = g_op;
  stComOpMng mng{};
  float saved_temp[2] = {};

  // Some tests call this again for each row of a table, so it has to rebuild everything a row may
  // change: the com, the mech, the record and the manager that points to it.
  void SetUp() override {
    Com_Reset();
    std::memset(ComData, 0, sizeof ComData);
    RkInst_Init(0);
    m = &g_rk[0];
    m->eye_handle = 0xFF;
    saved_temp[0] = RK_TempParam[RK_TEMP_COM_TURN_MIN];
    saved_temp[1] = RK_TempParam[RK_TEMP_COM_TURN_MAX];
    // Limits of 0 and 180 degrees leave the turn-ahead threshold unclamped, so tests see the
    // computed value unless they narrow the limits themselves.
    RK_TempParam[RK_TEMP_COM_TURN_MIN] = 0.0f;
    RK_TempParam[RK_TEMP_COM_TURN_MAX] = 180.0f;
    area(1000.0f, -1000.0f);
    c = ComInit(0, 0, m);
    op = {};
    mng = {};
    mng.rec = &op;
    // Full energy keeps the style choice from drawing a random number, and air 0 puts the mech on
    // the ground.
    c->energy_ratio = 1.0f;
    m->air = 0;
  }
  void TearDown() override {
    RK_TempParam[RK_TEMP_COM_TURN_MIN] = saved_temp[0];
    RK_TempParam[RK_TEMP_COM_TURN_MAX] = saved_temp[1];
    std::memset(CopyOfSysInfo + SYSINFO_AREA, 0, 24);
    Com_Reset();
  }
  // The inner stage area as a cube from lo to hi on every axis.
  static void area(float hi, float lo) {
    // The three upper bounds come first, then the three lower ones: six floats, the 24 bytes that
    // TearDown clears.
    const float f[6] = {hi, hi, hi, lo, lo, lo};
    std::memcpy(CopyOfSysInfo + SYSINFO_AREA, f, sizeof f);
  }
  // Sets the four inputs of the turn thresholds and derives tap_turn and turn_ahead from them. The
  // thresholds are stored in the com, so a later change to an input or to the limits has no effect
  // until compad_init_threshold runs again.
  void turning(float accel, float max, int press, int release) {
    m->asmp.turn_accel = accel;
    m->asmp.turn_max = max;
    c->group[2].press_delay = uint16_t(press);
    c->group[2].release_delay = uint16_t(release);
    compad_init_threshold(c, m);
  }
};

// How many numbers f draws from the console generator.
int draws(const std::function<void()>& f) {
  // The generator is seeded twice with the same value, so f consumes the numbers recorded in seq
  // from its start. The number drawn right after f then stands at the index equal to f's draws:
  // after one draw it is seq[1].
  ps2_srand(11);
  std::vector<int> seq;
  for (int i = 0; i < 8; ++i) seq.push_back(ps2_rand());
  ps2_srand(11);
  f();
  const int next = ps2_rand();
  for (int i = 0; i < 8; ++i)
    if (seq[size_t(i)] == next) return i;
  // The next number is not among the eight recorded, so f drew more than seven. No expected count
  // is negative, so the comparison fails.
  return -1;
}

// Pins which sector owns each edge. The edges next to forward and backward belong to those two
// (PI8 is still forward, PI78 already backward), while PI38 and PI58 belong to the diagonals,
// which leaves the pure side sectors open at both ends.
TEST_F(ComPad, BearingsGiveTheEightSectors) {
  const uint32_t F = COMPAD_FORWARD, B = COMPAD_BACK, P = COMPAD_SIDE_POS, N = COMPAD_SIDE_NEG;
  // One float step up or down, the closest a case can get to an edge without being on it.
  auto up = [](float a) { return std::nextafter(a, 10.0f); };
  auto down = [](float a) { return std::nextafter(a, -10.0f); };
  struct Case {
    float rel;
    uint32_t bits;
  } cases[] = {
      {0.0f, F},           {PI8, F},           {up(PI8), F | P},      {PI38, F | P},      {up(PI38), P},
      {down(PI58), P},     {PI58, B | P},      {down(PI78), B | P},   {PI78, B},          {-PI8, F},
      {down(-PI8), F | N}, {-PI38, F | N},     {down(-PI38), N},      {-PI58, B | N},     {up(-PI78), B | N},
      {-PI78, B},          {3.1415926f, B},
  };
  for (const Case& k : cases) {
    c->pad = 0;
    // A count above 59 lets the next call decide anew. The decision sets it back to 0, so it has
    // to be raised again before each case.
    s_MovePadNoChangeFrame = 60;
    compad_ang_move(k.rel);
    EXPECT_EQ(c->pad, k.bits) << k.rel;
    EXPECT_EQ(s_MovePad, k.bits) << k.rel;
    EXPECT_EQ(s_MovePadNoChangeFrame, 0) << k.rel;
  }
  // Relative to the heading.
  c->rot[1] = 1.0f;
  c->pad = 0;
  s_MovePadNoChangeFrame = 60;
  // The heading of 1.0 is subtracted from the bearing, leaving PI58 + 0.01, inside the back
  // diagonal. The extra 0.01 keeps rounding in the subtraction from reaching the edge.
  compad_ang_move(1.0f + PI58 + 0.01f);
  EXPECT_EQ(c->pad, B | P);
}

TEST_F(ComPad, MovementBitsAreSharedAndHeldWhileCharging) {
  // The second com re-decides nothing while its counter runs: the first com's choice stays.
  s_MovePadNoChangeFrame = 60;
  // This call decides and resets the shared counter to 0, so the following call for the other com
  // comes too early to decide.
  compad_ang_move(0.0f);
  ASSERT_EQ(s_MovePad, COMPAD_FORWARD);
  stComInfo* other = &com_info[1];
  // The pad routines work on the com that comp points to, so switching coms means switching this
  // pointer.
  comp = other;
  compad_ang_move(CALC_PI);
  EXPECT_EQ(s_MovePad, COMPAD_FORWARD);
  EXPECT_EQ(other->pad, 0u);

  // A charging mech: decisions 61 frames apart.
  comp = c;
  s_MovePadNoChangeFrame = 60;
  std::vector<int> decided;
  for (int f = 0; f < 130; ++f) {
    // The counter is read before the call because a decision resets it. After the decision in
    // frame 0, frame 1 sees 0 and frame 60 sees 59, still too low; frame 61 sees 60 and decides.
    const uint16_t before = s_MovePadNoChangeFrame;
    compad_ang_move(f % 2 ? 0.0f : CALC_PI);
    if (before > 59) decided.push_back(f);
  }
  EXPECT_EQ(decided, (std::vector<int>{0, 61, 122}));
}

TEST_F(ComPad, TurnThresholdsFromTheMechsTurning) {
  // Tap: 2 frames up (0.01, 0.02), then 0.01, 0: 0.04. Ahead: 5 frames up (0.01, 0.02, 0.025 x3),
  // then 0.015, 0.005, 0: 0.125.
  turning(0.01f, 0.025f, 2, 1);
  EXPECT_NEAR(c->tap_turn, 0.04f, 1e-6f);
  EXPECT_NEAR(c->turn_ahead, 0.125f, 1e-6f);
  // The limits are in degrees and the threshold in radians. A minimum of 10 degrees (0.1745) lifts
  // the computed 0.125, and below a maximum of 5 degrees (0.0873) cuts it down. The minimum goes
  // back to 0 first so that it does not exceed the new maximum.
  RK_TempParam[RK_TEMP_COM_TURN_MIN] = 10.0f;
  compad_init_threshold(c, m);
  EXPECT_NEAR(c->turn_ahead, 10.0f * CALC_PI / 180.0f, 1e-6f);
  RK_TempParam[RK_TEMP_COM_TURN_MIN] = 0.0f;
  RK_TempParam[RK_TEMP_COM_TURN_MAX] = 5.0f;
  compad_init_threshold(c, m);
  EXPECT_NEAR(c->turn_ahead, 5.0f * CALC_PI / 180.0f, 1e-6f);
  // No acceleration: nothing turns, and the prediction ends.
  turning(0.0f, 0.025f, 255, 255);
  EXPECT_EQ(c->tap_turn, 0.0f);
}

// Three ranges of the remaining angle show up here. Beyond turn_ahead (0.125) a press is made even
// if one is waiting; between the tap (0.04) and that, only with none waiting; below the tap a
// resting mech gets none. Airborne turning speed shifts the outcome: 0.06 is refused when coasting
// towards the goal, while 0.035 is pressed when swinging away from it.
TEST_F(ComPad, TurnPressesStopBeforeOvershooting) {
  turning(0.01f, 0.025f, 2, 1);  // tap 0.04, ahead 0.125
  struct Case {
    const char* name;
    int air;
    float speed;
    float d;
    bool waiting;
    uint32_t bits;
  } cases[] = {
      {"far right", 0, 0.0f, 0.5f, false, COMPAD_TURN_POS},
      {"far left", 0, 0.0f, -0.5f, false, COMPAD_TURN_NEG},
      {"far, a press waiting", 0, 0.0f, 0.5f, true, COMPAD_TURN_POS},
      {"near, above the tap", 0, 0.0f, 0.1f, false, COMPAD_TURN_POS},
      {"near, a press waiting", 0, 0.0f, 0.1f, true, 0},
      {"the tap would overshoot", 0, 0.0f, 0.03f, false, 0},
      {"standing still ignores the speed", 0, 0.02f, 0.03f, false, 0},
      {"coasting past", 1, 0.025f, 0.06f, false, 0},
      {"below the tap", 1, -0.001f, 0.039f, false, 0},
      {"swinging the other way", 1, -0.02f, 0.035f, false, COMPAD_TURN_POS},
      {"swinging the other way, a press waiting", 1, -0.02f, 0.035f, true, 0},
  };
  for (const Case& k : cases) {
    c->pad = 0;
    m->air = uint16_t(k.air);
    m->action = 0;
    m->turn_speed = k.speed;
    stComPadGroup& g = c->group[2];
    std::memset(g.ring, 0, sizeof g.ring);
    g.read = 0, g.write = 1;
    // Both the read and the write slot are filled, which is what these tests use to represent a
    // press still waiting in the group's delay ring.
    if (k.waiting) g.ring[0] = g.ring[1] = {1, COMPAD_TURN_POS};
    compad_turn_ang(k.d);
    EXPECT_EQ(c->pad, k.bits) << k.name;
  }
}

TEST_F(ComPad, PitchPressesAgainstTheTravelToStop) {
  // From rest: one frame of acceleration 0.00136, no frames of deceleration.
  // At 0.02 upwards: 0.02136 for 3 frames less 0.009 x 3: 0.03708.
  struct Case {
    float speed, request, diff;
    uint32_t bits;
  } cases[] = {
      {0.0f, 1.0f, 0.0014f, COMPAD_PITCH_UP},    {0.0f, 1.0f, 0.0013f, 0},
      {0.0f, -1.0f, -0.0014f, COMPAD_PITCH_DOWN}, {0.0f, -1.0f, -0.0013f, 0},
      {0.02f, 1.0f, 0.0371f, COMPAD_PITCH_UP},   {0.02f, 1.0f, 0.0370f, 0},
      {0.02f, -1.0f, -1.0f, 0},                  // already swinging up faster than one step
      {-0.02f, 1.0f, 1.0f, 0},
  };
  // Each pair of cases brackets the predicted travel: from rest 0.0014 is above 0.00136 and
  // presses, 0.0013 does not. At speed 0.02 the travel is 3 x 0.02136 - 0.027 = 0.03708, so 0.0371
  // presses and 0.0370 does not.
  for (const Case& k : cases) {
    c->pad = 0;
    m->view_speed[0] = k.speed;
    c->pitch_diff = k.diff;
    com_view_pitch(k.request);
    EXPECT_EQ(c->pad, k.bits) << k.speed << " " << k.request << " " << k.diff;
  }
}

TEST_F(ComPad, MovingTowardsPointsNeedsThreeUnits) {
  // The counter is ready, so an empty pad below can only come from the distance test.
  s_MovePadNoChangeFrame = 60;
  const float near[4] = {0.0f, 0.0f, 2.9f, 0.0f};
  compad_loc_move(near);
  EXPECT_EQ(c->pad, 0u);
  // The point is 2.9 away on the ground but about 5.8 in space. compad_loc_move ignores the height
  // and stays still; the xyz variant counts it and moves.
  const float above[4] = {0.0f, -5.0f, 2.9f, 0.0f};
  compad_loc_move(above);
  EXPECT_EQ(c->pad, 0u);
  compad_loc_move_xyz(above);
  EXPECT_NE(c->pad, 0u);
}

TEST_F(ComPad, StyleChoiceDrawsAndPicks) {
  struct Case {
    const char* name;
    uint8_t w[5];
    float ratio;
    int air;
    int draws;
    uint32_t pad_in, pad_out;
  } cases[] = {
      {"all weights 0", {0, 0, 0, 0, 0}, 1.0f, 0, 0, COMPAD_FORWARD, COMPAD_FORWARD},
      {"walk", {60, 0, 0, 0, 0}, 1.0f, 0, 0, COMPAD_FORWARD, COMPAD_FORWARD},
      {"leg boost", {10, 60, 0, 0, 0}, 0.8f, 0, 0, COMPAD_FORWARD, COMPAD_FORWARD | COMPAD_BOOST},
      {"leg boost, low energy draws once", {10, 60, 0, 0, 0}, 0.5f, 0, 1, COMPAD_FORWARD,
       COMPAD_FORWARD | COMPAD_BOOST},
      {"equal weights keep the earlier", {50, 50, 0, 0, 0}, 1.0f, 0, 0, COMPAD_FORWARD, COMPAD_FORWARD},
      {"leg boost needs a move", {0, 50, 0, 0, 0}, 1.0f, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    // A fresh setup for each row clears the weights, the pad and the hop state left by the row
    // before.
    SetUp();
    std::memcpy(op.move_weight, k.w, 5);
    c->energy_ratio = k.ratio;
    m->air = uint16_t(k.air);
    c->pad = k.pad_in;
    EXPECT_EQ(draws([&] { compad_select_move(&mng); }), k.draws) << k.name;
    EXPECT_EQ(c->pad, k.pad_out) << k.name;
  }
  // A charging mech chooses nothing and draws nothing.
  SetUp();
  // Weight 60 with a move pressed would add a boost, and low energy would cost a draw, so an
  // untouched pad and zero draws show that charging ends the choice before either.
  op.move_weight[1] = 60;
  c->energy_ratio = 0.1f;
  m->state |= RK_STATE_CHARGING;
  c->pad = COMPAD_FORWARD;
  EXPECT_EQ(draws([&] { compad_select_move(&mng); }), 0);
  EXPECT_EQ(c->pad, COMPAD_FORWARD);
}

TEST_F(ComPad, HeavyLandingBoostOnlyInTheAir) {
  stComData* d = c->data.get();
  d->land_chance = 100;
  d->land_energy = 10;
  // The highest weight is on walking, which adds no boost, so the boost seen below comes from the
  // landing check.
  op.move_weight[0] = 50;
  m->asmp.boost_rise_accel = 0.125f;
  c->vel[1] = 1.0f;  // falling: n = 8, stop distance 8 - 4.5 = 3.5
  c->pos[1] = 0.0f;
  m->floor_height = 3.0f;
  m->action = COM_ACT_FLY;
  m->air = 1;
  EXPECT_EQ(draws([&] { compad_select_move(&mng); }), 1);
  EXPECT_EQ(c->pad, COMPAD_BOOST);
  // On the ground the landing check fails before its chance is drawn, hence no draw at all.
  m->air = 0;
  c->pad = 0;
  EXPECT_EQ(draws([&] { compad_select_move(&mng); }), 0);
  EXPECT_EQ(c->pad, 0u);
}

TEST_F(ComPad, OverBoostTogglesAndUsesTheSecondBest) {
  m->asmp.special_kind = 1;
  c->data->heat_limit = 1000;
  // Over boost wins with 90, and leg boost as second best still acts, so the pad gets both OB and
  // BOOST.
  op.move_weight[1] = 40;
  op.move_weight[4] = 90;
  c->pad = COMPAD_FORWARD;
  compad_select_move(&mng);
  EXPECT_EQ(c->pad, COMPAD_FORWARD | COMPAD_OB | COMPAD_BOOST);
  // Already in over boost: no toggle.
  m->action = COM_ACT_OB;
  c->pad = COMPAD_FORWARD;
  compad_select_move(&mng);
  EXPECT_EQ(c->pad, COMPAD_FORWARD | COMPAD_BOOST);
  // Near the area's edge it is not chosen, and the running one is left.
  c->pos[0] = 960.0f;
  // At x = 960 the com is 40 from the bound of 1000. OB is a toggle, so here the same bit that
  // started over boost ends it.
  c->pad = COMPAD_FORWARD;
  compad_select_move(&mng);
  EXPECT_EQ(c->pad, COMPAD_FORWARD | COMPAD_BOOST | COMPAD_OB);
  // The release is not pressed twice running.
  c->prev_pad = COMPAD_OB;
  c->pad = 0;
  compad_select_move(&mng);
  EXPECT_EQ(c->pad, 0u);
  // All weights 0: the release still applies.
  op = {};
  // Clearing prev_pad lifts the guard against pressing twice running. The action is still
  // COM_ACT_OB from above, so there is an over boost to release.
  c->prev_pad = 0;
  compad_select_move(&mng);
  EXPECT_EQ(c->pad, COMPAD_OB);
}

TEST_F(ComPad, BoostFollowUpByLegsAndAction) {
  struct Case {
    uint8_t legs;
    uint16_t action;
    uint32_t prev;
    uint32_t out;
  } cases[] = {
      {RK_LEG_TANK, 0, 0, COMPAD_BOOST | COMPAD_FORWARD | COMPAD_TURN_POS},
      {RK_LEG_BIPED, 0, 0, COMPAD_BOOST},
      {RK_LEG_HOVER, COM_ACT_FLY, 0, COMPAD_BOOST | COMPAD_FORWARD | COMPAD_TURN_POS},
      {RK_LEG_QUAD, COM_ACT_CANNON, 0, COMPAD_BOOST | COMPAD_TURN_POS},
      {RK_LEG_BIPED, COM_ACT_DASH, COMPAD_BOOST, COMPAD_FORWARD | COMPAD_TURN_POS},
      {RK_LEG_BIPED, COM_ACT_DASH, 0, COMPAD_BOOST | COMPAD_FORWARD | COMPAD_TURN_POS},
  };
  // The boost may replace other presses: a biped on foot loses both move and turn, a quad in the
  // cannon action keeps only the turn, and tank legs keep everything. In a dash, a boost already
  // pressed last frame is not repeated.
  for (const Case& k : cases) {
    m->asmp.leg_type = k.legs;
    m->action = k.action;
    c->prev_pad = k.prev;
    c->pad = COMPAD_FORWARD | COMPAD_TURN_POS;
    compad_fly();
    EXPECT_EQ(c->pad, k.out) << int(k.legs) << " " << k.action;
  }
  // Tank legs never leg-boost; the others only while moving and not flying.
  m->action = 0;
  m->asmp.leg_type = RK_LEG_TANK;
  c->pad = COMPAD_FORWARD;
  com_leg_boost();
  EXPECT_EQ(c->pad, COMPAD_FORWARD);
  m->asmp.leg_type = RK_LEG_BIPED;
  com_leg_boost();
  EXPECT_EQ(c->pad, COMPAD_FORWARD | COMPAD_BOOST);
  m->action = COM_ACT_FLY;
  c->pad = COMPAD_SIDE_NEG;
  com_leg_boost();
  EXPECT_EQ(c->pad, COMPAD_SIDE_NEG);
}

TEST_F(ComPad, HopCountsFramesOnTheGroundAndInTheAir) {
  op.move_weight[2] = 100;
  op.hop_ground = 3;
  op.hop_air = 2;
  m->action = COM_ACT_FLY;
  // Landing: the ground count starts; leg boost while it runs, a hop when it is out.
  c->hop_state = 1;
  // A hop state of 1 with air 0 looks like a landing to the first call. Three frames then pass
  // with nothing, since leg boost needs a movement bit, and from the fourth on the hop presses
  // boost for as long as the mech stays grounded.
  std::vector<uint32_t> ground;
  for (int i = 0; i < 5; ++i) {
    c->pad = 0;
    compad_select_move(&mng);
    ground.push_back(c->pad);
  }
  EXPECT_EQ(ground, (std::vector<uint32_t>{0, 0, 0, COMPAD_BOOST, COMPAD_BOOST}));
  // Airborne: boost while the air count runs, then leg boost (nothing without a move).
  m->air = 1;
  std::vector<uint32_t> air;
  for (int i = 0; i < 4; ++i) {
    c->pad = 0;
    compad_select_move(&mng);
    air.push_back(c->pad);
  }
  EXPECT_EQ(air, (std::vector<uint32_t>{COMPAD_BOOST, COMPAD_BOOST, 0, 0}));
}

TEST_F(ComPad, FlyingIsRefusedByHeightAndClimb) {
  op.move_weight[3] = 100;
  op.fly_gap = 30;
  c->height = 5.0f;
  m->action = COM_ACT_FLY;
  struct Case {
    const char* name;
    float dest_y, own_y, vy, target_dy;
    bool boost;
  } cases[] = {
      {"destination above", -50.0f, 0.0f, 0.0f, 0.0f, true},
      {"destination well below", 6.0f, 0.0f, 0.0f, 0.0f, false},
      {"below and rising", 1.0f, 0.0f, -0.5f, 0.0f, false},
      {"below and falling", 1.0f, 0.0f, 0.5f, 0.0f, true},
      {"near the ceiling", -50.0f, -985.0f, 0.0f, 0.0f, false},
      {"target far below", -50.0f, 0.0f, 0.0f, 31.0f, false},
  };
  // Height grows downwards, so a destination at -50 is above. With a com height of 5, a
  // destination 6 lower is refused outright, while one 1 lower is refused only when rising
  // (negative speed). A target 31 below exceeds the fly_gap of 30.
  for (const Case& k : cases) {
    c->dest[1] = k.dest_y;
    c->pos[1] = k.own_y;
    c->vel[1] = k.vy;
    c->tg_ofs[1] = k.target_dy;
    c->pad = 0;
    compad_select_move(&mng);
    EXPECT_EQ(c->pad == COMPAD_BOOST, k.boost) << k.name;
  }
}

TEST_F(ComPad, JumpOnlyFromTheGroundWithNothingWaiting) {
  c->pad = 0;
  compad_jump();
  EXPECT_EQ(c->pad, 0u);  // legs that cannot jump
  m->asmp.asm_flags = 1;
  compad_jump();
  EXPECT_EQ(c->pad, COMPAD_BOOST);
  c->pad = 0;
  stComPadGroup& g = c->group[0];
  g.ring[g.read] = g.ring[g.write] = {1, COMPAD_FORWARD};  // a move press waiting
  compad_jump();
  EXPECT_EQ(c->pad, 0u);
  // The ring is emptied again so that the last refusal is due to being airborne alone.
  g.ring[g.read] = g.ring[g.write] = {};
  m->air = 1;
  compad_jump();
  EXPECT_EQ(c->pad, 0u);
}

TEST_F(ComPad, HeavyLandingTest) {
  m->asmp.boost_rise_accel = 0.125f;
  m->floor_height = 0.0f;
  struct Case {
    int air;
    uint16_t flags;
    float vy, floor_gap;
    int out;
  } cases[] = {
      {0, 0, 1.0f, 1.0f, 0},    // on the ground
      {1, 0, 0.0f, 1.0f, 0},    // not falling
      {1, 0x20, 1.0f, 1.0f, 0}, // never lands heavily
      {1, 0, 1.0f, 3.4f, 1},    // stop distance 3.5
      {1, 0, 1.0f, 3.6f, 0},
  };
  // At speed 1 and deceleration 0.125 the fall takes 8 frames to stop, covering 8 - 0.125 x 36 =
  // 3.5. A floor 3.4 away is hit before that, one 3.6 away is not.
  for (const Case& k : cases) {
    m->air = uint16_t(k.air);
    m->asmp.asm_flags = k.flags;
    c->vel[1] = k.vy;
    c->pos[1] = -k.floor_gap;
    EXPECT_EQ(com_is_dossun_speed(), k.out) << k.vy << " " << k.floor_gap;
  }
}

TEST_F(ComPad, RegionTests) {
  // Upper corner first, then the lower one, each padded to four floats.
  const float box[8] = {10.0f, 20.0f, 30.0f, 0.0f, -10.0f, -20.0f, -30.0f, 0.0f};
  struct Case {
    float p[3];
    float margin;
    int xyz;
  } cases[] = {
      {{0, 0, 0}, 0, 0},        {{-11, 0, 0}, 0, 1 << 0}, {{11, 0, 0}, 0, 1 << 1},
      {{0, 0, -31}, 0, 1 << 2}, {{0, 0, 31}, 0, 1 << 3},  {{0, 21, 0}, 0, 1 << 4},
      {{0, -21, 0}, 0, 1 << 5}, {{10, 20, 30}, 0, 0},     {{12, 0, 0}, 2, 0},
      {{-13, -23, 33}, 2, 1 << 0 | 1 << 5 | 1 << 3},
  };
  // Bounds are inclusive and the margin widens them on both sides. In the last case they become
  // -12, -22 and 32, so all three axes are outside, giving bits 0, 5 and 3.
  for (const Case& k : cases) {
    EXPECT_EQ(com_check_in_region_xyz(k.p, box, k.margin), k.xyz) << k.p[0] << k.p[1] << k.p[2];
    // The height bits are 4 and 5, so the mask leaves what the flat test reports: a point outside
    // only in height counts as inside.
    EXPECT_EQ(com_check_in_region(k.p, box, k.margin), k.xyz & 0x0F);
  }
}

}  // namespace
