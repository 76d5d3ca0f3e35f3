// Render surfaces on the CPU test backend: targets found and made per buffer, bands uploaded
// before drawing and downloaded before GS memory is read or written, exact aliases copied on the
// "GPU", eviction, clipping, write stamps, and buffers that pass the end of GS memory.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/rq/rq_tex_int.h"
#include "tests/support/rq_cpu_backend.h"

namespace {

class Surf : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_ = rq_cpu_queue();
    ASSERT_NE(rq_, nullptr);
    ASSERT_NE(rq_->tex, nullptr);
    t_ = rq_->tex;
    c_ = rq_cpu(rq_);
  }
  void TearDown() override {
    EXPECT_EQ(c_->refused, 0u) << "a call reached outside a target";
    rq_destroy(rq_);
  }
  // Random pixels written straight into GS memory (as an upload would) and returned.
  std::vector<uint32_t> fill(uint32_t psm, uint32_t base, uint32_t fbw, int32_t w, int32_t h,
                             uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (uint32_t& v : px) v = rng();
    rqs_write_rect(t_->mem, psm, base, fbw, 0, 0, w, h, px.data(), w, nullptr, nullptr);
    rqs_read_rect(t_->mem, psm, base, fbw, 0, 0, w, h, px.data(), w);  // as stored
    return px;
  }
  std::vector<uint32_t> read(uint32_t psm, uint32_t base, uint32_t fbw, int32_t y, int32_t w,
                             int32_t h) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    rqs_read_rect(t_->mem, psm, base, fbw, 0, y, w, h, px.data(), w);
    return px;
  }
  // What a draw would leave on the target: rows y0 to y1 - 1 of one value.
  void paint(const Surface* s, int32_t y0, int32_t y1, uint32_t value) {
    RqCpuTarget& tg = c_->t[s->target - 1];
    for (int32_t y = y0; y < y1; y++)
      for (int32_t x = 0; x < tg.width; x++) tg.px[static_cast<size_t>(y) * tg.width + x] = value;
  }
  std::vector<uint32_t> target_rows(const Surface* s, int32_t y0, int32_t w, int32_t h) {
    std::vector<uint32_t> px;
    for (int32_t y = y0; y < y0 + h; y++)
      for (int32_t x = 0; x < w; x++) px.push_back(rq_cpu_pixel(rq_, s->target, x, y));
    return px;
  }
  void range(uint32_t base, uint32_t fbw, uint32_t psm, int32_t y0, int32_t y1, uint32_t* f,
             uint32_t* e) {
    rqs_block_range(base, fbw, psm, y0, y1, 0, f, e);
  }
  Rq* rq_ = nullptr;
  RqTex* t_ = nullptr;
  RqCpu* c_ = nullptr;
};

TEST_F(Surf, TexSideStartsFresh) {
  EXPECT_EQ(t_->write_gen, 1u);
  EXPECT_EQ(t_->epoch, 1u);
  EXPECT_EQ(t_->resume, -1);
  EXPECT_EQ(t_->scale, 1u);
  Rq* big = rq_cpu_queue(9);
  EXPECT_EQ(big->tex->scale, 4u);
  rq_destroy(big);
}

TEST_F(Surf, OneSurfacePerBufferLayoutAndKind) {
  Surface* a = surf_get(rq_, 0, 10, PSMCT32, 0);
  EXPECT_EQ(a->width, 640);
  EXPECT_EQ(a->height, 1024);
  EXPECT_EQ(a->used_height, 0);
  EXPECT_EQ(a->stale, ~0ull);
  EXPECT_EQ(c_->t[a->target - 1].width, 640);
  EXPECT_EQ(surf_get(rq_, 0, 10, PSMCT24, 0), a);
  EXPECT_EQ(a->psm, static_cast<uint32_t>(PSMCT24));
  Surface* b = surf_get(rq_, 0, 10, PSMCT16, 0);
  EXPECT_NE(b, a);
  EXPECT_NE(surf_get(rq_, 0, 10, PSMCT16S, 0), b);
  EXPECT_NE(surf_get(rq_, 0, 10, PSMCT32, 1), a);
  EXPECT_NE(surf_get(rq_, 0, 9, PSMCT32, 0), a);
  EXPECT_EQ(surf_get(rq_, 64, 0, PSMCT32, 0)->width, 64);
  EXPECT_EQ(surf_get(rq_, 128, 63, PSMCT32, 0)->width, 2048);
  EXPECT_EQ(c_->creates, 7u);
  EXPECT_GT(surf_get(rq_, 0, 10, PSMCT32, 0)->use, b->use);
}

// A first draw uploads GS memory's rows into the target in one call per run of bands, marks the
// bands drawn and stamps their blocks; the same draw again costs nothing.
TEST_F(Surf, PrepareUploadsStaleBandsOnce) {
  const std::vector<uint32_t> mem = fill(PSMCT32, 0, 10, 640, 64, 1);
  Surface* s = surf_get(rq_, 0, 10, PSMCT32, 0);
  prepare_target(rq_, s, 0, 40, 3);
  EXPECT_EQ(c_->uploads, 1u);
  EXPECT_EQ(target_rows(s, 0, 640, 64), mem);
  EXPECT_EQ(s->gpu_dirty, 3ull);
  EXPECT_EQ(s->stale, ~3ull);
  EXPECT_EQ(s->used_height, 40);
  EXPECT_EQ(s->alpha_dirty, 1u);
  EXPECT_EQ(t_->n.surf_up, 1u);
  EXPECT_EQ(t_->ul_why[RQT_WHY_DRAW], 1u);
  EXPECT_EQ(t_->ul_px, 640u * 64);
  const uint32_t gen = t_->write_gen;
  EXPECT_EQ(gen, 2u);
  EXPECT_EQ(t_->block_stamp[0][0], gen);
  EXPECT_EQ(t_->block_stamp[1][639], gen);
  EXPECT_EQ(t_->block_stamp[0][640], 0u);
  EXPECT_EQ(t_->page_stamp[1][19], gen);
  EXPECT_EQ(t_->page_stamp[1][20], 0u);
  const uint32_t epoch = t_->epoch;
  prepare_target(rq_, s, 8, 30, 1);
  EXPECT_EQ(t_->epoch, epoch);
  EXPECT_EQ(t_->write_gen, gen);
  EXPECT_EQ(c_->uploads, 1u);
}

// Drawn bands come back into GS memory only where a range asks for them, up to the used height.
TEST_F(Surf, SyncDownloadsOnlyTheDrawnBandsInItsRange) {
  const std::vector<uint32_t> mem = fill(PSMCT32, 0, 10, 640, 64, 2);
  Surface* s = surf_get(rq_, 0, 10, PSMCT32, 0);
  prepare_target(rq_, s, 0, 40, 3);
  paint(s, 0, 40, 0x80112233);
  uint32_t f, e;
  range(0, 10, PSMCT32, 0, 32, &f, &e);
  sync_vram(rq_, f, e, 3);
  EXPECT_EQ(read(PSMCT32, 0, 10, 0, 640, 32), std::vector<uint32_t>(640 * 32, 0x80112233));
  EXPECT_EQ(read(PSMCT32, 0, 10, 32, 640, 32), std::vector<uint32_t>(mem.begin() + 640 * 32, mem.end()));
  EXPECT_EQ(s->gpu_dirty, 2ull);
  EXPECT_EQ(c_->downloads, 1u);
  EXPECT_EQ(c_->down_px, 640u * 32);
  sync_vram(rq_, 0, RQS_BLOCKS, 3);
  EXPECT_EQ(c_->down_px, 640u * 40);
  EXPECT_EQ(s->gpu_dirty, 0ull);
  EXPECT_EQ(s->alpha_dirty, 0u);
  EXPECT_EQ(rqs_read_pixel(t_->mem, PSMCT32, 0, 10, 5, 39), 0x80112233u);
  EXPECT_EQ(rqs_read_pixel(t_->mem, PSMCT32, 0, 10, 5, 40), mem[40 * 640 + 5]);
  EXPECT_EQ(t_->dl_why[RQT_WHY_OTHER], 2u);
  // A top-byte read skips surfaces whose alpha is not newer on the GPU.
  prepare_target(rq_, s, 0, 32, 1);
  s->alpha_dirty = 0;
  sync_vram(rq_, 0, RQS_BLOCKS, RQT_LANE_TOP);
  EXPECT_EQ(c_->downloads, 2u);
}

// 16-bit colour goes up as RGBA8 with the GS alpha and comes back as the same A1B5G5R5 values.
TEST_F(Surf, SixteenBitColourRoundTrips) {
  const std::vector<uint32_t> mem = fill(PSMCT16S, 320, 4, 256, 64, 3);
  Surface* s = surf_get(rq_, 320, 4, PSMCT16S, 0);
  prepare_target(rq_, s, 0, 64, 3);
  const uint32_t v = mem[0];
  const uint32_t want = ((v & 0x1F) << 3) | (((v >> 5) & 0x1F) << 11) | (((v >> 10) & 0x1F) << 19) |
                        ((v & 0x8000) ? 0x80000000u : 0);
  EXPECT_EQ(rq_cpu_pixel(rq_, s->target, 0, 0), want);
  std::vector<uint32_t> zero(256 * 64, 0);
  rqs_write_rect(t_->mem, PSMCT16S, 320, 4, 0, 0, 256, 64, zero.data(), 256, nullptr, nullptr);
  sync_vram(rq_, 0, RQS_BLOCKS, 3);
  EXPECT_EQ(read(PSMCT16S, 320, 4, 0, 256, 64), mem);
}

// A write into GS memory under a drawn band first saves the band, then marks it stale; the next
// draw brings the written pixels up.
TEST_F(Surf, WritesUnderADrawnBandDownloadThenMarkStale) {
  fill(PSMCT32, 0, 10, 640, 64, 4);
  Surface* s = surf_get(rq_, 0, 10, PSMCT32, 0);
  prepare_target(rq_, s, 0, 64, 3);
  paint(s, 0, 64, 0x80445566);
  const uint32_t gen = t_->write_gen;
  uint32_t f, e;
  rqs_block_range(0, 10, PSMCT32, 40, 41, 8, &f, &e);
  vram_changed(rq_, f, e, PSMCT32);
  EXPECT_EQ(s->gpu_dirty, 1ull);
  EXPECT_EQ(s->stale & 3, 2ull);
  EXPECT_EQ(rqs_read_pixel(t_->mem, PSMCT32, 0, 10, 600, 63), 0x80445566u);
  EXPECT_EQ(t_->write_gen, gen + 1);
  EXPECT_EQ(t_->page_stamp[0][10], gen + 1);
  EXPECT_EQ(t_->page_stamp[1][19], gen + 1);
  rqs_write_pixel(t_->mem, PSMCT32, 0, 10, 3, 40, 0x800000FF);
  prepare_target(rq_, s, 32, 64, 3);
  EXPECT_EQ(rq_cpu_pixel(rq_, s->target, 3, 40), 0x800000FFu);
  EXPECT_EQ(rq_cpu_pixel(rq_, s->target, 4, 40), 0x80445566u);
  EXPECT_EQ(s->stale & 3, 0ull);
}

// A top-byte (8H) texture written into a 24-bit depth buffer's pages leaves the depth surface
// alone; a full write does not.
TEST_F(Surf, TopByteWritesPassTwentyFourBitDepth) {
  Surface* z = surf_get(rq_, 0, 10, PSMZ24, 1);
  prepare_target(rq_, z, 0, 32, 3);
  const uint64_t stale = z->stale;
  uint32_t f, e;
  range(0, 10, PSMT8H, 0, 32, &f, &e);
  vram_changed(rq_, f, e, PSMT8H);
  EXPECT_EQ(z->gpu_dirty, 1ull);
  EXPECT_EQ(z->stale, stale);
  EXPECT_EQ(c_->downloads, 0u);
  vram_changed(rq_, f, e, PSMCT32);
  EXPECT_EQ(z->gpu_dirty, 0ull);
  EXPECT_EQ(c_->downloads, 1u);
  EXPECT_TRUE(z->stale & 1);
}

// Colour drawn through FRAME in PSMZ32 and depth of the same buffer are one picture: the depth
// target takes the colour's bands by a GPU copy, and the colour surface lets them go. A PSMCT32
// view of the buffer is no alias and goes through GS memory.
TEST_F(Surf, ExactAliasesCopyOnTheGpu) {
  Surface* col = surf_get(rq_, 0, 10, PSMZ32, 0);
  prepare_target(rq_, col, 0, 32, 3);
  paint(col, 0, 32, 0x01234567);
  Surface* z = surf_get(rq_, 0, 10, PSMZ32, 1);
  prepare_target(rq_, z, 0, 32, 3);
  EXPECT_EQ(c_->copies, 1u);
  EXPECT_EQ(t_->n.gpu_copies, 1u);
  EXPECT_EQ(c_->downloads, 0u);
  EXPECT_EQ(c_->uploads, 1u);  // only the colour surface's first upload
  EXPECT_EQ(rq_cpu_pixel(rq_, z->target, 639, 31), 0x01234567u);
  EXPECT_EQ(col->gpu_dirty, 0ull);
  EXPECT_TRUE(col->stale & 1);
  EXPECT_EQ(z->gpu_dirty, 1ull);

  Surface* ct = surf_get(rq_, 0, 10, PSMCT32, 0);
  paint(z, 0, 32, 0x00ABCDEF);
  prepare_target(rq_, ct, 0, 32, 3);
  EXPECT_EQ(c_->copies, 1u);
  EXPECT_EQ(c_->downloads, 1u);
  EXPECT_EQ(z->gpu_dirty, 0ull);
  // Through memory: Z32 and CT32 order the same words differently, and the value survives.
  EXPECT_EQ(rq_cpu_pixel(rq_, ct->target, 32, 16), 0x00ABCDEFu);
}

// The alias that takes over a band holds the other's rows to the band's end: rows the depth
// target drew below the colour view's drawn ones reach GS memory at the next sync.
TEST_F(Surf, AnAliasTakingOverABandKeepsTheOthersDeeperRows) {
  Surface* z = surf_get(rq_, 0x800, 2, PSMZ32, 1);
  prepare_target(rq_, z, 0, 40, 3);
  paint(z, 0, 40, 0x00D0D0D0);
  Surface* col = surf_get(rq_, 0x800, 2, PSMZ32, 0);
  prepare_target(rq_, col, 0, 20, 3);
  paint(col, 0, 20, 0x11111111);
  EXPECT_EQ(z->gpu_dirty, 2ull) << "band 0 is the colour view's now";
  EXPECT_EQ(col->used_height, 32);
  sync_vram(rq_, 0, RQS_BLOCKS, 3);
  EXPECT_EQ(rqs_read_pixel(t_->mem, PSMZ32, 0x800, 2, 5, 19), 0x11111111u);
  for (int32_t y : {20, 31, 32, 39}) {
    EXPECT_EQ(rqs_read_pixel(t_->mem, PSMZ32, 0x800, 2, 127, y), 0x00D0D0D0u) << "row " << y;
  }
}

TEST_F(Surf, TheLeastRecentlyUsedSurfaceMakesRoomAfterSavingItsBands) {
  Surface* first = surf_get(rq_, 0, 1, PSMCT32, 0);
  prepare_target(rq_, first, 0, 32, 3);
  paint(first, 0, 32, 0x80FEDCBA);
  const int32_t first_target = first->target;
  for (uint32_t i = 1; i < RQT_SURFACES; i++) surf_get(rq_, 64 * i, 1, PSMCT32, 0);
  EXPECT_EQ(c_->creates, 48u);
  EXPECT_EQ(surf_get(rq_, 32, 1, PSMCT32, 0), first);  // the 49th buffer takes the oldest slot
  EXPECT_EQ(c_->destroys, 1u);
  EXPECT_EQ(c_->creates, 49u);
  EXPECT_EQ(c_->downloads, 1u);
  EXPECT_EQ(first->base, 32u);
  EXPECT_EQ(first->stale, ~0ull);
  EXPECT_EQ(first->target, first_target);  // the freed target id is handed out again
  EXPECT_EQ(rqs_read_pixel(t_->mem, PSMCT32, 0, 1, 63, 31), 0x80FEDCBAu);
}

TEST_F(Surf, DrawsBelowTheLastRowAreClippedAndLoggedOnce) {
  Surface* s = surf_get(rq_, 0, 10, PSMCT32, 0);
  ::testing::internal::CaptureStderr();
  prepare_target(rq_, s, 1000, 1100, 3);
  prepare_target(rq_, s, 1000, 1200, 3);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "rq_tex: draw below row 1024 clipped\n");
  EXPECT_EQ(s->used_height, 1024);
  EXPECT_EQ(s->gpu_dirty, 1ull << 31);
}

// The range of rows 32 to 64 of a one-page-wide buffer reaching x 128 holds block 32, where pixel
// (0, 32) lies: a drawn band there is saved before such a write, and the write stamps it.
TEST_F(Surf, RangesWiderThanTheBufferReachItsDrawnBands) {
  Surface* s = surf_get(rq_, 0, 1, PSMCT32, 0);
  prepare_target(rq_, s, 0, 64, 3);
  paint(s, 0, 64, 0x80000001);
  uint32_t f, e;
  rqs_block_range(0, 1, PSMCT32, 32, 64, 128, &f, &e);
  sync_vram(rq_, f, e, 3);
  EXPECT_EQ(s->gpu_dirty, 1ull);
  EXPECT_EQ(rqs_read_pixel(t_->mem, PSMCT32, 0, 1, 0, 32), 0x80000001u);
  vram_changed(rq_, f, e, PSMCT32);
  EXPECT_EQ(t_->block_stamp[0][32], t_->write_gen);
}

// A buffer that passes the end of GS memory wraps to its start, in the pixels moved and in the
// ranges that find its bands; the widest buffer moves 2048 pixels a row.
TEST_F(Surf, BuffersWrapAtTheEndOfMemory) {
  const uint32_t base = RQS_BLOCKS - 64;
  const std::vector<uint32_t> mem = fill(PSMCT32, base, 10, 640, 32, 5);
  Surface* s = surf_get(rq_, base, 10, PSMCT32, 0);
  prepare_target(rq_, s, 0, 32, 3);
  EXPECT_EQ(target_rows(s, 0, 640, 32), mem);
  paint(s, 0, 32, 0x80CAFE00);
  sync_vram(rq_, 0, 100, 3);  // the buffer's wrapped part
  EXPECT_EQ(s->gpu_dirty, 0ull);
  EXPECT_EQ(read(PSMCT32, base, 10, 0, 640, 32), std::vector<uint32_t>(640 * 32, 0x80CAFE00));
  EXPECT_EQ(t_->block_stamp[0][RQS_BLOCKS - 1], t_->write_gen);
  EXPECT_EQ(t_->block_stamp[0][255], t_->write_gen);
  EXPECT_EQ(t_->block_stamp[0][256], 0u);

  Surface* wide = surf_get(rq_, 4096, 63, PSMCT16, 0);
  prepare_target(rq_, wide, 900, 1024, 3);
  paint(wide, 896, 1024, 0x80FFFFFF);
  sync_vram(rq_, 0, 2 * RQS_BLOCKS, 3);
  EXPECT_EQ(c_->down_px, 640u * 32 + 2048u * 128);
  EXPECT_EQ(rqs_read_pixel(t_->mem, PSMCT16, 4096, 63, 2047, 1023), 0xFFFFu);
}

TEST_F(Surf, StampsWrapAroundMemory) {
  rqt_stamp(t_, RQS_BLOCKS - 4, RQS_BLOCKS + 6, RQT_LANE_TOP);
  const uint32_t gen = t_->write_gen;
  EXPECT_EQ(t_->block_stamp[1][RQS_BLOCKS - 4], gen);
  EXPECT_EQ(t_->block_stamp[1][5], gen);
  EXPECT_EQ(t_->block_stamp[1][6], 0u);
  EXPECT_EQ(t_->block_stamp[0][5], 0u);
  EXPECT_EQ(t_->page_stamp[1][511], gen);
  EXPECT_EQ(t_->page_stamp[1][0], gen);
  EXPECT_EQ(t_->page_stamp[1][1], 0u);
}

}  // namespace
