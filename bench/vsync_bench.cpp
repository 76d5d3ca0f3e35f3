// The vertical-blank step with nothing else to do (headless, --fast, no sound host, no pads):
// its own cost per vblank, to hold against the 16.68 ms frame.
#include <benchmark/benchmark.h>

#include "runtime/kernel/ps2c.h"
#include "runtime/kernel/ps2k.h"
#include "runtime/kernel/vsync.h"
#include "runtime/video/video.h"

namespace {
void start_idle_run() {
  video_config_reset();
  video_config()->fast = 1;
  ps2k_reset();
  ps2c_reset();
  sp_vsync_reset();
  sp_vsync_init(1);
}
}  // namespace

// The step alone, as the kernel's idle path calls it.
static void BM_VblankStepIdle(benchmark::State& state) {
  start_idle_run();
  for (auto _ : state) benchmark::DoNotOptimize(idle_hook(nullptr));
  state.counters["vblanks/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
  sp_vsync_reset();
  ps2k_reset();
}
BENCHMARK(BM_VblankStepIdle);

// The game's wait for the vertical blank on EE thread 1: busy vblank, step and the count check.
static void BM_VsyncWaitIdle(benchmark::State& state) {
  start_idle_run();
  for (auto _ : state) benchmark::DoNotOptimize(ps2_vsync_wait());
  state.counters["vblanks/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
  sp_vsync_reset();
  ps2k_reset();
}
BENCHMARK(BM_VsyncWaitIdle);
