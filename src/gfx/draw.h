// Game drawing: frame buffers and flips, the one-shot GS lists of 2D drawing, texture uploads and
// read-backs, as the game kernel calls them.
#pragma once
#include <cstdint>

int Draw_Init();
int Draw_SetupFrameBuffer(int field, int copy);
// The flip of the small full-screen loops: waits for the vertical blank, swaps both buffers.
void Draw_FlipBufferTearing();
void DF_SetTestRegister(int ate, int atst, int aref, int afail, int date, int datm, int zte, int ztst,
                        int context);
void DF_DrawColorScreen_NoSemi(int r, int g, int b, int a);
void DF_KickPreDraw();
void ScrEff_Init();
// Uploads every picture of a TMX texture pack; returns the end of its last record.
void* DF_ReadTMXPointer(void* pack, int upload);
// Reads a w x h rectangle of GS memory at block address `block` back into dest.
int DF_StoreImage(void* dest, int block, int format, int x, int y, int w, int h);

// ---- GS lists ----
void GS_NewList();
int GS_FlushList();
void GSX_SetWindowSize(int width, int height, int xshift, int yshift);
void GS_SetRGBA(int r, int g, int b, int a);
void GS_SetTEST_1(int ate, int atst, int aref, int afail, int date, int datm, int zte, int ztst);
void GS_SetTEX0_1(uint32_t low, uint32_t high);
void GS_SetALPHA_1(int a, int b, int c, int d, int fix);
void GS_DrawSpriteD(int x, int y, int w, int h, float u0, float v0, float u1, float v1, int flags);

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
// One register write into the open GS list.
void GS_SetRegister(int reg, int pad, uint32_t low, uint32_t high);
// The viewport records of the views.
struct StCamera;
void DF_VP_Swap();
void DF_VP_SetMatrix(int view, const float ws[4][4], const float cam1[4][4], const float cam2[4][4]);
void DF_VP_SetCamera(int view, StCamera* camera);
void DF_VP_GetMatrix(int view, float out[4][4], int which, int half);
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
uint32_t* GL_Sync(uint32_t* cursor);
uint32_t* GL_EndList(uint32_t* cursor);
void gluLookAtF(float out[4][4], float ex, float ey, float ez, float tx, float ty, float tz, float ux, float uy,
                float uz);
// The world-to-screen matrix of the projection routines.
extern float world_screen_matrix[4][4];
// Projects a world point: GS 12.4 x and y and the depth.
void DF_CALC_ScreenPoint(int32_t out[4], const float* point);
void DF_CALC_ScreenPointEx(int32_t out[4], const float* point, const float m[4][4]);
// A HUD sprite: screen position, texture position and extent, colour (128 = full), blend.
void DF_RKSTAT_DrawSprite(int x, int y, float u, float v, int w, int h, float du, float dv, const int32_t* colour,
                          int blend);
// One flat 2D line between two GS 12.4 points.
void DF_Draw2DLine_Color(const int32_t* colour, int x0, int y0, int x1, int y1, int flags);
void GS_SetTEXFLUSH();
void GS_SetTEX1_1(uint32_t low, uint32_t high);
void GS_SetCLAMP_1(int wms, int wmt);
