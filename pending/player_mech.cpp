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
PendingNames g_mech_frame_names{"RkCtrl_ClearRbladeStage",
                                "SetTrainingTrendWeapon", "SetTrainingTrendInitAP", "CombatRecord_OnFrameMove"};
}  // namespace
void RkCtrl_ClearRbladeStage(int) { pending_call("RkCtrl_ClearRbladeStage"); }
void SetTrainingTrendWeapon(int) { pending_call("SetTrainingTrendWeapon"); }
void SetTrainingTrendInitAP(int) { pending_call("SetTrainingTrendInitAP"); }
void CombatRecord_OnFrameMove(int) { pending_call("CombatRecord_OnFrameMove"); }
// ---- callees of the revival, and the part states' weapons not built yet ----
// The left gun's weapon while one is carried (flag bit 0).
RkWeaponSt* RkLgun_GetWeaponCtrl(RkLgunSt* lgun) {
  if (!lgun || !(lgun->flags & 1) || !lgun->state) return nullptr;
  return lgun->state->slot.params.get();
}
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

// ---- the per-frame control's later steps and the action cells of the leg, blade, cannon,
// over-boost and weapon code: each notes its call and does the least that keeps the mech going ----
#include "src/rk/rkact.h"
#include "src/rk/rkctrl_frame.h"
namespace {
PendingNames g_mech_step_names{
    "RkLgun_Control", "RkLgun_ReleaseWeapon", "rkblade_UpdateTime", "rkblade_Animation", "rkext_Control",
    "rkext_Close", "rkrb_NoRbAnimGroup", "rkrb_HitForcedTermination",
    "RkLgun_Trigger", "RkBlade_ExitAct",
    "rkblade_ActSetGndBlade", "rkblade_ActSetFlyBlade", "rkblade_ActSetGndWblade", "rkblade_ActSetFlyWblade"};
}  // namespace
void RkLgun_Control(RkPlayerSt*) { pending_call("RkLgun_Control"); }
void RkLgun_ReleaseWeapon(RkPlayerSt*) { pending_call("RkLgun_ReleaseWeapon"); }
void rkblade_UpdateTime(RkPlayerSt*) { pending_call("rkblade_UpdateTime"); }
void rkblade_Animation(RkPlayerSt*) { pending_call("rkblade_Animation"); }
void rkext_Control(RkPlayerSt*) { pending_call("rkext_Control"); }
void rkext_Close(RkPlayerSt*) { pending_call("rkext_Close"); }
void rkrb_NoRbAnimGroup(RkPlayerSt*) { pending_call("rkrb_NoRbAnimGroup"); }
void rkrb_HitForcedTermination(RkPlayerSt*) { pending_call("rkrb_HitForcedTermination"); }
void RkLgun_Trigger(RkPlayerSt*, int) { pending_call("RkLgun_Trigger"); }
void RkBlade_ExitAct(RkPlayerSt*) { pending_call("RkBlade_ExitAct"); }
// No blades: never ready, and every blade cell refuses.
int rkblade_IsReady(RkPlayerSt*) { return 0; }
int rkblade_ActBladeFreeze(RkPlayerSt*, int) { return 0; }
int rkblade_ActGndBlade(RkPlayerSt*, int) { return 0; }
int rkblade_ActFlyBlade(RkPlayerSt*, int) { return 0; }
int rkblade_ActSetGndBlade(RkPlayerSt*) {
  pending_call("rkblade_ActSetGndBlade");
  return 0;
}
int rkblade_ActSetGndWblade(RkPlayerSt*) {
  pending_call("rkblade_ActSetGndWblade");
  return 0;
}
int rkblade_ActSetFlyBlade(RkPlayerSt*) {
  pending_call("rkblade_ActSetFlyBlade");
  return 0;
}
int rkblade_ActSetFlyWblade(RkPlayerSt*) {
  pending_call("rkblade_ActSetFlyWblade");
  return 0;
}
// ---- the set-up calls of the boot-up: each does nothing and answers 1 ----
#include "src/rk/rkcallees.h"
namespace {
PendingNames g_mech_boot_names{"rkblade_Init", "rkext_Init", "rksfx_InitMapMagicTable",
                               "rksfx_ChangeMagicTable"};
}  // namespace
int rkblade_Init(void*, RkPlayerSt*) { return pending_call("rkblade_Init"), 1; }
int rkext_Init(RkPartsExtSt*, RkParamExtSt*, RkPlayerSt*) { return pending_call("rkext_Init"), 1; }
void rksfx_InitMapMagicTable() { pending_call("rksfx_InitMapMagicTable"); }
void rksfx_ChangeMagicTable(int, int) { pending_call("rksfx_ChangeMagicTable"); }
// ---- neighbours of the damage and energy code: the extensions supply nothing, and the combat
// record and training trend only note their calls ----
#include "src/rk/rkdamage.h"
namespace {
PendingNames g_mech_damage_names{"CombatRecord_OnKill", "TrainingTrendIncreaseCharge",
                                 "TrainingTrendIncreaseOverheat"};
}  // namespace
int rkext_GetEnergySupply(RkPlayerSt*) { return int(pending_answer("rkext_GetEnergySupply", 0)); }
void CombatRecord_OnKill(int mech, int kind) {
  char line[48];
  std::snprintf(line, sizeof line, "CombatRecord_OnKill %d %d", mech, kind);
  pending_call(line);
}
void TrainingTrendIncreaseCharge() { pending_call("TrainingTrendIncreaseCharge"); }
void TrainingTrendIncreaseOverheat() { pending_call("TrainingTrendIncreaseOverheat"); }
// ---- the visual effects of the matrix update ----
#include "src/rk/rkmatrix.h"
namespace {
PendingNames g_mech_sfx_names{"rksfx_Control"};
}  // namespace
void rksfx_Control(RkPlayerSt*, uint32_t, uint32_t) { pending_call("rksfx_Control"); }
// ---- the weapon kinds built elsewhere: a slot of such a kind holds its weapon but installs no
// handlers, so it never fires; the left-hand gun takes no part; shots are only noted ----
#include "src/rk/rkwep.h"
namespace {
PendingNames g_mech_weapon_names{"RkWepCannon_Init", "rkrb_Init", "rkblade_WbladeInit", "RkLgun_Init",
                                 "CombatRecord_OnShoot"};
}  // namespace
int RkWepCannon_Init(RkPlayerSt*, _rk_weaponctrl*) { return pending_call("RkWepCannon_Init"), 1; }
int rkrb_Init(void*, _rk_weaponctrl*, RkPlayerSt*) { return pending_call("rkrb_Init"), 1; }
int rkblade_WbladeInit(RkPlayerSt*, _rk_weaponctrl*) { return pending_call("rkblade_WbladeInit"), 1; }
int RkLgun_Init(RkPartsLgunSt*, void*, RkPlayerSt*) { return pending_call("RkLgun_Init"), 1; }
void CombatRecord_OnShoot(int, uint32_t) { pending_call("CombatRecord_OnShoot"); }
// ---- the parts the purge, pickup and destruction reach: the extension is never removed or
// taken, the blades keep no destroy information, and the left gun is never carried ----
#include "src/rk/rkptsdstry.h"
#include "src/rk/rkwep_pick.h"
namespace {
PendingNames g_mech_pick_names{"rkext_Remove", "rkext_PickupExtension", "RkLgun_Remove", "rkblade_Remove",
                               "rkblade_Pickup"};
}  // namespace
int rkext_Remove(RkPartsExtSt*, int) { return pending_call("rkext_Remove"), 0; }
int rkext_PickupExtension(RkPlayerSt*, int) { return pending_call("rkext_PickupExtension"), 0; }
RkDestroyInfoSt* rkrb_GetDestroyInfo(void*) { return nullptr; }
RkDestroyInfoSt* rkblade_GetDestroyInfo(void*) { return nullptr; }
int RkLgun_IsRemovePossible(RkPartsLgunSt* lgun) { return lgun && (lgun->flags & 1) ? 1 : 0; }
void RkLgun_Remove(RkPartsLgunSt* lgun) {
  pending_call("RkLgun_Remove");
  if (lgun) lgun->flags = 0;
}
void rkblade_Remove(void*) { pending_call("rkblade_Remove"); }
int rkblade_Pickup(void*) { return pending_call("rkblade_Pickup"), 1; }

// ---- the mech sub-record's script-kept counter: what a test sets ----
namespace {
PendingNames g_mech_subinfo_names{"RkSubInfo_GetScriptCounter"};
}  // namespace
int RkSubInfo_GetScriptCounter() {
  pending_call("RkSubInfo_GetScriptCounter");
  return int(pending_answer("RkSubInfo_GetScriptCounter", 0));
}
