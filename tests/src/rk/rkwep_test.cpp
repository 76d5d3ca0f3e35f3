// Weapon slots: selection and purge, the firing gate, ammunition, the second trigger, the gun's
// shot cycle (spread draws, muzzles, rounds, bursts, recoil), the missile launcher's volley, the
// aim point and lock-on, and weapon records that name what their tables do not hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/libc/libc.h"
#include "lib/vu0/vu0.h"
#include "src/gfx/model.h"
#include "src/main/myinfo.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkjcon.h"
#include "src/rk/rkwep.h"
#include "tests/support/combat_record.h"
#include "tests/support/log_capture.h"
#include "tests/support/rk_rig.h"
#include "tests/support/spell_rig.h"

namespace {

// One rig serves the whole suite; SetUp initialises it again, so a test may change the mech freely
// without undoing it.
RkRig rig;
// Stands in for a spell record: add() points a weapon's spell here, and only the first byte is
// ever set. The bad input test clears the pointer to get a gun without a spell.
alignas(16) uint8_t g_spell[192];
alignas(16) StModel g_target[2];
alignas(16) RkPlayerParamSt g_parts;
// Joint data built by hand in the tests that need it. Map_JconData is handed this buffer, so SetUp
// and TearDown both unmap it to keep one test's rows out of the next.
alignas(16) uint8_t g_jcon[256];

// Component-wise equality (a negative zero equals zero).
bool same4(const float* a, const float* b) {
  // A NaN component makes the points unequal, even when both sides hold it.
  for (int i = 0; i < 4; ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

constexpr uint16_t FIRE = K(6), CHANGE = K(4), SECOND_FIRE = K(15), CHORD = 0x0F00;

// Fixture for the weapon tests. The usual order is add() to fill the assembly's record,
// RkWep_InitAllWeapons to build the control slots from the records, RkWep_EquipWeapon to take one
// in hand, then frame() to play. w(n) is the record and slot(n) the running state of the same
// weapon, so a change to a slot has to come after the init.
class RkWep : public ::testing::Test {
 protected:
  // Some tests call this again by hand to start a new case within one test. Whatever such a case
  // relies on has to be reset here, including the list of spawned spells, which they expect to be
  // empty afterwards.
  void SetUp() override {
    g_spell[0] = 1;  // kind 1
    spellfix::pool_begin();
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    Map_JconData(nullptr, 0);
    rig.init();
    // The firing gate refuses every shot while this is 0, so the tests start with it open.
    m()->input_free = 1;
    m()->asmp.weapon_count = 0;
    std::memset(static_cast<void*>(&g_parts), 0, sizeof g_parts);
    m()->asmp.asm_params = &g_parts;
    // A fixed seed keeps the spread draws the same from run to run; the spread test seeds again
    // for its own cases.
    ps2_srand(1);
  }
  void TearDown() override {
    Map_JconData(nullptr, 0);
  }
  static RkPlayerSt* m() { return rig.m; }
  static _rk_weaponctrl* slot(int n) { return &m()->weapon[n]; }
  static _weapon_st* w(int n) { return &m()->asmp.weapon[n]; }
  // Weapon n: a gun of one projectile per shot and one shot per trigger unless changed.
  static _weapon_st* add(int n, int kind, int position, int ammo = 100) {
    _weapon_st* p = w(n);
    std::memset(static_cast<void*>(p), 0, sizeof *p);
    p->part_id = uint32_t(1000 + n);
    p->kind = uint8_t(kind);
    p->position = uint8_t(position);
    p->ammo = p->magazine = uint16_t(ammo);
    p->spells_per_shot = 1;
    p->shots_per_trigger = 1;
    p->burst_cycles = 1;
    p->spell_index = 0;
    p->spell = g_spell;
    p->magic_index = -1;
    p->mount = 1;
    // The count only grows, so slots can be added in any order. Adding slot 3 alone would give a
    // count of 4, with the zeroed records below it counted too.
    if (m()->asmp.weapon_count < n + 1) m()->asmp.weapon_count = uint8_t(n + 1);
    return p;
  }
  static void keys(uint16_t held) { rig.state(held); }
  // One frame of the weapon steps with these keys held.
  static void frame(uint16_t held) {
    keys(held);
    RkWep_SelectWeapon(m());
    RkWep_Exec(m());
  }
  // Returned by reference, so a test can clear the list between cases without a full SetUp.
  static std::vector<spellfix::Spawned>& spells() { return spellfix::spawned(); }
  // Writes a finished lock straight into the slot, bypassing the sight. The lead point is left
  // alone, so a test that reads it must fill it in.
  static void lock_slot(int i, void* target, int count = 1) {
    StWepLock& s = m()->lock.slot[i];
    s.target = static_cast<StModel*>(target);
    s.flags = LOCK_LOCKED;
    s.shots = int16_t(count);
  }
};

// ---- selection ----

TEST_F(RkWep, ChangeButtonCyclesOverUsableSlotsAndWraps) {
  add(0, 0, 0);
  add(1, 0, 1);
  add(2, 0, WEP_POS_EMPTIED);
  add(3, 0, 2);
  RkWep_InitAllWeapons(m());
  RkWep_EquipWeapon(m(), 0);
  std::vector<int> picked;
  for (int i = 0; i < 3; ++i) {
    frame(CHANGE);
    picked.push_back(m()->weapon_sel[WEP_SEL_SELECTED]);
    // Letting go between presses makes the next CHANGE a fresh press rather than a held key.
    frame(0);
  }
  // From slot 0 the presses reach 1, then 3 because slot 2 is emptied, then wrap to 0.
  EXPECT_EQ(picked, (std::vector<int>{1, 3, 0}));
  EXPECT_EQ(m()->hand_empty, 0);
  EXPECT_EQ(m()->weapon_sel[WEP_SEL_CHANGE], 0);
}

TEST_F(RkWep, ChangeWaitsForTheWaitAndForTheLongWaitAction) {
  add(0, 0, 0);
  add(1, 0, 1);
  RkWep_InitAllWeapons(m());
  RkWep_EquipWeapon(m(), 0);
  slot(0)->wait = 2;
  frame(CHANGE);
  // The target is stored at once while the selected slot stays, so the request survives until the
  // weapon may be swapped.
  EXPECT_EQ(m()->weapon_sel[WEP_SEL_TARGET], 1);
  EXPECT_EQ(m()->weapon_sel[WEP_SEL_SELECTED], 0);  // the wait still runs
  // Set while the wait still runs: once the wait of 2 is gone, the action alone holds the request
  // back, which tells the two conditions apart.
  m()->action = RKACT_LONGWAIT;
  for (int f = 0; f < 4; ++f) frame(0);
  EXPECT_EQ(slot(0)->wait, 0);
  EXPECT_EQ(m()->weapon_sel[WEP_SEL_SELECTED], 0);  // action 2: the request waits
  m()->action = RKACT_STOP;
  frame(0);
  EXPECT_EQ(m()->weapon_sel[WEP_SEL_SELECTED], 1);
  EXPECT_EQ(m()->weapon_sel[WEP_SEL_CHANGE], 0);
}

TEST_F(RkWep, PurgeDropsTheHandWeaponOnlyWhenItsWaitIsOver) {
  add(0, 0, 0);
  RkWep_InitAllWeapons(m());
  RkWep_EquipWeapon(m(), 0);
  slot(0)->wait = 5;
  keys(CHORD | CHANGE);
  EXPECT_EQ(RkWep_SelectWeapon(m()), 0);
  keys(CHORD | CHANGE | FIRE);  // digital pad: the fire key held blocks it too
  slot(0)->wait = 0;
  // The chord without CHANGE comes first, so that CHANGE goes from up to down in the next call.
  keys(CHORD);
  keys(CHORD | CHANGE | FIRE);
  EXPECT_EQ(RkWep_SelectWeapon(m()), 0);
  // Covers both refusals so far: the one during the wait and the one with the fire key held.
  EXPECT_EQ(w(0)->position, 0);
  keys(CHORD);
  keys(CHORD | CHANGE);
  // The result is 0 for a purge as well as for a refusal, so only the position below shows that
  // the weapon was dropped.
  EXPECT_EQ(RkWep_SelectWeapon(m()), 0);
  EXPECT_EQ(w(0)->position, WEP_POS_EMPTIED);
}

TEST_F(RkWep, AMechWithoutWeaponsSelectsEquipsAndFiresNothing) {
  // With a weapon count of 0 even slot 0 is out of range. Selection, equipping and the gate must
  // answer 0, and Exec must run on an empty hand without spawning anything.
  RkWep_InitAllWeapons(m());
  keys(CHANGE | FIRE);
  EXPECT_EQ(RkWep_SelectWeapon(m()), 0);
  EXPECT_EQ(RkWep_EquipWeapon(m(), 0), 0);
  EXPECT_EQ(m()->hand_empty, 1);
  EXPECT_EQ(RkWep_IsShotEnable(m(), 0), 0);
  RkWep_Exec(m());
  EXPECT_TRUE(spells().empty());
}

TEST_F(RkWep, EveryslotEmptiedLeavesTheHandEmptyAndTheLocksCleared) {
  add(0, 0, WEP_POS_EMPTIED);
  add(1, 0, WEP_POS_EMPTIED);
  RkWep_InitAllWeapons(m());
  // A lock planted beforehand shows that a failed equip still clears both the target and the
  // flags.
  m()->lock.slot[0].target = &g_target[0];
  m()->lock.slot[0].flags = LOCK_LOCKED;
  EXPECT_EQ(RkWep_EquipWeapon(m(), 1), 0);
  EXPECT_EQ(m()->hand_empty, 1);
  EXPECT_EQ(m()->lock.slot[0].target.get(), nullptr);
  EXPECT_EQ(m()->lock.slot[0].flags, 0);
  frame(CHANGE);  // the change button finds no slot
  EXPECT_EQ(m()->weapon_sel[WEP_SEL_CHANGE], 0);
}

// ---- the gate ----

TEST_F(RkWep, FiringGateChecksItsConditionsInOrder) {
  struct Case {
    const char* name;
    std::function<void()> set;
    int expected;
  };
  // The gun passes the gate as added, and a case changes only what its name says, so a result of 0
  // can be traced to that one condition. The energy pair sits on the boundary: with a cost of 50,
  // 49 is refused and 50 passes.
  const std::vector<Case> cases = {
      {"open", [] {}, 1},
      {"input not free", [] { m()->input_free = 0; }, 0},
      {"hand empty", [] { m()->hand_empty = 1; }, 0},
      {"purge chord held", [] { keys(CHORD); }, 0},
      {"no ammunition", [] { w(0)->ammo = 0; }, 0},
      {"wait runs", [] { slot(0)->wait = 1; }, 0},
      {"energy weapon while charging",
       [] {
         w(0)->hit[0] = WEAPON_HIT_ENERGY;
         m()->state |= RK_STATE_CHARGING;
       },
       0},
      {"energy below the cost",
       [] {
         w(0)->hit[0] = WEAPON_HIT_ENERGY;
         w(0)->cost = 50;
         m()->energy = 49;
       },
       0},
      {"energy enough",
       [] {
         w(0)->hit[0] = WEAPON_HIT_ENERGY;
         w(0)->cost = 50;
         m()->energy = 50;
       },
       1},
      {"launcher without lock", [] { w(0)->kind = WEP_KIND_MISSILE; }, 0},
      {"launcher with lock",
       [] {
         w(0)->kind = WEP_KIND_MISSILE;
         // Slot 5 with slot 0 empty: a lock in a later slot is enough for the launcher.
         lock_slot(5, &g_target[0]);
       },
       1},
      {"cannon out of stance", [] { w(0)->kind = WEP_KIND_CANNON; }, 0},
      {"cannon in stance", [] { w(0)->kind = WEP_KIND_CANNON; m()->action = RKACT_CANNON_SET; }, 1},
      {"cannon in stance in the air",
       [] {
         w(0)->kind = WEP_KIND_CANNON;
         m()->action = RKACT_CANNON_SET;
         m()->air = 1;
       },
       0},
      {"cannon usable moving and in the air",
       [] {
         w(0)->kind = WEP_KIND_CANNON;
         m()->asmp.asm_flags |= 0x6;
         m()->air = 1;
       },
       1},
  };
  for (const Case& c : cases) {
    // A full reset per case, since the cases leave flags, energy and actions behind. The case's
    // change comes after init and equip so that neither overwrites it.
    SetUp();
    add(0, 0, 0);
    RkWep_InitAllWeapons(m());
    RkWep_EquipWeapon(m(), 0);
    keys(0);
    c.set();
    EXPECT_EQ(RkWep_IsShotEnable(m(), 0), c.expected) << c.name;
  }
  // Still the state of the last case, which has one weapon, so index 1 is the first one past the
  // end.
  EXPECT_EQ(RkWep_IsShotEnable(m(), 1), 0);  // past the weapon count
  EXPECT_EQ(RkWep_IsShotEnable(m(), -1), 0);
}

TEST_F(RkWep, AmmunitionFrom9999NeverRunsOut) {
  // 9999 is the lowest count that is never reduced; 12000 checks that the rule is a threshold and
  // not an exact match.
  for (const int ammo : {9999, 12000}) {
    _weapon_st* p = add(0, 0, 0, ammo);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(RkWep_DecBullet(m(), p), 1);
    EXPECT_EQ(p->ammo, ammo);
  }
  // The last round is paid out and the next request fails with the count left at 0; in an unsigned
  // field one more decrement would wrap round to 65535.
  _weapon_st* p = add(0, 0, 0, 1);
  EXPECT_EQ(RkWep_DecBullet(m(), p), 1);
  EXPECT_EQ(RkWep_DecBullet(m(), p), 0);
  EXPECT_EQ(p->ammo, 0);
  // An energy weapon pays its energy per round and fails without it.
  p = add(0, 0, 0, 9999);
  p->hit[0] = WEAPON_HIT_ENERGY;
  p->cost = 30;
  // Energy 40 pays for one round of 30 and leaves 10, which is too little for the second. The 9999
  // rounds do not help: energy is charged even when ammunition is unlimited.
  m()->energy = 40;
  EXPECT_EQ(RkWep_DecBullet(m(), p), 1);
  EXPECT_EQ(m()->energy, 10);
  EXPECT_EQ(RkWep_DecBullet(m(), p), 0);
}

TEST_F(RkWep, SecondTriggerWeaponFiresWithItsOwnKeyInHandOrNot) {
  rig.analog(true);
  add(0, 0, 0);
  // The inside position makes this the second trigger's weapon, so the init puts slot 1 in
  // WEP_SEL_SECOND and leaves slot 0 as the hand weapon.
  add(1, 0, WEP_POS_INSIDE);
  RkWep_InitAllWeapons(m());
  EXPECT_EQ(m()->weapon_sel[WEP_SEL_SECOND], 1);
  EXPECT_EQ(m()->weapon_sel[WEP_SEL_SELECTED], 0);
  RkWep_EquipWeapon(m(), 0);
  frame(SECOND_FIRE);
  ASSERT_EQ(spells().size(), 1u);
  EXPECT_EQ(spells()[0].flags, 0x800u);
  EXPECT_EQ(spells()[0].target, nullptr);
  // Full ammunition in slot 0 shows that the second trigger did not fire the hand weapon.
  EXPECT_EQ(w(0)->ammo, 100);
  RkWep_ReleaseWeapon(0, 0);
  EXPECT_EQ(m()->hand_empty, 1);
  frame(0);
  frame(SECOND_FIRE);
  EXPECT_EQ(spells().size(), 2u);
  frame(FIRE);  // the hand weapon is put away
  EXPECT_EQ(spells().size(), 2u);
}

// ---- gun ----

TEST_F(RkWep, GunDrawsItsSpreadInOrderOncePerShot) {
  int branches[2] = {0, 0};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SetUp();
    _weapon_st* p = add(0, 0, 0);
    // Two projectiles but one set of draws: if the spread were drawn per projectile, the generator
    // would be further on than the count checked below.
    p->spells_per_shot = 2;
    RkWep_InitAllWeapons(m());
    RkWep_EquipWeapon(m(), 0);
    m()->prov_spread[0] = 0.1f;
    ps2_srand(seed);
    std::vector<int> seq;
    for (int i = 0; i < 8; ++i) seq.push_back(ps2_rand());
    // Seeding again makes the shot consume exactly the numbers just recorded. The first number
    // drawn after the frame then tells how many were used: seq[3] means the shot took three.
    ps2_srand(seed);
    frame(FIRE);
    const int next = ps2_rand();
    // The first draw is the selector. A last digit of 0 to 2 takes one radius draw and three draws
    // in all; 3 to 9 multiplies two radius draws and takes four.
    const bool twice = seq[0] % 10 >= 3;
    ++branches[twice];
    const int used = twice ? 4 : 3;
    EXPECT_EQ(next, seq[used]) << "seed " << seed;
    ASSERT_EQ(spells().size(), 2u);
    // The spread point leaves the aim line by the drawn radius times the arm's spread.
    auto u = [&](int i) { return float(32767 - (seq[i] & 0xFFFF)) / 32767.0f; };
    const float r = (twice ? u(1) * u(2) : u(1)) * 0.1f;
    const spellfix::Spawned& c = spells()[0];
    float aim[4];
    rkwep_GetTargetPos(aim, m());
    const float* d = aim;  // the muzzle sits at the origin
    const float* s = c.aim;
    const double dot = double(d[0]) * s[0] + double(d[1]) * s[1] + double(d[2]) * s[2];
    const double ld = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
    const double ls = std::sqrt(double(s[0]) * s[0] + double(s[1]) * s[1] + double(s[2]) * s[2]);
    EXPECT_NEAR(std::acos(std::fmin(1.0, dot / (ld * ls))), std::fabs(r), 2e-3) << "seed " << seed;
  }
  EXPECT_GT(branches[0], 0);  // the seeds reach both sides of the selector
  EXPECT_GT(branches[1], 0);
}

// Angle between two 3-vectors.
double angle3(const float* a, const float* b) {
  const double dot = double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
  const double la = std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]);
  const double lb = std::sqrt(double(b[0]) * b[0] + double(b[1]) * b[1] + double(b[2]) * b[2]);
  // Rounding can push the cosine just past 1 or -1, where acos returns NaN, hence the clamp. For a
  // vector of length zero the division gives NaN, fmin picks the 1 and the angle comes out as 0.
  return std::acos(std::fmax(-1.0, std::fmin(1.0, dot / (la * lb))));
}

// The world's y grows downwards: "above" is a negative y.
TEST_F(RkWep, GunAimPointLiesAlongTheTargetInEveryDirection) {
  ObjCMatSt mz{};
  const float muzzle[4] = {1.0f, -2.0f, 3.0f, 1.0f};
  std::memcpy(mz.local[3], muzzle, sizeof muzzle);  // no source matrix: the offset is the point
  alignas(16) float unit[4][4], spread[4][4];
  sceVu0UnitMatrix(unit);
  sceVu0UnitMatrix(spread);
  // The turn about x sets the angle off the aim line and the turn about z only swings it around
  // that line, so the angle measured below stays 0.05 for the whole table.
  sceVu0RotMatrixX(spread, spread, 0.05f);
  sceVu0RotMatrixZ(spread, spread, 0.7f);
  // The straight up and straight down rows have no horizontal part from which a heading could be
  // taken, and "behind" needs a half turn; these are the directions where building a rotation from
  // the aim is most delicate.
  const struct {
    const char* what;
    float d[3];
  } cases[] = {
      {"ahead", {0, 0, 40}},         {"above ahead", {0, -30, 40}}, {"below ahead", {0, 30, 40}},
      {"straight above", {0, -25, 0}}, {"straight below", {0, 25, 0}}, {"beside left", {-50, 0, 0}},
      {"beside right", {50, 0, 0}},  {"behind", {0, 0, -40}},       {"behind, above", {10, -20, -40}},
      {"ahead, right, below", {30, 12, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The aim is the muzzle plus the offset, so the offset itself is the expected vector: straight
    // above aims at (1, -27, 3).
    alignas(16) float aim[4] = {muzzle[0] + c.d[0], muzzle[1] + c.d[1], muzzle[2] + c.d[2], 1.0f}, out[4];
    rkwep_SpreadAim(out, mz, aim, unit);
    const float v[3] = {out[0] - muzzle[0], out[1] - muzzle[1], out[2] - muzzle[2]};
    EXPECT_LT(angle3(v, c.d), 1e-3);
    EXPECT_EQ(out[3], 1.0f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], c.d[i], 0.05f) << i;  // at the target's distance
    // A spread rotation turns the aim away from the target by its angle, whatever the direction.
    rkwep_SpreadAim(out, mz, aim, spread);
    const float sv[3] = {out[0] - muzzle[0], out[1] - muzzle[1], out[2] - muzzle[2]};
    EXPECT_NEAR(angle3(sv, c.d), 0.05, 1e-3);
    EXPECT_EQ(out[3], 1.0f);
  }
}

// Base spread 0; a trigger raises the arm's spread to the weapon's, and the recovery lasts the
// weapon's cycle and reload, so the later shots of a cycle leave spread.
TEST_F(RkWep, GunCycleShotsAfterTheFirstSeeTheSpread) {
  _weapon_st* p = add(0, 0, 0);
  p->spread = 0.2f;
  p->shots_per_trigger = 3;
  p->shot_interval = 4;
  p->reload = 20;
  RkWep_InitAllWeapons(m());
  RkWep_EquipWeapon(m(), 0);
  std::vector<float> spreads;  // the arm's spread each shot saw
  for (int f = 0; f < 40; ++f) {
    const size_t before = spells().size();
    // Read before the frame, because the trigger raises the spread within the frame that fires the
    // first shot.
    const float seen = m()->prov_spread[0];
    // The key is up from frame 1 to 29, so the second and third shots come from the running cycle
    // and not from the trigger. Holding it from frame 30 starts the second cycle.
    frame(f == 0 || f >= 30 ? FIRE : 0);
    if (spells().size() > before) spreads.push_back(seen);
    rkctrl_SpreadRecovery(m());  // the per-frame control's step after the weapons
  }
  ASSERT_EQ(spreads.size(), 6u);  // two cycles of three shots
  EXPECT_EQ(m()->prov_spread_base, 0.0f);
  // Three shots at an interval of 4 plus the reload of 20: 32 frames of recovery.
  EXPECT_EQ(m()->prov_spread_duration, 3 * 4 + 20);
  EXPECT_EQ(spreads[0], 0.0f);  // a fresh gun: its first shot precedes the trigger's spread
  EXPECT_GT(spreads[1], 0.1f);
  EXPECT_GT(spreads[2], 0.05f);
  EXPECT_LT(spreads[2], spreads[1]);
  EXPECT_LT(spreads[3], 0.02f);  // after the reload the spread has nearly settled
  EXPECT_GT(spreads[4], 0.1f);
  // The shots really leave the aim line: the second shot of the first cycle is off it.
  float aim[4];
  rkwep_GetTargetPos(aim, m());
  // The two angles are added, so one shot that happens to draw a tiny radius does not fail the
  // check.
  EXPECT_GT(angle3(spells()[1].aim, aim) + angle3(spells()[2].aim, aim), 1e-3);
}

TEST_F(RkWep, GunCyclesItsMuzzlesAcrossCyclesAndKeepsLaunchSources) {
  _weapon_st* p = add(0, 0, 2);
  p->spells_per_shot = 2;
  RkWep_InitAllWeapons(m());
  RkWep_EquipWeapon(m(), 0);
  // Set after the init, which builds the control slot; the extra muzzles are copies of the first,
  // so only their addresses differ.
  slot(0)->muzzles = 3;
  for (int i = 1; i < 3; ++i) slot(0)->muzzle[i] = slot(0)->muzzle[0];
  frame(FIRE);
  frame(0);
  frame(FIRE);
  std::vector<int> used;
  for (const spellfix::Spawned& c : spells()) {
    used.push_back(int(c.muzzle - slot(0)->muzzle));
    EXPECT_EQ(c.flags, 0x500u);
    EXPECT_EQ(c.weapon_id, 1000u);
    EXPECT_EQ(c.owner_kind, 2);
  }
  // Two projectiles per shot over three muzzles: the first shot takes 0 and 1, the second carries
  // on with 2 and wraps to 0. Restarting per cycle would give 0, 1, 0, 1.
  EXPECT_EQ(used, (std::vector<int>{0, 1, 2, 0}));
  EXPECT_EQ(RkWep_GetAmmoFlag(6), 0x300u);
  EXPECT_EQ(RkWep_GetAmmoFlag(8), 0u);
}

// A forced shot of part slots 8-12 fires the weapon of that position once, with the position's
// launch source, the weapon's hit block and its id.
TEST_F(RkWep, ForcedShotsCarryTheirPositionsLaunchSource) {
  for (int n = 0; n < 4; ++n) add(n, 0, n == 3 ? 4 : n)->hit[0] = uint8_t(0x10 + n);
  RkWep_InitAllWeapons(m());
  // The part slot less 8 is the weapon position. Slot 12 finds weapon 3 because that one was put
  // at position 4; slot 11 means position 3, which nobody holds, and 7 and 14 lie outside the
  // range.
  const struct {
    int part_slot, weapon;  // -1: nothing fires
    uint32_t flags;
  } cases[] = {{8, 0, 0x100}, {9, 1, 0x600}, {10, 2, 0x500}, {12, 3, 0x400}, {11, -1, 0}, {7, -1, 0}, {14, -1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part_slot);
    spells().clear();
    RkCtrl_ForceAppearSpell(m(), c.part_slot);
    if (c.weapon < 0) {
      EXPECT_TRUE(spells().empty());
      continue;
    }
    ASSERT_EQ(spells().size(), 1u);
    const spellfix::Spawned& s = spells()[0];
    EXPECT_EQ(s.flags, c.flags);
    // Compares addresses: the spell must refer to the weapon's own hit block, not to a copy.
    EXPECT_EQ(s.hit, static_cast<void*>(w(c.weapon)->hit));
    EXPECT_EQ(s.weapon_id, uint32_t(1000 + c.weapon));
    EXPECT_EQ(s.muzzle, &slot(c.weapon)->muzzle[0]);
    EXPECT_FALSE(s.has_aim);
  }
}

TEST_F(RkWep, GunShotWithoutSpellsOrRoundsStillCountsTheCycle) {
  CombatRecordOn record;
  // Zero spells per shot: nothing leaves, the cycle ends with the reload.
  m()->asmp.asm_parts[12] = 1000;  // the right arm part carries the gun
  _weapon_st* p = add(0, 0, 0);
  p->spells_per_shot = 0;
  p->reload = 7;
  RkWep_InitAllWeapons(m());
  RkWep_EquipWeapon(m(), 0);
  frame(FIRE);
  EXPECT_TRUE(spells().empty());
  EXPECT_EQ(s_CombatRecord.weapon[0].shots, 0u);
  EXPECT_EQ(slot(0)->wait, 7 - 1);  // counted down in the same frame
  EXPECT_EQ(slot(0)->last_shots, 0u);
  // Rounds running out mid-cycle: three shots of two, three rounds.
  SetUp();
  // The reset initialises the mech again, so the arm part is named once more; the combat record
  // credits the shots to the weapon with this id.
  m()->asmp.asm_parts[12] = 1000;
  p = add(0, 0, 0, 3);
  p->spells_per_shot = 2;
  p->shots_per_trigger = 3;
  p->shot_interval = 1;
  p->reload = 9;
  RkWep_InitAllWeapons(m());
  RkWep_EquipWeapon(m(), 0);
  frame(FIRE);
  for (int f = 0; f < 3; ++f) frame(0);
  // Three rounds at two per shot: the first shot takes two, the second one, the third none. The
  // cycle still runs to its reload.
  EXPECT_EQ(spells().size(), 3u);
  EXPECT_EQ(s_CombatRecord.weapon[0].id, 1000);
  EXPECT_EQ(s_CombatRecord.weapon[0].shots, 3u);  // one per round that left
  EXPECT_EQ(p->ammo, 0);
  EXPECT_EQ(slot(0)->state_proc.get(), RkWepGun_Exec);
  EXPECT_GT(slot(0)->wait, 0);
  EXPECT_EQ(slot(0)->last_shots, 0u);  // the last shot had no round left
}

TEST_F(RkWep, GunBurstsWaitTheBurstWaitThenTheReload) {
  _weapon_st* p = add(0, 0, 0);
  p->burst_cycles = 3;
  p->burst_wait = 2;
  p->reload = 20;
  RkWep_InitAllWeapons(m());
  RkWep_EquipWeapon(m(), 0);
  std::vector<int> waits;
  for (int c = 0; c < 3; ++c) {
    while (slot(0)->wait > 0) frame(0);
    frame(FIRE);
    waits.push_back(slot(0)->wait + 1);  // before this frame's count-down
    frame(0);
  }
  // The first two cycles of the burst end with the short wait of 2, the third completes it and
  // gets the reload of 20.
  EXPECT_EQ(waits, (std::vector<int>{2, 2, 20}));
  EXPECT_EQ(slot(0)->burst_count, 0);
  // An unfinished burst runs out with its timer.
  while (slot(0)->wait > 0) frame(0);
  frame(FIRE);
  EXPECT_EQ(slot(0)->burst_count, 1);
  // 21 idle frames, one more than the reload, are enough for the lone cycle to be forgotten, so
  // the next trigger begins a new burst.
  for (int f = 0; f < 21; ++f) frame(0);
  EXPECT_EQ(slot(0)->burst_count, 0);
}

TEST_F(RkWep, GunRecoilGoesIntoTheJointReactionsOfItsAimRow) {
  // Joint data: row 1 lists two entries aimed at objects 4 (written 16) and 5.
  std::memset(g_jcon, 0, sizeof g_jcon);
  // Row headers are 8 bytes apart from byte 20: an offset, then an entry count. Row 1 starts at 64
  // and holds two entries of 64 bytes, so the data ends at 192, the size mapped below. Row 0 keeps
  // a count of 0.
  const uint32_t count = 2, row0 = 40, row1 = 64, two = 2;
  std::memcpy(g_jcon + RKJCON_COUNT_AT, &count, 4);
  std::memcpy(g_jcon + 20, &row0, 4);
  std::memcpy(g_jcon + 28, &row1, 4);
  std::memcpy(g_jcon + 32, &two, 4);
  g_jcon[row1 + 1] = 16;
  g_jcon[row1 + 64 + 1] = 5;
  const float scale[2] = {0.25f, 0.5f};
  std::memcpy(g_jcon + row1 + 28, &scale[0], 4);
  std::memcpy(g_jcon + row1 + 64 + 28, &scale[1], 4);
  Map_JconData(g_jcon, 192);
  _weapon_st* p = add(0, 0, 0);
  p->aim_row = 1;
  p->recoil[0] = 10;
  p->recoil[1] = 20;
  m()->asmp.arm_speed_rate = 1.5f;
  rig.objects[4].group_bits = 4;
  RkWep_InitAllWeapons(m());
  RkWep_EquipWeapon(m(), 0);
  frame(FIRE);
  const RkJointReactSt& a = m()->react[4];
  const RkJointReactSt& b = m()->react[5];
  // The weapon's recoil times is scaled by the arm's rate of 1.5: 10 becomes 15 and 20 becomes 30.
  EXPECT_EQ(a.delay, 15);
  EXPECT_EQ(a.duration, 30);
  EXPECT_FLOAT_EQ(a.vec[0], 1.5f);
  EXPECT_FLOAT_EQ(a.vec[1], 0.25f);
  EXPECT_FLOAT_EQ(b.vec[0], 1.0f);
  EXPECT_FLOAT_EQ(b.vec[1], 0.5f);
}

// ---- missile launcher ----

TEST_F(RkWep, LauncherLockCountFollowsTheRoundsLeft) {
  _weapon_st* p = add(0, WEP_KIND_MISSILE, 1, 8);
  p->spells_per_shot = 4;
  p->sight.lock_slots = p->sight.fourth = 6;
  RkWep_InitAllWeapons(m());
  RkWep_EquipWeapon(m(), 0);
  frame(0);
  // Eight rounds at four per lock serve two locks. The second frame must give the same answer, as
  // the count is worked out afresh and not reduced again.
  EXPECT_EQ(p->sight.lock_slots, 2);
  frame(0);
  EXPECT_EQ(p->sight.lock_slots, 2);
  p->ammo = 100;
  frame(0);
  // 100 rounds would serve 25 locks, so the sight's own 6 is the limit. It has to be kept apart
  // from lock_slots, which had been overwritten with 2.
  EXPECT_EQ(p->sight.lock_slots, 6);
}

TEST_F(RkWep, LauncherTriggerNeedsALockedTarget) {
  add(0, WEP_KIND_MISSILE, 1);
  RkWep_InitAllWeapons(m());
  RkWep_EquipWeapon(m(), 0);
  frame(FIRE);
  EXPECT_EQ(slot(0)->state_proc.get(), missile_manage);
  // Called directly, past the gate: the handler checks for a lock itself, returns 0 and leaves the
  // state unchanged.
  EXPECT_EQ(slot(0)->on_trigger.get()(m(), slot(0)), 0);
  EXPECT_EQ(slot(0)->state_proc.get(), missile_manage);
  EXPECT_TRUE(spells().empty());
}

TEST_F(RkWep, LauncherVolleyServesOneLockPerIntervalAndSkipsTheDead) {
  struct Case {
    const char* name;
    int ammo;
    bool kill_second;
    std::vector<void*> targets;
  };
  // Two missiles go to one lock before the next is served, in slot order. With only two rounds the
  // first lock uses them up, and the volley must still end normally.
  const std::vector<Case> cases = {
      {"two locks", 100, false, {&g_target[0], &g_target[0], &g_target[1], &g_target[1]}},
      {"second target dies", 100, true, {&g_target[0], &g_target[0]}},
      {"rounds run out", 2, false, {&g_target[0], &g_target[0]}},
  };
  for (const Case& c : cases) {
    SetUp();
    _weapon_st* p = add(0, WEP_KIND_MISSILE, 1, c.ammo);
    p->spells_per_shot = 2;
    p->shot_interval = 3;
    p->reload = 40;
    RkWep_InitAllWeapons(m());
    RkWep_EquipWeapon(m(), 0);
    lock_slot(2, &g_target[0]);
    lock_slot(7, &g_target[1]);
    frame(FIRE);
    EXPECT_EQ(slot(0)->state_proc.get(), missile_shotloop) << c.name;
    frame(0);  // first lock served
    EXPECT_EQ(spells().size(), std::min<size_t>(2, c.targets.size())) << c.name;
    // Done between the two services, so the loop meets a lock whose target has gone since the
    // trigger.
    if (c.kill_second) m()->lock.slot[7].target = nullptr;
    for (int f = 0; f < 3; ++f) frame(0);
    std::vector<void*> got;
    for (const spellfix::Spawned& s : spells()) got.push_back(s.target);
    EXPECT_EQ(got, c.targets) << c.name;
    EXPECT_EQ(slot(0)->state_proc.get(), missile_manage) << c.name;
    EXPECT_EQ(m()->lock.slot[2].flags & LOCK_LOCKED, 0) << c.name;
    // The reload of 40 starts when the volley ends and may already have lost a few frames, hence
    // the loose bound.
    EXPECT_GT(slot(0)->wait, 30) << c.name;
  }
}

// ---- aiming ----

TEST_F(RkWep, AimPointFollowsAValidLeadOnlyForGuns) {
  add(0, 0, 0);
  RkWep_InitAllWeapons(m());
  RkWep_EquipWeapon(m(), 0);
  float far[4], out[4];
  rkwep_GetFarPos(far, m(), 0.0f, 0.0f);
  EXPECT_EQ(rkwep_GetTargetPos(out, m()), 0);
  EXPECT_TRUE(same4(out, far));
  // A target in slot 0 that is not locked yet: straight ahead.
  m()->lock.slot[0].target = &g_target[0];
  m()->lock.slot[0].flags = LOCK_IN_RANGE | LOCK_IN_CONE | LOCK_IN_WINDOW;
  EXPECT_EQ(rkwep_GetTargetPos(out, m()), 0);
  EXPECT_TRUE(same4(out, far));
  // Locked: slot 0's lead point.
  m()->lock.slot[0].flags |= LOCK_LOCKED;
  const float lead[4] = {1, 2, 3, 1};
  std::memcpy(m()->lock.slot[0].aim, lead, sizeof lead);
  EXPECT_EQ(rkwep_GetTargetPos(out, m()), 1);
  EXPECT_TRUE(same4(out, lead));
  // A launcher in hand follows the far point.
  w(0)->kind = WEP_KIND_MISSILE;
  // The lock and its lead point are still in place, so only the weapon kind can cause the change.
  EXPECT_EQ(rkwep_GetTargetPos(out, m()), 0);
  EXPECT_TRUE(same4(out, far));
}

TEST_F(RkWep, AimKindsInstallTheirRoutineOnTheArmOrTheBody) {
  struct Case {
    int aim_kind;
    RkJconProc* arm;
    RkJconProc* body;
  };
  const std::vector<Case> cases = {{0, nullptr, nullptr},
                                   {1, sighton_armweapon_R, nullptr},
                                   {2, sighton_rocket, nullptr},
                                   {3, RkWep_SightOnCannon, nullptr},
                                   {4, nullptr, sighton_weaponarm},
                                   {5, sighton_missile, nullptr},
                                   {6, nullptr, nullptr}};
  for (const Case& c : cases) {
    // Both controls are emptied first, so that a routine left by the previous case cannot pass for
    // one installed now.
    rkjcon_Init(&m()->jcon1);
    rkjcon_Init(&m()->jcon2);
    _weapon_st* p = add(0, 0, 0);
    p->aim_kind = uint8_t(c.aim_kind);
    // No init runs here, so the slot is tied to its record by hand.
    slot(0)->params = p;
    EXPECT_EQ(RkWep_StartNormalJcon(m(), slot(0)), c.arm || c.body ? 1 : 0) << c.aim_kind;
    EXPECT_EQ(m()->jcon1.proc.get(), c.arm) << c.aim_kind;
    EXPECT_EQ(m()->jcon2.proc.get(), c.body) << c.aim_kind;
  }
  // Ending the aim of weapon arms puts them to their rest aim.
  w(0)->aim_kind = 4;
  w(0)->position = WEP_POS_ARMS;
  EXPECT_EQ(RkWep_EndNormalJcon(m(), slot(0)), 1);
  EXPECT_EQ(m()->jcon1.proc.get(), nullptr);
  // Ending does not simply clear the body control: it installs the routine that brings the arms
  // back. Kind 0 has nothing to end and returns 0.
  EXPECT_EQ(m()->jcon2.proc.get(), sightoff_weaponarm);
  w(0)->aim_kind = 0;
  EXPECT_EQ(RkWep_EndNormalJcon(m(), slot(0)), 0);
}

TEST_F(RkWep, CannonPitchPoseSaturatesAtQuarterTurns) {
  const float q = 3.14159265f / 4.0f;
  EXPECT_EQ(rkwep_CannonPoseFrame(-q), 0);
  EXPECT_EQ(rkwep_CannonPoseFrame(0.0f), 4500);
  EXPECT_EQ(rkwep_CannonPoseFrame(q), 9000);
  // A straight line through the three checks above would put 1.2 radians near frame 11375 and -3.0
  // far below 0; both are held to the range 0 to 9000.
  EXPECT_EQ(rkwep_CannonPoseFrame(1.2f), 9000);
  EXPECT_EQ(rkwep_CannonPoseFrame(-3.0f), 0);
}

TEST_F(RkWep, LockOnSetsTheHandicapAndStaysOffOutsideTheArea) {
  struct Case {
    uint32_t options;
    int32_t arm_weight;
    bool handicap;
  };
  g_parts.core.arm_load = 1000;
  // The limit is 1000: a weight of 1001 is over it, 1000 is not, and option 0x200 lifts the
  // handicap even at 5000.
  for (const Case& c : {Case{0, 1001, true}, Case{0, 1000, false}, Case{0x200, 5000, false}}) {
    _weapon_st* p = add(0, 0, 0);
    p->lock_on = 1;
    slot(0)->params = p;
    m()->asmp.option_flags = c.options;
    m()->asmp.arm_weight = c.arm_weight;
    // Starts as the opposite of what is expected, so the call has to clear the flag as well as set
    // it.
    m()->lock.flags = c.handicap ? 0 : LOCK_MNG_HALF_LEAD;
    m()->lock.sight[0] = 99.0f;
    RkWep_GetStdLock(m(), slot(0), 1);
    EXPECT_EQ((m()->lock.flags & LOCK_MNG_HALF_LEAD) != 0, c.handicap) << c.arm_weight;
    EXPECT_NE(m()->lock.sight[0], 99.0f);  // the getter ran
  }
  m()->out_of_area = 1;
  // The marker value must survive: outside the area the call leaves the sight untouched.
  m()->lock.sight[0] = 99.0f;
  RkWep_GetStdLock(m(), slot(0), 1);
  EXPECT_EQ(m()->lock.sight[0], 99.0f);
}

// ---- bad input ----

TEST_F(RkWep, WeaponsNamingWhatTheirTablesLackStayInertWithOneLine) {
  std::memset(g_jcon, 0, sizeof g_jcon);
  // One row is mapped, so that weapon 1's row 3 is checked against a real table and found to be
  // past its end.
  const uint32_t count = 1, row0 = 40;
  std::memcpy(g_jcon + RKJCON_COUNT_AT, &count, 4);
  std::memcpy(g_jcon + 20, &row0, 4);
  Map_JconData(g_jcon, 128);
  // The three weapons are unusable in different ways: a kind without handlers, an aim row past the
  // table and a missing spell. That accounts for the three log lines expected from the init.
  add(0, 7, 0);
  add(1, 0, 1)->aim_row = 3;
  add(2, 0, 2)->spell = nullptr;
  LogCapture log;
  RkWep_InitAllWeapons(m());
  EXPECT_EQ(log.starting("rkwep:").size(), 3u);
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(slot(n)->on_equip.get(), nullptr) << n;
    // An inert slot can still be equipped and triggered; its empty handlers must be skipped and
    // not called.
    RkWep_EquipWeapon(m(), n);
    frame(FIRE);
  }
  EXPECT_TRUE(spells().empty());
}

}  // namespace
