// GS packet lists: the 2D drawing of the game as GIF packets (PACKED) in a small list buffer,
// kicked on GIF path 3 when the list is flushed.
//
// Sprite builders take logical coordinates: a logical x becomes GS X = (x << x shift) - window
// width + draw offset + 0x8000, y likewise, so that with the window at half the screen logical
// (0, 0) is the top-left corner of a screen centred on 2048, 2048.
#pragma once
#include <cstdint>

#include "lib/sdk/spr.h"

// Quadwords of one list, its end tag included.
constexpr int GS_LIST_QWC = 256;

// The two list buffers: the last 8 KB of the scratchpad.
inline uint32_t* PrimitiveBuffer(int id) {
  return reinterpret_cast<uint32_t*>(g_ps2_spr + PS2_SPR_SIZE - 2 * GS_LIST_QWC * 16 + (id & 1) * GS_LIST_QWC * 16);
}
// The buffer the next list opens in.
extern int PBuffID;

// ---- list control ----
void GS_NewList();
// Opens a list in the caller's buffer (of GS_LIST_QWC quadwords) selected by PBuffID.
void GS_NewListEx(void* buffer0, void* buffer1);
// Quadwords left in the open list.
int GS_GetRest();
// Ends, kicks and closes the list; returns the new PBuffID (0 when no list was open).
int GS_FlushList();
void GSX_SetWindowSize(int width, int height, int xshift, int yshift);
void GS_SetDrawOffset(int x0, int y0, int x1, int y1, int extra);
// out: the four offsets and the fifth value.
void GS_GetDrawOffset(int out[5]);
void GS_SetTextureOffset(int u0, int v0, int u1, int v1);
// Closed list, buffer 0, window and offsets back to their start (tests).
void GS_ListReset();
// Writes dropped from full lists since the last reset (tests).
int GS_ListDropped();

// ---- register setters: one GIF tag and one data quadword each ----
void GS_SetRegister(int reg, int reg_hi, uint32_t value_lo, uint32_t value_hi);
// pairs: n {value, register} pairs under one tag.
void GS_SetRegisterS(const uint64_t (*pairs)[2], int n);
void GS_SetRGBA(int r, int g, int b, int a);
void GS_SetTEST_1(int ate, int atst, int aref, int afail, int date, int datm, int zte, int ztst);
void GS_SetTEX0_1(uint32_t low, uint32_t high);
void GS_SetTEX1_1(uint32_t low, uint32_t high);
void GS_SetCLAMP_1(int wms, int wmt, int minu, int maxu, int minv, int maxv);
void GS_SetTEXFLUSH();
void GS_SetALPHA_1(int a, int b, int c, int d, int fix);
void GS_SetTEXA(int ta0, int aem, int ta1);
// 0 normal, 1 additive, 2 subtractive blending; other modes write nothing.
void GS_SetBlendMode(int mode);

// ---- raw primitive writing ----
void GS_Begin(int prim, int nloop, uint32_t regs_lo, uint32_t regs_hi, int nreg);
void GS_Color4iv(const int32_t rgba[4]);
void GS_Vertex4iv(const int32_t xyzf[4]);
void GS_TexCoord2fv(const float st[2]);
void GS_TexCoord3f(float s, float t, float q);
void GS_UVv(const int32_t uv[2]);
// The vertex just written does not draw.
void GS_NoKick();
void GS_End();

// ---- sprites ----
void GS_DrawSprite(int x, int y, int u, int v, int w, int h);
// flags: bit 0 mirrors U, bit 1 mirrors V.
void GS_DrawSpriteEx(int x, int y, int u, int v, int w, int h, int flags);
// From corner (x0, y0) to corner (x1, y1); texture corners in texels.
void GS_DrawSpriteD(int x0, int y0, int x1, int y1, float u0, float v0, float u1, float v1, int flags);
// Texture corners in 1/16 texel.
void GS_DrawSpriteDP(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int flags);
void DF_RKSTAT_DrawSprite(int x, int y, float u, float v, int w, int h);
// GS 1/16-pixel corners around the window, without shift or draw offset; raw texture corners.
void GS_DrawSpriteDirect(int x0, int y0, int x1, int y1, int u0, int v0, int u1, int v1);
void GS_DrawSpriteS(int x, int y, int w, int h);
void GS_DrawSpriteOS(int x, int y, int w, int h, float sx, float sy);
// Fixed 320-wide, 448-line coordinates; w and h in 1/16 pixel.
void DF_RKSTAT_DrawSpriteC(int x, int y, int w, int h);
void GS_DrawBlack(int x, int y, int w, int h, int alpha);

// ---- rectangle strips: xyzf holds two corners (X, Y, Z, F) in GS units ----
void GS_DrawRectStripUvN(const int32_t xyzf[2][4], const int32_t uv[4], const int32_t rgba[4], int textured,
                         int blend);
void GS_DrawRectStripStN(const int32_t xyzf[2][4], const float st[4], const int32_t rgba[4], int textured,
                         int blend);
void GS_DrawRectUvN(const int32_t xyzf[2][4], const int32_t uv[4], const int32_t rgba[4], int textured, int blend);

// ---- image transfers ----
void GS_BitBlt(int dbp, int dbw, int dpsm, int dx, int dy, int sbp, int sbw, int spsm, int sx, int sy, int w,
               int h);
void GS_LoadImage(const void* image, int block, int psm, int w, int h);
void DF_LoadImageEx(const void* image, int block, int bw, int psm, int x, int y, int w, int h);
// Reads a w x h rectangle of GS memory at block address `block` back into dest.
int DF_StoreImage(void* dest, int block, int psm, int x, int y, int w, int h);
