// Ability statistics of the first player.
#include "src/main/abval.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "src/com/com.h"
#include "lib/vu0/vu0.h"
#include "src/main/loopsortie.h"
#include "src/main/sinfo.h"
#include "src/rk/rkctrl.h"
#include "src/stage/stage.h"

// Gathers combat statistics into s_Result while s_IsAbVal is nonzero. AbVal_Init clears the record
// and seeds the unhit run with the current info value, so it has to come first. AbVal_Proc then
// samples mech 0 on each call, AbVal_AddShootRangeCount sorts single shots by distance over weapon
// range, and AbVal_End copies the sortie totals and settles the longest run.
int32_t s_IsAbVal;
StAbValResult s_Result;
const float shootRangeRate[6] = {0.0f, 0.125f, 0.375f, 0.625f, 0.875f, 1.0f};
const float moveRangeRate[3] = {0.25f, 0.75f, 1.0f};

namespace {
// A run counts successive AbVal_Proc calls that saw the same value in last. The field longest
// covers only runs that have already ended.
struct AvoidWork {
  int32_t last;
  int32_t run;
  int32_t longest;
};
AvoidWork s_AvoidWork;

// Stops at INT32_MAX, so a counter can never wrap to a negative number.
void count(int32_t& c) {
  if (c < INT32_MAX) ++c;
}

float range_of(const uint32_t* weapon) {
  float r;
  std::memcpy(&r, weapon + 8, 4);
  return r;
}

// |a - b| over the body centres, divided by the weapon's range.
float ratio(const StModel* a, const StModel* b, const uint32_t* weapon) {
  const float dx = a->pos[0] - b->pos[0], dy = a->pos[1] - b->pos[1], dz = a->pos[2] - b->pos[2];
  return vu0_fdiv(std::sqrt(dx * dx + dy * dy + dz * dz), range_of(weapon));
}

// Matches no case in AbVal_Proc's switch, so a missing part record falls to default and ext is not
// dereferenced.
constexpr int EXT_KIND_NONE = 17;

// The locked target: the target of the lock manager's current slot.
const StModel* target_model(const RkPlayerSt* m) { return Lock_CurrentTarget(m->lock); }
// The selected slot's weapon parameters (range at word 8, kind in word 1's low byte).
const uint32_t* current_weapon(const RkPlayerSt* m) {
  const uint8_t slot = m->weapon_sel[0];
  if (slot >= RK_WEAPON_SLOTS) return nullptr;
  return reinterpret_cast<const uint32_t*>(m->weapon[slot].params.get());
}

int32_t saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// Returns an index into s_Result.action, or -1 for an action that is not counted.
int action_group(int action) {
  switch (action) {
    case 1:
    case 3:
    case 4:
      return 0;
    case 5:
    case 6:
      return 1;
    case 7:
    case 9:
      return 2;
    case 8:
      return 3;
    case 18:
      return 4;
    default:
      return -1;
  }
}
}  // namespace

void AbVal_Init(int record) {
  s_IsAbVal = record;
  std::memset(&s_Result, 0, sizeof s_Result);
  s_AvoidWork = {Info_GetData(INFO_RK, 1, 0, 0), 0, 0};
}

void AbVal_AddShootRangeCount(int mech, const uint32_t* weapon) {
  if (!s_IsAbVal || !weapon) return;
  // Type codes that leave 3 when divided by 5, such as 3, 8 and 13, are not counted at all, not
  // even as shots without a target.
  if ((weapon[1] & 0xFF) % 5 == 3) return;
  const RkPlayerSt* m = RkCtrl_GetPlayer(mech);
  const StModel* target = m ? target_model(m) : nullptr;
  if (!m || !m->body || !target) {
    count(s_Result.shotNoTarget);
    return;
  }
  const float r = ratio(m->body.get(), target, weapon);
  // The first bound above the ratio decides: 0.5 is not below 0.375 but is below 0.625, so it
  // lands in bucket 2. A ratio of exactly 1.0 stays in bucket 5.
  int bucket = 5;
  for (int i = 0; i < 5; ++i)
    if (r < shootRangeRate[i + 1]) {
      bucket = i;
      break;
    }
  count(s_Result.shotRange[bucket]);
}

void AbVal_Proc() {
  if (!s_IsAbVal) return;
  const int32_t ap = Info_GetData(INFO_RK, 1, 0, 0);
  // Any change ends the run, a rise as well as a fall, and the call that sees the change is not
  // part of the new run.
  if (ap == s_AvoidWork.last) {
    ++s_AvoidWork.run;
  } else {
    if (s_AvoidWork.run > s_AvoidWork.longest) s_AvoidWork.longest = s_AvoidWork.run;
    s_AvoidWork.last = ap;
    s_AvoidWork.run = 0;
  }
  const RkPlayerSt* m = RkCtrl_GetPlayer(0);
  if (!m) return;
  const StModel* body = m->body.get();
  const StModel* target = target_model(m);
  if (const uint32_t* weapon = current_weapon(m); body && target && weapon) {
    const float r = ratio(body, target, weapon);
    count(s_Result.moveRange[r < moveRangeRate[0] ? 0 : r < moveRangeRate[1] ? 1 : 2]);
  }
  if (const int g = action_group(m->action); g >= 0) count(s_Result.action[g]);
  const RkPartsExtSt* ext = RkCtrl_GetPartsExt(const_cast<RkPlayerSt*>(m));
  switch (ext ? ext->kind : EXT_KIND_NONE) {
    case 0:
    case 1:
    case 5:
    case 7:
    case 8:
      if (ext->open) count(s_Result.booster);
      break;
    default:
      break;
  }
  if (body && target) {
    count(s_Result.targetFrames);
    float dx = body->pos[0] - target->pos[0], dz = body->pos[2] - target->pos[2];
    const float len = std::sqrt(dx * dx + dz * dz);
    dx = vu0_fdiv(dx, len);
    dz = vu0_fdiv(dz, len);
    // Height is ignored. The unit vector from target to body is compared with (sin yaw, -cos yaw);
    // a dot product above 0.5 means less than 60 degrees between them.
    const float yaw = target->rot[1];
    if (dx * std::sin(yaw) - dz * std::cos(yaw) > 0.5f) count(s_Result.outsideFront);
  }
}

void AbVal_End() {
  if (!s_IsAbVal) return;
  StAbValResult& r = s_Result;
  r.sortieCounter = Info_GetData(INFO_RK, 6, 0, 0);
  for (int k = 0; k < 18; ++k) r.player[k] = Info_GetData(INFO_PLAYER, k, 0, 0);
  for (int k = 0; k < 4; ++k) r.rk[k] = Info_GetData(INFO_RK, 2 + k, 0, 0);
  int64_t a = 0, b = 0;
  // Starts at 1 because mech 0 has its own fields in the record.
  for (int s = 1; s < NowPlayerNum && s < SORTIE_MECH_SLOTS; ++s) {
    if (!RkCtrl_GetPlayer(s)) continue;
    a += Info_GetData(INFO_RK, 2, s, 0) + Info_GetData(INFO_RK, 4, s, 0);
    b += Info_GetData(INFO_RK, 3, s, 0) + Info_GetData(INFO_RK, 5, s, 0);
  }
  r.mechsA = saturate(a);
  r.mechsB = saturate(b);
  a = b = 0;
  for (int e = 0;; ++e) {
    const EnemySt* en = DFene_GetEnemy(e);
    if (!en) break;
    // An inactive enemy (model flag-word bit 0) does not count.
    if (en->model && (en->model->disp_flags & 1)) continue;
    a += Info_GetData(INFO_ENEMY, 2, e, 0);
    b += Info_GetData(INFO_ENEMY, 3, e, 0);
  }
  r.enemiesA = saturate(a);
  r.enemiesB = saturate(b);
  // The run still open was never folded into longest: with longest 300 and an open run of 450 the
  // result is 450.
  r.longestUnhit = s_AvoidWork.run > s_AvoidWork.longest ? s_AvoidWork.run : s_AvoidWork.longest;
  for (int k = 0; k < 3; ++k) r.rkEnd[k] = Info_GetData(INFO_RK, 9 + k, 0, 0);
}

int32_t AbVal_UnhitRun() { return s_AvoidWork.run; }
