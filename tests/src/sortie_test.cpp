// The sortie record: the request copied at sortie start, mission and arena settlement, the
// sortie end and the mission information table.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/disc/disc.h"
#include "src/lib/cdvd.h"
#include "src/main/abval.h"
#include "src/main/gamedata.h"
#include "src/main/myinfo.h"
#include "src/main/playerinfo.h"
#include "src/main/sortie.h"
#include "src/rk/combat.h"
#include "src/rk/rkctrl.h"
#include "src/snd/snd.h"
#include "tests/support/log_capture.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"

namespace {

// The fixture brings the game data and the three sortie structures to a known state before each
// test. mission() then supplies figures that are easy to add up: 1000 credits plus rewards of 500
// and 200 make the 1700 that many expectations below build on.
class Sortie : public ::testing::Test {
 protected:
  void SetUp() override {
    // Disc type 1 lets the sortie end write the credits back; the "other disc type" row further
    // down uses 2 and expects the player's money to stay as it was.
    Rk_SetDiscType(1);
    Game_InitAllData();
    std::memset(static_cast<void*>(&g_nextstage), 0, sizeof g_nextstage);
    std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
    std::memset(static_cast<void*>(&g_nextmenu), 0, sizeof g_nextmenu);
    // This runs after the clearing, so that the module initialises over zeroed structures and not
    // over what a previous test left in these globals.
    Sortie_Init();
  }

  // A mission sortie: 1000 credits at start, price factor 10000, a full 8000-AP mech.
  static void mission(uint8_t type = SORTIE_MISSION) {
    s_sortie.type = type;
    s_sortie.slot[0].word = 1000;
    s_sortie.slot[0].priceFactor = 10000;
    StResultInput& in = s_sortie.input;
    // The rows are AP percent, ammunition cost and time, each listed from grade 4 down to grade 1.
    // AP has to reach its bound, while cost and time must not exceed theirs: 30 percent AP still
    // earns grade 1 and 29 earns none, a cost of 300 earns grade 1 and 301 none.
    in.thresholds = {{90, 70, 50, 30}, {0, 100, 200, 300}, {100, 200, 300, 400}};
    // The first amount is paid whatever the outcome and the second only on success, so a cleared
    // mission yields 700 and a failed one 500.
    in.rewards = {500, 200, 0, 0};
    // The next payment is 50 after a success and 20 otherwise. The payment of 5 is added on top
    // for nextPaymentPlus, giving 55 or 25.
    in.paySuccess = 50;
    in.payOther = 20;
    in.payment = 5;
    in.time = 50;
    RkInst_Init(0);
    // Current and maximum AP are set after the instance is initialised, so these values are the
    // ones the settlement reads. Being equal, they cause no repair cost unless a test lowers the
    // current AP.
    g_rk[0].ap = 8000;
    g_rk[0].asmp.max_ap = 8000;
  }
};

// A combat time of n frames counted by the combat record of a mission sortie (whatever the sortie's
// own type), the record otherwise as it was.
void count_combat_frames(uint32_t n) {
  // The type and the recording switch are saved here and put back after the loop, since callers go
  // on to settle an arena or test run with them. The pause, cockpit and mech state fields are left
  // at zero.
  const uint8_t type = s_sortie.type;
  const int32_t recording = s_IsAbVal;
  s_sortie.type = SORTIE_MISSION;
  s_IsAbVal = 1;
  MyI.pauseState = 0;
  MyI.noCockpit = 0;
  g_rk[0].state = 0;
  for (uint32_t i = 0; i < n; ++i) CombatRecord_OnFrameMove(0);
  s_sortie.type = type;
  s_IsAbVal = recording;
}

// Base ammunition cost, AP and time that give each rank component the grade g (4 best, 0 none).
int32_t ammo_for(int g) { return (const int32_t[]){301, 300, 200, 100, 0}[g]; }
// One percent of the 8000 AP set by mission() is 80, so grade 4 gives 90 * 80 = 7200 and grade 0
// gives 29 * 80 = 2320, just under the lowest bound.
int32_t ap_for(int g) { return (const int32_t[]){29, 30, 50, 70, 90}[g] * 80; }
int32_t time_for(int g) { return (const int32_t[]){401, 400, 300, 200, 100}[g]; }

TEST_F(Sortie, RankFromAmmunitionApAndTime) {
  struct Case {
    int a, b, t, rank;
  };
  // The rank follows from the sum of the three grades: 11 to 12 gives 6, 8 to 10 gives 5, 5 to 7
  // gives 4, 2 to 4 gives 3, and 0 to 1 gives 2. The rows take both ends of each band, so a bound
  // moved by one fails. Rank 1 is missing here because it belongs to a mission that was not
  // cleared.
  for (const Case& c : {Case{4, 4, 4, 6}, Case{4, 4, 3, 6}, Case{4, 3, 3, 5}, Case{4, 2, 2, 5}, Case{3, 2, 2, 4},
                        Case{2, 2, 1, 4}, Case{2, 1, 1, 3}, Case{1, 1, 0, 3}, Case{1, 0, 0, 2}, Case{0, 0, 0, 2}}) {
    SCOPED_TRACE(testing::Message() << c.a << " + " << c.b << " + " << c.t);
    mission();
    s_sortie.input.baseAmmoCost = ammo_for(c.a);
    g_rk[0].ap = ap_for(c.b);
    s_sortie.input.time = time_for(c.t);
    MissRes_Settle(&s_sortie.missionResult, &s_sortie.input, 0, 1);
    EXPECT_EQ(s_sortie.missionResult.rank, c.rank);
    EXPECT_EQ(s_sortie.missionResult.ammoCost, ammo_for(c.a));
  }
}

// Credits afterwards are the start plus reward and extra reward, minus other, ammunition and
// repair costs. The sum wraps as 32-bit arithmetic, while the extra reward itself saturates when
// its float product leaves the int32 range.
TEST_F(Sortie, MissionSettlement) {
  struct Case {
    const char* what;
    int cleared;
    int32_t ap, maxAp;
    uint8_t noCost;
    uint16_t result;  // the sortie's result word (high byte: no settlement)
    int32_t start, extraCount;
    float extraRate;
    int32_t otherCount;
    float otherRate;
    int32_t baseAmmo;
    // expected
    int rank;
    int32_t reward, extra, other, ammo, repair, after, next, nextPlus;
  };
  // Products with a rate drop their fraction: 3 * 2.5 pays 7 and 3 * 1.5 costs 4. Losing half the
  // AP costs 50, so losing all of it would cost 100 in proportion, but AP at or below 0 costs 150.
  // In the "no cost" row ammunition and repair are waived but other costs are not, and the rank is
  // 5 because the waived ammunition counts as 0: grades 4 + 0 + 4 make 8.
  const Case cases[] = {
      {"perfect", 1, 8000, 8000, 0, 0, 1000, 0, 0, 0, 0, 0, 6, 700, 0, 0, 0, 0, 1700, 50, 55},
      {"not cleared", 0, 8000, 8000, 0, 0, 1000, 0, 0, 0, 0, 0, 1, 500, 0, 0, 0, 0, 1500, 20, 25},
      {"half AP", 1, 4000, 8000, 0, 0, 1000, 0, 0, 0, 0, 0, 5, 700, 0, 0, 0, 50, 1650, 50, 55},
      {"AP 0 pays 3/2", 1, 0, 8000, 0, 0, 1000, 0, 0, 0, 0, 0, 5, 700, 0, 0, 0, 150, 1550, 50, 55},
      {"negative AP", 1, -10, 8000, 0, 0, 1000, 0, 0, 0, 0, 0, 5, 700, 0, 0, 0, 150, 1550, 50, 55},
      {"max AP 0", 1, 0, 0, 0, 0, 1000, 0, 0, 0, 0, 0, 6, 700, 0, 0, 0, 0, 1700, 50, 55},
      {"extra reward", 1, 8000, 8000, 0, 0, 1000, 3, 2.5f, 0, 0, 0, 6, 700, 7, 0, 0, 0, 1707, 50, 55},
      {"extra reward saturates", 1, 8000, 8000, 0, 0, 1000, 1 << 30, 4.0f, 0, 0, 0, 6, 700, INT32_MAX, 0, 0, 0,
       int32_t(1700u + uint32_t(INT32_MAX)), 50, 55},
      {"extra reward saturates low", 1, 8000, 8000, 0, 0, 1000, -(1 << 30), 4.0f, 0, 0, 0, 6, 700, INT32_MIN, 0, 0,
       0, int32_t(1700u + uint32_t(INT32_MIN)), 50, 55},
      {"extra reward only when cleared", 0, 8000, 8000, 0, 0, 1000, 3, 2.5f, 0, 0, 0, 1, 500, 0, 0, 0, 0, 1500, 20,
       25},
      {"other costs", 0, 8000, 8000, 0, 0, 1000, 0, 0, 3, 1.5f, 0, 1, 500, 0, 4, 0, 0, 1496, 20, 25},
      {"no cost", 1, 0, 8000, 1, 0, 1000, 0, 0, 3, 1.5f, 500, 5, 700, 0, 4, 0, 0, 1696, 50, 55},
      {"no settlement", 1, 8000, 8000, 0, 0x100, 1000, 0, 0, 0, 0, 0, 6, 700, 0, 0, 0, 0, 1700, 0, 0},
      {"credits wrap", 1, 8000, 8000, 0, 0, INT32_MAX - 100, 0, 0, 0, 0, 0, 6, 700, 0, 0, 0, 0,
       int32_t(uint32_t(INT32_MAX) + 600u), 50, 55},
      {"costs wrap", 0, 8000, 8000, 0, 0, INT32_MIN + 10, 0, 0, 0, 0, 600, 1, 500, 0, 0, 600, 0,
       int32_t(uint32_t(INT32_MIN) + 510u - 600u), 20, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the whole record keeps one row's results from passing for the next row's. The row's
    // own values have to follow mission(), which would otherwise overwrite the starting credits,
    // rewards and AP.
    std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
    mission();
    s_sortie.result = c.result;
    s_sortie.slot[0].word = c.start;
    g_rk[0].ap = c.ap;
    g_rk[0].asmp.max_ap = c.maxAp;
    StResultInput& in = s_sortie.input;
    in.noCost = c.noCost;
    in.rewards.extraCount = c.extraCount;
    in.extraRate = c.extraRate;
    in.rewards.otherCount = c.otherCount;
    in.otherRate = c.otherRate;
    in.baseAmmoCost = c.baseAmmo;
    MissRes_Settle(&s_sortie.missionResult, &in, 0, c.cleared);
    const StMissionResult& r = s_sortie.missionResult;
    EXPECT_EQ(r.rank, c.rank);
    EXPECT_EQ(r.creditsStart, c.start);
    EXPECT_EQ(r.reward, c.reward);
    EXPECT_EQ(r.extraReward, c.extra);
    EXPECT_EQ(r.otherCosts, c.other);
    EXPECT_EQ(r.ammoCost, c.ammo);
    EXPECT_EQ(r.repairCost, c.repair);
    EXPECT_EQ(r.creditsAfter, c.after);
    EXPECT_EQ(r.nextPayment, c.next);
    EXPECT_EQ(r.nextPaymentPlus, c.nextPlus);
    // A nonzero high byte in the result word suppresses only the next payments. Reward and credits
    // are still worked out, as the "no settlement" row shows with 1700 credits and a next payment
    // of 0.
    EXPECT_EQ(r.noSettle, c.result ? 1 : 0);
  }
}

// Kind, hit flags, price per round, magazine and rounds left of a weapon record.
void ammo(_weapon_st& w, uint8_t kind, uint8_t flags, uint16_t price, uint16_t capacity, uint16_t remaining) {
  // A weapon is charged its price times the rounds missing from the magazine: price 3, capacity 10
  // and 4 left cost 3 * 6 = 18. Bit 0x10 of the hit flags must be set for it to be charged at all.
  w.kind = kind;
  w.hit[0] = flags;
  w.cost = price;
  w.magazine = capacity;
  w.ammo = remaining;
}

TEST_F(Sortie, AmmunitionOfWeaponsExtensionLeftGunAndOrbitWeapon) {
  struct Case {
    const char* what;
    void (*change)(RkPlayerSt&);
    int32_t cost;
  };
  // The unchanged loadout costs 100 + 18 + 21 + 10 + 11 = 160, and a row that rules out one item
  // lacks just that share, such as 160 - 21 = 139 without the extension. Three slots still give
  // 160 because the fourth weapon has fired nothing. In the last row 0xFFFF * 0xFFFF wraps to
  // -0x1FFFF, which is added to the 142 left without the first weapon's 18.
  const Case cases[] = {
      {"all", [](RkPlayerSt&) {}, 160},
      {"extension of kind 17", [](RkPlayerSt& m) { RkCtrl_GetPartsExt(&m)->kind = 17; }, 139},
      {"extension without capacity", [](RkPlayerSt& m) { m.asmp.ext_weapon.magazine = 0; }, 139},
      {"extension without bit 0x10", [](RkPlayerSt& m) { m.asmp.ext_weapon.hit[0] = 0x20; }, 139},
      {"left gun of type 2", [](RkPlayerSt& m) { m.asmp.left_hand_kind = 2; }, 150},
      {"left gun not carried", [](RkPlayerSt& m) { RkCtrl_GetPartsLgun(&m)->flags = 0; }, 150},
      {"orbit weapon without shells", [](RkPlayerSt& m) { RkCtrl_GetPartsEo(&m)->priv->shells_type = 0; }, 149},
      {"three weapon slots", [](RkPlayerSt& m) { m.asmp.weapon_count = 3; }, 160},
      {"price x rounds wraps", [](RkPlayerSt& m) { ammo(m.asmp.weapon[0], 1, 0x10, 0xFFFF, 0xFFFF, 0); },
       int32_t(142u - 0x1FFFFu)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mission();
    RkPlayerSt& m = g_rk[0];
    m.asmp.weapon_count = 4;
    // The settlement reaches a weapon's figures through its params pointer, so each slot is tied
    // to its own record in the assembly before the records are filled.
    for (int i = 0; i < 4; ++i) m.weapon[i].params = &m.asmp.weapon[i];
    ammo(m.asmp.weapon[0], 1, 0x10, 3, 10, 4);    // 18
    ammo(m.asmp.weapon[1], 5, 0x10, 100, 10, 0);  // kind 5 buys nothing
    ammo(m.asmp.weapon[2], 1, 0x01, 100, 10, 0);  // no bit 0x10
    ammo(m.asmp.weapon[3], 1, 0x30, 100, 5, 5);   // nothing fired
    RkCtrl_GetPartsExt(&m)->kind = 2;
    ammo(m.asmp.ext_weapon, 2, 0x10, 7, 4, 1);  // 21
    RkCtrl_GetPartsLgun(&m)->flags = 1;
    m.asmp.left_hand_kind = 3;
    ammo(RkCtrl_GetPartsLgun(&m)->state->weapon, 1, 0x10, 5, 2, 0);  // 10
    RkCtrl_GetPartsEo(&m)->priv->shells_type = 1;
    ammo(RkCtrl_GetPartsEo(&m)->priv->weapon, 1, 0x10, 11, 1, 0);  // 11
    // The change is applied to the finished loadout, so a row differs from the first one in a
    // single respect.
    c.change(m);
    s_sortie.input.baseAmmoCost = 100;
    MissRes_Settle(&s_sortie.missionResult, &s_sortie.input, 0, 1);
    EXPECT_EQ(s_sortie.missionResult.ammoCost, c.cost);
    // AP is full, so no repair cost enters and the credits fall by exactly the ammunition cost. In
    // the wrapping row the cost is negative and the credits rise.
    EXPECT_EQ(s_sortie.missionResult.creditsAfter, 1700 - c.cost);
  }
}

// In the arena the reward depends on whether slot 0 is the winner and not on the cleared argument,
// which is 0 for all rows. Winning pays 700, anything else 500.
TEST_F(Sortie, ArenaSettlement) {
  struct Case {
    const char* what;
    uint8_t vs[4];
    uint8_t timeOver, escaped;
    uint16_t result;
    uint8_t winner, arena;
    int32_t reward, after, next;
  };
  // The arena result is chosen in a fixed order: a lost bit in any slot comes first, then time
  // over, then escape. With two slots marked as won the higher index is the winner, so slot 2
  // beats slot 0 and the player gets only 500.
  const Case cases[] = {
      {"player wins", {VS_WON, VS_LOST, 0, 0}, 0, 0, 0, 0, ARENA_LOST, 700, 1700, 50},
      {"player loses", {VS_LOST, VS_WON, 0, 0}, 0, 0, 0, 1, ARENA_LOST, 500, 1500, 20},
      {"time over before escaped", {0, 0, 0, 0}, 1, 1, 0, NO_WINNER, ARENA_TIME_OVER, 500, 1500, 20},
      {"escaped", {0, 0, 0, 0}, 0, 1, 0, NO_WINNER, ARENA_ESCAPED, 500, 1500, 20},
      {"lost bit over time over", {0, 0, VS_LOST, 0}, 1, 0, 0, NO_WINNER, ARENA_LOST, 500, 1500, 20},
      {"last winner counts", {VS_WON, 0, VS_WON, 0}, 0, 0, 0, 2, ARENA_NONE, 500, 1500, 20},
      {"no settlement", {VS_WON, 0, 0, 0}, 0, 0, 0x100, 0, ARENA_NONE, 700, 1700, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
    mission(SORTIE_ARENA);
    s_sortie.result = c.result;
    // Only the low byte of the opponent word reaches the result, hence 0x44 below.
    s_sortie.opponent = 0x11223344;
    std::memcpy(s_sortie.input.vsResult, c.vs, 4);
    s_sortie.input.timeOver = c.timeOver;
    s_sortie.input.escaped = c.escaped;
    s_sortie.input.baseAmmoCost = 999;  // no costs in the arena
    MissRes_Settle(&s_sortie.missionResult, &s_sortie.input, 1, 0);
    const StMissionResult& r = s_sortie.missionResult;
    EXPECT_EQ(r.winner, c.winner);
    EXPECT_EQ(r.arenaResult, c.arena);
    EXPECT_EQ(r.reward, c.reward);
    EXPECT_EQ(r.creditsAfter, c.after);
    EXPECT_EQ(r.nextPayment, c.next);
    EXPECT_EQ(r.nextPaymentPlus, c.next ? c.next + 5 : 0);
    EXPECT_EQ(r.ammoCost, 0);
    EXPECT_EQ(r.opponent, 0x44);
    EXPECT_EQ(r.type, SORTIE_ARENA);
  }
}

TEST_F(Sortie, VersusResultAccessors) {
  // Setting a slot's outcome replaces its won and lost bits but keeps the others, which is why
  // 0x80 is planted between the two calls. Any nonzero argument counts as true, so 7 sets the
  // plain lost bit.
  Sortie_SetVsWinner(2, 1, 0);
  s_sortie.input.vsResult[2] |= 0x80;
  Sortie_SetVsWinner(2, 0, 7);
  EXPECT_EQ(s_sortie.input.vsResult[2], 0x80 | VS_LOST);
  Sortie_SetVsWinner(4, 1, 1);
  Sortie_SetVsWinner(-1, 1, 1);
  // The flags are normalised too: 9 and 3 are both stored as 1.
  Sortie_SetEscapeSortie(9);
  Sortie_SetVsTimeOver(3);
  EXPECT_EQ(s_sortie.input.escaped, 1);
  EXPECT_EQ(s_sortie.input.timeOver, 1);
  CombatRecord_Init();
  count_combat_frames(4567);
  EXPECT_EQ(Sortie_GetCombatTime(), 4567);
}

void fill_request() {
  StNextStage& r = g_nextstage;
  r.stage = 12;
  // This value does not fit in a byte. The sortie record is expected to hold 0xFF, while the
  // copies kept in the request hold the full 0x1FF.
  r.flag = 0x1FF;
  r.subStage = 3;
  r.variant = 4;
  r.mode = 6;
  r.type = SORTIE_MISSION;
  r.split = 1;
  r.menuReturn = 33;
  r.opponent = 0xAABBCCDD;
  // A slot entry of 0 is replaced by the slot's index plus one, so 0, 7, 0, 9 arrives in the
  // record as 1, 7, 3, 9.
  const uint8_t slots[4] = {0, 7, 0, 9};
  std::memcpy(r.slot, slots, 4);
  for (int k = 0; k < 4; ++k) r.slotWord[k] = 100 * (k + 1);
  // The rate is given in percent and becomes the factor 1.5 in the record.
  r.rate = 150;
  r.result = 0x0002;
  r.thresholds = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  r.rewards = {13, 14, 15, 16};
  r.extra[0] = 17;
  r.extra[1] = 18;
  r.noCost = 1;
  r.paySuccess = 19;
  r.payOther = 20;
}

TEST_F(Sortie, BeginStageCopiesTheRequest) {
  fill_request();
  Game_SetMoney(0, 4321);
  // The garbage pattern exposes any field that the sortie start fails to write, such as the time,
  // the menu byte and the credits of slot 1, which are all expected to be 0.
  std::memset(static_cast<void*>(&s_sortie), 0xA5, sizeof s_sortie);
  s_CombatRecord.wins = 3;
  Sortie_BeginStage();
  EXPECT_EQ(s_CombatRecord.sorties, 1u);  // a fresh record that counts this sortie
  EXPECT_EQ(s_CombatRecord.wins, 0u);

  const StSortie& s = s_sortie;
  EXPECT_EQ(s.stage, 12);
  EXPECT_EQ(s.flag[0], 0xFF);
  EXPECT_EQ(s.flag[2], 0xFF);
  EXPECT_EQ(g_nextstage.flagCopy[0], 0x1FF);
  EXPECT_EQ(g_nextstage.flagCopy[1], 0x1FF);
  EXPECT_EQ(s.subStage, 3);
  EXPECT_EQ(s.variant, 4);
  EXPECT_EQ(s.mode, 6);
  EXPECT_EQ(s.menuReturn, 33);
  EXPECT_EQ(s.opponent, 0xAABBCCDDu);
  const uint8_t entries[4] = {1, 7, 3, 9};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(s.slot[k].entry, entries[k]);
    EXPECT_EQ(s.slot[k].priceFactor, 100 * (k + 1));
    EXPECT_EQ(Sortie_GetRkAssembly(k), &g_nextstage.assembly[k]);
    EXPECT_EQ(static_cast<void*>(Sortie_GetRkOptionForInitializer(k)), g_nextstage.rkOpt[k]);
  }
  EXPECT_EQ(Sortie_GetRkAssembly(4), nullptr);
  EXPECT_EQ(Sortie_GetRkOption(-1), nullptr);
  // Slot 0 takes its word from the player's money, not from the request.
  EXPECT_EQ(s.slot[0].word, 4321);
  EXPECT_EQ(s.slot[1].word, 0);
  EXPECT_FLOAT_EQ(s.rate, 1.5f);
  EXPECT_EQ(s.result, 2);
  EXPECT_EQ(s.split, 1);
  EXPECT_EQ(s.ctrl.pauseAllowed, 1);
  EXPECT_EQ(s.ctrl.menuByte, 0);
  EXPECT_EQ(s.input.thresholds.time[3], 12);
  EXPECT_EQ(s.input.rewards.otherCount, 16);
  EXPECT_EQ(s.input.extra[1], 18);
  EXPECT_EQ(s.input.noCost, 1);
  EXPECT_EQ(s.input.paySuccess, 19);
  EXPECT_EQ(s.input.payOther, 20);
  EXPECT_EQ(s.input.time, 0);
  // The request was cleared in SetUp, so its volume is 0, and 0 means the full 127. A nonzero
  // volume such as the 40 below is taken as it is.
  EXPECT_EQ(SndManage_GetSortieVolume(), 127);
  EXPECT_EQ(g_gamedata[0].missionSortieCount, 1);
  g_nextstage.volume = 40;
  Sortie_BeginStage();
  EXPECT_EQ(SndManage_GetSortieVolume(), 40);
}

TEST_F(Sortie, RetryKeepsTheRecordAndSettlesNothing) {
  fill_request();
  Sortie_BeginStage();
  // Filling the record with values that differ from the request makes a second copy of the request
  // visible.
  mission();
  s_sortie.ctrl.cleared = 1;
  s_sortie.input.time = 77;
  s_sortie.missionResult.creditsAfter = 99999;
  Game_SetMoney(0, 10);
  // This choice turns the next start into a retry, which keeps the record and resets only the
  // time, here from 77 to 0.
  MyI.resultChoice = 1;
  const StCombatRecord record = s_CombatRecord;
  StSortie before;
  // The bytes are copied raw so that the memcmp calls below compare the entire record, padding
  // included.
  std::memcpy(static_cast<void*>(&before), &s_sortie, sizeof before);
  Sortie_BeginStage();
  before.input.time = 0;
  EXPECT_EQ(std::memcmp(&before, &s_sortie, sizeof before), 0);
  MyI.replayMode = 1;
  Sortie_EndStage();
  EXPECT_EQ(std::memcmp(&before, &s_sortie, sizeof before), 0);
  EXPECT_EQ(MyI.replayMode, 0);
  EXPECT_EQ(MyI.followUp, 0);
  EXPECT_EQ(Game_GetMoney(0), 10);
  // The result is still handed to the menu, although nothing was settled and the money stays at
  // 10.
  EXPECT_EQ(g_nextmenu.result.creditsAfter, 99999);
  EXPECT_EQ(std::memcmp(&record, &s_CombatRecord, sizeof record), 0);
}

TEST_F(Sortie, EndStageMarksPlayerOnesPartsUsed) {
  fill_request();
  StAssemblyInfo& a = g_nextstage.assembly[0];
  for (int w = 0; w < 16; ++w) a.parts[w] = uint16_t(w + 1);
  a.parts[3] = 0;    // empty slot
  a.parts[5] = 300;  // beyond the parts table (a card-loaded assembly can hold anything)
  // Bits 0 and 30 stand for optional parts 1 and 31. Bit 31 would be part 32, which is not marked.
  a.optionalParts = 1u | 1u << 30 | 1u << 31;
  g_nextstage.assembly[1].parts[0] = 200;  // another slot's parts are not marked
  Sortie_BeginStage();
  Sortie_EndStage();
  int used = 0;
  for (int kind = 0; kind < PLAYERINFO_PART_KINDS; ++kind)
    for (int id = 0; id < PLAYERINFO_PART_IDS; ++id) used += PlayerInfo_IsPartsUsed(0, kind, id);
  // Sixteen slots minus the empty one and the one out of range leave 14, and two optional parts
  // are added. Counting over the whole table also catches a mark set in a wrong place.
  EXPECT_EQ(used, 14 + 2);
  for (int w = 0; w < 14; ++w) {
    if (w == 3 || w == 5) continue;
    EXPECT_EQ(PlayerInfo_IsPartsUsed(0, w, w + 1), 1) << w;
  }
  // Slots 14 and 15 have no kind of their own: their parts are marked under kinds 12 and 13,
  // beside those of slots 12 and 13. Optional parts go under kind 16.
  EXPECT_EQ(PlayerInfo_IsPartsUsed(0, 12, 15), 1);
  EXPECT_EQ(PlayerInfo_IsPartsUsed(0, 13, 16), 1);
  EXPECT_EQ(PlayerInfo_IsPartsUsed(0, 16, 1), 1);
  EXPECT_EQ(PlayerInfo_IsPartsUsed(0, 16, 31), 1);
  EXPECT_EQ(PlayerInfo_IsPartsUsed(0, 16, 32), 0);
  // Using a part does not make it owned, so the two states must stay independent.
  EXPECT_EQ(PlayerInfo_IsExistParts(0, 0, 1), 0);  // the state is left alone

  // A test run marks nothing.
  PlayerInfo_Init();
  g_nextstage.type = SORTIE_TEST_RUN;
  Sortie_BeginStage();
  Sortie_EndStage();
  EXPECT_EQ(PlayerInfo_IsPartsUsed(0, 0, 1), 0);
}

TEST_F(Sortie, EndStageCombatRecordCreditsAndFollowUp) {
  struct Case {
    const char* what;
    uint8_t type;
    int cleared;
    uint8_t vs0, vs1;
    uint8_t inputResult;
    uint16_t result;
    int disc;
    int32_t changeStage;
    uint32_t wins, losses;
    bool creditsSet;
    uint8_t followUp;
  };
  // A paid failure keeps the old credits unless the result word forbids settlement; then the
  // credits are written and the follow-up is 2. A stage change gives follow-up 1. A three-mech
  // arena counts neither wins nor losses, and a test run changes no credits or follow-up even with
  // a stage change set.
  const Case cases[] = {
      {"mission cleared", SORTIE_MISSION, 1, 0, 0, 0, 0, 1, 0, 1, 0, true, 0},
      {"mission failed", SORTIE_MISSION, 0, 0, 0, 0, 0, 1, 0, 0, 0, true, 0},
      {"mission failed, paid", SORTIE_MISSION, 0, 0, 0, 1, 0, 1, 0, 0, 0, false, 0},
      {"mission failed, paid, no settlement", SORTIE_MISSION, 0, 0, 0, 1, 0x100, 1, 0, 0, 0, true, 2},
      {"other disc type", SORTIE_MISSION, 1, 0, 0, 0, 0, 2, 0, 1, 0, false, 0},
      {"stage change", SORTIE_MISSION, 1, 0, 0, 0, 0, 1, 5, 1, 0, true, 1},
      {"arena won", SORTIE_ARENA, 0, VS_WON, 0, 0, 0, 1, 0, 1, 0, true, 0},
      {"arena lost", SORTIE_ARENA, 0, VS_LOST, VS_WON, 0, 0, 1, 0, 0, 1, true, 0},
      {"arena no winner", SORTIE_ARENA, 0, 0, 0, 0, 0, 1, 0, 0, 0, true, 0},
      {"three-mech arena won", SORTIE_ARENA3, 0, VS_WON, 0, 0, 0, 1, 0, 0, 0, true, 0},
      {"test run", SORTIE_TEST_RUN, 1, 0, 0, 0, 0x100, 1, 5, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs the complete fixture state again, since the previous one changed the money,
    // the combat record and the disc type.
    SetUp();
    fill_request();
    g_nextstage.type = c.type;
    g_nextstage.result = c.result;
    Rk_SetDiscType(c.disc);
    Game_SetMoney(0, 1000);
    Sortie_BeginStage();
    // The start has just copied the request into the record, so the settlement figures can only be
    // put in now. Likewise the frames are counted after the start, which begins a fresh combat
    // record.
    mission(c.type);
    s_sortie.ctrl.cleared = uint8_t(c.cleared);
    s_sortie.ctrl.menuByte = 2;
    s_sortie.input.result = c.inputResult;
    s_sortie.input.vsResult[0] = c.vs0;
    s_sortie.input.vsResult[1] = c.vs1;
    s_sortie.ctrl.changeStage = uint8_t(c.changeStage != 0);
    count_combat_frames(3600);
    Sortie_EndStage();
    EXPECT_EQ(s_CombatRecord.wins, c.wins);
    EXPECT_EQ(s_CombatRecord.losses, c.losses);
    const int32_t after = s_sortie.missionResult.creditsAfter;
    // The settled credits must differ from the 1000 the player holds, or the next check could not
    // tell written credits from untouched ones.
    EXPECT_NE(after, 1000);
    EXPECT_EQ(Game_GetMoney(0), c.creditsSet ? after : 1000);
    EXPECT_EQ(MyI.followUp, c.followUp);

    // The hand-back: return word, control byte, then the result record.
    const uint8_t* m = reinterpret_cast<const uint8_t*>(&g_nextmenu);
    int32_t word;
    std::memcpy(&word, m, 4);
    EXPECT_EQ(word, 33);
    EXPECT_EQ(m[4], 2);
    EXPECT_EQ(m[0x28], s_sortie.missionResult.winner);
    EXPECT_EQ(m[0x29], s_sortie.missionResult.arenaResult);
    std::memcpy(&word, m + 0x30, 4);
    // mission() left the time at 50, so 3600 shows that the sortie end takes the counted combat
    // time instead.
    EXPECT_EQ(word, 3600);
    EXPECT_EQ(std::memcmp(&g_nextmenu.result, &s_sortie.missionResult, sizeof(StMissionResult)), 0);
  }
}

// The mission information table from file 57 of the disc.
class MissionTable : public ::testing::Test {
 protected:
  void TearDown() override {
    disc_close();
    Cdvd_ResetForTest();
  }
  void open(const NumberedFiles& files) {
    LogCapture quiet;
    SyntheticDiscOptions o;
    o.numbered = files;
    // The disc of the previous row is closed before the new image is opened, and the file layer is
    // then reset and set up again so that it reads the new disc's files. The counter gives each
    // image a directory of its own.
    disc_close();
    ASSERT_EQ(disc_open(build_synthetic_disc(tmp_.mkdir(std::to_string(n_++)), o).c_str()), 0);
    Cdvd_ResetForTest();
    ASSERT_EQ(Cdvd_Init(), 1);
    ASSERT_EQ(Cdvd_SetupFile(), 1);
  }
  TempDir tmp_;
  int n_ = 0;
};

TEST_F(MissionTable, ReadsFile57OrKeepsTheTable) {
  std::string table(9600, '\0');
  for (size_t i = 0; i < table.size(); ++i) table[i] = char(i * 5 + 1);
  struct Case {
    const char* what;
    NumberedFiles files;
    int ok;
  };
  // The table needs at least 9600 bytes. One byte less is refused, four more are accepted and
  // ignored, and 2000 more are refused because the file no longer fits the read buffer.
  const Case cases[] = {
      {"absent", {{58, "x"}}, 0},
      {"short", {{57, table.substr(0, 9599)}}, 0},
      {"too large for the buffer", {{57, table + std::string(2000, 'z')}}, 0},
      {"present", {{57, table}}, 1},
      {"present with a tail", {{57, table + "tail"}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.files);
    // The fill value shows whether a failed load touched the table: all 9600 bytes must still be
    // 0x77 afterwards.
    std::memset(s_miTable, 0x77, sizeof s_miTable);
    LogCapture quiet;
    EXPECT_EQ(Miss_Init(), c.ok);
    if (c.ok) {
      EXPECT_EQ(std::memcmp(s_miTable, table.data(), sizeof s_miTable), 0);
    } else {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(s_miTable), sizeof s_miTable), std::string(9600, '\x77'));
    }
  }
}

}  // namespace
