// The left-hand gun: the latch, the 26-frame raise, firing, and when the arm comes down.
#include "src/rk/rkwep_lgun.h"

#include <gtest/gtest.h>

#include <cstring>

#include "lib/libc/libc.h"
#include "src/main/myinfo.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkwep.h"
#include "src/stat/lock.h"
#include "tests/support/rk_rig.h"
#include "tests/support/spell_rig.h"

namespace {

// Steps the left-hand gun through its stages, from lowered through raising and firing to lowering
// and back to lowered. SetUp builds a player carrying both hand weapons and initialises the gun,
// then fills its weapon record by hand. Tests latch the trigger once and run control frames with a
// held-button mask. They then read the gun's stage and flags and the list of spawned projectiles.
// The latch has to come before the frames, since holding the button is not what starts the raise
// in these tests.
RkRig rig;
alignas(16) uint8_t g_spell[192];
alignas(16) RkPlayerParamSt g_parts;

constexpr uint16_t LEFT_FIRE = K(7);

class Lgun : public ::testing::Test {
 protected:
  void SetUp() override {
    g_spell[0] = 1;  // kind 1
    spellfix::pool_begin();
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    rig.init();
    m()->input_free = 1;
    std::memset(static_cast<void*>(&g_parts), 0, sizeof g_parts);
    m()->asmp.asm_params = &g_parts;
    // Kind and part ids are set before RkLgun_Init because it reads them: with kind 0 it leaves
    // the flags at 0, and the record's id comes from part slot 13.
    m()->asmp.left_hand_kind = 3;
    m()->asmp.asm_parts[12] = 11003;  // a right-hand weapon
    m()->asmp.asm_parts[13] = 12007;  // the left-hand gun
    ASSERT_EQ(RkLgun_Init(g(), &g_parts.arm_left, m()), 1);
    _weapon_st* w = RkLgun_GetWeaponData(g());
    w->ammo = w->magazine = 10;
    w->spells_per_shot = 1;
    w->shots_per_trigger = 1;
    w->burst_cycles = 1;
    w->spell = g_spell;
    ps2_srand(1);
  }
  static RkPlayerSt* m() { return rig.m; }
  static RkPartsLgunSt* g() { return RkCtrl_GetPartsLgun(rig.m); }
  static RkPartsLgunStateSt* st() { return g()->state.get(); }
  static void frame(uint16_t held) {
    rig.state(held);
    RkLgun_Control(g());
  }
  // Latches the trigger and runs frames with the button held until the first shot.
  static void raise_and_fire(uint16_t held) {
    // Normally 29 frames pass before the shot: one takes the latch, 27 raise, one fires. The cap
    // of 40 ends the loop silently, so callers check the spawn count themselves. If a projectile
    // is already listed, no frame runs at all.
    RkLgun_Trigger(g(), 1);
    for (int f = 0; f < 40 && spellfix::spawned().empty(); ++f) frame(held);
  }
};

TEST_F(Lgun, InitCarriesTheGunOnTheSecondSight) {
  EXPECT_EQ(g()->flags, LGUN_CARRIED | LGUN_READY);
  EXPECT_EQ(RkLgun_GetWeaponData(g())->mount, 2);
  EXPECT_EQ(RkLgun_GetWeaponData(g())->position, 5);
  EXPECT_EQ(RkLgun_GetWeaponCtrl(g())->params.get(), RkLgun_GetWeaponData(g()));
  EXPECT_EQ(m()->lock.sights[1].get(), &RkLgun_GetWeaponData(g())->sight);
  EXPECT_EQ(RkLgun_IsRemovePossible(g()), 1);
  // Another left-hand kind carries nothing.
  m()->asmp.left_hand_kind = 0;
  RkLgun_Init(g(), &g_parts.arm_left, m());
  EXPECT_EQ(g()->flags, 0);
  // Without a carried gun the trigger leaves no latch behind that a later frame could act on.
  RkLgun_Trigger(g(), 1);
  EXPECT_EQ(g()->flags, 0);
}

TEST_F(Lgun, TheWeaponRecordIsTheLeftHandPartsNotTheRightHandWeapons) {
  EXPECT_EQ(RkLgun_GetWeaponData(g())->part_id, 12007u);
  // With the right hand empty the gun still has its record.
  m()->asmp.asm_parts[12] = 0;
  RkLgun_Init(g(), &g_parts.arm_left, m());
  EXPECT_EQ(RkLgun_GetWeaponData(g())->part_id, 12007u);
}

TEST_F(Lgun, TriggerLatchesOnlyACarriedReadyUnlatchedGun) {
  struct Case {
    uint8_t flags;
    int on;
    uint8_t after;
  };
  // Flags 5 are carried and ready, and the latch adds 2 to make 7. Either bit alone (1 or 4) is
  // not enough, and an argument of 0 or 2 does not latch.
  for (const Case c : {Case{5, 1, 7}, Case{5, 0, 5}, Case{5, 2, 5}, Case{7, 1, 7}, Case{1, 1, 1}, Case{4, 1, 4}}) {
    g()->flags = c.flags;
    RkLgun_Trigger(g(), c.on);
    EXPECT_EQ(g()->flags, c.after) << int(c.flags) << " " << c.on;
  }
}

TEST_F(Lgun, TheRaiseTakes26FramesThenTheFirstShot) {
  RkLgun_Trigger(g(), 1);
  frame(LEFT_FIRE);
  EXPECT_EQ(st()->stage, LGUN_RAISING);
  // The first control frame uses up the latch as it enters the raise, so one trigger gives one
  // raise.
  EXPECT_EQ(g()->flags & LGUN_LATCHED, 0);
  EXPECT_EQ(rig.body.objects.get()[5].group_bits, 8);
  int raising = 0;
  while (st()->stage == LGUN_RAISING && raising < 100) {
    frame(LEFT_FIRE);
    ++raising;
  }
  EXPECT_EQ(raising, 27);  // 26 counted frames, then the step to firing
  // The frame that steps to firing does not shoot; the projectile leaves on the frame after it.
  EXPECT_TRUE(spellfix::spawned().empty());
  frame(LEFT_FIRE);
  ASSERT_EQ(spellfix::spawned().size(), 1u);
  EXPECT_EQ(spellfix::spawned()[0].flags, 0x200u);
}

TEST_F(Lgun, AForcedShotOfPartSlot13IsTheGunsWithItsOwnLaunchSource) {
  _weapon_st* w = RkLgun_GetWeaponData(g());
  w->hit[0] = 0x20;
  // No trigger or control frame comes first: the forced shot leaves within this call, with the arm
  // still lowered.
  RkCtrl_ForceAppearSpell(m(), 13);
  ASSERT_EQ(spellfix::spawned().size(), 1u);
  const spellfix::Spawned& c = spellfix::spawned()[0];
  EXPECT_EQ(c.def, static_cast<void*>(g_spell));
  EXPECT_EQ(c.flags, 0x200u);
  EXPECT_EQ(c.hit, static_cast<void*>(w->hit));
  EXPECT_EQ(c.weapon_id, 12007u);
  EXPECT_EQ(c.muzzle, &RkLgun_GetWeaponCtrl(g())->muzzle[0]);
  // A gun no longer carried fires nothing.
  g()->flags = 0;
  RkCtrl_ForceAppearSpell(m(), 13);
  EXPECT_EQ(spellfix::spawned().size(), 1u);
}

// The left gun shoots at the lead point of sight 1's locked target (the manager's extra slot),
// else at the far point ahead; a launcher on that sight never takes the lead.
TEST_F(Lgun, TheShotAimsAtTheExtraSlotsLeadOnceLocked) {
  // Static because the lock slot keeps pointing at it after the test body ends.
  alignas(16) static StModel target{};
  const float lead[4] = {30.0f, -10.0f, 400.0f, 1.0f};
  struct Case {
    const char* name;
    bool locked;
    int kind;
    bool at_lead;
  } cases[] = {
      {"locked", true, WEP_KIND_GUN, true},
      {"in the window, not locked", false, WEP_KIND_GUN, false},
      {"a launcher", true, WEP_KIND_MISSILE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh rig and an empty spawn list; with the previous shot still listed,
    // raise_and_fire would run no frames.
    SetUp();
    _weapon_st* w = RkLgun_GetWeaponData(g());
    w->kind = uint8_t(c.kind);
    StWepLock& x = m()->lock.extra;
    x.target = &target;
    // The three window bits are set in each case, so the second case differs from the first only
    // in the locked bit.
    x.flags = uint16_t(LOCK_IN_RANGE | LOCK_IN_CONE | LOCK_IN_WINDOW | (c.locked ? LOCK_LOCKED : 0));
    std::memcpy(x.aim, lead, sizeof lead);
    float far[4];
    rkwep_GetFarPos(far, m(), -m()->view_angle[0], m()->rot[1]);
    raise_and_fire(LEFT_FIRE);
    ASSERT_EQ(spellfix::spawned().size(), 1u);
    const spellfix::Spawned& shot = spellfix::spawned()[0];
    ASSERT_TRUE(shot.has_aim);
    const float* want = c.at_lead ? lead : far;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(shot.aim[i], want[i], 0.1f) << i;
    EXPECT_EQ(shot.aim[3], 1.0f);
  }
}

// The left arm's spread rises with every shot and recovers over the gun's cycle and reload.
TEST_F(Lgun, EachShotRaisesTheLeftArmsSpread) {
  _weapon_st* w = RkLgun_GetWeaponData(g());
  w->spread = 0.3f;
  w->reload = 12;
  raise_and_fire(LEFT_FIRE);
  ASSERT_EQ(spellfix::spawned().size(), 1u);
  EXPECT_EQ(m()->prov_spread[1], 0.3f);
  EXPECT_EQ(m()->prov_spread[0], 0.0f);
  // Only the reload adds to the recovery here, giving 12 frames, and on the frame of the shot none
  // has been counted off yet.
  EXPECT_EQ(m()->prov_spread_duration, 12);
  EXPECT_EQ(m()->prov_spread_countdown, 12);
}

TEST_F(Lgun, NoTriggerInTheCannonStance) {
  m()->action = RKACT_CANNON_SET;
  RkLgun_Trigger(g(), 1);
  // Five frames are plenty, since an accepted latch would show as raising after the first.
  for (int f = 0; f < 5; ++f) frame(LEFT_FIRE);
  EXPECT_EQ(st()->stage, LGUN_LOWERED);
}

TEST_F(Lgun, AHeldAutomaticGunStaysUpExceptInTheStance) {
  // A single round leaves the gun empty after its first shot, so the 200 held frames show that the
  // button keeps the arm up, not further shots.
  RkLgun_GetWeaponData(g())->ammo = 1;
  raise_and_fire(LEFT_FIRE);
  ASSERT_EQ(spellfix::spawned().size(), 1u);
  for (int f = 0; f < 200; ++f) frame(LEFT_FIRE);
  EXPECT_EQ(st()->stage, LGUN_FIRING);
  // In the stance the shortened delay has already run out.
  m()->action = RKACT_CANNON_SET;
  frame(LEFT_FIRE);
  EXPECT_EQ(st()->stage, LGUN_LOWERING);
  frame(LEFT_FIRE);
  EXPECT_EQ(st()->stage, LGUN_LOWERED);
  EXPECT_EQ(rig.body.objects.get()[5].group_bits, 9);
}

TEST_F(Lgun, WithoutRecoilRowsTheArmLowers15FramesAfterTheLastShot) {
  RkLgun_GetWeaponData(g())->fire_flags = WEP_FIRE_SEMI;
  raise_and_fire(LEFT_FIRE);
  ASSERT_EQ(spellfix::spawned().size(), 1u);
  EXPECT_EQ(st()->lower_delay, LGUN_LOWER_DELAY);
  // Fifteen released frames leave the stage at firing, the 16th starts the lowering and the 17th
  // ends it. Removal is refused in between.
  for (int f = 0; f < 15; ++f) frame(0);
  EXPECT_EQ(st()->stage, LGUN_FIRING);
  frame(0);
  EXPECT_EQ(st()->stage, LGUN_LOWERING);
  EXPECT_EQ(RkLgun_IsRemovePossible(g()), 0);
  frame(0);
  EXPECT_EQ(st()->stage, LGUN_LOWERED);
  EXPECT_EQ(RkLgun_IsRemovePossible(g()), 1);
}

TEST_F(Lgun, ReleaseAndRemoveReturnTheArm) {
  raise_and_fire(LEFT_FIRE);
  // Release goes from firing straight to lowered, skipping the lowering frame, and drops the aim
  // callback.
  RkLgun_ReleaseWeapon(g());
  EXPECT_EQ(st()->stage, LGUN_LOWERED);
  EXPECT_EQ(st()->aim.proc.get(), nullptr);
  EXPECT_EQ(RkLgun_Remove(g()), 1);
  EXPECT_EQ(g()->flags & (LGUN_CARRIED | LGUN_READY), 0);
  EXPECT_EQ(m()->lock.sights[1].get(), nullptr);
  // The first removal cleared the carried flag, so a second has nothing to take.
  EXPECT_EQ(RkLgun_Remove(g()), 0);
}

}  // namespace
