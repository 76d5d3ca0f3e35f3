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
struct StModel;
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

// ---- one-shot helpers: each builds its own GS list (or packet) and kicks it at once ----
// Corners and points are two records of four words as the GS takes them packed: X and Y in 1/16
// pixel, Z << 4, fog << 4. Colours are four ints R, G, B, A.
void tex_flush();
void DF_Texflush();
// TEST_1 for context 1, TEST_2 for any other.
void DF_SetTestRegister(int ate, int atst, int aref, int afail, int date, int datm, int zte, int ztst,
                        int context);
// ALPHA_1 for context 1, ALPHA_2 for any other.
void DF_SetAlphaRegister(int a, int b, int c, int d, int fix, int context);
void DF_DrawColorScreen_NoSemi(int r, int g, int b, int a);
// One untextured sprite; PRIM = SPRITE with the extra bits.
void DF_Draw2DSprite_Color(const int32_t* colour, const int32_t* corners, int prim);
// Textured sprites: ST corners (s0, t0, s1, t1) or UV corners in 1/16 texel.
void DF_Draw2DSprite_ST(const int32_t* colour, const int32_t* corners, uint64_t tex0, const float* st, int prim);
void DF_Draw2DSprite_UV(const int32_t* colour, const int32_t* corners, uint64_t tex0, const int32_t* uv, int prim);
// A sprite of w x h (h in frame lines) centred on a GS point at depth z; nothing when it lies wholly
// outside clipw pixels left and right and cliph lines above and below the screen centre.
void DF_DrawSpriteCenter(const int32_t* centre, const int32_t* colour, const float* st, uint64_t tex0, int w, int h,
                         int z, int prim, int clipw, int cliph);
// The same drawn additively without depth writes.
void DF_DrawSpriteCenterLight(const int32_t* centre, const int32_t* colour, const float* st, uint64_t tex0, int w,
                              int h, int z, int prim, int clipw, int cliph);
// The cockpit's view-screen matrix for a field of view in degrees.
void DF_SetWorldScreenMatrix(float fov);
void DF_GetWorldScreenMatrix(float out[4][4]);
void DF_SetPrimColor(const int32_t* colour);
// The cockpit model transformed in software; the callback runs before each object.
using Tp2ObjFunc = void(StModel* model, int object, void* data);
void DF_DrawModel_TP2(StModel* model, Tp2ObjFunc* callback, void* data);
// One message-font glyph; with setup, the texture and blending registers first.
void DF_FontSpriteKick(const int32_t* colour, const int32_t* corners, uint32_t tex0_lo, uint32_t tex0_hi,
                       const float* st, int prim, int setup);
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
// One 2D line between two points; PRIM from the attribute word's bits 15 and up.
void DF_Draw2DLine_Color(const int32_t* colour, const int32_t* points, uint32_t attr);

// ---- stage loading ----
// The environment ball's packets written from `out`; the end of what was written.
uint8_t* OutputOMD_EnvBall(StModel* ball, uint8_t* out);
void DF_EnvBallInit(StModel* ball);
void MultiTex_Init();
void DF_InitChrShadows();
void DF_InitRKShadows();
void DF_SetShadowAngle(float a, float b);
void DF_SetShadowOff(int off);
