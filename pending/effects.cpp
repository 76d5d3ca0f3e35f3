// Stand-ins of the effects, lock-on and mission display not built yet.
#include <cstdio>

#include "pending/pending.h"
#include "src/sfx/magic.h"

namespace {
PendingNames g_effects_names{"DF_MAGIC2_ReadTFM"};
}  // namespace

// The effect models are read by the effect code once it exists; the read counts as done.
int DF_MAGIC2_ReadTFM() {
  pending_call("DF_MAGIC2_ReadTFM");
  return 1;
}

// ---- sortie set-up and end: no eye glows yet; the calls are noted ----
#include "pending/sortie_probe.h"
#include "src/sfx/effects.h"
namespace {
PendingNames g_effects_sortie_names{"DF_EYE2_Init", "DF_EYE2_ChangeColor"};
}  // namespace
void DF_EYE2_Init(int) { pending_call("DF_EYE2_Init"); }
void DF_EYE2_ChangeColor(int index, const int* colour) {
  pending_call("DF_EYE2_ChangeColor");
  pending_sortie_probe().eyeColour.push_back({index, colour[0], colour[1], colour[2], colour[3]});
}

// ---- the sortie frame: no eye glows ----
namespace {
PendingNames g_effects_frame_names{
    "DF_EYE2_Proc"};
}  // namespace
void DF_EYE2_Proc() { pending_call("DF_EYE2_Proc"); }

// ---- the display-list frame: no effect appends words or registers translucent work ----
namespace {
PendingNames g_effects_mkdl_names{"DF_Magic2MatrixUpdate", "DF_MAGIC2_SetFog", "DF_EYE2_MkDL"};
}  // namespace
uint8_t Magic2MatrixSW;
uint8_t Magic2MatrixSC;
void DF_Magic2MatrixUpdate(float (*)[4], int) { pending_call("DF_Magic2MatrixUpdate"); }
void DF_MAGIC2_SetFog(uint32_t**, const float*, const float*) { pending_call("DF_MAGIC2_SetFog"); }
void DF_EYE2_MkDL(uint32_t**, int) { pending_call("DF_EYE2_MkDL"); }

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

