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
// ---- sortie set-up and end: mechs that load and set up without models ----
#include "pending/sortie_probe.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
namespace {
PendingNames g_mech_sortie_names{"RkCtrl_Init", "RkCtrl_BootupStage", "DF_PLAY_InitLocation", "DF_PLAY_ResetCF",
                                 "CopyCombatRecordToTrainingTrend"};
bool mech_slot(int m) { return m >= 0 && m < RK_SLOTS; }
}  // namespace
// The records are cleared and linked as the boot-up's first step does.
void RkCtrl_Init(int slot) {
  pending_call("RkCtrl_Init");
  if (!mech_slot(slot)) return;
  RkInst_Init(slot);
  g_rk[slot].index = slot;
}
void RkCtrl_BootupStage(int slot) {
  pending_call("RkCtrl_BootupStage");
  if (mech_slot(slot)) ++pending_sortie_probe().bootup[slot];
}
void DF_PLAY_InitLocation(int, const float*, float) { pending_call("DF_PLAY_InitLocation"); }
void DF_PLAY_ResetCF(int slot, int group) {
  pending_call("DF_PLAY_ResetCF");
  if (mech_slot(slot)) pending_sortie_probe().group[slot] = group;
}
void CopyCombatRecordToTrainingTrend() { pending_call("CopyCombatRecordToTrainingTrend"); }
int RkCtrl_GetCockpitKind(int) { return 0; }

// ---- the sortie frame: mechs that take their pads without moving ----
namespace {
PendingNames g_mech_frame_names{"RkCtrl_Exec", "RkCtrl_UpdateMatrix", "RkWep_ReleaseWeapon", "RkCtrl_ClearRbladeStage",
                                "SetTrainingTrendWeapon", "SetTrainingTrendInitAP", "CombatRecord_OnFrameMove",
                                "Vibra_StopAll"};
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
void Vibra_StopAll() { pending_call("Vibra_StopAll"); }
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
// ---- the stage events' floor decision for the mechs ----
namespace {
PendingNames g_mech_event_names{"DF_PLAY_DecideParent"};
}  // namespace
void DF_PLAY_DecideParent(int) { pending_call("DF_PLAY_DecideParent"); }
