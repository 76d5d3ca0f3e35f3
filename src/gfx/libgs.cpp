// GS packet lists: list control, register setters, primitive builders and image transfers.
#include "src/gfx/libgs.h"

#include <bit>
#include <cstring>
#include <utility>

#include "lib/sdk/gs.h"
#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"
#include "src/gfx/draw.h"

// Builds GIF packet lists for the GS in a fixed buffer, then hands the finished list to path 3. A
// list is opened first, which points the shared cursor at a buffer; the setters and primitive
// builders check for room, then append quadwords at that cursor. GS_FlushList adds the end tag,
// kicks the list, closes it and switches PBuffID to the other buffer. Window size, draw offsets
// and texture offsets persist from list to list and are applied as each sprite is built. The DF_
// image transfers bypass the open list.
int PBuffID = 0;

namespace {

// GIF tag bits, register descriptors and PRIM values.
constexpr uint64_t GIF_EOP = 1ull << 15;
constexpr uint64_t GIF_IMAGE = 2ull << 58;
// A tag's register list packs these 4-bit descriptors from the lowest nibble up, in the order the
// data quadwords follow: D_UV | D_XYZF2 << 4 means UV first, then the position. D_AD data carries
// its register address in the upper half.
constexpr uint64_t D_ST = 0x2, D_RGBAQ = 0x1, D_UV = 0x3, D_XYZF2 = 0x4, D_AD = 0xE;
constexpr uint32_t PRIM_TRISTRIP = 4, PRIM_SPRITE = 6, PRIM_TME = 0x10, PRIM_ABE = 0x40, PRIM_FST = 0x100;
constexpr uint32_t PRIM_TEX_SPRITE = PRIM_SPRITE | PRIM_TME | PRIM_ABE | PRIM_FST;  // 0x156

// GS registers.
enum : uint32_t {
  R_RGBAQ = 0x01, R_TEX0_1 = 0x06, R_CLAMP_1 = 0x08, R_TEX1_1 = 0x14, R_TEXA = 0x3B, R_TEXFLUSH = 0x3F,
  R_ALPHA_1 = 0x42, R_TEST_1 = 0x47, R_BITBLTBUF = 0x50, R_TRXPOS = 0x51, R_TRXREG = 0x52, R_TRXDIR = 0x53,
};

// Every sprite vertex lies at the far depth with fog 16.
constexpr uint32_t SPRITE_Z = 0xFFFFFFu << 4, SPRITE_F = 16u << 4;
// 2048 pixels in 1/16 pixel units.
constexpr int32_t CENTRE = 0x8000;

// The 2D state.
struct GsInfo {
  int32_t win_w, win_h;  // 1/16 pixel after scaling
  int32_t xshift, yshift;
  int32_t draw[5];  // first corner x, y; second corner x, y; a fifth value kept for the caller
  int32_t tex[4];   // added to the first corner's U, V and the second's
  int32_t filtering;
};
GsInfo s_gsi;

// Non-null is what marks a list as open; reserve() refuses all writes while it is null.
uint32_t* s_ppcktTop = nullptr;  // the open list, null when none
uint32_t* s_ppcktCur = nullptr;  // its next free quadword
uint32_t* s_bufEx[2] = {nullptr, nullptr};  // GS_NewListEx's buffers, while they are in use
int s_listDropped = 0;   // writes of the open list that did not fit
int s_totalDropped = 0;  // since the last reset
bool s_rawDropping = false;  // the raw primitive begun last did not fit: its vertices go too

// The cursor counts 32-bit words, four to a quadword.
int used_qwc() { return s_ppcktTop ? int(s_ppcktCur - s_ppcktTop) / 4 : 0; }

// Room for n more quadwords and the end tag. A write that does not fit is dropped whole: the
// second list buffer ends exactly at the end of the scratchpad.
bool reserve(int64_t n) {
  // Writing without an open list is refused silently and does not count as a drop.
  if (!s_ppcktTop) return false;
  // The extra 1 keeps the end tag's place. With 250 quadwords used, 5 more fit (250 + 5 + 1 = 256)
  // but 6 do not. A smaller write may still fit after a larger one was dropped.
  if (used_qwc() + n + 1 <= GS_LIST_QWC) return true;
  ++s_listDropped;
  ++s_totalDropped;
  return false;
}

// Does no bounds check: callers must have passed reserve() for all the quadwords they put.
void put(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  uint32_t* c = s_ppcktCur;
  c[0] = w0, c[1] = w1, c[2] = w2, c[3] = w3;
  s_ppcktCur = c + 4;
}
// The low half goes first. For D_AD data, lo is the register value and hi the register address.
void put64(uint64_t lo, uint64_t hi) { put(uint32_t(lo), uint32_t(lo >> 32), uint32_t(hi), uint32_t(hi >> 32)); }

// A register count of 16 is encoded as 0, which the mask yields by itself.
uint64_t nreg(uint64_t n) { return (n & 0xF) << 60; }
uint64_t pre(uint64_t prim) { return 1ull << 46 | (prim & 0x7FF) << 47; }
// A negative prim leaves PRE clear, so the tag does not touch the GS's PRIM register; prim 0 sets
// PRE and writes 0 there.
uint64_t tag_lo(uint64_t nloop, bool eop, int64_t prim, uint64_t n) {
  return (nloop & 0x7FFF) | (eop ? GIF_EOP : 0) | (prim >= 0 ? pre(uint64_t(prim)) : 0) | nreg(n);
}

// A register under a tag of NLOOP 1 with EOP; and under one without EOP but with PRE and PRIM 0.
void set_eop(uint32_t reg, uint64_t value) {
  // Tag and data are reserved together. A tag written without its data would make the GIF take the
  // next tag as register data.
  if (!reserve(2)) return;
  put64(tag_lo(1, true, -1, 1), D_AD);
  put64(value, reg);
}
void set_pre(uint32_t reg, uint64_t value) {
  if (!reserve(2)) return;
  put64(tag_lo(1, false, 0, 1), D_AD);
  put64(value, reg);
}

// Sums and products of coordinates wrap as the GS's registers do: coordinates from the disc's
// tables may lie anywhere.
int32_t wadd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t wmul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

// Logical coordinates to GS 1/16 pixels; corner 1 takes the second pair of draw offsets (the sum
// wraps, as above).
int32_t gs_x(int32_t x, int corner) {
  // With width 320 and shift 4, win_w is 5120, so x = 0 gives 0x8000 - 5120 = 27648 (pixel 1728)
  // and x = 320 gives 0x8000 (pixel 2048). The draw offset is added after the shift and so is in
  // 1/16 pixels.
  return int32_t((uint32_t(x) << s_gsi.xshift) - uint32_t(s_gsi.win_w) + uint32_t(s_gsi.draw[corner ? 2 : 0]) +
                 uint32_t(CENTRE));
}
int32_t gs_y(int32_t y, int corner) {
  return int32_t((uint32_t(y) << s_gsi.yshift) - uint32_t(s_gsi.win_h) + uint32_t(s_gsi.draw[corner ? 3 : 1]) +
                 uint32_t(CENTRE));
}

void xyzf(int32_t x, int32_t y) { put(uint32_t(x), uint32_t(y), SPRITE_Z, SPRITE_F); }

// A textured sprite between two GS corners with texture corners in 1/16 texel.
void tex_sprite(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t u0, int32_t v0, int32_t u1, int32_t v1) {
  // One tag plus two loops of UV and position. No colour is written, so the sprite uses whatever
  // colour the GS holds at that point.
  if (!reserve(5)) return;
  put64(tag_lo(2, true, PRIM_TEX_SPRITE, 2), D_UV | D_XYZF2 << 4);
  put(uint32_t(u0), uint32_t(v0), 0, 0);
  xyzf(x0, y0);
  put(uint32_t(u1), uint32_t(v1), 0, 0);
  xyzf(x1, y1);
}
void tex_sprite_mirrored(int x, int y, int x1, int y1, int32_t u0, int32_t v0, int32_t u1, int32_t v1, int flags) {
  // Mirroring swaps the finished texture coordinates, so a texture offset already added moves with
  // its texture edge, while the draw offsets stay with their screen corners.
  if (flags & 1) std::swap(u0, u1);
  if (flags & 2) std::swap(v0, v1);
  tex_sprite(gs_x(x, 0), gs_y(y, 0), gs_x(x1, 1), gs_y(y1, 1), u0, v0, u1, v1);
}
// An untextured sprite in the current colour.
void flat_sprite(uint32_t prim, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!reserve(3)) return;
  put64(tag_lo(2, true, prim, 1), D_XYZF2);
  xyzf(x0, y0);
  xyzf(x1, y1);
}

int32_t tex16(float t) { return vu0_ftoi(t * 16.0f); }

// Image bytes of w x h pixels, 0 for a format that cannot be sent.
int64_t image_bytes(int psm, int w, int h) {
  // Widened before multiplying so that a large w x h does not overflow an int. The 4-bit formats
  // hold two pixels per byte: 64 x 32 pixels take 1024 bytes.
  const int64_t n = int64_t(w) * h;
  switch (psm) {
    case 0x00: return n * 4;             // PSMCT32
    case 0x01: return n * 3;             // PSMCT24
    case 0x02: return n * 2;             // PSMCT16
    case 0x13: case 0x1B: return n;      // PSMT8, PSMT8H
    case 0x14: case 0x24: case 0x2C: return n / 2;  // PSMT4, PSMT4HL, PSMT4HH
    default: return 0;
  }
}

// Opening a list discards whatever an unflushed one held, since only GS_FlushList kicks. A null
// buffer leaves the list closed.
void open_list(uint32_t* buffer) {
  s_ppcktTop = s_ppcktCur = buffer;
  s_listDropped = 0;
  s_rawDropping = false;
}

bool in_scratchpad(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return b >= g_ps2_spr && b < g_ps2_spr + PS2_SPR_SIZE;
}

// Kept at quadword alignment for DMA, and reused by each DF_LoadImageEx call.
alignas(16) GsLoadImage g_load;
alignas(16) GsStoreImage g_store;

}  // namespace

// ---------------------------------------------------------------- list control

void GS_ListReset() {
  s_gsi = GsInfo{};
  s_ppcktTop = s_ppcktCur = nullptr;
  s_bufEx[0] = s_bufEx[1] = nullptr;
  s_listDropped = s_totalDropped = 0;
  s_rawDropping = false;
  PBuffID = 0;
}

int GS_ListDropped() { return s_totalDropped; }

void GS_NewList() { open_list(PrimitiveBuffer(PBuffID)); }

void GS_NewListEx(void* buffer0, void* buffer1) {
  s_bufEx[0] = static_cast<uint32_t*>(buffer0);
  s_bufEx[1] = static_cast<uint32_t*>(buffer1);
  open_list(s_bufEx[PBuffID & 1]);
}

// The count includes the end tag's quadword, so a builder can use at most one less than this. With
// no list open it returns the full GS_LIST_QWC.
int GS_GetRest() { return GS_LIST_QWC - used_qwc(); }

int GS_FlushList() {
  if (!s_ppcktTop) return 0;
  put64(tag_lo(0, true, -1, 0), 0);  // the end tag: reserve() always leaves it room
  const int qwc = used_qwc();
  // The scratchpad is not ordinary memory to the DMA controller, so a list there needs its own
  // kick. Lists opened by GS_NewListEx may lie in either place.
  if (in_scratchpad(s_ppcktTop)) GifPath3KickSPR(s_ppcktTop, qwc);
  else GifPath3KickMem2(s_ppcktTop, qwc);
  // Reported once per list with the total, not once per dropped write.
  if (s_listDropped)
    plat_log("libgs: list of %d quadwords full: %d writes dropped", GS_LIST_QWC, s_listDropped);
  s_ppcktTop = s_ppcktCur = nullptr;
  s_listDropped = 0;
  s_rawDropping = false;
  // The next list goes to the other buffer, leaving the one just kicked untouched while it is
  // being built.
  PBuffID = 1 - (PBuffID & 1);
  return PBuffID;
}

void GSX_SetWindowSize(int width, int height, int xshift, int yshift) {
  // Shifts are kept within 0 to 31, as a wider shift of a 32-bit value is undefined. They must be
  // stored before the window size is scaled by them.
  s_gsi.xshift = xshift & 31;
  s_gsi.yshift = yshift & 31;
  s_gsi.win_w = int32_t(uint32_t(width) << s_gsi.xshift);
  s_gsi.win_h = int32_t(uint32_t(height) << s_gsi.yshift);
}

void GS_SetDrawOffset(int x0, int y0, int x1, int y1, int extra) {
  s_gsi.draw[0] = x0, s_gsi.draw[1] = y0, s_gsi.draw[2] = x1, s_gsi.draw[3] = y1, s_gsi.draw[4] = extra;
}

void GS_GetDrawOffset(int out[5]) { std::memcpy(out, s_gsi.draw, sizeof s_gsi.draw); }

void GS_SetTextureOffset(int u0, int v0, int u1, int v1) {
  s_gsi.tex[0] = u0, s_gsi.tex[1] = v0, s_gsi.tex[2] = u1, s_gsi.tex[3] = v1;
}

// ---------------------------------------------------------------- register setters

void GS_SetRegister(int reg, int reg_hi, uint32_t value_lo, uint32_t value_hi) {
  if (!reserve(2)) return;
  put64(tag_lo(1, false, 0, 1), D_AD);
  put(value_lo, value_hi, uint32_t(reg), uint32_t(reg_hi));
}

void GS_SetRegisterS(const uint64_t (*pairs)[2], int n) {
  // The tag and its n pairs are written together or not at all; three pairs take four quadwords.
  // An empty list has room for at most 254 pairs.
  if (n < 0 || !reserve(1 + int64_t(n))) return;
  put64(tag_lo(uint64_t(n), true, -1, 1), D_AD);
  for (int i = 0; i < n; ++i) put64(pairs[i][0], pairs[i][1]);
}

void GS_SetRGBA(int r, int g, int b, int a) {
  if (!reserve(2)) return;
  put64(tag_lo(1, true, -1, 1), D_RGBAQ);
  put(uint32_t(r), uint32_t(g), uint32_t(b), uint32_t(a));
}

void GS_SetTEST_1(int ate, int atst, int aref, int afail, int date, int datm, int zte, int ztst) {
  set_eop(R_TEST_1, uint64_t(ate & 1) | uint64_t(atst & 7) << 1 | uint64_t(aref & 0xFF) << 4 |
                        uint64_t(afail & 3) << 12 | uint64_t(date & 1) << 14 | uint64_t(datm & 1) << 15 |
                        uint64_t(zte & 1) << 16 | uint64_t(ztst & 3) << 17);
}

void GS_SetTEX0_1(uint32_t low, uint32_t high) { set_eop(R_TEX0_1, uint64_t(low) | uint64_t(high) << 32); }

void GS_SetTEX1_1(uint32_t low, uint32_t high) {
  // Bits 5 to 8 are the MMAG and MMIN filter fields; both are zero only for plain nearest
  // sampling.
  s_gsi.filtering = (low & 0x1E0) != 0;
  set_pre(R_TEX1_1, uint64_t(low) | uint64_t(high) << 32);
}

void GS_SetCLAMP_1(int wms, int wmt, int minu, int maxu, int minv, int maxv) {
  set_pre(R_CLAMP_1, uint64_t(wms & 3) | uint64_t(wmt & 3) << 2 | uint64_t(minu & 0x3FF) << 4 |
                         uint64_t(maxu & 0x3FF) << 14 | uint64_t(minv & 0x3FF) << 24 | uint64_t(maxv & 0x3FF) << 34);
}

void GS_SetTEXFLUSH() { set_pre(R_TEXFLUSH, 0); }

void GS_SetALPHA_1(int a, int b, int c, int d, int fix) {
  set_pre(R_ALPHA_1, uint64_t(a & 3) | uint64_t(b & 3) << 2 | uint64_t(c & 3) << 4 | uint64_t(d & 3) << 6 |
                         uint64_t(fix & 0xFF) << 32);
}

void GS_SetTEXA(int ta0, int aem, int ta1) {
  set_eop(R_TEXA, uint64_t(ta0 & 0xFF) | uint64_t(aem & 1) << 15 | uint64_t(ta1 & 0xFF) << 32);
}

void GS_SetBlendMode(int mode) {
  // The GS blends (A - B) * C + D. 0x44 gives (source - dest) * source alpha + dest, 0x48 gives
  // source * source alpha + dest, and 0x42 gives dest - source * source alpha.
  static constexpr uint64_t ALPHA[3] = {0x44, 0x48, 0x42};
  if (mode >= 0 && mode < 3) set_pre(R_ALPHA_1, ALPHA[mode]);
}

// ---------------------------------------------------------------- raw primitives

void GS_Begin(int prim, int nloop, uint32_t regs_lo, uint32_t regs_hi, int nreg_) {
  const int64_t n = (nreg_ & 0xF) ? (nreg_ & 0xF) : 16;
  // Checks room for the whole primitive, tag included, before its first quadword: 4 loops of 3
  // registers need 13. It only checks; the cursor advances as the tag and each attribute are put.
  // On failure the flag makes the following vertex calls write nothing, so no data lands without
  // its tag.
  s_rawDropping = !reserve(1 + int64_t(nloop & 0x7FFF) * n);
  if (s_rawDropping) return;
  put64(tag_lo(uint64_t(nloop), false, prim, uint64_t(nreg_)), uint64_t(regs_lo) | uint64_t(regs_hi) << 32);
}

namespace {
void raw(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  if (s_rawDropping || !reserve(1)) return;
  put(w0, w1, w2, w3);
}
}  // namespace

void GS_Color4iv(const int32_t rgba[4]) { raw(uint32_t(rgba[0]), uint32_t(rgba[1]), uint32_t(rgba[2]), uint32_t(rgba[3])); }
void GS_Vertex4iv(const int32_t v[4]) { raw(uint32_t(v[0]), uint32_t(v[1]), uint32_t(v[2]), uint32_t(v[3])); }
void GS_TexCoord2fv(const float st[2]) {
  // Q is fixed at 1, so S and T pass through the GS's division by Q unchanged.
  raw(std::bit_cast<uint32_t>(st[0]), std::bit_cast<uint32_t>(st[1]), std::bit_cast<uint32_t>(1.0f), 0);
}
void GS_TexCoord3f(float s, float t, float q) {
  raw(std::bit_cast<uint32_t>(s), std::bit_cast<uint32_t>(t), std::bit_cast<uint32_t>(q), 0);
}
void GS_UVv(const int32_t uv[2]) { raw(uint32_t(uv[0]), uint32_t(uv[1]), 0, 0); }

void GS_NoKick() {
  // After a dropped primitive the word before the cursor belongs to an earlier write, which must
  // not be altered.
  if (s_rawDropping || !s_ppcktTop || s_ppcktCur == s_ppcktTop) return;
  // Bit 15 of the last word is the ADC bit of a packed position: the vertex enters the queue
  // without starting a drawing. This must therefore come straight after the position, before any
  // other attribute.
  s_ppcktCur[-1] |= 0x8000u;
}

// Writes nothing; it only lets raw writes through again after a primitive that did not fit.
void GS_End() { s_rawDropping = false; }

// ---------------------------------------------------------------- sprites

void GS_DrawSprite(int x, int y, int u, int v, int w, int h) { GS_DrawSpriteEx(x, y, u, v, w, h, 0); }

void GS_DrawSpriteEx(int x, int y, int u, int v, int w, int h, int flags) {
  // The texture offsets are in 1/16 texel. With u = 8, w = 16 and offsets 8 and -8, U runs from 16
  // * 8 + 8 = 136 to 16 * 24 - 8 = 376.
  tex_sprite_mirrored(x, y, wadd(x, w), wadd(y, h), wadd(wmul(16, u), s_gsi.tex[0]), wadd(wmul(16, v), s_gsi.tex[1]),
                      wadd(wmul(16, wadd(u, w)), s_gsi.tex[2]), wadd(wmul(16, wadd(v, h)), s_gsi.tex[3]), flags);
}

void GS_DrawSpriteD(int x0, int y0, int x1, int y1, float u0, float v0, float u1, float v1, int flags) {
  // Texture offsets set by GS_SetTextureOffset are not applied here, nor in GS_DrawSpriteDP.
  tex_sprite_mirrored(x0, y0, x1, y1, tex16(u0), tex16(v0), tex16(u1), tex16(v1), flags);
}

void GS_DrawSpriteDP(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int flags) {
  tex_sprite_mirrored(x, y, wadd(x, w), wadd(y, h), u0, v0, u1, v1, flags);
}

void DF_RKSTAT_DrawSprite(int x, int y, float u, float v, int w, int h) {
  tex_sprite(gs_x(x, 0), gs_y(y, 0), gs_x(wadd(x, w), 1), gs_y(wadd(y, h), 1), tex16(u), tex16(v), tex16(u + float(w)),
             tex16(v + float(h)));
}

void GS_DrawSpriteDirect(int x0, int y0, int x1, int y1, int u0, int v0, int u1, int v1) {
  tex_sprite(wadd(wadd(x0, -s_gsi.win_w), CENTRE), wadd(wadd(y0, -s_gsi.win_h), CENTRE),
             wadd(wadd(x1, -s_gsi.win_w), CENTRE), wadd(wadd(y1, -s_gsi.win_h), CENTRE), u0, v0, u1, v1);
}

void GS_DrawSpriteS(int x, int y, int w, int h) {
  flat_sprite(PRIM_SPRITE | PRIM_ABE, gs_x(x, 0), gs_y(y, 0), gs_x(wadd(x, w), 1), gs_y(wadd(y, h), 1));
}

void GS_DrawSpriteOS(int x, int y, int w, int h, float sx, float sy) {
  const int32_t x0 = gs_x(x, 0), y0 = gs_y(y, 0);
  // Scales the size about the first corner: w = 32 at shift 4 is 512, and sx = 0.5 makes it 256,
  // or 16 pixels. The second pair of draw offsets is not used.
  const int32_t dw = vu0_ftoi(float(int32_t(uint32_t(w) << s_gsi.xshift)) * sx);
  const int32_t dh = vu0_ftoi(float(int32_t(uint32_t(h) << s_gsi.yshift)) * sy);
  flat_sprite(PRIM_SPRITE, x0, y0, x0 + dw, y0 + dh);
}

void DF_RKSTAT_DrawSpriteC(int x, int y, int w, int h) {
  // Ignores the window, shifts and draw offsets. Vertical values are halved: x = 10, y = 20 gives
  // 160 + 0x7000 and 160 + 0x7900.
  const int32_t x0 = wadd(wmul(16, x), 0x7000), y0 = wadd(wmul(16, y / 2), 0x7900);
  flat_sprite(PRIM_SPRITE | PRIM_ABE, x0, y0, x0 + w, y0 + h / 2);
}

void GS_DrawBlack(int x, int y, int w, int h, int alpha) {
  if (!reserve(5)) return;
  put64(tag_lo(2, true, PRIM_SPRITE | PRIM_ABE, 2), D_RGBAQ | D_XYZF2 << 4);
  // Carries its own colour, so it does not depend on GS_SetRGBA. The GS keeps this black
  // afterwards, so set the colour again before a sprite that relies on the current one.
  put(0, 0, 0, uint32_t(alpha));
  xyzf(gs_x(x, 0), gs_y(y, 0));
  put(0, 0, 0, uint32_t(alpha));
  xyzf(gs_x(wadd(x, w), 1), gs_y(wadd(y, h), 1));
}

// ---------------------------------------------------------------- rectangle strips

namespace {
constexpr int32_t STRIP_STEP = 1024;  // one vertex pair every 64 pixels
void corner(const int32_t v[4], int32_t x) { put(uint32_t(x), uint32_t(v[1]), uint32_t(v[2]), uint32_t(v[3])); }
void colour(const int32_t c[4]) { put(uint32_t(c[0]), uint32_t(c[1]), uint32_t(c[2]), uint32_t(c[3])); }
}  // namespace

void GS_DrawRectStripUvN(const int32_t xyzf[2][4], const int32_t uv[4], const int32_t rgba[4], int textured,
                         int blend) {
  // Counts whole steps, and the last vertex pair lies n steps from the first corner. It meets the
  // second corner's X exactly when the width is a multiple of STRIP_STEP. A width of 4096 gives n
  // = 4: 10 vertices, 31 quadwords with the tag. A width below one step draws nothing.
  const int64_t n = (int64_t(xyzf[1][0]) - xyzf[0][0]) / STRIP_STEP;
  if (n < 1 || !reserve(1 + (2 * n + 2) * 3)) return;
  const uint32_t prim = (textured ? PRIM_TRISTRIP | PRIM_TME | PRIM_FST : PRIM_TRISTRIP) | (blend ? PRIM_ABE : 0);
  put64(tag_lo(uint64_t(2 * n + 2), false, prim, 3), D_UV | D_RGBAQ << 4 | D_XYZF2 << 8);
  const int32_t du = int32_t((int64_t(uv[2]) - uv[0]) / n);
  for (int64_t k = 0; k <= n; ++k) {
    const uint32_t u = uint32_t(uv[0] + int32_t(k) * du);
    const int32_t x = xyzf[0][0] + int32_t(k) * STRIP_STEP;
    put(u, uint32_t(uv[1]), 0, 0);
    colour(rgba);
    corner(xyzf[0], x);
    put(u, uint32_t(uv[3]), 0, 0);
    colour(rgba);
    corner(xyzf[1], x);
  }
}

void GS_DrawRectStripStN(const int32_t xyzf[2][4], const float st[4], const int32_t rgba[4], int textured,
                         int blend) {
  int64_t n = (int64_t(xyzf[1][0]) - xyzf[0][0]) / STRIP_STEP;
  if (n < 0) n = 0;  // narrower than one step: still one vertex pair
  if (!reserve(1 + (2 * n + 2) * 3)) return;
  const uint32_t prim = PRIM_TRISTRIP | (textured ? PRIM_TME : 0) | (blend ? PRIM_ABE : 0);
  put64(tag_lo(uint64_t(2 * n + 2), false, prim, 3), D_ST | D_RGBAQ << 4 | D_XYZF2 << 8);
  // With n = 0 there is no step to divide by, and the single pair takes st[0].
  const float ds = n ? (st[2] - st[0]) / float(n) : 0.0f;
  const uint32_t one = std::bit_cast<uint32_t>(1.0f);
  for (int64_t k = 0; k <= n; ++k) {
    const uint32_t s = std::bit_cast<uint32_t>(st[0] + float(k) * ds);
    const int32_t x = xyzf[0][0] + int32_t(k) * STRIP_STEP;
    put(s, std::bit_cast<uint32_t>(st[1]), one, 0);
    colour(rgba);
    corner(xyzf[0], x);
    put(s, std::bit_cast<uint32_t>(st[3]), one, 0);
    colour(rgba);
    corner(xyzf[1], x);
  }
}

void GS_DrawRectUvN(const int32_t xyzf[2][4], const int32_t uv[4], const int32_t rgba[4], int textured, int blend) {
  if (!reserve(7)) return;
  uint32_t prim = PRIM_TEX_SPRITE;
  // Without texture the UV quadwords are still written, so the tag's register list and the size
  // stay the same.
  if (!textured) prim &= ~(PRIM_TME | PRIM_FST);
  if (!blend) prim &= ~PRIM_ABE;
  put64(tag_lo(2, false, prim, 3), D_UV | D_RGBAQ << 4 | D_XYZF2 << 8);
  for (int i = 0; i < 2; ++i) {
    put(uint32_t(uv[2 * i]), uint32_t(uv[2 * i + 1]), 0, 0);
    colour(rgba);
    corner(xyzf[i], xyzf[i][0]);
  }
}

// ---------------------------------------------------------------- image transfers

void GS_BitBlt(int dbp, int dbw, int dpsm, int dx, int dy, int sbp, int sbw, int spsm, int sx, int sy, int w,
               int h) {
  // Room for all four registers is checked up front, so the four setters below cannot stop halfway
  // and leave a transfer partly set up.
  if (!reserve(8)) return;
  // The source fills the low half and the destination the high half, the reverse of the argument
  // order.
  const uint64_t bitbltbuf = uint64_t(sbp & 0x3FFF) | uint64_t(sbw & 0x3F) << 16 | uint64_t(spsm & 0x3F) << 24 |
                             uint64_t(dbp & 0x3FFF) << 32 | uint64_t(dbw & 0x3F) << 48 | uint64_t(dpsm & 0x3F) << 56;
  const uint64_t trxpos = uint64_t(sx & 0x7FF) | uint64_t(sy & 0x7FF) << 16 | uint64_t(dx & 0x7FF) << 32 |
                          uint64_t(dy & 0x7FF) << 48;
  set_pre(R_BITBLTBUF, bitbltbuf);
  set_pre(R_TRXPOS, trxpos);
  set_pre(R_TRXREG, uint64_t(w & 0xFFF) | uint64_t(h & 0xFFF) << 32);
  // Writing TRXDIR starts the transfer, so it must come last; 2 copies within GS memory.
  set_pre(R_TRXDIR, 2);
}

void GS_LoadImage(const void* image, int block, int psm, int w, int h) {
  const int64_t bytes = image_bytes(psm, w, h);
  if (bytes <= 0) return;
  // Rounded up to whole quadwords: 20 bytes take 2. The 6 more reserved below are two tags and
  // four registers, so an empty list can carry at most 249 image quadwords.
  const int64_t nq = (bytes + 15) / 16;
  if (!reserve(6 + nq)) return;
  put64(tag_lo(4, false, -1, 1), D_AD);
  put64(uint64_t(block & 0x3FFF) << 32 | uint64_t(((w + 63) / 64) & 0x3F) << 48 | uint64_t(psm & 0x3F) << 56,
        R_BITBLTBUF);
  put64(0, R_TRXPOS);
  put64(uint64_t(w & 0xFFF) | uint64_t(h & 0xFFF) << 32, R_TRXREG);
  // Direction 0 is host to GS, and the pixels must follow at once in the IMAGE tag below.
  put64(0, R_TRXDIR);
  put64(uint64_t(nq) | GIF_EOP | GIF_IMAGE, 0);
  // Clears the padding after the last pixel, since the copy may end partway through a quadword.
  std::memset(s_ppcktCur, 0, size_t(nq) * 16);
  std::memcpy(s_ppcktCur, image, size_t(bytes));
  s_ppcktCur += nq * 4;
}

void DF_LoadImageEx(const void* image, int block, int bw, int psm, int x, int y, int w, int h) {
  yrbo_rq_tag(1, 0, RQ_TAG_UPLOAD, uint16_t(block & 0x3FFF), uint32_t(psm), 9);
  if (sceGsSetDefLoadImage(&g_load, block, bw, psm, x, y, w, h)) {
    // Writes the data cache back so that the DMA reads the image's current bytes from memory.
    FlushCache(0);
    sceGsExecLoadImage(&g_load, image);
  } else {
    plat_log("libgs: image of %d x %d (format %#x) too large for one transfer", w, h, psm);
  }
  // Closes the tag opened above on both paths, including when the image was refused.
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

int DF_StoreImage(void* dest, int block, int psm, int x, int y, int w, int h) {
  yrbo_rq_tag(1, 0, RQ_TAG_READBACK, uint16_t(block & 0x3FFF), uint32_t(psm), 9);
  // The buffer width is derived from w, 100 pixels giving 2 units of 64, so the area read must
  // have been laid out with that same width.
  sceGsSetDefStoreImage(&g_store, block, (w + 63) / 64, psm, x, y, w, h);
  sceGsExecStoreImage(&g_store, dest);
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
  return 0;
}
