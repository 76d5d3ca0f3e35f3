// Stand-ins of the game drawing not built yet: nothing is drawn, and the tearing flip paces the
// caller by the vertical blank.
#include "lib/sdk/gs.h"
#include "pending/pending.h"
#include "src/gfx/draw.h"

namespace {
PendingNames g_draw_names{"Draw_Init", "Draw_SetupFrameBuffer(0,0)", "Draw_SetupFrameBuffer(1,0)",
                          "ScrEff_Init"};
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
void* DF_ReadTMXPointer(void* pack, int) { return static_cast<uint8_t*>(pack) + 16; }
int DF_StoreImage(void*, int, int, int, int, int, int) { return 0; }

void GS_NewList() {}
int GS_FlushList() { return 0; }
void GSX_SetWindowSize(int, int, int, int) {}
void GS_SetRGBA(int, int, int, int) {}
void GS_SetTEST_1(int, int, int, int, int, int, int, int) {}
void GS_SetTEX0_1(uint32_t, uint32_t) {}
void GS_SetALPHA_1(int, int, int, int, int) {}
void GS_DrawSpriteD(int, int, int, int, float, float, float, float, int) {}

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
