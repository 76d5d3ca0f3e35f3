// The enemy weapon manager and joint aiming on a model with real objects and motions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "src/enemy/eneatk.h"
#include "src/enemy/enedamage.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/main/memm.h"
#include "tests/support/anim_rig.h"
#include "tests/support/enemy_rig.h"
#include "tests/support/log_capture.h"

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float DEG = PI / 180.0f;
// Game pointers reach these, so they live in the program image.
StModel g_target;
JConEntrySt g_entries[2];
JConTabSt g_tabs[2];

class EnemyAim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Memm_AllocStageBuffer(0x40000), nullptr);
    // Object 0 is the reference part, 1 the turret, 2 a part the aiming leaves alone.
    m_ = motions_.model({animfix::scripted_end(40, 3)});
    ASSERT_NE(m_, nullptr);
    ASSERT_EQ(m_->obj_num, 3);
    for (int i = 0; i < 3; ++i) {
      float(&w)[4][4] = *obj(i).mtx.get();
      std::memset(w, 0, sizeof w);
      for (int k = 0; k < 4; ++k) w[k][k] = 1.0f;
    }
    e_ = enemyfix::install(1, {m_});
    e_->hp = 100;
    e_->view[2] = -1.0f;  // parts face -Z
    entries_[0] = {1, 0, 3, 4, 30.0f, 10.0f, 0};
    tabs_[0] = {entries_, 1};
    tabs_[1] = {nullptr, 0};
    s_pJConTab = tabs_;
    s_JConTabNum = 2;
    enemyfix::data(0).weapon[0].jcon = 0;
    enemyfix::data(0).weapon[1].jcon = 1;  // a table without entries
    enemyfix::data(0).weapon[2].jcon = 9;  // beyond the tables
    target_ = StModel{};
    target_.pos[0] = 100, target_.pos[2] = -100, target_.pos[3] = 1;  // 45 degrees off ahead
    Anim_SetAnim(m_, 0, 1);
    for (int f = 0; f < 5; ++f) Anim_Update(m_);
  }
  void TearDown() override {
    s_pJConTab = nullptr;
    s_JConTabNum = 0;
    enemyfix::clear();
    Memm_Reset();
  }
  ObjectSt& obj(int i) { return m_->objects.get()[i]; }
  // Bearing (atan2(x, z)) of the turret's world -Z axis, where it looks.
  float turret_yaw() {
    const float(&w)[4][4] = *obj(1).mtx.get();
    return std::atan2(-w[2][0], -w[2][2]);
  }

  animfix::Motions motions_;
  StModel* m_ = nullptr;
  EnemySt* e_ = nullptr;
  StModel& target_ = g_target;
  JConEntrySt* entries_ = g_entries;
  JConTabSt* tabs_ = g_tabs;
};

TEST_F(EnemyAim, AimRampsInTurnsWithinTheLimitAndBlendsBackOnAWeaponChange) {
  // No lock target: the turret looks straight ahead and takes its own group, stopped.
  ene_wep_mng(e_, m_);
  EXPECT_EQ(e_->aim_active, 1);
  EXPECT_EQ(obj(1).group_bits, 1 << 3);
  EXPECT_EQ(obj(1).stopped, 1);
  EXPECT_EQ(obj(1).motion, 0xFF);
  EXPECT_EQ(obj(1).blend_length, 30);
  EXPECT_EQ(obj(2).stopped, 0);
  EXPECT_NEAR(obj(1).rot[1], 0.0f, 1e-5);
  // A lock target restarts the ramp; blend = ramp / 4: nothing turns on its first frame.
  e_->lock_target = &target_;
  std::vector<int> ramps;
  float before = obj(1).rot[1];
  ene_wep_mng(e_, m_);
  ramps.push_back(e_->aim_ramp);
  EXPECT_FLOAT_EQ(obj(1).rot[1], before);
  std::vector<float> steps;
  for (int f = 0; f < 4; ++f) {
    before = obj(1).rot[1];
    ene_wep_mng(e_, m_);
    ramps.push_back(e_->aim_ramp);
    steps.push_back(std::fabs(obj(1).rot[1] - before));
  }
  EXPECT_EQ(ramps, (std::vector<int>{1, 2, 3, 4, 4}));
  EXPECT_GT(steps[0], 0.0f);
  for (int f = 0; f < 60; ++f) ene_wep_mng(e_, m_);
  // Held at the 30-degree limit short of the target 45 degrees off ahead (bearing 135); the world
  // matrix follows.
  EXPECT_NEAR(obj(1).rot[1], -30 * DEG, 1e-3);
  EXPECT_NEAR(turret_yaw(), 150 * DEG, 1e-3);
  EXPECT_NEAR(obj(1).rot[0], 0.0f, 1e-3);
  // A wider limit lets it face the target.
  entries_[0].yaw_limit = 90.0f;
  for (int f = 0; f < 60; ++f) ene_wep_mng(e_, m_);
  EXPECT_NEAR(turret_yaw(), 135 * DEG, 1e-3);
  // The rest of the model plays on; the turret does not.
  const uint16_t ref_frame = obj(0).frame;
  Anim_Update(m_);
  EXPECT_EQ(obj(0).frame, ref_frame + 1);
  EXPECT_EQ(obj(1).motion, 0xFF);

  // Weapon 1 has no aiming: the turret plays the reference part's motion again from its frame,
  // blending over 30 frames, and the aim is off.
  e_->weapon = 1;
  ene_wep_mng(e_, m_);
  EXPECT_EQ(e_->prev_weapon, 1);
  EXPECT_EQ(e_->aim_active, 0);
  EXPECT_EQ(obj(1).stopped, 0);
  EXPECT_EQ(obj(1).motion, obj(0).motion);
  EXPECT_EQ(obj(1).frame, obj(0).frame);
  EXPECT_EQ(obj(1).blend_length, 30);
  EXPECT_EQ(obj(1).blend_time, 0);
  Anim_Update(m_);
  EXPECT_EQ(obj(1).frame, obj(0).frame);
}

TEST_F(EnemyAim, CannonsAimOnlyInTheirStatesAndTheAimIsReleasedOnce) {
  enemyfix::data(0).weapon[0].shot = ENE_SHOT_CANNON;
  e_->lock_target = &target_;
  struct Step {
    int action;
    int aiming;
  } steps[] = {{0, 0}, {11, 1}, {13, 1}, {10, 1}, {5, 0}, {10, 1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.action);
    e_->action = int8_t(s.action);
    ene_wep_mng(e_, m_);
    EXPECT_EQ(e_->aim_active, s.aiming);
    EXPECT_EQ(obj(1).stopped, s.aiming);
  }
  // The death's release hands the turret back; a second release finds the aim off and leaves
  // the part alone.
  ene_jcon_release(e_, m_);
  EXPECT_EQ(e_->aim_active, 0);
  EXPECT_EQ(obj(1).motion, obj(0).motion);
  obj(1).frame = 7;
  ene_jcon_release(e_, m_);
  EXPECT_EQ(obj(1).frame, 7);
}

TEST_F(EnemyAim, WeaponsWithoutUsableTablesDoNotAimAndBadEntriesAreSkipped) {
  for (int w : {1, 2, 5, -1}) {
    SCOPED_TRACE(w);
    e_->weapon = int8_t(w);
    ene_wep_mng(e_, m_);
    EXPECT_EQ(e_->aim_active, 0);
    EXPECT_EQ(obj(1).stopped, 0);
  }
  // An entry naming a part the model lacks is logged and skipped; the good one still aims.
  LogCapture log;
  entries_[1] = entries_[0];
  entries_[0].part = 9;
  tabs_[0].count = 2;
  e_->weapon = 0;
  ene_wep_mng(e_, m_);
  EXPECT_EQ(e_->aim_active, 1);
  EXPECT_EQ(obj(1).stopped, 1);
  EXPECT_EQ(log.starting("enemy: ").size(), 1u);
  ene_wep_mng(e_, m_);
  EXPECT_EQ(log.starting("enemy: ").size(), 1u);
}

TEST_F(EnemyAim, SpecialWeaponFunctionsReachTheirHandlers) {
  enemyfix::data(0).weapon[0].function = 2;
  EXPECT_EXIT(ene_wep_mng(e_, m_), ::testing::ExitedWithCode(70), "wep_func_gatling");
}

}  // namespace
