// The flight programs of the shooting kinds: straight shots against a stage wall, blast spheres,
// guided and interceptor missiles, split, top-attack and self-seeking missiles, interceptor beams,
// decoys and cluster carriers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/libc/libc.h"
#include "src/collision/coll.h"
#include "src/collision/het.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/lib/mathtbl.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/sinfo.h"
#include "src/rk/combat.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell.h"
#include "src/sfx/spell_prog.h"
#include "src/stat/lock.h"
#include "tests/support/coll_rig.h"
#include "tests/support/combat_record.h"
#include "tests/support/log_capture.h"
#include "tests/support/magic_rig.h"
#include "tests/support/rk_rig.h"
#include "tests/support/spell_rig.h"

namespace {

using collfix::CollScene;

constexpr float PI = CALC_PI;
constexpr int RECORDED = 12;  // children and targets: a recording row that moves by its velocity
constexpr int BODY = 5;       // a long-lived effect record of the global table

// Records live in low memory: the pool keeps 32-bit pointers to them.
alignas(16) StModel g_model[2];
RkRig g_mech[2];

class SpellKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    spellfix::pool_begin();
    for (int k : {1, 2, 3, 4, 5, 7, 8, 9, 10, 26, 28}) spellfix::game_row(k);
    file_ = std::make_unique<spellfix::SpellFile>(8);
    (*file_)[1] = spellfix::def(RECORDED);
    FRAME = 10;
    for (int i = 0; i < SINTABLE_SIZE; ++i) Sintable[i] = float(std::sin(i * 2.0 * M_PI / SINTABLE_STEPS));
    for (StModel& m : g_model) m = StModel{}, m.pos[3] = 1;
    Lock_Init();
    NowPlayerNum = 0;
    ps2_srand(7);
  }
  void TearDown() override {
    std::memset(Sintable, 0, sizeof Sintable);
    file_.reset();
  }
  spellfix::SpellFile& file() { return *file_; }
  // A definition of `kind` in record 2 of file 5: no scatter, no speed spread.
  _spell2_data_st& rec(int kind, int n = 2) {
    _spell2_data_st& d = file()[n];
    d = spellfix::def(uint16_t(kind));
    d.launch.speed_spread = 0;
    return d;
  }
  _spell2* fire(int n = 2, const float* pos = nullptr, void* target = nullptr, uint32_t flags = 0, int t = 0,
                int o = 0) {
    const float origin[4] = {0, 0, 0, 1};
    _spell2* s = DF_SPELL2_AppearSpellPtr(&file()[n], t, o, nullptr, nullptr, nullptr, pos ? pos : origin, nullptr,
                                          nullptr, nullptr, target, flags, 7);
    ++FRAME;  // its first step comes in the next sortie frame
    return s;
  }
  // A recording projectile at pos moving by v each step (record 1).
  _spell2* mover(float x, float y, float z, float vz = 0) {
    const float p[4] = {x, y, z, 1};
    _spell2* s = fire(1, p);
    s->velocity[2] = vz;
    return s;
  }
  std::vector<spellfix::Spawned> children() {
    std::vector<spellfix::Spawned> out;
    for (const auto& s : spellfix::spawned())
      if (static_cast<_spell2_data_st*>(s.def)->kind == RECORDED) out.push_back(s);
    return out;
  }
  std::unique_ptr<spellfix::SpellFile> file_;
};

// ---- straight shots ----

TEST_F(SpellKinds, AStraightShotEndsAfterItsRangeWithTheChildAtTheLastPose) {
  _spell2_data_st& d = rec(2);
  d.launch.speed = 30;
  d.launch.range = 100;
  d.param_a = 1;
  d.child[0] = 1;
  _spell2* s = fire();
  ASSERT_NE(s, nullptr);
  for (float z : {30.0f, 60.0f, 90.0f}) {
    spellfix::frames(1);
    ASSERT_GT(s->number, 0);
    EXPECT_FLOAT_EQ(s->pos[2], z);
    EXPECT_FLOAT_EQ(s->matrix[3][2], z);
  }
  spellfix::frames(1);
  EXPECT_LT(s->number, 0);
  EXPECT_FLOAT_EQ(s->work.shot.range, 120.0f);
  const auto c = children();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_FLOAT_EQ(c[0].slot->pos[2], 90.0f);
  EXPECT_EQ(c[0].owner_kind, 0);
  EXPECT_EQ(c[0].weapon_id, 7u);
}

TEST_F(SpellKinds, AStraightShotLandsExactlyOnTheWallItsLaunchTestFound) {
  CollScene scene;
  hitfix::build_map_octree();
  StModel* wall = scene.wall();
  struct Case {
    const char* name;
    uint16_t delay;
    float start;
    std::vector<float> z;  // after each step while flying; the next step lands
    float sweep;           // the collision object's speed after the step before the landing
  } cases[] = {
      {"wall 50 ahead: swept 0.1 short, then landed", 0, 50, {80, 100.1f}, 19.9f},
      {"from 20: the prediction sweeps in step 3", 0, 20, {50, 80, 100.1f}, 19.9f},
      {"hit delay 3: no prediction before step 4", 3, 20, {50, 80, 110}, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wall->durability = 100;
    _spell2_data_st& d = rec(2);
    d.launch.speed = 30;
    d.launch.range = 500;
    d.launch.hit_delay = c.delay;
    const float pos[4] = {0, -10, c.start, 1};
    _spell2* s = fire(2, pos);
    ASSERT_NE(s, nullptr);
    ASSERT_GE(s->coll, 0);
    EXPECT_EQ(s->map_hit, MODEL_KIND_MAP * 4096 + 1);
    EXPECT_FLOAT_EQ(s->work.shot.wall[2], CollScene::kWallZ);
    for (float z : c.z) {
      spellfix::frames(1);
      ASSERT_GT(s->number, 0);
      EXPECT_NEAR(s->pos[2], z, 1e-4);
    }
    float dir[4], speed = 0;
    DF_COLL_GetVel(s->coll, dir, &speed);
    EXPECT_NEAR(speed, c.sweep, 1e-4);
    spellfix::frames(1);
    EXPECT_LT(s->number, 0);
    EXPECT_EQ(s->pos[2], CollScene::kWallZ);
    EXPECT_EQ(wall->durability, 90);  // the hit block deals 10
    DF_COLL_Update();
  }
  HetReset();
}

TEST_F(SpellKinds, AShotFiredFromInsideTheWallLandsInItsInit) {
  CollScene scene;
  hitfix::build_map_octree();
  scene.wall()->durability = 100;
  _spell2_data_st& d = rec(2);
  d.launch.speed = 30;
  d.launch.line_backoff = 5;
  d.child[6] = 0;
  const float pos[4] = {0, -10, CollScene::kWallZ + 2, 1};
  _spell2* s = fire(2, pos);
  ASSERT_NE(s, nullptr);
  EXPECT_LT(s->number, 0);
  EXPECT_EQ(s->coll, -1);
  EXPECT_EQ(scene.wall()->durability, 90);
  HetReset();
}

TEST_F(SpellKinds, AStraightShotDeceleratesToAStandstill) {
  _spell2_data_st& d = rec(2);
  d.launch.speed = 5;
  d.launch.accel = -2;
  d.launch.range = 1000;
  _spell2* s = fire();
  float z = 0;
  for (float v : {3.0f, 1.0f, 0.0f, 0.0f}) {
    const float moved = s->speed;
    spellfix::frames(1);
    z += moved;
    EXPECT_FLOAT_EQ(s->speed, v);
    EXPECT_FLOAT_EQ(s->pos[2], z);
  }
  EXPECT_FLOAT_EQ(s->work.shot.range, 9.0f);
  EXPECT_GT(s->number, 0);
}

// ---- blast spheres ----

TEST_F(SpellKinds, ABlastGrowsOverItsLifeAndBelongsToNobody) {
  CollScene scene;
  _spell2_data_st& d = rec(1);
  d.param_a = 1;
  d.value_a = 2;
  d.value_b = 12;
  d.launch.life = 10;
  _spell2* s = fire(2, nullptr, nullptr, 0, 2, 1);
  ASSERT_GE(s->coll, 0);
  EXPECT_EQ(s->owner & 0xFFF, 0);
  EXPECT_TRUE(s->owner & SPELL_OWNER_SPHERE);
  spellfix::frames(1);
  EXPECT_FLOAT_EQ(s->work.blast.radius, 3.0f);
  spellfix::frames(9);
  EXPECT_NEAR(s->work.blast.radius, 12.0f, 1e-5);
  EXPECT_GT(s->number, 0);
  spellfix::frames(1);
  EXPECT_LT(s->number, 0);
  // Kind parameter A 0: shown, then gone at its first step.
  magicfix::pool_begin();
  magicfix::def(BODY) = magicfix::plain(100);
  d.param_a = 0;
  d.body_magic = BODY;
  _spell2* b = fire();
  EXPECT_EQ(magicfix::requests(BODY).size(), 1u);
  spellfix::frames(1);
  EXPECT_LT(b->number, 0);
  magicfix::pool_end();
}

TEST_F(SpellKinds, ABlastHitsOnlyOnItsTwoHitFrames) {
  CollScene scene;
  StModel* wall = scene.wall();
  const uint32_t code = uint32_t{MODEL_KIND_MAP} << 28;
  struct Case {
    uint16_t b, c;
    std::vector<int> frames;
  } cases[] = {{2, 4, {2, 4}}, {3, 3, {3}}, {0, 5, {5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.b << "," << c.c);
    _spell2_data_st& d = rec(1);
    d.param_a = 2;  // lives without a collision object
    d.param_b = c.b;
    d.param_c = c.c;
    _spell2* s = fire();
    std::vector<int> hit;
    for (int f = 1; f <= 6; ++f) {
      spellfix::frames(1);
      wall->durability = 100;
      __spell_HitProg01(s, wall, code);
      if (wall->durability != 100) hit.push_back(s->frame);
    }
    EXPECT_EQ(hit, c.frames);
    DF_SPELL2_KillSpell(s);
  }
}

// ---- guided and interceptor missiles ----

TEST_F(SpellKinds, AGuidedMissileHomesOnlyAfterItsHomingStart) {
  _spell2_data_st& d = rec(4);
  d.launch.homing_frame = 10;
  d.launch.speed_spread = 0.5f;  // turn rate
  d.launch.life = 100;
  g_model[0].pos[0] = 200;
  g_model[0].pos[2] = 200;
  _spell2* s = fire(2, nullptr, &g_model[0]);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->missile & 1, 1);
  for (int f = 1; f <= 10; ++f) {
    spellfix::frames(1);
    ASSERT_FLOAT_EQ(s->dir[0], 0.0f) << f;
  }
  spellfix::frames(1);
  EXPECT_GT(s->dir[0], 0.1f);
}

TEST_F(SpellKinds, TheLevelWobbleStartsAtFrame21AndFadesWithTheLife) {
  struct Case {
    const char* name;
    bool target;
    uint16_t level, life;
    int first;  // the step whose wobble draws first; 0 none within 30 steps
  } cases[] = {
      {"no target: strength 8 from the start", false, 0, 100, 1},
      {"far target, level 3", true, 3, 100, 21},
      {"level 9: none", true, 9, 100, 0},
      {"life 22: N below 11 at frame 21", true, 3, 22, 0},
  };
  g_model[0].pos[2] = 5000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _spell2_data_st& d = rec(4);
    d.param_a = c.level;
    d.launch.life = c.life;
    d.launch.homing_frame = 1000;
    _spell2* s = fire(2, nullptr, c.target ? &g_model[0] : nullptr);
    int first = 0;
    for (int f = 1; f <= 30 && s->number > 0 && !first; ++f) {
      spellfix::frames(1);
      if (s->work.missile.wobble_frames != 0) first = f;
    }
    EXPECT_EQ(first, c.first);
    DF_SPELL2_KillSpell(s);
  }
}

TEST_F(SpellKinds, AccelerationStopsAtTheLimitScaledByTheSpeedPerCent) {
  _spell2_data_st& d = rec(4);
  d.launch.speed = 10;
  d.launch.accel = 5;
  d.launch.speed_limit = 20;
  d.launch.homing_frame = 1000;
  g_model[0].pos[2] = 5000;
  _spell2* s = fire(2, nullptr, &g_model[0]);
  s->speed_percent = 60;
  for (float v : {12.0f, 12.0f}) {
    spellfix::frames(1);
    EXPECT_FLOAT_EQ(s->speed, v);
    EXPECT_FLOAT_EQ(s->velocity[2], v);
  }
}

TEST_F(SpellKinds, TheLeadOnATargetProjectileUsesItsMovementSinceTheLastFrame) {
  // The target 100 ahead moving away at 2 a frame; the missile 10 to the side, turning fully
  // towards the aim point, so its new direction shows where it aimed.
  _spell2* t = mover(0, 0, 100, 2);
  t->velocity[2] = 2;
  _spell2_data_st& d = rec(4);
  d.launch.lead_iterations = 3;
  d.launch.speed = 10;
  d.launch.speed_spread = 1e6f;
  d.launch.life = 100;
  const float pos[4] = {-10, 0, 0, 1};
  _spell2* s = fire(2, pos, t, SPELL_F_TARGET_SPELL);
  ASSERT_EQ(s->work.missile.target_spell.get(), t);
  s->speed = 10;  // the turn rate shares the speed spread's field
  s->velocity[0] = s->velocity[1] = s->velocity[2] = 0;  // stays where it is for the first step
  spellfix::frames(1);
  ASSERT_FLOAT_EQ(t->pos[2], 102.0f);
  float aim = 102;
  for (int i = 0; i < 3; ++i) aim = 102 + 2 * std::sqrt(100 + aim * aim) / 10;
  EXPECT_NEAR(10 * s->dir[2] / s->dir[0], aim, 1e-2);
  EXPECT_FLOAT_EQ(s->target_pos[2], 102.0f);
}

// The interceptions hand the incoming missile over with spawn flags 0. A slot of the pool is a
// projectile all the same: read as a model, its floats would give the approach range and the
// message routine called (here at 0x3F800000). Run in a child so that such a jump fails the test.
TEST_F(SpellKinds, AMissileTakesAPoolSlotAsItsTargetProjectileWhateverTheFlags) {
  for (int kind : {4, 5, 26}) {
    SCOPED_TRACE(kind);
    auto fly = [&] {
      _spell2* t = mover(0, 0, 100, 2);
      t->angles[0] = 1.0f;
      t->launch_pt[2] = 1e6f;
      _spell2_data_st& d = rec(kind);
      d.launch.homing_frame = 0;
      d.launch.speed = 10;
      d.launch.speed_spread = 0.5f;
      d.launch.life = 100;
      _spell2* s = fire(2, nullptr, t, 0);
      if (!s) std::_Exit(2);
      spellfix::frames(1);
      if (s->number <= 0 || t->number <= 0) std::_Exit(3);
      if (s->work.missile.target_spell.get() != t || s->target_pos[2] != t->pos[2]) std::_Exit(4);
      for (int j = 0; j < 3; ++j)
        if (!std::isfinite(s->dir[j]) || !std::isfinite(s->pos[j])) std::_Exit(5);
      std::_Exit(0);
    };
    EXPECT_EXIT(fly(), ::testing::ExitedWithCode(0), "");
  }
}

// At speed 0 the lead's time is the largest float. The console's arithmetic saturates, so the
// aim point lies far along the target's movement and the missile turns towards it; an infinite
// aim point would make its direction and position NaN.
TEST_F(SpellKinds, AMissileAtSpeedZeroLeadsAMovingTargetToAFiniteFarPoint) {
  struct Case {
    const char* name;
    bool model;  // the target: a model moved 5 a frame by the test, else a projectile moving 2
    uint16_t lead;
  } cases[] = {{"target projectile, lead 3", false, 3}, {"target model, lead 1", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_model[0].pos[2] = 100;
    void* target = c.model ? static_cast<void*>(&g_model[0]) : mover(0, 0, 100, 2);
    _spell2_data_st& d = rec(4);
    d.launch.lead_iterations = c.lead;
    d.launch.homing_frame = 0;
    d.launch.speed = 0;
    d.launch.speed_spread = 0.5f;
    d.launch.life = 100;
    const float pos[4] = {-10, 0, 0, 1};
    _spell2* s = fire(2, pos, target, c.model ? 0 : SPELL_F_TARGET_SPELL);
    ASSERT_NE(s, nullptr);
    s->dir[0] = 1, s->dir[1] = 0, s->dir[2] = 0;  // flying across the target's path
    for (int f = 0; f < 2; ++f) {
      if (c.model) g_model[0].pos[2] += 5;
      spellfix::frames(1);
    }
    ASSERT_GT(s->number, 0);
    for (int j = 0; j < 3; ++j) {
      EXPECT_TRUE(std::isfinite(s->dir[j])) << j;
      EXPECT_EQ(s->pos[j], pos[j]) << j;
    }
    EXPECT_NEAR(s->dir[2], 1.0f, 1e-6);  // turned along the target's movement
    DF_SPELL2_KillSpell(s);
    if (!c.model) DF_SPELL2_KillSpell(static_cast<_spell2*>(target));
    spellfix::frames(3);
  }
}

TEST_F(SpellKinds, AMissileReachingItsTargetProjectileDestroysBoth) {
  _spell2* t = mover(0, 0, 4);
  _spell2_data_st& d = rec(4);
  d.launch.speed = 0;
  g_nEneHitBullet = 0;
  _spell2* s = fire(2, nullptr, t, SPELL_F_TARGET_SPELL);
  spellfix::frames(1);
  EXPECT_LT(s->number, 0);
  EXPECT_LT(t->number, 0);
  EXPECT_EQ(g_nEneHitBullet, 1);
}

TEST_F(SpellKinds, AnInterceptorMissileShootsDownByChance) {
  for (uint16_t chance : {100, 0}) {
    SCOPED_TRACE(chance);
    _spell2* t = mover(0, 0, 3);
    _spell2_data_st& d = rec(8);
    d.launch.speed = 0;
    d.launch.lead_iterations = chance;
    d.launch.life = 5;
    g_nEneHitBullet = 0;
    _spell2* s = fire(2, nullptr, t);
    ASSERT_EQ(s->work.missile.target_spell.get(), t);
    spellfix::frames(1);
    if (chance == 100) {
      EXPECT_LT(s->number, 0);
      EXPECT_LT(t->number, 0);
      EXPECT_EQ(g_nEneHitBullet, 1);
    } else {
      spellfix::frames(4);
      EXPECT_GT(t->number, 0);
      EXPECT_GT(s->number, 0);
      spellfix::frames(1);
      EXPECT_LT(s->number, 0);  // its life ended
      EXPECT_EQ(g_nEneHitBullet, 0);
      DF_SPELL2_KillSpell(t);
    }
    spellfix::frames(3);
  }
}

TEST_F(SpellKinds, AnInterceptorMissileHoldsADyingTargetsSlotAndFliesOn) {
  _spell2* t = mover(0, 0, 50);
  _spell2_data_st& d = rec(8);
  d.launch.speed = 2;
  d.launch.life = 10;
  d.launch.speed_spread = 1;
  _spell2* s = fire(2, nullptr, t);
  DF_SPELL2_KillSpell(t);
  for (int f = 1; f <= 10; ++f) {
    spellfix::frames(1);
    EXPECT_EQ(t->number, -2) << f;
    EXPECT_GT(s->number, 0) << f;
  }
  EXPECT_NEAR(s->pos[2], 20.0f, 1e-4);
  spellfix::frames(1);
  EXPECT_LT(s->number, 0);
}

TEST_F(SpellKinds, ATargetOutsideThePoolIsNeverTakenAsAProjectile) {
  LogCapture log;
  _spell2_data_st& d = rec(8);
  _spell2* s = fire(2, nullptr, &g_model[0]);
  EXPECT_EQ(s->work.missile.target_spell.get(), nullptr);
  spellfix::frames(2);
  EXPECT_GT(s->number, 0);
  _spell2_data_st& m = rec(4, 3);
  m.launch.homing_frame = 1000;
  _spell2* k = fire(3, nullptr, &g_model[0], SPELL_F_TARGET_SPELL);
  EXPECT_EQ(k->work.missile.target_spell.get(), nullptr);
  EXPECT_EQ(k->target.get(), &g_model[0]);
  (void)d;
  EXPECT_EQ(log.starting("spell: ").size(), 1u);  // once a sortie
}

// ---- split, top-attack and self-seeking missiles ----

TEST_F(SpellKinds, ASplitMissileFansItsWarheads) {
  struct Case {
    const char* name;
    uint16_t n;
    float h, v;
    std::vector<std::pair<float, float>> deg;  // (pitch, yaw) of each warhead
  } cases[] = {
      {"a cross", 4, 0, 0, {{10, 0}, {-10, 0}, {0, 10}, {0, -10}}},
      {"horizontal, not centred", 3, 1, 0, {{0, 15}, {0, 5}, {0, -5}}},
      {"vertical", 2, 0, 1, {{10, 0}, {0, 0}}},
      {"12 asked: 8", 12, 1, 0, {{0, 60}, {0, 50}, {0, 40}, {0, 30}, {0, 20}, {0, 10}, {0, 0}, {0, -10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spellfix::spawned().clear();
    _spell2_data_st& d = rec(5);
    d.param_a = c.n;
    d.fan_h = c.h;
    d.fan_v = c.v;
    d.fan_spread = 10;
    d.special_child = 1;
    d.launch.life = 0;  // splits at its first step
    file()[1].launch.homing_frame = 6;
    _spell2* s = fire();
    s->speed = 17;
    spellfix::frames(1);
    EXPECT_LT(s->number, 0);
    const auto w = children();
    ASSERT_EQ(w.size(), c.deg.size());
    for (size_t i = 0; i < w.size(); ++i) {
      EXPECT_NEAR(w[i].slot->angles[0], c.deg[i].first * PI / 180, 1e-5) << i;
      EXPECT_NEAR(w[i].slot->angles[1], c.deg[i].second * PI / 180, 1e-5) << i;
      EXPECT_FLOAT_EQ(w[i].slot->speed, 17.0f);
      EXPECT_EQ(w[i].slot->frame, 6);
      EXPECT_EQ(w[i].slot->speed_percent, 100);
    }
    spellfix::frames(2);
  }
}

TEST_F(SpellKinds, ASplitMissileSplitsNearItsTargetOrAfterItsLife) {
  _spell2_data_st& d = rec(5);
  d.param_a = 2;
  d.special_child = 1;
  d.value_a = 50;
  d.launch.life = 3;
  d.launch.speed = 10;
  d.launch.homing_frame = 1000;
  // No target: only after the life.
  _spell2* s = fire();
  spellfix::frames(3);
  EXPECT_GT(s->number, 0);
  spellfix::frames(1);
  EXPECT_LT(s->number, 0);
  EXPECT_EQ(children().size(), 2u);
  // A target 45 away from step 2 on: split there, the warheads inheriting target and hit block.
  spellfix::spawned().clear();
  d.launch.life = 100;
  g_model[0].pos[2] = 55;
  _spell2* p = fire(2, nullptr, &g_model[0]);
  spellfix::frames(1);  // step 1 never splits
  EXPECT_GT(p->number, 0);
  spellfix::frames(1);
  EXPECT_LT(p->number, 0);
  const auto w = children();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].target, &g_model[0]);
  EXPECT_EQ(w[0].hit, &file()[2].hit);
}

TEST_F(SpellKinds, ATopAttackMissileBurstsIntoBombletsStraightDown) {
  magicfix::pool_begin();
  magicfix::def(BODY) = magicfix::plain(100);
  for (int16_t child : {1, 0}) {
    SCOPED_TRACE(child);
    spellfix::spawned().clear();
    _spell2_data_st& d = rec(26);
    d.param_a = 3;
    d.special_child = child;
    d.muzzle_magic = BODY;
    d.launch.homing_frame = 5;
    magicfix::drop_emitters();
    g_model[0].pos[2] = 500;
    _spell2* s = fire(2, nullptr, &g_model[0]);  // not homing yet: no distance, so it bursts
    spellfix::frames(1);
    EXPECT_LT(s->number, 0);
    const auto b = children();
    ASSERT_EQ(b.size(), child ? 3u : 0u);
    EXPECT_EQ(magicfix::requests(BODY).size(), child ? 1u : 0u);
    for (const auto& x : b) {
      EXPECT_FLOAT_EQ(x.slot->angles[0], PI / 2);
      EXPECT_EQ(x.target, s);
    }
  }
  magicfix::pool_end();
}

TEST_F(SpellKinds, ASelfSeekingMissileSearchesOnceAtItsHomingStartAlongItsFlight) {
  // Two targets mirrored about the launch level; the missile's flight leans towards the first
  // (+y), whose side the search must look at.
  StModel &up = g_model[0], &down = g_model[1];
  ASSERT_EQ(DF_SetTargetObjectModel(&up), 1);
  ASSERT_EQ(DF_SetTargetObjectModel(&down), 1);
  up.pos[1] = 60, up.pos[2] = 100;
  down.pos[1] = -60, down.pos[2] = 100;
  LogCapture log;
  struct Case {
    uint16_t start;
    uint32_t flags;  // bit 0: the target found is taken for a projectile, which a model is not
  } cases[] = {{0, 0}, {15, 0}, {3, SPELL_F_TARGET_SPELL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    _spell2_data_st& d = rec(28);
    d.launch.homing_frame = c.start;
    d.launch.speed = 0;
    const float a[4] = {PI / 6, 0, 0, 1};
    _spell2* s = DF_SPELL2_AppearSpellPtr(&d, 0, 0, nullptr, nullptr, nullptr, nullptr, a, nullptr, nullptr, nullptr,
                                          c.flags, 0);
    ++FRAME;
    ASSERT_GT(s->dir[1], 0.4f);
    spellfix::frames(c.start);
    EXPECT_EQ(s->target.get(), nullptr);
    spellfix::frames(1);
    EXPECT_EQ(s->target.get(), &up);
    EXPECT_EQ(s->work.missile.target_spell.get(), nullptr);
    spellfix::frames(2);  // and it homes on it as a model
    EXPECT_EQ(s->target.get(), &up);
    EXPECT_GT(s->number, 0);
    DF_SPELL2_KillSpell(s);
  }
  EXPECT_EQ(log.starting("spell: ").size(), 1u);
}

// ---- interceptor beams and decoys ----

TEST_F(SpellKinds, AnInterceptorBeamShootsDownOnlyInItsFirstStep) {
  magicfix::pool_begin();
  magicfix::def(BODY) = magicfix::plain(1000);
  _spell2_data_st& d = rec(7);
  d.body_magic = BODY;
  d.launch.lead_iterations = 40;
  d.launch.life = 5;
  int downed = 0;
  const int launches = 200;
  for (int i = 0; i < launches; ++i) {
    _spell2* t = mover(0, 0, 300);
    _spell2* b = fire(2, nullptr, t);
    ASSERT_EQ(b->work.beam.target_spell.get(), t);
    DF_MAGIC2_Proc();
    spellfix::frames(1);
    if (t->number < 0) ++downed;
    const bool alive = t->number > 0;
    spellfix::frames(3);
    EXPECT_EQ(t->number > 0, alive);
    EXPECT_NEAR(b->speed, 1.0f / 300.0f, 1e-6);  // decoy_ang keeps the reciprocal length
    spellfix::frames(3);
    if (t->number > 0) DF_SPELL2_KillSpell(t);
    spellfix::frames(2);
  }
  EXPECT_GT(downed, launches * 30 / 100);
  EXPECT_LT(downed, launches * 50 / 100);
  // A target dead before the first step ends the beam there.
  _spell2* t = mover(0, 0, 300);
  _spell2* b = fire(2, nullptr, t);
  DF_MAGIC2_Proc();
  DF_SPELL2_KillSpell(t);
  spellfix::frames(1);
  EXPECT_LT(b->number, 0);
  magicfix::pool_end();
}

TEST_F(SpellKinds, AnUntargetedBeamGrowsToItsLimitAndEndsWithItsEffect) {
  magicfix::pool_begin();
  magicfix::def(BODY) = magicfix::plain(1000);
  magicfix::def(BODY).beam_unit = 2;
  _spell2_data_st& d = rec(7);
  d.body_magic = BODY;
  d.launch.accel = 3;
  d.launch.speed_limit = 10;
  d.launch.life = 100;
  _spell2* b = fire();
  DF_MAGIC2_Proc();
  _magic2_st* e = DF_MAGIC2_SearchID(b->magic_id);
  ASSERT_NE(e, nullptr);
  for (float v : {3.0f, 6.0f, 9.0f, 10.0f, 10.0f}) {
    spellfix::frames(1);
    EXPECT_FLOAT_EQ(b->speed, v);
    EXPECT_FLOAT_EQ(e->scale[2], v / 2);
  }
  DF_MAGIC2_Kill_ID(b->magic_id);
  magicfix::frames(1);
  spellfix::frames(1);
  EXPECT_GT(b->number, 0);  // its life is set to end at the next step
  spellfix::frames(1);
  EXPECT_LT(b->number, 0);
  magicfix::pool_end();
}

TEST_F(SpellKinds, ADecoyTurnsUpAndBobsInStretches) {
  _spell2_data_st& d = rec(9);
  d.param_a = 20;
  d.param_b = 4;
  d.value_a = 1.0f;
  d.launch.speed = 2;
  d.launch.life = 100;
  _spell2* s = fire();
  spellfix::frames(20);
  EXPECT_FLOAT_EQ(s->dir[1], -1.0f);
  std::string moves;
  for (int c = 21; c <= 34; ++c) {
    const float y = s->pos[1];
    spellfix::frames(1);
    moves += s->pos[1] < y ? 'u' : s->pos[1] > y ? 'd' : '-';
  }
  EXPECT_EQ(moves, "uuuuddddduuuuu");  // 21-24 up, 25-29 down, 30-34 up
}

// ---- cluster carriers ----

TEST_F(SpellKinds, ACarrierHoversAtTheEndOfItsLifeReleasingEveryTenFrames) {
  struct Case {
    uint16_t count;
    int releases, last;
  } cases[] = {{3, 3, 80}, {0, 12, 170}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    spellfix::spawned().clear();
    _spell2_data_st& d = rec(10);
    d.param_b = c.count;
    d.special_child = 1;
    d.launch.life = 60;
    d.launch.speed = 10;
    d.launch.accel = 0.9f;
    _spell2* k = fire();
    std::vector<int> at;
    size_t seen = 0;
    for (int f = 1; f <= 200 && k->number > 0; ++f) {
      spellfix::frames(1);
      if (f <= 3) {
        EXPECT_NEAR(k->speed, 10 * std::pow(0.9f, float(f)), 1e-4) << f;
      }
      if (children().size() != seen) at.push_back(f), seen = children().size();
    }
    ASSERT_EQ(int(at.size()), c.releases);
    EXPECT_EQ(at.front(), 60);
    EXPECT_EQ(at.back(), c.last);
    EXPECT_EQ(k->frame, c.last);
    EXPECT_LT(k->number, 0);
    spellfix::frames(2);
  }
  // A speed falling below 0.0001 becomes 0.
  _spell2_data_st& d = rec(10);
  d.launch.speed = 0.00011f;
  d.launch.accel = 0.5f;
  _spell2* k = fire();
  spellfix::frames(1);
  EXPECT_EQ(k->speed, 0.0f);
}

TEST_F(SpellKinds, ACarrierReleasesItsWholeLoadOnlyOnAMechOrEnemy) {
  CollScene scene;
  scene.mech(0, 0, 50);
  _spell2_data_st& d = rec(10);
  d.param_b = 5;
  d.special_child = 1;
  const uint32_t wall = uint32_t{MODEL_KIND_MAP} << 28, mech = uint32_t(COLL_HIT_MECH);
  for (auto [code, released] : {std::pair{wall, 0u}, std::pair{mech, 5u}}) {
    SCOPED_TRACE(released);
    spellfix::spawned().clear();
    _spell2* k = fire();
    __spell_HitProg10(k, nullptr, code);
    EXPECT_LT(k->number, 0);
    EXPECT_EQ(children().size(), released);
  }
}

// ---- the weapons' shots through the collision layer ----

// A gun's straight shots and a launcher's guided missile of the player's mech, spawned as the
// weapons spawn them, fly through real collision objects: what meets mech 1 reaches the combat
// record through the hit resolution; a shot past it lands on the wall its launch test found.
TEST_F(SpellKinds, TheWeaponsShotsHitTheTargetMechAndTheWallAndAreRecorded) {
  CollScene scene;
  hitfix::build_map_octree();
  CombatRecordOn record;
  Info_Reset();
  ASSERT_EQ(Info_CreateData(INFO_RK, 4), 1);
  for (int i = 0; i < 2; ++i) g_mech[i].init(i), g_mech[i].body.kind = MODEL_KIND_MECH;
  StModel* target = scene.mech(1, 0, 50);
  scene.mech(0, 0, -500);
  scene.wall()->durability = 100;
  constexpr uint16_t GUN = 11001, LAUNCHER = 13005;
  _spell2_data_st& gun = rec(2);
  gun.launch.speed = 20;
  gun.launch.range = 500;
  gun.hit.damage = 30;
  _spell2_data_st& missile = rec(4, 3);
  missile.launch.speed = 10;
  missile.launch.speed_spread = 0.2f;
  missile.launch.life = 100;
  missile.hit.damage = 40;
  // The record's entries of the two weapons (the mech's parts would name them).
  s_CombatRecord.weapon[0].id = GUN;
  s_CombatRecord.weapon[1].id = LAUNCHER;
  auto launch = [&](int n, const float* at, void* model, uint16_t id) {
    const float pos[4] = {0, -10, 0, 1};
    _spell2* s = DF_SPELL2_AppearSpellPtr(&file()[n], 2, 0, nullptr, nullptr, nullptr, pos, nullptr, at, nullptr,
                                          model, 0x100, id);
    CombatRecord_OnShoot(0, id);
    return s;
  };
  const float past[4] = {60, -10, 100, 1};
  _spell2* shot = launch(2, nullptr, nullptr, GUN);
  _spell2* wide = launch(2, past, nullptr, GUN);
  _spell2* guided = launch(3, nullptr, target, LAUNCHER);
  ++FRAME;
  for (int f = 0; f < 12 && (shot->number > 0 || wide->number > 0 || guided->number > 0); ++f) {
    spellfix::frames(1);
    DF_COLL_Update();
  }
  EXPECT_LE(shot->number, 0);
  EXPECT_LE(guided->number, 0);
  EXPECT_LE(wide->number, 0);
  EXPECT_EQ(wide->pos[2], CollScene::kWallZ);
  EXPECT_EQ(scene.wall()->durability, 70);
  std::map<int, std::pair<int, int>> got;  // id -> (shots, hits)
  for (const StCombatWeapon& w : s_CombatRecord.weapon)
    if (w.id) got[w.id] = {int(w.shots), int(w.hits)};
  const std::map<int, std::pair<int, int>> want = {{GUN, {2, 1}}, {LAUNCHER, {1, 1}}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(Info_GetData(INFO_RK, 3, 0, 0), 2);
  HetReset();
  Info_Reset();
}

}  // namespace
