// Stand-ins of the game drawing not built yet: nothing is drawn.
#include <cstdio>

#include "pending/pending.h"
#include "lib/vu0/vu0.h"
#include "src/gfx/draw.h"
#include "src/gfx/model.h"

void DF_SetTestRegister(int, int, int, int, int, int, int, int, int) {}
void DF_DrawColorScreen_NoSemi(int, int, int, int) {}

// ---- sortie set-up and end: nothing to draw ----
namespace {
PendingNames g_draw_sortie_names{"PLIT_Reset"};
}  // namespace
void PLIT_Reset() { pending_call("PLIT_Reset"); }

// ---- the sortie frame: no point lights, polygons or display list ----
namespace {
PendingNames g_draw_frame_names{"DF_PointLightProc"};
}  // namespace
void DF_PointLightProc() { pending_call("DF_PointLightProc"); }

// ---- the area map's drawing: nothing is drawn ----
namespace {
PendingNames g_draw_amap_names{"DF_Draw2DLine_Color"};
}  // namespace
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
PendingNames g_draw_stage_names{"OutputOMD_EnvBall", "DF_EnvBallInit", "MultiTex_Init",
                                "DF_InitChrShadows", "DF_InitRKShadows", "DF_SetShadowAngle", "DF_SetShadowOff"};
}  // namespace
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

// ---- the display-list frame's neighbours: clipping, shadows, multi-texture screens, the ball ----
namespace {
PendingNames g_draw_mkdl_names{"DF_MkDL_ClipModel", "MkDL_RKShadows", "MultiTex_Draw", "DF_MkDL_EnvBall"};
}  // namespace
// Nothing is written: an object that crosses the frustum is left out this frame.
int DF_MkDL_ClipModel(uint32_t**, uint8_t*, int, const float*, int) {
  pending_call("DF_MkDL_ClipModel");
  return 0;
}
void MkDL_RKShadows(uint32_t**, int) { pending_call("MkDL_RKShadows"); }
void MultiTex_Draw(uint32_t**) { pending_call("MultiTex_Draw"); }
void DF_MkDL_EnvBall(uint32_t**, int, int, int, StModel*) { pending_call("DF_MkDL_EnvBall"); }
