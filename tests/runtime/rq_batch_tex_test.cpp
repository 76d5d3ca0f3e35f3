// The pending batch on the CPU test backend: DRAW records collected while their state stays equal,
// flushed into one backend draw over surfaces prepared for the rows drawn; breaks on a state
// change or a full vertex request; overlap tests; nothing drawn into a fully masked frame.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/rq/rq_batch.h"
#include "runtime/rq/rq_rec.h"
#include "runtime/rq/rq_tex_int.h"
#include "tests/support/rq_cpu_backend.h"

namespace {

std::vector<RqBatch> g_batches;

void record_draw(void* s, const RqBatch* b) {
  g_batches.push_back(*b);
  rq_backend_cpu.draw(s, b);
}

constexpr uint64_t FRAME_640 = 10ull << 16;  // FBP 0, FBW 10, PSMCT32, FBMSK 0
constexpr uint64_t SCISSOR_640 = 639ull << 16 | 447ull << 48;

class Batches : public ::testing::Test {
 protected:
  void SetUp() override {
    g_batches.clear();
    be_ = rq_backend_cpu;
    be_.draw = record_draw;
    rq_backend_install(&be_);
    RqOptions o{};
    o.post_fix = 1;
    rq_ = rq_create(&o);
    rq_backend_install(nullptr);
    ASSERT_NE(rq_, nullptr);
    ASSERT_NE(rq_->tex, nullptr);
    t_ = rq_->tex;
  }
  void TearDown() override { rq_destroy(rq_); }
  // A DRAW record's fields: the key, then nprim, nvert and vu_in.
  static std::vector<uint64_t> fields(uint32_t nprim, uint32_t nvp, uint64_t attr = 0,
                                      uint64_t frame = FRAME_640) {
    std::vector<uint64_t> f(21, 0);
    f[RQK_ATTR] = attr;
    f[RQK_FRAME] = frame;
    f[RQK_SCISSOR] = SCISSOR_640;
    f[RQK_WORDS] = nprim;
    f[RQK_WORDS + 1] = nprim * nvp;
    return f;
  }
  static RqVert vert(int32_t x, int32_t y) {
    RqVert v{};
    v.x = x;
    v.y = y;
    v.a = 0x80;
    return v;
  }
  void draw(uint32_t cls, const std::vector<uint64_t>& f, const std::vector<RqVert>& v,
            RqKickTag tag = {}, uint32_t p0 = 0) {
    RqRecHeader h{};
    h.type = RQ_REC_DRAW;
    h.cls = static_cast<uint8_t>(cls);
    h.tag = tag;
    h.nverts = static_cast<uint32_t>(v.size());
    do_draw(rq_, &h, f.data(), v.data(), p0);
  }
  RqBackend be_{};
  Rq* rq_ = nullptr;
  RqTex* t_ = nullptr;
};

// Records that differ only in their kick tag share one batch; the flush prepares the frame's
// surface over the rows the sprites cover and draws once.
TEST_F(Batches, EqualStateRecordsShareOneDraw) {
  draw(RQ_CLS_SPRITE, fields(1, 2), {vert(0, 0), vert(320, 224)}, RqKickTag{RQ_TAG_HUD, 0, 0, 1, 0});
  draw(RQ_CLS_SPRITE, fields(1, 2), {vert(0, 0), vert(160, 160)}, RqKickTag{RQ_TAG_TEXT, 0, 0, 2, 0});
  EXPECT_EQ(t_->nvert, 12u);
  EXPECT_TRUE(g_batches.empty());
  flush(rq_);
  ASSERT_EQ(g_batches.size(), 1u);
  const RqBatch& b = g_batches[0];
  EXPECT_EQ(b.count, 12u);
  EXPECT_EQ(b.prim, RQ_PRIM_TRIANGLES);
  EXPECT_GT(b.color, 0);
  EXPECT_EQ(b.depth, 0);
  EXPECT_EQ(b.width, 640);
  EXPECT_EQ(b.height, 1024);
  EXPECT_EQ(t_->nvert, 0u);
  EXPECT_EQ(t_->n.flushes, 1u);
  EXPECT_EQ(t_->n.draws, 1u);
  EXPECT_EQ(t_->n.prims, 2u);
  const Surface* s = surf_get(rq_, 0, 10, 0, 0);
  EXPECT_EQ(s->target, b.color);
  EXPECT_EQ(s->used_height, 16);  // rows up to trunc(14) + 2
  flush(rq_);                      // nothing pending: nothing drawn
  EXPECT_EQ(g_batches.size(), 1u);
}

// A different key closes the batch before the new record's primitives.
TEST_F(Batches, StateChangeFlushesTheBatchBefore) {
  draw(RQ_CLS_TRI, fields(1, 3), {vert(0, 0), vert(160, 0), vert(0, 160)});
  draw(RQ_CLS_TRI, fields(1, 3, 0x8), {vert(0, 0), vert(160, 0), vert(0, 160)});  // IIP
  ASSERT_EQ(g_batches.size(), 1u);
  EXPECT_EQ(g_batches[0].iip, 0u);
  EXPECT_EQ(g_batches[0].count, 3u);
  EXPECT_EQ(t_->nvert, 3u);
  EXPECT_EQ(t_->batch.key[RQK_ATTR], 0x8u);
}

// 10,000 sprites fill a 60,000-vertex request exactly; the next one starts a new batch.
TEST_F(Batches, FullVertexRequestStartsAnotherBatch) {
  std::vector<RqVert> v;
  for (int i = 0; i < 10001; i++) {
    v.push_back(vert(0, 0));
    v.push_back(vert(16, 16));
  }
  draw(RQ_CLS_SPRITE, fields(10001, 2), v);
  ASSERT_EQ(g_batches.size(), 1u);
  EXPECT_EQ(g_batches[0].count, 60000u);
  EXPECT_EQ(t_->nvert, 6u);
}

// With every channel masked and no depth there is nothing to draw into.
TEST_F(Batches, FullyMaskedFrameWithoutDepthDrawsNothing) {
  draw(RQ_CLS_SPRITE, fields(1, 2, 0, FRAME_640 | 0xFFFFFFFFull << 32), {vert(0, 0), vert(160, 160)});
  flush(rq_);
  EXPECT_TRUE(g_batches.empty());
  EXPECT_EQ(rq_cpu(rq_)->draws, 0u);
  EXPECT_EQ(t_->n.flushes, 1u);
  EXPECT_EQ(t_->nvert, 0u);
}

// The batch touches its frame's rows and its texture's blocks, and nothing else.
TEST_F(Batches, OverlapsCoverFrameRowsAndTexture) {
  EXPECT_EQ(pending_overlaps(rq_, 0, 16384), 0);  // nothing pending
  std::vector<uint64_t> f = fields(1, 2, 0x10 | 0x100);  // TME, FST
  f[RQK_TEX0] = 0x2000 | 1ull << 14 | 6ull << 26 | 6ull << 30;  // TBP0 0x2000, TBW 1, 64 x 64
  f[RQK_FRAME] = FRAME_640;
  draw(RQ_CLS_SPRITE, f, {vert(0, 0), vert(160, 160)});
  // Rows 0 to 12 of a 640-wide PSMCT32 frame: the first page row (blocks 0 to 319).
  EXPECT_EQ(pending_overlaps(rq_, 0, 1), 1);
  EXPECT_EQ(pending_overlaps(rq_, 319, 320), 1);
  EXPECT_EQ(pending_overlaps(rq_, 320, 0x2000), 0);
  EXPECT_EQ(pending_overlaps(rq_, 0x2000, 0x2001), 1);   // the texture's first block
  EXPECT_EQ(pending_overlaps(rq_, 0x2000 + 64, 0x3000), 0);
}

// A post-processing draw of the "unchanged destination" kind becomes A = B = D = Cd.
TEST_F(Batches, PostProcessingDrawIsRewritten) {
  std::vector<uint64_t> f = fields(1, 2, 0x40);  // ABE
  f[RQK_ALPHA] = 0x2A;
  draw(RQ_CLS_SPRITE, f, {vert(0, 0), vert(160, 160)}, RqKickTag{RQ_TAG_POST, 3, 0, 0, 0});
  flush(rq_);
  ASSERT_EQ(g_batches.size(), 1u);
  const RqBatch& b = g_batches[0];
  EXPECT_EQ(b.abe, 1u);
  EXPECT_EQ(b.a, 1u);
  EXPECT_EQ(b.b, 1u);
  EXPECT_EQ(b.c, 2u);
  EXPECT_EQ(b.d, 1u);
}

// A textured batch takes its texture from the lookup; a CLUT change with the key otherwise equal
// starts a new batch, so draws that see different colour tables never share one.
TEST_F(Batches, TexturedBatchesBreakOnAClutChange) {
  std::vector<uint64_t> f = fields(1, 2, 0x10 | 0x100);  // TME, FST
  f[RQK_TEX0] = 0x2000 | 1ull << 14 | 6ull << 26 | 5ull << 30;  // PSMCT32 64 x 32 at block 0x2000
  const std::vector<RqVert> v = {vert(0, 0), vert(160, 160)};
  draw(RQ_CLS_SPRITE, f, v);
  draw(RQ_CLS_SPRITE, f, v);
  EXPECT_TRUE(g_batches.empty());
  t_->clut_gen++;
  draw(RQ_CLS_SPRITE, f, v);
  ASSERT_EQ(g_batches.size(), 1u);
  const RqBatch& b = g_batches[0];
  EXPECT_EQ(b.count, 12u);
  EXPECT_EQ(b.tme, 1u);
  EXPECT_NE(b.tex, 0u);
  EXPECT_EQ(b.live, 0u);
  EXPECT_EQ(b.tex_w, 64u);
  EXPECT_EQ(b.tex_h, 32u);
  EXPECT_EQ(b.tw, 64u);
  EXPECT_EQ(b.th, 32u);
  EXPECT_EQ(b.texel_scale, 1u);
  // Untextured draws ignore the CLUT generation.
  draw(RQ_CLS_SPRITE, fields(1, 2), v);
  t_->clut_gen++;
  draw(RQ_CLS_SPRITE, fields(1, 2), v);
  EXPECT_EQ(g_batches.size(), 2u);
}

// A record resumed at a later primitive emits only the new ones.
TEST_F(Batches, ResumedRecordEmitsOnlyNewPrimitives) {
  std::vector<RqVert> v = {vert(0, 0), vert(16, 16), vert(32, 32), vert(48, 48)};
  draw(RQ_CLS_SPRITE, fields(2, 2), v, {}, 1);
  EXPECT_EQ(t_->nvert, 6u);
  EXPECT_FLOAT_EQ(t_->vtx[0].x, 2.0f);
}

}  // namespace
