// The vertical-blank step with nothing else to do (headless, --fast, no sound host, no pads):
// its own cost per vblank, to hold against the 16.68 ms frame.
#include <benchmark/benchmark.h>

#include "runtime/kernel/ps2c.h"
#include "runtime/kernel/vsync.h"
#include "runtime/video/video.h"

static void BM_VblankStepIdle(benchmark::State& state) {
  video_config_reset();
  video_config()->fast = 1;
  ps2c_reset();
  sp_vsync_reset();
  sp_vsync_init(1);
  for (auto _ : state) benchmark::DoNotOptimize(idle_hook(nullptr));
  state.counters["vblanks/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
  sp_vsync_reset();
}
BENCHMARK(BM_VblankStepIdle);
