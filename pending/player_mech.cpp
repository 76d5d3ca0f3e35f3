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
                          "TrainingTrendInit", "Map_JconData"};
void* g_jcon = nullptr;
int32_t g_combat_record[8];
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

// No joint control without the mech code: the block is only kept for tests.
void Map_JconData(void* block) {
  pending_call("Map_JconData");
  g_jcon = block;
}
void* pending_jcon_block() { return g_jcon; }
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
PendingNames g_mech_frame_names{"RkCtrl_Exec", "RkCtrl_UpdateMatrix", "RkWep_ReleaseWeapon", "RkCtrl_ClearRbladeStage",
                                "SetTrainingTrendWeapon", "SetTrainingTrendInitAP", "CombatRecord_OnFrameMove"};
}  // namespace
// The pad each mech ran from is noted with the frame it ran in.
void RkCtrl_Exec(int slot, uint32_t* pad) {
  pending_call("RkCtrl_Exec");
  pending_sortie_probe().execPads.push_back({slot, *pad, FRAME});
}
void RkCtrl_UpdateMatrix(int) { pending_call("RkCtrl_UpdateMatrix"); }
void RkWep_ReleaseWeapon(int, int) { pending_call("RkWep_ReleaseWeapon"); }
void RkCtrl_ClearRbladeStage(int) { pending_call("RkCtrl_ClearRbladeStage"); }
void SetTrainingTrendWeapon(int) { pending_call("SetTrainingTrendWeapon"); }
void SetTrainingTrendInitAP(int) { pending_call("SetTrainingTrendInitAP"); }
void CombatRecord_OnFrameMove(int) { pending_call("CombatRecord_OnFrameMove"); }
// ---- callees of the revival, and the part states' weapons not built yet ----
namespace {
PendingNames g_mech_revive_names{"RkWep_InitAllWeapons", "RK_SetAction", "RkAct_Exec"};
}  // namespace
void RkWep_InitAllWeapons(RkPlayerSt*) { pending_call("RkWep_InitAllWeapons"); }
// Enters the action as the action table would: the action number, step and follow-up cleared.
void RK_SetAction(RkPlayerSt* mech, int action) {
  char line[48];
  std::snprintf(line, sizeof line, "RK_SetAction %d", action);
  pending_call(line);
  mech->action = uint16_t(action);
  mech->act_step = 0;
  mech->act_next = 0;
}
void RkAct_Exec(RkPlayerSt*) { pending_call("RkAct_Exec"); }
// The left gun's weapon while one is carried (flag bit 0).
RkWeaponSt* RkLgun_GetWeaponCtrl(RkLgunSt* lgun) {
  if (!lgun || !(lgun->flags & 1) || !lgun->state) return nullptr;
  return lgun->state->slot.params.get();
}
int rkeo_IsShellType(RkEoSt* eo) { return eo && eo->priv && eo->priv->shells_type == 1 ? 1 : 0; }
RkWeaponSt* rkeo_GetWeapon(RkEoSt* eo) { return eo && eo->priv ? &eo->priv->weapon : nullptr; }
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
// ---- the set-up calls of the boot-up: each does nothing and answers 1 ----
#include "src/rk/rkcallees.h"
namespace {
PendingNames g_mech_boot_names{"RkAct_Init", "RkWep_Init", "RkWep_EquipWeapon", "rkblade_Init", "rkeo_Init",
                               "rkob_Init", "RkGaze_Init", "RkOpc_Init", "rkext_Init", "RkPtsDstry_Init",
                               "rkjcon_Init", "rksfx_InitMapMagicTable", "rksfx_ChangeMagicTable"};
}  // namespace
int RkAct_Init(void*, RkPlayerSt*) { return pending_call("RkAct_Init"), 1; }
int RkWep_Init(void*) { return pending_call("RkWep_Init"), 1; }
int RkWep_EquipWeapon(RkPlayerSt*, int) { return pending_call("RkWep_EquipWeapon"), 1; }
int rkblade_Init(void*, RkPlayerSt*) { return pending_call("rkblade_Init"), 1; }
int rkeo_Init(RkPartsEoSt*, RkPlayerSt*) { return pending_call("rkeo_Init"), 1; }
int rkob_Init(void*, RkPlayerSt*) { return pending_call("rkob_Init"), 1; }
int RkGaze_Init(void*, RkPlayerSt*) { return pending_call("RkGaze_Init"), 1; }
int RkOpc_Init(void*, RkPlayerSt*) { return pending_call("RkOpc_Init"), 1; }
int rkext_Init(RkPartsExtSt*, RkParamExtSt*, RkPlayerSt*) { return pending_call("rkext_Init"), 1; }
int RkPtsDstry_Init(void*, RkPlayerSt*) { return pending_call("RkPtsDstry_Init"), 1; }
void rkjcon_Init(_rk_jointctrl*) { pending_call("rkjcon_Init"); }
void rksfx_InitMapMagicTable() { pending_call("rksfx_InitMapMagicTable"); }
void rksfx_ChangeMagicTable(int, int) { pending_call("rksfx_ChangeMagicTable"); }
// ---- weapon purge and pick-up of the pad events: nothing taken unless a test scripts it ----
namespace {
PendingNames g_mech_pick_names{"RkWep_RemoveWeapon", "RkWep_RemoveLeftHandParts", "RkWep_IsPickUpWeapon",
                               "RkWep_PickUpWeapon"};
}  // namespace
int RkWep_RemoveWeapon(RkPlayerSt*, _rk_weaponctrl*, int) { return pending_call("RkWep_RemoveWeapon"), 0; }
int RkWep_RemoveLeftHandParts(RkPlayerSt*, int) { return pending_call("RkWep_RemoveLeftHandParts"), 0; }
int RkWep_IsPickUpWeapon(RkPlayerSt*) {
  pending_call("RkWep_IsPickUpWeapon");
  return int(pending_answer("RkWep_IsPickUpWeapon", 0));
}
int RkWep_PickUpWeapon(RkPlayerSt*, int) { return pending_call("RkWep_PickUpWeapon"), 0; }
