// Synthesizer voice pool: one steal-and-return over 48 sounding voices (the worst case of a
// note-on), one reap pass over them, and one tick with all 48 sounding and both LFOs running, with
// the SPU2 answered by a table and with the real sound device library and mixer underneath.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/iop/hsyn/hsyn.h"
#include "runtime/iop/iopk.h"
#include "runtime/spu2/snd_mixer.h"
#include "tests/support/sd_rig.h"

namespace {

using namespace hsyn;

const SdOps kOps = {
    nullptr,
    [](void*, uint32_t, uint16_t) {},
    [](void*, uint32_t) -> uint16_t { return 0x100; },
    [](void*, uint32_t, uint32_t) {},
    [](void*, uint32_t) -> uint32_t { return 0; },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Init with one port and every voice sounding on its channel 0; with real_sd the library and mixer
// answer instead of the table.
uint32_t setup(bool real_sd = false) {
  if (real_sd)
    sdrig::wire();
  else
    iopk::Reset();
  iopk::ModuleArgs args{};
  args.base = iopk::AllocSysMemory(0, kBlockSize, 0);
  ModuleStart(&args);
  g_sdMock = real_sd ? nullptr : &kOps;
  const uint32_t t = iopk::AllocSysMemory(0, 64, 0), env = iopk::AllocSysMemory(0, 1368, 0);
  Wr32(t, 1);
  Wr32(t + 4, t + 8);
  Wr32(t + 8, 2);
  Wr32(t + 12, t + 16);
  Wr32(t + 20, t + 32);
  Wr32(t + 28, env);
  Init(t, 4167);
  const uint32_t ch = env + kEnvChannels;
  for (uint32_t vo; (vo = AllocVoice(0)) != 0;) {
    Wr16(vo + v::kFlags, 0x0200);
    Wr16(vo + v::kPrio, static_cast<uint16_t>(vo % 7));
    Wr8(vo + v::kKind, 0);
    Wr32(vo + v::kPortVol, env + 20);
    ListInsertFront(W() + w::kPlaying + 8 * Rd8(vo + v::kCoreNo), vo);
    ListInsertFront(ChanHead(ch, 0), vo, 8);
  }
  return ch;
}

void BM_HsynStealPlaying(benchmark::State& state) {
  const uint32_t ch = setup();
  for (auto _ : state) {
    const uint32_t vo = StealPlayingKind(100, 0, 3);
    Wr16(vo + v::kFlags, 0x0200);
    Wr8(vo + v::kKind, 0);
    ListInsertFront(W() + w::kPlaying + 8 * Rd8(vo + v::kCoreNo), vo);
    ListInsertFront(ChanHead(ch, 0), vo, 8);
    benchmark::DoNotOptimize(vo);
  }
  g_sdMock = nullptr;
}
BENCHMARK(BM_HsynStealPlaying);

void BM_HsynReap48(benchmark::State& state) {
  setup();
  for (auto _ : state) benchmark::DoNotOptimize(Reap());
  g_sdMock = nullptr;
}
BENCHMARK(BM_HsynReap48);

void BM_HsynTick48(benchmark::State& state) {
  const bool real_sd = state.range(0) != 0;
  setup(real_sd);
  // Shared program, split, sample and VAG records; every voice keyed with both LFOs running.
  const uint32_t rec = iopk::AllocSysMemory(0, 256, 0);
  Wr8(rec + 11, 60);     // sample: recorded note
  Wr16(rec + 164, 44100);  // VAG rate
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kVoicesPerCore; ++i) {
      const uint32_t vo = VoiceAddr(c, i);
      Wr32(vo + 100, rec + 128);
      Wr32(vo + 104, rec + 64);
      Wr32(vo + 108, rec);
      Wr32(vo + 112, rec + 160);
      Wr8(vo + 67, static_cast<uint8_t>(40 + i));
      Wr32(vo + 60, 44100u * 65536 / 48000);
      Wr16(vo + 24, 0x2000);
      Wr8(vo + 76, 128);
      Wr8(vo + 77, 96);
      Wr8(vo + 83, 1);
      Wr16(vo + 32, 256);
      Wr16(vo + 34, 256);
      Wr8(vo + 79, 40);
      Wr8(vo + 80, 40);
      for (uint32_t l = 120; l <= 160; l += 40) {
        Wr8(vo + l, 3);
        Wr32(vo + l + 20, 3);
        Wr32(vo + l + 28, 97 + static_cast<uint32_t>(i));
      }
    }
  if (real_sd) {
    // Every mixer voice keyed with a quick attack and run a little, so their envelopes read above 0
    // and the tick keeps all 48 sounding.
    SndMixer* m = sdrig::rig().mixer;
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < kVoicesPerCore; ++i) {
        snd_mixer_voice_set(m, c, i, SND_V_ADSR1, 0x000F);
        snd_mixer_voice_set(m, c, i, SND_V_ADSR2, 0x1FC0);
      }
      snd_mixer_key_on(m, c, 0xFFFFFF);
    }
    sdrig::run_for(0x3000 * 64);
  }
  for (auto _ : state) benchmark::DoNotOptimize(ATick());
  g_sdMock = nullptr;
  if (real_sd) sdrig::unwire();
}
BENCHMARK(BM_HsynTick48)->Arg(0)->Arg(1);

}  // namespace
