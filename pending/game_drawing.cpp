// Stand-ins of the game drawing not built yet: nothing is drawn, and the tearing flip paces the
// caller by the vertical blank.
#include <cstdio>

#include "lib/sdk/gs.h"
#include "pending/pending.h"
#include "lib/vu0/vu0.h"
#include "src/gfx/draw.h"
#include "src/gfx/model.h"

namespace {
PendingNames g_draw_names{"Draw_Init", "Draw_SetupFrameBuffer(0,0)", "Draw_SetupFrameBuffer(1,0)",
                          "ScrEff_Init", "DF_Draw2DSprite_Color", "DF_SendPGVU1"};
}  // namespace

int Draw_Init() {
  pending_call("Draw_Init");
  return 0;
}
int Draw_SetupFrameBuffer(int field, int copy) {
  if (!copy && (field == 0 || field == 1)) pending_call(field ? "Draw_SetupFrameBuffer(1,0)" : "Draw_SetupFrameBuffer(0,0)");
  if (copy == 1 && field == 1) pending_call("Draw_SetupFrameBuffer(1,1)");
  return 0;
}
void Draw_FlipBufferTearing() { sceGsSyncV(0); }
void DF_SetTestRegister(int, int, int, int, int, int, int, int, int) {}
void DF_DrawColorScreen_NoSemi(int, int, int, int) {}
void DF_KickPreDraw() {}
void ScrEff_Init() { pending_call("ScrEff_Init"); }
void DF_Draw2DSprite_Color(const int32_t*, const int32_t*, int) { pending_call("DF_Draw2DSprite_Color"); }
void DF_SendPGVU1() { pending_call("DF_SendPGVU1"); }

// ---- sortie set-up and end: nothing to draw; the last-draw function is only kept ----
namespace {
PendingNames g_draw_sortie_names{"Draw_SetupFrameBuffer(1,1)", "Draw_SetLastDrawFunc", "DRAW_Reset",
                                 "DF_MkDL_SetVFCFactor", "DF_MkDL_ViewReset", "MkDL_Init", "PLIT_Reset"};
DrawLastFunc g_last_draw = nullptr;
}  // namespace
DrawLastFunc Draw_SetLastDrawFunc(DrawLastFunc fn) {
  pending_call("Draw_SetLastDrawFunc");
  const DrawLastFunc prev = g_last_draw;
  g_last_draw = fn;
  return prev;
}
void DRAW_Reset() { pending_call("DRAW_Reset"); }
void DF_MkDL_SetVFCFactor(float, float) { pending_call("DF_MkDL_SetVFCFactor"); }
void DF_MkDL_ViewReset() { pending_call("DF_MkDL_ViewReset"); }
void MkDL_Init(StModel*, int, StModel*, int) { pending_call("MkDL_Init"); }
void PLIT_Reset() { pending_call("PLIT_Reset"); }

// ---- the sortie frame: the flip waits one vertical blank and calls the last-draw function ----
#include "pending/sortie_probe.h"
namespace {
PendingNames g_draw_frame_names{"Draw_FlipBufferForSortie", "Draw_KickDmaDl", "DF_SetDBuffClrCol", "PolygProc",
                                "DF_PointLightProc", "DF_MkDL_Frame"};
void (*g_flip_wait)() = nullptr;
}  // namespace
void* MapKickP;
int g_odevCur;
void pending_set_flip_wait(void (*wait)()) { g_flip_wait = wait; }
void Draw_FlipBufferForSortie() {
  pending_call("Draw_FlipBufferForSortie");
  if (g_flip_wait) g_flip_wait();
  else sceGsSyncV(0);
  if (g_last_draw) g_last_draw();
}
void Draw_KickDmaDl() {
  pending_call("Draw_KickDmaDl");
  MapKickP = nullptr;
}
void DF_SetDBuffClrCol(int, const float*) { pending_call("DF_SetDBuffClrCol"); }
void PolygProc() { pending_call("PolygProc"); }
void DF_PointLightProc() { pending_call("DF_PointLightProc"); }
void DF_MkDL_Frame() { pending_call("DF_MkDL_Frame"); }

// ---- the area map's drawing: nothing is drawn; what the map asks for is noted ----
namespace {
PendingNames g_draw_amap_names{"DF_DMA_Send", "DF_MkDL_View", "DF_MkDL_Model", "DF_MkDL_RKModel",
                               "DF_Draw2DLine_Color"};
alignas(16) uint32_t g_dl_buffer[4096];
}  // namespace
float world_screen_matrix[4][4];
void DF_DMA_Send(int channel, int, const void*, int) {
  char line[48];
  std::snprintf(line, sizeof line, "DF_DMA_Send %d", channel);
  pending_call(line);
}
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
