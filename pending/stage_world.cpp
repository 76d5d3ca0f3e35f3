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
                                  "DF_CALC_InitNeutralCamera"};
}  // namespace
void DF_TALK2_Init(void*, int) { pending_call("DF_TALK2_Init"); }
void DF_TALK2_Start() { pending_call("DF_TALK2_Start"); }
int DF_TALK2_SearchTCom(int) { return -1; }
void DF_TALK2_SetModel(int, StModel*) { pending_call("DF_TALK2_SetModel"); }
void DF_CALC_InitNeutralCamera() { pending_call("DF_CALC_InitNeutralCamera"); }

// ---- the sortie frame: cameras, stage procedures and end conditions ----
#include "src/main/game_main.h"
#include "src/main/myinfo.h"
#include "src/main/sinfo.h"
namespace {
PendingNames g_stage_frame_names{"DF_CALC_NeutralCameraProc", "DF_TALK2_Exec"};
const float g_origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
}  // namespace
// What the screen effects read: no diffusion point.
int Stage_GetDiffusionFlag() { return 0; }
const float* Stage_GetSysInfoPoint() { return g_origin; }
void DF_CALC_NeutralCameraProc(float (*)[4]) { pending_call("DF_CALC_NeutralCameraProc"); }
void DF_TALK2_Exec() { pending_call("DF_TALK2_Exec"); }


// ---- what the sound layer reads: no stage sounds ----
namespace {
PendingNames g_stage_sound_names{"DF_MPVCS_Proc", "DF_OHVCS_Proc", "DF_MPVCS_Stop", "DF_OHVCS_Stop"};
}  // namespace
void DF_MPVCS_Proc() { pending_call("DF_MPVCS_Proc"); }
void DF_OHVCS_Proc() { pending_call("DF_OHVCS_Proc"); }
void DF_MPVCS_Stop() { pending_call("DF_MPVCS_Stop"); }
void DF_OHVCS_Stop() { pending_call("DF_OHVCS_Stop"); }


// ---- the stage events' services: nothing to set up or run yet ----
#include "src/event/event.h"
namespace {
PendingNames g_stage_event_names{
    "Rope_Init", "Rope_CtrlProc", "DF_OHVC_Init", "DF_MPVC_Init"};
}  // namespace
void Rope_Init() { pending_call("Rope_Init"); }
void Rope_CtrlProc() { pending_call("Rope_CtrlProc"); }
void DF_OHVC_Init(void*) { pending_call("DF_OHVC_Init"); }
void DF_MPVC_Init(void*, void*) { pending_call("DF_MPVC_Init"); }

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
