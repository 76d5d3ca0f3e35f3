// Stand-ins of the effects, lock-on and mission display not built yet.
#include <cstdio>

#include "pending/pending.h"
#include "src/sfx/magic.h"
#include "src/stat/msgwnd.h"

namespace {
PendingNames g_effects_names{"DF_MAGIC2_ReadTFM"};
}  // namespace

// The effect models are read by the effect code once it exists; the read counts as done.
int DF_MAGIC2_ReadTFM() {
  pending_call("DF_MAGIC2_ReadTFM");
  return 1;
}

// ---- sortie set-up and end: no effects, HUD or signals yet; the calls are noted ----
#include "pending/sortie_probe.h"
#include "src/sfx/effects.h"
namespace {
PendingNames g_effects_sortie_names{"DF_EYE2_Init", "DF_EYE2_ChangeColor",
                                    "CLOUD_Init", "DF_EFF_InitBlur",
                                    "HEFF_Reset", "WETH_Reset", "StatTex_MakeType"};
}  // namespace
void DF_EYE2_Init(int) { pending_call("DF_EYE2_Init"); }
void DF_EYE2_ChangeColor(int index, const int* colour) {
  pending_call("DF_EYE2_ChangeColor");
  pending_sortie_probe().eyeColour.push_back({index, colour[0], colour[1], colour[2], colour[3]});
}
void CLOUD_Init() { pending_call("CLOUD_Init"); }
void DF_EFF_InitBlur() { pending_call("DF_EFF_InitBlur"); }
void HEFF_Reset() { pending_call("HEFF_Reset"); }
void WETH_Reset() { pending_call("WETH_Reset"); }
int StatTex_MakeType(int, int, int) {
  pending_call("StatTex_MakeType");
  return 0;
}
#include "src/rk/rkboot.h"
int RkCtrl_GetCockpitKind(int) { return 0; }

// ---- the sortie frame: fades that are always idle, no HUD, signals or effects ----
namespace {
PendingNames g_effects_frame_names{
    "DF_EYE2_Proc", "CLOUD_Proc",
    "DF_EFF_DrawBlur", "DF_EFF_DrawLensFlare", "DF_EFF2_HitEffectProcAfter",
    "DF_RKST2_DrawFrame", "DF_RKST2_ReloadTMX",
    "DF_draw_lock_sight", "DF_MAGIC2_BoostSetHide"};
}  // namespace
// Notes the view bit and the flag, and sets the view-hide bit of the flame and its partners.
void DF_MAGIC2_BoostSetHide(void* effect, int viewBit, int show) {
  char line[96];
  std::snprintf(line, sizeof line, "DF_MAGIC2_BoostSetHide %s %d %d", effect ? "effect" : "null", viewBit, show);
  pending_call(line);
  if (viewBit < 0 || viewBit > 7) return;
  int k = 0;
  for (auto* p = static_cast<_magic2_st*>(effect); p && k < MAGIC2_SLOTS; p = p->partner.get(), ++k)
    p->view_hide = uint8_t(show ? p->view_hide | 1u << viewBit : p->view_hide & ~(1u << viewBit));
}
void DF_EYE2_Proc() { pending_call("DF_EYE2_Proc"); }
void CLOUD_Proc() { pending_call("CLOUD_Proc"); }
void DF_EFF_DrawBlur() { pending_call("DF_EFF_DrawBlur"); }
void DF_EFF_DrawLensFlare(void*) { pending_call("DF_EFF_DrawLensFlare"); }
void DF_EFF2_HitEffectProcAfter() { pending_call("DF_EFF2_HitEffectProcAfter"); }
void DF_RKST2_DrawFrame(int) { pending_call("DF_RKST2_DrawFrame"); }
// The HUD textures are not uploaded yet: a reload has nothing to do.
void DF_RKST2_ReloadTMX(int) { pending_call("DF_RKST2_ReloadTMX"); }
void DF_draw_lock_sight(int, float (*)[4]) { pending_call("DF_draw_lock_sight"); }

// ---- the HUD's texture registers ----
uint32_t STA2_TEX1[2];

// ---- stage begin: no clouds ----
namespace {
PendingNames g_effects_stage_names{"CLOUD_SetDefAll"};
}  // namespace
void CLOUD_SetDefAll(const void*) { pending_call("CLOUD_SetDefAll"); }

// ---- the mech's booster flames: real particles of the effect pool that do not move; each call is
// noted ----
#include "src/rk/rkwep.h"
namespace {
PendingNames g_effects_mech_names{"DF_MAGIC2_AppearBoost", "DF_MAGIC2_AppearBoostPtr", "DF_MAGIC2_Boost",
                                  "DF_MAGIC2_BoostColorChange", "DF_MAGIC2_MainBoost"};
// One flame: a particle taken at once, following the matrix, hidden until switched on, with no
// group of its own.
// The mech's slots hand in records of their effect set's entries, which need not lie in its table.
_magic2_st* new_flame(void* def, void* set, float (*matrix)[4], int flags) {
  _magic2_st* p = DF_MAGIC2_AppearMagic2Ptr(def, nullptr, nullptr, nullptr, (flags | MAGIC2_F_BOOST) & ~MAGIC2_F_PAIR);
  if (!p) return nullptr;
  p->head = static_cast<_stSfxCombHead*>(set);
  Magic2_LeaveGroup(&p->group);
  p->parent_mtx = matrix;
  p->flags |= MAGIC2_F_HIDDEN;
  p->age = 0;
  return p;
}
void* boost(void* def, void* set, float (*matrix)[4], int flags) {
  _magic2_st* first = new_flame(def, set, matrix, flags);
  if (first && (flags & MAGIC2_F_PAIR))
    first->partner = new_flame(static_cast<uint8_t*>(def) + MAGIC2_DATA_BYTES, set, matrix, flags ^ MAGIC2_F_MIRROR);
  return first;
}
int slot_of(const void* effect) {
  const auto* p = static_cast<const _magic2_st*>(effect);
  return p && Mag2St && p >= Mag2St.get() && p < Mag2St.get() + MAGIC2_SLOTS ? int(p - Mag2St.get()) : -1;
}
}  // namespace
void* DF_MAGIC2_AppearBoost(int number, void*, float (*matrix)[4], int flags) {
  _magic2_data_st* d = Magic2_GlobalRecord(number);
  if (d && (flags & MAGIC2_F_PAIR) && !Magic2_GlobalRecord(number + 1)) flags &= ~MAGIC2_F_PAIR;
  void* p = d ? boost(d, nullptr, matrix, flags) : nullptr;
  char line[96];
  std::snprintf(line, sizeof line, "DF_MAGIC2_AppearBoost %d %#x -> %d", number, flags, slot_of(p));
  pending_call(line);
  return p;
}
void* DF_MAGIC2_AppearBoostPtr(void* def, void* set, void*, float (*matrix)[4], int flags) {
  void* p = def ? boost(def, set, matrix, flags) : nullptr;
  char line[96];
  std::snprintf(line, sizeof line, "DF_MAGIC2_AppearBoostPtr %#x -> %d", flags, slot_of(p));
  pending_call(line);
  return p;
}
void DF_MAGIC2_Boost(void* effect, int on) {
  char line[64];
  std::snprintf(line, sizeof line, "DF_MAGIC2_Boost %d %d", slot_of(effect), on);
  pending_call(line);
  int k = 0;
  for (auto* p = static_cast<_magic2_st*>(effect); p && k < MAGIC2_SLOTS; p = p->partner.get(), ++k) {
    p->status = uint8_t(on > 0 ? p->status | 2 : p->status & ~2);
    p->flags = uint16_t(on > 0 ? p->flags & ~MAGIC2_F_HIDDEN : p->flags | MAGIC2_F_HIDDEN);
  }
}
void DF_MAGIC2_BoostColorChange(void* effect, int r, int g, int b, int a) {
  char line[96];
  std::snprintf(line, sizeof line, "DF_MAGIC2_BoostColorChange %d %d %d %d %d", slot_of(effect), r, g, b, a);
  pending_call(line);
  auto* p = static_cast<_magic2_st*>(effect);
  const int c[4] = {r, g, b, a};
  for (int k = 0; p && k < 2; ++k, p = p->partner.get())
    for (int i = 0; i < 4; ++i) p->base_colour[i] = uint8_t(c[i]);
}
// A flame does not move yet.
void DF_MAGIC2_MainBoost(_magic2_st*) { pending_call("DF_MAGIC2_MainBoost"); }
// Flames have no intensity yet: 0 unless a test scripts "DF_MAGIC2_GetIntensity".
float DF_MAGIC2_GetIntensity(void* effect) {
  return effect ? float(pending_answer("DF_MAGIC2_GetIntensity", 0)) : 0.0f;
}
float* DF_MAGIC2_GetColor(void* effect) {
  auto* p = static_cast<_magic2_st*>(effect);
  return p ? p->colour : nullptr;
}
const uint8_t* DF_MAGIC2_GetColorBytes(void* effect) {
  const auto* p = static_cast<const _magic2_st*>(effect);
  return p && p->def ? p->def->colour : nullptr;
}

// ---- the display-list frame: no effect appends words or registers translucent work ----
namespace {
PendingNames g_effects_mkdl_names{"DF_Magic2MatrixUpdate", "CLOUD_Regist", "DF_MAGIC2_SetFog", "DF_EYE2_MkDL"};
}  // namespace
uint8_t Magic2MatrixSW;
uint8_t Magic2MatrixSC;
void DF_Magic2MatrixUpdate(float (*)[4], int) { pending_call("DF_Magic2MatrixUpdate"); }
void (*pending_xlu_regist)(int view);
void CLOUD_Regist(float (*)[4]) {
  pending_call("CLOUD_Regist");
  if (pending_xlu_regist) pending_xlu_regist(Magic2MatrixSC);
}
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

// ---- the stage events: no weather, hit effects or signals to switch ----
namespace {
PendingNames g_eff_event_names{"WETH_RainInit", "WETH_RainProc", "WETH_WeatherProc", "WETH_DrawRain",
                               "DF_EFF2_HitEffectProc"};
}  // namespace
void WETH_RainInit() { pending_call("WETH_RainInit"); }
void WETH_RainProc() { pending_call("WETH_RainProc"); }
void WETH_WeatherProc() { pending_call("WETH_WeatherProc"); }
void WETH_DrawRain() { pending_call("WETH_DrawRain"); }
void DF_EFF2_HitEffectProc() { pending_call("DF_EFF2_HitEffectProc"); }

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

