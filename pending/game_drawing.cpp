// Stand-ins of the game drawing not built yet: nothing is drawn.
#include <cstdio>

#include "pending/pending.h"
#include "lib/vu0/vu0.h"
#include "src/gfx/draw.h"
#include "src/gfx/model.h"

void DF_SetTestRegister(int, int, int, int, int, int, int, int, int) {}
void DF_DrawColorScreen_NoSemi(int, int, int, int) {}

// ---- the menu's copy settings: no filter offsets, the flip's own blur ----
int g_nMenuCopyUOffset = 0;
int g_nMenuCopyVOffset = 0;
int g_nMenuBlur = 128;

// ---- the 2D sprite: what is asked for is noted with its colour ----
namespace {
PendingNames g_draw_2d_names{"DF_Draw2DSprite_Color"};
}  // namespace
void DF_Draw2DSprite_Color(const int32_t* colour, const int32_t*, int) {
  char line[64];
  std::snprintf(line, sizeof line, "DF_Draw2DSprite_Color(%d,%d,%d,%d)", colour[0], colour[1], colour[2], colour[3]);
  pending_call(line);
}

// ---- sortie set-up and end: nothing to draw ----
namespace {
PendingNames g_draw_sortie_names{"DF_MkDL_SetVFCFactor", "DF_MkDL_ViewReset", "MkDL_Init", "PLIT_Reset"};
}  // namespace
void DF_MkDL_SetVFCFactor(float, float) { pending_call("DF_MkDL_SetVFCFactor"); }
void DF_MkDL_ViewReset() { pending_call("DF_MkDL_ViewReset"); }
void MkDL_Init(StModel*, int, StModel*, int) { pending_call("MkDL_Init"); }
void PLIT_Reset() { pending_call("PLIT_Reset"); }

// ---- the sortie frame: no point lights, polygons or display list ----
namespace {
PendingNames g_draw_frame_names{"DF_PointLightProc", "DF_MkDL_Frame"};
}  // namespace
void DF_PointLightProc() { pending_call("DF_PointLightProc"); }
void DF_MkDL_Frame() { pending_call("DF_MkDL_Frame"); }

// ---- the area map's drawing: nothing is drawn; what the map asks for is noted ----
namespace {
PendingNames g_draw_amap_names{"DF_MkDL_View", "DF_MkDL_Model", "DF_MkDL_RKModel",
                               "DF_Draw2DLine_Color"};
alignas(16) uint32_t g_dl_buffer[4096];
}  // namespace
uint32_t* DF_MkDL_GetBuffer() { return g_dl_buffer; }
uint32_t* DF_MkDL_View(uint32_t* c, void*, int kind) {
  char line[48];
  std::snprintf(line, sizeof line, "DF_MkDL_View %d", kind);
  pending_call(line);
  return c;
}
uint32_t* DF_MkDL_Model(uint32_t* c, StModel* m, int, int) {
  char line[48];
  std::snprintf(line, sizeof line, "DF_MkDL_Model %d", m ? int(m->model_no) | int(m->kind) << 16 : -1);
  pending_call(line);
  return c;
}
uint32_t* DF_MkDL_RKModel(uint32_t* c, int, int, int) {
  pending_call("DF_MkDL_RKModel");
  return c;
}
// A plain perspective divide, so that callers see depths and positions that follow the point.
void DF_CALC_ScreenPointEx(int32_t out[4], const float* p, const float m[4][4]) {
  float v[4];
  for (int i = 0; i < 4; ++i) v[i] = m[0][i] * p[0] + m[1][i] * p[1] + m[2][i] * p[2] + m[3][i];
  const float w = v[3] != 0.0f ? v[3] : 1.0f;
  out[0] = vu0_ftoi(v[0] / w * 16.0f);
  out[1] = vu0_ftoi(v[1] / w * 16.0f);
  out[2] = vu0_ftoi(v[2] / w);
  out[3] = 0;
}
void DF_CALC_ScreenPoint(int32_t out[4], const float* p) { DF_CALC_ScreenPointEx(out, p, world_screen_matrix); }
void DF_Draw2DLine_Color(const int32_t* c, int x0, int y0, int x1, int y1, int) {
  char line[96];
  std::snprintf(line, sizeof line, "DF_Draw2DLine_Color %d %d %d %d %d", x0, y0, x1, y1, c ? int(c[3]) : -1);
  pending_call(line);
}

// ---- stage loading and begin: no display-list lists, ball, multi-texture or shadows ----
namespace {
PendingNames g_draw_stage_names{"MkDL_Create", "OutputOMD_EnvBall", "DF_EnvBallInit", "MultiTex_Init",
                                "DF_InitChrShadows", "DF_InitRKShadows", "DF_SetShadowAngle", "DF_SetShadowOff"};
}  // namespace
int MkDL_Create(int, int, int) {
  pending_call("MkDL_Create");
  return 1;
}
uint8_t* OutputOMD_EnvBall(StModel*, uint8_t* out) {
  pending_call("OutputOMD_EnvBall");
  return out;
}
void DF_EnvBallInit(StModel*) { pending_call("DF_EnvBallInit"); }
void MultiTex_Init() { pending_call("MultiTex_Init"); }
void DF_InitChrShadows() { pending_call("DF_InitChrShadows"); }
void DF_InitRKShadows() { pending_call("DF_InitRKShadows"); }
void DF_SetShadowAngle(float, float) { pending_call("DF_SetShadowAngle"); }
void DF_SetShadowOff(int) { pending_call("DF_SetShadowOff"); }
