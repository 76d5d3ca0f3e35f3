// Mission results: credits earned and spent and the rank of a sortie. Credits and costs are
// signed 32-bit values that wrap as they did on the console.
#include "lib/vu0/vu0.h"
#include "src/event/evmng.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"

namespace {
constexpr int WEAPON_KIND_NO_AMMO = 5;
constexpr int EXT_KIND_NO_AMMO = 17;
constexpr int LGUN_TYPE_GUN = 3;
constexpr uint32_t WEAPON_BUYS_AMMO = 0x10;
constexpr int32_t REPAIR_DIVISOR = 8000;

// The sums go through unsigned because signed overflow is undefined in C++; 2147483647 + 1 comes
// out as -2147483648.
int32_t wadd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t wsub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
int32_t wmul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

// The price of the rounds fired: price x (capacity - remaining).
int32_t rounds_cost(int32_t price, int32_t capacity, int32_t remaining) {
  return wmul(price, wsub(capacity, remaining));
}

int32_t weapon_cost(const RkWeaponSt* w) {
  // A missing weapon, or one without the flag, costs nothing, so callers can pass a looked-up
  // pointer without testing it.
  if (!w || !(RkWep_GetFlags(w) & WEAPON_BUYS_AMMO)) return 0;
  return rounds_cost(RkWep_GetPrice(w), RkWep_GetCapacity(w), RkWep_GetRemaining(w));
}

// Ammunition bought back for player 1's mech, beyond the battle's base cost.
int32_t ammunition_cost(int32_t base) {
  RkPlayerSt* mech = RkCtrl_GetPlayer(0);
  int32_t cost = base;
  const int weapons = RkCtrl_GetWeaponNum(mech);
  for (int i = 0; i < weapons; ++i) {
    const RkWeaponSt* w = RkCtrl_GetWeapon(mech, i);
    if (w && RkWep_GetKind(w) != WEAPON_KIND_NO_AMMO) cost = wadd(cost, weapon_cost(w));
  }
  // The extension is priced from its own fields, so the flag test that weapon_cost makes for
  // weapons is repeated here.
  if (const RkExtSt* ext = RkCtrl_GetPartsExt(mech);
      ext && RkExt_GetKind(ext) != EXT_KIND_NO_AMMO && RkExt_GetCapacity(ext) != 0 &&
      (RkExt_GetFlags(ext) & WEAPON_BUYS_AMMO))
    cost = wadd(cost, rounds_cost(RkExt_GetPrice(ext), RkExt_GetCapacity(ext), RkExt_GetRemaining(ext)));
  if (RkLgunSt* lgun = RkCtrl_GetPartsLgun(mech); lgun && (lgun->flags & 1) && RkLgun_GetType(lgun) == LGUN_TYPE_GUN)
    cost = wadd(cost, weapon_cost(RkLgun_GetWeaponData(lgun)));
  if (RkEoSt* eo = RkCtrl_GetPartsEo(mech); eo && rkeo_IsShellType(eo)) cost = wadd(cost, weapon_cost(rkeo_GetWeapon(eo)));
  return cost;
}

// (price factor / 100) x (max AP - AP) / 8000, half again for a destroyed mech.
int32_t repair_cost(int32_t priceFactor) {
  const RkPlayerSt* mech = RkCtrl_GetPlayer(0);
  const int32_t ap = RkCtrl_GetAP(mech);
  // The division by 100 comes first and drops the remainder. A factor of 12345 with max AP 8000
  // and AP 0 gives 123 * 8000 / 8000 = 123, and the destroyed mech then pays 123 * 3 / 2 = 184.
  int32_t cost = wmul(priceFactor / 100, wsub(RkCtrl_GetMaxAP(mech), ap)) / REPAIR_DIVISOR;
  if (ap <= 0) cost = wmul(cost, 3) / 2;
  return cost;
}

// AP x 100 / max AP; a max AP of 0 divides as the console does (the largest float).
int32_t ap_percent() {
  const RkPlayerSt* mech = RkCtrl_GetPlayer(0);
  return vu0_ftoi(vu0_fdiv(float(wmul(RkCtrl_GetAP(mech), 100)), float(RkCtrl_GetMaxAP(mech))));
}

// 4 for the first of the four thresholds that passes, 3 for the second, ..., 0 for none.
template <class Passes>
int grade(Passes passes) {
  // The search stops at the first pass, so the thresholds have to run from strictest to loosest.
  // With ammo limits 1000, 2000, 3000 and 4000, a cost of 2500 first passes at index 2 and earns
  // grade 2.
  for (int i = 0; i < 4; ++i)
    if (passes(i)) return 4 - i;
  return 0;
}

// Adds three grades of 0 to 4 for ammunition cost, remaining AP and time, then maps the sum of 0
// to 12 onto ranks 2 to 6. Grades 4, 3 and 4 make 11 and rank 6; 4, 4 and 2 make 10 and rank 5.
// Rank 1 is left to MissRes_Settle for a sortie that was not cleared.
int rank(const StResultInput& in, int32_t ammoCost) {
  const int a = grade([&](int i) { return ammoCost <= int32_t(in.thresholds.ammo[i]); });
  const int32_t pct = ap_percent();
  const int b = grade([&](int i) { return pct >= int32_t(in.thresholds.ap[i]); });
  const int t = grade([&](int i) { return in.time <= int32_t(in.thresholds.time[i]); });
  const int s = a + b + t;
  return s >= 11 ? 6 : s >= 8 ? 5 : s >= 5 ? 4 : s >= 2 ? 3 : 2;
}

void next_payment(StMissionResult& r, const StResultInput& in, bool success) {
  r.nextPayment = success ? in.paySuccess : in.payOther;
  r.nextPaymentPlus = wadd(r.nextPayment, in.payment);
}
}  // namespace

// Fills the result in two stages: the facts of the sortie, then the credits as a running total in
// creditsAfter. An arena match returns early with reward and bonus alone, while a mission goes on
// to costs and rank. The player's mech must still be loaded for a mission, since the cost and rank
// helpers read its ammunition and AP.
void MissRes_Settle(StMissionResult* result, StResultInput* input, int arena, int cleared) {
  StMissionResult& r = *result;
  const StResultInput& in = *input;
  // Any bit above the low byte of the sortie result sets this. It holds back only the next
  // payment; the credits below are still worked out.
  const bool noSettle = (s_sortie.result >> 8) != 0;
  r.result = in.result;
  r.opponent = uint8_t(s_sortie.opponent);
  r.menuReturn = s_sortie.menuReturn;
  r.type = s_sortie.type;
  r.noSettle = noSettle ? 1 : 0;
  r.combatTime = Sortie_GetCombatTime();
  // The credit fields are filled after this call, so it cannot rely on finding them in the result.
  EVMNG_SetMissionResultData(result);

  r.creditsStart = s_sortie.slot[0].word;
  r.reward = in.rewards.reward;
  r.creditsAfter = wadd(r.creditsStart, r.reward);
  if (arena) {
    // Time over takes precedence over an escape, and a lost flag found in the loop below replaces
    // either. If several slots carry the won flag, the highest slot stays as winner.
    r.arenaResult = in.timeOver ? ARENA_TIME_OVER : in.escaped ? ARENA_ESCAPED : ARENA_NONE;
    r.winner = NO_WINNER;
    for (int k = 0; k < SORTIE_SLOTS; ++k) {
      if (in.vsResult[k] & VS_WON) r.winner = uint8_t(k);
      if (in.vsResult[k] & VS_LOST) r.arenaResult = ARENA_LOST;
    }
    // The bonus is paid only when slot 0 wins.
    if (r.winner == 0) {
      r.reward = wadd(r.reward, in.rewards.bonus);
      r.creditsAfter = wadd(r.creditsAfter, in.rewards.bonus);
    }
    if (!noSettle) next_payment(r, in, r.winner == 0);
    return;
  }

  // The bonus enters both reward and creditsAfter, the extra reward creditsAfter alone. Starting
  // at 10000 with reward 5000, bonus 2000 and extra 500, reward ends at 7000 and creditsAfter
  // stands at 17500 before costs.
  if (cleared) {
    r.reward = wadd(r.reward, in.rewards.bonus);
    r.creditsAfter = wadd(r.creditsAfter, in.rewards.bonus);
    r.extraReward = vu0_ftoi(float(in.rewards.extraCount) * in.extraRate);
    r.creditsAfter = wadd(r.creditsAfter, r.extraReward);
  }
  if (!in.noCost) {
    r.ammoCost = ammunition_cost(in.baseAmmoCost);
    r.creditsAfter = wsub(r.creditsAfter, r.ammoCost);
    r.repairCost = repair_cost(s_sortie.slot[0].priceFactor);
    r.creditsAfter = wsub(r.creditsAfter, r.repairCost);
  } else {
    r.ammoCost = r.repairCost = 0;
  }
  // These costs are charged even when noCost has waived ammunition and repair.
  r.otherCosts = vu0_ftoi(float(in.rewards.otherCount) * in.otherRate);
  r.creditsAfter = wsub(r.creditsAfter, r.otherCosts);
  // The rank uses the ammunition cost just stored, so a waived cost is graded as 0.
  r.rank = cleared ? rank(in, r.ammoCost) : 1;
  if (!noSettle) next_payment(r, in, cleared != 0);
}
