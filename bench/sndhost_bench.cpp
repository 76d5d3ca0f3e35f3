// One vertical blank of IOP time through the sound host: the kernel's scheduler, the wiring's mix
// hook into a counting tap, and the mixer with 48 voices and reverb (or nothing) playing.
#include <benchmark/benchmark.h>

#include "runtime/iop/iophost.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sndhost.h"
#include "runtime/kernel/ps2c.h"
#include "runtime/spu2/snd_mixer.h"
#include "tests/support/sound.h"

namespace {

uint64_t g_frames = 0;
void counting_tap(void*, const int16_t*, int frames) { g_frames += static_cast<uint64_t>(frames); }

void vblank_of_iop_time(benchmark::State& state, int per_core) {
  SndMixer* m = snd_mixer_create();
  snd_mixer_set_mode(m, SND_INTERP_GAUSS, 1);
  sndfx::snd_scene(m, per_core, per_core > 0);
  const sndhost::Config c{iophost::HostBinding(), m, nullptr, nullptr};
  sndhost::Init(c);
  sndhost::SetMixTap(counting_tap, nullptr);
  int result = 0;
  sndhost::StartModule("tqsd", "tqsd", 3424, nullptr, 0, nullptr, nullptr, &result);
  sndhost::StartModule("sdr_driver", "sdr", 6680, nullptr, 0, nullptr, nullptr, &result);
  sndhost::SetEeBase(0);
  uint64_t ee = 0;
  g_frames = 0;
  for (auto _ : state) {
    ee += PS2C_EE_PER_VBLANK;
    sndhost::AdvanceEe(ee);
  }
  state.counters["frames_per_vblank"] =
      static_cast<double>(g_frames) / static_cast<double>(state.iterations() ? state.iterations() : 1);
  sndhost::SetMixTap(nullptr, nullptr);
  sndhost::Quit();
  iopk::Reset();
  snd_mixer_destroy(m);
}

void BM_SndHostVblank48VoicesReverb(benchmark::State& s) { vblank_of_iop_time(s, 24); }
void BM_SndHostVblankSilent(benchmark::State& s) { vblank_of_iop_time(s, 0); }
BENCHMARK(BM_SndHostVblank48VoicesReverb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SndHostVblankSilent)->Unit(benchmark::kMicrosecond);

}  // namespace
