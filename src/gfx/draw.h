// Game drawing: frame buffers and flips, the one-shot GS lists of 2D drawing, texture uploads and
// read-backs, as the game kernel calls them.
#pragma once
#include <cstdint>

#include "lib/sdk/gs.h"
#include "src/gfx/dfunc.h"
#include "src/gfx/libgs.h"
#include "src/gfx/mkdl.h"
#include "src/gfx/scr_eff.h"

// ---- frame buffers ----
// The two double-buffer records; DBUFF2 draws through GS context 2.
extern GsDBuff DBUFF;
extern GsDBuff DBUFF2;
// Side (0/1) of DBUFF and DBUFF2; BuffID also picks the display-list half.
extern int BuffID;
extern int BuffID2;
// The drawing environment of the side just drawn and of the other side.
extern GsDrawEnv* CurDrawFrame;
extern GsDrawEnv* CurDispFrame;
// Field parity: current, previous, and the one the sortie flip computed.
extern int g_odevPrev;
extern int t_oddeven;
// Timer-0 readings at the start of the flip and just after the previous flip.
extern uint32_t s_vtime0;
extern uint32_t s_vtime1;
// Menu pacing: mode 0 waits for the vertical blank, 1 is timed; and a counter.
struct StFlipCtrl {
  int32_t mode;
  int32_t count;
};
extern StFlipCtrl s_FlipCtrl;
// Menu copy: blur strength (128), flicker offsets and a fixed offset (9), offsets in 1/16 pixel.
extern int g_nCopyBlur;
extern int g_nCopyUOffset;
extern int g_nCopyVOffset;
extern int ho;
struct StDrawProperty {
  uint16_t width;
  uint16_t dispHeight;
  uint16_t height;
  uint16_t fbw;  // buffer width in 64-pixel units
  uint16_t psm;
  uint16_t zpsm;
  int32_t copy;  // the sortie's copy mode
};
static_assert(sizeof(StDrawProperty) == 16);
extern StDrawProperty s_draw;
// 1 while a render-target scope opened here is open.
extern int s_draw_rt_scope;
extern float VIEW_SCREEN_MATRIX[4][4];
extern float SHADOW_SCREEN_MATRIX[4][4];
extern float camera_matrix[4][4];
// Positions of the first four cameras as the display list is kicked.
extern float CAM_POS[4][4];

int Draw_Init();
// field: 512 x 224 field mode (else 640 x 448 frame mode); copy: the sortie's fixed picture.
int Draw_SetupFrameBuffer(int field, int copy);
// Sends the resident VU1 microprograms.
void DF_SendPGVU1();
// The flip of the small full-screen loops.
void Draw_FlipBufferTearing();
// The flip of the menu's data reading: always waits, swaps DBUFF only.
void Draw_FlipBufferStandard();
void Draw_FlipBufferNoVsync();
// The menu flip: paces to 30 frames a second (or by timer when frames run slow) and copies the
// menu's picture with its flicker filter.
void Draw_FlipBufferForMenu();
void Draw_SetCopyBlur(int strength);
// The menu's copy settings, handed to the menu flip every menu frame.
extern int g_nMenuCopyUOffset;
extern int g_nMenuCopyVOffset;
extern int g_nMenuBlur;
void Draw_SetFlickerFilter(int u, int v);
StDrawProperty* Draw_GetProperty();
GsDrawEnv* DF_GetCurDrawFrame();
void DF_SetTestRegister(int ate, int atst, int aref, int afail, int date, int datm, int zte, int ztst,
                        int context);
void DF_DrawColorScreen_NoSemi(int r, int g, int b, int a);
// One untextured sprite at once: colour R, G, B, A; two corners of four words (GS x and y in
// 1/16 pixel, z, a fourth word); PRIM = SPRITE with the extra bits.
void DF_Draw2DSprite_Color(const int32_t* colour, const int32_t* corners, int prim);
void DF_KickPreDraw();
// Closes an open render-target scope and puts back the screen's drawing environment.
void DF_RepairFrameBuffer();
void DF_KickPostReadyShadowForMenu();
// Draws into a w x h texture area at GS block `block`, cleared to colour (R, G, B, A) when
// clear is set.
void DF_SetFrameBufferForTex(int w, int h, int psm, int block, int clear, const int32_t* colour);
void Draw_SetupPreRenderFrameBuffer(int page, int psm, int w, int h);
void Draw_RestoreFrameBuffer();
// Everything of this module back to its start (tests).
void Draw_ResetState();

// ---- GIF path-3 kicks of packets in memory ----
// A DMA end tag, the tag address of GifPath3KickMem.
extern uint32_t DefaultDmaTADR[4];
void GifPath3KickMem(const void* packet, int qwc);
void GifPath3KickMem2(const void* packet, int qwc);
void GifPath3KickSPR(const void* packet, int qwc);

// ---- sortie set-up and end ----
struct StModel;
// The function the sortie flip calls after the screen effects; returns it.
using DrawLastFunc = void (*)();
extern DrawLastFunc s_pfuncLastDraw;
DrawLastFunc Draw_SetLastDrawFunc(DrawLastFunc fn);
// Drawing and view-screen matrices back to their start.
void DRAW_Reset();
// Clears every point-light slot.
void PLIT_Reset();

// ---- the sortie frame ----
// The sortie flip: waits for the vertical blank unless the frame ran long, runs the screen
// effects, the last-draw function and the default copy, swaps the buffers.
void Draw_FlipBufferForSortie();
// Sends last frame's display list (MapKickP) on channel 1 and clears it.
void Draw_KickDmaDl();
// 1 while the odd field is drawn.
extern int g_odevCur;
// Clear colour (four floats R, G, B, A, 0-255) of both clear packets of a double buffer.
void DF_SetDBuffClrCol(GsDBuff* db, const float colour[4]);
void DF_PointLightProc();

// ---- the area map's drawing ----
// Sends a DMA chain on `channel` (flag bit 0: tags transferred) and waits unless nowait is set.
void DF_DMA_Send(int channel, int flag, const void* packet, int nowait);
// The world-to-screen matrix of the projection routines.
extern float world_screen_matrix[4][4];
// Projects a world point: GS 12.4 x and y and the depth.
void DF_CALC_ScreenPoint(int32_t out[4], const float* point);
void DF_CALC_ScreenPointEx(int32_t out[4], const float* point, const float m[4][4]);
// One flat 2D line between two GS 12.4 points.
void DF_Draw2DLine_Color(const int32_t* colour, int x0, int y0, int x1, int y1, int flags);

// ---- stage loading ----
// The environment ball's packets written from `out`; the end of what was written.
uint8_t* OutputOMD_EnvBall(StModel* ball, uint8_t* out);
void DF_EnvBallInit(StModel* ball);
void MultiTex_Init();
void DF_InitChrShadows();
void DF_InitRKShadows();
void DF_SetShadowAngle(float a, float b);
void DF_SetShadowOff(int off);
