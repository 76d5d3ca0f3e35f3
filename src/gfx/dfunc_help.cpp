// One-shot drawing helpers: texture flushes, single registers, 2D sprites and lines, full-screen
// colour, centred sprites, the cockpit's software-transformed model and the message font sprite.
// Each builds its own GS list and kicks it at once.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "lib/sdk/gs.h"
#include "lib/sdk/spr.h"
#include "lib/vu0/vu0.h"
#include "runtime/boot/hooks.h"
#include "runtime/plat/bytes.h"
#include "runtime/plat/gptr.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"
#include "src/gfx/draw.h"
#include "src/gfx/libgs.h"
#include "src/gfx/mdlfile.h"
#include "src/gfx/model.h"

namespace {

enum : int {
  R_TEX0_1 = 0x06, R_CLAMP_1 = 0x08, R_TEX1_1 = 0x14, R_TEX2_1 = 0x16, R_TEXCLUT = 0x1C, R_TEXFLUSH = 0x3F,
  R_ALPHA_1 = 0x42, R_ALPHA_2 = 0x43, R_TEST_1 = 0x47, R_TEST_2 = 0x48,
};
// GIF register descriptors of four bits each, packed lowest nibble first in the order the data is
// sent: ST, RGBAQ, XYZF2 gives 0x412.
constexpr uint32_t D_ST = 0x2, D_RGBAQ = 0x1, D_UV = 0x3, D_XYZF2 = 0x4, D_AD = 0xE;
constexpr uint32_t GIF_CHANNEL = 2, CHCR_CHAIN = 0x105;
constexpr uint32_t FAR_Z = 0xFFFFFF;

// Adds to the list being built, so the callers open one with GS_NewList first.
void reg(int r, uint64_t value) { GS_SetRegister(r, 0, uint32_t(value), uint32_t(value >> 32)); }

// The order must match the descriptors given to GS_Begin. The position comes last because writing
// XYZF2 is what completes a vertex with the ST and colour set before it.
void st_vertex(const int32_t* colour, float s, float t, const int32_t* xyzf) {
  GS_TexCoord3f(s, t, 1.0f);
  GS_Color4iv(colour);
  GS_Vertex4iv(xyzf);
}

// A sprite with ST coordinates, colour and two XYZF2 corners under one tag.
void st_sprite(int prim, const int32_t* colour, const int32_t* corners, const float* st) {
  GS_Begin(prim, 2, D_ST | D_RGBAQ << 4 | D_XYZF2 << 8, 0, 3);
  st_vertex(colour, st[0], st[1], corners);
  st_vertex(colour, st[2], st[3], corners + 4);
  GS_End();
}

void texture_head(uint64_t tex0) {
  // Flushed ahead of the new TEX0, so that the sprite does not sample texels cached before an
  // upload.
  reg(R_TEXFLUSH, 0);
  reg(R_TEX0_1, tex0);
  reg(R_TEX1_1, 0x60);
  reg(R_CLAMP_1, 0);
}

// The corners of a centred sprite; false when it lies wholly outside the clip rectangle.
bool centred_corners(int32_t out[8], const int32_t* centre, int w, int h, int z, int clipw, int cliph) {
  // The centre is in 12.4 coordinates. Half the width is w * 8 sixteenths, but the height is
  // halved again: w = h = 64 covers 64 pixels across and 32 lines down.
  const int32_t x0 = centre[0] - w * 8, x1 = centre[0] + w * 8;
  const int32_t y0 = centre[1] - h * 4, y1 = centre[1] + h * 4;
  // clipw and cliph are distances in pixels to each side of 2048, so the rectangle is twice as
  // wide and high. A sprite that just touches its edge is kept.
  if (x1 < 0x8000 - 16 * clipw || x0 > 0x8000 + 16 * clipw) return false;
  if (y1 < 0x8000 - 16 * cliph || y0 > 0x8000 + 16 * cliph) return false;
  // The unsigned comparison turns away a negative z as well as one beyond 24 bits.
  if (uint32_t(z) > FAR_Z) return false;
  const int32_t zf = int32_t(uint32_t(z) << 4), fog = 16 << 4;
  const int32_t c[8] = {x0, y0, zf, fog, x1, y1, zf, fog};
  std::memcpy(out, c, sizeof c);
  return true;
}

// The cockpit view-screen matrix; the scratchpad's first 64 bytes hold a copy for the game's own
// readers, but the collision work area and the maths scratch overwrite them.
alignas(16) float s_cockpit_matrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
// Colour of each TP2 vertex until DF_SetPrimColor replaces it; 128 leaves a modulated texture at
// its own brightness.
int32_t s_prim_colour[4] = {128, 128, 128, 128};

float f32_at(const uint8_t* p) { return std::bit_cast<float>(rd32(p)); }

// Record index drawn for object i: itself, or its node's object in an animated model; -1 none.
int record_of(const StModel* m, int i) {
  int e = i;
  if ((m->anim_flags & MODEL_ANIM_ON) && m->motion_table) {
    const StMixAnimationTable* t = m->motion_table.get();
    // The current motion must lie below both the table's own count and the fixed array size before
    // it indexes nodes and mi2.
    if (t->cur >= t->count || t->cur >= MIX_MAX_MOTIONS || !t->nodes[t->cur] || !t->mi2[t->cur]) return -1;
    const uint32_t nodes = rd32(t->mi2[t->cur].get() + 8) & 0xFFFF;
    // Objects beyond the motion's node count have no entry to read, so they are not drawn.
    if (uint32_t(i) >= nodes) return -1;
    e = t->nodes[t->cur].get()[i].omd_obj;
    if (e == MI2_NO_OBJECT) return -1;
  }
  // The bound applies on both paths, so the caller can index the record table with a result that
  // is not -1.
  return e < m->obj_table_num ? e : -1;
}

// A projected TP2 vertex; index outside the vertex array counts as out of range.
bool project(const Tp2ObjSt& o, int32_t index, int32_t out[4], float vout[4]) {
  // A bad index gives zeroed outputs, so the caller can still send a vertex and keep the count
  // promised in its GIF tag.
  if (index < 0 || index >= o.items1 || !o.item1) {
    std::memset(out, 0, 16);
    std::memset(vout, 0, 16);
    return false;
  }
  const uint8_t* p = o.item1.get() + 16 * index;
  // Vertices are 16 bytes apart, but only x, y and z are read; w is set to 1.
  const float v[4] = {f32_at(p), f32_at(p + 4), f32_at(p + 8), 1.0f};
  gfxvu0_RotTransPers(out, vout, v);
  // out is scaled by 16, so z is shifted back before the 24-bit test. X and Y must fit the 16-bit
  // 12.4 fields, from 0 to just under 4096 pixels.
  return (out[2] >> 4) <= int32_t(FAR_Z) && out[0] >= 0 && out[0] <= 0xFFFF && out[1] >= 0 && out[1] <= 0xFFFF;
}

void tp2_strip(const Tp2ObjSt& o, const uint8_t* strip) {
  const int n = rd16(strip);
  // Bit 6, alpha blending, is on whatever the strip's own PRIM word says.
  const int prim = (rd16(strip + 6) & 0x7BF) | 0x40;
  GS_NewList();
  GS_Begin(prim, n, D_ST | D_RGBAQ << 4 | D_XYZF2 << 8, 0, 3);
  bool ok1 = true, ok2 = true;  // the two vertices before this one
  for (int k = 0; k < n; ++k) {
    const uint8_t* e = strip + 32 + 16 * k;
    int32_t out[4];
    float vout[4];
    const bool ok = project(o, int32_t(rd32(e)), out, vout);
    // Bit 15 of this word suppresses the drawing kick. It is cleared first because out[3] holds 16
    // / w', which can have that bit set, for example when it saturates.
    out[3] = int32_t(uint32_t(out[3]) & ~0x8000u) | (ok ? 0 : 0x8000);
    const float q = vout[3];
    // The GS divides S and T by Q for each pixel, so both are multiplied by q here to get
    // perspective-correct texturing.
    GS_TexCoord3f(f32_at(e + 8) * q, f32_at(e + 12) * q, q);
    GS_Color4iv(s_prim_colour);
    GS_Vertex4iv(out);
    // A strip triangle uses a vertex and the two before it, so a bad vertex 5 also stops the
    // triangles ending at 6 and 7.
    if (!ok || !ok1 || !ok2) GS_NoKick();
    ok2 = ok1;
    ok1 = ok;
  }
  GS_End();
  GS_FlushList();
}

}  // namespace

void tex_flush() {
  alignas(16) static uint32_t packet[12];
  const uint32_t words[12] = {0x70000002u, 0, 0, 0, 1u | 0x8000u, 0x4000u, uint32_t(D_AD), 0,
                              0xFFFFFFFFu, 0, uint32_t(R_TEXFLUSH), 0};
  std::memcpy(packet, words, sizeof words);
  // Writes the packet back from the data cache, since the DMA controller reads main memory.
  FlushCache(0);
  rq_dma_kick(yrbo_rq(), GIF_CHANNEL, CHCR_CHAIN, 0, 0, gaddr(packet));
}

void DF_Texflush() {
  alignas(16) static uint32_t packet[8];
  const uint32_t words[8] = {1u | 0x8000u, 0x4000u, uint32_t(D_AD), 0, 0xFFFFFFFFu, 0, uint32_t(R_TEXFLUSH), 0};
  std::memcpy(packet, words, sizeof words);
  // The packet has no DMA tag; its length of two quadwords is passed to the kick instead.
  GifPath3KickMem(packet, 2);
}

void DF_SetTestRegister(int ate, int atst, int aref, int afail, int date, int datm, int zte, int ztst,
                        int context) {
  // Each argument is cut to its field's width, so an oversized one cannot spill into its
  // neighbour. With ate, atst, zte and ztst at 1 and the rest 0, the value is 0x30003.
  const uint64_t v = uint64_t(ate & 1) | uint64_t(atst & 7) << 1 | uint64_t(aref & 0xFF) << 4 |
                     uint64_t(afail & 3) << 12 | uint64_t(date & 1) << 14 | uint64_t(datm & 1) << 15 |
                     uint64_t(zte & 1) << 16 | uint64_t(ztst & 3) << 17;
  GS_NewList();
  reg(context == 1 ? R_TEST_1 : R_TEST_2, v);
  GS_FlushList();
}

void DF_SetAlphaRegister(int a, int b, int c, int d, int fix, int context) {
  // The blend is (A - B) * C + D. a = 0, b = 1, c = 0, d = 1 gives 0x44, which mixes source over
  // destination by source alpha.
  const uint64_t v = uint64_t(a & 3) | uint64_t(b & 3) << 2 | uint64_t(c & 3) << 4 | uint64_t(d & 3) << 6 |
                     uint64_t(fix & 0xFF) << 32;
  GS_NewList();
  reg(context == 1 ? R_ALPHA_1 : R_ALPHA_2, v);
  GS_FlushList();
}

void DF_Draw2DSprite_Color(const int32_t* colour, const int32_t* corners, int prim) {
  GS_NewList();
  // The low five PRIM bits are replaced, which forces a flat, untextured sprite and keeps flags
  // such as blending: 0x5B becomes 0x46.
  GS_Begin((prim & 0xFFE0) | 6, 2, D_RGBAQ | D_XYZF2 << 4, 0, 2);
  GS_Color4iv(colour);
  GS_Vertex4iv(corners);
  GS_Color4iv(colour);
  GS_Vertex4iv(corners + 4);
  GS_End();
  GS_FlushList();
}

void DF_Draw2DSprite_ST(const int32_t* colour, const int32_t* corners, uint64_t tex0, const float* st, int prim) {
  GS_NewList();
  texture_head(tex0);
  st_sprite((prim & 0xFFE0) | 0x16, colour, corners, st);
  GS_FlushList();
}

void DF_Draw2DSprite_UV(const int32_t* colour, const int32_t* corners, uint64_t tex0, const int32_t* uv, int prim) {
  GS_NewList();
  texture_head(tex0);
  // The colour is set once ahead of the primitive, so its vertices carry only UV and position.
  GS_SetRGBA(colour[0], colour[1], colour[2], colour[3]);
  // Bit 8 is forced on as well, which selects UV texel coordinates in place of ST.
  GS_Begin((prim & 0xFEE0) | 0x116, 2, D_UV | D_XYZF2 << 4, 0, 2);
  GS_UVv(uv);
  GS_Vertex4iv(corners);
  GS_UVv(uv + 2);
  GS_Vertex4iv(corners + 4);
  GS_End();
  GS_FlushList();
}

void DF_Draw2DLine_Color(const int32_t* colour, const int32_t* points, uint32_t attr) {
  GS_NewList();
  // Bits 23 and up of attr become PRIM bits 8 and up, while the low byte is fixed as an
  // antialiased line: 0x800000 gives 0x181.
  GS_Begin(int(((attr >> 15) & ~0xFFu) | 0x81), 2, D_RGBAQ | D_XYZF2 << 4, 0, 2);
  GS_Color4iv(colour);
  GS_Vertex4iv(points);
  GS_Color4iv(colour);
  GS_Vertex4iv(points + 4);
  GS_End();
  GS_FlushList();
}

void DF_DrawColorScreen_NoSemi(int r, int g, int b, int a) {
  const int32_t colour[4] = {r, g, b, a};
  const int32_t z = int32_t(FAR_Z << 4);
  // In 12.4 coordinates this is 512 pixels by 224 lines around the centre 0x8000.
  const int32_t corners[8] = {0x7000, 0x7900, z, 0, 0x9000, 0x8700, z, 0};
  yrbo_rq_tag(1, 0, RQ_TAG_POST, 0, 0, 0);
  // The second pass sets bit 9 of PRIM, so the same rectangle is drawn through drawing context 2.
  for (int prim : {6, 0x206}) {
    GS_NewList();
    GS_Begin(prim, 2, D_RGBAQ | D_XYZF2 << 4, 0, 2);
    GS_Color4iv(colour);
    GS_Vertex4iv(corners);
    GS_Color4iv(colour);
    GS_Vertex4iv(corners + 4);
    GS_End();
    GS_FlushList();
    // Waits for the transfer to finish before the next pass or the closing tag.
    sceGsSyncPath(0, 0);
  }
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

void DF_DrawSpriteCenter(const int32_t* centre, const int32_t* colour, const float* st, uint64_t tex0, int w, int h,
                         int z, int prim, int clipw, int cliph) {
  int32_t corners[8];
  // Rejection comes before the opening tag, so no scope is left open.
  if (!centred_corners(corners, centre, w, h, z, clipw, cliph)) return;
  yrbo_rq_tag(1, 0, RQ_TAG_POST, 0, 0, 0);
  DF_Draw2DSprite_ST(colour, corners, tex0, st, prim);
  sceGsSyncPath(0, 0);
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

void DF_DrawSpriteCenterLight(const int32_t* centre, const int32_t* colour, const float* st, uint64_t tex0, int w,
                              int h, int z, int prim, int clipw, int cliph) {
  int32_t corners[8];
  if (!centred_corners(corners, centre, w, h, z, clipw, cliph)) return;
  GS_NewList();
  texture_head(tex0);
  // In the layout of DF_SetAlphaRegister this is a 0, b 2, c 0, d 1: source times its alpha is
  // added to the destination.
  reg(R_ALPHA_1, 0x48);
  reg(R_TEST_1, 0x31FF1);
  // Unlike DF_Draw2DSprite_ST, this keeps the caller's low PRIM bits and only adds to them.
  st_sprite(prim | 0x16, colour, corners, st);
  GS_FlushList();
}

void DF_SetWorldScreenMatrix(float fov) {
  // fov is the full angle in degrees, so this is the tangent of its half: 90 gives 1 and a
  // distance of 256.
  const float t = std::tan(fov * 3.14159265358979f / 360.0f);
  float distance = t == 0.0f ? FLT_MAX : 256.0f / t;
  float aspect = 0.8f;
  // The hook receives pointers and may change both values, so it must run before the matrix is
  // built.
  if (hook_view_screen) hook_view_screen(2, &aspect, &distance);
  sceVu0ViewScreenMatrix(s_cockpit_matrix, distance, aspect, 0.5f, 2048.0f, 2048.0f, 0.0f, 16777215.0f, 1.0f,
                         65536.0f);
  std::memcpy(g_ps2_spr, s_cockpit_matrix, sizeof s_cockpit_matrix);
}

void DF_GetWorldScreenMatrix(float out[4][4]) { std::memcpy(out, s_cockpit_matrix, sizeof s_cockpit_matrix); }

void DF_SetPrimColor(const int32_t* colour) { std::memcpy(s_prim_colour, colour, sizeof s_prim_colour); }

void DF_DrawModel_TP2(StModel* model, Tp2ObjFunc* callback, void* data) {
  if (!model || !model->rest || !model->objects) return;
  const auto* recs = reinterpret_cast<const Tp2ObjSt*>(model->rest.get());
  yrbo_rq_tag(1, 0, RQ_TAG_HUD, 8, 8, 7);
  for (int i = 0; i < model->obj_num; ++i) {
    const int e = record_of(model, i);
    if (e < 0) continue;
    // Runs before the object's matrix is read, so a matrix the callback sets takes effect in this
    // draw.
    if (callback) callback(model, i, data);
    const ObjectSt& obj = model->objects.get()[i];
    if (!obj.mtx) continue;
    // gfxvu0_RotTransPers reads its matrix from these registers, so they must be loaded before the
    // object's strips are projected.
    sceVu0MulMatrix(g_vu0_macro.vf + VU0_MACRO_MATRIX, s_cockpit_matrix, *obj.mtx.get());
    const Tp2ObjSt& o = recs[e];
    const uint8_t* strip = o.list.get();
    for (int s = 0; strip && s < o.lists; ++s) {
      tp2_strip(o, strip);
      // A strip takes a 32-byte header and 32 bytes per vertex, of which tp2_strip reads the first
      // 16 * n: four vertices make 160 bytes.
      strip += 32 + 32 * rd16(strip);
    }
  }
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

void DF_FontSpriteKick(const int32_t* colour, const int32_t* corners, uint32_t tex0_lo, uint32_t tex0_hi,
                       const float* st, int prim, int setup) {
  const uint64_t tex0 = uint64_t(tex0_lo) | uint64_t(tex0_hi) << 32;
  yrbo_rq_tag(1, 0, RQ_TAG_TEXT, 11, 11, 7);
  GS_NewList();
  // With setup 0 the sprite draws with whatever texture, blend and test registers are already in
  // force, so a run of glyphs from one texture needs them only once.
  if (setup) {
    reg(R_TEXFLUSH, 0);
    reg(R_TEX0_1, tex0);
    reg(R_TEX2_1, tex0);
    reg(R_TEX1_1, 0);
    reg(R_CLAMP_1, 0);
    reg(R_TEXCLUT, 4);
    reg(R_ALPHA_1, 0x48);
    reg(R_TEST_1, 0x30000);
  }
  // prim is passed on unchanged, so the caller must include the sprite type and the texture bit.
  st_sprite(prim, colour, corners, st);
  GS_FlushList();
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}
