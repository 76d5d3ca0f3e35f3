// Enemy targets, weapon choice, fire decisions, bursts and lead on real enemy records.
#include "src/enemy/eneatk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "lib/libc/libc.h"
#include "src/collision/hit.h"
#include "src/collision/hitprobe.h"
#include "src/enemy/enedamage.h"
#include "src/enemy/enemove.h"
#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkctrl_frame.h"
#include "src/stage/stage.h"
#include "tests/support/enemy_rig.h"
#include "tests/support/hit_world.h"
#include "tests/support/spell_rig.h"

namespace {

constexpr int N = 4;
constexpr float PI = 3.14159265358979f;
StModel g_chr[N], g_body[4], g_obj;
alignas(16) EnemyLogicSt g_logic;
alignas(16) EneVtxSt g_vtx[N * ENE_VTX_NUM];
alignas(16) float g_part[4][4];

class EnemyAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    Memm_InitGeneralBuffer();
    s_sortie = StSortie{};
    g_sortie.ctrl = &s_sortie.ctrl;
    NowPlayerNum = 0;
    ENE_mis_reload = 0;
    for (int i = 0; i < 4; ++i) {
      RkInst_Init(i);
      g_body[i] = StModel{};
      g_body[i].kind = MODEL_KIND_MECH;
      g_body[i].team = 1;
      g_rk[i].body = &g_body[i];
    }
    g_obj = StModel{};
    g_obj.kind = MODEL_KIND_OBJECT;
    for (int i = 0; i < N; ++i) {
      g_chr[i] = StModel{};
      g_chr[i].kind = MODEL_KIND_CHARACTER;
      g_chr[i].team = 2;
      g_chr[i].owner = uint16_t(i + 1);
    }
    e_ = enemyfix::install(N, {&g_chr[0], &g_chr[1], &g_chr[2], &g_chr[3]});
    std::memset(static_cast<void*>(&g_logic), 0, sizeof g_logic);
    std::memset(static_cast<void*>(g_vtx), 0, sizeof g_vtx);
    for (int i = 0; i < N; ++i) {
      g_chr[i].msg_ctx = &e_[i];
      e_[i].hp = 100;
      e_[i].logic = &g_logic;
      e_[i].logic_state = 0;
      e_[i].designated_chance = 100;
      e_[i].keep_distance = -1.0f;
      for (int p = 0; p < ENE_VTX_NUM; ++p) g_vtx[i * ENE_VTX_NUM + p].part = &g_part;
    }
    ene_vtx = g_vtx;
    Chr = g_chr;
    STAGE_ModelNum[MODEL_KIND_CHARACTER] = N;
    file_ = new spellfix::SpellFile(20);
    spellfix::pool_begin();
    (*file_)[5] = spellfix::def(2);
  }
  void TearDown() override {
    delete file_;
    Chr = nullptr;
    STAGE_ModelNum[MODEL_KIND_CHARACTER] = 0;
    ene_vtx = nullptr;
    enemyfix::clear();
    NowPlayerNum = 0;
    ENE_mis_reload = 0;
  }
  // Characters 2 and 3 out of every scan.
  static void hide_others() { g_chr[2].disp_flags = g_chr[3].disp_flags = 0x4; }
  static void place(StModel& m, float x, float y, float z) { m.pos[0] = x, m.pos[1] = y, m.pos[2] = z, m.pos[3] = 1; }
  EnemySt* e_ = nullptr;
  spellfix::SpellFile* file_ = nullptr;
};

// ---- the candidate scan ----

TEST_F(EnemyAttack, ScanTakesTheCheapestAndTheFirstOfEquals) {
  NowPlayerNum = 2;
  const float c[4] = {0, 0, 0, 1}, view[2] = {0, 0};
  auto scan = [&](const StModel* preferred, StModel* object) {
    return DFene_GetPriTarget(c, view, 1000, PI, PI, &g_chr[0], 0x4, preferred, object, 0);
  };
  // Object, characters, mechs at one distance straight ahead: equal costs, found in that order.
  for (StModel* m : {&g_obj, &g_chr[1], &g_chr[2], &g_body[0], &g_body[1]}) place(*m, 0, 0, 100);
  g_chr[3].disp_flags = 0x4;  // hidden
  EXPECT_EQ(scan(nullptr, &g_obj), &g_obj);
  EXPECT_EQ(lock_num, 5);
  EXPECT_EQ(scan(nullptr, nullptr), &g_chr[1]);
  g_chr[1].team = 2 | 0x8000;  // never a candidate
  g_chr[2].team = 2 | 0x4;     // in the mask
  EXPECT_EQ(scan(nullptr, nullptr), &g_body[0]);
  g_body[0].disp_flags = 0x1;  // a mech whose model is gone
  EXPECT_EQ(scan(nullptr, nullptr), &g_body[1]);
  EXPECT_EQ(lock_num, 1);
  // The preferred candidate at half cost beats one up to twice as cheap.
  g_body[0].disp_flags = 0;
  place(g_body[0], 0, 0, 1000);  // cost 0.5
  place(g_body[1], 0, 0, 480);   // cost 0.24
  EXPECT_EQ(scan(&g_body[0], nullptr), &g_body[1]);
  place(g_body[1], 0, 0, 500);   // cost 0.25: equal, the earlier wins
  EXPECT_EQ(scan(&g_body[0], nullptr), &g_body[0]);
  place(g_body[1], 0, 0, 520);
  EXPECT_EQ(scan(&g_body[0], nullptr), &g_body[0]);
}

TEST_F(EnemyAttack, ScanRejectsOutsideTheCubeRangeAndCones) {
  hide_others();
  const float c[4] = {0, 0, 0, 1}, view[2] = {0, 0};
  struct Case {
    const char* name;
    float x, y, z;
    bool seen;
  } cases[] = {
      {"inside", 10, 0, 90, true},
      {"above the cube", 0, -101, 10, false},
      {"inside the cube beyond the range", 80, 0, 80, false},
      {"outside the yaw cone", 60, 0, 50, false},
      {"inside the yaw cone", 40, 0, 50, true},
      {"above the pitch cone", 0, -40, 50, false},
      {"behind", 0, 0, -50, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    place(g_chr[1], k.x, k.y, k.z);
    EXPECT_EQ(DFene_GetPriTarget(c, view, 100, PI / 8, PI / 4, &g_chr[0], 0, nullptr, nullptr, 0) == &g_chr[1],
              k.seen);
  }
}

TEST_F(EnemyAttack, ScanKeepsTheLastTwoHundredSixtyFiveCandidates) {
  static StModel many[300];
  for (StModel& m : many) m = StModel{}, m.kind = MODEL_KIND_CHARACTER, place(m, 0, 0, 10);
  Chr = many;
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = 300;
  const float c[4] = {0, 0, 0, 1}, view[2] = {0, 0};
  EXPECT_EQ(DFene_GetPriTarget(c, view, 100, PI, PI, nullptr, 0, nullptr, nullptr, 0), &many[0]);
  EXPECT_EQ(lock_num, ENE_LOCK_BUF);
  EXPECT_EQ(lock_buf[ENE_LOCK_BUF - 1].model.get(), &many[ENE_LOCK_BUF - 1]);
}

TEST_F(EnemyAttack, ScanLineCheckRejectsACandidateBehindAWall) {
  hitfix::HitWorld world;
  mdlfix::Hmd h;
  hitfix::add_wall(h, -50, 50, 50, 50, -100, 100);
  world.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h));
  world.alloc_lists();
  DF_HIT_HitInit();
  DF_HIT_BuildHitLink(Map, Array[STAGE_ARRAY_MAP]);
  Chr = g_chr;
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = N;
  hide_others();
  const float c[4] = {0, 0, 0, 1}, view[2] = {0, 0};
  place(g_chr[1], 0, 0, 80);  // behind the wall
  EXPECT_EQ(DFene_GetPriTarget(c, view, 200, PI, PI, &g_chr[0], 0, nullptr, nullptr, 0), &g_chr[1]);
  EXPECT_EQ(DFene_GetPriTarget(c, view, 200, PI, PI, &g_chr[0], 0, nullptr, nullptr, 1), nullptr);
  place(g_chr[1], 0, 0, 30);  // in the open
  EXPECT_EQ(DFene_GetPriTarget(c, view, 200, PI, PI, &g_chr[0], 0, nullptr, nullptr, 1), &g_chr[1]);
}

// ---- target choice ----

TEST_F(EnemyAttack, TargetHoldsDesignatedTargetsAndRevenge) {
  EnemySt& e = e_[0];
  hide_others();
  g_logic.state[0].search_range = 500;
  g_logic.state[0].search_pitch = 64;
  g_logic.state[0].search_yaw = 128;
  g_chr[0].team = 1;  // the scan leaves out its own team
  place(g_chr[1], 0, 0, 100);
  // The hold from one draw: 180 + 40 x bits 14..15.
  std::vector<int> holds;
  for (int i = 0; i < 40; ++i) {
    e.target_hold = 0;
    ps2_srand(unsigned(i));
    const int expect = 180 + 40 * ((ps2_rand() >> 14) & 3);
    ps2_srand(unsigned(i));
    ene_select_target(&e, &g_chr[0]);
    EXPECT_EQ(e.target.get(), &g_chr[1]);
    EXPECT_EQ(e.target_hold, expect);
    holds.push_back(e.target_hold);
  }
  for (int h : holds) EXPECT_TRUE(h == 180 || h == 220 || h == 260 || h == 300) << h;
  EXPECT_TRUE(e.ctrl & 0x2);
  // While holding: counted down, no scan.
  e.target_hold = 10;
  place(g_chr[1], 0, 0, 900);
  ene_select_target(&e, &g_chr[0]);
  EXPECT_EQ(e.target_hold, 9);
  EXPECT_EQ(e.target.get(), &g_chr[1]);
  // An enemy target without hit points ends the hold: the scan finds nothing, no designated one.
  e_[1].hp = 0;
  ene_select_target(&e, &g_chr[0]);
  EXPECT_EQ(e.target.get(), nullptr);
  EXPECT_EQ(e.target_hold, 0);
  // A designated object: kept with chance 100 and no keep distance, dropped beyond it.
  place(g_obj, 0, 0, 300);
  e.designated = &g_obj;
  ene_select_target(&e, &g_chr[0]);
  EXPECT_EQ(e.target.get(), &g_obj);
  EXPECT_GE(e.target_hold, 180);
  e.target_hold = 0;
  e.keep_distance = 200;
  e_[1].hp = 100;
  place(g_chr[1], 0, 0, 100);
  ene_select_target(&e, &g_chr[0]);
  EXPECT_EQ(e.target.get(), &g_chr[1]);
  // A hidden object ends the hold.
  e.target = &g_obj;
  e.target_hold = 50;
  g_obj.disp_flags = 0x4;
  ene_select_target(&e, &g_chr[0]);
  EXPECT_EQ(e.target.get(), &g_chr[1]);
  // Revenge replaces the target during a hold, not for a team mate.
  NowPlayerNum = 2;
  g_body[1].team = 2;
  e.target_hold = 100;
  e.strongest_hit = 5;
  e.strongest_attacker = 2 << 14 | 1;
  ene_select_target(&e, &g_chr[0]);
  EXPECT_EQ(e.target.get(), &g_body[1]);
  EXPECT_TRUE(e.state & 0x80);
  EXPECT_GE(e.target_hold, 180);
  e.target = &g_chr[1];
  e.state = 0;
  g_chr[2].team = 1;
  e.strongest_attacker = 1 << 14 | 2;  // enemy 2 shares the team bit
  ene_select_target(&e, &g_chr[0]);
  EXPECT_EQ(e.target.get(), &g_chr[1]);
  EXPECT_EQ(e.state & 0x80, 0);
  e.strongest_attacker = 1 << 14 | 200;  // no such enemy
  ene_select_target(&e, &g_chr[0]);
  EXPECT_EQ(e.target.get(), &g_chr[1]);
}

// ---- weapon choice and fire decisions ----

TEST_F(EnemyAttack, WeaponChoiceByBandsAndWeights) {
  EnemySt& e = e_[0];
  EnemyLogicStateSt& L = g_logic.state[0];
  L.use[0] = {0, 100, 0, 0, 100, 1, 0, 0};
  L.use[1] = {50, 300, 0, 0, 100, 3, 0, 0};
  L.use[2] = {0, 1000, 0, 0, 100, 0, 0, 0};  // weight 0: never
  L.use[4] = {0, 1000, 0, 0, 100, 9, 0, 0};  // the blade: never chosen
  EneInfoSt info{};
  info.hdist = 20;
  EXPECT_EQ(default_select_weapon(&e, e.data, &info), 0);
  info.hdist = 200;
  EXPECT_EQ(default_select_weapon(&e, e.data, &info), 1);
  info.hdist = 200, info.offset[1] = -400;  // too high above
  EXPECT_EQ(default_select_weapon(&e, e.data, &info), -1);
  // Both in band: one draw over the cumulative weights 1, 4.
  info.hdist = 60, info.offset[1] = 0;
  int counts[2] = {0, 0};
  for (int i = 0; i < 400; ++i) {
    spellfix::DrawProbe probe;
    const int w = default_select_weapon(&e, e.data, &info);
    ASSERT_EQ(probe.draws(), 1);
    ASSERT_TRUE(w == 0 || w == 1);
    ++counts[w];
  }
  EXPECT_GT(counts[1], 2 * counts[0]);
  e.weapon_flags = 1u << (2 + 1);  // weapon 1 disabled
  EXPECT_EQ(default_select_weapon(&e, e.data, &info), 0);

  // The 200-frame timer; no change during a burst or in states 20, 23, 25.
  e.weapon_flags = 0;
  e.target = &g_chr[1];
  info.hdist = 20;
  e.weapon = 3;
  e120_select_weapon(&e, e.data, &info);
  EXPECT_EQ(e.weapon, 0);
  EXPECT_EQ(e.prev_weapon, 3);
  EXPECT_EQ(e.weapon_change_timer, 200);
  EXPECT_TRUE(e.weapon_flags & ENE_WEP_SELECTED);
  info.hdist = 200;
  for (int i = 0; i < 200; ++i) e120_select_weapon(&e, e.data, &info);
  EXPECT_EQ(e.weapon, 0);
  e.action = 20;
  e120_select_weapon(&e, e.data, &info);
  EXPECT_EQ(e.weapon, 0);
  e.action = 0;
  e.burst_shots = 2;
  e120_select_weapon(&e, e.data, &info);
  EXPECT_EQ(e.weapon, 0);
  e.burst_shots = 0;
  e120_select_weapon(&e, e.data, &info);
  EXPECT_EQ(e.weapon, 1);
  info.hdist = 5000;
  e.weapon_change_timer = 0;
  e120_select_weapon(&e, e.data, &info);
  EXPECT_EQ(e.weapon_flags & ENE_WEP_SELECTED, 0);
}

TEST_F(EnemyAttack, FireConesChanceAndTheSharedMissileReload) {
  EnemyLogicStateSt& L = g_logic.state[0];
  L.use[0] = {0, 1000, 0.1f, 0.2f, 100, 1, 0, 0x10};
  enemyfix::data(0).weapon[0].shot = ENE_SHOT_HOMING;
  enemyfix::data(0).weapon[0].burst_wait = 60;
  enemyfix::data(1).weapon[0].shot = ENE_SHOT_HOMING;
  enemyfix::data(1).weapon[0].burst_wait = 30;
  EneInfoSt info{};
  for (int i = 0; i < 2; ++i) {
    e_[i].target = &g_chr[3];
    e_[i].weapon = 0;
    e_[i].weapon_flags = ENE_WEP_SELECTED;
    e_[i].frequency = 100;
  }
  ENE_mis_reload = 1;
  ene_attack(&e_[0], &info);
  EXPECT_EQ(e_[0].pad & EPAD_FIRE, 0);
  DFene_DecMisReload();
  ene_attack(&e_[0], &info);
  EXPECT_EQ(e_[0].pad & EPAD_FIRE, EPAD_FIRE);
  EXPECT_EQ(ENE_mis_reload, 30);
  ene_attack(&e_[1], &info);  // the other enemy waits for the shared reload
  EXPECT_EQ(e_[1].pad & EPAD_FIRE, 0);
  EXPECT_EQ(ENE_mis_reload, 30);
  // Cones widened by 5 degrees.
  const float five = 5.0f * PI / 180.0f;
  EXPECT_EQ(DFene_CheckShootEx(&e_[2], 0.1f + five - 0.001f, 0.2f + five - 0.001f, 0), 1);
  EXPECT_EQ(DFene_CheckShootEx(&e_[2], 0.1f + five + 0.001f, 0, 0), 0);
  EXPECT_EQ(DFene_CheckShootEx(&e_[2], 0, -(0.2f + five + 0.001f), 0), 0);
  // Probability 0 never, otherwise one draw against frequency x p / 100; none once the sortie
  // has a result or the enemy is dying.
  L.use[0].probability = 0;
  EXPECT_EQ(DFene_AttackFreq(&e_[2], 0), 0);
  L.use[0].probability = 50;
  e_[2].frequency = 100;
  int fired = 0;
  for (int i = 0; i < 400; ++i) {
    spellfix::DrawProbe probe;
    fired += DFene_AttackFreq(&e_[2], 0);
    ASSERT_EQ(probe.draws(), 1);
  }
  EXPECT_GT(fired, 140);
  EXPECT_LT(fired, 260);
  e_[2].frequency = 0;
  EXPECT_EQ(DFene_AttackFreq(&e_[2], 0), 0);
  L.use[0].probability = 100;
  EXPECT_EQ(DFene_AttackFreq(&e_[2], 0), 1);
  e_[2].life = ENE_LIFE_DYING;
  EXPECT_EQ(DFene_AttackFreq(&e_[2], 0), 0);
  e_[2].life = 0;
  s_sortie.ctrl.result = 2;
  EXPECT_EQ(DFene_AttackFreq(&e_[2], 0), 0);
  EXPECT_EQ(ene_blindshot_enable(&e_[2], 0), 1);
}

// ---- bursts ----

TEST_F(EnemyAttack, BurstOfTwoIntervalThreeFiresOnItsFirstAndFourthFrames) {
  EnemySt& e = e_[0];
  EnemyDataSt& d = enemyfix::data(0);
  d.weapon[0] = {};
  d.weapon[0].spell = 5;
  d.weapon[0].burst_wait = 7;
  d.weapon[0].muzzle = 2 | (1 << 4);  // point 2, one barrel
  d.weapon[0].shot = 4;               // an aimed shot
  d.burst[0] = {2, 2, 3};
  e.weapon = 0;
  std::vector<int> shots, results;
  spellfix::DrawProbe probe;
  for (int f = 0; f < 8; ++f) {
    spellfix::spawned().clear();
    results.push_back(ene_shoot(&e, &g_chr[0], nullptr, nullptr, f == 0));
    shots.push_back(int(spellfix::spawned().size()));
  }
  EXPECT_EQ(shots, (std::vector<int>{1, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(e.shot_wait, 5);  // 7 after the burst, two frames counted down
  EXPECT_EQ(e.burst_index, 2);
  EXPECT_EQ(e.motion & ENE_MOTION_FIRED, 0);
  // A muzzle point past the last connection point spawns nothing.
  d.weapon[0].muzzle = 15 | (7 << 5);  // base 15, seven shots, side offset 7
  d.weapon[0].function = 5;
  e.shot_wait = 0;
  e.weapon_flags = ENE_WEP_SIDE;
  spellfix::spawned().clear();
  d.burst[0] = {0, 0, 0};
  ene_shoot(&e, &g_chr[0], nullptr, nullptr, 1);
  EXPECT_EQ(spellfix::spawned().size(), 2u);  // points 22 and 23; 24 to 28 do not exist
  EXPECT_EQ(e.weapon_flags & ENE_WEP_SIDE, 0);
  // A disabled weapon clears the burst.
  e.burst_shots = 4, e.shot_wait = 3;
  e.weapon_flags = 1u << 2;
  ene_shoot(&e, &g_chr[0], nullptr, nullptr, 1);
  EXPECT_EQ(e.burst_shots, 0);
  EXPECT_EQ(e.shot_wait, 0);
}

TEST_F(EnemyAttack, BurstGatesAndLineChecks) {
  EnemySt& e = e_[0];
  EnemyDataSt& d = enemyfix::data(0);
  d.weapon[0].spell = 5;
  d.weapon[0].burst_wait = 9;
  d.weapon[0].muzzle = 1 | (1 << 4);
  e.weapon = 0;
  g_chr[0].team = 1;
  place(g_chr[0], 0, 0, 0);
  place(g_chr[3], 0, 0, 100);
  // A cannon starts only in action state 11.
  d.weapon[0].shot = ENE_SHOT_CANNON;
  e.action = 10;
  ene_shoot(&e, &g_chr[0], nullptr, nullptr, 1);
  EXPECT_EQ(e.burst_shots, 0);
  e.action = 11;
  spellfix::spawned().clear();
  ene_shoot(&e, &g_chr[0], nullptr, nullptr, 1);
  EXPECT_EQ(spellfix::spawned().size(), 1u);
  // A friendly character in the line refuses the burst and waits.
  d.weapon[0].shot = 4;
  g_chr[1].team = 1;
  g_chr[1].radius = 5, g_chr[1].height = 10;
  place(g_chr[1], 0, 5, 50);
  e.shot_wait = 0;
  spellfix::spawned().clear();
  ene_shoot(&e, &g_chr[0], &g_chr[3], nullptr, 1);
  EXPECT_TRUE(spellfix::spawned().empty());
  EXPECT_EQ(e.shot_wait, 9);
  // A homing salvo is not line-checked.
  d.weapon[0].shot = ENE_SHOT_HOMING;
  e.shot_wait = 0;
  ene_shoot(&e, &g_chr[0], &g_chr[3], nullptr, 1);
  ASSERT_EQ(spellfix::spawned().size(), 1u);
  EXPECT_EQ(spellfix::spawned()[0].target, &g_chr[3]);
  EXPECT_EQ(spellfix::spawned()[0].owner_kind, 1);
  EXPECT_EQ(spellfix::spawned()[0].owner, 0);
}

TEST_F(EnemyAttack, BurstFromTheChildrensPointsAndSelfDestruct) {
  EnemySt& e = e_[0];
  EnemyDataSt& d = enemyfix::data(0);
  d.weapon[0].spell = 5;
  d.weapon[0].burst_wait = 20;
  d.weapon[0].muzzle = 3 | (1 << 5);  // base 3, one shot
  d.weapon[0].shot = ENE_SHOT_CHILDREN;
  e.weapon = 0;
  e.child[0] = &e_[1];
  e.child[1] = &e_[2];
  e_[2].life = ENE_LIFE_DEAD;
  e.action = 21;
  g_vtx[1 * ENE_VTX_NUM + 3].part = nullptr;  // the first child's point 3 is absent
  spellfix::spawned().clear();
  ene_shoot(&e, &g_chr[0], &g_chr[3], nullptr, 1);
  EXPECT_TRUE(spellfix::spawned().empty());
  g_vtx[1 * ENE_VTX_NUM + 3].part = &g_part;
  e.shot_wait = 0;
  ene_shoot(&e, &g_chr[0], &g_chr[3], nullptr, 1);
  ASSERT_EQ(spellfix::spawned().size(), 1u);
  EXPECT_EQ(spellfix::spawned()[0].muzzle, reinterpret_cast<ObjCMatSt*>(&g_vtx[1 * ENE_VTX_NUM + 3]));
  // The self-destruct bit: the shot, then the enemy's death with the weapon's wait.
  d.weapon[0].shot = 4 | ENE_SHOT_SELF_DESTRUCT;
  e.shot_wait = 0;
  ene_shoot(&e, &g_chr[0], nullptr, nullptr, 1);
  EXPECT_TRUE(e.life & ENE_LIFE_DYING);
  EXPECT_EQ(e.dying_timer, 20);
}

// ---- lead ----

TEST_F(EnemyAttack, LeadPoint) {
  const float P[4] = {0, 0, 100, 1}, V[4] = {1, 0, 0, 0}, S[4] = {0, 0, 0, 1};
  float out[4], ang[4];
  {
    spellfix::DrawProbe probe;
    EneShoot_GetEstimatePos(out, ang, P, V, S, 2.0f, 0);
    EXPECT_EQ(probe.draws(), 0);
  }
  // |P + Vt| = 2t: t = 100 / sqrt(3).
  const float t = 100.0f / std::sqrt(3.0f);
  EXPECT_NEAR(out[0], t, 1e-3f);
  EXPECT_FLOAT_EQ(out[2], 100.0f);
  {
    spellfix::DrawProbe probe;
    EneShoot_GetEstimatePos(out, nullptr, P, V, S, 2.0f, 10);
    EXPECT_EQ(probe.draws(), 2);
    EXPECT_GT(out[0], t * 0.9f - 1e-3f);
    EXPECT_LT(out[0], t * 1.1f + 1e-3f);
  }
  // Faster than the shot across the line: no solution, the centre; the same at equal speeds.
  const float across[4] = {3, 0, 0, 0}, same[4] = {2, 0, 0, 0};
  EneShoot_GetEstimatePos(out, nullptr, P, across, S, 2.0f, 0);
  EXPECT_EQ(out[0], 0.0f);
  EneShoot_GetEstimatePos(out, nullptr, P, same, S, 2.0f, 0);
  EXPECT_EQ(out[0], 0.0f);
}

}  // namespace
