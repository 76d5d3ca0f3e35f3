// Stand-ins of the stage world not built yet.
#include <cstring>

#include "pending/pending.h"
#include "src/event/evmng.h"
#include "src/main/sortie.h"

// ---- sortie set-up and end ----
#include "pending/sortie_probe.h"
#include "src/main/loopsortie.h"
#include "src/main/sinfo.h"
#include "src/stage/stage.h"
namespace {
PendingNames g_stage_sortie_names{"DF_TALK2_Init", "DF_TALK2_Start", "DF_TALK2_SetModel",
                                  "DF_CALC_InitNeutralCamera",
                                  "PTEMP_Reset"};
}  // namespace
void DF_TALK2_Init(void*, int) { pending_call("DF_TALK2_Init"); }
void DF_TALK2_Start() { pending_call("DF_TALK2_Start"); }
int DF_TALK2_SearchTCom(int) { return -1; }
void DF_TALK2_SetModel(int, StModel*) { pending_call("DF_TALK2_SetModel"); }
void DF_CALC_InitNeutralCamera() { pending_call("DF_CALC_InitNeutralCamera"); }
void PTEMP_Reset() { pending_call("PTEMP_Reset"); }

// ---- the sortie frame: cameras, stage procedures and end conditions ----
#include "src/main/game_main.h"
#include "src/main/myinfo.h"
#include "src/main/sinfo.h"
namespace {
PendingNames g_stage_frame_names{"DF_CALC_NeutralCameraProc", "DF_RTRC_Proc", "DF_TALK2_Exec"};
const float g_origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
}  // namespace
// What the screen effects read: no diffusion point.
int Stage_GetDiffusionFlag() { return 0; }
const float* Stage_GetSysInfoPoint() { return g_origin; }
void DF_CALC_NeutralCameraProc(float (*)[4]) { pending_call("DF_CALC_NeutralCameraProc"); }
void DF_RTRC_Proc() { pending_call("DF_RTRC_Proc"); }
void DF_TALK2_Exec() { pending_call("DF_TALK2_Exec"); }


// ---- what the sound layer reads: no stage sounds ----
namespace {
PendingNames g_stage_sound_names{"DF_MPVCS_Proc", "DF_OHVCS_Proc", "DF_MPVCS_Stop", "DF_OHVCS_Stop"};
}  // namespace
void DF_MPVCS_Proc() { pending_call("DF_MPVCS_Proc"); }
void DF_OHVCS_Proc() { pending_call("DF_OHVCS_Proc"); }
void DF_MPVCS_Stop() { pending_call("DF_MPVCS_Stop"); }
void DF_OHVCS_Stop() { pending_call("DF_OHVCS_Stop"); }

// ---- what the mechs' per-frame control calls ----
namespace {
PendingNames g_stage_mech_names{"DF_PTEMP_CalcAirTemp"};
}  // namespace
void DF_PTEMP_CalcAirTemp(StModel*) { pending_call("DF_PTEMP_CalcAirTemp"); }

// ---- the stage events' services: nothing to set up or run yet ----
#include "src/event/event.h"
namespace {
PendingNames g_stage_event_names{
    "DF_RTRC_Init", "Rope_Init", "Rope_CtrlProc", "Cond_Init", "Cond_Proc",
    "DF_OHVC_Init", "DF_MPVC_Init", "InitThunder", "EffectThunderLight"};
}  // namespace
void DF_RTRC_Init(uint8_t*) { pending_call("DF_RTRC_Init"); }
void Rope_Init() { pending_call("Rope_Init"); }
void Rope_CtrlProc() { pending_call("Rope_CtrlProc"); }
void Cond_Init() { pending_call("Cond_Init"); }
void Cond_Proc() { pending_call("Cond_Proc"); }
void DF_OHVC_Init(void*) { pending_call("DF_OHVC_Init"); }
void DF_MPVC_Init(void*, void*) { pending_call("DF_MPVC_Init"); }
void InitThunder() { pending_call("InitThunder"); }
void EffectThunderLight(void*) { pending_call("EffectThunderLight"); }

// ---- the stage conditions the script's condition command sets: noted ----
#include "src/script/scrfamily.h"
namespace {
PendingNames g_stage_cond_names{"Cond_Set", "Cond_SetNowCond", "Cond_Run"};
}  // namespace
int Cond_Set(int element, int curve, int from, int to, int length) {
  char line[96];
  std::snprintf(line, sizeof line, "Cond_Set %d %d %d %d %d", element, curve, from, to, length);
  pending_call(line);
  return element <= 3 && curve <= 4 ? 1 : 0;
}
void Cond_SetNowCond(int element, int condition) {
  char line[64];
  std::snprintf(line, sizeof line, "Cond_SetNowCond %d %d", element, condition);
  pending_call(line);
}
void Cond_Run(int mode, int on) {
  char line[48];
  std::snprintf(line, sizeof line, "Cond_Run %d %d", mode, on);
  pending_call(line);
}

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
