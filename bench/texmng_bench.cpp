// Texture manager: a menu frame's texture and CLUT requests over more textures than fit.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "lib/sdk/dma.h"
#include "lib/sdk/gs.h"
#include "runtime/plat/lowmem.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "src/lib/texmng.h"
#include "tests/support/rq_fresh.h"

namespace {

constexpr int PAGES = 64;
constexpr int CLUT_PAGES = 4;
constexpr int TEXTURES = 256;
constexpr int TEX_CALLS = 100;  // per frame, and as many CLUT calls
// Each frame moves the window on by 4: frame 0 draws indices 0 to 23 and frame 1 draws 4 to 27, so
// 20 of the 24 were drawn in the frame before.
constexpr int WORKING_SET = 24;  // textures and CLUTs drawn in a frame; 4 new ones each frame
// Big enough for the largest entry of sizes, 128 by 64 at 4 bytes a pixel. Every texture and CLUT
// shares this one buffer.
constexpr size_t PIXEL_BYTES = 128 * 64 * 4;

// 256 textures of 1, 2 and 4 pages and 256 CLUTs; with_pixels false measures the manager alone.
void run(benchmark::State& state, bool with_pixels) {
  rq_fresh();
  const size_t work_bytes = size_t(TexMng_GetWorkBuffSize(PAGES, CLUT_PAGES));
  auto* work = static_cast<uint8_t*>(plat_low_alloc(work_bytes));
  auto* mng = static_cast<TexMng*>(plat_low_alloc(sizeof(TexMng)));
  auto* pixels = static_cast<uint8_t*>(plat_low_alloc(PIXEL_BYTES));
  for (size_t i = 0; i < PIXEL_BYTES; ++i) pixels[i] = uint8_t(i);
  TexMng_Create(mng, work, 0, PAGES, CLUT_PAGES);
  // Cycling through the sizes gives 86 textures of 1 page, 85 of 2 and 85 of 4, or 596 pages
  // against a pool of 64, so the manager has to evict.
  static const int sizes[3][2] = {{64, 32}, {64, 64}, {128, 64}};
  uint32_t tex[TEXTURES], clut[TEXTURES];
  for (int i = 0; i < TEXTURES; ++i) {
    TexMngTexDesc d{0, sizes[i % 3][0], sizes[i % 3][1], with_pixels ? pixels : nullptr, i & 7};
    TexMng_RegisterTex(mng, &d, &tex[i]);
    TexMngClutDesc c{i & 1 ? 20 : 19, 0, with_pixels ? pixels : nullptr, 0};
    TexMng_RegisterClut(mng, &c, &clut[i]);
  }
  Rq* rq = yrbo_rq();
  uint32_t frame = 0;
  int64_t refused = 0, uploads = 0;
  for (auto _ : state) {
    TexMng_Begin(mng);
    for (int i = 0; i < TEX_CALLS; ++i) {
      uint64_t t0 = 0;
      // The 100 calls run through the window four times and then repeat its first 4 entries, so
      // most requests are for something already asked for in the same frame.
      const uint32_t k = frame * 4 + uint32_t(i % WORKING_SET);
      refused += TexMng_StandbyTexture(mng, tex[k % TEXTURES], &t0) != 1;
      refused += TexMng_StandbyClut(mng, clut[(k + 100) % TEXTURES], &t0) != 1;
    }
    TexMng_End(mng);
    ++frame;
    // The recorded uploads are counted and cleared with the clock stopped, so the record list
    // neither grows over the frames nor adds to the measured time.
    state.PauseTiming();
    uploads += rq_rec_count(rq->rec);
    rqr_clear(rq->rec);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * TEX_CALLS * 2);
  const double frames = double(state.iterations() ? state.iterations() : 1);
  state.counters["refused_per_frame"] = benchmark::Counter(double(refused) / frames);
  state.counters["uploads_per_frame"] = benchmark::Counter(double(uploads) / frames);
  plat_low_free(pixels, PIXEL_BYTES);
  plat_low_free(mng, sizeof(TexMng));
  plat_low_free(work, work_bytes);
  yrbo_rq_reset();
}

void BM_TexMngFrameWithUploads(benchmark::State& state) { run(state, true); }
void BM_TexMngFrameManagerOnly(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_TexMngFrameWithUploads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TexMngFrameManagerOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
