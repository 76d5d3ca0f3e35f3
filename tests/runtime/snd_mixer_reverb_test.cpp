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

// Core 1's work area of 64 halfwords with offsets past its length (they wrap into it) and
// all-pass offsets below their sources (reads reaching up to about 200 halfwords below its
// start); core 0's area of 2,000 halfwords, written every step, ends `gap` halfwords below it.
// Returns the samples and the memory around both areas after 2,000 frames in calls of `call`.
std::pair<std::vector<int16_t>, std::vector<int16_t>> reaching_reverb(uint32_t seed, uint32_t gap, bool fx1,
                                                                      int call) {
  std::mt19937 rng(seed);
  SndMixer* m = snd_mixer_create();
  snd_scene(m, 3, true);
  int16_t* ram = snd_mixer_ram(m);
  const uint32_t esa1 = 0x90000, esa0 = esa1 - gap - 2000;
  for (uint32_t a = esa0 - 64; a < esa1 + 128; a++) ram[a] = static_cast<int16_t>(rng());
  const uint32_t esa[2] = {esa0, esa1}, len[2] = {2000, 64};
  for (int c = 0; c < 2; c++) {
    snd_mixer_core_addr_set(m, c, SND_CA_ESA, esa[c]);
    snd_mixer_core_addr_set(m, c, SND_CA_EEA, esa[c] + len[c] - 1);
    for (int k = 4; k <= 25; k++) {
      uint32_t at = rng() % (len[c] - 16);
      if (c == 1 && k <= 5) at = 150 + rng() % 50;                   // all-pass sources, past the end
      if (c == 1 && k >= 6 && k <= 21) at = rng() % (3 * len[c]);  // many past the end
      snd_mixer_core_addr_set(m, c, k, at);
    }
    snd_reverb_random(m, c, rng, c == 0 || fx1);
  }
  std::vector<int16_t> out(2 * 2000);
  for (int done = 0; done < 2000; done += call)
    snd_mixer_mix(m, out.data() + 2 * done, std::min(call, 2000 - done));
  std::vector<int16_t> mem(ram + esa0 - 64, ram + esa1 + 128);
  snd_mixer_destroy(m);
  return {out, mem};
}

// Long calls give what single-frame calls give when the other core's reverb reaches below its
// area: far from the writes (runs go on) and onto them (frame by frame).
TEST(SndMixerRunBounds, ReverbReadsBelowTheAreaMatchSingleFrameCalls) {
  struct Restore {
    ~Restore() { snd_mixer_simd(SND_SIMD_AUTO); }
  } restore;
  struct Case {
    uint32_t gap;
    bool fx1;
  };
  const Case cases[] = {{4000, false}, {4000, true}, {100, false}, {100, true}, {0, false}};
  for (int form : {SND_SIMD_SSE2, SND_SIMD_AVX2}) {
    if (snd_mixer_simd(form) < 0) continue;
    for (const Case& c : cases) {
      for (uint32_t seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE(testing::Message() << "form " << form << ", gap " << c.gap << ", core 1 writes " << c.fx1
                                        << ", seed " << seed);
        const auto one = reaching_reverb(seed, c.gap, c.fx1, 1);
        const auto runs = reaching_reverb(seed, c.gap, c.fx1, 16);
        EXPECT_EQ(runs.first, one.first);
        EXPECT_EQ(runs.second, one.second);
      }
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

namespace {

// Phases of a road at the game's own settings, mixed in calls of 16 frames: a work area of eight
// halfwords with every offset 0 and effects off (zeros, then data in it), effects on, a voice
// key-off to silence, a zero and a non-zero effect return, the area moved and back. Each phase
// 600 frames. With `sample_by_sample` an AutoDMA feed of silence (sound-data volume 0) is kept
// queued on both cores, so every frame goes through the per-sample core steps.
std::pair<std::vector<int16_t>, std::vector<int16_t>> small_area_road(bool sample_by_sample, int form) {
  snd_mixer_simd(form);
  SndMixer* m = snd_mixer_create();
  snd_scene(m, 2, false);
  int16_t* ram = snd_mixer_ram(m);
  auto area = [m](int c, uint32_t esa, uint32_t len) {
    snd_mixer_core_addr_set(m, c, SND_CA_ESA, esa);
    snd_mixer_core_addr_set(m, c, SND_CA_EEA, esa + len - 1);
    for (int k = 4; k <= 25; k++) snd_mixer_core_addr_set(m, c, k, 0);
  };
  for (int c = 0; c < 2; c++) {
    area(c, c ? 0xFFFF8 : 0xEFFF8, 8);
    for (int k = 8; k <= 17; k++) snd_mixer_core_set(m, c, k, static_cast<uint16_t>(0x3000 + 0x611 * k));
  }
  if (sample_by_sample) {
    snd_mixer_set_callbacks(m, nullptr, [](void*, int, uint32_t, void*, uint32_t) {}, nullptr);
    for (int c = 0; c < 2; c++) snd_mixer_adma_start(m, c, 0x100000, 1u << 24);
  }
  std::vector<int16_t> out;
  auto play = [m, &out] {
    for (int done = 0; done < 600; done += 16) {
      int16_t o[32];
      snd_mixer_mix(m, o, 16);
      out.insert(out.end(), o, o + 32);
    }
  };
  auto attr = [m](int c, bool fx) {
    snd_mixer_core_set(m, c, SND_C_ATTR, static_cast<uint16_t>(0x8000 | 0x3000 | (fx ? 0x80 : 0)));
  };
  play();  // zeros in the areas, effects off
  const uint16_t data[8] = {0x1234, 0xF00D, 0x0F0F, 0x7FFF, 0x8000, 0x0001, 0xFFFF, 0x4321};
  for (int c = 0; c < 2; c++) {
    snd_mixer_core_addr_set(m, c, SND_CA_TSA, c ? 0xFFFF8 : 0xEFFF8);
    snd_mixer_port_write(m, c, data, 8);
  }
  play();  // data in the areas, effects off
  attr(0, true);
  play();  // core 0 writes its area
  snd_mixer_key_off(m, 0, 3);
  snd_mixer_key_off(m, 1, 3);
  play();  // the voices fall silent; core 0's reverb rings on in its area
  attr(0, false);
  snd_mixer_core_set(m, 1, SND_C_EVOLL, 0);
  snd_mixer_core_set(m, 1, SND_C_EVOLR, 0);
  for (int c = 0; c < 2; c++) std::fill(ram + (c ? 0xFFFF0 : 0xEFFF0), ram + (c ? 0x100000 : 0xF0000), 0);
  play();  // silence everywhere: no input, zeros in the areas, core 1 without effect return
  area(0, 0xE0000, 2000);  // a long area: stretches between wraps worked out as the address moves
  snd_mixer_core_addr_set(m, 0, 6, 700);
  snd_mixer_core_addr_set(m, 0, 22, 1999);
  attr(0, true);
  snd_mixer_key_on(m, 0, 3);
  for (int i = 0; i < 4; i++) play();
  area(0, 0xEFFF8, 8);  // back: what was kept for the old registers must not be reused
  play();
  std::vector<int16_t> mem(ram + 0xE0000, ram + 0xE1000);
  mem.insert(mem.end(), ram + 0xEFFF0, ram + 0xF0000);
  snd_mixer_destroy(m);
  snd_mixer_simd(SND_SIMD_AUTO);
  return {out, mem};
}

TEST(SndMixerQuiet, SmallAreasSilenceAndRegisterChangesMatchTheSampleBySamplePath) {
  for (int form : {SND_SIMD_SSE2, SND_SIMD_AVX2}) {
    if (!snd_mixer_simd_supported(form)) continue;
    const auto ref = small_area_road(true, form);
    const auto got = small_area_road(false, form);
    EXPECT_EQ(got.first, ref.first) << "form " << form;
    EXPECT_EQ(got.second, ref.second) << "form " << form;
    // The road is not silent throughout: the comparison means something.
    EXPECT_NE(std::count(ref.first.begin(), ref.first.end(), 0), static_cast<long>(ref.first.size()));
  }
}

// A trace of calls replayed on a fresh mixer gives the same samples.
TEST(SndMixerTrace, ReplayGivesTheSameSamples) {
  struct Rec {
    SndMixerTraceRec r;
    std::vector<uint8_t> data;
  };
  std::vector<Rec> trace;
  SndMixer* m = snd_mixer_create();
  snd_mixer_set_trace(m, [](void* user, const SndMixerTraceRec* r, const void* data) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    static_cast<std::vector<Rec>*>(user)->push_back({*r, std::vector<uint8_t>(p, p + (p ? r->bytes : 0))});
  }, &trace);
  // The scene's waves by DMA first (the scene writes them straight into sound memory, which a
  // trace does not see), at the same places.
  for (int c = 0; c < 2; c++)
    for (int i = 0; i < 6; i++) {
      const int n = c * 24 + i;
      const std::vector<uint16_t> vag = vag_encode_loop(pcm_sine(112, 1 + n % 7, 112, 9000 + 200 * (n % 11)));
      snd_mixer_core_addr_set(m, 0, SND_CA_TSA, 0x5000 + 0x40 * static_cast<uint32_t>(n));
      snd_mixer_dma_write(m, 0, vag.data(), static_cast<uint32_t>(2 * vag.size()));
      snd_mixer_service(m);
    }
  snd_scene(m, 6, true);
  std::vector<int16_t> a(2 * 800), b(2 * 800);
  for (int i = 0; i < 50; i++) snd_mixer_mix(m, a.data() + 32 * i, 16);
  snd_mixer_destroy(m);
  SndMixer* r = snd_mixer_create();
  int at = 0;
  for (const Rec& x : trace) {
    snd_mixer_trace_replay(r, &x.r, x.data.empty() ? nullptr : x.data.data(), b.data() + at);
    if (x.r.op == SND_T_MIX) at += 2 * static_cast<int>(x.r.b);
  }
  snd_mixer_destroy(r);
  EXPECT_EQ(at, 2 * 800);
  EXPECT_EQ(a, b);
}

}  // namespace
