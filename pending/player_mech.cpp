// Stand-ins of the player mech not built yet: the combat record and training tables only note
// their calls; the mech boot-up only clears and links the records.
#include <cstdio>
#include <cstring>

#include "pending/pending.h"
#include "src/rk/combat.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkctrl.h"

namespace {
PendingNames g_mech_names{"CombatRecord_Init", "CombatRecord_OnSortie", "CombatRecord_OnWin(0)",
                          "CombatRecord_OnWin(1)", "CombatRecord_Save", "TrainingRecordReset",
                          "TrainingTrendInit"};
int32_t g_combat_record[COMBAT_RECORD_WORDS];
}  // namespace

void CombatRecord_Init() { pending_call("CombatRecord_Init"); }
void CombatRecord_OnSortie() { pending_call("CombatRecord_OnSortie"); }
void CombatRecord_OnWin(int won) { pending_call(won ? "CombatRecord_OnWin(1)" : "CombatRecord_OnWin(0)"); }
void CombatRecord_Save() { pending_call("CombatRecord_Save"); }
const int32_t* CombatRecord_GetRecord() {
  g_combat_record[COMBAT_RECORD_TIME_WORD] = int32_t(pending_answer("CombatRecord.time", 0));
  return g_combat_record;
}
void TrainingRecordReset() { pending_call("TrainingRecordReset"); }
void TrainingTrendInit() { pending_call("TrainingTrendInit"); }

// No assembled mechs yet: the height a test scripted, else 0.
float RkCtrl_GetHeight(const RkPlayerSt*) { return static_cast<float>(pending_answer("RkCtrl_GetHeight", 0)); }

// No mech models: a voice only when a test scripted one.
int RkCtrl_GetPilotVoice(int* kind, int* variant) {
  if (!pending_answer("RkCtrl_GetPilotVoice", 0)) return 0;
  *kind = int(pending_answer("RkCtrl_GetPilotVoice.kind", 0));
  *variant = int(pending_answer("RkCtrl_GetPilotVoice.variant", 0));
  return 1;
}

// ---- sortie set-up and end ----
#include "pending/sortie_probe.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
namespace {
PendingNames g_mech_sortie_names{"CopyCombatRecordToTrainingTrend"};
}  // namespace
void CopyCombatRecordToTrainingTrend() { pending_call("CopyCombatRecordToTrainingTrend"); }
int RkCtrl_GetCockpitKind(int) { return 0; }

// ---- the sortie frame: mechs that take their pads without moving ----
namespace {
PendingNames g_mech_frame_names{"SetTrainingTrendWeapon", "SetTrainingTrendInitAP", "CombatRecord_OnFrameMove"};
}  // namespace
void SetTrainingTrendWeapon(int) { pending_call("SetTrainingTrendWeapon"); }
void SetTrainingTrendInitAP(int) { pending_call("SetTrainingTrendInitAP"); }
void CombatRecord_OnFrameMove(int) { pending_call("CombatRecord_OnFrameMove"); }
// ---- callees of the revival, and the part states' weapons not built yet ----
// ---- training records of the menus ----
namespace {
PendingNames g_mech_menu_names{"GetTrainingTrendLv"};
uint8_t g_trend_lv[272];
}  // namespace
// No training records: every level reads as never cleared unless a test scripts a grade.
void* GetTrainingTrendLv(int, int, int) {
  pending_call("GetTrainingTrendLv");
  std::memset(g_trend_lv, 0, sizeof g_trend_lv);
  const int32_t grade = int32_t(pending_answer("GetTrainingTrendLv.grade", 0));
  std::memcpy(g_trend_lv + 16, &grade, 4);
  return g_trend_lv;
}

// ---- neighbours of the damage and energy code: the combat record and training trend only note
// their calls ----
#include "src/rk/rkdamage.h"
namespace {
PendingNames g_mech_damage_names{"CombatRecord_OnKill", "TrainingTrendIncreaseCharge",
                                 "TrainingTrendIncreaseOverheat"};
}  // namespace
void CombatRecord_OnKill(int mech, int kind) {
  char line[48];
  std::snprintf(line, sizeof line, "CombatRecord_OnKill %d %d", mech, kind);
  pending_call(line);
  if (kind >= 0 && COMBAT_RECORD_KILL_WORD + kind < COMBAT_RECORD_WORDS) ++g_combat_record[COMBAT_RECORD_KILL_WORD + kind];
}
void TrainingTrendIncreaseCharge() { pending_call("TrainingTrendIncreaseCharge"); }
void TrainingTrendIncreaseOverheat() { pending_call("TrainingTrendIncreaseOverheat"); }
// ---- the combat record's shot and hit counts and the blade kills: only noted ----
#include "src/rk/rkwep_rblade.h"
namespace {
PendingNames g_mech_weapon_names{"CombatRecord_OnShoot", "CombatRecord_OnHit", "SetBladeKillIncrease",
                                 "TrainingTrendIncreaseDamage"};
}  // namespace
void CombatRecord_OnShoot(int, uint32_t) { pending_call("CombatRecord_OnShoot"); }
// ---- the training trend of the extension's magazine refill: noted with its count ----
namespace {
PendingNames g_mech_ext_names{"SetTrainingTrendExt"};
}  // namespace
void SetTrainingTrendExt(int n) {
  char line[40];
  std::snprintf(line, sizeof line, "SetTrainingTrendExt %d", n);
  pending_call(line);
}

// ---- the mech sub-record's script-kept counter: what a test sets ----
namespace {
PendingNames g_mech_subinfo_names{"RkSubInfo_GetScriptCounter"};
}  // namespace
int RkSubInfo_GetScriptCounter() {
  pending_call("RkSubInfo_GetScriptCounter");
  return int(pending_answer("RkSubInfo_GetScriptCounter", 0));
}
void CombatRecord_OnHit(int, uint32_t, const void*) { pending_call("CombatRecord_OnHit"); }
void SetBladeKillIncrease() { pending_call("SetBladeKillIncrease"); }
void TrainingTrendIncreaseDamage() { pending_call("TrainingTrendIncreaseDamage"); }
