// Enemy decisions: the situation record, the scored operation choice with its draws, the
// operations and pad helpers, the route evaluation on a stage's regions and the button delay.
#include "src/enemy/eneop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "lib/libc/libc.h"
#include "lib/vu0/vu0.h"
#include "src/enemy/enemove.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/game_main.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "tests/support/enemy_rig.h"
#include "tests/support/hit_world.h"
#include "tests/support/log_capture.h"

namespace {

constexpr float PI = CALC_PI;

// The console generator, stepped here to count and foresee draws.
uint64_t step(uint64_t s) { return s * 6364136223846793005ull + 1; }
int draws_since(uint64_t before) {
  for (int n = 0; n < 64; ++n, before = step(before))
    if (before == ps2_impure_ptr->rand_next) return n;
  return -1;
}

alignas(16) StModel g_self, g_target;
alignas(16) EnemyLogicSt g_logic;

class EnemyChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    g_self = StModel{}, g_target = StModel{}, g_logic = EnemyLogicSt{};
    put(g_self, 0, 0, 0);
    put(g_target, 0, 0, 50);
    e_ = enemyfix::install(1, {&g_self});
    g_self.msg_ctx = e_;
    e_->logic = &g_logic;
    e_->logic_state = 0;
    e_->heading = 0;
    // Alert region: maximum x, maximum z, minimum x, minimum z.
    const float region[4] = {1000, 1000, -1000, -1000};
    std::memcpy(e_->alert_region, region, sizeof region);
    e_->op_duration = 20, e_->op_frames = 20;
    e_->last_control_pos[0] = 77;
    FRAME = 1;
    ps2_srand(7);
  }
  void TearDown() override {
    enemyfix::clear();
    FRAME = 0;
  }
  static void put(StModel& m, float x, float y, float z) {
    m.pos[0] = x, m.pos[1] = y, m.pos[2] = z, m.pos[3] = 1;
    m.height = 10, m.radius = 2;
    m.kind = MODEL_KIND_CHARACTER;
  }
  EnemyCandidateSt& cand(int i, int op, float weight, uint16_t duration = 0, float p0 = 0, float p1 = 0) {
    EnemyCandidateSt& c = g_logic.state[0].candidate[i];
    c.operation = uint8_t(op), c.weight = weight, c.duration = duration, c.param[0] = p0, c.param[1] = p1;
    return c;
  }
  const EneOpTabSt* cur() const { return static_cast<const EneOpTabSt*>(e_->cur_operation.get()); }
  void select(StModel* target = &g_target) {
    ene_get_eneinfo_basic(e_, &info_, target);
    ene_select_operation2(e_, &info_);
  }
  EnemySt* e_ = nullptr;
  EneInfoSt info_{};
};

TEST_F(EnemyChoice, NopOfWeightZeroFirstNeverChangesTheOperation) {
  cand(0, 0, 0.0f);
  cand(1, 6, 50.0f);  // never reached: the NOP ends the list
  const uint64_t before = ps2_impure_ptr->rand_next;
  select();
  EXPECT_EQ(cur(), nullptr);
  EXPECT_EQ(e_->op_frames, 21);
  EXPECT_EQ(draws_since(before), 1);  // the NOP's random factor
}

TEST_F(EnemyChoice, ANopThatWinsReachesItsMissingInit) {
  cand(0, 0, 5.0f);
  EXPECT_EXIT(select(), ::testing::ExitedWithCode(70), "eneini_default");
}

TEST_F(EnemyChoice, RandomFactorOnlyBelowTenAndEqualScoresKeepTheFirst) {
  cand(0, 6, 9.99f);  // at most 9.99 after the factor
  cand(1, 10, 10.0f);
  cand(2, 0, 0.0f);
  uint64_t before = ps2_impure_ptr->rand_next;
  select();
  EXPECT_EQ(cur(), &ene_op_tab[10]);
  EXPECT_EQ(e_->cur_candidate.get(), &g_logic.state[0].candidate[1]);
  EXPECT_EQ(draws_since(before), 2);  // candidates 0 and 2; a duration base of 0 draws nothing
  EXPECT_EQ(e_->op_frames, 0);
  EXPECT_EQ(e_->op_duration, 0);
  // Equal scores: the first stays chosen.
  e_->cur_operation = nullptr, e_->cur_candidate = nullptr;
  cand(0, 6, 20.0f);
  cand(1, 10, 20.0f);
  select();
  EXPECT_EQ(cur(), &ene_op_tab[6]);
}

TEST_F(EnemyChoice, DuringAMinimumDurationOnlyAtSignRowsAreScored) {
  EnemyCandidateSt& c0 = cand(0, 6, 20.0f);
  cand(1, 10, 50.0f);
  e_->cur_operation = const_cast<EneOpTabSt*>(&ene_op_tab[6]);
  e_->cur_candidate = &c0;
  e_->op_duration = 100, e_->op_frames = 3;
  const uint64_t before = ps2_impure_ptr->rand_next;
  select();
  EXPECT_EQ(cur(), &ene_op_tab[6]);
  EXPECT_EQ(e_->op_frames, 4);
  EXPECT_EQ(draws_since(before), 0);
  // An at-sign row is scored even now (its evaluation is not carried).
  cand(1, 32, 50.0f);
  EXPECT_EXIT(select(), ::testing::ExitedWithCode(70), "enevl_return_rgn");
}

TEST_F(EnemyChoice, ANegativeScoreIsTakenAtOnceAndEndsTheScan) {
  cand(0, 6, 20.0f);
  cand(1, 2, -30.0f, 40, 100, 200);  // back away: near score 1 at 50
  cand(2, 32, 50.0f);                  // would stop the program if scored
  select();
  EXPECT_EQ(cur(), &ene_op_tab[2]);
  EXPECT_GE(e_->op_duration, 30);
  EXPECT_LE(e_->op_duration, 49);
}

TEST_F(EnemyChoice, StuckCountDampsTheRunningCandidateFrom31) {
  EnemyCandidateSt& c0 = cand(0, 6, 20.0f);
  cand(1, 10, 19.8f);
  for (int start : {29, 30}) {
    SCOPED_TRACE(start);
    e_->cur_operation = const_cast<EneOpTabSt*>(&ene_op_tab[6]);
    e_->cur_candidate = &c0;
    e_->op_frames = e_->op_duration = 20;
    std::memcpy(e_->last_control_pos, g_self.pos, 16);
    e_->stuck_count = uint8_t(start);
    select();
    EXPECT_EQ(e_->stuck_count, start + 1);
    EXPECT_EQ(cur(), start == 29 ? &ene_op_tab[6] : &ene_op_tab[10]);
  }
  // Moving resets the count.
  e_->cur_operation = const_cast<EneOpTabSt*>(&ene_op_tab[6]);
  e_->cur_candidate = &c0;
  e_->last_control_pos[0] = 5;
  select();
  EXPECT_EQ(e_->stuck_count, 0);
}

TEST_F(EnemyChoice, AreaAlertOverridesWithDurations150To249) {
  cand(0, 6, 0.5f, 40);
  put(g_self, 2000, 0, 0);  // outside the alert region
  put(g_target, 2000, 0, 50);
  int lo = 1000, hi = 0;
  for (unsigned seed = 0; seed < 300; ++seed) {
    ps2_srand(seed);
    e_->cur_operation = nullptr, e_->cur_candidate = nullptr;
    e_->op_frames = e_->op_duration = 20;
    select();
    ASSERT_EQ(cur(), &ene_op_shooting[1]);
    lo = std::min<int>(lo, e_->op_duration), hi = std::max<int>(hi, e_->op_duration);
  }
  EXPECT_GE(lo, 150);
  EXPECT_LE(hi, 249);
  EXPECT_LT(lo, 155);
  EXPECT_GT(hi, 244);
  // A better candidate wins over the alert; with think-flag bit 0 the alert counts tenfold;
  // types that never alert keep their choice.
  auto again = [&] {
    e_->cur_operation = nullptr;
    e_->op_frames = e_->op_duration = 20;
    select();
  };
  cand(0, 6, 20.0f, 40);
  again();
  EXPECT_EQ(cur(), &ene_op_tab[6]);
  cand(0, 6, 9.0f, 40);
  e_->think_flags = 1;
  again();
  EXPECT_EQ(cur(), &ene_op_shooting[1]);
  e_->think_flags = 0;
  again();
  EXPECT_EQ(cur(), &ene_op_tab[6]);
  e_->state = ENE_STATE_NO_ALERT;
  cand(0, 6, 0.5f, 40);
  again();
  EXPECT_EQ(cur(), &ene_op_tab[6]);
}

TEST_F(EnemyChoice, ShootingRowWhileItsWeaponIsSelected) {
  EnemyCandidateSt& c0 = cand(0, 6, 20.0f);
  g_logic.state[0].shoot_weapon = 3;  // weapon 2
  e_->weapon = 2;
  e_->weapon_flags = 1;
  e_->cur_candidate = &c0;
  e_->op_frames = 5;
  select();
  EXPECT_EQ(cur(), &ene_op_shooting[0]);
  EXPECT_EQ(e_->op_frames, 5);
  e_->weapon = 1;  // another weapon: back to the candidate's row, then scored
  e_->op_frames = e_->op_duration;
  select();
  EXPECT_EQ(cur(), &ene_op_tab[6]);
}

TEST_F(EnemyChoice, SituationRecord) {
  put(g_target, 30, -10, 40);
  g_target.rot[1] = 0.25f;
  e_->pitch = 0.1f;
  e_->heading = 1.0f;
  g_logic.state[0].dash_bias = 0.3f, g_logic.state[0].fly_bias = 0.6f, g_logic.state[0].shoot_weapon = 2;
  e_->local_pos[0] = 3, e_->local_pos[2] = 4;
  ene_get_eneinfo_basic(e_, &info_, &g_target);
  EXPECT_EQ(info_.valid, 1);
  EXPECT_FLOAT_EQ(info_.offset[0], 30);
  EXPECT_FLOAT_EQ(info_.offset[1], -10);
  EXPECT_FLOAT_EQ(info_.hdist, 50);
  EXPECT_NEAR(info_.dist, std::sqrt(2600.0f), 1e-4f);
  EXPECT_NEAR(info_.bearing, std::atan2(30.0f, 40.0f), 2e-5f);
  EXPECT_NEAR(info_.pitch_to, std::atan2(10.0f, 50.0f), 2e-5f);
  EXPECT_NEAR(info_.rel_yaw, std::atan2(30.0f, 40.0f) - 1.0f, 2e-5f);
  EXPECT_NEAR(info_.rel_pitch, std::atan2(10.0f, 50.0f) - 0.1f, 2e-5f);
  EXPECT_FLOAT_EQ(info_.home_dist, 5);
  EXPECT_EQ(info_.shoot_weapon, 3);
  EXPECT_FLOAT_EQ(info_.loco[0], 1);
  EXPECT_FLOAT_EQ(info_.loco[2], 0.6f);
  // The target looks back along the bearing: facing 0.
  g_target.rot[1] = info_.bearing;
  ene_get_eneinfo_basic(e_, &info_, &g_target);
  EXPECT_NEAR(info_.target_facing, 0.0f, 1e-6f);
  // An enemy target's pitch is its view pitch.
  alignas(16) static EnemySt other;
  other = EnemySt{};
  other.pitch = 0.2f;
  g_target.msg_ctx = &other;
  ene_get_eneinfo_basic(e_, &info_, &g_target);
  EXPECT_NEAR(info_.target_pitch, -info_.pitch_to - 0.2f, 1e-6f);
  // A carrier's yaw counts with the heading.
  alignas(16) static StModel carrier;
  carrier = StModel{};
  sceVu0UnitMatrix(carrier.mtx);
  sceVu0RotMatrixY(carrier.mtx, carrier.mtx, 0.5f);
  e_->carrier = &carrier;
  ene_get_eneinfo_basic(e_, &info_, &g_target);
  EXPECT_NEAR(info_.rel_yaw, calc_wrap_angle(info_.bearing - 1.0f - std::atan2(carrier.mtx[2][0], carrier.mtx[2][2])),
              2e-5f);
  // Without a target only the enemy's own part is filled.
  ene_get_eneinfo_basic(e_, &info_, nullptr);
  EXPECT_EQ(info_.valid, 0);
  EXPECT_EQ(info_.hdist, 0.0f);
  EXPECT_FLOAT_EQ(info_.loco[1], 0.3f);
}

TEST(EnemyGrades, NearFarTimeAndRegion) {
  EXPECT_EQ(eval_near(5, 10, 20), 1.0f);
  EXPECT_EQ(eval_near(25, 20, 10), 0.0f);
  EXPECT_FLOAT_EQ(eval_near(12.5f, 10, 20), 0.75f);
  EXPECT_EQ(eval_far(10, 20, 10), 0.0f);
  EXPECT_EQ(eval_far(20, 10, 20), 1.0f);
  EXPECT_FLOAT_EQ(eval_far(12.5f, 10, 20), 0.25f);
  EXPECT_EQ(enefz_time(20, 20), 1.0f);
  EXPECT_FLOAT_EQ(enefz_time(0, 25), 2.0f);
  EXPECT_FLOAT_EQ(enefz_time(16, 25), 1.6f);
  const float p[4] = {5, 0, 5, 1};
  EXPECT_EQ(DFene_CheckInRegionEx(p, 0, 10, 0, 10), 0);
  EXPECT_EQ(DFene_CheckInRegionEx(p, 6, 10, 0, 4), 1 | 8);
  EXPECT_EQ(DFene_CheckInRegionEx(p, 0, 4, 6, 10), 2 | 4);
}

// ---- pad helpers and operations ----

class EnemyPad : public EnemyChoice {};

TEST_F(EnemyPad, MoveSectorsAroundTheHeading) {
  const struct {
    float a;
    uint16_t bits;
  } cases[] = {{-PI + 0.01f, EPAD_BACK},          {-7 * PI / 8 + 0.01f, EPAD_BACK | EPAD_PX},
               {-5 * PI / 8 + 0.01f, EPAD_PX},    {-3 * PI / 8 + 0.01f, EPAD_FWD | EPAD_PX},
               {-PI / 8 + 0.01f, EPAD_FWD},       {PI / 8 + 0.01f, EPAD_FWD | EPAD_MX},
               {3 * PI / 8 + 0.01f, EPAD_MX},     {5 * PI / 8 + 0.01f, EPAD_BACK | EPAD_MX},
               {7 * PI / 8 + 0.01f, EPAD_BACK},   {-7 * PI / 8 - 0.01f, EPAD_BACK},
               {PI / 8 - 0.01f, EPAD_FWD}};
  for (float heading : {0.0f, 2.0f}) {
    e_->heading = heading;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.a);
      e_->pad = 0;
      enepad_ang_move(e_, calc_wrap_angle(c.a + heading));
      EXPECT_EQ(e_->pad, c.bits);
      e_->pad = 0;
      const float w = calc_wrap_angle(c.a + heading);
      const float point[4] = {std::sin(w) * 40, 0, std::cos(w) * 40, 1};
      enepad_loc_move(e_, point, 10);
      EXPECT_EQ(e_->pad, c.bits);
    }
  }
  e_->pad = 0;
  const float near[4] = {3, 0, 4, 1};
  enepad_loc_move(e_, near, 5);  // within the radius
  EXPECT_EQ(e_->pad, 0);
}

TEST_F(EnemyPad, RoundRearAndTheTurnDeadBand) {
  const struct {
    float a;
    uint16_t bits;
  } cases[] = {{-0.1f, EPAD_MX},         {-0.5f, EPAD_FWD | EPAD_MX}, {-1.0f, EPAD_FWD},
               {-1.8f, EPAD_FWD | EPAD_PX}, {-2.5f, EPAD_PX},       {-3.0f, 0},
               {0.0f, EPAD_PX},          {0.5f, EPAD_FWD | EPAD_PX}, {1.0f, EPAD_FWD},
               {1.8f, EPAD_FWD | EPAD_MX}, {2.5f, EPAD_MX},         {3.0f, 0}};
  for (const auto& c : cases) {
    e_->pad = 0;
    info_ = EneInfoSt{};
    info_.target_facing = c.a;
    enepad_round_rear(e_, &info_);
    EXPECT_EQ(e_->pad, c.bits) << c.a;
  }
  // 5 degrees either side of the turn speed is a dead band.
  const struct {
    float yaw, speed, pitch;
    uint16_t bits;
  } turns[] = {{0.08f, 0, 0, 0},
               {0.09f, 0, 0, EPAD_TURN_UP},
               {0.09f, 0.01f, 0, 0},
               {-0.09f, 0, 0.1f, EPAD_TURN_DOWN | EPAD_PITCH_UP},
               {0, 0, -0.1f, EPAD_PITCH_DOWN}};
  for (const auto& t : turns) {
    e_->pad = 0;
    e_->yaw_speed = t.speed;
    info_.rel_yaw = t.yaw, info_.rel_pitch = t.pitch;
    enepad_turn_to_ene(e_, &info_);
    EXPECT_EQ(e_->pad, t.bits) << t.yaw;
  }
}

TEST_F(EnemyPad, LocomotionChoiceEveryThirtiethFrameAndBoostEveryFrame) {
  enemyfix::data(0).flags = EDATA_F_UNLIMITED_BOOST;
  enemyfix::data(0).movement = 0;
  info_ = EneInfoSt{};
  info_.valid = 1;
  info_.loco[1] = 0.0f, info_.loco[2] = 5.0f;  // fly always wins
  FRAME = 31;
  e_->pad = EPAD_FWD;
  uint64_t before = ps2_impure_ptr->rand_next;
  enepad_value_walk_dash_fly(e_, &info_);
  EXPECT_EQ(draws_since(before), 0);
  EXPECT_EQ(e_->locomotion, 0);  // walking: nothing set
  EXPECT_EQ(e_->pad, EPAD_FWD);
  FRAME = 60;
  before = ps2_impure_ptr->rand_next;
  enepad_value_walk_dash_fly(e_, &info_);
  EXPECT_EQ(draws_since(before), 2);
  EXPECT_EQ(e_->locomotion, 2);
  // Flying below the target's height less the margin: boost; on the ground the moves go.
  info_.target_pos[1] = -20, info_.fly_margin = 5;
  e_->pad = EPAD_FWD | EPAD_TURN_UP | EPAD_FIRE;
  FRAME = 61;
  enepad_value_walk_dash_fly(e_, &info_);
  EXPECT_EQ(e_->pad, EPAD_BOOST | EPAD_FIRE);
  // In the dash state a boost already held last frame is let go.
  e_->action = 1, e_->prev_pad = EPAD_BOOST, e_->pad = EPAD_FWD;
  enepad_value_walk_dash_fly(e_, &info_);
  EXPECT_EQ(e_->pad, EPAD_FWD);
  // Dashing: boost with any move bit, every frame.
  e_->locomotion = 1, e_->action = 0, e_->pad = EPAD_MX;
  enepad_value_walk_dash_fly(e_, &info_);
  EXPECT_EQ(e_->pad, EPAD_MX | EPAD_BOOST);
  e_->pad = EPAD_TURN_UP;
  enepad_value_walk_dash_fly(e_, &info_);
  EXPECT_EQ(e_->pad, EPAD_TURN_UP);
  // No boost capacity: walking wins on the next choice.
  enemyfix::data(0).flags = 0;
  enemyfix::data(0).boost_capacity = 0;
  FRAME = 90;
  enepad_value_walk_dash_fly(e_, &info_);
  EXPECT_EQ(e_->locomotion, 0);
}

TEST_F(EnemyPad, OperationsRedrawTheirSidesteps) {
  info_ = EneInfoSt{};
  info_.valid = 1;
  // Back away: back, the side of scratch A, and a redraw when B runs out.
  e_->op_scratch[0] = 2, e_->op_scratch[1] = 1;
  const uint64_t before = ps2_impure_ptr->rand_next;
  eneop_back(e_, &info_);
  EXPECT_EQ(e_->pad & (EPAD_BACK | EPAD_MX | EPAD_PX), EPAD_BACK | EPAD_MX);
  EXPECT_EQ(draws_since(before), 2);
  EXPECT_GE(e_->op_scratch[0], 0);
  EXPECT_LE(e_->op_scratch[0], 2);
  EXPECT_EQ((e_->op_scratch[1] - 30) % 15, 0);
  EXPECT_LE(e_->op_scratch[1], 105);
  // Approach: the init draws A (0..4) and B (30..150).
  for (unsigned seed = 0; seed < 50; ++seed) {
    ps2_srand(seed);
    eneini_approach2(e_, &info_);
    EXPECT_LE(e_->op_scratch[0], 4);
    EXPECT_EQ(e_->op_scratch[1] % 30, 0);
    EXPECT_LE(e_->op_scratch[1], 150);
  }
  e_->op_scratch[0] = 3, e_->op_scratch[1] = 5, e_->pad = 0;
  eneop_approach2(e_, &info_);
  EXPECT_EQ(e_->pad, EPAD_PX);
  EXPECT_EQ(e_->op_scratch[1], 4);
  // Turn around: the side holds while not hit; hits count B down, then it flips.
  eneini_turn_around(e_, &info_);
  const int side = e_->op_scratch[0];
  const int b = e_->op_scratch[1];
  ASSERT_GE(b, 2);
  for (int i = 0; i < 10; ++i) eneop_turn_around(e_, &info_);
  EXPECT_EQ(e_->op_scratch[0], side);
  EXPECT_EQ(e_->op_scratch[1], b);
  e_->strongest_hit = 5;
  for (int i = 0; i < b; ++i) eneop_turn_around(e_, &info_);
  EXPECT_EQ(e_->op_scratch[0], 1 - side);
  // Charge needs a target.
  info_.valid = 0;
  e_->pad = 0;
  eneop_charge(e_, &info_);
  EXPECT_EQ(e_->pad, 0);
}

TEST_F(EnemyPad, ButtonDelayReleasesLater) {
  e_->reaction_delay = 12.7f;
  std::vector<int> fire_frames;
  for (int f = 0; f < 40; ++f) {
    e_->pad = (f == 0 || f == 13) ? EPAD_FIRE : 0;  // the second press lands on the release frame
    if (f == 5) e_->pad |= EPAD_BLADE;
    enepad_PadManage(e_);
    if (e_->pad & EPAD_FIRE) fire_frames.push_back(f);
    if (e_->pad & EPAD_BLADE) fire_frames.push_back(100 + f);
  }
  EXPECT_EQ(fire_frames, (std::vector<int>{13, 105 + 13}));
  // No delay: presses pass straight through.
  e_->reaction_delay = 0;
  e_->pad = EPAD_FIRE | EPAD_BLADE;
  enepad_PadManage(e_);
  EXPECT_EQ(e_->pad, EPAD_FIRE | EPAD_BLADE);
  // A delay far out of range gives a bounded counter.
  for (float d : {1e30f, -5.0f}) {
    e_->reaction_delay = d;
    e_->fire_pending = 0;
    e_->pad = EPAD_FIRE;
    enepad_PadManage(e_);
    EXPECT_EQ(e_->fire_delay, d > 0 ? 255 : 0);
  }
}

// ---- the route through a stage's regions ----

class EnemyRoute : public EnemyChoice {
 protected:
  void SetUp() override {
    EnemyChoice::SetUp();
    world_ = std::make_unique<hitfix::HitWorld>();
    auto* mk = reinterpret_cast<StageMarkerSt*>(reinterpret_cast<uint8_t*>(Array) + STG_MARKERS);
    const float xs[4] = {0, 100, 200, 300};
    const int8_t links[4] = {1, 5, 0, -4};
    for (int i = 0; i < 4; ++i) {
      StageMarkerSt& m = mk[2 + i];
      m = StageMarkerSt{};
      m.kind = MARKER_KIND_DUMMY;
      m.pos[0] = xs[i], m.pos[3] = 1;
      m.number = links[i];
      for (int k = 0; k < 3; ++k) m.lo[k] = -10, m.hi[k] = 10;
    }
    STAGE_InitDmyLocData();
    ASSERT_EQ(s_numDmyRegion, 4);
  }
  void TearDown() override {
    s_pmkrDmyRegion = nullptr;
    s_numDmyRegion = 0;
    world_.reset();
    EnemyChoice::TearDown();
  }
  std::unique_ptr<hitfix::HitWorld> world_;
};

TEST_F(EnemyRoute, FollowsLinksAndCutsOnesLeavingTheTable) {
  put(g_self, 3, 0, 0);
  EXPECT_EQ(enevl_trace_route(e_, &info_), 1.0f);  // nearest region taken
  EXPECT_EQ(e_->route_marker.get(), &s_pmkrDmyRegion[0]);
  e_->op_scratch[0] = 9;
  EXPECT_EQ(enevl_trace_route(e_, &info_), 1.0f);  // inside: on to the linked region
  EXPECT_EQ(e_->route_marker.get(), &s_pmkrDmyRegion[1]);
  EXPECT_EQ(e_->op_scratch[0], 0);
  EXPECT_EQ(enevl_trace_route(e_, &info_), 1.0f);  // outside its box: still going
  put(g_self, 100, 0, 0);
  LogCapture log;
  EXPECT_EQ(enevl_trace_route(e_, &info_), 0.0f);  // link 5 leaves the table
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(e_->route_marker.get(), &s_pmkrDmyRegion[1]);
  e_->route_marker = &s_pmkrDmyRegion[3];
  put(g_self, 300, 0, 0);
  EXPECT_EQ(enevl_trace_route(e_, &info_), 0.0f);  // link -4 leaves it too
  e_->route_marker = &s_pmkrDmyRegion[2];
  put(g_self, 200, 0, 0);
  EXPECT_EQ(enevl_trace_route(e_, &info_), 0.0f);  // the last region
}

}  // namespace
