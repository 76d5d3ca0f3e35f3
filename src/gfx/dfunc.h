// Display-list packet words, viewports and the TM2 / TMX texture loaders.
//
// The writers append quadwords at a cursor (the address of a pointer to the next free quadword)
// and advance it. Lists are DMA chains for VIF1 kicked with the tag-transfer bit off, so the VIF
// codes of a cnt block travel in its first data quadword.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

// ---- packet words ----
// DMA tag ids.
enum : int { DMA_CNT = 1, DMA_REF = 3, DMA_CALL = 5, DMA_RET = 6, DMA_END = 7 };

// cnt 1 with a VIF FLUSH.
void GL_Sync(uint32_t** cursor);
// A ret tag; returns the advanced cursor.
uint32_t* GL_EndList(uint32_t** cursor);
void GL_SetRegister(uint32_t** cursor, uint32_t reg_lo, uint32_t reg_hi, uint32_t value_lo, uint32_t value_hi);
// pairs: n {value, register} pairs.
void GL_SetRegisters(uint32_t** cursor, const uint64_t (*pairs)[2], int n);
// An UNPACK of one quadword to VU1 address `addr`, the data referenced at p (read at kick time).
void GL_LoadVector(uint32_t** cursor, int addr, const void* p);
void GL_LoadVector2(uint32_t** cursor, int addr, const float v[4]);
void GL_LoadMatrix2(uint32_t** cursor, int addr, const float m[4][4]);
// n matrices referenced at p; nothing for n <= 0.
void GL_LoadMatrices(uint32_t** cursor, int addr, const void* p, int n);
// A w x h 32-bit image referenced for an upload to GS block `block`.
void GL_LoadImage(uint32_t** cursor, const void* image, int block, int w, int h);
// A w x h 4-bit image and its 16-colour palette (an 8 x 2 32-bit image at `palblock`).
void GL_LoadImage4b(uint32_t** cursor, const void* image, int block, int w, int h, const void* palette,
                    int palblock);
// The 8 registers of a drawing environment for a w x h frame of format psm at GS block `block`,
// and with a clear colour (R, G, B, A; null for none) a sprite clearing it.
void GL_SetDrawEnv1(uint32_t** cursor, int w, int h, int psm, int block, const int32_t* clear);
// A textured sprite: rect in 12.4 screen coordinates (x0, y0, x1, y1), uv in texels (u0, v0, u1,
// v1); prim adds PRIM bits.
void GL_RectUV(uint32_t** cursor, const int32_t rect[4], const float uv[4], int prim);

// Generic packet words; each writes one quadword and returns the next.
uint32_t* MakeDMA(uint32_t* q, int qwc, int id);
uint32_t* MakeGIF(uint32_t* q, int nloop, int eop, int prim, int flg, int nreg, uint32_t regs_lo, uint32_t regs_hi);
uint32_t* MakeREGS(uint32_t* q, uint32_t reg_lo, uint32_t reg_hi, uint32_t value_lo, uint32_t value_hi);
uint32_t* MakePACKET(uint32_t* q, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);

// The VU0 macro matrix (g_vu0_macro) applied to v, divided by its w: out holds the result x 16
// as saturated integers, vout the result with w = 1 / w'.
void gfxvu0_RotTransPers(int32_t out[4], float vout[4], const float v[4]);
// A view matrix looking from the eye at the target (row vectors, z along the view); returns out.
float (*gluLookAtF(float out[4][4], float ex, float ey, float ez, float tx, float ty, float tz, float ux, float uy,
                   float uz))[4];

// ---- viewports ----
struct CameraSt;
// One view: its camera and that camera's matrices in two copies (sides), so that this frame's
// can be written while last frame's list still reads the other side; and per side a small list
// uploading the side's kind-0 and kind-1 matrices to VU1.
constexpr int VP_KINDS = 3;  // 0 world-to-screen, 1 world-to-view, 2 the second camera matrix
struct alignas(16) StViewport {
  uint8_t side;
  uint8_t pad[3];
  gptr<CameraSt> camera;
  gptr<uint32_t> packet[2];
  float matrix[VP_KINDS][2][4][4];
};
static_assert(sizeof(StViewport) == 400);
constexpr int VP_PACKET_BYTES = 112;

extern StViewport* VPTop;
extern int VPNum;

// count records from memory region 1 (null, and no views, when it has no room).
StViewport* DF_VP_New(int count);
void DF_VP_SetCamera(int view, CameraSt* camera);
CameraSt* DF_VP_GetCamera(int view);
void DF_VP_SetMatrix(int view, const float ws[4][4], const float cam1[4][4], const float cam2[4][4]);
// The kind's matrix of the current side, or with `other` set of the other side.
void DF_VP_GetMatrix(int view, float out[4][4], int kind, int other);
// A DMA call of the current side's matrix list.
void DF_VP_MakeDL(uint32_t** cursor, int view);
int DF_VP_Swap();
// No views (tests).
void DF_VP_Reset();

// ---- TM2 and TMX textures ----
// A TM2 record carries its GS destination in its TEX0 word; loading uploads its pixels and, for
// the indexed formats, its palette. Records come from disc data: each loader is given `end`, the
// first byte past the pack or file buffer, and refuses (uploads nothing, logs one line) a record
// that does not lie whole inside it.
struct Tm2Head {
  uint32_t size;     // of the whole record; the next record starts here
  uint32_t palette;  // offset of the palette from byte 32
  uint32_t unread0[2];
  uint32_t tex0[2];  // GS TEX0, low and high word
  uint32_t unread1[2];
};
static_assert(sizeof(Tm2Head) == 32);

// 0, or -1 for a refused record.
int load_tm2(const void* record, const void* end);
// The next record (record + size), uploading first when load is set; null for a refused record.
void* DF_ReadTM2Pointer(void* record, int load, const void* end);
// Every record of a pack in order; the end of the last good record, pack + 16 when none.
void* DF_ReadTMXPointer(void* pack, int load, const void* end);
// As above with the image and palette blocks moved by the given offsets (16-bit sums).
int load_tm2_TSS(const void* record, int image_offset, int palette_offset, const void* end);
void* DF_ReadTM2Pointer_TSS(void* record, int load, int image_offset, int palette_offset, const void* end);
void* DF_ReadTMXPointer_TSS(void* pack, int load, int image_offset, int palette_offset, const void* end);
