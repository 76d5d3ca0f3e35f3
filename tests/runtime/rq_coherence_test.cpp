// Render surfaces and the texture cache against a plain model of GS memory: seeded random runs
// of draws into overlapping buffers of several formats, uploads and texture lookups must leave
// GS memory (after a full sync), every decoded texture and every sampled target showing what the
// GS itself would hold.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "runtime/rq/rq_tex_int.h"
#include "tests/support/rq_cpu_backend.h"
#include "tests/support/rq_tex_fixture.h"

namespace {

struct Buf {
  uint32_t base, fbw, psm, depth;
};

// Buffers that overlap one another in several ways: one base in two 16-bit layouts, a narrower
// buffer inside a wider one, one wrapping past the end of memory.
const Buf kBufs[] = {
    {0, 2, PSMCT32, 0},    {0, 2, PSMCT16, 0},   {0, 2, PSMCT16S, 0}, {32, 1, PSMCT32, 0},
    {64, 4, PSMCT32, 0},   {0x3F00, 2, PSMCT32, 0}, {128, 1, PSMCT16, 0}, {0, 1, PSMCT32, 0},
    // A depth buffer, a colour view of it in its own layout (an exact alias) and one in another.
    {0x800, 2, PSMZ32, 1}, {0x800, 2, PSMZ32, 0}, {0x800, 2, PSMCT32, 0},
    // Texture sheets that are never drawn: cached decodes, refreshed block by block.
    {0x1000, 4, PSMCT32, 0}, {0x2400, 8, PSMCT16, 0},
};
constexpr int kDrawn = 11;

class Coherence : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    rq_ = rq_cpu_queue();
    ASSERT_NE(rq_, nullptr);
    t_ = rq_->tex;
    c_ = rq_cpu(rq_);
    model_.assign(RQS_MEM_BYTES, 0);
  }
  void TearDown() override {
    EXPECT_EQ(c_->refused, 0u);
    rq_destroy(rq_);
  }

  // A draw covering whole rows of a buffer: the target is prepared, then painted.
  void draw(const Buf& b, int32_t y0, int32_t y1, uint32_t value) {
    Surface* s = surf_get(rq_, b.base, b.fbw, b.psm, b.depth);
    prepare_target(rq_, s, y0, y1, 3);
    const int32_t w = surf_row_width(s);
    const bool is16 = rqs_bits(b.psm) == 16;
    const uint32_t gs = is16 ? value & 0xFFFF : value;
    RqCpuTarget& tg = c_->t[s->target - 1];
    for (int32_t y = y0; y < y1; y++)
      for (int32_t x = 0; x < w; x++)
        tg.px[static_cast<size_t>(y) * tg.width + x] = is16 ? rqt_rgba16(gs) : gs;
    std::vector<uint32_t> px(static_cast<size_t>(w) * (y1 - y0), gs);
    rqs_write_rect(model_.data(), b.psm, b.base, b.fbw, 0, y0, w, y1 - y0, px.data(), w, nullptr,
                   nullptr);
  }

  // A host-to-local transfer as the upload record handler makes it.
  void upload(const Buf& b, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t seed) {
    const std::vector<uint32_t> px = rq_random_px(static_cast<size_t>(w) * h, 0xFFFFFFFF, seed);
    uint32_t first, end;
    rqs_block_range(b.base, b.fbw, b.psm, y, y + h, x + w, &first, &end);
    sync_vram(rq_, first, end, psm_bytes(b.psm));
    if (rqs_write_rect(t_->mem, b.psm, b.base, b.fbw, x, y, w, h, px.data(), w, &first, &end))
      vram_changed(rq_, first, end, b.psm);
    surf_whole_written(rq_, b.base, b.fbw, b.psm, x, y, w, h);
    rqs_write_rect(model_.data(), b.psm, b.base, b.fbw, x, y, w, h, px.data(), w, nullptr, nullptr);
  }

  // A texture over a buffer: its texels must be the model's, decoded or sampled from the target.
  void sample(const Buf& b, uint32_t tw, uint32_t th) {
    RqTexUse u{};
    tex_lookup(rq_, rq_tex0(b.base, b.fbw, b.psm, tw, th), nullptr, &u);
    const int32_t w = 1 << tw, h = 1 << th;
    std::vector<uint32_t> want(static_cast<size_t>(w) * h);
    read_rgba(b.psm, model_.data(), b.base, b.fbw, 0, 0, w, h, nullptr, 0, want.data());
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) {
        uint32_t got;
        if (u.live) {
          got = rq_cpu_pixel(rq_, static_cast<int32_t>(u.tex), x, y);
        } else {
          const RqCpuTexture& tx = c_->tex[u.tex - 1];
          got = tx.px[static_cast<size_t>(y) * tx.width + x];
        }
        if (u.live && x >= surf_row_width_of(b)) continue;  // past the buffer: not the target's
        ASSERT_EQ(got, want[static_cast<size_t>(y) * w + x])
            << "texel " << x << "," << y << " live " << u.live;
      }
  }
  // An indexed texture over a buffer's memory, its 32-bit table loaded from CBP (which may lie
  // in a drawn buffer) just before: texels through the model's table.
  void sample_indexed(const Buf& b, uint32_t psm, uint32_t cbp, uint32_t tw, uint32_t th) {
    clut_queue(rq_, psm, cbp, PSMCT32, 0, 0, 0);
    clut_run_pending(rq_);
    const uint32_t n = psm == PSMT8 ? 256 : 16;
    uint32_t img[256], pal[256];
    rqs_read_rect(model_.data(), PSMCT32, cbp, 1, 0, 0, n == 256 ? 16 : 8, n == 256 ? 16 : 2, img,
                  n == 256 ? 16 : 8);
    for (uint32_t j = 0; j < n; j++)
      pal[j] = n == 256 ? img[(j & ~0x18u) | ((j & 8) << 1) | ((j & 16) >> 1)] : img[j];
    RqTexUse u{};
    const uint32_t tbw = 2 * b.fbw;
    tex_lookup(rq_, rq_tex0(b.base, tbw, psm, tw, th, PSMCT32), nullptr, &u);
    ASSERT_EQ(u.live, 0u);
    const int32_t w = 1 << tw, h = 1 << th;
    std::vector<uint32_t> want(static_cast<size_t>(w) * h);
    read_rgba(psm, model_.data(), b.base, tbw, 0, 0, w, h, pal, n, want.data());
    const RqCpuTexture& tx = c_->tex[u.tex - 1];
    ASSERT_EQ(std::memcmp(tx.px, want.data(), want.size() * 4), 0);
  }
  static int32_t surf_row_width_of(const Buf& b) { return b.fbw ? 64 * b.fbw : 64; }

  Rq* rq_ = nullptr;
  RqTex* t_ = nullptr;
  RqCpu* c_ = nullptr;
  std::vector<uint8_t> model_;
};

TEST_P(Coherence, SurfacesTexturesAndMemoryAgreeWithThePlainModel) {
  std::mt19937 rng(GetParam());
  const std::vector<uint32_t> init = rq_random_px(RQS_MEM_BYTES / 4, 0xFFFFFFFF, GetParam() + 99);
  std::memcpy(t_->mem, init.data(), RQS_MEM_BYTES);
  std::memcpy(model_.data(), init.data(), RQS_MEM_BYTES);
  constexpr int N = sizeof kBufs / sizeof kBufs[0];
  for (int step = 0; step < 1000; step++) {
    SCOPED_TRACE(step);
    const Buf& b = kBufs[rng() % N];
    switch (rng() % 5) {
      case 0:
      case 1: {
        if (&b - kBufs >= kDrawn) break;
        const int32_t y0 = static_cast<int32_t>(rng() % 160);
        draw(b, y0, y0 + 1 + static_cast<int32_t>(rng() % 64), rng());
        break;
      }
      case 2: {
        const uint32_t most = rng() % 2 ? 8 : 40;
        const int32_t w = 1 + static_cast<int32_t>(rng() % most), h = 1 + static_cast<int32_t>(rng() % most);
        // Uploads in the buffer's own format or as 8- or 4-bit texels over its memory.
        const uint32_t kind = rng() % 3;
        const Buf ub = kind == 0 ? b : Buf{b.base, 2 * b.fbw, kind == 1 ? PSMT8 : PSMT4, 0};
        upload(ub, static_cast<int32_t>(rng() % 100), static_cast<int32_t>(rng() % 200), w, h, rng());
        break;
      }
      case 3:
        sample_indexed(b, rng() % 2 ? PSMT8 : PSMT4, rng() % 2 ? 0x2000 : 0x40, 4 + rng() % 4,
                       4 + rng() % 4);
        if (HasFatalFailure()) return;
        break;
      default:
        sample(b, 4 + rng() % 5, 4 + rng() % 5);
        if (HasFatalFailure()) return;
        break;
    }
  }
  sync_vram(rq_, 0, RQS_BLOCKS, 3);
  EXPECT_EQ(std::memcmp(t_->mem, model_.data(), RQS_MEM_BYTES), 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Coherence, ::testing::Range(1u, 9u));

}  // namespace
