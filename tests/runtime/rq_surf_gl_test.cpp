// Render surfaces on the OpenGL backend (Mesa llvmpipe): GS memory uploaded into colour and depth
// targets and downloaded back comes out as it went in, at the GS resolution and scaled, and an
// exact alias passes its pixels through a GPU copy.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/rq/rq_gl.h"
#include "runtime/rq/rq_tex_int.h"
#include "tests/support/egl_context.h"

namespace {

class SurfGl : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ctx_.ok()) << ctx_.why(); }
  void TearDown() override { release(); }
  void make(int32_t scale) {
    release();
    RqOptions o{};
    o.backend = 1;
    o.scale = scale;
    o.gl_current = egl_gl_current;
    o.gl_proc = egl_gl_proc;
    rq_ = rq_create(&o);
    ASSERT_NE(rq_, nullptr);
    ASSERT_NE(rq_->tex, nullptr);
    rq_->be->enter(rq_->be_state);
    ::testing::internal::CaptureStderr();
  }
  void release() {
    if (!rq_) return;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("refused"), std::string::npos) << err;
    rq_->be->leave(rq_->be_state);
    rq_destroy(rq_);
    rq_ = nullptr;
  }
  std::vector<uint32_t> fill(uint32_t psm, uint32_t base, uint32_t fbw, int32_t w, int32_t h,
                             uint32_t mask, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (uint32_t& v : px) v = rng() & mask;
    rqs_write_rect(rq_->tex->mem, psm, base, fbw, 0, 0, w, h, px.data(), w, nullptr, nullptr);
    return px;
  }
  std::vector<uint32_t> read(uint32_t psm, uint32_t base, uint32_t fbw, int32_t w, int32_t h) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    rqs_read_rect(rq_->tex->mem, psm, base, fbw, 0, 0, w, h, px.data(), w);
    return px;
  }
  void clear(uint32_t psm, uint32_t base, uint32_t fbw, int32_t w, int32_t h) {
    std::vector<uint32_t> zero(static_cast<size_t>(w) * h, 0);
    rqs_write_rect(rq_->tex->mem, psm, base, fbw, 0, 0, w, h, zero.data(), w, nullptr, nullptr);
  }
  EglContext ctx_;
  Rq* rq_ = nullptr;
};

// Up as the first draw prepares the rows, GS memory cleared, down as a sync asks for them: the
// same pixels. Depth values stay below 2^24, which the float depth targets hold exactly.
TEST_F(SurfGl, BandsRoundTripThroughTheTargets) {
  struct Case {
    uint32_t psm, depth, mask;
    int32_t scale;
  };
  const Case cases[] = {
      {PSMCT32, 0, 0xFFFFFFFF, 1}, {PSMCT32, 0, 0xFFFFFFFF, 3}, {PSMCT16, 0, 0xFFFF, 1},
      {PSMCT16S, 0, 0xFFFF, 2},    {PSMZ24, 1, 0xFFFFFF, 1},    {PSMZ32, 1, 0xFFFFFF, 2},
      {PSMZ16, 1, 0xFFFF, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "psm " << c.psm << " scale " << c.scale);
    make(c.scale);
    const uint32_t base = 320, fbw = 5;
    const std::vector<uint32_t> want = fill(c.psm, base, fbw, 320, 96, c.mask, c.psm + 7);
    Surface* s = surf_get(rq_, base, fbw, c.psm, c.depth);
    prepare_target(rq_, s, 0, 96, 3);
    clear(c.psm, base, fbw, 320, 96);
    sync_vram(rq_, 0, RQS_BLOCKS, 3);
    EXPECT_EQ(s->gpu_dirty, 0ull);
    EXPECT_EQ(read(c.psm, base, fbw, 320, 96), want);
    release();
  }
}

// A colour surface drawn in PSMZ24 and the depth surface of the same buffer: the depth target
// takes the colour's pixels by a GPU copy, and they reach GS memory from there.
TEST_F(SurfGl, ExactAliasCopiesColourIntoDepth) {
  make(2);
  const std::vector<uint32_t> want = fill(PSMZ24, 0, 10, 640, 32, 0xFFFFFF, 11);
  Surface* col = surf_get(rq_, 0, 10, PSMZ24, 0);
  prepare_target(rq_, col, 0, 32, 1);
  clear(PSMZ24, 0, 10, 640, 32);
  Surface* z = surf_get(rq_, 0, 10, PSMZ24, 1);
  prepare_target(rq_, z, 0, 32, 1);
  EXPECT_EQ(rq_->tex->n.gpu_copies, 1u);
  EXPECT_EQ(col->gpu_dirty, 0ull);
  sync_vram(rq_, 0, RQS_BLOCKS, 3);
  EXPECT_EQ(read(PSMZ24, 0, 10, 640, 32), want);
}

}  // namespace
