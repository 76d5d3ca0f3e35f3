// SPU2 mixing: seconds of 48 kHz stereo mixed per wall-clock second, in 16-frame calls as the
// IOP kernel makes them. "x_realtime" is the figure to read; "s_per_voice_sample" divides the
// time by the voices playing.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/spu2/snd_mixer.h"
#include "tests/support/sound.h"

static void mix_scene(benchmark::State& state, int per_core, bool reverb, int interp,
                      int simd = SND_SIMD_AUTO) {
  if (snd_mixer_simd(simd) < 0) {
    state.SkipWithError("vector form not available");
    return;
  }
  SndMixer* m = snd_mixer_create();
  snd_mixer_set_mode(m, interp, 1);
  sndfx::snd_scene(m, per_core, reverb);
  int16_t out[128];
  snd_mixer_mix(m, out, 64);  // into sustain
  for (auto _ : state) {
    snd_mixer_mix(m, out, 16);
    benchmark::DoNotOptimize(out);
  }
  const double frames = static_cast<double>(state.iterations()) * 16;
  state.counters["x_realtime"] = benchmark::Counter(frames / 48000, benchmark::Counter::kIsRate);
  if (per_core > 0)  // seconds per voice-sample, shown with an SI prefix (n = nanoseconds)
    state.counters["s_per_voice_sample"] = benchmark::Counter(
        frames * 2 * per_core, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  snd_mixer_destroy(m);
  snd_mixer_simd(SND_SIMD_AUTO);
}

static void BM_Spu2Mix48VoicesReverb(benchmark::State& s) { mix_scene(s, 24, true, SND_INTERP_GAUSS); }
static void BM_Spu2Mix0VoicesReverb(benchmark::State& s) { mix_scene(s, 0, true, SND_INTERP_GAUSS); }
static void BM_Spu2Mix48VoicesDry(benchmark::State& s) { mix_scene(s, 24, false, SND_INTERP_GAUSS); }
static void BM_Spu2Mix48VoicesCubic(benchmark::State& s) { mix_scene(s, 24, true, SND_INTERP_CUBIC); }
static void BM_Spu2Mix48VoicesLinear(benchmark::State& s) { mix_scene(s, 24, true, SND_INTERP_LINEAR); }
// The same scene on each vector form (the one above is the processor's choice).
static void BM_Spu2Mix48VoicesReverbSse2(benchmark::State& s) {
  mix_scene(s, 24, true, SND_INTERP_GAUSS, SND_SIMD_SSE2);
}
static void BM_Spu2Mix48VoicesReverbAvx2(benchmark::State& s) {
  mix_scene(s, 24, true, SND_INTERP_GAUSS, SND_SIMD_AVX2);
}
static void BM_Spu2Mix48VoicesReverbAvx512(benchmark::State& s) {
  mix_scene(s, 24, true, SND_INTERP_GAUSS, SND_SIMD_AVX512);
}
BENCHMARK(BM_Spu2Mix48VoicesReverb);
BENCHMARK(BM_Spu2Mix48VoicesReverbSse2);
BENCHMARK(BM_Spu2Mix48VoicesReverbAvx2);
BENCHMARK(BM_Spu2Mix48VoicesReverbAvx512);
BENCHMARK(BM_Spu2Mix0VoicesReverb);
BENCHMARK(BM_Spu2Mix48VoicesDry);
BENCHMARK(BM_Spu2Mix48VoicesCubic);
BENCHMARK(BM_Spu2Mix48VoicesLinear);
