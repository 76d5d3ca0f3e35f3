// Enemy damage, kill credit, stagger, dying, ECM disturbance and heat on real enemy records.
#include "src/enemy/enedamage.h"
#include "src/enemy/enese.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/libc/libc.h"
#include "src/com/comtg.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/sinfo.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkwep_rblade.h"
#include "src/stage/ecmfield.h"
#include "src/stat/rkst2.h"
#include "src/stat/gauge.h"
#include "tests/support/combat_record.h"
#include "tests/support/enemy_rig.h"
#include "tests/support/log_capture.h"
#include "tests/support/spell_rig.h"

namespace {

// Three enemies are enough for the link chain 0 -> 1 -> 2 and for a pair with a third leading into
// it. Enemy numbers from 3 up name no record, which the link to 200 relies on.
constexpr int N = 3;
StModel g_chr[N], g_mbody[4];
// Holds g_asmparam while a test runs. The heat test writes four of its entries, so without the
// copy those values would reach later tests.
float g_saved[ASMPARAM_ENTRIES];

// Builds a hit with only the given fields set and the rest zero. With the default impact of 0 a
// hit causes no stagger unless a test asks for it.
EneHitSt hit_of(uint16_t flags, uint16_t damage, uint8_t impact = 0) {
  EneHitSt h{};
  h.flags = flags;
  h.damage = damage;
  h.impact = impact;
  return h;
}

// Fixture with four mechs of team 1 and three enemies of team 2, each enemy with its own model and
// data record. The team bits matter for kill credit, and tests that change them on a mech must put
// them back.
class EnemyDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(g_saved, g_asmparam, sizeof g_saved);
    Memm_InitGeneralBuffer();
    Info_Reset();
    NowPlayerNum = 4;
    ASSERT_EQ(Info_CreateData(INFO_PLAYER, 1), 1);
    ASSERT_EQ(Info_CreateData(INFO_RK, 4), 1);
    ASSERT_EQ(Info_CreateData(INFO_MISSION, 1), 1);
    Com_Reset();
    Com_Dmg_Init();
    EcmField_Init();
    for (int i = 0; i < 4; ++i) {
      RkInst_Init(i);
      g_mbody[i] = StModel{};
      g_mbody[i].kind = MODEL_KIND_MECH;
      g_mbody[i].team = 1;
      g_rk[i].index = i;
      g_rk[i].body = &g_mbody[i];
    }
    for (int i = 0; i < N; ++i) {
      g_chr[i] = StModel{};
      g_chr[i].kind = MODEL_KIND_CHARACTER;
      g_chr[i].team = 2;
      // Model numbers 10, 11 and 12 differ from the enemy indices. The destroyed counters are
      // indexed by model number, so enemy 0 is found at s_DestCntChr[...][10].
      g_chr[i].model_no = uint16_t(10 + i);
    }
    e_ = enemyfix::install(N, {&g_chr[0], &g_chr[1], &g_chr[2]});
    for (int i = 0; i < N; ++i) {
      g_chr[i].msg_ctx = &e_[i];
      e_[i].hp = 100;
      // The kill tests build on these two values: with armour 100 a hit must do more than 151
      // damage for a fast death, and otherwise the dying timer takes the death value, 40.
      enemyfix::data(i).armour = 100;
      enemyfix::data(i).death_value = 40;
    }
    // Spell entries are looked up by number, so the file must be large enough for entry 360, the
    // death spell used further down.
    file_ = new spellfix::SpellFile(400);
    spellfix::pool_begin();
    (*file_)[ENE_DYING_SPELL] = spellfix::def(3);
    (*file_)[360] = spellfix::def(3);
    FRAME = 1;
  }
  // Undoes the global state set up above, including the player count and the parameter table, so
  // that the order of the tests does not matter.
  void TearDown() override {
    delete file_;
    enemyfix::clear();
    Com_Reset();
    Info_Reset();
    NowPlayerNum = 0;
    std::memcpy(g_asmparam, g_saved, sizeof g_saved);
  }
  // Sends a hit to enemy n through Enemy_SFXHit and hands back its result. By default the attacker
  // is mech 0 and there is no direction or position; the stagger cases pass both, because the push
  // and the side depend on them.
  int hit(int n, const EneHitSt& h, int kind = ENE_ATK_MECH, int who = 0, const float* dir = nullptr,
          const float* pos = nullptr) {
    return Enemy_SFXHit(&e_[n], &h, dir, pos, kind, who);
  }
  EnemySt* e_ = nullptr;
  spellfix::SpellFile* file_ = nullptr;
};

// The armoured results fit damage x (8 - armour) / 8, rounded down, plus 1. So 16 against armour 4
// loses 8 + 1 = 9, and 1 against armour 7 loses 0 + 1 = 1. Armour below -8 counts as -8, giving 2
// + 1 = 3. A hit of 0 stays 0, without the extra point.
TEST_F(EnemyDamage, DamageByArmourAndClass) {
  struct Case {
    const char* name;
    uint16_t flags, damage;
    int8_t armour_a, armour_b;
    uint8_t klass;
    int8_t defence3;
    int8_t action;
    int lost;
  } cases[] = {
      {"1 against armour 7", ENE_HIT_ARMOUR_A, 1, 7, 0, 0, 0, 0, 1},
      {"1 against armour -8", ENE_HIT_ARMOUR_A, 1, -8, 0, 0, 0, 0, 3},
      {"1 against armour below -8", ENE_HIT_ARMOUR_A, 1, -100, 0, 0, 0, 0, 3},
      {"armour B", ENE_HIT_ARMOUR_B, 16, 7, 4, 0, 0, 0, 9},
      {"both armour bits: none", ENE_HIT_ARMOUR_A | ENE_HIT_ARMOUR_B, 16, 7, 7, 0, 0, 0, 16},
      {"no armour bit", 0, 16, 7, 7, 0, 0, 0, 16},
      {"0 through armour", ENE_HIT_ARMOUR_A, 0, 0, 0, 0, 0, 0, 0},
      {"class 3 defence", 0, 16, 0, 0, 3, 4, 0, 9},
      {"class 3 with nothing left", ENE_HIT_ARMOUR_A, 0, 0, 0, 3, 4, 0, 0},
      {"class 5 charging drops the armour", ENE_HIT_ARMOUR_A, 8, 7, 7, 5, 0, 11, 9},
      {"class 5 otherwise", ENE_HIT_ARMOUR_A, 8, 7, 7, 5, 0, 10, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh record keeps stagger, the strongest hit and lost hit points of one case out of the
    // next. It also clears the model and data pointers, which must be set again before the hit.
    e_[0] = EnemySt{};
    e_[0].model = &g_chr[0], e_[0].data = &enemyfix::data(0), e_[0].hp = 100;
    enemyfix::data(0).armour_a = k.armour_a, enemyfix::data(0).armour_b = k.armour_b;
    enemyfix::data(0).defence3 = k.defence3;
    // The class decides what is applied on top of the armour bits. Class 3 uses defence3 even with
    // no bit set: 16 against 4 loses 9. Class 5 in action 11 counts its armour as 0, so 8 loses 9
    // where armour 7 would leave 2.
    e_[0].damage_class = k.klass;
    e_[0].action = k.action;
    hit(0, hit_of(k.flags, k.damage));
    EXPECT_EQ(100 - e_[0].hp, k.lost);
  }
}

TEST_F(EnemyDamage, AttackersAreToldAndTheStrongestHitKept) {
  // Damage 0 through armour: no damage, yet the mech's hit is reported and the stun lands.
  hit(0, hit_of(ENE_HIT_ARMOUR_A | ENE_HIT_STUN, 0), ENE_ATK_MECH, 1);
  EXPECT_EQ(e_[0].hp, 100);
  EXPECT_EQ(e_[0].stun, ENE_STUN_FRAMES);
  ASSERT_EQ(s_ComtgEvMng.count, 1);
  EXPECT_EQ(s_ComtgEvMng.buf.get()[0].victim, 0);
  // Events use their own kind numbers: 3 stands for an enemy here, both as victim and, further
  // down, as attacker. It is not the ENE_ATK_ value passed in with the hit.
  EXPECT_EQ(s_ComtgEvMng.buf.get()[0].victim_kind, 3);
  EXPECT_EQ(s_ComtgEvMng.buf.get()[0].attacker, 1);
  EXPECT_EQ(g_chr[0].hit_kind, ENE_ATK_MECH);
  EXPECT_EQ(g_chr[0].hit_detail, 1);
  // Equal damage keeps the first attacker; a larger one replaces it.
  hit(0, hit_of(0, 5), ENE_ATK_MECH, 2);
  hit(0, hit_of(0, 5), ENE_ATK_ENEMY, 1);
  EXPECT_EQ(e_[0].strongest_hit, 5);
  // The attacker is packed as kind << 14 | number, so mech 2 is 2 << 14 | 2 and enemy 1 is 1 << 14
  // | 1. The second hit of 5 does not replace the first because only a larger hit does.
  EXPECT_EQ(e_[0].strongest_attacker, 2 << 14 | 2);
  hit(0, hit_of(0, 6), ENE_ATK_ENEMY, 1);
  EXPECT_EQ(e_[0].strongest_attacker, 1 << 14 | 1);
  EXPECT_EQ(s_ComtgEvMng.buf.get()[3].attacker_kind, 3);
  // Mech 127 is no attacker; think flag 12 records none; immune types take no stun or burning.
  e_[1].think_flags = ENE_THINK_NO_ATTACKER;
  e_[1].ctrl = ENE_CTRL_NO_STUN;
  // The damage still counts, 100 - 7 = 93, and the burn starts, because the control flag set above
  // holds back only the stun. With no valid attacker the model's hit kind stays 0 and no event is
  // added to the four already there.
  hit(1, hit_of(ENE_HIT_STUN | ENE_HIT_BURN, 7), ENE_ATK_MECH, ENE_NO_ATTACKER);
  EXPECT_EQ(e_[1].hp, 93);
  EXPECT_EQ(e_[1].strongest_hit, 0);
  EXPECT_EQ(e_[1].stun, 0);
  EXPECT_EQ(e_[1].burning, ENE_BURN_FRAMES);
  EXPECT_EQ(g_chr[1].hit_kind, 0);
  EXPECT_EQ(s_ComtgEvMng.count, 4);
  // A mech number above 3 is told nothing.
  hit(1, hit_of(0, 1), ENE_ATK_MECH, 9);
  EXPECT_EQ(s_ComtgEvMng.count, 4);
}

// Each step builds on the hit points left by the one before: 100, 90, then 80. Neither the
// shielded hit nor the hit on the wreck may take any more.
TEST_F(EnemyDamage, PassOnWreckAndShield) {
  e_[0].think_flags = ENE_THINK_PASS_HITS;
  // link[0] = 3 goes with an enemy number in link[1]. Together with the pass flag this makes enemy
  // 2 take the same 10 points as enemy 0.
  e_[0].link[0] = 3, e_[0].link[1] = 2;
  hit(0, hit_of(0, 10));
  EXPECT_EQ(e_[0].hp, 90);
  EXPECT_EQ(e_[2].hp, 90);
  // A link naming no enemy passes nothing on.
  e_[0].link[1] = 200;
  hit(0, hit_of(0, 10));
  EXPECT_EQ(e_[0].hp, 80);
  e_[0].motion = ENE_MOTION_SHIELD;
  // A shielded enemy answers the hit with 40 as the return value. Its hit points are covered by
  // the last check of the test, which still expects 80.
  EXPECT_EQ(hit(0, hit_of(0, 10)), 40);
  e_[0].motion = 0;
  e_[0].ctrl = ENE_CTRL_WRECK;
  hit(0, hit_of(0, 10));
  EXPECT_EQ(e_[0].hp, 80);
}

// Passing must end by itself whatever the links look like. A chain runs to its last enemy, while a
// cycle has to stop at the first enemy that already took this hit.
TEST_F(EnemyDamage, HitsPassAlongALinkChainOnceEach) {
  auto link = [&](int from, int to) {
    e_[from].think_flags = ENE_THINK_PASS_HITS;
    e_[from].link[0] = 3, e_[from].link[1] = uint16_t(to);
  };
  // A chain 0 -> 1 -> 2: every enemy takes the hit once.
  link(0, 1);
  link(1, 2);
  hit(0, hit_of(0, 10));
  EXPECT_EQ(e_[0].hp, 90);
  EXPECT_EQ(e_[1].hp, 90);
  EXPECT_EQ(e_[2].hp, 90);
  // Two enemies naming each other, and one naming itself: the pass is cut where it comes
  // round, with one line. Run in a child so that endless passing shows as a failure here.
  struct Case {
    const char* name;
    int a, b;
    const char* line;
  } cases[] = {
      {"two-enemy cycle", 0, 1, "enemy: 1: linked enemy 0 already took this hit"},
      {"self link", 2, 2, "enemy: 2: linked enemy 2 already took this hit"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Clearing the think flags cuts the links of the chain and of the previous case, so that only
    // the pair under test passes hits on.
    for (int i = 0; i < N; ++i) e_[i].hp = 100, e_[i].think_flags = 0;
    link(k.a, k.b);
    // For the self link both calls write the same values, so one loop body serves both cases.
    link(k.b, k.a);
    EXPECT_EXIT(
        {
          hit(k.a, hit_of(0, 10));
          const bool once = e_[k.a].hp == 90 && e_[k.b].hp == 90;
          std::fflush(stderr);
          std::_Exit(once ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), k.line);
  }
}

TEST_F(EnemyDamage, ALinkCycleIsReportedOncePerCycle) {
  auto link = [&](int from, int to) {
    e_[from].think_flags = ENE_THINK_PASS_HITS;
    e_[from].link[0] = 3, e_[from].link[1] = uint16_t(to);
  };
  auto told = [](const LogCapture& log) { return log.starting("enemy: ").size(); };
  // A machine gun on a pair linked both ways, on either of the two and on an enemy that leads
  // into the pair: one line for the pair, and every round still reaches each enemy once.
  link(0, 1);
  link(1, 0);
  link(2, 0);
  {
    LogCapture log;
    // In each round a hit on 0 or on 1 costs both of them a point, and a hit on 2 costs all three
    // one. Enemies 0 and 1 lose 3 per round, 15 in all, and enemy 2 loses 5, which gives 85, 85
    // and 95.
    for (int round = 0; round < 5; ++round)
      for (int n : {0, 1, 2}) hit(n, hit_of(0, 1));
    EXPECT_EQ(told(log), 1u);
    // The first shot hits enemy 0, passes to 1 and is cut on the way back, so the line names 1 as
    // the reporter. Entering the same cycle later at 1 or from 2 must not add a second line.
    EXPECT_EQ(log.lines()[0].rfind("enemy: 1: linked enemy 0 already took this hit", 0), 0u) << log.lines()[0];
    EXPECT_EQ(e_[0].hp, 85);
    EXPECT_EQ(e_[1].hp, 85);
    EXPECT_EQ(e_[2].hp, 95);
  }
  // Another cycle has its own line.
  link(2, 2);
  {
    LogCapture log;
    for (int round = 0; round < 3; ++round) hit(2, hit_of(0, 1));
    EXPECT_EQ(told(log), 1u);
  }
  // The enemies of a new stage may report again.
  e_ = enemyfix::install(N, {&g_chr[0], &g_chr[1], &g_chr[2]});
  for (int i = 0; i < N; ++i) e_[i].hp = 100;
  link(0, 1);
  link(1, 0);
  LogCapture log;
  for (int round = 0; round < 3; ++round) hit(1, hit_of(0, 1));
  EXPECT_EQ(told(log), 1u);
}

// The stagger threshold drops its fraction: 10.9 acts as 10, so impact 9 does nothing and impact
// 10 staggers for 5 frames. A hit from the front, at z = -1, gives side 1 and one from behind
// gives side 2.
TEST_F(EnemyDamage, StaggerSideAndKnockBack) {
  enemyfix::data(0).stagger = 10.9f;  // threshold 10
  g_chr[0].rot[1] = 0.0f;             // heading pi: the front faces -z
  // The direction has length 2 on purpose. The expected push counts it as length 1, so the speed
  // must not grow with the length of the vector passed in.
  const float dir[4] = {0, 0, 2, 0};
  struct Case {
    uint8_t impact;
    float hit_z;
    int frames, side;
  } cases[] = {{9, -1, 0, 0}, {10, -1, 5, 1}, {30, -1, 21, 1}, {30, 1, 21, 2}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.impact);
    e_[0].hp = 100, e_[0].stagger_frames = 0, e_[0].stagger_side = 0;
    // The push is compared as an absolute value, so each case starts at rest.
    e_[0].velocity[0] = e_[0].velocity[2] = 0.0f;
    const float at[4] = {0, 0, k.hit_z, 1};
    hit(0, hit_of(0, 1, k.impact), ENE_ATK_MECH, 0, dir, at);
    EXPECT_EQ(e_[0].stagger_frames, k.frames);
    EXPECT_EQ(e_[0].stagger_side, k.side);
    // Pushed along the shot plus a sixteenth away from the impact, by frames / 8.
    const float away = k.hit_z < 0 ? 1.0f : -1.0f;
    // For 21 frames the push is 1.0625 x 21 / 8, about 2.79, when hit at z = -1, and 0.9375 x 21 /
    // 8, about 2.46, when hit at z = 1, where the sixteenth works against the shot.
    EXPECT_FLOAT_EQ(e_[0].velocity[2], k.frames ? (1.0f + away / 16.0f) * k.frames * 0.125f : 0.0f);
  }
  // A dying enemy does not stagger.
  e_[0].life = ENE_LIFE_DYING, e_[0].stagger_frames = 0;
  hit(0, hit_of(0, 1, 30));
  EXPECT_EQ(e_[0].stagger_frames, 0);
}

// The fast death needs strictly more than 1.51 x armour: with 100 that is 151, so 152 gives timer
// 1 and 151 still gives the death value, 40. An enemy with no armour points gets timer 1 even in
// class 4. Surplus damage leaves the hit points at 0, not below.
TEST_F(EnemyDamage, KillingHitsStartTheDeath) {
  struct Case {
    const char* name;
    uint16_t damage;
    uint8_t klass;
    int32_t armour;
    int timer;
  } cases[] = {
      {"over 1.51 x armour: fast death", 152, 0, 100, 1},
      {"just under", 151, 0, 100, 40},
      {"class 4 never dies fast", 500, 4, 100, 40},
      {"no armour points", 100, 4, 0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    e_[0] = EnemySt{};
    e_[0].model = &g_chr[0], e_[0].data = &enemyfix::data(0), e_[0].index = 0;
    e_[0].hp = 100, e_[0].damage_class = k.klass;
    enemyfix::data(0).armour = k.armour;
    hit(0, hit_of(0, k.damage), ENE_ATK_ENEMY, 1);
    EXPECT_EQ(e_[0].hp, 0);
    EXPECT_TRUE(e_[0].life & ENE_LIFE_DYING);
    EXPECT_EQ(e_[0].dying_timer, k.timer);
  }
}

// DFene_Kill returns 1 only when it starts a death. An enemy already dying or one with a hidden
// model gives 0, so a death is not counted twice.
TEST_F(EnemyDamage, StartOfDeath) {
  const int dest = ginfo[0].stats.destroyedEnemies;
  spellfix::DrawProbe probe;
  e_[0].voice[1] = 7;
  EXPECT_EQ(DFene_Kill(&e_[0], 12), 1);
  EXPECT_EQ(probe.draws(), 1);  // the death motion, 28 or 29
  EXPECT_TRUE(e_[0].life & ENE_LIFE_DYING);
  EXPECT_EQ(e_[0].dying_timer, 12);
  EXPECT_EQ(e_[0].hp, 0);
  EXPECT_EQ(ginfo[0].stats.destroyedEnemies, dest + 1);
  ASSERT_EQ(spellfix::spawned().size(), 1u);  // the dying effect on the model, no owner
  EXPECT_EQ(spellfix::spawned()[0].def, &(*file_)[ENE_DYING_SPELL]);
  EXPECT_EQ(spellfix::spawned()[0].owner, ENE_NO_ATTACKER);
  // The effect is set to the dying time, 12 frames, to match the enemy's own timer.
  EXPECT_EQ(spellfix::spawned()[0].slot->frame, 12);
  EXPECT_EQ(e_[0].voice[1], ENE_VOICE_NONE);  // the voices were stopped
  EXPECT_EQ(DFene_Kill(&e_[0], 12), 0);  // already dying
  g_chr[1].disp_flags = 0x0004;
  EXPECT_EQ(DFene_Kill(&e_[1], 12), 0);  // hidden
  // Dying time 0: no effect, no count, no draw; dead after the next death step.
  probe = spellfix::DrawProbe();
  spellfix::spawned().clear();
  EXPECT_EQ(DFene_Kill(&e_[2], 0), 1);
  EXPECT_EQ(probe.draws(), 0);
  EXPECT_TRUE(spellfix::spawned().empty());
  EXPECT_EQ(ginfo[0].stats.destroyedEnemies, dest + 1);
  DFene_DeathProc(&e_[2], &g_chr[2]);
  EXPECT_TRUE(e_[2].life & ENE_LIFE_DEAD);
}

// The proc frame counter is cleared only when the procedure really changes. A switch from walk to
// nothing or to the dying procedure resets 17 to 0, while the same pointer before and after keeps
// 17.
TEST_F(EnemyDamage, StartOfDeathInstallsTheDyingProcedure) {
  EnemyProcFn* const walk = [](EnemySt*, StModel*) {};
  int with_dying = -1;
  // Takes the first type whose table row has a dying procedure, so the test is not tied to one
  // type number. The first two cases need type 0 to have none.
  for (int t = 0; t < ENE_TYPES && with_dying < 0; ++t)
    if (DF_ProcTab[t].dying) with_dying = t;
  ASSERT_GE(with_dying, 0);
  EnemyProcFn* const dying = DF_ProcTab[with_dying].dying;
  struct Case {
    const char* name;
    int type;
    EnemyProcFn* before;
    EnemyProcFn* after;
    int frames;
  } cases[] = {
      {"no dying procedure: no proc, frames cleared", 0, walk, nullptr, 0},
      {"no dying procedure and no proc: frames kept", 0, nullptr, nullptr, 17},
      {"dying procedure replaces the proc", with_dying, walk, dying, 0},
      {"dying procedure already running: frames kept", with_dying, dying, dying, 17},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // DFene_Kill refuses an enemy that is already dying, so the life bits left by the previous
    // case must go first.
    e_[0].life = 0;
    e_[0].type = uint16_t(k.type);
    e_[0].proc = k.before;
    e_[0].proc_frames = 17;
    EXPECT_EQ(DFene_Kill(&e_[0], 0), 1);
    EXPECT_EQ(e_[0].proc.get(), k.after);
    EXPECT_EQ(e_[0].proc_frames, k.frames);
  }
}

// Credit is settled in two steps: the killing hit marks the mech and raises its kill count, and
// DFene_DeathProc then fills the destroyed counters from the remembered attacker. Mech 0 counts
// for the player; for the others the killer's team bits against the enemy's pick the mission
// counter.
TEST_F(EnemyDamage, EndOfDeathCreditsTheKiller) {
  CombatRecordOn record;
  struct Case {
    const char* name;
    int kind, who;
    uint16_t killer_team;
    int8_t player22, mission11, mission16;
  } cases[] = {
      {"mech 0", ENE_ATK_MECH, 0, 1, 1, 0, 0},
      {"mech 2, a mission target", ENE_ATK_MECH, 2, 2, 0, 0, 1},
      {"mech 3, not a target", ENE_ATK_MECH, 3, 1, 0, 1, 0},
      {"enemy 1, not a target", ENE_ATK_ENEMY, 1, 1, 0, 1, 0},
      {"no attacker", ENE_ATK_NONE, 0, 1, 0, 0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::memset(s_DestCntChr, 0, sizeof s_DestCntChr);
    e_[0] = EnemySt{};
    e_[0].model = &g_chr[0], e_[0].data = &enemyfix::data(0), e_[0].hp = 5;
    // A hidden model cannot start to die, so the flag is cleared in case the previous death left
    // it set.
    g_chr[0].disp_flags = 0;
    for (int i = 0; i < 4; ++i) g_rk[i].intercept = 0;
    StModel& killer = k.kind == ENE_ATK_ENEMY ? g_chr[k.who] : g_mbody[k.who];
    const uint16_t team = killer.team;
    // The team is changed only for this case and put back at the end of the loop. Team 2 shares a
    // bit with the enemy and team 1 does not.
    killer.team = k.killer_team;
    // With death value 0 the dying timer is 0, so the single DFene_DeathProc call below finishes
    // the death. The 50 points stay under the fast-death limit of 151.
    enemyfix::data(0).death_value = 0;
    enemyfix::data(0).kill_kind = 2;
    // The kill counts are not cleared between cases, so the check compares with the value read
    // before the hit.
    const int kills = Info_GetData(INFO_RK, 6, k.kind == ENE_ATK_MECH ? k.who : 0, 0);
    hit(0, hit_of(0, 50), k.kind, k.who);
    if (k.kind == ENE_ATK_MECH) {
      EXPECT_EQ(g_rk[k.who].intercept & 0x10, 0x10);  // the mech's kill flag
      EXPECT_EQ(Info_GetData(INFO_RK, 6, k.who, 0), kills + 1);
    }
    DFene_DeathProc(&e_[0], &g_chr[0]);
    EXPECT_TRUE(e_[0].life & ENE_LIFE_DEAD);
    EXPECT_EQ(s_DestCntChr[0][10], k.player22);
    EXPECT_EQ(s_DestCntChr[1][10], k.mission11);
    EXPECT_EQ(s_DestCntChr[2][10], k.mission16);
    killer.team = team;
  }
  // Of all the cases only the kill by mech 0 reaches the combat record, at index 2, the type's
  // kill_kind.
  EXPECT_EQ(s_CombatRecord.kills[2], 1u);  // the player's kill, by the type's kill kind
  EXPECT_EQ(Info_GetData(INFO_RK, 7, 2, 0), 1);  // mech 2 shares a team bit with the enemy
  EXPECT_EQ(Info_GetData(INFO_RK, 8, 3, 0), 1);
}

// Enemy 0 is removed and enemy 2 stays as a wreck, and the mission counters are checked after
// each. Dying time 2 lasts through two steps, and the third one ends it.
TEST_F(EnemyDamage, EndOfDeathWreckOrRemoval) {
  enemyfix::data(0).death_spell = 360;
  e_[0].child[0] = &e_[1];
  e_[0].dead = +[](EnemySt* e) { e->sub_state = 77; };
  e_[0].ecm_strength = 100, e_[0].ecm_side = 2;
  EneCtrl_RegistECM(&e_[0]);
  ASSERT_NE(e_[0].ecm_source, 0);
  DFene_Kill(&e_[0], 2);
  // Drops the dying effect that DFene_Kill has just spawned. What is counted after the death steps
  // is then only the type's death spell, which also shows that the child's death adds no effect.
  spellfix::spawned().clear();
  // Read after DFene_Kill, so the drop by one is known to come from the end of the death and not
  // from its start.
  const int alive = Info_GetData(INFO_MISSION, 7, 0, 0);
  DFene_DeathProc(&e_[0], &g_chr[0]);
  DFene_DeathProc(&e_[0], &g_chr[0]);
  EXPECT_FALSE(e_[0].life & ENE_LIFE_DEAD);  // counting down
  DFene_DeathProc(&e_[0], &g_chr[0]);
  EXPECT_TRUE(e_[0].life & ENE_LIFE_DEAD);
  EXPECT_EQ(e_[0].sub_state, 77);
  EXPECT_EQ(e_[0].ecm_source, 0);
  EXPECT_TRUE(e_[1].life & ENE_LIFE_DYING);  // the child dies with it
  EXPECT_EQ(Info_GetData(INFO_MISSION, 7, 0, 0), alive - 1);
  EXPECT_EQ(Info_GetData(INFO_MISSION, 5, 0, 0), 1);
  ASSERT_EQ(spellfix::spawned().size(), 1u);
  EXPECT_EQ(spellfix::spawned()[0].def, &(*file_)[360]);
  DFene_DeathProc(&e_[0], &g_chr[0]);  // never twice
  EXPECT_EQ(Info_GetData(INFO_MISSION, 5, 0, 0), 1);

  // A type that keeps wrecks: the model stays and takes no more hits.
  enemyfix::data(2).flags = EDATA_F_KEEP_WRECK;
  enemyfix::data(2).death_spell = 0;
  e_[2].life |= ENE_LIFE_NO_DROP;
  DFene_Kill(&e_[2], 0);
  DFene_DeathProc(&e_[2], &g_chr[2]);
  EXPECT_FALSE(e_[2].life & ENE_LIFE_DEAD);
  EXPECT_TRUE(e_[2].ctrl & ENE_CTRL_WRECK);
  EXPECT_EQ(g_chr[2].team & 0x5001, 0x5001);
  EXPECT_EQ(Info_GetData(INFO_MISSION, 5, 0, 0), 1);  // the wreck's model is no longer a target
  EXPECT_EQ(Info_GetData(INFO_MISSION, 4, 0, 0), 1);
}

// Both classes end the process with code 70, so each call runs in a child process and the message
// is matched there. Class 2 names chr_damage_calc2 and class 1 names chr_damage_calc3. The fixture
// is not needed because the records are built by hand.
TEST(EnemyDamageDeath, ClassesOneAndTwoAreNotCarried) {
  static EnemyDataSt d;
  static EnemySt e;
  for (uint8_t klass : {1, 2}) {
    d = EnemyDataSt{};
    d.armour = 10;
    e = EnemySt{};
    e.data = &d;
    e.hp = 10;
    e.damage_class = klass;
    const EneHitSt h = hit_of(0, 1);
    EXPECT_EXIT(Enemy_SFXHit(&e, &h, nullptr, nullptr, 0, 0), ::testing::ExitedWithCode(70),
                klass == 2 ? "chr_damage_calc2" : "chr_damage_calc3");
  }
}

// Each step works on the excess, input + residue - threshold, with the threshold cut to 100. A
// quarter of it is taken off as gain, and the gauge moves by twice that quarter.
TEST_F(EnemyDamage, HeatGaugeResidueAndOverheat) {
  g_asmparam[ENE_HEAT_ASMPARAM + 0] = 0.25f;  // gain
  g_asmparam[ENE_HEAT_ASMPARAM + 1] = 2.0f;   // gauge gain
  g_asmparam[ENE_HEAT_ASMPARAM + 2] = -10.0f; // gauge floor
  g_asmparam[ENE_HEAT_ASMPARAM + 3] = 3.0f;   // damage per point over
  EnemyDataSt& d = enemyfix::data(0);
  d.heat_threshold = 100.7f;
  d.overheat = 50;
  EnemySt& e = e_[0];
  e.heat_input = 200;
  // Excess 200 - 100 = 100 and the gain is 25. The gauge rises to 50, which is not over the
  // overheat limit of 50, so no damage follows.
  DFene_HeatProc(&e, &g_chr[0]);  // excess 100: gauge + 2 x 25, residue 75
  EXPECT_EQ(e.heat, 50);
  EXPECT_EQ(e.residual_heat, 75);
  EXPECT_EQ(e.heat_input, 0);
  EXPECT_EQ(e.hp, 100);
  // Only the residue is left: 75 - 100 = -25, a quarter is -6.25 and the gauge moves by -12.5.
  // 37.5 is stored as 37, and a negative excess leaves no residue.
  DFene_HeatProc(&e, &g_chr[0]);  // excess -25: gauge - 12.5
  EXPECT_EQ(e.heat, 37);
  EXPECT_EQ(e.residual_heat, 0);
  e.heat = 0;
  DFene_HeatProc(&e, &g_chr[0]);  // floor
  EXPECT_EQ(e.heat, -10);
  e.heat = 60;
  e.residual_heat = 100;
  // Residue 100 exactly meets the threshold, so the gauge stays at 60. The 10 points over the
  // limit cost 10 x 3 = 30 hit points.
  DFene_HeatProc(&e, &g_chr[0]);  // 60 over 50: 30 damage from no attacker
  EXPECT_EQ(e.hp, 70);
  EXPECT_EQ(g_chr[0].hit_kind, 0);
  // A huge gauge saturates both conversions; a type without a threshold has no heat.
  e.heat = 32000, e.heat_input = 1 << 30, e.residual_heat = 0, e.hp = 60000;
  // The gauge stops at 32767. The damage would be (32767 - 50) x 3 = 98151, more than 16 bits
  // hold, and is capped at 65535, still enough to take all 60000 hit points.
  DFene_HeatProc(&e, &g_chr[0]);
  EXPECT_EQ(e.heat, 32767);
  EXPECT_EQ(e.hp, 0);  // 65535 points
  e_[1].heat_input = 500;
  DFene_HeatProc(&e_[1], &g_chr[1]);
  EXPECT_EQ(e_[1].heat, 0);
  EXPECT_EQ(e_[1].heat_input, 500);
}

// The delay grows with the noise above the enemy's resistance and stops at 50 frames. While there
// is noise to feel, each call makes exactly one random draw, whether or not it sparks.
TEST_F(EnemyDamage, EcmDelaysFireAndSparksOneInFive) {
  EnemySt& e = e_[0];
  (*file_)[ENE_SPELL_ECM] = spellfix::def(3);
  e.ecm_side = 1, e.ecm_resistance = 100;
  const int id = EcmField_RegisterEcm(ECM_KIND_STAGE, 2, 0, 600);
  ASSERT_NE(id, 0);
  // The field is run for 100 steps before its level is read, and the check below makes sure that
  // it stands at the full 600 before any delay is measured.
  for (int i = 0; i < 100; ++i) EcmField_Exec();
  ASSERT_EQ(EcmField_GetEcmNoiseLv(1), 600);
  int sparks = 0;
  for (int i = 0; i < 500; ++i) {
    spellfix::DrawProbe probe;
    DFene_EcmProc(&e, &g_chr[0]);
    ASSERT_EQ(probe.draws(), 1);
  }
  for (const spellfix::Spawned& x : spellfix::spawned()) {
    // The pool may hold other effects, so only those made from the ECM entry are counted. One in
    // five of 500 calls is 100 on average, and the bounds of 60 and 140 leave room for chance.
    if (x.def != &(*file_)[ENE_SPELL_ECM]) continue;
    EXPECT_EQ(x.owner, ENE_NO_ATTACKER);
    ++sparks;
  }
  EXPECT_FLOAT_EQ(e.reaction_delay, 25.0f);  // (600 - 100) / 1000 of 50 frames
  EXPECT_GT(sparks, 60);
  EXPECT_LT(sparks, 140);
  // Noise over resistance is now 2600, which would give 130 frames, so this reaches the cap. With
  // resistance 600 nothing is left over, and then there is neither a delay nor a draw.
  e.ecm_resistance = -2000;
  DFene_EcmProc(&e, &g_chr[0]);
  EXPECT_FLOAT_EQ(e.reaction_delay, 50.0f);  // at most 50
  e.ecm_resistance = 600;
  spellfix::DrawProbe probe;
  DFene_EcmProc(&e, &g_chr[0]);
  EXPECT_EQ(e.reaction_delay, 0.0f);
  EXPECT_EQ(probe.draws(), 0);
}

}  // namespace
