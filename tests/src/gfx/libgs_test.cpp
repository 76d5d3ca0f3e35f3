// GS packet lists through a real render queue (null backend): the frame's record list shows what
// each builder drew or sent.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/sdk/spr.h"
#include "runtime/plat/lowmem.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "src/gfx/draw.h"
#include "src/gfx/libgs.h"
#include "src/stat/numdraw.h"
#include "tests/support/log_capture.h"
#include "tests/support/rq_fresh.h"
#include "tests/support/rq_records.h"

namespace {

const RqRecHeader& hdr(uint32_t i) { return reinterpret_cast<const RqRecHeader*>(yrbo_rq()->rec->headers.data)[i]; }
const uint64_t* fld(uint32_t i) {
  return reinterpret_cast<const uint64_t*>(yrbo_rq()->rec->fields.data + hdr(i).field_offset);
}
uint32_t records() { return rq_rec_count(yrbo_rq()->rec); }
// Vertices of every DRAW record of the frame so far.
std::vector<RqVert> verts() {
  std::vector<RqVert> out;
  const auto* v = reinterpret_cast<const RqVert*>(yrbo_rq()->rec->verts.data);
  for (uint32_t i = 0; i < records(); ++i)
    if (hdr(i).type == RQ_REC_DRAW) out.insert(out.end(), v + hdr(i).first_vert, v + hdr(i).first_vert + hdr(i).nverts);
  return out;
}
uint32_t kicks() { return yrbo_rq()->frame_kicks; }

class GsLists : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_fresh();
    // Starts the list state afresh, so a test's first list lands in buffer 0. Tests that look into
    // PrimitiveBuffer(0) rely on it.
    GS_ListReset();
  }
  void TearDown() override { GS_ListReset(); }
};

// A logical coordinate is shifted left by the window shift and placed relative to 0x8000 minus the
// shifted window half size. The first two draw offsets then move the near corner and the next two
// the far corner, unshifted. In the third case x -4 gives 0x8000 - 4096 - 64 + 8, and the far x,
// -4 + 4 = 0, gives 0x8000 - 4096 + 16.
TEST_F(GsLists, LogicalCoordinatesFollowWindowShiftsAndDrawOffsets) {
  struct Case {
    int w, h, xs, ys;
    int off[4];
    int x, y, sw, sh;
    int32_t x0, y0, x1, y1;  // GS 1/16 pixel
  };
  for (const Case c : {Case{320, 224, 4, 3, {0, 0, 0, 0}, 0, 0, 640, 448, 0x8000 - 5120, 0x8000 - 1792, 0x8000 + 5120,
                            0x8000 + 1792},
                       Case{320, 224, 4, 4, {0, 0, 0, 0}, 10, 20, 1, 1, 0x8000 - 5120 + 160, 0x8000 - 3584 + 320,
                            0x8000 - 5120 + 176, 0x8000 - 3584 + 336},
                       Case{256, 112, 4, 3, {8, -8, 16, 24}, -4, 2, 4, 2, 0x8000 - 4096 - 64 + 8, 0x8000 - 896 + 16 - 8,
                            0x8000 - 4096 + 16, 0x8000 - 896 + 32 + 24}}) {
    SCOPED_TRACE(c.x);
    rq_fresh();
    GSX_SetWindowSize(c.w, c.h, c.xs, c.ys);
    GS_SetDrawOffset(c.off[0], c.off[1], c.off[2], c.off[3], 5);
    GS_NewList();
    GS_DrawSpriteS(c.x, c.y, c.sw, c.sh);
    GS_FlushList();
    // Both vertices at the far depth with fog 16.
    const uint32_t* b = PrimitiveBuffer(1 - PBuffID);
    // Packed XYZF2 holds both fields four bits up: 0xFFFFFF << 4 for depth and 16 << 4 for fog.
    EXPECT_EQ(std::vector<uint32_t>(b + 6, b + 8), (std::vector<uint32_t>{0xFFFFFF0, 0x100}));
    EXPECT_EQ(std::vector<uint32_t>(b + 10, b + 12), (std::vector<uint32_t>{0xFFFFFF0, 0x100}));
    const std::vector<RqVert> v = verts();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].x, c.x0);
    EXPECT_EQ(v[0].y, c.y0);
    EXPECT_EQ(v[1].x, c.x1);
    EXPECT_EQ(v[1].y, c.y1);
  }
  int out[5];
  GS_GetDrawOffset(out);
  EXPECT_EQ(std::vector<int>(out, out + 5), (std::vector<int>{8, -8, 16, 24, 5}));
}

// Sprite places and glyph widths come from the disc's tables: any value gives a sprite, its
// corners wrapping in 32 bits as the GS's registers do (never an overflow).
TEST_F(GsLists, CoordinatesFromTablesWrapAsTheGsDoes) {
  GSX_SetWindowSize(320, 224, 4, 3);
  GS_SetDrawOffset(0x7FFFFF00, 0x7FFFFF00, 0x7FFFFF00, 0x7FFFFF00, 0);
  // Their sum, 2390782604, is already beyond a signed 32-bit int before the shift by 4, so signed
  // arithmetic would overflow.
  constexpr int kFar = 386926850, kWide = 2003855754;
  const int32_t glyphs[2][4] = {{0, 0, kWide, 8}, {8, 0, kWide, 8}};
  GS_NewList();
  DF_RKSTAT_DrawSprite(kFar, kFar, 0.0f, 0.0f, kWide, kWide);
  GS_DrawSpriteS(kFar, kFar, kWide, kWide);
  GS_DrawSpriteEx(kFar, kFar, kWide, kWide, kWide, kWide, 0);
  DF_RKSTAT_DrawNumber2(kFar, 0, "0101", glyphs, 2, '0');
  GS_FlushList();
  const std::vector<RqVert> v = verts();
  // Three sprites give six vertices and the four digits of the number give eight.
  ASSERT_EQ(v.size(), 14u);
  // The far corner of the first sprite: (x + w) << 4 - window + offset + centre, modulo 2^32.
  const uint32_t x1 = (uint32_t(kFar) + uint32_t(kWide)) * 16u - 5120u + 0x7FFFFF00u + 0x8000u;
  // The GS keeps 16 bits of the coordinate, so the comparison is made on the low half.
  EXPECT_EQ(uint16_t(v[1].x), uint16_t(x1));
}

TEST_F(GsLists, FixedAndDirectSpritesIgnoreTheDrawOffsets) {
  GSX_SetWindowSize(320, 224, 4, 4);
  GS_SetDrawOffset(99, 99, 99, 99, 0);
  GS_NewList();
  // This builder works from a fixed origin and halves y before scaling: 11 becomes 5 in integer
  // division, then 5 * 16 = 80. The height of 80 is halved to 40 as well, while x and the width
  // keep their full scale.
  DF_RKSTAT_DrawSpriteC(36, 11, 1280, 80);  // 320 x 448 HUD space, extent in 1/16 pixel
  // Arguments are two corners in 1/16 pixel from the window's origin, not a position and a size.
  GS_DrawSpriteDirect(100, 200, 300, 400, 1, 2, 3, 4);
  GS_SetDrawOffset(0, 0, 0, 0, 0);
  // The extent is multiplied by the two scales: 10 * 16 * 1.5 = 240 across and 4 * 16 * 0.5 = 32
  // down.
  GS_DrawSpriteOS(0, 0, 10, 4, 1.5f, 0.5f);
  GS_FlushList();
  const std::vector<RqVert> v = verts();
  ASSERT_EQ(v.size(), 6u);
  const int32_t want[6][2] = {{0x7000 + 576, 0x7900 + 80}, {0x7000 + 576 + 1280, 0x7900 + 80 + 40},
                              {0x8000 - 5120 + 100, 0x8000 - 3584 + 200}, {0x8000 - 5120 + 300, 0x8000 - 3584 + 400},
                              {0x8000 - 5120, 0x8000 - 3584}, {0x8000 - 5120 + 240, 0x8000 - 3584 + 32}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(v[i].x, want[i][0]) << i;
    EXPECT_EQ(v[i].y, want[i][1]) << i;
  }
  EXPECT_EQ(v[3].u, 3);
}

TEST_F(GsLists, EmptyListKicksItsEndTagAndBuffersAlternate) {
  EXPECT_EQ(GS_FlushList(), 0);  // nothing open: nothing kicked
  EXPECT_EQ(kicks(), 0u);
  GS_NewList();
  EXPECT_EQ(GS_GetRest(), 256);
  GS_SetBlendMode(3);  // writes nothing
  EXPECT_EQ(GS_GetRest(), 256);
  // The return value tells an empty list from a filled one: 1 when just the end tag is sent, 0
  // both for a list with content and when no list was open.
  EXPECT_EQ(GS_FlushList(), 1);
  EXPECT_EQ(kicks(), 1u);
  EXPECT_EQ(yrbo_rq()->gif[2].tag[0], 0x8000u);  // the end tag went through path 3
  const auto* b0 = PrimitiveBuffer(0);
  EXPECT_EQ(std::vector<uint32_t>(b0, b0 + 4), (std::vector<uint32_t>{0x8000, 0, 0, 0}));
  // 256 quadwords are 4096 bytes, so the second buffer ends exactly at the end of the scratchpad
  // and has no slack for an overrun.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(PrimitiveBuffer(1)) + 4096, g_ps2_spr + PS2_SPR_SIZE);
  GS_NewList();
  GS_SetRGBA(1, 2, 3, 4);
  // A register write costs two quadwords, a GIF tag and its A+D data.
  EXPECT_EQ(GS_GetRest(), 254);
  EXPECT_EQ(GS_FlushList(), 0);
  EXPECT_EQ(PrimitiveBuffer(1)[4], 1u);  // the second list went into the second buffer
  EXPECT_EQ(records(), 0u);
}

TEST_F(GsLists, SettersWriteTheirRegistersWithTheirTagForms) {
  GS_NewList();
  GS_SetTEST_1(1, 6, 0x80, 1, 0, 0, 1, 2);
  GS_SetBlendMode(2);
  GS_SetCLAMP_1(2, 1, 3, 639, 4, 447);
  GS_SetTEX1_1(0x60, 0);
  GS_SetTEXA(0x10, 1, 0x80);
  const uint32_t* b = PrimitiveBuffer(0);
  // EOP form (TEST_1) and the PRE / PRIM 0 form without EOP (ALPHA_1).
  EXPECT_EQ(std::vector<uint32_t>(b, b + 8), (std::vector<uint32_t>{0x8001, 0x10000000, 0xE, 0, 0x5180D, 0, 0x47, 0}));
  // Here EOP is clear and bit 14 of the second word is PRE. Blend mode 2 becomes 0x42, which is (0
  // - Cs) * As + Cd.
  EXPECT_EQ(std::vector<uint32_t>(b + 8, b + 16), (std::vector<uint32_t>{1, 0x10004000, 0xE, 0, 0x42, 0, 0x42, 0}));
  GS_FlushList();
  const RqGsCtx& c = yrbo_rq()->gs_ctx[0];
  EXPECT_EQ(c.test, 0x5180Du);
  EXPECT_EQ(c.alpha, 0x42u);
  // CLAMP packs the wrap modes at bits 0 and 2, and the limits at 4, 14, 24 and 34.
  EXPECT_EQ(c.clamp, 2u | 1u << 2 | 3u << 4 | 639ull << 14 | 4ull << 24 | 447ull << 34);
  EXPECT_EQ(c.tex1, 0x60u);
  EXPECT_EQ(yrbo_rq()->gs_reg[0x3B], 0x10u | 1u << 15 | 0x80ull << 32);
}

TEST_F(GsLists, SpriteMirrorsAndTextureOffsets) {
  GSX_SetWindowSize(320, 224, 4, 4);
  GS_SetTextureOffset(1, 2, 3, 4);
  struct Case {
    int flags;
    uint16_t u0, v0, u1, v1;
  };
  // Texel coordinates in 1/16 steps with the four texture offsets added: the far u is 16 * (8 +
  // 32) + 3. A mirrored sprite swaps the finished values, so an offset travels with its texture
  // edge and not with the screen corner.
  const uint16_t U0 = 16 * 8 + 1, V0 = 16 * 4 + 2, U1 = 16 * 40 + 3, V1 = 16 * 20 + 4;
  for (const Case c : {Case{0, U0, V0, U1, V1}, Case{1, U1, V0, U0, V1}, Case{2, U0, V1, U1, V0},
                       Case{3, U1, V1, U0, V0}}) {
    SCOPED_TRACE(c.flags);
    rq_fresh();
    GS_NewList();
    GS_DrawSpriteEx(0, 0, 8, 4, 32, 16, c.flags);
    GS_FlushList();
    const std::vector<RqVert> v = verts();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].u, c.u0);
    EXPECT_EQ(v[0].v, c.v0);
    EXPECT_EQ(v[1].u, c.u1);
    EXPECT_EQ(v[1].v, c.v1);
  }
  // Float texture corners saturate; HUD sprites span u..u + w.
  rq_fresh();
  GS_NewList();
  GS_DrawSpriteD(0, 0, 10, 10, 2.5f, 1.0f, 5.0f, 8.0f, 0);
  DF_RKSTAT_DrawSprite(0, 0, 20.0f, 194.0f, 10, 8);
  GS_FlushList();
  const std::vector<RqVert> v = verts();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].u, 40);
  EXPECT_EQ(v[1].v, 128);
  EXPECT_EQ(v[2].u, 320);
  EXPECT_EQ(v[3].u, 480);
  EXPECT_EQ(v[3].v, 16 * 202);
}

// The strip form advances in steps of 1024, or 64 pixels, and ignores a remainder. Widths 1024 and
// 2047 both make one step: four strip vertices, two triangles, six recorded vertices. 2048 makes
// two steps and twelve. A width below one step, or a negative one, draws nothing.
TEST_F(GsLists, RectangleStripsNeedOneStepAndSpriteBuildersColour) {
  const int32_t rgba[4] = {10, 20, 30, 40}, uv[4] = {0, 0, 256, 64};
  struct Case {
    int32_t width;
    uint32_t verts;  // recorded: a strip of 2k vertices makes 2k - 2 triangles
  };
  for (const Case c : {Case{1000, 0}, Case{1024, 6}, Case{2047, 6}, Case{2048, 12}, Case{-2048, 0}}) {
    SCOPED_TRACE(c.width);
    rq_fresh();
    const int32_t rect[2][4] = {{0x7000, 0x7000, 0, 0}, {0x7000 + c.width, 0x7400, 0, 0}};
    GS_NewList();
    GS_DrawRectStripUvN(rect, uv, rgba, 1, 1);
    GS_FlushList();
    EXPECT_EQ(rq_record_totals().verts, c.verts);
  }
  // The ST form still draws one pair for a narrow rectangle: a lone pair makes no triangle.
  rq_fresh();
  const int32_t narrow[2][4] = {{0x7000, 0x7000, 0, 0}, {0x7100, 0x7400, 0, 0}};
  const float st[4] = {0, 0, 1, 1};
  GS_NewList();
  const int before = GS_GetRest();
  GS_DrawRectStripStN(narrow, st, rgba, 1, 0);
  // One tag plus two vertices of three quadwords each, so the pair really is written even though
  // it draws nothing.
  EXPECT_EQ(before - GS_GetRest(), 7);
  GS_DrawRectUvN(narrow, uv, rgba, 0, 0);
  GS_DrawBlack(0, 0, 10, 10, 77);
  GS_FlushList();
  const std::vector<RqVert> v = verts();
  // Two vertices each from the UV rectangle and the black sprite. The narrow strip adds none,
  // which is why v[0] already belongs to the rectangle.
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].r, 10);
  EXPECT_EQ(v[1].x, 0x7100);
  EXPECT_EQ(v[3].a, 77);
  EXPECT_EQ(v[3].r, 0);
}

TEST_F(GsLists, RawPrimitivesAndNoKick) {
  GS_NewList();
  const int32_t c[4] = {128, 64, 32, 128}, a[4] = {0x7000, 0x7000, 0, 0}, b[4] = {0x7100, 0x7100, 0, 0};
  // The register list 0x41 is read from its low nibble up, so colour must be written before
  // position for each vertex.
  GS_Begin(6, 2, 0x41, 0, 2);  // sprite: RGBAQ, XYZF2
  GS_Color4iv(c);
  GS_Vertex4iv(a);
  GS_Color4iv(c);
  GS_Vertex4iv(b);
  // Acts on the vertex written last, so it has to follow the vertex it is meant to silence.
  GS_NoKick();
  GS_End();
  // Quadword 0 is the tag and 1 to 4 hold the two colour and position pairs, so this is the last
  // word of the second position, where bit 15 suppresses the drawing kick. A sprite missing its
  // second kick is not drawn.
  EXPECT_EQ(PrimitiveBuffer(0)[4 * 5 - 1], 0x8000u);  // the drawing kick of the last vertex is off
  GS_FlushList();
  EXPECT_EQ(rq_record_totals().draws, 0u);
  rq_fresh();
  GS_NewList();
  GS_Begin(6, 2, 0x41, 0, 2);
  for (const int32_t* p : {a, b}) {
    GS_Color4iv(c);
    GS_Vertex4iv(p);
  }
  GS_End();
  GS_FlushList();
  EXPECT_EQ(rq_record_totals().verts, 2u);
}

// Byte counts follow the bits per pixel: 16 x 18 at 4 bits is 144 bytes, at 8 bits 288, and 4 x 8
// at 24 bits is 96. Format 0x0A yields no bytes, and then nothing at all may be written to the
// list.
TEST_F(GsLists, LoadImageCarriesItsFormatsBytes) {
  alignas(16) static uint8_t image[16 * 18];
  for (size_t i = 0; i < sizeof image; ++i) image[i] = uint8_t(i * 3);
  struct Case {
    int psm, w, h;
    uint32_t bytes;
  };
  for (const Case c : {Case{0x14, 16, 18, 144}, Case{0x13, 16, 18, 288}, Case{0x00, 8, 9, 288}, Case{0x01, 4, 8, 96},
                       Case{0x0A, 16, 18, 0}}) {
    SCOPED_TRACE(c.psm);
    rq_fresh();
    GS_NewList();
    GS_LoadImage(image, 0x2000, c.psm, c.w, c.h);
    // Six quadwords of setup plus the data rounded up to whole quadwords: 144 bytes take 9, so 15
    // in all.
    EXPECT_EQ(256 - GS_GetRest(), c.bytes ? 6 + int(c.bytes + 15) / 16 : 0);
    GS_FlushList();
    if (!c.bytes) {
      EXPECT_EQ(records(), 0u);
      continue;
    }
    ASSERT_EQ(records(), 1u);
    EXPECT_EQ(hdr(0).type, RQ_REC_UPLOAD);
    EXPECT_EQ(fld(0)[0], 0x2000u);
    EXPECT_EQ(fld(0)[1], 1u);
    EXPECT_EQ(fld(0)[5], uint64_t(c.w));
    EXPECT_EQ(fld(0)[6], uint64_t(c.h));
    EXPECT_EQ(yrbo_rq()->rec->data.used, c.bytes);
    EXPECT_EQ(std::memcmp(yrbo_rq()->rec->data.data, image, c.bytes), 0);
  }
  // A local copy records its source and destination.
  rq_fresh();
  GS_NewList();
  GS_BitBlt(0x100, 4, 0, 1, 2, 0x200, 8, 1, 3, 4, 64, 32);
  GS_FlushList();
  ASSERT_EQ(records(), 1u);
  EXPECT_EQ(hdr(0).type, RQ_REC_COPY);
  // The call names the source first, but the record stores the destination first.
  EXPECT_EQ(std::vector<uint64_t>(fld(0), fld(0) + 13),
            (std::vector<uint64_t>{0x200, 8, 1, 3, 4, 0x100, 4, 0, 1, 2, 0, 64, 32}));
}

TEST_F(GsLists, OverfullListDropsWholeWritesAndStaysInItsBuffer) {
  // The second buffer ends at the scratchpad's end: writes that do not fit go, the end tag stays.
  GS_FlushList();
  GS_NewList();
  GS_FlushList();
  ASSERT_EQ(PBuffID, 1);
  LogCapture log;
  GSX_SetWindowSize(320, 224, 4, 4);
  GS_NewList();
  for (int i = 0; i < 60; ++i) GS_DrawSprite(i, 0, 0, 0, 4, 4);  // 5 quadwords each
  // A write is accepted only if a quadword remains for the end tag. After 50 sprites 6 are free,
  // so one more fits and leaves 1; the other nine are dropped whole.
  EXPECT_EQ(GS_GetRest(), 256 - 51 * 5);
  EXPECT_EQ(GS_ListDropped(), 9);
  alignas(16) static uint8_t image[4096];
  GS_LoadImage(image, 0, 0, 32, 32);  // 4 KB: never fits
  GS_SetRGBA(1, 1, 1, 1);             // would leave no room for the end tag
  GS_Begin(6, 2, 0x4, 0, 1);          // dropped, and its vertices with it
  const int32_t p[4] = {0x7000, 0x7000, 0, 0};
  GS_Vertex4iv(p);
  // With its GS_Begin dropped this must not reach back to the last sprite that did fit, whose
  // closing vertex would lose its kick. The count of 51 * 2 vertices below would show it.
  GS_NoKick();
  GS_End();
  EXPECT_EQ(GS_GetRest(), 1);
  // Nine sprites, the image, the colour and the GS_Begin. The calls inside the dropped primitive
  // are not counted on their own.
  EXPECT_EQ(GS_ListDropped(), 12);
  GS_FlushList();
  const uint32_t* end = PrimitiveBuffer(1) + 4 * 255;
  EXPECT_EQ(std::vector<uint32_t>(end, end + 4), (std::vector<uint32_t>{0x8000, 0, 0, 0}));
  EXPECT_EQ(rq_record_totals().verts, 51u * 2);
  // Twelve dropped writes give a single log line, so an overfull list does not flood the log.
  EXPECT_EQ(log.starting("libgs: ").size(), 1u);
  // A caller's buffer keeps the same bound.
  static struct {
    alignas(16) uint32_t list[2][GS_LIST_QWC * 4];
    uint8_t guard[64];
  } own;
  std::memset(own.guard, 0xA5, sizeof own.guard);
  GS_NewListEx(own.list[0], own.list[1]);
  // 200 writes of two quadwords would need 400. After 127 of them two quadwords are left, and
  // another write would take the end tag's place.
  for (int i = 0; i < 200; ++i) GS_SetTEXFLUSH();
  GS_FlushList();
  for (uint8_t g : own.guard) ASSERT_EQ(g, 0xA5);
  // 127 writes of two quadwords, then the end tag.
  EXPECT_EQ(std::vector<uint32_t>(own.list[0] + 4 * 254, own.list[0] + 4 * 255), (std::vector<uint32_t>{0x8000, 0, 0, 0}));
}

TEST_F(GsLists, TransfersOpenTheirScopes) {
  alignas(16) static uint8_t image[64 * 4 * 4];
  // No list is opened around this call: the transfer sends itself, and its record is there as soon
  // as it returns.
  DF_LoadImageEx(image, 0x3A00, 1, 0, 0, 2, 64, 4);
  ASSERT_EQ(records(), 1u);
  EXPECT_EQ(hdr(0).type, RQ_REC_UPLOAD);
  EXPECT_EQ(hdr(0).tag.kind, RQ_TAG_UPLOAD);
  EXPECT_EQ(hdr(0).tag.id, 0u);
  EXPECT_EQ(hdr(0).tag.detail, 0x3A00u);
  EXPECT_EQ(hdr(0).tag.group, 9u);
  EXPECT_EQ(fld(0)[4], 2u);  // destination y
  alignas(16) static uint8_t back[64 * 4 * 4];
  EXPECT_EQ(DF_StoreImage(back, 0x1180, 0, 0, 0, 64, 4), 0);
  uint32_t rb = 0;
  for (uint32_t i = 0; i < records(); ++i)
    if (hdr(i).type == RQ_REC_READBACK) {
      rb = i;
      break;
    }
  // Record 0 is the upload from above, so index 0 can stand for no readback found.
  ASSERT_NE(rb, 0u);
  EXPECT_EQ(hdr(rb).tag.kind, RQ_TAG_READBACK);
  EXPECT_EQ(hdr(rb).tag.detail, 0x1180u);
  EXPECT_EQ(fld(rb)[0], 0x1180u);
  EXPECT_EQ(fld(rb)[1], 1u);
  // Both transfers must close the tag scope they opened, or later records would inherit their
  // tags.
  EXPECT_EQ(yrbo_rq()->tag_depth, 0);
}

}  // namespace
