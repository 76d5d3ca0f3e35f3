// Texture decoding: 256 x 256 indexed textures through their palettes (texels per second), and
// a cached texture sheet brought up to date after a 16 x 16 write (block refresh) against one
// rewritten whole (full decode), on the CPU test backend.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "runtime/rq/rq_tex_int.h"
#include "tests/support/rq_cpu_backend.h"
#include "tests/support/rq_tex_fixture.h"

namespace {

// Argument: 0 PSMT8 (256 entries), 1 PSMT4 (16 entries).
void BM_TexDecode(benchmark::State& state) {
  const uint32_t psm = state.range(0) ? PSMT4 : PSMT8;
  const uint32_t npal = state.range(0) ? 16 : 256;
  uint8_t* mem = static_cast<uint8_t*>(std::calloc(RQS_MEM_BYTES, 1));
  const std::vector<uint32_t> idx = rq_random_px(256 * 256, 0xFF, 1);
  rqs_write_rect(mem, psm, 0, 4, 0, 0, 256, 256, idx.data(), 256, nullptr, nullptr);
  const std::vector<uint32_t> pal = rq_random_px(256, 0xFFFFFFFF, 2);
  std::vector<uint32_t> out(256 * 256);
  for (auto _ : state) {
    read_rgba(psm, mem, 0, 4, 0, 0, 256, 256, pal.data(), npal, out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 256 * 256);
  state.SetLabel(state.range(0) ? "PSMT4 texels" : "PSMT8 texels");
  std::free(mem);
}

// Argument: the side of the square written at the origin before each lookup of a 256 x 256
// PSMCT32 sheet (16: four blocks refreshed; 256: the whole sheet decoded). The write itself is
// not timed.
void BM_TexRefresh(benchmark::State& state) {
  const int32_t side = static_cast<int32_t>(state.range(0));
  Rq* rq = rq_cpu_queue();
  RqTex* t = rq->tex;
  rqs_write_rect(t->mem, PSMCT32, 0, 4, 0, 0, 256, 256, rq_random_px(256 * 256, ~0u, 3).data(), 256,
                 nullptr, nullptr);
  const uint64_t tex0 = rq_tex0(0, 4, PSMCT32, 8, 8);
  RqTexUse u{};
  tex_lookup(rq, tex0, nullptr, &u);
  std::vector<uint32_t> px = rq_random_px(static_cast<size_t>(side) * side, ~0u, 4);
  for (auto _ : state) {
    state.PauseTiming();
    for (uint32_t& v : px) v++;
    uint32_t first, end;
    if (rqs_write_rect(t->mem, PSMCT32, 0, 4, 0, 0, side, side, px.data(), side, &first, &end))
      vram_changed(rq, first, end, PSMCT32);
    state.ResumeTiming();
    tex_lookup(rq, tex0, nullptr, &u);
    benchmark::DoNotOptimize(u.tex);
  }
  state.counters["partial"] = t->n.partial;
  state.counters["decodes"] = t->n.decodes;
  state.SetLabel(side < 256 ? "block refresh" : "full decode");
  rq_destroy(rq);
}

}  // namespace

BENCHMARK(BM_TexDecode)->Arg(0)->Arg(1);
BENCHMARK(BM_TexRefresh)->Arg(16)->Arg(256);
