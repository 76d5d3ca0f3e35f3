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

// ---- the area map's drawing: nothing is drawn ----
namespace {
PendingNames g_draw_amap_names{"DF_Draw2DLine_Color"};
}  // namespace
void DF_Draw2DLine_Color(const int32_t* c, int x0, int y0, int x1, int y1, int) {
  char line[96];
  std::snprintf(line, sizeof line, "DF_Draw2DLine_Color %d %d %d %d %d", x0, y0, x1, y1, c ? int(c[3]) : -1);
  pending_call(line);
}

// ---- stage loading and begin: no ball or multi-texture ----
namespace {
PendingNames g_draw_stage_names{"OutputOMD_EnvBall", "DF_EnvBallInit", "MultiTex_Init"};
}  // namespace
uint8_t* OutputOMD_EnvBall(StModel*, uint8_t* out) {
  pending_call("OutputOMD_EnvBall");
  return out;
}
void DF_EnvBallInit(StModel*) { pending_call("DF_EnvBallInit"); }
void MultiTex_Init() { pending_call("MultiTex_Init"); }

// ---- the display-list frame's neighbours: multi-texture screens and the ball ----
namespace {
PendingNames g_draw_mkdl_names{"MultiTex_Draw", "DF_MkDL_EnvBall"};
}  // namespace
void MultiTex_Draw(uint32_t**) { pending_call("MultiTex_Draw"); }
void DF_MkDL_EnvBall(uint32_t**, int, int, int, StModel*) { pending_call("DF_MkDL_EnvBall"); }
