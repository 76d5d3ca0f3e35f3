// The back cannon: the stance rule, the charge and the timing of the first shot, rounds running
// out mid-shot, the push and the body's kick, the glow and the shells.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/libc/libc.h"
#include "src/gfx/model.h"
#include "src/main/myinfo.h"
#include "src/rk/rkptsres.h"
#include "src/rk/rkwep.h"
#include "src/sound/sndse.h"
#include "src/sfx/magic.h"
#include "tests/support/magic_rig.h"
#include "tests/support/rk_rig.h"
#include "tests/support/spell_rig.h"

namespace {

RkRig rig;
alignas(16) uint8_t g_spell[192], g_magic[320], g_set[64];
alignas(16) RkPlayerParamSt g_parts;
alignas(16) float g_eject_src[4][4];
float g_saved_param[ASMPARAM_ENTRIES];
alignas(16) StModel g_target;

constexpr uint16_t FIRE = K(6);

class Cannon : public ::testing::Test {
 protected:
  void SetUp() override {
    magicfix::pool_begin();
    g_spell[0] = 1;  // kind 1
    // The weapon's effect head lists its one projectile record and its one effect record.
    auto* head = reinterpret_cast<_stSfxCombHead*>(g_set);
    head->spells = 1;
    head->spell = g_spell;
    head->magics = 1;
    head->magic = g_magic;
    spellfix::pool_begin();
    DF_SND2_Reset();
    std::memcpy(g_saved_param, g_asmparam, sizeof g_asmparam);
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    rig.init();
    m()->input_free = 1;
    std::memset(static_cast<void*>(&g_parts), 0, sizeof g_parts);
    m()->asmp.asm_params = &g_parts;
    ps2_srand(1);
  }
  void TearDown() override {
    std::memcpy(g_asmparam, g_saved_param, sizeof g_asmparam);
  }
  static RkPlayerSt* m() { return rig.m; }
  static _rk_weaponctrl* slot() { return &m()->weapon[0]; }
  // A cannon on the left back: one round per shot, one shot per cycle, a back-part glow.
  static _weapon_st* cannon(uint16_t asm_flags, int charge = 0, int ammo = 10) {
    m()->asmp.asm_flags = asm_flags;
    _weapon_st* w = &m()->asmp.weapon[0];
    std::memset(static_cast<void*>(w), 0, sizeof *w);
    w->part_id = 10005;
    w->kind = WEP_KIND_CANNON;
    w->position = 1;
    w->ammo = w->magazine = uint16_t(ammo);
    w->spells_per_shot = 1;
    w->shots_per_trigger = 1;
    w->burst_cycles = 1;
    w->reload = 30;
    w->charge_frames = uint8_t(charge);
    w->spell_index = 0;
    w->spell = g_spell;
    w->magic = g_magic;
    w->effect_set = g_set;
    w->magic_index = -1;
    w->recoil_class = 43;
    m()->asmp.weapon_count = 1;
    return w;
  }
  static void arm() {
    RkWep_InitAllWeapons(m());
    RkWep_EquipWeapon(m(), 0);
  }
  static void frame(uint16_t held) {
    rig.state(held);
    RkWep_SelectWeapon(m());
    RkWep_Exec(m());
  }
  static size_t shots() { return spellfix::spawned().size(); }
  // Frames after the triggering one until the first projectile left.
  static int frames_to_first_shot() {
    frame(FIRE);
    for (int f = 1; f < 40; ++f) {
      frame(0);
      if (shots() > 0) return f;
    }
    return -1;
  }
};

TEST_F(Cannon, StanceRuleOnEquipAndTrigger) {
  // Legs that fire while moving deploy at once and never kneel.
  cannon(0x2);
  arm();
  EXPECT_EQ(slot()->state_proc.get(), &cannon_manage);
  EXPECT_EQ(frames_to_first_shot(), 3);
  EXPECT_EQ(m()->action, RKACT_STOP);
  // Other legs wait for the trigger, which drops them into the stance.
  spellfix::spawned().clear();
  cannon(0x0);
  arm();
  EXPECT_EQ(slot()->state_proc.get(), &waiting_cannon);
  frame(FIRE);
  EXPECT_EQ(m()->action, RKACT_CANNON_SET);
  EXPECT_EQ(slot()->state_proc.get(), &cannon_manage);
  EXPECT_EQ(shots(), 0u);
}

TEST_F(Cannon, TriggerInTheAirWithoutTheAirAbilityClearsTheLocksAndIsIgnored) {
  cannon(0x2);
  arm();
  m()->air = 1;
  for (int f = 0; f < 6; ++f) {
    m()->lock.slot[0].target = &g_target;
    m()->lock.slot[0].flags = LOCK_LOCKED;
    frame(f % 2 ? 0 : FIRE);
    EXPECT_EQ(m()->lock.slot[0].target.get(), nullptr);
  }
  EXPECT_EQ(slot()->state_proc.get(), &cannon_manage);
  EXPECT_EQ(shots(), 0u);
  // With the air ability the same trigger fires.
  m()->asmp.asm_flags |= 0x4;
  EXPECT_EQ(frames_to_first_shot(), 3);
}

TEST_F(Cannon, ChargeDelaysTheFirstShotAndSoundsOnce) {
  struct Case {
    int charge, first_shot, sounds;
  };
  for (const Case c : {Case{0, 3, 0}, Case{1, 3, 1}, Case{4, 6, 1}}) {
    SCOPED_TRACE(c.charge);
    spellfix::spawned().clear();
    DF_SND2_Reset();
    cannon(0x2, c.charge);
    arm();
    EXPECT_EQ(frames_to_first_shot(), c.first_shot);
    EXPECT_EQ(DF_SND2_CallCounts().point, c.sounds);
  }
}

TEST_F(Cannon, PushAndBodyKickAtTheCycleEnd) {
  g_asmparam[107] = 0.1f;
  g_asmparam[108] = 5.0f;
  m()->asmp.walk_max = 3.0f;
  struct Case {
    uint32_t option;
    uint8_t recoil;
    bool push;
    float scale;
  };
  for (const Case c : {Case{0, 43, true, -30.0f}, Case{0, 64, true, -30.0f}, Case{0, 32, true, -22.5f},
                       Case{0x80, 43, false, -9.0f}}) {
    SCOPED_TRACE(int(c.recoil));
    spellfix::spawned().clear();
    _weapon_st* w = cannon(0x2);
    w->recoil_class = c.recoil;
    m()->asmp.option_flags = c.option;
    std::memset(m()->velocity, 0, sizeof m()->velocity);
    std::memset(static_cast<void*>(m()->react), 0, sizeof m()->react);
    arm();
    ASSERT_EQ(frames_to_first_shot(), 3);
    EXPECT_EQ(m()->velocity[0] != 0.0f || m()->velocity[2] != 0.0f, c.push);
    const RkJointReactSt& r = m()->react[3];
    // Two thirds of the wait left from 255 after three counted frames.
    EXPECT_EQ(r.duration, 252 * 2 / 3);
    EXPECT_FLOAT_EQ(r.vec[0], 1.0f);
    EXPECT_FLOAT_EQ(r.vec[1], c.scale);
    EXPECT_EQ(slot()->wait, 29);  // the reload, counted once
  }
}

TEST_F(Cannon, RunningOutOfRoundsMidShotEndsTheCycleWithoutAKick) {
  _weapon_st* w = cannon(0x2, 0, 2);
  w->spells_per_shot = 3;
  arm();
  ASSERT_EQ(frames_to_first_shot(), 3);
  EXPECT_EQ(shots(), 2u);  // the rounds that left stay
  EXPECT_EQ(slot()->wait, 0);
  EXPECT_EQ(slot()->state_proc.get(), &cannon_manage);
  EXPECT_EQ(m()->react[3].duration, 0);
  EXPECT_EQ(slot()->burst_count, 0);
}

TEST_F(Cannon, GlowWhileReadyKilledByEachTriggerAndShownAgain) {
  cannon(0x2);
  arm();
  frame(0);
  const int32_t first = slot()->kept_magic;
  ASSERT_NE(first, 0);
  EXPECT_EQ(DF_MAGIC2_IsAlive(first), 1);
  EXPECT_EQ(magicfix::emitters().size(), 1u);
  ASSERT_EQ(frames_to_first_shot(), 3);
  EXPECT_EQ(DF_MAGIC2_IsAlive(first), 0);  // killed by its id
  EXPECT_TRUE(magicfix::emitters().empty());
  for (int f = 0; f < 40 && slot()->kept_magic == 0; ++f) frame(0);
  EXPECT_NE(slot()->kept_magic, 0);
  EXPECT_EQ(DF_MAGIC2_IsAlive(slot()->kept_magic), 1);
  // No rounds left: no glow.
  cannon(0x2, 0, 0);
  arm();
  slot()->kept_magic = 0;
  frame(0);
  EXPECT_EQ(slot()->kept_magic, 0);
}

// An arm-pose cannon takes the right arm only when the right-hand weapon position (12) is empty,
// whatever the left back position (11) holds.
TEST_F(Cannon, TheArmPoseTakesTheRightArmOnlyWithoutARightHandWeapon) {
  struct Case {
    int position;
    uint16_t back_left, right_hand;
    bool right_taken;
  };
  for (const Case c : {Case{2, 10006, 0, true}, Case{2, 0, 11001, false}, Case{4, 0, 11001, false},
                       Case{4, 10006, 0, true}}) {
    SCOPED_TRACE(testing::Message() << c.position << " " << c.back_left << " " << c.right_hand);
    _weapon_st* w = cannon(0x2);
    w->position = uint8_t(c.position);
    w->fire_flags = WEP_FIRE_ARM_POSE;
    m()->asmp.asm_parts[10] = 10005;
    m()->asmp.asm_parts[11] = c.back_left;
    m()->asmp.asm_parts[12] = c.right_hand;
    ObjectSt* o = rig.body.objects.get();
    for (int i = 5; i <= 8; ++i) o[i].group_bits = 9;   // left arm
    for (int i = 9; i <= 12; ++i) o[i].group_bits = 5;  // right arm
    arm();
    ASSERT_EQ(slot()->state_proc.get(), &cannon_manage);
    EXPECT_EQ(o[9].group_bits, c.right_taken ? 64 : 5);
    EXPECT_EQ(o[5].group_bits, c.position == 4 ? 64 : 9);  // the left arm goes with positions 4 and 5
  }
}

TEST_F(Cannon, ChargingGlowLastsTheChargeAndARelaseKillsIt) {
  cannon(0x2, 5);
  arm();
  frame(0);
  EXPECT_EQ(slot()->kept_magic, 0);  // a charging cannon glows only while it charges
  frame(FIRE);
  frame(0);                          // set-up
  frame(0);                          // first charging frame
  const int32_t glow = slot()->kept_magic;
  ASSERT_NE(glow, 0);
  for (int f = 0; f < 4; ++f) frame(0);
  EXPECT_EQ(slot()->kept_magic, 0);
  EXPECT_EQ(DF_MAGIC2_IsAlive(glow), 0);
  // Released during the next charge.
  for (int f = 0; f < 40 && slot()->wait > 0; ++f) frame(0);
  frame(FIRE);
  frame(0);
  frame(0);
  const int32_t second = slot()->kept_magic;
  ASSERT_NE(second, 0);
  RkWep_ReleaseWeapon(0, 0);
  EXPECT_EQ(slot()->kept_magic, 0);
  EXPECT_EQ(DF_MAGIC2_IsAlive(second), 0);
  EXPECT_EQ(slot()->state_proc.get(), &waiting_cannon);
}

TEST_F(Cannon, AMagicIndexMeansShellsAndNoGlow) {
  _weapon_st* w = cannon(0x2);
  w->magic_index = 0;
  w->spells_per_shot = 2;
  arm();
  std::memset(g_eject_src, 0, sizeof g_eject_src);
  slot()->eject.source = g_eject_src;
  ASSERT_EQ(frames_to_first_shot(), 3);
  EXPECT_EQ(slot()->kept_magic, 0);
  int shells = 0;
  for (const _magic2_dup_st* e : magicfix::emitters()) shells += e->attach.get() == &slot()->eject;
  EXPECT_EQ(shells, 2);
  EXPECT_EQ(shots(), 2u);
}

}  // namespace
