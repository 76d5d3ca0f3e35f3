// Textures on the OpenGL backend (Mesa llvmpipe): a decoded indexed texture and its partial
// refresh land in the GL texture as GS memory decodes, and a partly drawn surface sampled as a
// taller texture holds GS memory's rows below the drawn ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/rq/rq_gl.h"
#include "runtime/rq/rq_tex_int.h"
#include "tests/support/egl_context.h"
#include "tests/support/rq_tex_fixture.h"

namespace {

// Each test gets its own OpenGL queue at scale 2, whose backend stays entered from SetUp to
// TearDown so that tests can call it directly. The tests fill GS memory, let tex_lookup bring the
// GL side up to date, then read the pixels back and compare them exactly. Only rq_ is owned here;
// t_ and g_ are borrowed from it.
class TexCacheGl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ctx_.ok()) << ctx_.why();
    RqOptions o{};
    o.backend = 1;
    o.scale = 2;
    o.gl_current = egl_gl_current;
    o.gl_proc = egl_gl_proc;
    rq_ = rq_create(&o);
    ASSERT_NE(rq_, nullptr);
    ASSERT_NE(rq_->tex, nullptr);
    t_ = rq_->tex;
    g_ = static_cast<Gl*>(rq_->be_state);
    rq_->be->enter(rq_->be_state);
  }
  void TearDown() override {
    // A failed ASSERT in SetUp can leave rq_ null, and gtest still runs TearDown.
    if (!rq_) return;
    rq_->be->leave(rq_->be_state);
    rq_destroy(rq_);
  }
  void upload(uint32_t psm, uint32_t bp, uint32_t bw, int32_t x, int32_t y, int32_t w, int32_t h,
              const std::vector<uint32_t>& px) {
    uint32_t first, end;
    // first and end are read only when the write returns true. Reporting the range is what lets
    // the next lookup find its cached texture out of date.
    if (rqs_write_rect(t_->mem, psm, bp, bw, x, y, w, h, px.data(), w, &first, &end))
      vram_changed(rq_, first, end, psm);
  }
  EglContext ctx_;
  Rq* rq_ = nullptr;
  RqTex* t_ = nullptr;
  Gl* g_ = nullptr;
};

TEST_F(TexCacheGl, IndexedTexturesDecodeAndRefreshIntoTheirTexture) {
  rqs_write_rect(t_->mem, PSMCT32, 0x3000, 1, 0, 0, 16, 16,
                 rq_random_px(256, 0xFFFFFFFF, 1).data(), 16, nullptr, nullptr);
  clut_queue(rq_, PSMT8, 0x3000, PSMCT32, 0, 0, 0);
  clut_run_pending(rq_);
  rqs_write_rect(t_->mem, PSMT8, 0, 4, 0, 0, 256, 128,
                 rq_random_px(256 * 128, 0xFF, 2).data(), 256, nullptr, nullptr);
  const uint64_t t0 = rq_tex0(0, 4, PSMT8, 8, 7, PSMCT32);
  RqTexUse u{};
  tex_lookup(rq_, t0, nullptr, &u);
  // Columns 40 to 63 and rows 20 to 43 touch four 16 x 16 PSMT8 blocks, few enough for a partial
  // refresh.
  upload(PSMT8, 0, 4, 40, 20, 24, 24, rq_random_px(24 * 24, 0xFF, 3));
  tex_lookup(rq_, t0, nullptr, &u);
  EXPECT_EQ(t_->n.decodes, 1u);
  EXPECT_EQ(t_->n.partial, 1u);

  uint32_t pal[256];
  // A 32-bit entry is split: low half in cell k, high half in cell k + 256.
  for (uint32_t k = 0; k < 256; k++)
    pal[k] = t_->clut[k] | static_cast<uint32_t>(t_->clut[k + 256]) << 16;
  std::vector<uint32_t> want(256 * 128);
  read_rgba(PSMT8, t_->mem, 0, 4, 0, 0, 256, 128, pal, 256, want.data());
  EXPECT_EQ(gl_read_texture(g_, u.tex, 256, 128), want);
}

TEST_F(TexCacheGl, PartlyDrawnSurfaceShowsMemoryBelowItsDrawnRows) {
  const std::vector<uint32_t> mem = rq_random_px(128 * 128, 0xFFFFFFFF, 4);
  rqs_write_rect(t_->mem, PSMCT32, 0x800, 2, 0, 0, 128, 128, mem.data(), 128, nullptr, nullptr);
  Surface* s = surf_get(rq_, 0x800, 2, PSMCT32, 0);
  // Bands are 32 rows, so this uploads rows 0 to 63; rows 64 to 127 must come from the lookup.
  prepare_target(rq_, s, 0, 40, 3);
  // What drawing left in the first 40 rows.
  const std::vector<uint32_t> drawn(128 * 40, 0x80336699);
  rq_->be->target_upload(rq_->be_state, s->target, 0, 0, 40, 128, drawn.data());

  RqTexUse u{};
  tex_lookup(rq_, rq_tex0(0x800, 2, PSMCT32, 7, 7), nullptr, &u);
  ASSERT_EQ(u.live, 1u);
  EXPECT_EQ(u.scale, 2u);
  std::vector<uint32_t> got(128 * 128);
  rq_->be->target_download(rq_->be_state, s->target, 0, 128, 128, got.data());
  for (int32_t y = 0; y < 128; y++)
    for (int32_t x = 0; x < 128; x++)
      ASSERT_EQ(got[y * 128 + x], y < 40 ? 0x80336699u : mem[y * 128 + x]) << x << "," << y;
}

}  // namespace
