// One sortie flip with all eight screen-effect presets switched on, into the null backend (the
// render queue only records), the frame presented every flip so the record list stays one
// frame's. Budget: below 100 microseconds per flip.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/rq/rq.h"
#include "src/gfx/draw.h"
#include "src/main/loopsortie.h"
#include "src/stage/stgconf.h"
#include "tests/support/rq_fresh.h"
#include "tests/support/scr_eff_rig.h"

namespace {

void BM_SortieFlipAllPresets(benchmark::State& state) {
  rq_fresh();
  scr_eff_rig_start();
  ViewNum = 1;
  ScrEff_SetPreset(0, 1);  // the one kind slots 4-11 lack
  for (int s : {0, 4, 5, 6, 7, 8, 9, 10, 11}) ScrEff_SetPresetStatus(s, 1);
  Rq* rq = yrbo_rq();
  uint32_t vb = 0;
  RqFrameResult res;
  for (auto _ : state) {
    Draw_FlipBufferForSortie();
    rq_present(rq, ++vb, nullptr, &res);
  }
  std::memset(StgConf, 0, sizeof StgConf);
  ScrEff_Init();
  Draw_ResetState();
  sp_vsync_set_deps(nullptr);
}
BENCHMARK(BM_SortieFlipAllPresets)->Unit(benchmark::kMicrosecond);

}  // namespace
