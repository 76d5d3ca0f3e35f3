/*
 * Draws the menus by writing GIF packets into one of two buffers and sending each to the render
 * queue at once. A draw call writes from the start of the current buffer, then DF_MDRAW_GIFKickSPR
 * sends it and flips to the other buffer. The buffers are the scratchpad halves or a block handed
 * to DF_MDRAW_InitBuffNoSPR, as s_UseSPR chooses; until that block is set, draws in the second
 * mode do nothing. Frames, labels and windows are cut into pieces drawn as plain textured sprites.
 * TM2 uploads, GS memory copies and the shadow target wrap their work in render queue tags.
 */
#include "src/menu/mdraw.h"

#include <cmath>
#include <cstring>

#include "lib/sdk/dma.h"
#include "lib/sdk/gs.h"
#include "lib/sdk/spr.h"
#include "runtime/log/log.h"
#include "runtime/plat/gptr.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"
#include "src/gfx/draw.h"
#include "src/menu/mdraw_gif.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"
#include "src/menu/mfunc.h"
#include "src/menu/mobj.h"
#include "src/menu/mstr.h"
#include "src/menu/mtex.h"

// Two halves, so the packet just kicked is not overwritten by the very next one.
uint8_t* MenuPktBuff[2] = {g_ps2_spr, g_ps2_spr + MDRAW_BUFF_BYTES};
int32_t MenuPktID;
uint8_t* MenuPktBuffNoSPR[2];
int32_t MenuPktIDNoSPR;
int32_t s_UseSPR;
// DF_MDRAW_Reset holds a second copy of these starting values; change both together. Offsets are
// in sixteenths, so -8 is half a pixel or texel.
int32_t g_mdofs[10] = {0, -8, -3, -8, -3, 0, 0, 0, 0, 0};

namespace {
constexpr uint32_t GIF_CHANNEL = 2;
constexpr uint32_t CHCR_CHAIN = 0x105;
// The chain continuation after every packet: end, no data.
alignas(16) const uint32_t s_endTag[4] = {0x70000000, 0, 0, 0};

// Each mode keeps its own index, so switching s_UseSPR resumes where that mode's buffers were
// left.
int32_t& cur_index() { return s_UseSPR ? MenuPktID : MenuPktIDNoSPR; }
uint8_t* cur_buff() { return (s_UseSPR ? MenuPktBuff : MenuPktBuffNoSPR)[cur_index() & 1]; }

constexpr MDrawKickHooks k_realHooks{rq_dma_kick, sceDmaSendN};
// Sends go through this table so that they can be replaced; a null table in MDraw_SetKickHooks
// brings the real ones back.
MDrawKickHooks s_hooks = k_realHooks;

void flip() {
  int32_t& id = cur_index();
  id = 1 - (id & 1);
}
}  // namespace

void MDraw_SetKickHooks(const MDrawKickHooks* hooks) { s_hooks = hooks ? *hooks : k_realHooks; }

void DF_MDRAW_Reset() {
  MenuPktID = MenuPktIDNoSPR = 0;
  // After a reset draws are dropped until DF_MDRAW_InitBuffNoSPR runs or scratchpad mode is
  // chosen, since the mode is main memory and both pointers are null.
  MenuPktBuffNoSPR[0] = MenuPktBuffNoSPR[1] = nullptr;
  s_UseSPR = 0;
  static const int32_t initial[10] = {0, -8, -3, -8, -3, 0, 0, 0, 0, 0};
  std::memcpy(g_mdofs, initial, sizeof g_mdofs);
}

int DF_MDRAW_ChangeUseSPR(int mode) {
  s_UseSPR = mode;
  return mode;
}

// base must have room for two buffers of MDRAW_BUFF_BYTES. The value returned is the start of the
// second one, not the end of the block.
void* DF_MDRAW_InitBuffNoSPR(void* base) {
  uint8_t* b = static_cast<uint8_t*>(base);
  MenuPktBuffNoSPR[0] = b;
  MenuPktBuffNoSPR[1] = b + MDRAW_BUFF_BYTES;
  return b + MDRAW_BUFF_BYTES;
}

void* DF_MDRAW_GetSPRBuff() { return cur_buff(); }

// pos must lie in the current buffer, so ask before the kick flips it. count is in 16-byte units,
// and filling the buffer exactly already counts as over.
int DF_MDRAW_IsSPRBuffOver(const void* pos, int count) {
  const int64_t used = (static_cast<const uint8_t*>(pos) - cur_buff()) / 16;
  return used + count >= MDRAW_BUFF_QWC ? 1 : 0;
}

// end points just past the last byte written. A packet that is not sent leaves the index alone, so
// the next one overwrites it.
void DF_MDRAW_GIFKickSPR(void* end) {
  uint8_t* start = cur_buff();
  if (!start) return;
  const int64_t bytes = static_cast<uint8_t*>(end) - start;
  if (bytes < 16) return;
  // Only the send is stopped here; the bytes are already written, so a caller with variable length
  // has to limit it beforehand, as DF_MDRAW_DrawPrim does.
  if (bytes > MDRAW_BUFF_BYTES) {
    plat_log("mdraw: packet of %lld bytes passes its %d-byte buffer; not sent", static_cast<long long>(bytes),
             MDRAW_BUFF_BYTES);
    return;
  }
  // Main memory is cached, so the packet has to be written back before the DMA reads it; the
  // scratchpad is not cached.
  if (!s_UseSPR) FlushCache(0);
  // The packet itself is sent first by address and length, and the chain then goes on at s_endTag,
  // which stops it; the packet needs no DMA tag of its own.
  s_hooks.kick(yrbo_rq(), GIF_CHANNEL, CHCR_CHAIN, gaddr(start), uint32_t(bytes / 16), gaddr(s_endTag));
  flip();
}

// Sets one GS register with a complete packet of its own: a tag and one value and address pair, 32
// bytes. The register keeps the value for later draws until something writes it again.
void DF_MDRAW_KickReg(uint32_t reg_lo, uint32_t reg_hi, uint32_t value_lo, uint32_t value_hi) {
  uint32_t* q = static_cast<uint32_t*>(DF_MDRAW_GetSPRBuff());
  if (!q) return;
  const uint32_t packet[8] = {0x8001, 0x10000000, 0xE, 0, value_lo, value_hi, reg_lo, reg_hi};
  std::memcpy(q, packet, sizeof packet);
  DF_MDRAW_GIFKickSPR(q + 8);
}

int MDraw_SetLinearOffset(int flag) {
  g_mdofs[MDOFS_FLAG] = flag;
  return flag != 0;
}

namespace {
// The product is zero whenever g_odevCur is, so that part of the vertical offset comes and goes
// with it.
int field_step() { return g_mdofs[MDOFS_STEP] * g_odevCur; }
}  // namespace

// These follow whatever flag was stored last. DF_MDRAW_DrawTexSprite overwrites it on each drawn
// sprite, so call MDraw_SetLinearOffset first when a particular mode is needed.
int MDraw_GetOffsetLeftX(int v) { return v + (g_mdofs[MDOFS_FLAG] ? g_mdofs[MDOFS_LX] : 0); }
int MDraw_GetOffsetRightX(int v) { return v + (g_mdofs[MDOFS_FLAG] ? g_mdofs[MDOFS_RX] : 0); }
int MDraw_GetOffsetTopY(int v) { return g_mdofs[MDOFS_FLAG] ? v + g_mdofs[MDOFS_TY] + field_step() : v; }
int MDraw_GetOffsetBottomY(int v) { return g_mdofs[MDOFS_FLAG] ? v + g_mdofs[MDOFS_BY] + field_step() : v; }
// Half a texel when unfiltered.
int MDraw_GetOffsetLeftU(int v) { return v + (g_mdofs[MDOFS_FLAG] ? g_mdofs[MDOFS_LU] : 8); }
int MDraw_GetOffsetTopV(int v) { return v + (g_mdofs[MDOFS_FLAG] ? g_mdofs[MDOFS_TV] : 8); }
int MDraw_GetOffsetRightU(int v) { return v + (g_mdofs[MDOFS_FLAG] ? g_mdofs[MDOFS_RU] : 0); }
int MDraw_GetOffsetBottomV(int v) { return v + (g_mdofs[MDOFS_FLAG] ? g_mdofs[MDOFS_BV] : 0); }

// ---- primitive draws ----

using mdgif::Writer;
using mdgif::gs_x;
using mdgif::gs_y;

namespace {

constexpr uint32_t NEUTRAL = 0x80808080u;
uint32_t colour_or_neutral(const uint32_t* c) { return c ? *c : NEUTRAL; }

// Filtered when the texture is magnified or minified with anything but the nearest texel.
int filter_flag(uint64_t tex1) { return (((tex1 >> 6) & 7) != 0 || ((tex1 >> 5) & 1) == 1) ? 1 : 0; }

struct Offsets {
  int lx, ty, rx, by, lu, tv, ru, bv;
};
Offsets offsets_for(int f) {
  if (!f) return {0, 0, 0, 0, 8, 8, 0, 0};
  const int step = field_step();
  return {g_mdofs[MDOFS_LX], g_mdofs[MDOFS_TY] + step, g_mdofs[MDOFS_RX], g_mdofs[MDOFS_BY] + step,
          g_mdofs[MDOFS_LU],  g_mdofs[MDOFS_TV],        g_mdofs[MDOFS_RU], g_mdofs[MDOFS_BV]};
}

// TEX1_1 and TEX0_1 of a head.
void put_head(Writer& g, const stMenuTexHead* head) {
  // The count has to equal the number of ad writes that follow, or the GS reads the rest of the
  // packet wrongly.
  g.ad_tag(2);
  g.ad(mdgif::R_TEX1_1, head->tex1);
  g.ad(mdgif::R_TEX0_1, head->tex0);
}

// t holds texel edges, with right and bottom in w and h, while d holds a size. Unfiltered, t =
// {64, 72, 72, 80} gives u from 64 * 16 + 8 = 1032 to 72 * 16 = 1152; a right edge below the left
// one mirrors the piece.
void tex_sprite(const stMenuTexHead* head, const stMenuRect* d, const stMenuRect* t, const uint32_t* colour,
                int z, const Offsets& o) {
  Writer g{cur_buff()};
  put_head(g, head);
  // One loop of five registers: colour, then texel and position for each of two opposite corners.
  // The writes below must keep that order.
  g.prim_tag(1, mdgif::P_SPRITE | mdgif::P_IIP | mdgif::P_TME | mdgif::P_ABE | mdgif::P_FST, 5,
             mdgif::REGS_SPRITE_UV);
  g.rgba(colour_or_neutral(colour));
  g.uv(int64_t(t->x) * 16 + o.lu, int64_t(t->y) * 16 + o.tv);
  g.xyz(gs_x(d->x) + o.lx, gs_y(d->y) + o.ty, z);
  g.uv(int64_t(t->w) * 16 + o.ru, int64_t(t->h) * 16 + o.bv);
  g.xyz(gs_x(int64_t(d->x) + d->w) + o.rx, gs_y(int64_t(d->y) + d->h) + o.by, z);
  DF_MDRAW_GIFKickSPR(g.q);
}

bool can_draw(const void* a, const void* b, const void* c) { return cur_buff() && a && b && c; }

}  // namespace

void DF_MDRAW_DrawTexSprite(const stMenuTexHead* head, const stMenuRect* dst, const stMenuRect* uv,
                            const uint32_t* colour, int z) {
  if (!can_draw(head, dst, uv)) return;
  const int f = filter_flag(head->tex1);
  // Stored before drawing and left set, so the MDraw_GetOffset functions afterwards answer for
  // this texture's filter.
  g_mdofs[MDOFS_FLAG] = f;
  tex_sprite(head, dst, uv, colour, z, offsets_for(f));
}

void DF_MDRAW_DrawTexSpriteOld(const stMenuTexHead* head, const stMenuRect* dst, const stMenuRect* uv,
                               const uint32_t* colour, int z) {
  if (!can_draw(head, dst, uv)) return;
  // All offsets are zero here, even the half texel, and the shared flag is not touched.
  tex_sprite(head, dst, uv, colour, z, Offsets{});
}

void DF_MDRAW_DrawTexSprite2(const stMenuTexHead* head, const stMenuRect* dst, const stMenuRect* uv,
                             const uint32_t* colour, int z) {
  if (!can_draw(head, dst, uv)) return;
  Writer g{cur_buff()};
  put_head(g, head);
  g.prim_tag(2, mdgif::P_TRISTRIP | mdgif::P_IIP | mdgif::P_TME | mdgif::P_ABE | mdgif::P_FST, 5,
             mdgif::REGS_SPRITE_UV);
  const uint32_t c = colour_or_neutral(colour);
  const int64_t x0 = gs_x(dst->x), x1 = gs_x(int64_t(dst->x) + dst->w);
  const int64_t y0 = gs_y(dst->y), y1 = gs_y(int64_t(dst->y) + dst->h);
  const int64_t uL = int64_t(uv->x) * 16, vT = int64_t(uv->y) * 16, uR = int64_t(uv->w) * 16, vB = int64_t(uv->h) * 16;
  // A quarter turn: going down the left edge walks the texture's top edge.
  const int64_t vx[4][4] = {{x0, y0, uL, vT}, {x0, y1, uR, vT}, {x1, y0, uL, vB}, {x1, y1, uR, vB}};
  for (int i = 0; i < 4; ++i) {
    // The register list covers two vertices per loop with one colour, so colour is written before
    // vertices 0 and 2 alone.
    if (i == 0 || i == 2) g.rgba(c);
    g.uv(vx[i][2], vx[i][3]);
    g.xyz(vx[i][0], vx[i][1], z);
  }
  DF_MDRAW_GIFKickSPR(g.q);
}

void DF_MDRAW_DrawTexSprite4Colors(const stMenuTexHead* head, const stMenuRect* dst, const stMenuRect* uv,
                                   const uint32_t colours[4], int z) {
  if (!can_draw(head, dst, uv) || !colours) return;
  Writer g{cur_buff()};
  put_head(g, head);
  g.prim_tag(4, mdgif::P_TRISTRIP | mdgif::P_IIP | mdgif::P_TME | mdgif::P_ABE | mdgif::P_FST, 3,
             mdgif::REGS_RGBA_UV_XYZ);
  // Strip order is top left, bottom left, top right, bottom right, and colours follow it.
  for (int i = 0; i < 4; ++i) {
    const bool right = i >= 2, bottom = i & 1;
    g.rgba(colours[i]);
    g.uv(int64_t(right ? uv->w : uv->x) * 16, int64_t(bottom ? uv->h : uv->y) * 16);
    // Half a pixel up and left, so the corners fall on pixel centres.
    g.xyz(gs_x(int64_t(dst->x) + (right ? dst->w : 0)) - 8, gs_y(int64_t(dst->y) + (bottom ? dst->h : 0)) - 8, z);
  }
  DF_MDRAW_GIFKickSPR(g.q);
}

void DF_MDRAW_DrawTexSprite4(const stMenuTexHead* head, const uint32_t* colour, const int32_t uv[4][2],
                             const float xy[4][2], int z, int type) {
  if (!can_draw(head, uv, xy)) return;
  Writer g{cur_buff()};
  // The tag counts one write less for type 3, which leaves the blend register as it was. TEX1 is
  // not written, so the filter of an earlier draw still applies.
  g.ad_tag(type == 3 ? 1 : 2);
  g.ad(mdgif::R_TEX0_1, head->tex0);
  if (type != 3) g.ad(mdgif::R_ALPHA_1, type == 1 ? 0x48 : type == 2 ? 0x42 : 0x44);
  g.prim_tag(4, mdgif::P_TRISTRIP | mdgif::P_IIP | mdgif::P_TME | mdgif::P_ABE | mdgif::P_FST, 3,
             mdgif::REGS_RGBA_UV_XYZ);
  const uint32_t c = colour_or_neutral(colour);
  // Toward zero, and within what a coordinate word can hold.
  auto fix = [](float v) -> int64_t {
    // NaN fails the comparison too and becomes 0, as converting it or an out-of-range float to an
    // integer is undefined.
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
    return int64_t(v);
  };
  for (int i = 0; i < 4; ++i) {
    g.rgba(c);
    g.uv(int64_t(uv[i][0]) * 16, int64_t(uv[i][1]) * 16);
    // The screen centre (320, 224) becomes 2048 * 16 = 32768 on both axes: (320 + 1728) * 16, and
    // 224 * 16 + 0x7200.
    g.xyz(fix((xy[i][0] + 1728.0f) * 16.0f), fix(xy[i][1] * 16.0f + float(0x7200)), z);
  }
  DF_MDRAW_GIFKickSPR(g.q);
}

int DF_MDRAW_DrawTexSpriteI(uint32_t id, const stMenuRect* dst, const stMenuRect* uv, const uint32_t* colour,
                            int z) {
  stMenuTexHead head;
  if (!MenuTex_StandbyTexture(id, &head)) return 0;
  DF_MDRAW_DrawTexSprite(&head, dst, uv, colour, z);
  return 1;
}

int DF_MDRAW_DrawTexSprite4ColorsI(uint32_t id, const stMenuRect* dst, const stMenuRect* uv,
                                   const uint32_t colours[4], int z) {
  stMenuTexHead head;
  if (!MenuTex_StandbyTexture(id, &head)) return 0;
  DF_MDRAW_DrawTexSprite4Colors(&head, dst, uv, colours, z);
  return 1;
}

int DF_MDRAW_DrawTexSpriteIL(uint32_t id, const stMenuRect* dst, const stMenuRect* uv, const uint32_t* colour,
                             int z, const uint32_t* alpha) {
  stMenuTexHead head;
  if (!MenuTex_StandbyTexture(id, &head)) return 0;
  // Sets linear magnification and minification in the local head alone. filter_flag then yields 1,
  // so the g_mdofs offsets replace the half texel.
  head.tex1 = (head.tex1 & ~(uint64_t(1) << 5 | uint64_t(7) << 6)) | uint64_t(1) << 5 | uint64_t(1) << 6;
  // Nothing restores the blend register afterwards; later draws inherit it.
  if (alpha) DF_MDRAW_KickReg(uint32_t(mdgif::R_ALPHA_1), 0, alpha[0], alpha[1]);
  DF_MDRAW_DrawTexSprite(&head, dst, uv, colour, z);
  return 1;
}

void DF_MDRAW_DrawColSprite(const stMenuRect* dst, int n, const uint32_t* colours, int z) {
  if (!cur_buff() || !dst || !colours || n < 1) return;
  Writer g{cur_buff()};
  g.prim_tag(4, mdgif::P_TRISTRIP | mdgif::P_IIP | mdgif::P_ABE | mdgif::P_FST, 2, mdgif::REGS_RGBA_XYZ);
  for (int k = 0; k < 4; ++k) {
    const bool right = k >= 2, bottom = k & 1;
    // Missing colours repeat the last given: n = 1 paints one flat colour, n = 2 gives the top
    // left corner the first and the other three the second.
    g.rgba(colours[k < n - 1 ? k : n - 1]);
    g.xyz(gs_x(int64_t(dst->x) + (right ? dst->w : 0)), gs_y(int64_t(dst->y) + (bottom ? dst->h : 0)), z);
  }
  DF_MDRAW_GIFKickSPR(g.q);
}

void DF_MDRAW_DrawPrim(int type, int count, const MDrawPrimVertex* positions, const uint32_t* colours,
                       float factor, int antialias) {
  if (!cur_buff() || !positions || !colours || count < 1) return;
  // Checked before writing, since the kick would notice an overrun only after it had happened.
  if (count > MDRAW_PRIM_MAX_VERTICES) {
    plat_log("mdraw: primitive of %d vertices does not fit a packet buffer; not drawn", count);
    return;
  }
  Writer g{cur_buff()};
  const uint32_t aa = antialias == 1 ? uint32_t(mdgif::P_AA1) : 0u;
  g.prim_tag(uint32_t(count), uint32_t(type & 7) | mdgif::P_IIP | mdgif::P_ABE | mdgif::P_FST | aa, 2,
             mdgif::REGS_RGBA_XYZ);
  for (int i = 0; i < count; ++i) {
    const uint32_t c = colours[i];
    // Wraps rather than saturates: a factor above 1 can take alpha round past 255.
    const float a = float(c >> 24) * factor;
    const int64_t whole = (a > -9.0e18f && a < 9.0e18f) ? int64_t(a) : 0;
    g.rgba(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, uint32_t(whole) & 0xFF);
    g.xyz(gs_x(positions[i].x), gs_y(positions[i].y), positions[i].z);
  }
  DF_MDRAW_GIFKickSPR(g.q);
}

// ---- uploads and copies ----

namespace {

constexpr uint32_t TAG_CNT = 0x10000000;

int bits_per_pixel(int psm) {
  switch (psm) {
    case 0x00: case 0x01: return 32;  // 24-bit texels take a word in GS memory
    case 0x02: case 0x0A: return 16;
    case 0x13: case 0x1B: return 8;
    default: return 4;
  }
}
// Differs from bits_per_pixel for 24-bit images, which are packed at three bytes a texel in the
// source but take four in GS memory.
int data_bits(int psm) { return psm == 0x01 ? 24 : bits_per_pixel(psm); }
// Pixels one GS block holds.
int block_pixels(int psm) { return 64 * 32 / bits_per_pixel(psm); }

uint64_t le64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

// Sends the pixels from where they lie: the packet holds a header and a reference, so data must
// stay unchanged until the DMA has read it. Width is rounded up to 64-pixel units for the GS, so
// 100 pixels use 2.
void DF_MDRAW_LoadImage(const void* data, int dbp, int psm, int x, int y, int w, int h) {
  uint8_t* q0 = cur_buff();
  if (!q0 || !data || w <= 0 || h <= 0) return;
  alignas(16) GsLoadImage li;
  if (!sceGsSetDefLoadImage(&li, dbp, (w + 63) / 64, psm, x, y, w, h)) {
    plat_log("mdraw: image of %d x %d pixels (format %d) is too large for one transfer; not sent", w, h, psm);
    return;
  }
  const uint32_t nloop = uint32_t(li.giftag1.lo & 0x7FFF);
  Writer g{q0};
  // A tag that carries the six quadwords of li itself; the chain then reads the next tag straight
  // after them.
  g.qw(TAG_CNT | 6, 0, 0, 0);
  std::memcpy(g.q, &li, sizeof li);
  g.q += sizeof li;
  // refe: the pixels in place, then the chain ends.
  g.qw(nloop, gaddr(data), 0, 0);
  if (!s_UseSPR) FlushCache(0);
  // Address and length are 0 because the chain starts at the packet's own tag, unlike in
  // DF_MDRAW_GIFKickSPR.
  s_hooks.kick(yrbo_rq(), GIF_CHANNEL, CHCR_CHAIN, 0, 0, gaddr(q0));
  flip();
}

void DF_MDRAW_Tm2LoadImageQV(const void* image, int tbpOffset, int cbpOffset) {
  const uint8_t* img = static_cast<const uint8_t*>(image);
  if (!img) return;
  // The header's sizes drive the strip loop below, so a damaged image is turned away before the
  // opening queue tag.
  if (!MenuTex_Tm2Bytes(img)) {
    plat_log("mdraw: TM2 image at 0x%x is damaged; not sent", gaddr(img));
    return;
  }
  const uint64_t tex0 = le64(img + 16);
  const int tbp0 = int(tex0 & 0x3FFF);
  const int tbw = int(tex0 >> 14) & 0x3F;
  const int psm = int(tex0 >> 20) & 0x3F;
  const int tw = int(tex0 >> 26) & 0xF;
  const int th = int(tex0 >> 30) & 0xF;
  const int cbp = int(tex0 >> 37) & 0x3FFF;
  const int cpsm = int(tex0 >> 51) & 0xF;
  const int csm = int(tex0 >> 55) & 1;
  uint32_t data_size;
  std::memcpy(&data_size, img + 4, 4);
  int base = tbp0 + tbpOffset;
  yrbo_rq_tag(1, 0, RQ_TAG_UPLOAD, uint16_t(psm), uint32_t(base), 9);
  const int width = 1 << tw;
  // The budget is in pixels, and dividing by the width gives rows per strip. An 8-bit image of 512
  // x 256 has per = 0x10000 >> 9 = 128, so it goes up in two strips.
  const int budget = psm == 0x14 ? 0x20000 : psm == 0x13 ? 0x10000 : 0x4000;
  const int per = budget >> tw;
  // Every format goes up whole: each strip moves the source on by what it sent and the
  // destination by the rows it covered.
  const uint8_t* src = img + 32;
  for (int left = 1 << th; left > 0;) {
    const int rows = per < left ? per : left;
    DF_MDRAW_LoadImage(src, base, psm, 0, 0, width, rows);
    src += uint64_t(rows) * uint64_t(width) * uint64_t(data_bits(psm)) / 8;
    // With tbw 8 each such strip covers 128 * 512 / 256 = 256 blocks, while src moves on 65536
    // bytes.
    base += rows * tbw * 64 / block_pixels(psm);
    left -= rows;
  }
  // Only these two indexed formats have their palette sent. It follows the pixels by the header's
  // data size, and csm picks its shape: 256 x 1 or 16 x 16 for 8-bit, 16 x 1 or 8 x 2 for 4-bit.
  if (psm == 0x13 || psm == 0x14) {
    const int cw = psm == 0x14 ? (csm ? 16 : 8) : (csm ? 256 : 16);
    const int ch = psm == 0x14 ? (csm ? 1 : 2) : (csm ? 1 : 16);
    DF_MDRAW_LoadImage(img + 32 + data_size, cbpOffset + cbp, cpsm, 0, 0, cw, ch);
  }
  // Pairs with the tag call above; a return added between the two would leave the pair unfinished.
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

namespace {
// One tag and four register writes, five quadwords that must stay contiguous because they are sent
// as one run.
struct alignas(16) BltPacket {
  uint64_t tag[2];
  GsADPair bitbltbuf, trxpos, trxreg, trxdir;
};
// Sent from here rather than the stack: the render queue reads it by its game address.
BltPacket s_blt;

constexpr uint32_t CHCR_BIT6 = 0x40;

// env has to follow tag directly: the library is given the address of tag and reads on into env.
struct alignas(16) ShadowEnv {
  GsGiftag tag;
  GsDrawEnv env;
};
ShadowEnv s_shadowEnv;
}  // namespace

void MDraw_BitBlt(const stMDrawCopy* c) {
  if (!c) return;
  yrbo_rq_tag(1, 0, RQ_TAG_UPLOAD, uint16_t(c->dpsm), uint32_t(c->dbp), 9);
  auto buf = [](int32_t bp, int32_t bw, int32_t psm) {
    return uint64_t(bp & 0x3FFF) | uint64_t(bw & 0x3F) << 16 | uint64_t(psm & 0x3F) << 24;
  };
  auto pos = [](int32_t x, int32_t y) { return uint64_t(x & 0x7FF) | uint64_t(y & 0x7FF) << 16; };
  s_blt.tag[0] = 4 | mdgif::EOP | 1ull << 60;
  s_blt.tag[1] = mdgif::AD;
  s_blt.bitbltbuf = {buf(c->sbp, c->sbw, c->spsm) | buf(c->dbp, c->dbw, c->dpsm) << 32, mdgif::R_BITBLTBUF};
  // Destination fields sit in the upper 32 bits; the copy direction goes to bits 59 and 60 of the
  // whole value.
  s_blt.trxpos = {pos(c->sx, c->sy) | (pos(c->dx, c->dy) | uint64_t(c->dir & 3) << 27) << 32, mdgif::R_TRXPOS};
  s_blt.trxreg = {uint64_t(c->w & 0xFFF) | uint64_t(c->h & 0xFFF) << 32, mdgif::R_TRXREG};
  // Has to be the last register, because writing it starts the copy with the values set before.
  s_blt.trxdir = {2, mdgif::R_TRXDIR};  // GS-local to GS-local
  FlushCache(0);
  sceDmaChan* gif = sceDmaGetChan(int(GIF_CHANNEL));
  // Bit 6 of the GIF channel's CHCR is held for the send, through the channel's shadow.
  SdkDmaChanReg* reg = sdk_dma_reg(gif);
  // The earlier state of the bit is saved so that other users of the channel find it unchanged
  // after the send.
  const uint32_t had = reg->chcr & CHCR_BIT6;
  reg->chcr |= CHCR_BIT6;
  s_hooks.send_n(gif, &s_blt, 5);
  reg->chcr = (reg->chcr & ~CHCR_BIT6) | had;
  // s_blt is reused by the next copy, so this one must be finished before returning.
  sceGsSyncPath(0, 0);
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

void DF_MDRAW_SetShadowFrame(int block) {
  yrbo_rq_tag(1, 0, RQ_TAG_SHADOW, 0, uint32_t(block), 0);
  ShadowEnv& s = s_shadowEnv;
  std::memset(&s, 0, sizeof s);
  const int n = sceGsSetDefDrawEnv(&s.env, 0, 256, 256, 0, 0);
  s.tag = GsGiftag{uint64_t(n) | mdgif::EOP | 1ull << 60, mdgif::AD};
  // The frame address is counted in units of 32 blocks, so block 10240 becomes 320 and a remainder
  // is lost. The width 4 stands for 4 * 64 = 256 pixels.
  s.env.frame1.data = uint64_t((block / 32) & 0x1FF) | uint64_t(4) << 16;
  auto scissor = [](uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1) {
    return x0 | x1 << 16 | y0 << 32 | y1 << 48;
  };
  // The full area is open for the clear first; the narrower scissor set further down then keeps
  // that cleared border untouched.
  s.env.scissor1.data = scissor(0, 255, 0, 255);
  FlushCache(0);
  sceGsPutDrawEnv(&s.tag);
  const int32_t clear[4] = {0, 0, 0, 0};
  const int32_t corners[8] = {1920 * 16, 1920 * 16, 0xFFFFF0, 0, 2176 * 16, 2176 * 16, 0xFFFFF0, 0};
  DF_Draw2DSprite_Color(clear, corners, 0);
  // Later shadow drawing leaves a one-pixel transparent border.
  s.env.scissor1.data = scissor(1, 254, 1, 254);
  FlushCache(0);
  sceGsPutDrawEnv(&s.tag);
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

// ---- composites ----

// Nine-box texel tables: u and v by row and column, then the column widths and row heights
// (negative: mirrored).
const int32_t mdraw_gene_u[3][3] = {{64, 74, 72}, {64, 74, 72}, {64, 74, 72}};
const int32_t mdraw_gene_v[3][3] = {{72, 72, 72}, {82, 82, 82}, {80, 80, 80}};
// The third column starts at u 72 with width -8, so it reads 72 back to 64: the left cap mirrored.
const int32_t mdraw_gene_uw[3] = {8, 8, -8};
const int32_t mdraw_gene_vh[3] = {8, 8, -8};
// The zeros in the centre cell are never sampled, as these frames are drawn with skipCentre.
const int32_t mdraw_wakubtm_u[3][3] = {{87, 111, 109}, {97, 0, 119}, {97, 121, 119}};
const int32_t mdraw_wakubtm_v[3][3] = {{47, 47, 47}, {17, 0, 17}, {15, 15, 15}};
const int32_t mdraw_wakubtm_uw[3] = {22, 4, -22};
const int32_t mdraw_wakubtm_vh[3] = {12, 4, -14};
const int32_t mdraw_wakuc_u[3][3] = {{87, 101, 99}, {87, 0, 99}, {87, 101, 99}};
const int32_t mdraw_wakuc_v[3][3] = {{25, 25, 25}, {41, 0, 41}, {39, 39, 39}};
const int32_t mdraw_wakuc_uw[3] = {12, 4, -12};
const int32_t mdraw_wakuc_vh[3] = {14, 4, -14};
const int32_t mdraw_wakua_u[3][3] = {{61, 81, 79}, {61, 0, 79}, {61, 81, 79}};
const int32_t mdraw_wakua_v[3][3] = {{25, 25, 25}, {41, 0, 41}, {39, 39, 39}};
const int32_t mdraw_wakua_uw[3] = {18, 4, -18};
const int32_t mdraw_wakua_vh[3] = {14, 4, -14};
const int32_t mdraw_wakub_u[3][3] = {{97, 121, 119}, {97, 0, 119}, {97, 121, 119}};
const int32_t mdraw_wakub_v[3][3] = {{1, 1, 1}, {17, 0, 17}, {15, 15, 15}};
const int32_t mdraw_wakub_uw[3] = {22, 4, -22};
const int32_t mdraw_wakub_vh[3] = {14, 4, -14};

// Light frame pieces: top left, top, top right, left, right, bottom left, bottom, bottom right.
const stMenuRect mdraw_uv_light[8] = {{64, 200, 84, 220},  {84, 200, 108, 220}, {108, 200, 128, 220},
                                      {64, 220, 84, 235},  {108, 220, 128, 235}, {64, 235, 84, 255},
                                      {84, 235, 108, 255}, {108, 235, 128, 255}};
const stMenuRect mdraw_uv_light2[8] = {{96, 192, 116, 212},  {116, 192, 140, 212}, {236, 192, 256, 212},
                                       {96, 212, 116, 227},  {236, 212, 256, 227}, {96, 236, 116, 256},
                                       {116, 236, 140, 256}, {236, 236, 256, 256}};
// Simple labels: left cap, middle, right cap (the left cap mirrored).
const stMenuRect mdraw_uv_label_upr[3] = {{85, 1, 89, 22}, {91, 1, 95, 22}, {89, 1, 85, 22}};
const stMenuRect mdraw_uv_label_btm[3] = {{73, 1, 77, 21}, {79, 1, 83, 21}, {77, 1, 73, 21}};
const stMenuRect mdraw_uv_label[3] = {{61, 1, 65, 23}, {67, 1, 71, 23}, {65, 1, 61, 23}};

namespace {

constexpr uint32_t TEX_BOARD = 1001, TEX_CURSOR = 1004, TEX_QUVEL = 1005, TEX_BLACK = 1008, TEX_COMMON = 0;

// u, v, uw and vh describe texels; left, right, top and bottom are the border sizes on screen. A
// table and its sizes belong together.
struct NineBox {
  const int32_t (*u)[3];
  const int32_t (*v)[3];
  const int32_t* uw;
  const int32_t* vh;
  int left, right, top, bottom;
  bool skipCentre;
};

// Edge sizes of a span: first, middle, last. Caps wider than the span shrink in proportion.
void split(int span, int a, int b, int out[3]) {
  if (span < a + b) {
    // A span of 9 with caps of 8 and 8 gives 8 * 9 / 16 = 4 and then 9 - 4 = 5: the last part
    // takes the rounding, so the sum is still the span.
    const int first = a + b > 0 ? int(int64_t(a) * span / (a + b)) : 0;
    out[0] = first;
    out[1] = 0;
    out[2] = span - first;
  } else {
    out[0] = a;
    out[1] = span - a - b;
    out[2] = b;
  }
}

int draw_9box(uint32_t id, const stMenuRect* d, const uint32_t* colour, const NineBox& b) {
  stMenuTexHead head;
  if (!d || !MenuTex_StandbyTexture(id, &head)) return 0;
  int cw[3], rh[3];
  split(d->w, b.left, b.right, cw);
  split(d->h, b.top, b.bottom, rh);
  int y = d->y;
  for (int r = 0; r < 3; ++r) {
    int x = d->x;
    for (int c = 0; c < 3; ++c) {
      const bool centre = r == 1 && c == 1;
      // Zero-sized cells are skipped, yet x and y move on below regardless, so the others keep
      // their places.
      if (cw[c] > 0 && rh[r] > 0 && !(centre && b.skipCentre)) {
        const stMenuRect dst{x, y, cw[c], rh[r]};
        const stMenuRect uv{b.u[r][c], b.v[r][c], b.u[r][c] + b.uw[c], b.v[r][c] + b.vh[r]};
        DF_MDRAW_DrawTexSprite(&head, &dst, &uv, colour, 0);
      }
      x += cw[c];
    }
    y += rh[r];
  }
  return 1;
}

// A row of pieces drawn with one head.
struct Piece {
  int x, w;
  stMenuRect uv;
};
void draw_pieces(const stMenuTexHead* head, int y, int h, const Piece* p, int n, const uint32_t* colour, int z) {
  for (int i = 0; i < n; ++i) {
    const stMenuRect dst{p[i].x, y, p[i].w, h};
    DF_MDRAW_DrawTexSprite(head, &dst, &p[i].uv, colour, z);
  }
}

int draw_row(uint32_t id, int y, int h, const Piece* p, int n, const uint32_t* colour, int z) {
  stMenuTexHead head;
  if (!MenuTex_StandbyTexture(id, &head)) return 0;
  draw_pieces(&head, y, h, p, n, colour, z);
  return 1;
}

uint32_t scaled_alpha(const uint32_t* colour) {
  const uint32_t c = colour_or_neutral(colour);
  // Alpha drops to three quarters: the neutral 0x80 becomes 128 * 96 / 128 = 0x60. Colour bytes
  // are kept.
  return (c & 0x00FFFFFFu) | ((c >> 24) * 96 / 128) << 24;
}

int simple_label(const stMenuRect* d, const uint32_t* colour, int z, const stMenuRect uv[3]) {
  if (!d) return 0;
  const int w = d->w;
  const int l = w > 7 ? 4 : w / 2, m = w > 7 ? w - 8 : 0, r = w > 7 ? 4 : (w + 1) / 2;
  const Piece p[3] = {{d->x, l, uv[0]}, {d->x + 4, m, uv[1]}, {d->x + w - 4, r, uv[2]}};
  return draw_row(TEX_BOARD, d->y, d->h, p, 3, colour, z);
}

int light_frame(uint32_t id, const stMenuRect* d, const uint32_t* colour, int z, const stMenuRect uv[8]) {
  if (!d) return 0;
  const int x = d->x, y = d->y;
  // Below 20 the frame is drawn at 20. From 20 to 40 the corners overlap or meet, and the edges, W
  // - 40 or H - 40, are not positive and drop out.
  const int W = d->w > 20 ? d->w : 20, H = d->h > 20 ? d->h : 20;
  const stMenuRect pieces[8] = {{x, y, 20, 20},
                                {x + 20, y, W - 40, 20},
                                {x + W - 20, y, 20, 20},
                                {x, y + 20, 20, H - 40},
                                {x + W - 20, y + 20, 20, H - 40},
                                {x, y + H - 20, 20, 20},
                                {x + 20, y + H - 20, W - 40, 20},
                                {x + W - 20, y + H - 20, 20, 20}};
  int drawn = 0;
  for (int i = 0; i < 8; ++i)
    if (pieces[i].w > 0 && pieces[i].h > 0) drawn |= DF_MDRAW_DrawTexSpriteI(id, &pieces[i], &uv[i], colour, z);
  return drawn;
}

// The board's caption in the menu font.
void report_label(const stMenuRect* d, const uint32_t* colour, int flag) {
  static stMFontAttr attr;
  std::memset(&attr, 0, sizeof attr);
  DF_MFONT_SetFontAttr(&attr, 0);
  attr.x = int16_t(d->x + 5);
  attr.y = int16_t(d->y + 3);
  const uint32_t c = colour_or_neutral(colour);
  attr.r = uint8_t(c);
  attr.g = uint8_t(c >> 8);
  attr.b = uint8_t(c >> 16);
  attr.a = uint8_t(c >> 24);
  attr.text = DF_MSTR_GetName(MenuMng.language, 0, 100850u + (flag != 0));
  DF_MFONT_Draw(&attr, 0);
}

}  // namespace

int DF_MDRAW_DrawGeneBoard(const stMenuRect* dst, const uint32_t* colour) {
  const uint32_t c = scaled_alpha(colour);
  return draw_9box(TEX_BOARD, dst, &c, {mdraw_gene_u, mdraw_gene_v, mdraw_gene_uw, mdraw_gene_vh, 8, 8, 8, 8, false});
}
int DF_MDRAW_DrawRkWakuBtm(const stMenuRect* dst, const uint32_t* colour) {
  return draw_9box(TEX_BOARD, dst, colour,
                   {mdraw_wakubtm_u, mdraw_wakubtm_v, mdraw_wakubtm_uw, mdraw_wakubtm_vh, 22, 22, 12, 14, true});
}
int DF_MDRAW_DrawRkWakuC(const stMenuRect* dst, const uint32_t* colour) {
  return draw_9box(TEX_BOARD, dst, colour, {mdraw_wakuc_u, mdraw_wakuc_v, mdraw_wakuc_uw, mdraw_wakuc_vh, 12, 12, 14, 14, true});
}
int DF_MDRAW_DrawRkWakuA(const stMenuRect* dst, const uint32_t* colour) {
  return draw_9box(TEX_BOARD, dst, colour, {mdraw_wakua_u, mdraw_wakua_v, mdraw_wakua_uw, mdraw_wakua_vh, 18, 18, 14, 14, true});
}
int DF_MDRAW_DrawRkWakuB(const stMenuRect* dst, const uint32_t* colour) {
  return draw_9box(TEX_BOARD, dst, colour, {mdraw_wakub_u, mdraw_wakub_v, mdraw_wakub_uw, mdraw_wakub_vh, 22, 22, 14, 14, true});
}

int DF_MDRAW_DrawLightWindow(const stMenuRect* dst, const uint32_t* colour, int z) {
  return light_frame(TEX_COMMON, dst, colour, z, mdraw_uv_light);
}
int DF_MDRAW_DrawLightWindow2(const stMenuRect* dst, const uint32_t* colour, int z) {
  return light_frame(21, dst, colour, z, mdraw_uv_light2);
}

int DF_MDRAW_DrawSimpleLabelUpr(const stMenuRect* dst, const uint32_t* colour, int z) {
  return simple_label(dst, colour, z, mdraw_uv_label_upr);
}
int DF_MDRAW_DrawSimpleLabelBtm(const stMenuRect* dst, const uint32_t* colour, int z) {
  return simple_label(dst, colour, z, mdraw_uv_label_btm);
}
int DF_MDRAW_DrawSimpleLabel(const stMenuRect* dst, const uint32_t* colour, int z) {
  return simple_label(dst, colour, z, mdraw_uv_label);
}

int DF_MDRAW_DrawSimpleLabelL(const stMenuRect* d, const uint32_t* colour, int z) {
  if (!d) return 0;
  const Piece p[2] = {{d->x, 4, {59, 1, 55, 27}}, {d->x + 4, d->w - 4, {49, 1, 53, 27}}};
  return draw_row(TEX_BOARD, d->y, d->h, p, 2, colour, z);
}
int DF_MDRAW_DrawSimpleLabelR(const stMenuRect* d, const uint32_t* colour, int z) {
  if (!d) return 0;
  const Piece p[2] = {{d->x, d->w - 4, {49, 1, 53, 27}}, {d->x + d->w - 4, 4, {55, 1, 59, 27}}};
  return draw_row(TEX_BOARD, d->y, d->h, p, 2, colour, z);
}

namespace {
// Pieces laid left to right from x.
int draw_strip(uint32_t id, const stMenuRect* d, const int* widths, const stMenuRect* uv, int n,
               const uint32_t* colour, int z) {
  // Room for eight pieces; n must not pass that. The callers here use 6 and 7.
  Piece p[8];
  int x = d->x;
  for (int i = 0; i < n; ++i) {
    p[i] = {x, widths[i], uv[i]};
    x += widths[i];
  }
  return draw_row(id, d->y, d->h, p, n, colour, z);
}
}  // namespace

int DF_MDRAW_DrawStrSelFixRE(const stMenuRect* d, const uint32_t* colour, int z) {
  if (!d) return 0;
  // The six fixed widths add up to 77, and the third piece takes what is left; a width changed
  // here must change that number too.
  const int w[7] = {21, 12, d->w - 77, 12, 22, 6, 4};
  static const stMenuRect uv[7] = {{75, 47, 79, 71}, {51, 47, 39, 71}, {33, 47, 37, 71}, {39, 47, 51, 71},
                                   {51, 47, 73, 71}, {75, 47, 79, 71}, {81, 47, 85, 71}};
  return draw_strip(TEX_BOARD, d, w, uv, 7, colour, z);
}
int DF_MDRAW_DrawStrSelFixR(const stMenuRect* d, const uint32_t* colour, int z) {
  if (!d) return 0;
  const int w[6] = {21, 12, d->w - 53, 12, 4, 4};
  static const stMenuRect uv[6] = {{75, 47, 79, 71}, {51, 47, 39, 71}, {33, 47, 37, 71},
                                   {39, 47, 51, 71}, {75, 47, 79, 71}, {81, 47, 85, 71}};
  return draw_strip(TEX_BOARD, d, w, uv, 6, colour, z);
}

int DF_MDRAW_DrawLightCursor(const stMenuRect* d, const uint32_t* colour, int z) {
  if (!d) return 0;
  const Piece p[2] = {{d->x, 12, {238, 0, 250, 20}}, {d->x + d->w - 12, 12, {238, 0, 250, 20}}};
  return draw_row(TEX_CURSOR, d->y, d->h, p, 2, colour, z);
}

// The caller supplies a ready head, and the height is fixed at 24; d->h is not used.
int DF_MDRAW_DrawLightWindowVS(const stMenuTexHead* head, const stMenuRect* d, const uint32_t* colour, int z) {
  if (!head || !d) return 0;
  const Piece p[3] = {{d->x, 20, {0, 24, 20, 48}}, {d->x + 20, d->w - 40, {20, 24, 40, 48}},
                      {d->x + d->w - 20, 20, {104, 24, 124, 48}}};
  draw_pieces(head, d->y, 24, p, 3, colour, z);
  return 1;
}
int DF_MDRAW_DrawGeneralWindowVS(const stMenuTexHead* head, const stMenuRect* d, const uint32_t* colour, int z) {
  if (!head || !d) return 0;
  const Piece p[3] = {{d->x, 20, {0, 0, 20, 18}}, {d->x + 20, d->w - 40, {20, 0, 40, 18}},
                      {d->x + d->w - 20, 20, {96, 0, 116, 18}}};
  draw_pieces(head, d->y, 18, p, 3, colour, z);
  return 1;
}

int DF_MDRAW_DrawLightWindowRE(const stMenuRect* d, const uint32_t* colour, int z) {
  if (!d) return 0;
  const int W = d->w > 20 ? d->w : 20;
  // A width of 100 splits into 20, 64 and 16; the height is fixed at 40 whatever d->h says.
  const Piece p[3] = {{d->x, 20, {64, 160, 84, 200}}, {d->x + 20, W - 36, {85, 160, 105, 200}},
                      {d->x + W - 16, 16, {128, 176, 144, 216}}};
  return draw_row(TEX_COMMON, d->y, 40, p, 3, colour, z);
}
int DF_MDRAW_DrawGeneralWindowRE(const stMenuRect* d, const uint32_t* colour, int z) {
  if (!d) return 0;
  const int W = d->w > 20 ? d->w : 20;
  const Piece p[3] = {{d->x, 10, {0, 136, 10, 160}}, {d->x + 10, W - 26, {10, 136, 54, 160}},
                      {d->x + W - 16, 16, {64, 136, 80, 160}}};
  return draw_row(TEX_COMMON, d->y, 24, p, 3, colour, z);
}

int DF_MDRAW_DrawGeneralWindowRE2(const stMenuRect* d, const uint32_t* colour, int z) {
  if (!d) return 0;
  stMenuTexHead head;
  if (!MenuTex_StandbyTexture(TEX_COMMON, &head)) return 0;
  const int x = d->x, y = d->y;
  const int W = d->w > 20 ? d->w : 20, H = d->h > 20 ? d->h : 20;
  auto columns = [&](Piece p[3], int vT, int vB, const int u[3][2]) {
    p[0] = {x, 10, {u[0][0], vT, u[0][1], vB}};
    p[1] = {x + 10, W - 20, {u[1][0], vT, u[1][1], vB}};
    p[2] = {x + W - 10, 10, {u[2][0], vT, u[2][1], vB}};
  };
  Piece p[3];
  const Piece top[3] = {{x, 10, {0, 160, 10, 171}}, {x + 10, W - 20, {10, 160, 54, 171}},
                        {x + W - 10, 10, {190, 120, 200, 132}}};
  draw_pieces(&head, y, 10, top, 3, colour, z);
  // The sides in tiles of 70 rows, then what is left.
  static const int tile_u[3][2] = {{0, 10}, {10, 55}, {54, 64}};
  // The halving and 35 amount to whole tiles of 70. For H = 200 the inner 180 rows give 90 / 35 =
  // 2 tiles, and the remainder is 40 rows.
  const int n = d->h >= 90 ? ((H - 20) / 2) / 35 : 0;
  for (int k = 0; k < n; ++k) {
    columns(p, 172, 246, tile_u);
    draw_pieces(&head, y + 10 + 70 * k, 70, p, 3, colour, z);
  }
  const int r = H - 20 - 70 * n;
  if (r > 0) {
    // The remainder takes one texel row per pixel row, at most 69, whereas full tiles squeeze 74
    // texel rows into 70.
    columns(p, 172, 172 + r, tile_u);
    draw_pieces(&head, y + 10 + 70 * n, r, p, 3, colour, z);
  }
  const Piece bottom[3] = {{x, 10, {0, 246, 10, 256}}, {x + 10, W - 20, {10, 246, 54, 256}},
                           {x + W - 10, 10, {190, 141, 200, 152}}};
  draw_pieces(&head, y + H - 10, 10, bottom, 3, colour, z);
  return 1;
}

// Window type 15 is drawn as nothing at all.
int DF_MDRAW_DrawLightWindowRE2(const stMenuRect*, const uint32_t*, int) { return 1; }

// The rectangle is ignored: the bar spans all 640 pixels, 20 + 600 + 20, from row 404 down to 448.
int DF_MDRAW_DrawM1Help(const stMenuRect*, const uint32_t* colour, int z) {
  const Piece p[3] = {{0, 20, {1, 1, 21, 45}}, {20, 600, {23, 1, 27, 45}}, {620, 20, {21, 1, 1, 45}}};
  return draw_row(TEX_BOARD, 404, 44, p, 3, colour, z);
}

int DF_MDRAW_DrawSpot(const stMenuRect* dst, const uint32_t* colour, int z) {
  const uint32_t base = 0x3C808080u;
  const uint32_t given = colour_or_neutral(colour);
  uint32_t c;
  // The caller's colour is combined with a base whose alpha is 0x3C, so it tints the spot rather
  // than replacing its colour.
  MenuUtil_MulColor(&c, &base, &given);
  const stMenuRect uv{208, 34, 256, 82};
  return DF_MDRAW_DrawTexSpriteI(TEX_CURSOR, dst, &uv, &c, z);
}

int DF_MDRAW_QuvelDrawTagVertex4(const void*, const stMenuRect* dst, const uint32_t* colour, int z,
                                 const stMenuRect* uv, uint32_t id, const uint8_t blend[5]) {
  DF_MDRAW_KickReg(uint32_t(mdgif::R_CLAMP_1), 0, 5, 0);  // clamp in U and V
  // The first four bytes are two-bit fields, the fifth the fixed alpha in the upper word: {0, 1,
  // 0, 1, n} packs to 0x44. Neither this nor the clamp is undone afterwards.
  if (blend)
    DF_MDRAW_KickReg(uint32_t(mdgif::R_ALPHA_1), 0,
                     uint32_t(blend[0] & 3) | uint32_t(blend[1] & 3) << 2 | uint32_t(blend[2] & 3) << 4 |
                         uint32_t(blend[3] & 3) << 6,
                     blend[4]);
  return DF_MDRAW_DrawTexSpriteI(id, dst, uv, colour, z);
}

int DF_MDRAW_QuvelDrawGeneralWindow(const stMenuRect* dst, const uint32_t* colour, int z, const stMenuRect* uv) {
  return DF_MDRAW_DrawTexSpriteI(TEX_QUVEL, dst, uv, colour, z);
}

int DF_MDRAW_DrawBlackWindow(int type, const stMenuRect* dst, const uint32_t* colour, int z) {
  if (!dst) return 0;
  stMenuTexHead head;
  if (!MenuTex_StandbyTexture(TEX_BLACK, &head)) return 0;
  static const stMenuRect uv[7] = {{8, 232, 24, 248}, {24, 224, 32, 232}, {8, 232, 24, 248}, {24, 248, 32, 255},
                                   {0, 224, 8, 232},  {8, 232, 24, 248},  {0, 248, 8, 255}};
  stMenuRect pieces[7] = {};
  uint8_t enabled[7] = {};
  DF_MFUNC_SetBlackWindowAttr(type, dst, pieces, enabled);
  for (int k = 0; k < 7; ++k)
    if (enabled[k]) DF_MDRAW_DrawTexSprite(&head, &pieces[k], &uv[k], colour, z);
  return 1;
}

int DF_MDRAW_DrawReport1(const stMenuRect* d, const uint32_t* colour, int, int flag) {
  if (!d) return 0;
  const uint32_t c = scaled_alpha(colour);
  const Piece p[3] = {{d->x, 4, {33, 72, 37, 112}}, {d->x + 4, d->w - 8, {39, 72, 43, 112}},
                      {d->x + d->w - 4, 4, {37, 72, 33, 112}}};
  // The board gets the faded copy of the colour, while the caption below uses the caller's own.
  if (!draw_row(TEX_BOARD, d->y, 40, p, 3, &c, 0)) return 0;
  report_label(d, colour, flag);
  return 1;
}

int DF_MDRAW_DrawReport2(const stMenuRect* d, const uint32_t* colour, int z, int flag) {
  if (!d) return 0;
  const int w[7] = {4, 3, 12, d->w - 38, 12, 3, 4};
  static const stMenuRect uv[7] = {{33, 72, 37, 112}, {39, 72, 43, 112}, {44, 72, 56, 112}, {58, 72, 62, 112},
                                   {56, 72, 44, 112}, {43, 72, 39, 112}, {37, 72, 33, 112}};
  const stMenuRect row{d->x, d->y, d->w, 40};
  if (!draw_strip(TEX_BOARD, &row, w, uv, 7, colour, z)) return 0;
  report_label(d, colour, flag);
  return 1;
}

// ---- capital-letter names rendered into GS memory ----

int MenuUtil_RenderTexString(int x, int y, const char* text) {
  if (!text) return 1;
  stMenuTexHead head;
  if (!MenuTex_StandbyTexture(TEX_BLACK, &head)) return 0;
  stMDrawCopy c{};
  c.sbp = int32_t(head.tex0 & 0x3FFF);
  c.sbw = int32_t(head.tex0 >> 14) & 0x3F;
  // One format for both ends: the texels are copied as they are, without conversion.
  c.spsm = c.dpsm = int32_t(head.tex0 >> 20) & 0x3F;
  c.dbp = 15424;
  c.dbw = 8;
  c.w = 20;
  c.h = 14;
  c.dy = y;
  int pen = x;
  for (const char* p = text; *p; ++p) {
    char ch = *p;
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    if (ch == ' ') {
      pen += 8;
      continue;
    }
    if (ch < 'A' || ch > 'Z') continue;
    const int l = ch - 'A';
    // The letters lie 12 to a row in 20 x 14 cells starting at row 48: N is number 13, so sx = 20
    // and sy = 62.
    c.sx = (l % 12) * 20;
    c.sy = (l / 12) * 14 + 48;
    c.dx = pen;
    MDraw_BitBlt(&c);
    // The copy is 20 wide even for I, and the next glyph then overwrites what lies past its 8
    // pixels.
    pen += ch == 'I' ? 8 : 20;
  }
  return 1;
}

void MenuUtil_RenderTexStringAll(const uint32_t* ids, int count) {
  if (!ids) return;
  // Each name gets its own 16-row line, two rows more than a glyph, and a null name leaves its
  // line as it was.
  for (int i = 0; i < count; ++i) MenuUtil_RenderTexString(0, 16 * i, DF_MSTR_GetName(MenuMng.language, 0, ids[i]));
}
