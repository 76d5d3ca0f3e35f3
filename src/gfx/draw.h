// Game drawing: frame buffers and flips, the one-shot GS lists of 2D drawing, texture uploads and
// read-backs, as the game kernel calls them.
#pragma once
#include <cstdint>

#include "src/gfx/dfunc.h"
#include "src/gfx/libgs.h"

int Draw_Init();
int Draw_SetupFrameBuffer(int field, int copy);
// One untextured sprite at once: colour R, G, B, A; two corners of four words (GS x and y in
// 1/16 pixel, z, a fourth word); PRIM = SPRITE with the extra bits.
void DF_Draw2DSprite_Color(const int32_t* colour, const int32_t* corners, int prim);
// Uploads the resident VU1 microprograms.
void DF_SendPGVU1();
// The flip of the small full-screen loops: waits for the vertical blank, swaps both buffers.
void Draw_FlipBufferTearing();
void DF_SetTestRegister(int ate, int atst, int aref, int afail, int date, int datm, int zte, int ztst,
                        int context);
void DF_DrawColorScreen_NoSemi(int r, int g, int b, int a);
void DF_KickPreDraw();
void ScrEff_Init();

// ---- GIF path-3 kicks of packets in memory ----
// A DMA end tag, the tag address of GifPath3KickMem.
extern uint32_t DefaultDmaTADR[4];
void GifPath3KickMem(const void* packet, int qwc);
void GifPath3KickMem2(const void* packet, int qwc);
void GifPath3KickSPR(const void* packet, int qwc);

// ---- sortie set-up and end ----
struct StModel;
// The function the sortie flip calls after the screen effects; returns the previous one.
using DrawLastFunc = void (*)();
DrawLastFunc Draw_SetLastDrawFunc(DrawLastFunc fn);
// Drawing and view-screen matrices back to their start.
void DRAW_Reset();
void DF_MkDL_SetVFCFactor(float h, float v);
void DF_MkDL_ViewReset();
// Collects the models of the special list from the stage's map and object models.
void MkDL_Init(StModel* map, int mapCount, StModel* obj, int objCount);
// Clears every point-light slot.
void PLIT_Reset();

// ---- the sortie frame ----
// The sortie flip: waits for the vertical blank, swaps the buffers, runs the screen effects and
// the last-draw function.
void Draw_FlipBufferForSortie();
// Sends last frame's display list (MapKickP) on channel 1 and clears it.
void Draw_KickDmaDl();
// The display list built in the previous frame, or null.
extern void* MapKickP;
// 1 while the odd field is drawn.
extern int g_odevCur;
// Clear colour (four floats) of both drawing environments of double buffer `which`.
void DF_SetDBuffClrCol(int which, const float colour[4]);
void PolygProc();
void DF_PointLightProc();
// Builds the next frame's display list.
void DF_MkDL_Frame();

// ---- the area map's drawing ----
// Sends a DMA chain on `channel` and waits.
void DF_DMA_Send(int channel, int flag, const void* packet, int wait);
// The display list: the current buffer, then writers that each return the next write position.
uint32_t* DF_MkDL_GetBuffer();
uint32_t* DF_MkDL_View(uint32_t* cursor, void* view, int kind);
uint32_t* DF_MkDL_Model(uint32_t* cursor, StModel* model, int a, int b);
uint32_t* DF_MkDL_RKModel(uint32_t* cursor, int slot, int a, int b);
// The world-to-screen matrix of the projection routines.
extern float world_screen_matrix[4][4];
// Projects a world point: GS 12.4 x and y and the depth.
void DF_CALC_ScreenPoint(int32_t out[4], const float* point);
void DF_CALC_ScreenPointEx(int32_t out[4], const float* point, const float m[4][4]);
// One flat 2D line between two GS 12.4 points.
void DF_Draw2DLine_Color(const int32_t* colour, int x0, int y0, int x1, int y1, int flags);
