// Primitive batches on the CPU: kinds, the post-processing fix-ups, vertex emission per class,
// the rows a batch touches, its channels and the batch record filled from a DRAW key.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "runtime/rq/rq_batch.h"
#include "runtime/rq/rq_rec.h"
#include "runtime/rq/rq_tag.h"
#include "runtime/rq/rq_tex_int.h"

namespace {

// Positions and texel coordinates are fixed point with 4 fraction bits, so x 320 is pixel 20 and u
// 16 is texel 1. S, T and Q hold the float bits of 0.25, 0.5 and 2.0, values that tell a vertex
// using them from one using u and v.
RqVert vtx(int32_t x, int32_t y, uint32_t z = 0, uint8_t r = 0, uint16_t u = 0, uint16_t v = 0) {
  RqVert p{};
  p.x = x;
  p.y = y;
  p.z = z;
  p.r = r;
  p.u = u;
  p.v = v;
  p.s = std::bit_cast<uint32_t>(0.25f);
  p.t = std::bit_cast<uint32_t>(0.5f);
  p.q = std::bit_cast<uint32_t>(2.0f);
  return p;
}

// Collects what rqb_emit writes. The box starts inverted (minimum 1e9, maximum -1e9) so the first
// vertex sets both ends. out() hands over pointers into this object, so it must outlive the emit
// call, and the transform stays null unless a test sets it.
struct Out {
  std::vector<RqGpuVert> v = std::vector<RqGpuVert>(16);
  uint32_t n = 0;
  float bb[4] = {1e9f, 1e9f, -1e9f, -1e9f};
  RqVtxOut out() { return RqVtxOut{v.data(), &n, bb, nullptr}; }
};

// Packs the bounds 16 bits apart in the order x0, x1, y0, y1. Both ends are inclusive: rows 4 to 9
// come back from rqb_rows as 4 up to 10.
uint64_t scissor(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
  return x0 | static_cast<uint64_t>(x1) << 16 | static_cast<uint64_t>(y0) << 32 |
         static_cast<uint64_t>(y1) << 48;
}

TEST(RqBatchKinds, PrimitiveAndScaleKinds) {
  EXPECT_EQ(rqb_prim_kind(RQ_CLS_POINT, 4), RQ_PRIM_POINTS);
  EXPECT_EQ(rqb_prim_kind(RQ_CLS_LINE, 1), RQ_PRIM_LINES);
  // Above scale 1 a line is drawn as a widened quad, so its kind has to agree with the six
  // vertices rqb_emit produces for it.
  EXPECT_EQ(rqb_prim_kind(RQ_CLS_LINE, 2), RQ_PRIM_TRIANGLES);
  EXPECT_EQ(rqb_prim_kind(RQ_CLS_TRI, 1), RQ_PRIM_TRIANGLES);
  EXPECT_EQ(rqb_prim_kind(RQ_CLS_SPRITE, 1), RQ_PRIM_TRIANGLES);
  RqOptions o{};
  RqKickTag hud{RQ_TAG_HUD, 0, 0, 0, 0}, menu{RQ_TAG_MENU, 0, 0, 0, 0}, model{RQ_TAG_MODEL, 0, 0, 0, 0};
  EXPECT_EQ(rqb_scale_kind(&o, 3, &hud, RQ_CLS_SPRITE), 0u);  // no 2D layout
  o.layout_2d = 1;
  // HUD batches scale even as triangles, menu batches as sprites but not as triangles. Zero means
  // no 2D scaling, which is also the answer at scale 1.
  EXPECT_EQ(rqb_scale_kind(&o, 3, &hud, RQ_CLS_TRI), 3u);
  EXPECT_EQ(rqb_scale_kind(&o, 1, &hud, RQ_CLS_TRI), 0u);
  EXPECT_EQ(rqb_scale_kind(&o, 2, &menu, RQ_CLS_SPRITE), 2u);
  EXPECT_EQ(rqb_scale_kind(&o, 2, &menu, RQ_CLS_TRI), 0u);
  EXPECT_EQ(rqb_scale_kind(&o, 2, &model, RQ_CLS_SPRITE), 0u);
}

TEST(RqBatchPostFix, UnchangedDestinationAndPlainCopyRewrites) {
  uint64_t key[RQK_WORDS] = {};
  key[RQK_ATTR] = 0x40;                            // ABE
  key[RQK_ALPHA] = 0x2A | (0x33ull << 32);         // A 2, B 2, C 2, D 0, FIX 0x33
  RqKickTag post{RQ_TAG_POST, 300, 0, 5, 0};
  // The result is 0 although the key was rewritten, so it doesn't report a change. In this test it
  // is 1 just for the sprite copy below.
  EXPECT_EQ(rqb_post_fix(key, &post, RQ_CLS_TRI), 0);
  // With A equal to B the product drops out and D alone decides the colour: 0x2A yields the
  // source, 0x65 yields the destination, so the draw leaves the colour as it was.
  EXPECT_EQ(key[RQK_ALPHA], 0x65 | (0x33ull << 32));  // A = B = D = Cd, C kept
  key[RQK_ALPHA] = 0x2A;
  RqKickTag other{RQ_TAG_POST, 3, 0, 0, 1};        // group 1: not a rewrite
  EXPECT_EQ(rqb_post_fix(key, &other, RQ_CLS_TRI), 0);
  EXPECT_EQ(key[RQK_ALPHA], 0x2Au);
  RqKickTag copy{RQ_TAG_POST, 0, 0, 0x1180, 9};
  key[RQK_ATTR] = 0x40 | 0x10 | 0x100;             // ABE, TME, FST
  key[RQK_TEX0] = 0x1180;
  EXPECT_EQ(rqb_post_fix(key, &copy, RQ_CLS_TRI), 0);  // sprites only
  EXPECT_EQ(rqb_post_fix(key, &copy, RQ_CLS_SPRITE), 1);
  // 0x64 has A = B = Cd and D = Cs, so the blend gives the source unchanged whatever the factor.
  // FIX becomes 0x80, which is 1.0 in GS terms.
  EXPECT_EQ(key[RQK_ALPHA], 0x64 | (0x80ull << 32));
  key[RQK_ATTR] = 0x10 | 0x100;                    // without ABE nothing applies
  key[RQK_ALPHA] = 0;
  EXPECT_EQ(rqb_post_fix(key, &copy, RQ_CLS_SPRITE), 0);
  EXPECT_EQ(key[RQK_ALPHA], 0u);
  // The sprite moves so that its first vertex lies half a pixel before its texel.
  RqVert v[2] = {vtx(100, 200, 0, 0, 168, 40), vtx(260, 360)};
  // The shift comes from the first vertex: x goes to 168 - 8 = 160 and y to 40 - 8 = 32. The
  // second vertex moves by the same +60 and -168, so the sprite keeps its size.
  rqb_post_move(v);
  EXPECT_EQ(v[0].x, 160);
  EXPECT_EQ(v[0].y, 32);
  EXPECT_EQ(v[1].x, 320);
  EXPECT_EQ(v[1].y, 192);
}

TEST(RqBatchEmit, SpriteCornersAndRows) {
  Out o;
  RqVert v[2] = {vtx(0, 0, 5, 10, 16, 32), vtx(320, 224, 9, 20, 48, 64)};
  rqb_emit(o.out(), RQ_CLS_SPRITE, 1, 1, v, nullptr);
  ASSERT_EQ(o.n, 6u);
  // Two triangles share the diagonal from (20, 0) to (0, 14).
  const float cx[6] = {0, 20, 0, 20, 20, 0}, cy[6] = {0, 0, 14, 0, 14, 14};
  for (int i = 0; i < 6; i++) {
    EXPECT_FLOAT_EQ(o.v[i].x, cx[i]);
    EXPECT_FLOAT_EQ(o.v[i].y, cy[i]);
    EXPECT_EQ(o.v[i].z, 9u);  // the second vertex's Z, colour and q
    EXPECT_EQ(o.v[i].r, 20);
    EXPECT_FLOAT_EQ(o.v[i].q, 1.0f);
    // With FST the coordinates are u and v divided by 16 (16 and 48 give 1 and 3), and q is 1 so
    // that a perspective divide changes nothing.
    EXPECT_FLOAT_EQ(o.v[i].s, cx[i] == 0 ? 1.0f : 3.0f);
    EXPECT_FLOAT_EQ(o.v[i].t, cy[i] == 0 ? 2.0f : 4.0f);
  }
  EXPECT_FLOAT_EQ(o.bb[0], 0);
  EXPECT_FLOAT_EQ(o.bb[1], 0);
  EXPECT_FLOAT_EQ(o.bb[2], 20);
  EXPECT_FLOAT_EQ(o.bb[3], 14);
  uint64_t key[RQK_WORDS] = {};
  key[RQK_SCISSOR] = scissor(0, 639, 0, 447);
  int32_t y0 = 0, y1 = 0;
  EXPECT_EQ(rqb_rows(key, o.bb, &y0, &y1), 1);
  EXPECT_EQ(y0, 0);
  // The end row is exclusive and lies past the box's bottom edge at 14: the range may be wider
  // than the sprite, and the scissor then trims it.
  EXPECT_EQ(y1, 16);
  key[RQK_SCISSOR] = scissor(0, 639, 4, 9);
  EXPECT_EQ(rqb_rows(key, o.bb, &y0, &y1), 1);
  EXPECT_EQ(y0, 4);
  EXPECT_EQ(y1, 10);
  key[RQK_SCISSOR] = scissor(0, 639, 20, 30);       // rows below the box: nothing
  EXPECT_EQ(rqb_rows(key, o.bb, &y0, &y1), 0);
  key[RQK_SCISSOR] = scissor(5, 4, 0, 447);         // empty scissor
  EXPECT_EQ(rqb_rows(key, o.bb, &y0, &y1), 0);
  // The full scissor is put back so that the zero below can come just from the depth test, which
  // no pixel passes.
  key[RQK_SCISSOR] = scissor(0, 639, 0, 447);
  key[RQK_TEST] = 0x10000;                          // ZTE with ZTST NEVER
  EXPECT_EQ(rqb_rows(key, o.bb, &y0, &y1), 0);
}

TEST(RqBatchEmit, LinesPointsAndTriangles) {
  RqVert line[2] = {vtx(16, 80, 1, 1), vtx(160, 80, 2, 2)};
  Out thin;
  rqb_emit(thin.out(), RQ_CLS_LINE, 1, 0, line, nullptr);
  ASSERT_EQ(thin.n, 2u);
  EXPECT_FLOAT_EQ(thin.v[0].s, 0.25f);  // S, T, Q as recorded without FST
  EXPECT_FLOAT_EQ(thin.v[0].q, 2.0f);
  // At scale 2 a horizontal line is a quad one pixel high: two triangles.
  Out wide;
  rqb_emit(wide.out(), RQ_CLS_LINE, 2, 0, line, nullptr);
  ASSERT_EQ(wide.n, 6u);
  // The line runs along y 5 from x 1 to 10, so half a pixel on either side gives 4.5 and 5.5. Each
  // end's pair of corners keeps that end's colour.
  const float ys[6] = {4.5f, 5.5f, 5.5f, 4.5f, 5.5f, 4.5f}, xs[6] = {1, 1, 10, 1, 10, 10};
  const uint8_t rs[6] = {1, 1, 2, 1, 2, 2};
  for (int i = 0; i < 6; i++) {
    EXPECT_FLOAT_EQ(wide.v[i].x, xs[i]) << i;
    EXPECT_FLOAT_EQ(wide.v[i].y, ys[i]) << i;
    EXPECT_EQ(wide.v[i].r, rs[i]) << i;
  }
  // A steep line is widened in x.
  RqVert steep[2] = {vtx(80, 0), vtx(96, 160)};
  Out s;
  // The line covers 1 pixel in x and 10 in y, so x 5 becomes 4.5 and 5.5. The width stays one GS
  // pixel at scale 3 too.
  rqb_emit(s.out(), RQ_CLS_LINE, 3, 0, steep, nullptr);
  EXPECT_FLOAT_EQ(s.v[0].x, 4.5f);
  EXPECT_FLOAT_EQ(s.v[1].x, 5.5f);
  EXPECT_FLOAT_EQ(s.v[0].y, 0.0f);
  // Triangles take re-projected offsets; points are one vertex.
  RqVert tri[3] = {vtx(0, 0), vtx(32, 0), vtx(0, 32)};
  // One x, y pair per vertex, in pixels rather than sixteenths.
  const float repro[6] = {0.5f, 0, 0, 0.25f, 0, 0};
  Out t;
  RqXform xf{1, 10.0f, 0.5f, 0, 0, 1};
  RqVtxOut to = t.out();
  to.xf = &xf;
  rqb_emit(to, RQ_CLS_TRI, 1, 0, tri, repro);
  ASSERT_EQ(t.n, 3u);
  // The offset is applied before the transform: x 0 becomes 0.5, then 10 - 9.5 * 0.5 = 5.25.
  // Adding it afterwards would give 5.5.
  EXPECT_FLOAT_EQ(t.v[0].x, 10.0f + (0.5f - 10.0f) * 0.5f);  // widescreen x transform
  EXPECT_FLOAT_EQ(t.v[1].y, 0.25f);
  Out p;
  rqb_emit(p.out(), RQ_CLS_POINT, 2, 1, tri, nullptr);
  EXPECT_EQ(p.n, 1u);
  Out none;
  rqb_emit(none.out(), RQ_CLS_NONE, 1, 0, tri, nullptr);
  EXPECT_EQ(none.n, 0u);
}

TEST(RqBatchFill, ChannelsAndDepthUse) {
  struct Case {
    uint32_t psm, fbmsk;
    uint32_t ch[4];
  } cases[] = {
      {0x00, 0x00000000, {1, 1, 1, 1}}, {0x00, 0xFFFFFFFF, {0, 0, 0, 0}},
      {0x00, 0xFF00FF00, {1, 0, 1, 0}}, {0x00, 0x80000000, {1, 1, 1, 1}},
      {0x01, 0x00000000, {1, 1, 1, 0}}, {0x31, 0x00000000, {1, 1, 1, 0}},
      {0x02, 0x7F000000, {1, 1, 1, 1}}, {0x02, 0x80000000, {1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    uint64_t key[RQK_WORDS] = {};
    key[RQK_FRAME] = static_cast<uint64_t>(c.psm) << 24 | static_cast<uint64_t>(c.fbmsk) << 32;
    uint32_t ch[4];
    rqb_channels(key, ch);
    for (int i = 0; i < 4; i++) EXPECT_EQ(ch[i], c.ch[i]) << std::hex << c.psm << " " << c.fbmsk << " " << i;
  }
  uint64_t key[RQK_WORDS] = {};
  EXPECT_EQ(rqb_depth_used(key), 0);                // no ZTE
  key[RQK_TEST] = 0x10000 | (1u << 17);              // ALWAYS, writes
  EXPECT_EQ(rqb_depth_used(key), 1);
  key[RQK_ZBUF] = 1ull << 32;                        // ALWAYS with ZMSK: untouched
  EXPECT_EQ(rqb_depth_used(key), 0);
  // ZMSK is still set here, so the comparison alone is enough to need the depth buffer.
  key[RQK_TEST] = 0x10000 | (2u << 17);              // GEQUAL reads it
  EXPECT_EQ(rqb_depth_used(key), 1);
}

TEST(RqBatchFill, EveryWordFromTheKey) {
  uint64_t key[RQK_WORDS] = {};
  key[RQK_ATTR] = 0x8 | 0x10 | 0x20 | 0x40 | 0x100;
  key[RQK_FRAME] = 0x02000000ull | 0x0000FF00ull << 32;             // PSMCT16, green masked
  key[RQK_ZBUF] = 0x01000000ull;                                    // PSMZ24
  key[RQK_TEST] = 1 | 6 << 1 | 0x40 << 4 | 2 << 12 | 0x10000 | 3 << 17;
  key[RQK_ALPHA] = (0 | 1 << 2 | 2 << 4 | 1 << 6) | 0x77ull << 32;
  key[RQK_FBA] = 1;
  // TW 3 means a width of 8. TH 11 would mean 2048, yet the height words expected below are 1024.
  key[RQK_TEX0] = 0x1180 | 3ull << 26 | 11ull << 30 | 1ull << 34 | 2ull << 35;
  key[RQK_TEX1] = 0x20;
  key[RQK_CLAMP] = 2 | 3 << 2 | 5 << 4 | 9 << 14 | 3ull << 24 | 7ull << 34;
  key[RQK_TEXA] = 0x11 | 0x8000 | 0x99ull << 32;
  key[RQK_FOGCOL] = 0x123456;
  key[RQK_SCISSOR] = scissor(1, 600, 2, 400);
  RqOptions o{};
  o.tex_sample = 4;
  const RqTexUse tex{77, 0, 2, 8, 1024, 1};
  RqBatch b;
  rqb_fill(&b, key, RQ_PRIM_TRIANGLES, 0, 0, &o, 3, 4, 640, 448, &tex, 100, 60);
  // The record is compared as consecutive 32-bit words, so inserting or reordering a field in
  // RqBatch shifts the indices in want.
  const uint32_t* w = reinterpret_cast<const uint32_t*>(&b);
  // Words 4 to 7 hold the scissor as corners x0, y0, x1, y1, not in the register's order. Words 51
  // to 54 are the channel switches, with green off because of FBMSK.
  const uint32_t want[57] = {3, 4, 640, 448, 1, 2, 600, 400, 2, 100, 60, 1, 1, 1, 1,
                             77, 0, 2, 8, 1024, 1, 2, 1, 8, 1024, 2, 3, 5, 9, 3, 7,
                             0x11, 0x99, 1, 1, 0x123456, 1, 0, 1, 2, 1, 0x77, 1,
                             1, 6, 0x40, 2, 1, 3, 0, 0xFFFFFF, 1, 0, 1, 1, 0, 4};
  for (int i = 0; i < 57; i++) EXPECT_EQ(w[i], want[i]) << "word " << i;
  // ATST ALWAYS is no test; without ZTE the depth test reads ALWAYS; live targets never get the
  // anisotropic sample value.
  key[RQK_TEST] = 1 | 1 << 1;
  // The second field marks a live target here. The options still ask for sample value 4, but the
  // batch gets 0.
  const RqTexUse live{5, 1, 0, 1024, 1024, 2};
  rqb_fill(&b, key, RQ_PRIM_TRIANGLES, 0, 0, &o, 3, 0, 640, 448, &live, 0, 6);
  EXPECT_EQ(b.ate, 0u);
  EXPECT_EQ(b.ztst, 1u);
  EXPECT_EQ(b.sample, 0u);
  EXPECT_EQ(b.texel_scale, 2u);
}

}  // namespace
