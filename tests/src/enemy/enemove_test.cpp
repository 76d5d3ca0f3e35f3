// Enemy movement: falling on a small hit world, horizontal moves against walls and characters,
// dashing, weapon change, the animation choice, the matrix rebuild on a carrier and the shared
// angle helpers.
#include "src/enemy/enemove.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "lib/vu0/vu0.h"
#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/com/com.h"
#include "src/gfx/mdlfile.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkwep.h"
#include "src/stage/stage.h"
#include "tests/support/enemy_rig.h"
#include "tests/support/hit_world.h"

namespace {

using hitfix::Surface;

alignas(16) StModel g_chr[4];

void place(StModel& m, float x, float y, float z, float h, float r) {
  m.pos[0] = x, m.pos[1] = y, m.pos[2] = z, m.pos[3] = 1.0f;
  m.height = h;
  m.radius = r;
  m.kind = MODEL_KIND_CHARACTER;
  m.scale[0] = m.scale[1] = m.scale[2] = 1.0f;
  sceVu0UnitMatrix(m.mtx);
  std::memcpy(m.mtx[3], m.pos, sizeof m.pos);
}

// A floor at 0 along x from -150 to 150; a ceiling at -62 over x 40..60; water at -3 over x
// 80..100; a wall across x = 210 and another across z = -10 beyond x = 240 (floor there too).
class EnemyWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    for (StModel& m : g_chr) m = StModel{};
    saved_chr_ = Chr;
    Chr = g_chr;
    NowPlayerNum = 0;
    STAGE_ModelNum[MODEL_KIND_CHARACTER] = 0;
    mdlfix::Hmd h;
    hitfix::add_floor(h, -150, -20, 300, 20, 0);
    hitfix::add_ceiling(h, 40, -10, 60, 10, -62);
    hitfix::add_floor(h, 80, -10, 100, 10, -3, Surface::Water);
    hitfix::add_wall(h, 210, -20, 210, 20, -30, 5);
    hitfix::add_wall(h, 240, -10, 300, -10, -30, 5);
    map_ = world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h));
    world_.alloc_lists();
    DF_HIT_HitInit();
    HitSpcInit();
    HitBoxInit();
    e_ = enemyfix::install(1, {&g_chr[0]});
    place(g_chr[0], 0, -0.1f, 0, 10, 2);
    g_chr[0].msg_ctx = e_;
    e_->gravity = 0.042f;
    e_->max_fall = 1.74f;
    e_->state = ENE_STATE_SET_UP | ENE_STATE_MODEL_FLAG;
    enemyfix::data(0).step_height = 2.0f;
  }
  void TearDown() override {
    s_pHitBoxHead = nullptr;
    s_pHitBoxUpdateList = nullptr;
    Chr = saved_chr_;
    STAGE_ModelNum[MODEL_KIND_CHARACTER] = 0;
    enemyfix::clear();
  }
  // A second character at (x, y, z), height 10, radius 2.
  void other(float x, float y, float z) {
    place(g_chr[1], x, y, z, 10, 2);
    STAGE_ModelNum[MODEL_KIND_CHARACTER] = 2;
  }
  hitfix::HitWorld world_;
  StModel* map_ = nullptr;
  EnemySt* e_ = nullptr;
  StModel* saved_chr_ = nullptr;
};

TEST_F(EnemyWorld, FallingStepCases) {
  struct Case {
    const char* what;
    float x, y, vy;
    uint8_t motion, ctrl;
    float want_y, want_vy;
    int ground;
  };
  const Case cases[] = {
      {"landing at exactly 0.5 is soft", 0, -0.4f, 0.5f, 0, 0, -0.1f, 0.042f, 1},
      {"above 0.5 is hard", 0, -0.4f, 0.6f, 0, 0, -0.1f, 0.042f, 2},
      {"standing still within the step height snaps down", 0, -1.5f, 0.0f, 0, 0, -0.1f, 0.042f, 1},
      {"rising within the step height does not", 0, -1.5f, -0.2f, 0, 0, -1.7f, -0.2f + 0.042f, 0},
      {"a ceiling stops the rise at ceiling + h + 0.1", 50, -51, -1.5f, 0, 0, -62 + 10 + 0.1f, 0.042f, 0},
      {"gravity is capped at the fall speed limit", 0, -80, 1.73f, 0, 0, -80 + 1.73f, 1.74f, 0},
      {"no gravity keeps the speed", 0, -80, 1.0f, 0, ENE_CTRL_NO_GRAVITY, -79, 1.0f, 0},
      {"a pinned enemy holds its local height", 0, -80, 1.0f, ENE_MOTION_PINNED, 0, -33, 0.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    place(g_chr[0], c.x, c.y, 0, 10, 2);
    e_->velocity[1] = c.vy;
    e_->motion = c.motion;
    e_->ctrl = c.ctrl;
    e_->local_pos[1] = -33;
    e_->state = ENE_STATE_SET_UP | ENE_STATE_MODEL_FLAG | ENE_STATE_GROUND;
    DFene_Falling(e_, &g_chr[0]);
    EXPECT_NEAR(g_chr[0].pos[1], c.want_y, 1e-5f);
    EXPECT_NEAR(e_->velocity[1], c.want_vy, 1e-6f);
    EXPECT_EQ(e_->state & ENE_STATE_GROUND, c.ground);
    // The fall flag: clear on the ground for types whose model flag follows the state.
    EXPECT_EQ((g_chr[0].disp_flags & 0x80) != 0, c.ground == 0);
  }
}

TEST_F(EnemyWorld, FallingFloorValuesWaterAndCharacters) {
  // Landing on the floor: the floor value is the floor.
  DFene_Falling(e_, &g_chr[0]);
  EXPECT_FLOAT_EQ(e_->floor_height, 0.0f);
  EXPECT_FLOAT_EQ(g_chr[0].floor_height, 0.0f);
  EXPECT_FLOAT_EQ(e_->water_height, 99999.9f);
  // Water is looked at only once the set-up is done.
  place(g_chr[0], 90, -0.1f, 0, 10, 2);
  e_->state = ENE_STATE_MODEL_FLAG;
  e_->water_height = 7.0f;
  DFene_Falling(e_, &g_chr[0]);
  EXPECT_EQ(e_->water_height, 7.0f);
  e_->state |= ENE_STATE_SET_UP;
  DFene_Falling(e_, &g_chr[0]);
  EXPECT_FLOAT_EQ(e_->water_height, -3.0f);
  EXPECT_FLOAT_EQ(g_chr[0].water_height, -3.0f);
  // In the air over the floor, the line below finds it.
  place(g_chr[0], 0, -60, 0, 10, 2);
  e_->velocity[1] = 0.0f;
  DFene_Falling(e_, &g_chr[0]);
  EXPECT_FLOAT_EQ(e_->floor_height, 0.0f);
  EXPECT_EQ(g_chr[0].floor_model.get(), map_);
  // Beyond the world nothing is below: 150 under the middle.
  place(g_chr[0], 0, -60, 100, 10, 2);
  DFene_Falling(e_, &g_chr[0]);
  EXPECT_FLOAT_EQ(e_->floor_height, -65.0f + 150.0f);
  // Dropping onto a character a little off its axis: landed on it, no floor for others.
  other(1, 0, 0);
  place(g_chr[0], 0, -10.2f, 0, 10, 2);
  e_->velocity[1] = 0.5f;
  e_->state = ENE_STATE_SET_UP | ENE_STATE_MODEL_FLAG;
  DFene_Falling(e_, &g_chr[0]);
  EXPECT_NEAR(g_chr[0].pos[1], -10.0f, 1e-5f);
  EXPECT_EQ(e_->state & ENE_STATE_GROUND, 1);
  EXPECT_FLOAT_EQ(e_->velocity[1], 0.042f);
  EXPECT_EQ(g_chr[0].floor_height, FLT_MAX);
}

TEST_F(EnemyWorld, SimpleFallingLandsOnALineHit) {
  place(g_chr[0], 0, -3, 0, 10, 2);
  e_->velocity[1] = 1.0f;
  DFene_FallingSimple(e_, &g_chr[0]);
  EXPECT_FLOAT_EQ(g_chr[0].pos[1], 0.0f);
  EXPECT_EQ(e_->state & ENE_STATE_GROUND, 1);
  EXPECT_EQ(e_->velocity[1], 0.0f);
  place(g_chr[0], 0, -3, 100, 10, 2);  // nothing below
  e_->velocity[1] = 1.0f;
  DFene_FallingSimple(e_, &g_chr[0]);
  EXPECT_FLOAT_EQ(g_chr[0].pos[1], -2.0f);
  EXPECT_FLOAT_EQ(e_->velocity[1], 1.042f);
  EXPECT_EQ(e_->state & ENE_STATE_GROUND, 0);
}

TEST_F(EnemyWorld, HorizontalMovesAgainstWallsAndCharacters) {
  const float step_x[3] = {1, 0, 0};
  // A wall alone pushes back and answers 1; the side push is negative.
  place(g_chr[0], 207.5f, -0.1f, 0, 10, 2);
  EXPECT_EQ(DFene_MoveH(e_, &g_chr[0], step_x), 1);
  EXPECT_NEAR(g_chr[0].pos[0], 208.0f, 1e-4f);
  EXPECT_LT(e_->local_push[1], 0.0f);
  EXPECT_FLOAT_EQ(e_->local_push[0], 0.0f);
  EXPECT_FLOAT_EQ(g_chr[0].pos[1], -0.1f);  // height never changes here
  // A wall ahead (the model faces -z) gives a negative forward push.
  const float step_ahead[3] = {0, 0, -1};
  place(g_chr[0], 270, -0.1f, -7.5f, 10, 2);
  EXPECT_EQ(DFene_MoveH(e_, &g_chr[0], step_ahead), 1);
  EXPECT_LT(e_->local_push[0], 0.0f);
  EXPECT_NEAR(e_->local_push[1], 0.0f, 1e-6f);
  // A character beside the wall as well: the move is refused.
  place(g_chr[0], 207.5f, -0.1f, 0, 10, 2);
  other(207.5f, -0.1f, 3.5f);
  EXPECT_EQ(DFene_MoveH(e_, &g_chr[0], step_x), 3);
  EXPECT_FLOAT_EQ(g_chr[0].pos[0], 207.5f);
  EXPECT_FLOAT_EQ(g_chr[0].pos[2], 0.0f);
  // A type without wall collision only meets the character, which pushes it aside.
  enemyfix::data(0).flags = EDATA_F_NO_WALLS;
  EXPECT_EQ(DFene_MoveH(e_, &g_chr[0], step_x), 2);
  EXPECT_GT(g_chr[0].pos[0], 208.5f);
  EXPECT_LT(g_chr[0].pos[2], 0.0f);
  // Moving without collision goes straight through both.
  place(g_chr[0], 207.5f, -0.1f, 0, 10, 2);
  e_->state |= ENE_STATE_NO_WALLS;
  EXPECT_EQ(DFene_MoveH(e_, &g_chr[0], step_x), 0);
  EXPECT_FLOAT_EQ(g_chr[0].pos[0], 208.5f);
  EXPECT_FLOAT_EQ(g_chr[0].pos[2], 0.0f);
}

TEST_F(EnemyWorld, CharacterStepKeepsOnlySideBySidePushes) {
  alignas(16) const float start[4] = {0, -9.9f, 0, 1};
  alignas(16) const float delta[4] = {1, 0, 0, 0};
  alignas(16) float out[4];
  // Standing on the other's top edge: a shallow vertical overlap is left to the falling step.
  other(2.0f, 0, 0);
  EXPECT_EQ(DFene_HIT_KABE_Char(&g_chr[0], start, delta, 2, 9.8f, out), 1);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], -9.9f);
  // Side by side: the horizontal part separates them.
  other(4.0f, -9.9f, 0);
  EXPECT_EQ(DFene_HIT_KABE_Char(&g_chr[0], start, delta, 2, 9.8f, out), 1);
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  // Nobody there.
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = 1;
  EXPECT_EQ(DFene_HIT_KABE_Char(&g_chr[0], start, delta, 2, 9.8f, out), 0);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
}

TEST(EnemyMove, DashDampsOrAcceleratesWithinTheLimit) {
  alignas(16) static StModel m;
  m = StModel{};
  place(m, 0, 0, 0, 10, 2);
  EnemySt* e = enemyfix::install(1, {&m});
  // Direction 8 only damps, far above any limit.
  e->velocity[0] = 30, e->velocity[1] = 1, e->velocity[2] = -40;
  ene_dash(e, &m, 5, 1, 0.5f, ENE_DIR_NONE, 0);
  EXPECT_FLOAT_EQ(e->velocity[0], 15);
  EXPECT_FLOAT_EQ(e->velocity[1], 1);
  EXPECT_FLOAT_EQ(e->velocity[2], -20);
  // Forward-right on a model turned by half a turn: world (-1, 0, 1) normalised, limited.
  sceVu0RotMatrixY(m.mtx, m.mtx, CALC_PI);
  e->velocity[0] = e->velocity[1] = e->velocity[2] = 0;
  ene_dash(e, &m, 1, 10, 0.5f, 1, 1);
  EXPECT_NEAR(e->velocity[0], -std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(e->velocity[2], std::sqrt(0.5f), 1e-5f);
  for (int i = 0; i < 20; ++i) ene_dash(e, &m, 1, 2, 1, 4, 0);
  EXPECT_NEAR(std::hypot(e->velocity[0], e->velocity[2]), 2.0f, 1e-5f);
  enemyfix::clear();
}

TEST(EnemyMove, WeaponChangeCyclesFourAndNeverTheBlade) {
  EnemySt* e = enemyfix::install(1);
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) {
    e->prev_pad = 0;
    e->pad = EPAD_WEAPON;
    ene_change_wep(e);
    seen.push_back(e->weapon);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 0, 1}));
  e->prev_pad = EPAD_WEAPON;  // held: no new press
  ene_change_wep(e);
  EXPECT_EQ(e->weapon, 1);
  e->prev_pad = 0;
  e->burst_shots = 2;  // a burst in progress
  ene_change_wep(e);
  EXPECT_EQ(e->weapon, 1);
  e->burst_shots = 0;
  e->weapon = 4;
  ene_change_wep(e);
  EXPECT_EQ(e->weapon, 0);
  enemyfix::clear();
}

TEST(EnemyMove, DirectionsTurnSpeedAndBoostRate) {
  EnemySt* e = enemyfix::install(1);
  const struct {
    uint16_t pad;
    int dir;
  } dirs[] = {{EPAD_FWD, 0},  {EPAD_FWD | EPAD_PX, 1}, {EPAD_PX, 2},  {EPAD_BACK | EPAD_PX, 3},
              {EPAD_BACK, 4}, {EPAD_BACK | EPAD_MX, 5}, {EPAD_MX, 6}, {EPAD_FWD | EPAD_MX, 7},
              {0, 8},         {EPAD_TURN_UP, 8}};
  for (const auto& d : dirs) {
    e->pad = d.pad;
    ene_set_dir(e);
    EXPECT_EQ(e->direction, d.dir) << d.pad;
  }
  EXPECT_FLOAT_EQ(ene_turn_speed(0.5f, 0.1f, 1, 0.5f, 0), 0.25f);
  EXPECT_FLOAT_EQ(ene_turn_speed(0.95f, 0.1f, 1, 0.5f, 1), 1.0f);
  EXPECT_FLOAT_EQ(ene_turn_speed(-0.95f, 0.1f, 1, 0.5f, -1), -1.0f);
  enemyfix::data(0).boost_capacity = 0;
  e->boost_energy = 40;
  EXPECT_EQ(ene_boost_rate(e), 0.0f);
  enemyfix::data(0).boost_capacity = 10;
  EXPECT_FLOAT_EQ(ene_boost_rate(e), 0.5f);
  enemyfix::clear();
}

TEST(EnemyMove, AnimationChoiceAndTheAirStateReapplied) {
  EnemySt* e = enemyfix::install(1);
  int extra = 0;
  enemyfix::data(0).movement = 0;
  EXPECT_EQ(ene_choose_anim(e, 0, 3, 0, &extra), &_walk_anim[3]);
  e->think_flags = 0x20;
  EXPECT_EQ(ene_choose_anim(e, 0, 3, 0, &extra), &_walk_anim_agile[3]);
  enemyfix::data(0).movement = 2;
  EXPECT_EQ(ene_choose_anim(e, 0, 8, 0, &extra), &_walk2_anim[8]);
  EXPECT_EQ(ene_choose_anim(e, 6, 8, 0.5f, &extra), &_turn2_anim[0]);
  EXPECT_EQ(ene_choose_anim(e, 6, 8, 0, &extra), nullptr);
  enemyfix::data(0).movement = 9;
  EXPECT_EQ(ene_choose_anim(e, 0, 2, 0, &extra), &_dash_anim[2]);
  EXPECT_EQ(ene_choose_anim(e, 0, 12, 0, &extra), nullptr);  // a damaged direction selects nothing
  e->velocity[1] = -1;
  EXPECT_EQ(ene_choose_anim(e, 3, 8, 0, &extra), _rise_anim);
  e->velocity[1] = 1;
  EXPECT_EQ(ene_choose_anim(e, 3, 8, 0, &extra), _fall_anim);
  EXPECT_EQ(ene_choose_anim(e, 11, 0, 0, &extra), &_cannon_anim[2]);
  enemyfix::data(0).weapon[4].burst_wait = 7;
  EXPECT_EQ(ene_choose_anim(e, 19, 0, 0, &extra), &_blade_anim[3]);
  EXPECT_EQ(extra, 7);
  e->weapon_flags = 2;
  EXPECT_EQ(ene_choose_anim(e, 22, 0, 0, &extra), &_open_anim[3]);
  EXPECT_EQ(ene_choose_anim(e, 21, 0, 0, &extra), nullptr);
  // Changes show in the model's group-0 motion: a table where every motion exists, no parts.
  alignas(16) static Mi2HeadSt head;
  alignas(16) static Mi2NodeSt node;
  alignas(16) static StMixAnimationTable table;
  alignas(16) static StModel m;
  head = Mi2HeadSt{}, head.length = 10;
  table = StMixAnimationTable{};
  table.count = 40;
  for (int k = 0; k < 40; ++k) table.mi2[k] = reinterpret_cast<uint8_t*>(&head), table.nodes[k] = &node;
  m = StModel{};
  m.motion_table = &table;
  enemyfix::data(0).movement = 0;
  e->think_flags = 0;
  e->action = 0, e->direction = 2;
  m.group_motion[0] = 99;
  ene_change_anim(e, &m, 0, 2, 0);  // unchanged: nothing
  EXPECT_EQ(m.group_motion[0], 99);
  ene_change_anim(e, &m, 0, 1, 0);
  EXPECT_EQ(m.group_motion[0], 5);
  e->action = 3, e->direction = 8, e->velocity[1] = -0.5f;
  ene_change_anim(e, &m, 0, 8, 0);
  EXPECT_EQ(m.group_motion[0], 15);  // rising
  e->velocity[1] = 0.5f;
  ene_change_anim(e, &m, 3, 8, 0);  // unchanged, yet applied again: now falling
  EXPECT_EQ(m.group_motion[0], 16);
  enemyfix::clear();
}

TEST(EnemyMove, CarrierMatrixIsTheLocalMatrixTimesTheCarrier) {
  alignas(16) static StModel m, carrier;
  m = StModel{}, carrier = StModel{};
  place(m, 0, 0, 0, 10, 2);
  EnemySt* e = enemyfix::install(1, {&m});
  m.msg_ctx = e;
  m.rot[1] = CALC_HALF_PI;
  e->local_pos[0] = 3, e->local_pos[1] = 0, e->local_pos[2] = 0, e->local_pos[3] = 1;
  // The carrier: turned a quarter about y, at (100, -5, 20).
  sceVu0UnitMatrix(carrier.mtx);
  sceVu0RotMatrixY(carrier.mtx, carrier.mtx, CALC_HALF_PI);
  carrier.mtx[3][0] = 100, carrier.mtx[3][1] = -5, carrier.mtx[3][2] = 20;
  e->carrier = &carrier;
  DFene_UpdateMatrix(&m);
  // By hand: the local offset (3, 0, 0) turned by the carrier's quarter turn is (0, 0, -3).
  EXPECT_NEAR(m.pos[0], 100.0f, 1e-5f);
  EXPECT_NEAR(m.pos[1], -5.0f, 1e-5f);
  EXPECT_NEAR(m.pos[2], 17.0f, 1e-5f);
  // Two quarter turns: the X row points along -x.
  EXPECT_NEAR(m.mtx[0][0], -1.0f, 1e-5f);
  EXPECT_NEAR(m.mtx[0][2], 0.0f, 1e-5f);
  // Without a carrier the model's own position is kept; a local point is turned with it.
  e->carrier = nullptr;
  m.rot[1] = 0;
  DFene_UpdateMatrix(&m);
  EXPECT_FLOAT_EQ(m.pos[0], 100.0f);
  alignas(16) float out[4];
  const float v[4] = {1, 2, 3, 1};
  DFene_ApplyMatrix(out, &m, v);
  EXPECT_NEAR(out[0], 99.0f, 1e-5f);
  EXPECT_NEAR(out[1], -3.0f, 1e-5f);
  EXPECT_NEAR(out[2], 14.0f, 1e-5f);
  enemyfix::clear();
}

TEST(AngleHelpers, ApproachWrapAndDecomposition) {
  float a = 0.0f;
  EXPECT_FLOAT_EQ(Angle_Approach(&a, 1.0f, 10.0f), 1.0f);
  EXPECT_FLOAT_EQ(a, 0.1f);
  a = 3.0f;  // the short way crosses pi
  const float d = Angle_Approach(&a, -3.0f, 10.0f);
  EXPECT_NEAR(d, 2 * CALC_PI - 6.0f, 1e-5f);
  EXPECT_NEAR(a, 3.0f + d / 10.0f, 1e-5f);
  a = 0.5f;
  EXPECT_EQ(Angle_Approach(&a, -2.0f, 1.0f), 0.0f);
  EXPECT_EQ(a, -2.0f);
  EXPECT_FLOAT_EQ(ene_get_angle_to_angle(3.0f, -3.0f), 6.0f - 2 * CALC_PI);
  EXPECT_FLOAT_EQ(ene_get_angle_to_angle(-2.0f, 1.0f + CALC_PI), -3.0f - CALC_PI + 2 * CALC_PI);
  // Angles built about X, then Z, then Y come back.
  const float cases[][3] = {{0.3f, -1.2f, 0.4f}, {-1.0f, 2.5f, -0.7f}, {0.0f, 0.0f, 0.0f}, {2.8f, -3.0f, 1.2f}};
  for (const auto& c : cases) {
    alignas(16) float m[4][4];
    sceVu0UnitMatrix(m);
    sceVu0RotMatrixX(m, m, c[0]);
    sceVu0RotMatrixZ(m, m, c[2]);
    sceVu0RotMatrixY(m, m, c[1]);
    float r[3];
    DFvu0_Matrix2XZYang(r, m);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r[k], c[k], 2e-5f) << k;
    float ang[3] = {0, 0, 0};
    Matrix2AngleXZY_Approach(ang, m, 1.0f);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(ang[k], r[k]);
  }
}

}  // namespace
