// Stand-ins of the game drawing not built yet: nothing is drawn.
#include <cstdio>

#include "pending/pending.h"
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
PendingNames g_draw_sortie_names{"DF_MkDL_SetVFCFactor", "DF_MkDL_ViewReset", "MkDL_Init"};
}  // namespace
void DF_MkDL_SetVFCFactor(float, float) { pending_call("DF_MkDL_SetVFCFactor"); }
void DF_MkDL_ViewReset() { pending_call("DF_MkDL_ViewReset"); }
void MkDL_Init(StModel*, int, StModel*, int) { pending_call("MkDL_Init"); }

// ---- which view shows a camera: the first of the ViewNum views whose camera id it is ----
#include "src/main/loopsortie.h"
int GetPlayerViewID(int camera) {
  for (int v = 0; v < ViewNum && v < SORTIE_VIEWS; ++v)
    if (ViewCamID[v] == camera) return v;
  return -1;
}

// ---- the sortie frame: no polygons or display list ----
namespace {
PendingNames g_draw_frame_names{"DF_MkDL_Frame"};
}  // namespace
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
void DF_Draw2DLine_Color(const int32_t* c, int x0, int y0, int x1, int y1, int) {
  char line[96];
  std::snprintf(line, sizeof line, "DF_Draw2DLine_Color %d %d %d %d %d", x0, y0, x1, y1, c ? int(c[3]) : -1);
  pending_call(line);
}

// ---- stage loading and begin: no display-list lists, ball or multi-texture ----
namespace {
PendingNames g_draw_stage_names{"MkDL_Create", "OutputOMD_EnvBall", "DF_EnvBallInit", "MultiTex_Init"};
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

// ---- the display-list frame's return to the screen after an off-screen pass: nothing written ----
namespace {
PendingNames g_draw_reset_names{"DF_MkDL_ResetScreen"};
}  // namespace
void DF_MkDL_ResetScreen(uint32_t**, int, int type) {
  char line[48];
  std::snprintf(line, sizeof line, "DF_MkDL_ResetScreen %d", type);
  pending_call(line);
}
