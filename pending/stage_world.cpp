// Stand-ins of the stage world not built yet.
#include <cstring>

#include "pending/pending.h"
#include "src/event/evmng.h"
#include "src/main/sortie.h"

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
#include "src/stage/stage.h"
namespace {
PendingNames g_stage_sortie_names{"DF_TALK2_Init", "DF_TALK2_Start", "DF_TALK2_SetModel",
                                  "DF_CALC_InitNeutralCamera",
                                  "PTEMP_Reset", "DOOR_Destroy"};
}  // namespace
void DF_TALK2_Init(void*, int) { pending_call("DF_TALK2_Init"); }
void DF_TALK2_Start() { pending_call("DF_TALK2_Start"); }
int DF_TALK2_SearchTCom(int) { return -1; }
void DF_TALK2_SetModel(int, StModel*) { pending_call("DF_TALK2_SetModel"); }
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
    "DF_EVT_TermProc", "DF_EVT_GameQuit",
    "DF_EVT_QuitReplay", "DF_ScrMessage_Proc", "DF_RTRC_Proc", "DF_TALK2_Exec"};
const float g_origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
}  // namespace
// What the screen effects read: no diffusion point.
int Stage_GetDiffusionFlag() { return 0; }
const float* Stage_GetSysInfoPoint() { return g_origin; }
void DF_CALC_NeutralCameraProc(float (*)[4]) { pending_call("DF_CALC_NeutralCameraProc"); }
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
void DF_ScrMessage_Proc() { pending_call("DF_ScrMessage_Proc"); }
void DF_RTRC_Proc() { pending_call("DF_RTRC_Proc"); }
void DF_TALK2_Exec() { pending_call("DF_TALK2_Exec"); }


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
PendingNames g_stage_load_names{"GetGimkCount", "DF_GIMK_Alloc"};
}  // namespace
int GetGimkCount(const ArraySt*, int) {
  pending_call("GetGimkCount");
  return 0;
}
void DF_GIMK_Alloc(void*, ArraySt*, StModel*, int, ArraySt*, StModel*, int, ArraySt*, StModel*, int) {
  pending_call("DF_GIMK_Alloc");
}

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
namespace {
PendingNames g_stage_mech_names{"DF_PTEMP_CalcAirTemp"};
}  // namespace
void DF_PTEMP_CalcAirTemp(StModel*) { pending_call("DF_PTEMP_CalcAirTemp"); }

// ---- what the mech's pad events open and start: refused unless a test scripts an answer ----
#include "src/rk/rkcallees.h"
namespace {
PendingNames g_stage_pad_names{"DF_DOOR_DoorOpen", "ExecGimkEvent"};
}  // namespace
int DF_DOOR_DoorOpen(StModel*, StModel*, int) {
  pending_call("DF_DOOR_DoorOpen");
  return int(pending_answer("DF_DOOR_DoorOpen", -1));
}
int ExecGimkEvent(void*) {
  pending_call("ExecGimkEvent");
  return int(pending_answer("ExecGimkEvent", -1));
}

// ---- the stage events' services: nothing to set up or run yet ----
#include "src/event/event.h"
namespace {
PendingNames g_stage_event_names{
    "DF_RTRC_Init", "Rope_Init", "Rope_CtrlProc", "InitAllGimk", "ExecGimk", "DOOR_Create", "DOOR_DoorProc",
    "DF_LIT_Init", "DF_LIT_Proc", "Cond_Init", "Cond_Proc", "DF_EventSnd_Init", "DF_EventSnd_Proc", "DF_OHVC_Init",
    "DF_MPVC_Init", "DF_ScrMessage_Init", "DF_ScrMessage_CancelMessage", "InitThunder", "EffectThunderLight",
    "EVPOLYG_Init", "EVMI2_Init", "EVPOLYG_Proc", "EVMI2_Proc"};
}  // namespace
void DF_RTRC_Init(uint8_t*) { pending_call("DF_RTRC_Init"); }
void Rope_Init() { pending_call("Rope_Init"); }
void Rope_CtrlProc() { pending_call("Rope_CtrlProc"); }
void InitAllGimk() { pending_call("InitAllGimk"); }
void ExecGimk() { pending_call("ExecGimk"); }
void DOOR_Create() { pending_call("DOOR_Create"); }
void DOOR_DoorProc() { pending_call("DOOR_DoorProc"); }
void DF_LIT_Init(void*) { pending_call("DF_LIT_Init"); }
void DF_LIT_Proc() { pending_call("DF_LIT_Proc"); }
void Cond_Init() { pending_call("Cond_Init"); }
void Cond_Proc() { pending_call("Cond_Proc"); }
void DF_EventSnd_Init() { pending_call("DF_EventSnd_Init"); }
void DF_EventSnd_Proc() { pending_call("DF_EventSnd_Proc"); }
void DF_OHVC_Init(void*) { pending_call("DF_OHVC_Init"); }
void DF_MPVC_Init(void*, void*) { pending_call("DF_MPVC_Init"); }
void DF_ScrMessage_Init() { pending_call("DF_ScrMessage_Init"); }
void DF_ScrMessage_CancelMessage(int) { pending_call("DF_ScrMessage_CancelMessage"); }
void InitThunder() { pending_call("InitThunder"); }
void EffectThunderLight(void*) { pending_call("EffectThunderLight"); }
void EVPOLYG_Init() { pending_call("EVPOLYG_Init"); }
void EVMI2_Init() { pending_call("EVMI2_Init"); }
void EVPOLYG_Proc() { pending_call("EVPOLYG_Proc"); }
void EVMI2_Proc() { pending_call("EVMI2_Proc"); }

// ---- the command families: each command finishes at once ----
// A test keeps commands pending with the answer "SCR.keep"; every run is logged as
// "<family> <command>".
namespace {
PendingNames g_stage_family_names{"SCRSYS_CallScript", "SCRRK_CallScript", "SCRCHARA_CallScript",
                                  "SCRSND_CallScript", "SCRMSG_CallScript", "SCRCMD_CallScript"};
void family_call(const char* family, int index, __scr_fifo_st* record) {
  char line[48];
  std::snprintf(line, sizeof line, "%s %d", family, index);
  pending_call(line);
  if (!pending_answer("SCR.keep", 0)) record->word[0] = 0;
}
}  // namespace
void SCRSYS_CallScript(int index, __scr_fifo_st* record) { family_call("SCRSYS_CallScript", index, record); }
void SCRRK_CallScript(int index, __scr_fifo_st* record) { family_call("SCRRK_CallScript", index, record); }
void SCRCHARA_CallScript(int index, __scr_fifo_st* record) { family_call("SCRCHARA_CallScript", index, record); }
void SCRSND_CallScript(int index, __scr_fifo_st* record) { family_call("SCRSND_CallScript", index, record); }
void SCRMSG_CallScript(int index, __scr_fifo_st* record) { family_call("SCRMSG_CallScript", index, record); }
void SCRCMD_CallScript(int index, __scr_fifo_st* record) { family_call("SCRCMD_CallScript", index, record); }

// ---- radio talk of the mech's hits: noted with the attacker ----
#include <cstdio>
#include "src/rk/rkdamage.h"
namespace {
PendingNames g_stage_talk_names{"DF_TALK2_Damaged", "DF_TALK2_Destroyed"};
}  // namespace
void DF_TALK2_Damaged(StModel*, int kind, int index) {
  char line[48];
  std::snprintf(line, sizeof line, "DF_TALK2_Damaged %d %d", kind, index);
  pending_call(line);
}
void DF_TALK2_Destroyed(StModel*, int kind, int index) {
  char line[48];
  std::snprintf(line, sizeof line, "DF_TALK2_Destroyed %d %d", kind, index);
  pending_call(line);
}
