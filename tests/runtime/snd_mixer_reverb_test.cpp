// SPU2 mixer in long calls against one frame per call, for what a run keeps from call to call:
// the reverb's work-area shapes that decide how a run works its steps (several steps at once,
// the four filters side by side or one by one, left and right side by side, one step at a time)
// in each vector form, and the bounds of the blocks the voices can reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "runtime/spu2/snd_mixer.h"
#include "tests/support/sound.h"

namespace {

using namespace sndfx;

// Offsets spread over a long area or drawn from a few anchors, exactly on one (so filters share
// destinations or read where another writes, in every pattern) or a few halfwords off it (so
// accesses meet within a block of steps); coefficients random with the extremes; effects on in
// most seeds; the work area random. Returns the samples and the work areas after 3,000 frames
// mixed in calls of `call` frames.
std::pair<std::vector<int16_t>, std::vector<int16_t>> shaped_reverb(uint32_t seed, int call) {
  std::mt19937 rng(seed);
  SndMixer* m = snd_mixer_create();
  snd_scene(m, 3, true);
  int16_t* ram = snd_mixer_ram(m);
  for (int c = 0; c < 2; c++) {
    const uint32_t esa = 0x80000 + 0x2000 * static_cast<uint32_t>(c);
    const uint32_t len = 1500 + rng() % 2000;
    for (uint32_t a = esa; a < esa + len; a++) ram[a] = static_cast<int16_t>(rng());
    snd_mixer_core_addr_set(m, c, SND_CA_ESA, esa);
    snd_mixer_core_addr_set(m, c, SND_CA_EEA, esa + len - 1);
    // Shapes: 0 everything spread, 1 the filters' offsets on two anchors, 2 the filters' offsets
    // near them, 3 every offset on or near four anchors, 4 the all-passes' offsets and sizes a
    // few halfwords apart (so each all-pass meets the other's reads and writes).
    const uint32_t shape = (seed + static_cast<uint32_t>(c)) % 5;
    uint32_t anchor[4];
    for (uint32_t& a : anchor) a = 64 + rng() % (len - 128);
    for (int k = 4; k <= 25; k++) {
      const bool filter = k == 6 || k == 7 || (k >= 12 && k <= 15) || k == 20 || k == 21;
      const uint32_t pick = rng() % (shape == 3 ? 4 : 2);
      const uint32_t near = rng() % 24;
      uint32_t at = rng() % (len - 16);
      if (shape == 1 && filter) at = anchor[pick];
      if ((shape == 2 && filter) || shape == 3) at = anchor[pick] + (near < 12 ? 0 : near - 18);
      if (shape == 4 && k >= 22) at = anchor[0] + rng() % 8;
      snd_mixer_core_addr_set(m, c, k, k <= 5 ? rng() % (shape == 4 ? 8 : 40) : at);
    }
    snd_reverb_random(m, c, rng, seed % 7 != 0);
  }
  std::vector<int16_t> out(2 * 3000);
  for (int done = 0; done < 3000; done += call)
    snd_mixer_mix(m, out.data() + 2 * done, std::min(call, 3000 - done));
  std::vector<int16_t> area(ram + 0x80000, ram + 0x84000);
  snd_mixer_destroy(m);
  return {out, area};
}

// Samples and sound memory must match one frame per call, whatever form each run chose.
TEST(SndMixerReverbBlocks, ShapedWorkAreasMatchSingleFrameCalls) {
  struct Restore {
    ~Restore() { snd_mixer_simd(SND_SIMD_AUTO); }
  } restore;
  for (int form : {SND_SIMD_SSE2, SND_SIMD_AVX2}) {
    if (snd_mixer_simd(form) < 0) continue;  // no AVX2 on this processor
    for (uint32_t seed = 1; seed <= 80; seed++) {
      const auto one = shaped_reverb(seed, 1);
      const auto runs = shaped_reverb(seed, 16 + static_cast<int>(seed % 3) * 8);
      EXPECT_EQ(runs.first, one.first) << "form " << form << ", seed " << seed;
      EXPECT_EQ(runs.second, one.second) << "form " << form << ", seed " << seed;
    }
  }
}

// A voice playing on toward an armed IRQ address over many calls, with nothing written between
// them: the event frames and the samples of 1,600 frames mixed in calls of `call` frames.
std::pair<std::vector<uint64_t>, std::vector<int16_t>> voice_onto_irq(int call) {
  SndMixer* m = snd_mixer_create();
  EventFrames seen{m, {}};
  snd_mixer_set_callbacks(m, &EventFrames::event, nullptr, &seen);
  for (uint32_t b = 0; b < 64; b++)
    snd_load(m, 0x4000 + 8 * b, adpcm_block_fill(4, 1, b == 63 ? LOOP_END | LOOP_REPEAT : 0, 3 + b % 5));
  snd_mixer_core_addr_set(m, 0, SND_CA_IRQ, 0x4000 + 8 * 40 + 5);
  snd_mixer_core_set(m, 0, SND_C_ATTR, 0x40);
  snd_mixer_voice_addr_set(m, 1, 5, SND_VA_START, 0x4000);
  snd_mixer_voice_set(m, 1, 5, SND_V_PITCH, 0x4000);
  snd_mixer_voice_set(m, 1, 5, SND_V_ADSR1, 0x7F00);
  snd_mixer_voice_set(m, 1, 5, SND_V_VOLL, 0x3FFF);
  snd_mixer_key_on(m, 1, 1u << 5);
  std::vector<int16_t> out(2 * 1600);
  for (int done = 0; done < 1600; done += call) snd_mixer_mix(m, out.data() + 2 * done, call);
  snd_mixer_destroy(m);
  return {seen.frames, out};
}

// The event comes at the same frame in long calls as in single-frame calls: the bounds a run
// goes by must follow the voices as they play.
TEST(SndMixerRunBounds, AVoicePlayingOntoTheIrqAddressMeetsItAsSingleFrameCalls) {
  const auto one = voice_onto_irq(1), runs = voice_onto_irq(16);
  EXPECT_EQ(runs.first, one.first);
  EXPECT_EQ(runs.second, one.second);
  EXPECT_FALSE(one.first.empty());
}

}  // namespace
