// The end-to-end drawing scene's frame: the display-list frame, the sortie flip and the kick into
// the null backend with the native VU1 programs; and the display-list frame alone.
#include <benchmark/benchmark.h>

#include "runtime/rq/rq.h"
#include "src/gfx/mkdl.h"
#include "tests/support/draw_scene.h"

namespace {

void BM_SceneFrame(benchmark::State& state) {
  if (!draw_scene_setup()) {
    state.SkipWithError("no display-list memory");
    return;
  }
  int f = 0;
  for (auto _ : state) {
    draw_scene_frame(f % 3);
    RqFrameResult res{};
    rq_present(yrbo_rq(), uint32_t(++f), nullptr, &res);
  }
  draw_scene_teardown();
}
BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMillisecond);

void BM_SceneListOnly(benchmark::State& state) {
  if (!draw_scene_setup()) {
    state.SkipWithError("no display-list memory");
    return;
  }
  draw_scene_frame(0);
  for (auto _ : state) {
    DF_MkDL_Frame();
    benchmark::DoNotOptimize(DLBufferLen);
  }
  draw_scene_teardown();
}
BENCHMARK(BM_SceneListOnly)->Unit(benchmark::kMillisecond);

}  // namespace
