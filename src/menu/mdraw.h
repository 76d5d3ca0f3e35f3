// Menu 2D drawing: the packet buffers of the immediate GIF drawing, register writes and the
// linear-filter offsets, the primitive draws, image uploads, the GS-local copy, the shadow frame
// and the fixed composites (windows, frames, labels, boards). Every packet is written from the
// start of the current buffer and sent at once; the buffers of the active set then alternate.
#pragma once
#include <cstdint>

struct Rq;
struct sceDmaChan;
struct stMenuRect;
struct stMenuTexHead;

constexpr int MDRAW_BUFF_BYTES = 6144;
constexpr int MDRAW_BUFF_QWC = MDRAW_BUFF_BYTES / 16;

// Scratchpad set (in the shared scratchpad) and plain set (carved from the menu arena).
extern uint8_t* MenuPktBuff[2];
extern int32_t MenuPktID;
extern uint8_t* MenuPktBuffNoSPR[2];
extern int32_t MenuPktIDNoSPR;
extern int32_t s_UseSPR;

// Linear-filter offsets in 1/16 units: flag, LeftX, TopY, RightX, BottomY, LeftU, TopV, RightU,
// BottomV, field step.
enum { MDOFS_FLAG, MDOFS_LX, MDOFS_TY, MDOFS_RX, MDOFS_BY, MDOFS_LU, MDOFS_TV, MDOFS_RU, MDOFS_BV, MDOFS_STEP };
extern int32_t g_mdofs[10];

// Back to the start-up state: plain mode, no plain buffers, indexes and offsets as at load (tests).
void DF_MDRAW_Reset();
// Selects the buffer set: 0 the two plain buffers, otherwise the scratchpad ones.
int DF_MDRAW_ChangeUseSPR(int mode);
// Plain buffer 0 at base, buffer 1 at base + 6144.
void* DF_MDRAW_InitBuffNoSPR(void* base);
// Start of the current packet buffer (null before the plain buffers are set).
void* DF_MDRAW_GetSPRBuff();
// 1 when count more quadwords written at pos would reach the buffer's end.
int DF_MDRAW_IsSPRBuffOver(const void* pos, int count);
// Sends the packet written from the buffer start up to end, then switches buffers; fewer than 16
// bytes are neither sent nor switched.
void DF_MDRAW_GIFKickSPR(void* end);
// One A+D register write sent at once (address and value as 32-bit halves).
void DF_MDRAW_KickReg(uint32_t reg_lo, uint32_t reg_hi, uint32_t value_lo, uint32_t value_hi);

int MDraw_SetLinearOffset(int flag);
int MDraw_GetOffsetLeftX(int v);
int MDraw_GetOffsetRightX(int v);
int MDraw_GetOffsetTopY(int v);
int MDraw_GetOffsetBottomY(int v);
int MDraw_GetOffsetLeftU(int v);
int MDraw_GetOffsetTopV(int v);
int MDraw_GetOffsetRightU(int v);
int MDraw_GetOffsetBottomV(int v);

// ---- primitive draws ----
// Colours are packed words of the bytes R, G, B, A (0x80 full); a null colour means 0x80808080.
// Texel rectangles are stMenuRect records read as the corners {uL, vT, uR, vB}; uR < uL (or
// vB < vT) mirrors. z is the depth of every vertex.
void DF_MDRAW_DrawTexSprite(const stMenuTexHead* head, const stMenuRect* dst, const stMenuRect* uv,
                            const uint32_t* colour, int z);
void DF_MDRAW_DrawTexSpriteOld(const stMenuTexHead* head, const stMenuRect* dst, const stMenuRect* uv,
                               const uint32_t* colour, int z);
// The texture turned a quarter.
void DF_MDRAW_DrawTexSprite2(const stMenuTexHead* head, const stMenuRect* dst, const stMenuRect* uv,
                             const uint32_t* colour, int z);
// One colour per corner: top left, bottom left, top right, bottom right.
void DF_MDRAW_DrawTexSprite4Colors(const stMenuTexHead* head, const stMenuRect* dst, const stMenuRect* uv,
                                   const uint32_t colours[4], int z);
// Four texel points and four screen points (a strip: 0, 1, 2, 3); type 1 additive, 2 subtractive,
// 3 keeps the blend that is set, any other the normal blend.
void DF_MDRAW_DrawTexSprite4(const stMenuTexHead* head, const uint32_t* colour, const int32_t uv[4][2],
                             const float xy[4][2], int z, int type);
// By texture id: 0 without drawing when the texture is not available, else 1.
int DF_MDRAW_DrawTexSpriteI(uint32_t id, const stMenuRect* dst, const stMenuRect* uv, const uint32_t* colour,
                            int z);
int DF_MDRAW_DrawTexSprite4ColorsI(uint32_t id, const stMenuRect* dst, const stMenuRect* uv,
                                   const uint32_t colours[4], int z);
// Bilinear; alpha (two words, the low and high halves of ALPHA_1) is set first when given.
int DF_MDRAW_DrawTexSpriteIL(uint32_t id, const stMenuRect* dst, const stMenuRect* uv, const uint32_t* colour,
                             int z, const uint32_t* alpha);
// Untextured quad; vertex k takes colours[min(k, n - 1)]. Nothing for n < 1.
void DF_MDRAW_DrawColSprite(const stMenuRect* dst, int n, const uint32_t* colours, int z);

// A vertex of DF_MDRAW_DrawPrim: screen pixels and depth.
struct MDrawPrimVertex {
  int32_t x, y, z, unused;
};
static_assert(sizeof(MDrawPrimVertex) == 16);
constexpr int MDRAW_PRIM_MAX_VERTICES = (MDRAW_BUFF_QWC - 1) / 2;
// count vertices of GS primitive type, one colour each, alpha scaled by factor and wrapped to a
// byte. A count that does not fit one buffer draws nothing.
void DF_MDRAW_DrawPrim(int type, int count, const MDrawPrimVertex* positions, const uint32_t* colours,
                       float factor, int antialias);

// ---- uploads and copies ----
// Uploads a w x h image of format psm to GS block dbp at (x, y); the pixels are read in place.
void DF_MDRAW_LoadImage(const void* data, int dbp, int psm, int x, int y, int w, int h);
// Uploads a TM2 image (and the CLUT of an indexed one) at its TBP0 + tbpOffset and CBP + cbpOffset.
void DF_MDRAW_Tm2LoadImageQV(const void* image, int tbpOffset, int cbpOffset);

// A GS-local copy: source and destination buffers, the rectangle's corners, direction and size.
struct stMDrawCopy {
  int32_t sbp, sbw, spsm;
  int32_t dbp, dbw, dpsm;
  int32_t sx, sy, dx, dy;
  int32_t dir, h, w;
};
static_assert(sizeof(stMDrawCopy) == 52);
void MDraw_BitBlt(const stMDrawCopy* copy);
// Prepares the 256 x 256 frame at GS block `block` for the menu mech's shadow: cleared, with a
// one-pixel border left clear.
void DF_MDRAW_SetShadowFrame(int block);

// ---- composites (texture ids of the menu's atlases; 0 when the texture is not available) ----
int DF_MDRAW_DrawGeneBoard(const stMenuRect* dst, const uint32_t* colour);
int DF_MDRAW_DrawRkWakuBtm(const stMenuRect* dst, const uint32_t* colour);
int DF_MDRAW_DrawRkWakuC(const stMenuRect* dst, const uint32_t* colour);
int DF_MDRAW_DrawRkWakuA(const stMenuRect* dst, const uint32_t* colour);
int DF_MDRAW_DrawRkWakuB(const stMenuRect* dst, const uint32_t* colour);
int DF_MDRAW_DrawLightWindow(const stMenuRect* dst, const uint32_t* colour, int z);
int DF_MDRAW_DrawLightWindow2(const stMenuRect* dst, const uint32_t* colour, int z);
int DF_MDRAW_DrawSimpleLabelUpr(const stMenuRect* dst, const uint32_t* colour, int z);
int DF_MDRAW_DrawSimpleLabelBtm(const stMenuRect* dst, const uint32_t* colour, int z);
int DF_MDRAW_DrawSimpleLabel(const stMenuRect* dst, const uint32_t* colour, int z);
int DF_MDRAW_DrawSimpleLabelL(const stMenuRect* dst, const uint32_t* colour, int z);
int DF_MDRAW_DrawSimpleLabelR(const stMenuRect* dst, const uint32_t* colour, int z);
int DF_MDRAW_DrawStrSelFixRE(const stMenuRect* dst, const uint32_t* colour, int z);
int DF_MDRAW_DrawStrSelFixR(const stMenuRect* dst, const uint32_t* colour, int z);
int DF_MDRAW_DrawLightCursor(const stMenuRect* dst, const uint32_t* colour, int z);
// With the caller's texture head; 0 when it is null.
int DF_MDRAW_DrawLightWindowVS(const stMenuTexHead* head, const stMenuRect* dst, const uint32_t* colour, int z);
int DF_MDRAW_DrawGeneralWindowVS(const stMenuTexHead* head, const stMenuRect* dst, const uint32_t* colour,
                                 int z);
int DF_MDRAW_DrawLightWindowRE(const stMenuRect* dst, const uint32_t* colour, int z);
int DF_MDRAW_DrawGeneralWindowRE(const stMenuRect* dst, const uint32_t* colour, int z);
int DF_MDRAW_DrawGeneralWindowRE2(const stMenuRect* dst, const uint32_t* colour, int z);
// Draws nothing.
int DF_MDRAW_DrawLightWindowRE2(const stMenuRect* dst, const uint32_t* colour, int z);
// The help bar's frame, always at the foot of the screen (rect ignored).
int DF_MDRAW_DrawM1Help(const stMenuRect* dst, const uint32_t* colour, int z);
int DF_MDRAW_DrawSpot(const stMenuRect* dst, const uint32_t* colour, int z);
// blend: the bytes A, B, C, D and FIX of ALPHA_1.
int DF_MDRAW_QuvelDrawTagVertex4(const void* unused, const stMenuRect* dst, const uint32_t* colour, int z,
                                 const stMenuRect* uv, uint32_t id, const uint8_t blend[5]);
int DF_MDRAW_QuvelDrawGeneralWindow(const stMenuRect* dst, const uint32_t* colour, int z, const stMenuRect* uv);
int DF_MDRAW_DrawBlackWindow(int type, const stMenuRect* dst, const uint32_t* colour, int z);
int DF_MDRAW_DrawReport1(const stMenuRect* dst, const uint32_t* colour, int unused, int flag);
int DF_MDRAW_DrawReport2(const stMenuRect* dst, const uint32_t* colour, int z, int flag);

// ---- capital-letter names rendered into GS memory ----
// Copies the capitals of text from texture 1008 to block 15424 at (x, y); 0 without the texture.
int MenuUtil_RenderTexString(int x, int y, const char* text);
// Row i (16 pixels apart) holds the name of ids[i] in the current language.
void MenuUtil_RenderTexStringAll(const uint32_t* ids, int count);

// ---- test and benchmark seam ----
// Every transfer this module starts goes through these (rq_dma_kick and sceDmaSendN by default).
struct MDrawKickHooks {
  uint32_t (*kick)(Rq* rq, uint32_t channel, uint32_t chcr, uint32_t madr, uint32_t qwc, uint32_t tadr);
  int (*send_n)(sceDmaChan* chan, const void* data, int qwc);
};
// Null puts the real ones back.
void MDraw_SetKickHooks(const MDrawKickHooks* hooks);
