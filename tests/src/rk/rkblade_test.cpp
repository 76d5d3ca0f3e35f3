// The melee blade: starting a swing and its energy, the swing's steps with the second swing, the
// hit window and stagger, the wave, the guard knock-back and the turn towards a locked target.
#include "src/rk/rkblade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "lib/vu0/vu0.h"
#include "src/lib/calc.h"
#include "src/enemy/enemy.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/main/sinfo.h"
#include "src/rk/rkeff.h"
#include "src/stage/stage.h"
#include "tests/support/combat_record.h"
#include "tests/support/rk_blade_fixture.h"
#include "tests/support/rk_rig.h"
#include "tests/support/spell_rig.h"

namespace {

// Swings are played frame by frame on a mech rig whose part parameters, leg row and blade segments
// are filled in by hand. SetUp writes the parameter blocks first and runs rkblade_Init last, and
// the tests read the loaded values back through p(). A test starts a swing through one of the
// rkblade_ActSet calls or the fire button; play() then moves the body motion and the action
// machine on together and returns the peak number of collision objects. The rigs, the blocks and
// g_asmparam are shared between tests, so a change made in one has to be undone or set up anew for
// the next.
RkRig rig, other;
alignas(16) RkPlayerParamSt g_parts;
alignas(16) uint8_t g_spell[192];
RkLegRowSt g_leg;
StModel g_target;
float g_saved_param[ASMPARAM_ENTRIES];

class MeleeBlade : public ::testing::Test {
 protected:
  void SetUp() override {
    g_spell[0] = 1;  // kind 1
    spellfix::pool_begin();
    std::memcpy(g_saved_param, g_asmparam, sizeof g_asmparam);
    // These entries live in a global table, which is why the whole table is copied aside first.
    // Entry 131 is the damage rate that the parameter test raises.
    for (int n : {65, 121, 122, 131}) g_asmparam[n] = 1.0f;
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    bladefix::fresh_manager();
    other.init(1);
    other.body.kind = MODEL_KIND_MECH;
    rig.init(0);
    std::memset(static_cast<void*>(&g_parts), 0, sizeof g_parts);
    RkAsmParamSt& a = m()->asmp;
    a.asm_params = &g_parts;
    a.asm_parts[13] = 12004;  // the left-hand part
    a.left_hand_kind = 0;
    a.arm_ow_rate = 1.0f;
    a.speed_ow_rate = 1.0f;
    a.blade_boost[0] = 3.0f;
    a.blade_boost[1] = 0.5f;
    m()->energy = 1000;
    m()->input_free = 1;
    RkBladeValuesSt v{};
    // The price of one swing: from the 1000 set above, a started swing leaves 950.
    v.energy = 50;
    // Becomes the cooldown after a swing, counted down by rkblade_UpdateTime.
    v.recovery = 20;
    v.guard = 3;
    v.reach = 2.0f;
    bladefix::set_damage(v.hit, 100);
    bladefix::write_values(&g_parts.arm_left, RK_BLADE_VALUES_ARM_LEFT, v);
    // The swing's values are spread over two blocks: cost, recovery, reach and damage are in the
    // left arm's, the wind-ups and the rate go into this one.
    RkBladeValuesSt arms{};
    arms.windup[0] = arms.windup[1] = 2;
    arms.rate = 100;
    bladefix::write_values(&g_parts.arms, RK_BLADE_VALUES_ARMS, arms);
    a.leg_row = &g_leg;
    for (int at : {42, 46}) {
      const uint16_t w[2] = {5, 9};
      std::memcpy(g_leg.b + at, w, 4);
    }
    bladefix::tip(m()->obj_mtx[26], 0.0f, -10.0f, 0.0f);
    bladefix::tip(m()->obj_mtx[27], 0.0f, -10.0f, 0.0f);
    rkeff_RegisterBlade(RkCtrl_GetEffect(m()), 0, 6, 2, &m()->obj_mtx[26]);
    rkeff_RegisterBlade(RkCtrl_GetEffect(m()), 1, 6, 2, &m()->obj_mtx[27]);
    ASSERT_EQ(rkblade_Init(rkblade_Of(m()), m()), 1);
    g_target = StModel{};
    Lock_Init();
  }
  // Copies back the parameter table as the latest SetUp saved it, and empties the lock list, which
  // may still point at g_target.
  void TearDown() override {
    Lock_Init();
    std::memcpy(g_asmparam, g_saved_param, sizeof g_asmparam);
    s_mng = nullptr;
  }
  static RkPlayerSt* m() { return rig.m; }
  static RkPartsBladePrivateSt* p() { return rkblade_Of(m())->priv.get(); }
  // The tests watch slot 0 to see the hit window: its id is negative while the window is shut and
  // 0 or more while a collision object is out.
  static const RkBladeSlotSt& slot(int n) { return RkCtrl_GetEffect(m())->blade[n]; }
  // One frame of the action machine with the body motion at `frame`.
  static void frame(int body_frame, uint16_t held = 0) {
    // Written before the rig runs, so that the action machine sees the new motion frame within the
    // same step.
    rig.body.objects.get()[1].frame = uint16_t(body_frame);
    rig.frame(held);
  }
  // Plays frames (the body motion advancing one frame each) while `more` holds; the most
  // collision objects alive at once.
  template <class F>
  static int play(F more, int limit = 80) {
    int most = 0;
    // The condition is tested before each frame and the objects are counted after it. The limit
    // ends the loop if a swing hangs, so the caller's check of the action fails instead of the
    // test running forever. The motion restarts at frame 0 on each call.
    for (int f = 0; f < limit && more(); ++f) {
      frame(f);
      most = std::max(most, bladefix::live_objects());
    }
    return most;
  }
  static bool swinging() {
    const int a = m()->action;
    return a == RKACT_GNDBLADE || a == RKACT_GNDWBLADE || a == RKACT_FLYBLADE || a == RKACT_FLYWBLADE;
  }
};

TEST_F(MeleeBlade, ParametersComeFromTheLeftHandPart) {
  EXPECT_EQ(p()->energy, 50);
  EXPECT_EQ(p()->recovery, 20);
  EXPECT_FLOAT_EQ(p()->reach, 2.0f);
  EXPECT_EQ(bladefix::damage(p()->hit_ground), 100);
  uint32_t mode;
  // The mode is the first four bytes of the lock block, copied out so that neither alignment nor
  // type matters.
  std::memcpy(&mode, p()->lock, 4);
  EXPECT_EQ(mode, RKBLADE_LOCK_MODE);
  EXPECT_EQ(rkblade_IsReady(rkblade_Of(m())), 1);
  // Out-of-range damage scaling keeps the low 16 bits; from 2^31 on it is 65535.
  struct Case {
    float rate;
    uint16_t damage;
  };
  // Init starts from the part's 100 each time, so the rates do not build up. 100 * 2 = 200; 100 *
  // 700 = 70000, which keeps 70000 - 65536 = 4464; 100 * 3.0e7 = 3.0e9 lies beyond 2^31 =
  // 2147483648 and gives 65535.
  for (const Case c : {Case{2.0f, 200}, Case{700.0f, uint16_t(70000)}, Case{3.0e7f, 65535}}) {
    g_asmparam[131] = c.rate;
    m()->asmp.assembly_flags = 0x400;
    rkblade_Init(rkblade_Of(m()), m());
    EXPECT_EQ(bladefix::damage(p()->hit_ground), c.damage) << c.rate;
  }
}

TEST_F(MeleeBlade, ASwingNeedsEnergyAndAnIdleArmBlade) {
  struct Case {
    const char* name;
    int energy;
    uint8_t arm_stage;
    int result, action, energy_after;
  };
  // The energy shows the order of the checks. With 40 against a cost of 50 nothing is drawn, but a
  // busy arm blade refuses the swing after the 50 have gone, leaving 950.
  for (const Case c : {Case{"ready", 1000, 0, 1, RKACT_GNDBLADE, 950}, Case{"no energy", 40, 0, 0, RKACT_STOP, 40},
                       Case{"arm blade busy", 1000, 1, 0, RKACT_STOP, 950}}) {
    SCOPED_TRACE(c.name);
    RK_SetAction(m(), RKACT_STOP);
    m()->energy = c.energy;
    m()->weapon_sel[WEP_SEL_RBLADE] = c.arm_stage;
    EXPECT_EQ(rkblade_ActSetGndBlade(m()), c.result);
    EXPECT_EQ(m()->action, c.action);
    EXPECT_EQ(m()->energy, c.energy_after);
  }
}

TEST_F(MeleeBlade, AMissStillCountsTheShotAndSetsTheCooldown) {
  CombatRecordOn record;
  ASSERT_EQ(rkblade_ActSetGndBlade(m()), 1);
  // One object at most: the window opened, although nothing was there to be struck.
  EXPECT_EQ(play(swinging), 1);
  EXPECT_EQ(m()->action, RKACT_BLADEFREEZE);
  EXPECT_EQ(s_CombatRecord.weapon[0].id, 12004);
  EXPECT_EQ(s_CombatRecord.weapon[0].shots, 1u);
  EXPECT_EQ(s_CombatRecord.weapon[0].hits, 0u);
  EXPECT_EQ(p()->cooldown, 20);
  EXPECT_EQ(rkblade_IsReady(rkblade_Of(m())), 0);
  // Each call takes one off the cooldown, so the 20 from the part's recovery need exactly these 20
  // calls.
  for (int f = 0; f < 20; ++f) rkblade_UpdateTime(rkblade_Of(m()));
  EXPECT_EQ(rkblade_IsReady(rkblade_Of(m())), 1);
  EXPECT_EQ(bladefix::live_objects(), 0);
  EXPECT_EQ(slot(0).id, -1);
}

TEST_F(MeleeBlade, TheWindowStaysShutWhileStaggered) {
  for (const int stagger : {0, 4}) {
    SCOPED_TRACE(stagger);
    // A fresh manager for each pass keeps objects of the earlier swing out of the count.
    bladefix::fresh_manager();
    RK_SetAction(m(), RKACT_STOP);
    m()->stagger_frames = int16_t(stagger);
    ASSERT_EQ(rkblade_ActSetGndBlade(m()), 1);
    EXPECT_EQ(play(swinging), stagger ? 0 : 1);
  }
}

TEST_F(MeleeBlade, AtMostOneWavePerSwing) {
  m()->asmp.left_hand_kind = 1;
  // Written straight into the loaded block, since Init has already run.
  p()->wave[0].spell = g_spell;
  bladefix::set_damage(p()->wave[0].hit, 40);
  // Set after Init, so the factor has to be applied when the wave is launched: 40 * 2 = 80.
  m()->asmp.arm_ow_rate = 2.0f;
  ASSERT_EQ(rkblade_ActSetGndBlade(m()), 1);
  play(swinging);
  ASSERT_EQ(spellfix::spawned().size(), 1u);
  const spellfix::Spawned& c = spellfix::spawned()[0];
  EXPECT_EQ(c.def, g_spell);
  EXPECT_EQ(c.flags, 0x200u);
  EXPECT_EQ(c.weapon_id, 12004u);
  EXPECT_EQ(bladefix::damage(static_cast<uint8_t*>(c.hit)), 80);
  // A plain blade launches none.
  spellfix::spawned().clear();
  m()->asmp.left_hand_kind = 0;
  p()->cooldown = 0;
  ASSERT_EQ(rkblade_ActSetGndBlade(m()), 1);
  play(swinging);
  EXPECT_TRUE(spellfix::spawned().empty());
}

TEST_F(MeleeBlade, ASecondSwingChainsOnlyWhenAskedBeforeTheDecision) {
  struct Case {
    uint16_t ask_at_step;
    int second;
  };
  // Both requests are accepted, but only the one made during the lunge leads to a second swing.
  // That one pays twice, 1000 - 2 * 50 = 900; the late one costs nothing extra and leaves 950.
  for (const Case c : {Case{RKBLADE_LUNGE, 1}, Case{RKBLADE_FINISH, 0}}) {
    SCOPED_TRACE(c.ask_at_step);
    RK_SetAction(m(), RKACT_STOP);
    m()->energy = 1000;
    ASSERT_EQ(rkblade_ActSetGndBlade(m()), 1);
    bool asked = false;
    int seen = 0;
    play([&] {
      if (!asked && m()->act_step == c.ask_at_step) asked = rkblade_ActSetGndWblade(m()) == 1;
      // The swing number is read only after the setup step, so that a 1 left by the first case is
      // not taken for a second swing in the next.
      if (m()->act_step != RKBLADE_SETUP) seen = std::max(seen, p()->swing_no);
      return swinging();
    });
    EXPECT_TRUE(asked);
    EXPECT_EQ(seen, c.second);
    EXPECT_EQ(m()->action, RKACT_BLADEFREEZE);
    EXPECT_EQ(m()->energy, c.second ? 900 : 950);
  }
}

TEST_F(MeleeBlade, AGuardingShieldThrowsTheAttackerBack) {
  CombatRecordOn record;
  for (const bool shield : {false, true}) {
    SCOPED_TRACE(shield);
    bladefix::fresh_manager();
    RK_SetAction(m(), RKACT_STOP);
    other.m->shield_up = shield ? 1 : 0;
    other.m->asmp.shield_byte = 255;
    other.m->asmp.shield_angle[0] = other.m->asmp.shield_angle[1] = CALC_PI;
    ASSERT_EQ(rkblade_ActSetGndBlade(m()), 1);
    // Stops at the first frame with the window open. It also stops if the swing ends without one,
    // which the assertion below catches.
    play([] { return slot(0).id < 0 && swinging(); });
    ASSERT_GE(slot(0).id, 0);
    // The combat record runs on through both passes, so the hit is checked as a difference.
    const uint32_t hits = s_CombatRecord.weapon[0].hits;
    // The hit callback is called by hand, naming mech 1, the slot that other was set up with. A
    // guarded blow still counts as a hit; only the attacker's action differs.
    EXPECT_EQ(bladefix::hit(slot(0), &other.body, COLL_HIT_MECH | 1), 1);
    EXPECT_EQ(m()->action, shield ? RKACT_GNDDAMAGE : RKACT_GNDBLADE);
    EXPECT_EQ(s_CombatRecord.weapon[0].hits, hits + 1);
    EXPECT_EQ(p()->hit_count, 1);
    RK_SetAction(m(), RKACT_STOP);
  }
}

TEST_F(MeleeBlade, AStageObjectOnALivingEnemyIsTheSwingsHitOnce) {
  alignas(16) static StModel objs[1];
  static ArraySt entry;
  alignas(16) static EnemySt enemies[2];
  Memm_InitGeneralBuffer();
  Info_Reset();
  const int players = NowPlayerNum;
  NowPlayerNum = 2;
  ASSERT_EQ(Info_CreateData(INFO_RK, 4), 1);
  Obj = objs;
  STAGE_ModelNum[MODEL_KIND_OBJECT] = 1;
  Enemy = enemies;
  EnemyNum = 2;
  struct Case {
    uint16_t attach;  // character 1 (object 0 of it), none, or a character with no enemy
    uint8_t life;
    bool counts;
  } cases[] = {{1, 0, true}, {0, 0, false}, {1, ENE_LIFE_DYING, false}, {1, ENE_LIFE_DEAD, false}, {5, 0, false}};
  int counted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attach * 1000 + c.life);
    bladefix::fresh_manager();
    RK_SetAction(m(), RKACT_STOP);
    objs[0] = StModel{};
    objs[0].kind = MODEL_KIND_OBJECT;
    objs[0].placement = &entry;
    objs[0].durability = 1000;
    entry = ArraySt{};
    entry.attach = c.attach;
    enemies[1] = EnemySt{};
    enemies[1].life = c.life;
    ASSERT_EQ(rkblade_ActSetGndBlade(m()), 1);
    play([] { return slot(0).id < 0 && swinging(); });
    ASSERT_GE(slot(0).id, 0);
    // Struck twice in one swing, with the model kind in the top four bits and object 0 below. Both
    // calls land, yet the total below may rise by one at most.
    for (int k = 0; k < 2; ++k) EXPECT_EQ(bladefix::hit(slot(0), &objs[0], int32_t(MODEL_KIND_OBJECT) << 28), 1);
    EXPECT_EQ(slot(0).hit_flags & 1, c.counts ? 1 : 0);
    counted += c.counts ? 1 : 0;
    // The info counters are not cleared between passes, so the expected value is a running total:
    // 1 after the first case and still 1 after the last.
    EXPECT_EQ(Info_GetData(INFO_RK, 5, 0, 0), counted);
    EXPECT_LT(objs[0].durability, 1000);  // the map hit lands either way
    RK_SetAction(m(), RKACT_STOP);
  }
  // These globals point at this test's own arrays and must not be left for later tests.
  Obj = nullptr;
  STAGE_ModelNum[MODEL_KIND_OBJECT] = 0;
  Enemy = nullptr;
  EnemyNum = 0;
  NowPlayerNum = players;
  Info_Reset();
}

// A lockable model at (100, 0, 0), to the right of a mech facing -z, inside the FCS's sight.
void place_target() {
  g_target.pos[0] = 100.0f;
  g_target.pos[3] = 1.0f;
  ASSERT_EQ(DF_SetTargetObjectModel(&g_target), 1);
  // The sight has to take in a target 100 units away and a quarter turn off the heading.
  g_parts.fcs.sight[0].range = 500.0f;
  g_parts.fcs.sight[0].angle[0] = 30;
  g_parts.fcs.sight[0].angle[1] = 100;
}

TEST_F(MeleeBlade, TheSwingTurnsTowardsTheLockedTarget) {
  // On the ground towards the target; in the air towards its lead point, which for a target
  // whose movement the blade lock does not track is the target itself.
  for (bool air : {false, true}) {
    SCOPED_TRACE(air);
    SetUp();
    place_target();
    // Run again because place_target changed the sight after SetUp had already run Init.
    ASSERT_EQ(rkblade_Init(rkblade_Of(m()), m()), 1);
    if (air) m()->air = 1;
    ASSERT_EQ(air ? rkblade_ActSetFlyBlade(m()) : rkblade_ActSetGndBlade(m()), 1);
    frame(0);
    EXPECT_EQ(m()->lock.slot[0].target.get(), &g_target);
    EXPECT_NEAR(std::fabs(m()->rot[1]), 0.05f, 1e-6f);  // at most turn_max a frame
    // The target is pi/2 = 1.571 away and the first frame covered 0.05. At up to 1.0 a frame the
    // remaining 1.521 takes two frames, so the three below are enough.
    m()->asmp.turn_max = 1.0f;
    for (int f = 1; f < 4; ++f) frame(f);
    // Facing the target: the heading's forward axis points along +x.
    alignas(16) float r[4][4], v[4];
    alignas(16) const float ahead[4] = {0.0f, 0.0f, -1.0f, 0.0f};
    sceVu0UnitMatrix(r);
    // Turning the forward axis checks the direction as well, which the absolute value above leaves
    // open.
    sceVu0RotMatrixY(r, r, m()->rot[1]);
    sceVu0ApplyMatrix(v, r, ahead);
    EXPECT_NEAR(v[0], 1.0f, 1e-3f);
    EXPECT_NEAR(v[2], 0.0f, 1e-3f);
    TearDown();
  }
}

TEST_F(MeleeBlade, TheWeaponArmsBladeSwingsOnTheFireButtonWithoutDrawingEnergy) {
  m()->asmp.asm_flags |= 0x8;
  RkBladeValuesSt arms{};
  // A real cost, so that a swing which drew it would leave 950 and fail the energy check.
  arms.energy = 50;
  arms.windup[0] = arms.windup[1] = 2;
  arms.rate = 100;
  bladefix::set_damage(arms.hit, 100);
  bladefix::write_values(&g_parts.arms, RK_BLADE_VALUES_ARMS, arms);
  ASSERT_EQ(rkblade_Init(rkblade_Of(m()), m()), 1);
  _weapon_st* w = &m()->asmp.weapon[0];
  *w = _weapon_st{};
  w->part_id = 2001;
  w->position = WEP_POS_ARMS;
  w->spell_index = -1;
  m()->asmp.weapon_count = 1;
  // Runs after the weapon entry and the count are filled in, and gives this weapon endless
  // ammunition.
  ASSERT_EQ(rk_weaponctrl_init(m(), 0), 1);
  EXPECT_EQ(w->ammo, WEP_AMMO_ENDLESS);
  RkWep_EquipWeapon(m(), 0);
  rig.state(K(6));
  RkWep_Exec(m());
  EXPECT_EQ(m()->action, RKACT_GNDBLADE);
  EXPECT_EQ(p()->wblade, 1);
  EXPECT_EQ(m()->energy, 1000);
  // The weapon-arm swing shows no hit segment of its own.
  EXPECT_EQ(play(swinging), 0);
}

}  // namespace
