// The combat record and training trend: weapon entries and their lookup among the fitted parts,
// the record-keeping gate, the frame counts, lock times and movement classes, the trend's end of
// sortie figures, and the training tables inside the game data.
#include "src/rk/combat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "src/gfx/model.h"
#include "src/main/gamedata.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkptsres.h"
#include "tests/support/combat_record.h"
#include "tests/support/log_capture.h"

namespace {

// A part file's effect set holding two weapon records (of one kind), registered as is.
struct WeaponChunk {
  _stSfxCombHead head;
  alignas(16) uint8_t record[2][96];
};
// One chunk for each part row. The mech's part resources are given the address of its head, so the
// chunks must outlive the test and are static.
alignas(16) WeaponChunk g_chunk[PTSRES_ROWS];
alignas(16) RkPlayerParamSt g_params;
// Assembly record as raw bytes, holding a 16-bit part id at twice each position.
alignas(16) uint8_t g_assembly[256];

// Weapon ids by where they sit.
constexpr uint16_t ORBIT = 1001, ARMS = 2002, INSIDE = 8008, EXT = 9009, BACK_R = 10010, BACK_L = 10011,
                   ARM_R = 11012, ARM_L = 12013, SPARE_R = 11014, SPARE_L = 12015;

class CombatRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    Lock_Init();
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    RkInst_Init(0);
    RkInst_Init(1);
    g_params = RkPlayerParamSt{};
    std::memset(g_assembly, 0, sizeof g_assembly);
    // The mech reads its parameters and its assembly record through these pointers, so a test fits
    // a part by writing into the statics above.
    m()->asmp.asm_params = &g_params;
    m()->asmp.asm_record = g_assembly;
    m()->asmp.special_kind = 5;  // no orbit weapon unless a test fits one
    // Both fourth components are equal, so they add nothing to the distance moved.
    m()->pos[3] = m()->prev_pos[3] = 1.0f;
  }
  void TearDown() override {
    Lock_Init();
  }
  static RkPlayerSt* m() { return &g_rk[0]; }
  static StTrainingTrend& trend() { return *GetTrainingTrend(); }

  // The part at row carries weapons of this kind; rounds: its hit block's flag 0x10.
  static void weapon_record(int row, uint8_t kind, bool rounds = true) {
    WeaponChunk& c = g_chunk[row];
    // Clears what an earlier test or case wrote to this row.
    c = WeaponChunk{};
    c.head.weapons = 2;
    for (int i = 0; i < 2; ++i) {
      // Byte 0 is the kind and byte 24 carries the flag that the record reports as using rounds.
      // Both records are alike, so it does not matter which one is read.
      c.record[i][0] = kind;
      c.record[i][24] = rounds ? 0x10 : 0x20;
      c.head.entry[i] = c.record[i];
    }
    RkPtsRes_ReRegisterWsfx(RkCtrl_GetPartsRes(m()), row, &c.head);
  }
  // Position 14, for example, is stored at bytes 28 and 29.
  static void spare(int position, uint16_t id) { std::memcpy(g_assembly + 2 * position, &id, 2); }
  static int entries() {
    int n = 0;
    // An id of 0 marks a free entry.
    for (const StCombatWeapon& w : s_CombatRecord.weapon) n += w.id != 0;
    return n;
  }
  static const StCombatWeapon* entry_of(uint16_t id) {
    for (const StCombatWeapon& w : s_CombatRecord.weapon)
      if (w.id == id) return &w;
    return nullptr;
  }
  // The mech fitted with every weapon part there is: ten different weapons.
  static void fit_everything() {
    RkAsmParamSt& a = m()->asmp;
    // Kind 0 lets the orbit weapon count, where SetUp had ruled it out. Its id comes from the
    // private data set below, not from asm_parts.
    a.special_kind = 0;
    RkPartsEoSt* eo = RkCtrl_GetPartsEo(m());
    eo->priv = &m()->inst->parts.eo_priv;
    eo->priv->weapon.part_id = ORBIT;
    // This value makes the part at asm_parts[2] count as weapon arms.
    a.right_hand_kind = 10;
    a.asm_parts[2] = ARMS;
    a.asm_parts[8] = INSIDE;
    a.asm_parts[9] = EXT;
    a.asm_parts[10] = BACK_R;
    a.asm_parts[11] = BACK_L;
    a.asm_parts[12] = ARM_R;
    a.asm_parts[13] = ARM_L;
    spare(14, SPARE_R);
    spare(15, SPARE_L);
    const int rows[] = {0, 2, 5, 6, 7, 8, 9, 10, 11, 12};
    // Each row's number serves as its weapon kind, so the kind found in an entry tells which row
    // it was read from: 8 for the left back, 6 for the left arm. Row 6 alone goes without the
    // rounds flag.
    for (int row : rows) weapon_record(row, uint8_t(row), row != 6);
  }
};

TEST_F(CombatRecord, TenWeaponsFillTheRecordAndNoEleventhIsCounted) {
  CombatRecordOn on;
  fit_everything();
  // An id that no fitted part carries claims no entry, nor does id 0.
  CombatRecord_OnShoot(0, 4242);
  CombatRecord_OnHit(0, 4242, nullptr);
  CombatRecord_OnShoot(0, 0);
  EXPECT_EQ(entries(), 0);
  const uint16_t ids[] = {ARM_R, ORBIT, ARMS, INSIDE, EXT, BACK_R, BACK_L, ARM_L, SPARE_R, SPARE_L};
  for (uint16_t id : ids) CombatRecord_OnShoot(0, id);
  // The second round must find the ten entries again instead of claiming new ones, which gives two
  // shots each.
  for (uint16_t id : ids) CombatRecord_OnShoot(0, id);
  EXPECT_EQ(entries(), 10);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_EQ(s_CombatRecord.weapon[i].id, ids[i]);  // claimed in the order first fired
    EXPECT_EQ(s_CombatRecord.weapon[i].shots, 2u);
  }
  // Kind and rounds flag come from the part's weapon record.
  EXPECT_EQ(entry_of(BACK_L)->kind, 8);
  EXPECT_EQ(entry_of(BACK_L)->flag, 1);
  EXPECT_EQ(entry_of(ARM_L)->kind, 6);
  EXPECT_EQ(entry_of(ARM_L)->flag, 0);
  // A weapon picked up later finds the record full.
  m()->asmp.asm_parts[12] = 11077;
  // The new id is on a fitted part, so nothing but the full record keeps it out. Its hit must be
  // dropped as well.
  CombatRecord_OnShoot(0, 11077);
  const RkDamageSt hit{0, 250, 0, 0};
  CombatRecord_OnHit(0, 11077, &hit);
  EXPECT_EQ(entry_of(11077), nullptr);
  // Hits add the damage of their descriptor.
  CombatRecord_OnHit(0, INSIDE, &hit);
  CombatRecord_OnHit(0, INSIDE, &hit);
  EXPECT_EQ(entry_of(INSIDE)->hits, 2u);
  // Two hits of 250 each.
  EXPECT_EQ(entry_of(INSIDE)->damage, 500u);
}

// ---- the gate ----

TEST_F(CombatRecord, OnlyMissionAndArenaSortiesOfThePlayerKeepTheRecord) {
  // A mission by mech 0 with recording on is the base case, and most rows change one condition of
  // it. The flag counted covers the figures kept per mech; sorties, wins and losses follow a wider
  // rule, checked at the end of the loop.
  struct Case {
    const char* what;
    uint8_t type;
    int mech;
    uint8_t paused, modem;
    int32_t recording;
    bool counted;
  };
  const Case cases[] = {
      {"mission", SORTIE_MISSION, 0, 0, 0, 1, true},
      {"arena", SORTIE_ARENA, 0, 0, 0, 1, true},
      {"three-mech arena", SORTIE_ARENA3, 0, 0, 0, 1, true},
      {"test run", SORTIE_TEST_RUN, 0, 0, 0, 1, false},
      {"versus", SORTIE_VERSUS, 0, 0, 0, 1, false},
      {"mission-like", SORTIE_MISSION_LIKE, 0, 0, 0, 1, false},
      {"another mech", SORTIE_MISSION, 1, 0, 0, 1, false},
      {"paused", SORTIE_MISSION, 0, 1, 0, 1, false},
      {"recording off", SORTIE_MISSION, 0, 0, 0, 0, false},
      {"modem versus", SORTIE_MISSION, 0, 0, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so that the counts start from zero, and before the fields below, so
    // that the case's values are the ones in force.
    CombatRecordOn on;
    m()->asmp.asm_parts[12] = ARM_R;
    // Mech 1 gets the same weapon, so its shots are refused because of the mech and not for want
    // of a fitted part.
    g_rk[1].asmp.asm_parts[12] = ARM_R;
    s_sortie.type = c.type;
    // The type is held in two places, and the second exists only when the pointer is set. Both
    // must agree for the case to mean what it says.
    if (g_sortie.sortie) g_sortie.sortie->type = c.type;
    MyI.pauseState = c.paused;
    MyI.noCockpit = c.modem;
    s_IsAbVal = c.recording;
    CombatRecord_OnSortie();
    // An argument of 1 counts a win and 0 a loss, so each case produces one of both.
    CombatRecord_OnWin(1);
    CombatRecord_OnWin(0);
    CombatRecord_OnKill(c.mech, 2);
    CombatRecord_OnShoot(c.mech, ARM_R);
    CombatRecord_OnHit(c.mech, ARM_R, nullptr);
    CombatRecord_OnFrameMove(c.mech);
    const uint32_t n = c.counted ? 1 : 0;
    EXPECT_EQ(s_CombatRecord.kills[2], n);
    EXPECT_EQ(s_CombatRecord.weapon[0].shots, n);
    EXPECT_EQ(s_CombatRecord.weapon[0].hits, n);
    EXPECT_EQ(s_CombatRecord.combat_frames, n);
    // Sorties, wins and losses are kept in every sortie but a modem versus.
    const uint32_t kept = c.modem ? 0 : 1;
    EXPECT_EQ(s_CombatRecord.sorties, kept);
    EXPECT_EQ(s_CombatRecord.wins, kept);
    EXPECT_EQ(s_CombatRecord.losses, kept);
  }
  // Kill kinds outside 0..6 count nowhere.
  CombatRecordOn on;
  // 7 is the first kind past the table and -1 the last one before it.
  CombatRecord_OnKill(0, 7);
  CombatRecord_OnKill(0, -1);
  for (uint32_t k : s_CombatRecord.kills) EXPECT_EQ(k, 0u);
}

TEST_F(CombatRecord, FramesCountOnlyWhileThePilotHasControl) {
  CombatRecordOn on;
  m()->state = RK_STATE_CONTROL_OFF;
  CombatRecord_OnFrameMove(0);
  EXPECT_EQ(s_CombatRecord.combat_frames, 0u);
  // Two frames, one airborne, 3 and 4 units moved, mech 1 at 10 units.
  m()->state = 0;
  g_rk[1].pos[0] = 10.0f;
  m()->pos[1] = 3.0f;
  CombatRecord_OnFrameMove(0);
  m()->air = 1;
  // The previous position is moved by hand because OnFrameMove reads it but does not advance it.
  // Left at 0, the second frame would count 7 units instead of 4.
  m()->prev_pos[1] = 3.0f;
  m()->pos[1] = 7.0f;
  CombatRecord_OnFrameMove(0);
  EXPECT_EQ(s_CombatRecord.combat_frames, 2u);
  EXPECT_EQ(s_CombatRecord.air_frames, 1u);
  EXPECT_FLOAT_EQ(s_CombatRecord.distance, 7.0f);
  EXPECT_FLOAT_EQ(s_CombatRecord.air_distance, 4.0f);
  // Mech 1 is 10 away in x, and mech 0 stands at a height of 3 and then 7: the sums of squares are
  // 100 + 9 and 100 + 49.
  EXPECT_FLOAT_EQ(s_CombatRecord.opponent_distance, std::sqrt(109.0f) + std::sqrt(149.0f));
  // While combat is off the frames count but the movement classes and locks do not.
  MyI.sceneLock = 1;
  CombatRecord_OnFrameMove(0);
  MyI.sceneLock = 0;
  EXPECT_EQ(s_CombatRecord.combat_frames, 3u);
  uint32_t moves = 0;
  for (uint32_t f : trend().move_frames) moves += f;
  // Three frames were counted, but the one under the scene lock entered no movement class.
  EXPECT_EQ(moves, 2u);
}

// ---- movement classes and the trend at sortie end ----

TEST_F(CombatRecord, MovementClassesAndTheirPercentages) {
  struct Case {
    const char* what;
    std::vector<int> actions;
    std::vector<int32_t> percent;
  };
  // Percentages are truncated, so they need not add up to 100. In the row with every action,
  // action 22 belongs to no class, and the other 22 fall into classes of 10, 1, 4, 6 and 1: 10 /
  // 22 gives 45, 4 / 22 gives 18, 6 / 22 gives 27 and 1 / 22 gives 4.
  const Case cases[] = {
      {"only over boost", {18, 18, 18}, {0, 0, 0, 0, 100}},
      {"one of each class", {0, 3, 5, 7, 18}, {20, 20, 20, 20, 20}},
      {"every action", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22},
       {45, 4, 18, 27, 4}},
      {"only action 22: no sum, no percentages", {22, 22}, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restarts the counts, so that each row's percentages rest on its own actions.
    CombatRecordOn on;
    for (int a : c.actions) {
      m()->action = uint16_t(a);
      CombatRecord_OnFrameMove(0);
    }
    CopyCombatRecordToTrainingTrend();
    EXPECT_EQ(std::vector<int32_t>(trend().move_percent, trend().move_percent + 5), c.percent);
  }
}

TEST_F(CombatRecord, LockPercentageAndAverageSpeedNeedCountedFrames) {
  CombatRecordOn on;
  // With no frames counted, the lock percentage and the average speed must stay 0 instead of
  // dividing by zero. The AP is still converted: 4003 / 4 is 1000 after truncation.
  dummyLockTime = 50;
  m()->ap = 4003;
  CopyCombatRecordToTrainingTrend();
  EXPECT_EQ(trend().lock_percent, 0u);
  EXPECT_EQ(trend().average_speed, 0.0f);
  EXPECT_EQ(trend().remaining_ap, 1000);
  // 200 frames of 1 unit each, 20 of them airborne.
  for (int f = 0; f < 200; ++f) {
    m()->air = f < 20 ? 1 : 0;
    // prev_pos stays where it is, so every frame measures exactly 1 unit.
    m()->pos[2] = m()->prev_pos[2] + 1.0f;
    CombatRecord_OnFrameMove(0);
  }
  m()->ap = -7;
  CopyCombatRecordToTrainingTrend();
  // 50 lock frames out of 200 are 25 percent. An average of 1 unit per frame is reported as 216.
  EXPECT_EQ(trend().lock_percent, 25u);
  EXPECT_FLOAT_EQ(trend().average_speed, 216.0f);
  EXPECT_EQ(trend().combat_frames, 200u);
  EXPECT_EQ(trend().air_frames, 20u);
  EXPECT_EQ(trend().ground_frames, 180u);
  EXPECT_FLOAT_EQ(trend().distance, 200.0f);
  EXPECT_EQ(trend().remaining_ap, -1);  // rounded toward zero
}

// ---- weapon entries of the trend ----

TEST_F(CombatRecord, TheTrendRecordsTheFittedWeapons) {
  RkAsmParamSt& a = m()->asmp;
  a.asm_parts[12] = ARM_R;
  a.asm_parts[13] = ARM_L;  // a shield: no weapon record
  a.asm_parts[10] = BACK_R;
  a.asm_parts[9] = EXT;
  spare(14, SPARE_R);
  // The trend keeps two ids for a weapon: part_id is taken from the parameter block, weapon_id
  // from the assembly.
  g_params.arm_right.c.id = 77;
  // The extension's kind also comes from the parameters. No weapon record is registered for it
  // here.
  g_params.ext.kind = 16;
  // Rows 5, 7 and 11 belong to the right arm, the right back and the right spare. Their three
  // different kinds show that each entry reads its own row.
  weapon_record(5, 0);
  weapon_record(7, 1);
  weapon_record(11, 2);
  CombatRecord_Init();
  SetTrainingTrendWeapon(0);
  // Points into the live trend, so the checks after the second call see its new contents through
  // the same pointer.
  const StTrendWeapon* w = trend().weapon;
  EXPECT_EQ(w[TREND_ARM_R].kind, 0);
  EXPECT_EQ(w[TREND_ARM_R].part_id, 77);
  EXPECT_EQ(w[TREND_ARM_R].weapon_id, ARM_R);
  EXPECT_EQ(w[TREND_ARM_L].kind, TREND_NO_KIND);
  EXPECT_EQ(w[TREND_BACK_R].kind, 1);
  EXPECT_EQ(w[TREND_SPARE_R].kind, 2);
  EXPECT_EQ(w[TREND_SPARE_R].weapon_id, SPARE_R);
  EXPECT_EQ(w[TREND_EXT].kind, 16);
  for (int i : {TREND_SPARE_L, TREND_BACK_L, TREND_INSIDE, TREND_ARMS}) EXPECT_EQ(w[i].kind, TREND_NO_KIND) << i;
  // Weapon arms take the place of the arm weapons and spares.
  a.right_hand_kind = 10;
  a.asm_parts[2] = ARMS;
  weapon_record(2, 0);
  SetTrainingTrendWeapon(0);
  // The arm parts are still fitted, so these entries must be actively emptied, not just skipped.
  for (int i : {TREND_ARM_R, TREND_ARM_L, TREND_SPARE_R, TREND_SPARE_L}) EXPECT_EQ(w[i].kind, TREND_NO_KIND) << i;
  EXPECT_EQ(w[TREND_ARMS].weapon_id, ARMS);
  EXPECT_EQ(trend().arms_second_id, ARMS);
}

TEST_F(CombatRecord, ShotsRefreshTheRoundsUsed) {
  CombatRecordOn on;
  RkAsmParamSt& a = m()->asmp;
  a.asm_parts[12] = ARM_R;
  a.asm_parts[13] = ARM_L;
  a.asm_parts[11] = BACK_L;
  weapon_record(5, 0);
  weapon_record(6, 0);
  weapon_record(8, 1);
  SetTrainingTrendWeapon(0);
  // The shot's id is matched with the part_id of a weapon slot, and the rounds used follow from
  // that slot: 100 - 93 = 7 and 20 - 16 = 4. The left arm has no slot here.
  a.weapon[0].part_id = ARM_R;
  a.weapon[0].magazine = 100;
  a.weapon[0].ammo = 93;
  a.weapon[1].part_id = BACK_L;
  a.weapon[1].magazine = 20;
  a.weapon[1].ammo = 16;
  CombatRecord_OnShoot(0, ARM_R);
  CombatRecord_OnShoot(0, BACK_L);
  CombatRecord_OnShoot(0, ARM_L);
  CombatRecord_OnShoot(0, ARM_L);
  const StTrendWeapon* w = trend().weapon;
  EXPECT_EQ(w[TREND_ARM_R].rounds, 7);  // magazine less ammunition
  EXPECT_EQ(w[TREND_BACK_L].rounds, 4);
  EXPECT_EQ(w[TREND_ARM_L].rounds, 2);  // a left-hand blade counts its swings
  // A left-hand gun counts the rounds its own weapon record has used.
  a.left_hand_kind = 3;
  _weapon_st* gun = RkLgun_GetWeaponData(RkCtrl_GetPartsLgun(m()));
  ASSERT_NE(gun, nullptr);
  gun->magazine = 40;
  gun->ammo = 31;
  CombatRecord_OnShoot(0, ARM_L);
  EXPECT_EQ(w[TREND_ARM_L].rounds, 9);
}

TEST_F(CombatRecord, RoundsMoveBetweenEntriesAtSortieEnd) {
  // The arrays follow the trend's entry order: index 0 is the right arm, 4 and 5 are the right and
  // left back, and 8 is the extension. Entries left out are 0.
  struct Case {
    const char* what;
    uint8_t kind_r, kind_l, ext_kind;
    int16_t rounds[TREND_WEAPONS];  // before
    int16_t after[TREND_WEAPONS];
    uint8_t usage[TREND_WEAPONS];
    bool left_cleared;
  };
  const uint8_t N = TREND_NO_KIND;
  // With both backs fitted and a launcher of kind 1 on either, the left back's rounds move to the
  // right: 5 + 5 = 10, half of the 20 used in all. An extension of kind 16 hands its rounds to the
  // right arm, 5 + 15 = 20, while kind 15 keeps them and the shares are 25 and 75. A negative
  // count stays as it is but has a usage of 0.
  const Case cases[] = {
      {"a missile launcher on one back", 0, 1, N, {10, 0, 0, 0, 5, 5}, {10, 0, 0, 0, 10, 0}, {50, 0, 0, 0, 50, 0}, true},
      {"missile launchers on both", 1, 1, N, {0, 0, 0, 0, 3, 1}, {0, 0, 0, 0, 4, 0}, {0, 0, 0, 0, 100, 0}, true},
      {"two guns stay apart", 0, 0, N, {0, 0, 0, 0, 3, 1}, {0, 0, 0, 0, 3, 1}, {0, 0, 0, 0, 75, 25}, false},
      {"one back only", 1, N, N, {0, 0, 0, 0, 3, 1}, {0, 0, 0, 0, 3, 1}, {0, 0, 0, 0, 75, 25}, false},
      {"a magazine refill counts for the right arm", N, N, 16, {5, 0, 0, 0, 0, 0, 0, 0, 15},
       {20, 0, 0, 0, 0, 0, 0, 0, 0}, {100}, false},
      {"another extension keeps its rounds", N, N, 15, {5, 0, 0, 0, 0, 0, 0, 0, 15}, {5, 0, 0, 0, 0, 0, 0, 0, 15},
       {25, 0, 0, 0, 0, 0, 0, 0, 75}, false},
      {"a refill below zero is clamped", N, N, N, {-5, 0, 0, 0, 0, 0, 0, 0, 10}, {-5, 0, 0, 0, 0, 0, 0, 0, 10},
       {0, 0, 0, 0, 0, 0, 0, 0, 100}, false},
      {"nothing used: no percentages", N, N, N, {}, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CombatRecord_Init();
    StTrendWeapon* w = trend().weapon;
    for (int i = 0; i < TREND_WEAPONS; ++i) {
      w[i].kind = N;
      w[i].rounds = c.rounds[i];
    }
    w[TREND_BACK_R].kind = c.kind_r;
    w[TREND_BACK_L].kind = c.kind_l;
    // A marker value: it must vanish together with the left entry when the backs are merged, and
    // survive otherwise.
    w[TREND_BACK_L].lock_sum = 9.0f;
    w[TREND_EXT].kind = c.ext_kind;
    CopyCombatRecordToTrainingTrend();
    for (int i = 0; i < TREND_WEAPONS; ++i) {
      EXPECT_EQ(w[i].rounds, c.after[i]) << i;
      EXPECT_EQ(w[i].usage, c.usage[i]) << i;
    }
    EXPECT_EQ(w[TREND_BACK_L].lock_sum, c.left_cleared ? 0.0f : 9.0f);
    if (c.left_cleared) {
      EXPECT_EQ(w[TREND_BACK_L].kind, N);
    }
  }
}

// ---- lock times ----

TEST_F(CombatRecord, LockSlotsFeedTheEntryOfTheirSight) {
  CombatRecordOn on;
  RkAsmParamSt& a = m()->asmp;
  a.asm_parts[12] = ARM_R;
  a.asm_parts[13] = ARM_L;
  weapon_record(5, 0);
  weapon_record(6, 0);
  SetTrainingTrendWeapon(0);
  // Ties the selected slot to the right arm's entry, so that locks of the main sight are credited
  // there.
  a.weapon[0].part_id = ARM_R;
  m()->weapon_sel[WEP_SEL_SELECTED] = 0;
  alignas(16) static StModel targets[6];
  struct Slot {
    StModel* target;
    bool locked;
    uint8_t kind;
    uint16_t value;
  };
  // Nearly all counters are distinct powers or multiples, so a wrong slot shows in the sum. Slots
  // 0 and 2 and the six ones give the right arm 10 + 40 + 6 = 56 from 8 locks, and slots 1 and 3
  // give the left arm 20 + 80 = 100 from 2. The 160 and the 320 must appear nowhere.
  const Slot slots[12] = {
      {&targets[0], true, 0, 10},   // main sight
      {&targets[0], true, 5, 20},   // shared sight on the main target: left hand
      {&targets[1], true, 5, 40},   // shared sight on another target: main
      {&targets[2], true, 3, 80},   // left-hand sight
      {&targets[3], false, 0, 160},  // not locked
      {nullptr, true, 0, 320},      // no target
      {&targets[4], true, 0, 1}, {&targets[4], true, 0, 1}, {&targets[4], true, 0, 1},
      {&targets[4], true, 0, 1}, {&targets[4], true, 0, 1}, {&targets[4], true, 0, 1},
  };
  StWeaponLockManage& lock = m()->lock;
  for (int i = 0; i < 12; ++i) {
    lock.slot[i].target = slots[i].target;
    lock.slot[i].flags = slots[i].locked ? LOCK_LOCKED : 0;
    lock.slot[i].lock_type = slots[i].kind;
    lock.slot[i].counter = int16_t(slots[i].value);
  }
  // The extra slot after the twelve is not one of the counted ones.
  lock.extra.target = &targets[5];
  lock.extra.flags = LOCK_LOCKED;
  // Large enough to spoil either sum if the extra slot were counted.
  lock.extra.counter = 1000;
  CombatRecord_OnFrameMove(0);
  const StTrendWeapon* w = trend().weapon;
  EXPECT_EQ(w[TREND_ARM_R].lock_sum, 56.0f);
  EXPECT_EQ(w[TREND_ARM_R].lock_count, 8.0f);
  EXPECT_EQ(w[TREND_ARM_L].lock_sum, 100.0f);
  EXPECT_EQ(w[TREND_ARM_L].lock_count, 2.0f);
  // The selected slot picks the entry, when its weapon is that entry's.
  const int entry_of_slot[4] = {TREND_ARM_R, TREND_BACK_L, TREND_BACK_R, TREND_INSIDE};
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    CombatRecord_Init();
    // No entry has a matching id at first, so the first frame must credit nothing. After the id is
    // filled in, the same lock adds its 7 once.
    for (StTrendWeapon& e : trend().weapon) e.weapon_id = 0;
    std::memset(lock.slot, 0, sizeof lock.slot);
    lock.slot[0].target = &targets[0];
    lock.slot[0].flags = LOCK_LOCKED;
    lock.slot[0].counter = 7;
    m()->weapon_sel[WEP_SEL_SELECTED] = uint8_t(s);
    a.weapon[s].part_id = 500u + uint32_t(s);
    CombatRecord_OnFrameMove(0);
    EXPECT_EQ(trend().weapon[entry_of_slot[s]].lock_count, 0.0f);  // not that weapon's entry
    trend().weapon[entry_of_slot[s]].weapon_id = uint16_t(500 + s);
    CombatRecord_OnFrameMove(0);
    EXPECT_EQ(trend().weapon[entry_of_slot[s]].lock_sum, 7.0f);
  }
}

// ---- the counters and plain values ----

TEST_F(CombatRecord, CountersRunWhileCombatIsOn) {
  CombatRecord_Init();
  // Calls made under the scene lock must leave no trace: the totals below come from the second
  // group alone.
  MyI.sceneLock = 1;
  TrainingTrendIncreaseDamage();
  TrainingTrendIncreaseOverheat();
  TrainingTrendIncreaseCharge();
  MyI.sceneLock = 0;
  TrainingTrendIncreaseDamage();
  TrainingTrendIncreaseOverheat();
  TrainingTrendIncreaseOverheat();
  TrainingTrendIncreaseCharge();
  SetBladeKillIncrease();
  SetTrainingTrendInitAP(123);
  SetTrainingTrendPoint(5);
  SetTrainingTrendPrize(6);
  EXPECT_EQ(trend().damaging_hits, 1u);
  EXPECT_EQ(trend().overheat_frames, 2u);
  EXPECT_EQ(trend().energy_outs, 1u);
  EXPECT_EQ(GetBladeKill(), 1);
  EXPECT_EQ(trend().initial_ap, 123);
  EXPECT_EQ(trend().point, 5u);
  EXPECT_EQ(trend().prize, 6u);
  // The settlement reads the fourth word as the combat time; the arena result the AP words.
  s_CombatRecord.combat_frames = 4567;
  EXPECT_EQ(CombatRecord_GetRecord()[COMBAT_RECORD_TIME_WORD], 4567);
  const uint8_t* t = reinterpret_cast<const uint8_t*>(GetTrainingTrend());
  int32_t initial;
  // Reads the initial AP by its byte offset, 0x6C, because other code relies on that layout.
  // Moving fields of the trend would break it.
  std::memcpy(&initial, t + 0x6C, 4);
  EXPECT_EQ(initial, 123);
  CombatRecord_Init();
  EXPECT_EQ(GetBladeKill(), 0);
  EXPECT_EQ(trend().initial_ap, 0);
}

// ---- the training tables in the game data ----

TEST_F(CombatRecord, TrainingTablesLiveInTheFirstGameRecord) {
  Game_InitAllData();
  TrainingTrendInit();
  TrainingRecordReset();
  uint8_t* base = reinterpret_cast<uint8_t*>(&g_gamedata[0]);
  // Record [1][2][3] of each table.
  const size_t at = (1 * 5 + 2) * 5 + 3;
  EXPECT_EQ(GetTrainingTrendLv(1, 2, 3), base + 39876 + at * 272);
  EXPECT_EQ(GetTrainingRecordLv(1, 2, 3), base + 1476 + at * 256);
  // The highest indices reach entry (5 * 5 + 4) * 5 + 4 = 149, the last of 150. The record table
  // takes 150 * 256 = 38400 bytes from 1476, so the trend table at 39876 follows it directly.
  EXPECT_EQ(GetTrainingTrendLv(5, 4, 4), base + 39876 + 149 * 272);
  uint8_t source[256];
  for (int i = 0; i < 256; ++i) source[i] = uint8_t(i + 1);
  SetTrainingRecordLv(1, 2, 3, source);
  EXPECT_EQ(std::memcmp(base + 1476 + at * 256, source, 256), 0);
  // Storing the trend counts it and adds its sums, with 32-bit wrap.
  CombatRecord_Init();
  trend().sum[0] = 10;
  // Added twice, this makes exactly 2 to the power 32, which wraps to 0.
  trend().sum[1] = 0x80000000u;
  trend().remaining_ap = 77;
  CopyTrainingTrend(1, 2, 3);
  CopyTrainingTrend(1, 2, 3);
  const auto* stored = static_cast<const StTrainingTrend*>(GetTrainingTrendLv(1, 2, 3));
  EXPECT_EQ(stored->count, 2u);
  EXPECT_EQ(stored->sum[0], 20u);
  EXPECT_EQ(stored->sum[1], 0u);
  // Plain values are overwritten by each store, not added up: 77 and not 154.
  EXPECT_EQ(stored->remaining_ap, 77);
  EXPECT_EQ(trend().count, 0u);  // the trend itself is left alone
  // The game data is global, so the stored test values are cleared for whatever runs next.
  Game_InitAllData();
}

TEST_F(CombatRecord, TrainingIndicesOutsideTheTablesReadZerosAndWriteNothing) {
  Game_InitAllData();
  TrainingTrendInit();
  TrainingRecordReset();
  // Fills both tables with a nonzero byte, so that a bad index read from inside them could not
  // pass for the expected zeros.
  std::memset(reinterpret_cast<uint8_t*>(&g_gamedata[0]) + 1476, 0x5A, 39876 - 1476 + 150 * 272);
  // A copy of the whole game record, not just of the tables, to catch a write that lands anywhere
  // in it.
  std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(&g_gamedata[0]),
                              reinterpret_cast<uint8_t*>(&g_gamedata[0]) + sizeof(StGameData));
  uint8_t source[256];
  std::memset(source, 0x11, sizeof source);
  // Each index is tried just below and just past its range. {0, 5, 0} would still flatten to entry
  // 25, a valid one, so every index has to be checked by itself.
  const int bad[][3] = {{-1, 0, 0}, {6, 0, 0}, {0, 5, 0}, {0, -1, 0}, {0, 0, 5}, {0, 0, -1}, {1000000, 0, 0}};
  for (const auto& i : bad) {
    SCOPED_TRACE(testing::Message() << i[0] << " " << i[1] << " " << i[2]);
    LogCapture log;
    // Even for bad indices the getters must return readable memory, a full entry of zeros, and not
    // null.
    const auto* t = static_cast<const uint8_t*>(GetTrainingTrendLv(i[0], i[1], i[2]));
    const auto* r = static_cast<const uint8_t*>(GetTrainingRecordLv(i[0], i[1], i[2]));
    EXPECT_EQ(std::vector<uint8_t>(t, t + 272), std::vector<uint8_t>(272, 0));
    EXPECT_EQ(std::vector<uint8_t>(r, r + 256), std::vector<uint8_t>(256, 0));
    CopyTrainingTrend(i[0], i[1], i[2]);
    SetTrainingRecordLv(i[0], i[1], i[2], source);
    // Two reads and two writes are refused, and each logs one line.
    EXPECT_EQ(log.starting("combat: ").size(), 4u);
  }
  EXPECT_EQ(std::memcmp(before.data(), &g_gamedata[0], sizeof(StGameData)), 0);
  Game_InitAllData();
}

}  // namespace
