// Stand-ins of the stage world not built yet.
#include <cstring>

#include "pending/pending.h"
#include "src/event/evmng.h"
#include "src/main/sortie.h"

namespace {
PendingNames g_stage_names{"EVMNG_SetMissionResultData"};
}  // namespace

// No event manager: the figures a test scripted, else 0.
void EVMNG_SetMissionResultData(StMissionResult* result) {
  pending_call("EVMNG_SetMissionResultData");
  result->enemiesDestroyed = int32_t(pending_answer("EVMNG.enemiesDestroyed", 0));
  result->destroyedPercent = int32_t(pending_answer("EVMNG.destroyedPercent", 0));
  result->timeSeconds = int32_t(pending_answer("EVMNG.timeSeconds", 0));
  result->changeStage = int32_t(pending_answer("EVMNG.changeStage", 0));
}

// ---- start-up of the game's main ----
#include "src/stage/stginfo.h"

namespace {
PendingNames g_stage_boot_names{"DF_EVENT_EvStageWkInit"};
}  // namespace
void DF_EVENT_EvStageWkInit() { pending_call("DF_EVENT_EvStageWkInit"); }

// ---- sortie set-up and end ----
#include "pending/sortie_probe.h"
#include "src/main/loopsortie.h"
#include "src/main/sinfo.h"
#include "src/collision/hit.h"
#include "src/rk/rkboot.h"
#include "src/stage/stage.h"
namespace {
PendingNames g_stage_sortie_names{"DF_TALK2_Init", "DF_TALK2_Start", "DF_TALK2_SetModel",
                                  "DF_StageEventProcInit", "DF_CALC_InitNeutralCamera",
                                  "PTEMP_Reset", "DOOR_Destroy"};
}  // namespace
void DF_TALK2_Init(void*, int) { pending_call("DF_TALK2_Init"); }
void DF_TALK2_Start() { pending_call("DF_TALK2_Start"); }
int DF_TALK2_SearchTCom(int) { return -1; }
void DF_TALK2_SetModel(int, StModel*) { pending_call("DF_TALK2_SetModel"); }
// Of the stage events' start-up only the statistics tables, the stage's hit models and the user
// mechs' places and floors: no enemies without the stage code.
void DF_StageEventProcInit() {
  pending_call("DF_StageEventProcInit");
  DF_HIT_HitInit();
  for (int i = 0; i < NowUserPlayerNum && i < SORTIE_MECH_SLOTS; ++i) {
    if (const StStageLocation* l = Stage_GetStartLocation(i)) DF_PLAY_InitLocation(i, l->position, l->heading);
    DF_PLAY_DecideParent(i);
  }
  Info_InitVal();
  Info_CreateData(INFO_PLAYER, NowUserPlayerNum);
  Info_CreateData(INFO_RK, NowPlayerNum);
  Info_CreateData(INFO_ENEMY, pending_sortie_probe().enemies);
  Info_CreateData(INFO_MISSION, 1);
}
void DF_CALC_InitNeutralCamera() { pending_call("DF_CALC_InitNeutralCamera"); }
void PTEMP_Reset() { pending_call("PTEMP_Reset"); }
void DOOR_Destroy() { pending_call("DOOR_Destroy"); }

// ---- the sortie frame: cameras, stage procedures and end conditions ----
#include "src/main/game_main.h"
#include "src/main/myinfo.h"
#include "src/main/sinfo.h"
namespace {
PendingNames g_stage_frame_names{
    "DF_CALC_NeutralCameraProc",
    "DF_StageEventProc", "DF_StageEventProcAfter", "DF_EVT_TermProc", "DF_EVT_GameQuit",
    "DF_EVT_QuitReplay", "DF_EVMNG_Proc", "DF_ScriptProc", "DF_ScrMessage_Proc", "DF_RTRC_Proc", "DF_TALK2_Exec"};
const float g_origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
}  // namespace
// What the screen effects read: no diffusion point.
int Stage_GetDiffusionFlag() { return 0; }
const float* Stage_GetSysInfoPoint() { return g_origin; }
void DF_CALC_NeutralCameraProc(float (*)[4]) { pending_call("DF_CALC_NeutralCameraProc"); }
void DF_StageEventProc(int) { pending_call("DF_StageEventProc"); }
void DF_StageEventProcAfter() { pending_call("DF_StageEventProcAfter"); }
// The end condition of every sortie until the events exist: follow-up 2 after 120 valid frames
// ("DF_EVT_TermProc.frames"); what the battle leaves for main can be scripted with it.
void DF_EVT_TermProc() {
  pending_call("DF_EVT_TermProc");
  PendingSortieProbe& p = pending_sortie_probe();
  if (!MyI.frameValid || MyI.followUp) return;
  if (++p.termFrames < pending_answer("DF_EVT_TermProc.frames", 120)) return;
  MyI.followUp = uint8_t(pending_answer("DF_EVT_TermProc.followUp", 2));
  MyI.resultChoice = uint8_t(pending_answer("DF_EVT_TermProc.resultChoice", MyI.resultChoice));
  MyI.linkError = uint8_t(pending_answer("DF_EVT_TermProc.linkError", MyI.linkError));
  s_sortie.ctrl.menuByte = uint8_t(pending_answer("DF_EVT_TermProc.menuByte", s_sortie.ctrl.menuByte));
  p.termFrames = 0;
}
void DF_EVT_GameQuit(int code) {
  pending_call("DF_EVT_GameQuit");
  pending_sortie_probe().quitCode = code;
}
void DF_EVT_QuitReplay() { pending_call("DF_EVT_QuitReplay"); }
void DF_EVMNG_Proc() { pending_call("DF_EVMNG_Proc"); }
void DF_ScriptProc() { pending_call("DF_ScriptProc"); }
void DF_ScrMessage_Proc() { pending_call("DF_ScrMessage_Proc"); }
void DF_RTRC_Proc() { pending_call("DF_RTRC_Proc"); }
void DF_TALK2_Exec() { pending_call("DF_TALK2_Exec"); }

// ---- stage statistics: event work from the probe ----
uint16_t* EVMNG_GetEventID(int n) { return n >= 0 && n < 8 ? &pending_sortie_probe().eventWork[n] : nullptr; }

// ---- the area map's question about gimmicks ----
namespace {
PendingNames g_stage_amap_names{"DF_GIMK_IsDestroyModel"};
}  // namespace
// Answers what a test scripted for every model (none is a gimmick by default).
int DF_GIMK_IsDestroyModel(const StModel*) {
  pending_call("DF_GIMK_IsDestroyModel");
  return int(pending_answer("DF_GIMK_IsDestroyModel", 0));
}

// ---- what the sound layer reads: no stage sounds ----
namespace {
PendingNames g_stage_sound_names{"DF_MPVCS_Proc", "DF_OHVCS_Proc", "DF_MPVCS_Stop", "DF_OHVCS_Stop"};
}  // namespace
void DF_MPVCS_Proc() { pending_call("DF_MPVCS_Proc"); }
void DF_OHVCS_Proc() { pending_call("DF_OHVCS_Proc"); }
void DF_MPVCS_Stop() { pending_call("DF_MPVCS_Stop"); }
void DF_OHVCS_Stop() { pending_call("DF_OHVCS_Stop"); }

// ---- stage loading and begin: nothing of the gimmicks or scripts ----
namespace {
PendingNames g_stage_load_names{"GetGimkCount", "DF_GIMK_Alloc", "ScriptInit"};
}  // namespace
int GetGimkCount(const ArraySt*, int) {
  pending_call("GetGimkCount");
  return 0;
}
void DF_GIMK_Alloc(void*, ArraySt*, StModel*, int, ArraySt*, StModel*, int, ArraySt*, StModel*, int) {
  pending_call("DF_GIMK_Alloc");
}
void ScriptInit(uint8_t*) { pending_call("ScriptInit"); }

// ---- the gimmick framework's question at hit init: no model offers a pad event ----
#include "src/event/gimk.h"
namespace {
PendingNames g_stage_gimk_names{"Gfunc_IsEventBtnExec"};
}  // namespace
int Gfunc_IsEventBtnExec(StModel*) {
  pending_call("Gfunc_IsEventBtnExec");
  return int(pending_answer("Gfunc_IsEventBtnExec", 0));
}

// ---- what the mechs' per-frame control calls ----
#include "src/event/evmng.h"
namespace {
PendingNames g_stage_mech_names{"DF_PTEMP_CalcAirTemp", "EVMNG_AllDelete"};
}  // namespace
void DF_PTEMP_CalcAirTemp(StModel*) { pending_call("DF_PTEMP_CalcAirTemp"); }
void EVMNG_AllDelete() { pending_call("EVMNG_AllDelete"); }

// ---- what the mech's pad events open and start: refused unless a test scripts an answer ----
#include "src/rk/rkcallees.h"
namespace {
PendingNames g_stage_pad_names{"DF_DOOR_DoorOpen", "ExecGimkEvent", "EVMNG_Entry", "DF_ScriptStart"};
}  // namespace
int DF_DOOR_DoorOpen(StModel*, StModel*, int) {
  pending_call("DF_DOOR_DoorOpen");
  return int(pending_answer("DF_DOOR_DoorOpen", -1));
}
int ExecGimkEvent(void*) {
  pending_call("ExecGimkEvent");
  return int(pending_answer("ExecGimkEvent", -1));
}
int EVMNG_Entry(int n) {
  pending_call("EVMNG_Entry");
  return n;
}
int DF_ScriptStart(int, void*) {
  pending_call("DF_ScriptStart");
  return int(pending_answer("DF_ScriptStart", -1));
}
