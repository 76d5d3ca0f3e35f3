// Stand-ins of the effects, lock-on and mission display not built yet.
#include <cstdarg>
#include <cstdio>

#include "pending/pending.h"
#include "src/sfx/magic.h"
#include "src/stat/msgwnd.h"

namespace {
PendingNames g_effects_names{"DF_MAGIC2_ReadTFM", "MsgWnd_Init", "MsgWnd_Clear", "MsgWnd_ShowQuit"};
}  // namespace

// The effect models are read by the effect code once it exists; the read counts as done.
int DF_MAGIC2_ReadTFM() {
  pending_call("DF_MAGIC2_ReadTFM");
  return 1;
}
void MsgWnd_Init() { pending_call("MsgWnd_Init"); }
void MsgWnd_Clear() { pending_call("MsgWnd_Clear"); }
void MsgWnd_ClearQuit() {}
void MsgWnd_ShowQuit(int) { pending_call("MsgWnd_ShowQuit"); }
void MsgWnd_DrawQuit() {}

// ---- sortie set-up and end: no effects, HUD or signals yet; the calls are noted ----
#include "pending/sortie_probe.h"
#include "src/sfx/effects.h"
namespace {
PendingNames g_effects_sortie_names{"DF_EYE2_Init", "DF_EYE2_ChangeColor",
                                    "DF_FADE_Init",
                                    "MAPSTR_Reset", "DF_RKSTAT_AddMapString", "DF_RKSTAT_DelMapString"};
}  // namespace
void DF_EYE2_Init(int) { pending_call("DF_EYE2_Init"); }
void DF_EYE2_ChangeColor(int index, const int* colour) {
  pending_call("DF_EYE2_ChangeColor");
  pending_sortie_probe().eyeColour.push_back({index, colour[0], colour[1], colour[2], colour[3]});
}
void DF_FADE_Init(int) { pending_call("DF_FADE_Init"); }
namespace {
int g_next_label = 1;
}  // namespace
void MAPSTR_Reset() {
  pending_call("MAPSTR_Reset");
  g_next_label = 1;
}
int DF_RKSTAT_AddMapString(StModel*, int, int, int, int, int kind) {
  pending_call("DF_RKSTAT_AddMapString");
  // The mech models are not built: the label is noted for the slot whose team is being set.
  pending_sortie_probe().labelKinds.push_back(kind);
  return g_next_label++;
}
void DF_RKSTAT_DelMapString(int) { pending_call("DF_RKSTAT_DelMapString"); }

// ---- the sortie frame: fades that are always idle, no HUD, signals or effects ----
namespace {
PendingNames g_effects_frame_names{
    "DF_EYE2_Proc",
    "DF_FADE_SetProc", "DF_FADE_Exec", "DF_FADE_Stop", "DF_FADE_Draw",
    "DF_RKSTAT_DrawMapStringEx", "MsgWnd_Exec",
    "MsgWnd_DrawAfter"};
}  // namespace
void DF_EYE2_Proc() { pending_call("DF_EYE2_Proc"); }
void DF_FADE_SetProc(int, int, int) { pending_call("DF_FADE_SetProc"); }
void DF_FADE_Exec() { pending_call("DF_FADE_Exec"); }
void DF_FADE_Stop(int) { pending_call("DF_FADE_Stop"); }
int DF_FADE_IsStop(int) { return int(pending_answer("DF_FADE_IsStop", 1)); }
void DF_FADE_Draw() { pending_call("DF_FADE_Draw"); }
void DF_RKSTAT_DrawMapStringEx(int, float (*)[4]) { pending_call("DF_RKSTAT_DrawMapStringEx"); }
void MsgWnd_Exec() { pending_call("MsgWnd_Exec"); }
void MsgWnd_DrawAfter() { pending_call("MsgWnd_DrawAfter"); }

// ---- the message window of the pause box ----
// It notes what it was asked to draw so that tests can read texts and places.
namespace {
PendingNames g_effects_text_names{"MsgWnd_Draw"};
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void note(const char* format, ...) {
  char line[160];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  pending_call(line);
}
}  // namespace
void MsgWnd_Draw(int x, int y, const char* text, int width) { note("MsgWnd_Draw %d %d %s %d", x, y, text, width); }

// ---- the display-list frame: no effect appends words or registers translucent work ----
namespace {
PendingNames g_effects_mkdl_names{"DF_Magic2MatrixUpdate", "DF_MAGIC2_SetFog", "DF_EYE2_MkDL"};
}  // namespace
uint8_t Magic2MatrixSW;
uint8_t Magic2MatrixSC;
void DF_Magic2MatrixUpdate(float (*)[4], int) { pending_call("DF_Magic2MatrixUpdate"); }
void DF_MAGIC2_SetFog(uint32_t**, const float*, const float*) { pending_call("DF_MAGIC2_SetFog"); }
void DF_EYE2_MkDL(uint32_t**, int) { pending_call("DF_EYE2_MkDL"); }

// ---- what the mechs' per-frame control calls: the message window is free and shows nothing ----
namespace {
PendingNames g_effects_mechctl_names{"MsgWnd_ShowCom(9)", "MsgWnd_ShowCom(10)",
                                     "MsgWnd_ShowCom(17)"};
PendingNames g_effects_msg_names{"MsgWnd_ShowCom(4)", "MsgWnd_ShowCom(5)", "MsgWnd_ShowCom(6)", "MsgWnd_ShowCom(8)",
                                 "MsgWnd_ShowCom(20)", "MsgWnd_ShowCom(21)", "MsgWnd_CancelVoice"};
}  // namespace
// Notes "MsgWnd_ShowCom(n)"; the window stays free unless a test says "MsgWnd_IsBusy".
void MsgWnd_ShowCom(int n, int) {
  char line[32];
  std::snprintf(line, sizeof line, "MsgWnd_ShowCom(%d)", n);
  pending_call(line);
}
void MsgWnd_ShowArb(const char* text, int voice) {
  char line[192];
  std::snprintf(line, sizeof line, "MsgWnd_ShowArb %s %d", text ? text : "(null)", voice);
  pending_call(line);
}
void MsgWnd_CancelVoice() { pending_call("MsgWnd_CancelVoice"); }
int MsgWnd_IsBusy(int) { return int(pending_answer("MsgWnd_IsBusy", 0)); }

// ---- the eye glow and screen shake of the mech boot-up ----
#include "src/rk/rkcallees.h"
namespace {
PendingNames g_effects_boot_names{"DF_EYE2_AppearEye"};
}  // namespace
int DF_EYE2_AppearEye(void*, void*, StModel*, int, float (*)[4], uint32_t) {
  pending_call("DF_EYE2_AppearEye");
  return 0xFF;
}

// ---- the blades' tracer model: a fake record of trail points ----
#include "src/rk/rkblade.h"
#include "src/rk/rkwep_rblade.h"
namespace {
alignas(16) float g_tracer[4][RKBLADE_TRAIL_POINTS][2][4];
}  // namespace
// Tracer models 138..141 hold the trail points of mechs 0..3.
void* Magic_GetModel(int n) {
  const int i = n - RKBLADE_TRACER_MODEL;
  return i >= 0 && i < 4 ? g_tracer[i] : nullptr;
}

