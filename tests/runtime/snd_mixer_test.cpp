// SPU2 mixer: ADPCM decoding, voices, envelopes, interpolation, reverb, transfers and output.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "runtime/spu2/snd_mixer.h"
#include "tests/support/sound.h"
#include "tests/support/tempdir.h"

using namespace sndfx;

namespace {

int32_t mul15(int64_t x, int64_t y) { return static_cast<int32_t>((x * y) >> 15); }
int32_t clamp16(int64_t x) { return static_cast<int32_t>(std::clamp<int64_t>(x, -32768, 32767)); }

// `frames` frames mixed in calls of `call` frames (the last call takes what is left).
std::vector<int16_t> mix_in_calls(SndMixer* m, int frames, int call) {
  std::vector<int16_t> out(2 * static_cast<size_t>(frames));
  for (int done = 0; done < frames; done += call)
    snd_mixer_mix(m, &out[2 * static_cast<size_t>(done)], std::min(call, frames - done));
  return out;
}

struct Events {
  std::vector<std::pair<int, int>> seen;  // (kind, core)
  std::vector<std::pair<uint32_t, uint32_t>> adma;  // (IOP address, bytes)
  uint16_t fill = 0x1234;
  static void event(void* user, int kind, int core) {
    static_cast<Events*>(user)->seen.emplace_back(kind, core);
  }
  static void feed(void* user, int, uint32_t addr, void* dst, uint32_t bytes) {
    Events* e = static_cast<Events*>(user);
    e->adma.emplace_back(addr, bytes);
    auto* p = static_cast<uint16_t*>(dst);
    for (uint32_t i = 0; i < bytes / 2; i++) p[i] = static_cast<uint16_t>(e->fill + i);
  }
};

class Mixer : public ::testing::Test {
 protected:
  void SetUp() override {
    m = snd_mixer_create();
    ASSERT_NE(m, nullptr);
    snd_mixer_set_callbacks(m, &Events::event, &Events::feed, &ev);
  }
  void TearDown() override { snd_mixer_destroy(m); }

  // A voice that holds its envelope at `level` (attack at the maximal rate never moves).
  void hold_voice(int core, int voice, uint32_t addr, uint16_t pitch, int16_t level,
                  uint16_t vol = 0x4000) {
    snd_mixer_voice_addr_set(m, core, voice, SND_VA_START, addr);
    snd_mixer_voice_set(m, core, voice, SND_V_PITCH, pitch);
    snd_mixer_voice_set(m, core, voice, SND_V_ADSR1, 0x7F00);
    snd_mixer_voice_set(m, core, voice, SND_V_VOLL, vol);
    snd_mixer_voice_set(m, core, voice, SND_V_VOLR, vol);
    snd_mixer_key_on(m, core, 1u << voice);
    snd_mixer_voice_set(m, core, voice, SND_V_ENVX, static_cast<uint16_t>(level));
  }
  // Core 1 passes its voices' dry sums out at gain 1 (master -1 twice over the voice's -1).
  void dry_out(int core) {
    snd_mixer_core_mask_set(m, core, SND_M_VMIXL, 0xFFFFFF);
    snd_mixer_core_mask_set(m, core, SND_M_VMIXR, 0xFFFFFF);
    snd_mixer_core_set(m, core, SND_C_MMIX, 0xC00);
    snd_mixer_core_set(m, core, SND_C_MVOLL, 0x4000);
    snd_mixer_core_set(m, core, SND_C_MVOLR, 0x4000);
  }
  std::vector<int16_t> mix(int n) {
    std::vector<int16_t> out(2 * static_cast<size_t>(n));
    snd_mixer_mix(m, out.data(), n);
    return out;
  }

  SndMixer* m = nullptr;
  Events ev;
};

// ---- ADPCM ---------------------------------------------------------------------------------

TEST(SndAdpcm, HandComputedFirstSamples) {
  struct Row {
    int shift, filter, nibble, s1, s2, want;
  } rows[] = {
      {12, 0, 1, 1000, -500, 1},          // no prediction
      {12, 1, 0, 1000, -500, 938},        // (60000 + 32) >> 6
      {12, 2, 0, 1000, -500, 2203},       // (115000 + 26000 + 32) >> 6
      {12, 3, 0, 1000, -500, 1961},       // (98000 + 27500 + 32) >> 6
      {12, 4, 0, 1000, -500, 2375},       // (122000 + 30000 + 32) >> 6
      {12, 2, 0, -1000, 500, -2203},      // arithmetic shift rounds down, not toward zero
      {12, 5, 0, 1000, -500, 2375},       // filters 5..7 act as 4
      {12, 7, 0, 1000, -500, 2375},
      {14, 0, 1, 0, 0, 8},                // shifts 13..15 act as 9
      {13, 0, 1, 0, 0, 8},
      {15, 0, 15, 0, 0, -8},
      {9, 0, 1, 0, 0, 8},
      {0, 0, 1, 0, 0, 4096},
      {0, 1, 7, 32767, 0, 32767},         // 28672 + 30719 clamps
      {0, 1, 8, -1000, 0, -32768},        // -32768 - 937 clamps
  };
  for (const Row& r : rows) {
    const Block b = adpcm_block_fill(r.shift, r.filter, 0, r.nibble);
    int32_t s1 = r.s1, s2 = r.s2;
    int16_t out[28];
    snd_mixer_adpcm_decode(reinterpret_cast<const int16_t*>(b.data()), &s1, &s2, out);
    EXPECT_EQ(out[0], r.want) << "shift " << r.shift << " filter " << r.filter;
    EXPECT_EQ(s1, out[27]);
    EXPECT_EQ(s2, out[26]);
  }
}

TEST(SndAdpcm, PredictorCarriesAcrossBlocks) {
  int8_t a[28], b[28];
  for (int j = 0; j < 28; j++) {
    a[j] = static_cast<int8_t>((j * 5) % 16 - 8);
    b[j] = static_cast<int8_t>(7 - j % 16);
  }
  const Block ba = adpcm_block(6, 3, 0, a), bb = adpcm_block(7, 4, 0, b);
  // Reference: the recurrence over both blocks in one go.
  const int fp[5] = {0, 60, 115, 98, 122}, fn[5] = {0, 0, -52, -55, -60};
  std::vector<int> want;
  int s1 = 0, s2 = 0;
  for (int blk = 0; blk < 2; blk++) {
    const int8_t* nib = blk ? b : a;
    const int sh = blk ? 7 : 6, f = blk ? 4 : 3;
    for (int j = 0; j < 28; j++) {
      const int x = static_cast<int16_t>(static_cast<uint16_t>((nib[j] & 0xF) << 12)) >> sh;
      const int y = clamp16(x + ((s1 * fp[f] + s2 * fn[f] + 32) >> 6));
      want.push_back(y);
      s2 = s1;
      s1 = y;
    }
  }
  int32_t p1 = 0, p2 = 0;
  int16_t out[56];
  snd_mixer_adpcm_decode(reinterpret_cast<const int16_t*>(ba.data()), &p1, &p2, out);
  snd_mixer_adpcm_decode(reinterpret_cast<const int16_t*>(bb.data()), &p1, &p2, out + 28);
  for (int i = 0; i < 56; i++) EXPECT_EQ(out[i], want[static_cast<size_t>(i)]) << i;
}

TEST(SndAdpcm, EncoderRoundTripOfASine) {
  const std::vector<int16_t> pcm = pcm_sine(4816, 1000, 48000, 20000);
  const std::vector<uint16_t> vag = vag_encode(pcm);
  ASSERT_EQ(vag.size(), 4816 / 28 * 8);
  std::vector<int16_t> dec(pcm.size());
  int32_t s1 = 0, s2 = 0;
  for (size_t b = 0; b < vag.size() / 8; b++)
    snd_mixer_adpcm_decode(reinterpret_cast<const int16_t*>(&vag[b * 8]), &s1, &s2, &dec[b * 28]);
  EXPECT_GT(pcm_snr_db(pcm.data(), dec.data(), pcm.size()), 25.0);
  EXPECT_NEAR(pcm_dominant_freq(dec.data(), dec.size(), 48000, 500, 2000, 10), 1000, 10);
}

TEST(SndFixtures, WavReaderSkipsOtherChunksAndRefusesWhatItCannotRead) {
  auto le = [](uint32_t v, int n) {
    std::string b;
    for (int i = 0; i < n; i++) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
  };
  const std::string fmt = "fmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(48000, 4) +
                          le(192000, 4) + le(4, 2) + le(16, 2);
  const std::string list = "LIST" + le(3, 4) + "abc" + std::string(1, '\0');  // odd: padded
  const std::string data = "data" + le(8, 4) + le(1, 2) + le(0xFFFF, 2) + le(300, 2) + le(0x8000, 2);
  const std::string body = "WAVE" + list + fmt + data;
  TempDir dir;
  Wav w;
  ASSERT_EQ(wav_read(dir.write("a.wav", "RIFF" + le(static_cast<uint32_t>(body.size()), 4) + body), &w), "");
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.rate, 48000);
  EXPECT_EQ(w.samples, (std::vector<int16_t>{1, -1, 300, -32768}));
  EXPECT_EQ(w.frames(), 2u);
  Wav bad;
  EXPECT_NE(wav_read(dir.write("b.wav", "RIFX"), &bad), "");
  EXPECT_NE(wav_read(dir.file("none.wav"), &bad), "");
  const std::string pcm8 = "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) + le(8000, 4) +
                           le(1, 2) + le(8, 2);
  EXPECT_NE(wav_read(dir.write("c.wav", "RIFF" + le(40, 4) + "WAVE" + pcm8 + data), &bad), "");
}

// A mixer is handed out aligned for its vectors and with zeroed sound memory, also where the
// memory of a destroyed one (written all over) is handed out again.
TEST(SndMixerCreate, AlignedAndZeroedAfterEarlierMixers) {
  SndMixer* first = snd_mixer_create();
  ASSERT_NE(first, nullptr);
  int16_t* ram = snd_mixer_ram(first);
  for (int i = 0; i < 0x100000; ++i) ram[i] = static_cast<int16_t>(i | 1);
  snd_mixer_destroy(first);
  for (int round = 0; round < 3; ++round) {
    SndMixer* m = snd_mixer_create();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m) % 64, 0u);
    const int16_t* r = snd_mixer_ram(m);
    int nonzero = 0;
    for (int i = 0; i < 0x100000; ++i) nonzero += r[i] != 0;
    EXPECT_EQ(nonzero, 0) << "round " << round;
    EXPECT_EQ(snd_mixer_frames(m), 0u);
    snd_mixer_destroy(m);
  }
  snd_mixer_destroy(nullptr);
}

// ---- voices --------------------------------------------------------------------------------

TEST_F(Mixer, PitchDecidesWhenTheNextBlockStarts) {
  std::vector<uint16_t> data;
  for (int i = 0; i < 64; i++) {
    const Block b = adpcm_block_fill(12, 0, 0, i & 7);
    data.insert(data.end(), b.begin(), b.end());
  }
  snd_load(m, 0x1000, data);
  // (pitch, output samples per block)
  for (auto [pitch, per_block] : {std::pair{0x1000, 28}, {0x4000, 7}, {0xFFFF, 7}, {0x2000, 14}}) {
    snd_mixer_reset(m);
    hold_voice(0, 3, 0x1000, static_cast<uint16_t>(pitch), 0x4000);
    for (int blk = 1; blk <= 3; blk++) {
      mix(per_block - 1);
      EXPECT_EQ(snd_mixer_voice_addr_get(m, 0, 3, SND_VA_NEXT), 0x1000u + 8 * (blk - 1)) << pitch;
      mix(1);
      EXPECT_EQ(snd_mixer_voice_addr_get(m, 0, 3, SND_VA_NEXT), 0x1000u + 8 * blk) << pitch;
    }
  }
}

TEST_F(Mixer, PitchOneToOneReplaysTheBlockTwoSamplesLate) {
  int8_t nib[28];
  for (int j = 0; j < 28; j++) nib[j] = static_cast<int8_t>(j % 16 - 8);
  snd_load(m, 0x800, adpcm_block(11, 0, LOOP_START | LOOP_END | LOOP_REPEAT, nib));
  snd_mixer_set_mode(m, SND_INTERP_LINEAR, 1);
  hold_voice(0, 0, 0x800, 0x1000, 0x4000);
  for (int n = 0; n < 40; n++) {
    mix(1);
    const int k = n - 2;  // samples 0..2 of the window are the previous block's
    const int src = k < 0 ? 0 : (nib[k % 28] * 4096) >> 11;
    EXPECT_EQ(static_cast<int16_t>(snd_mixer_voice_get(m, 0, 0, SND_V_OUTL)),
              mul15(-32768, mul15(src, 0x4000)))
        << n;
  }
}

TEST_F(Mixer, LoopingBlockRepeatsForeverAndFlagsEachPass) {
  snd_load(m, 0x2000 + 0x800, adpcm_block_fill(4, 1, LOOP_START | LOOP_END | LOOP_REPEAT, 3));
  hold_voice(1, 5, 0x2800, 0x1000, 0x4000);
  for (int pass = 0; pass < 50; pass++) {
    mix(27);
    EXPECT_EQ(snd_mixer_endx(m, 1), 0u);
    mix(1);
    EXPECT_EQ(snd_mixer_endx(m, 1), 1u << 5);
    EXPECT_EQ(snd_mixer_voice_addr_get(m, 1, 5, SND_VA_NEXT), 0x2800u);
    EXPECT_NE(snd_mixer_voice_phase(m, 1, 5), SND_PH_OFF);
    snd_mixer_endx_clear(m, 1, 1u << 5);
  }
}

TEST_F(Mixer, LoopEndWithoutRepeatEndsTheVoiceAtTheNextSample) {
  snd_load(m, 0x3000, adpcm_block_fill(4, 0, 0, 3));
  snd_load(m, 0x3008, adpcm_block_fill(4, 0, LOOP_END, 3));
  hold_voice(0, 1, 0x3000, 0x4000, 0x7000);
  mix(13);
  EXPECT_EQ(snd_mixer_voice_phase(m, 0, 1), SND_PH_ATTACK);
  mix(1);  // the second block ends
  EXPECT_EQ(snd_mixer_voice_phase(m, 0, 1), SND_PH_RELEASE);
  EXPECT_EQ(snd_mixer_voice_get(m, 0, 1, SND_V_ENVX), 0);
  EXPECT_EQ(snd_mixer_endx(m, 0), 2u);
  mix(1);
  EXPECT_EQ(snd_mixer_voice_phase(m, 0, 1), SND_PH_OFF);
  EXPECT_EQ(snd_mixer_voice_get(m, 0, 1, SND_V_OUTL), 0);
}

TEST_F(Mixer, PitchModulationFollowsThePreviousVoiceButNeverOnVoiceZero) {
  // Voice 0 plays a loud constant; voices 0 and 1 have the modulation bit, voice 2 not.
  snd_load(m, 0x4000, adpcm_block_fill(0, 0, LOOP_START | LOOP_END | LOOP_REPEAT, 7));
  snd_load(m, 0x4100, adpcm_block_fill(4, 0, LOOP_START | LOOP_END | LOOP_REPEAT, 1));
  hold_voice(0, 0, 0x4000, 0x1000, 0x7FFE);
  hold_voice(0, 1, 0x4100, 0x1000, 0x4000);
  hold_voice(0, 2, 0x4100, 0x1000, 0x4000);
  snd_mixer_core_mask_set(m, 0, SND_M_PMON, 3);
  int first_pass[3] = {-1, -1, -1};
  for (int n = 1; n <= 40; n++) {
    mix(1);
    for (int v = 0; v < 3; v++)
      if (first_pass[v] < 0 && (snd_mixer_endx(m, 0) & (1u << v))) first_pass[v] = n;
  }
  EXPECT_EQ(first_pass[0], 28);
  EXPECT_EQ(first_pass[2], 28);
  EXPECT_GT(first_pass[1], 0);
  EXPECT_LT(first_pass[1], 20);  // sped up by about (28670 + 32768) / 32768
}

TEST_F(Mixer, IrqAddressHitAtBlockDecodeFromEitherCore) {
  std::vector<uint16_t> data;
  for (int i = 0; i < 4; i++) {
    const Block b = adpcm_block_fill(8, 0, 0, 1);
    data.insert(data.end(), b.begin(), b.end());
  }
  snd_load(m, 0x6000, data);
  snd_mixer_core_addr_set(m, 1, SND_CA_IRQ, 0x6013);  // inside the third block
  snd_mixer_core_set(m, 1, SND_C_ATTR, 0x40);
  hold_voice(0, 0, 0x6000, 0x4000, 0x1000);  // a core 0 voice
  mix(13);
  EXPECT_TRUE(ev.seen.empty());
  mix(1);
  ASSERT_EQ(ev.seen.size(), 1u);
  EXPECT_EQ(ev.seen[0], std::make_pair(1, 1));
  EXPECT_EQ(snd_mixer_irq_pending_mask(m), 2);
  // Further hits stay quiet until the status bit is cleared; core 0's own IRQ works as well.
  snd_mixer_core_addr_set(m, 0, SND_CA_IRQ, 0x6000);
  snd_mixer_core_set(m, 0, SND_C_ATTR, 0x40);
  snd_mixer_key_on(m, 0, 1);
  ASSERT_EQ(ev.seen.size(), 2u);
  EXPECT_EQ(ev.seen[1], std::make_pair(1, 0));
  EXPECT_EQ(snd_mixer_irqinfo(m), 0xC);
  snd_mixer_core_set(m, 1, SND_C_ATTR, 0);  // clearing the enable clears the status bit
  EXPECT_EQ(snd_mixer_irq_pending_mask(m), 1);
}

// ---- interpolation -------------------------------------------------------------------------

TEST(SndGauss, TableInvariants) {
  for (int i = 0; i < 16; i++) EXPECT_EQ(snd_mixer_gauss[i], -1);
  const std::pair<int, int> anchors[] = {{32, 3},     {64, 39},     {128, 424},   {192, 1789},
                                         {255, 4807}, {256, 4871},  {320, 9901},  {384, 15948},
                                         {448, 21004}, {511, 22963}};
  for (auto [i, v] : anchors) EXPECT_EQ(snd_mixer_gauss[i], v) << i;
  for (int f = 0; f < 256; f++) {
    const int sum = snd_mixer_gauss[255 - f] + snd_mixer_gauss[511 - f] +
                    snd_mixer_gauss[256 + f] + snd_mixer_gauss[f];
    EXPECT_GE(sum, 32639) << f;
    EXPECT_LE(sum, 32641) << f;
  }
}

TEST_F(Mixer, LinearIsExactOnARampAndCubicKeepsAConstant) {
  // A ramp (shift 10, nibbles -8..7, then held): half-speed linear lands on the midpoints.
  int8_t nib[28];
  for (int j = 0; j < 28; j++) nib[j] = static_cast<int8_t>(std::min(j, 15) - 8);
  snd_load(m, 0x900, adpcm_block(10, 0, 0, nib));
  snd_mixer_set_mode(m, SND_INTERP_LINEAR, 1);
  hold_voice(0, 0, 0x900, 0x0800, 0x7FFE, 0x4000);
  for (int n = 0; n < 50; n++) {
    mix(1);
    const uint32_t c = static_cast<uint32_t>(n) * 0x800;
    const int idx = static_cast<int>(c >> 12), f = static_cast<int>((c >> 4) & 0xFF);
    auto smp = [&](int i) { return i < 3 ? 0 : (nib[i - 3] * 4096) >> 10; };
    const int want = smp(idx + 1) + (((smp(idx + 2) - smp(idx + 1)) * f) >> 8);
    EXPECT_EQ(static_cast<int16_t>(snd_mixer_voice_get(m, 0, 0, SND_V_OUTL)),
              mul15(-32768, mul15(want, 0x7FFE)))
        << n;
  }
  // A constant stays constant through cubic at any fraction once the window is full.
  snd_mixer_reset(m);
  snd_load(m, 0xA00, adpcm_block_fill(4, 0, LOOP_START | LOOP_END | LOOP_REPEAT, 5));
  snd_mixer_set_mode(m, SND_INTERP_CUBIC, 1);
  hold_voice(0, 0, 0xA00, 0x0C37, 0x7FFE, 0x4000);
  mix(8);
  for (int n = 0; n < 200; n++) {
    mix(1);
    EXPECT_EQ(static_cast<int16_t>(snd_mixer_voice_get(m, 0, 0, SND_V_OUTL)),
              mul15(-32768, mul15(5 << 8, 0x7FFE)))
        << n;
  }
}

// ---- envelopes and sweeps ------------------------------------------------------------------

// The envelope rule, written out plainly.
void ref_step(int& level, int& counter, int s, int k, bool exp, bool dec, bool neg, bool rmax) {
  int step = k * (1 << std::max(0, 11 - s));
  int inc = s >= 12 ? 0x8000 >> (s - 11) : 0x8000;
  if (exp && !dec && level > 0x6000) {
    if (s <= 9) {
      step >>= 2;
    } else if (s == 10) {
      step >>= 1;
      inc >>= 1;
    } else {
      inc >>= 2;
    }
  }
  if (exp && dec) step = static_cast<int>((static_cast<int64_t>(step) * level) >> 15);
  if (inc == 0 && !rmax) inc = 1;
  counter += inc;
  if (counter & 0x8000) {
    counter = 0;
    const int x = level + step;
    level = dec && neg ? std::min(std::max(x, -32768), 0) : dec ? std::max(x, 0) : clamp16(x);
  }
}

struct RefVoice {
  int phase = SND_PH_ATTACK, level = 0, counter = 0;
  void step(uint16_t a1, uint16_t a2) {
    if (phase == SND_PH_ATTACK) {
      ref_step(level, counter, (a1 >> 10) & 31, 7 - ((a1 >> 8) & 3), a1 >> 15, false, false,
               ((a1 >> 8) & 0x7F) == 0x7F);
      if (level >= 0x7FFF) {
        level = 0x7FFF;
        phase = SND_PH_DECAY;
        counter = 0;
      }
    } else if (phase == SND_PH_DECAY) {
      ref_step(level, counter, (a1 >> 4) & 15, -8, true, true, false, false);
      if (level <= ((a1 & 15) + 1) * 0x800) {
        phase = SND_PH_SUSTAIN;
        counter = 0;
      }
    } else if (phase == SND_PH_SUSTAIN) {
      const bool dec = a2 & 0x4000;
      const int k = (a2 >> 6) & 3;
      ref_step(level, counter, (a2 >> 8) & 31, dec ? k - 8 : 7 - k, a2 >> 15, dec, false,
               ((a2 >> 6) & 0x7F) == 0x7F);
    } else if (phase == SND_PH_RELEASE) {
      ref_step(level, counter, a2 & 31, -8, a2 & 0x20, true, false, (a2 & 31) == 31);
      if (level <= 0) {
        level = 0;
        phase = SND_PH_OFF;
      }
    }
  }
};

TEST_F(Mixer, AdsrTracesFollowTheRule) {
  snd_load(m, 0x100, adpcm_block_fill(4, 0, LOOP_START | LOOP_END | LOOP_REPEAT, 2));
  // (setting 1, setting 2, samples before key off, samples after)
  const std::tuple<uint16_t, uint16_t, int, int> cases[] = {
      {0x0000, 0x0000, 10, 10},      // attack 0: 14336 per sample, decay and sustain at shift 0
      {0x2A57, 0x8A4C, 3000, 3000},  // linear attack, decay 5, sustain level 7, exp increase
      {0xB41A, 0xDB6B, 4000, 4000},  // exponential attack above 0x6000, exp decrease, exp release
      {0x1F3F, 0x4E85, 2000, 6000},  // slow decay, linear sustain decrease, linear release 5
      {0x000F, 0x1FC0, 200, 200},    // sustain at the maximal rate stays put
  };
  for (auto [a1, a2, on, off] : cases) {
    snd_mixer_reset(m);
    snd_mixer_voice_addr_set(m, 0, 0, SND_VA_START, 0x100);
    snd_mixer_voice_set(m, 0, 0, SND_V_ADSR1, a1);
    snd_mixer_voice_set(m, 0, 0, SND_V_ADSR2, a2);
    snd_mixer_voice_set(m, 0, 0, SND_V_PITCH, 0x1000);
    snd_mixer_key_on(m, 0, 1);
    RefVoice ref;
    for (int n = 0; n < on + off; n++) {
      if (n == on) {
        snd_mixer_key_off(m, 0, 1);
        if (ref.phase != SND_PH_OFF) {
          ref.phase = SND_PH_RELEASE;
          ref.counter = 0;
        }
      }
      mix(1);
      ref.step(a1, a2);
      ASSERT_EQ(static_cast<int16_t>(snd_mixer_voice_get(m, 0, 0, SND_V_ENVX)), ref.level)
          << std::hex << a1 << " " << a2 << std::dec << " sample " << n;
      ASSERT_EQ(snd_mixer_voice_phase(m, 0, 0), ref.phase) << n;
    }
  }
}

TEST_F(Mixer, AttackZeroClampsOnTheThirdSampleAndReleaseThirtyOneNeverEnds) {
  snd_load(m, 0x100, adpcm_block_fill(4, 0, LOOP_START | LOOP_END | LOOP_REPEAT, 2));
  snd_mixer_voice_addr_set(m, 0, 0, SND_VA_START, 0x100);
  snd_mixer_voice_set(m, 0, 0, SND_V_ADSR1, 0x000F);
  snd_mixer_voice_set(m, 0, 0, SND_V_ADSR2, 0x1FDF);  // sustain holds, release rate 31
  snd_mixer_key_on(m, 0, 1);
  const int want[3] = {14336, 28672, 0x7FFF};
  for (int n = 0; n < 3; n++) {
    mix(1);
    EXPECT_EQ(snd_mixer_voice_get(m, 0, 0, SND_V_ENVX), want[n]);
    EXPECT_EQ(snd_mixer_voice_phase(m, 0, 0), n < 2 ? SND_PH_ATTACK : SND_PH_DECAY);
  }
  mix(10);
  const uint16_t held = snd_mixer_voice_get(m, 0, 0, SND_V_ENVX);
  snd_mixer_key_off(m, 0, 1);
  mix(48000);
  EXPECT_EQ(snd_mixer_voice_phase(m, 0, 0), SND_PH_RELEASE);
  EXPECT_EQ(snd_mixer_voice_get(m, 0, 0, SND_V_ENVX), held);
}

TEST(SndEnvStep, ExponentialIncreaseAboveTheKnee) {
  // (shift, samples until the first step, level after it) from 0x6001 with step value 7.
  const std::tuple<int, int, int> rows[] = {
      {8, 1, 0x6001 + ((7 << 3) >> 2)},  // shift <= 9: a quarter of the step
      {10, 2, 0x6001 + ((7 << 1) >> 1)}, // shift 10: half the step at half the rate
      {12, 8, 0x6001 + 7},               // shift >= 11: a quarter of the rate
      {13, 16, 0x6001 + 7},
  };
  for (auto [s, samples, want] : rows) {
    int32_t level = 0x6001, counter = 0;
    for (int n = 1; n <= samples; n++) {
      snd_mixer_env_step(&level, &counter, s, 7, 1, 0, 0, 0);
      EXPECT_EQ(level, n < samples ? 0x6001 : want) << "shift " << s << " sample " << n;
    }
  }
  // At or below the knee the step is whole.
  int32_t level = 0x6000, counter = 0;
  snd_mixer_env_step(&level, &counter, 8, 7, 1, 0, 0, 0);
  EXPECT_EQ(level, 0x6000 + (7 << 3));
}

// A sweep register's step value k (0..3) is signed by the direction bits: 7 - k when decrease and
// negative phase agree, else k - 8. Shift 11: the step is taken whole, every sample.
TEST(SndEnvStep, SweepStepValueIsSignedByTheDirectionBits) {
  struct Row {
    int level, step, exp, dec, neg, want;
  } rows[] = {
      {100, 0, 0, 0, 0, 107},      // increase: 7 - 0
      {100, 3, 0, 0, 1, 95},       // increase with negative phase: 3 - 8
      {100, 1, 0, 1, 0, 93},       // decrease: 1 - 8
      {3, 1, 0, 1, 0, 0},          // a decrease stops at 0
      {-100, 2, 0, 1, 1, -95},     // decrease with negative phase: 7 - 2, kept at or below 0
      {-3, 2, 0, 1, 1, 0},
      {0x4000, 0, 1, 1, 0, 0x4000 - ((8 * 0x4000) >> 15)},  // exponential decrease: -8 x level
      {100, 7, 0, 0, 0, 107},      // an envelope's own signed step is taken as it is
      {100, -6, 0, 1, 0, 94},
  };
  for (const Row& r : rows) {
    int32_t level = r.level, counter = 0;
    snd_mixer_env_step(&level, &counter, 11, r.step, r.exp, r.dec, r.neg, 0);
    EXPECT_EQ(level, r.want) << "step " << r.step << " dec " << r.dec << " neg " << r.neg;
    EXPECT_EQ(counter, 0);
  }
}

TEST_F(Mixer, MasterVolumeFixedGainsAndSweeps) {
  snd_load(m, 0x200, adpcm_block_fill(0, 0, LOOP_START | LOOP_END | LOOP_REPEAT, 3));
  snd_mixer_set_mode(m, SND_INTERP_LINEAR, 1);
  hold_voice(1, 0, 0x200, 0x1000, 0x4000, 0x4000);  // voice output -(12288 / 2)
  dry_out(1);
  mix(4);
  const int x = mul15(-32768, mul15(3 << 12, 0x4000));
  for (auto [reg, gain] : {std::pair{0x3FFF, 0x7FFE}, {0x4000, -32768}, {0x2000, 0x4000}}) {
    snd_mixer_core_set(m, 1, SND_C_MVOLL, static_cast<uint16_t>(reg));
    const std::vector<int16_t> out = mix(1);
    EXPECT_EQ(out[0], clamp16(mul15(x, gain))) << std::hex << reg;
    EXPECT_EQ(static_cast<int16_t>(snd_mixer_core_get(m, 1, SND_C_MVOLXL)), gain);
  }
  // A linear increase at shift 0 step value 3 (step 4 << 11) from the last level, clamped.
  snd_mixer_core_set(m, 1, SND_C_MVOLL, 0x8003);
  int level = 0x4000, counter = 0;
  for (int n = 0; n < 6; n++) {
    const std::vector<int16_t> out = mix(1);
    ref_step(level, counter, 0, 4, false, false, false, false);
    EXPECT_EQ(static_cast<int16_t>(snd_mixer_core_get(m, 1, SND_C_MVOLXL)), level);
    EXPECT_EQ(out[0], clamp16(mul15(x, level)));
  }
  EXPECT_EQ(level, 0x7FFF);
}

// ---- reverb --------------------------------------------------------------------------------

TEST(SndReverb, FilterIsSymmetricAndSumsToAboutUnity) {
  int sum = 0;
  for (int j = 0; j < 39; j++) {
    EXPECT_EQ(snd_mixer_reverb_fir[j], snd_mixer_reverb_fir[38 - j]);
    sum += snd_mixer_reverb_fir[j];
  }
  EXPECT_EQ(sum, 32766);  // the published taps fall two short of unity
  EXPECT_EQ(snd_mixer_reverb_fir[19], 16384);
}

TEST_F(Mixer, CombImpulseArrivesAfterHalfRateAndFilterDelayWithoutWrites) {
  // Core 1, effects off (no writes), return volume -1, master -1: one comb tap of gain 0.5, the
  // all-passes at gain -1 reading zeros so they pass the comb through inverted twice.
  const uint32_t S = 0x10000, E = 0x10FFF;
  int16_t* ram = snd_mixer_ram(m);
  ram[S + 30] = 10000;
  snd_mixer_core_addr_set(m, 1, SND_CA_ESA, S);
  snd_mixer_core_addr_set(m, 1, SND_CA_EEA, E);
  snd_mixer_core_addr_set(m, 1, 8, 20);       // comb 1 left reads cur + 20
  snd_mixer_core_addr_set(m, 1, 22, 0x100);   // all-pass reads stay clear of the impulse
  snd_mixer_core_addr_set(m, 1, 24, 0x200);
  snd_mixer_core_set(m, 1, 9, 0x4000);
  snd_mixer_core_set(m, 1, 14, 0x8000);
  snd_mixer_core_set(m, 1, 15, 0x8000);
  snd_mixer_core_set(m, 1, SND_C_EVOLL, 0x8000);
  snd_mixer_core_set(m, 1, SND_C_MVOLL, 0x4000);
  std::vector<int16_t> before(ram, ram + 0x100000);
  const std::vector<int16_t> out = mix(80);
  // Reverb step r runs at sample 2r with cur = S + r: the impulse is read at step 10, sample 20,
  // and leaves the 39-tap upsampler centred 19 samples later.
  for (int n = 0; n < 80; n++) {
    const int up = n >= 20 && n <= 58 ? (5000 * snd_mixer_reverb_fir[58 - n]) >> 14 : 0;
    EXPECT_EQ(out[2 * n], clamp16(mul15(clamp16(mul15(up, -32768)), -32768))) << n;
    EXPECT_EQ(out[2 * n + 1], 0) << n;
  }
  EXPECT_EQ(out[2 * 39], 5000);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ram));
}

TEST_F(Mixer, EndNotAboveStartKeepsEveryAccessOnOneHalfword) {
  snd_load(m, 0x300, adpcm_block_fill(0, 0, LOOP_START | LOOP_END | LOOP_REPEAT, 5));
  hold_voice(1, 0, 0x300, 0x1000, 0x7FFE, 0x3FFF);
  snd_mixer_core_mask_set(m, 1, SND_M_VMIXEL, 1);
  snd_mixer_core_mask_set(m, 1, SND_M_VMIXER, 1);
  snd_mixer_core_set(m, 1, SND_C_MMIX, 0x300);
  snd_mixer_core_set(m, 1, SND_C_ATTR, 0x80);
  snd_reverb_load(m, 1, kReverbMode7, kReverbMode7Bytes, 0xFFFFF);
  snd_mixer_core_addr_set(m, 1, SND_CA_ESA, 0x20000);
  snd_mixer_core_addr_set(m, 1, SND_CA_EEA, 0x1F000);
  int16_t* ram = snd_mixer_ram(m);
  std::vector<int16_t> before(ram, ram + 0x100000);
  mix(2000);
  for (uint32_t a = 0; a < 0x100000; a++)
    if (a != 0x20000) {
      ASSERT_EQ(ram[a], before[a]) << std::hex << a;
    }
  EXPECT_NE(ram[0x20000], 0);
}

// An all-pass read behind the current address (its offset below the all-pass size) lies below
// the work area's start without wrapping to its end: the all-pass writes back what it read,
// scaled by its coefficient, step by step. Long calls and single frames alike.
TEST(SndReverb, AllPassReadBehindTheStartDoesNotWrap) {
  for (int call : {16, 1}) {
    SndMixer* m = snd_mixer_create();
    const uint32_t esa = 0x10000, eea = 0x10FFF;
    snd_mixer_core_addr_set(m, 0, SND_CA_ESA, esa);
    snd_mixer_core_addr_set(m, 0, SND_CA_EEA, eea);
    const uint32_t ofs[22] = {10, 0, 100, 100, 50, 50, 50, 50, 60, 60,
                              100, 100, 50, 50, 50, 50, 60, 60, 2, 200, 300, 400};
    for (int k = 0; k < 22; k++) snd_mixer_core_addr_set(m, 0, 4 + k, ofs[k]);
    snd_mixer_core_set(m, 0, 14, 0x7FFF);  // the first all-pass coefficient, the others 0
    // Core 1's reverb reads stay inside an area of their own, so long calls mix in runs.
    snd_mixer_core_addr_set(m, 1, SND_CA_ESA, 0x30000);
    snd_mixer_core_addr_set(m, 1, SND_CA_EEA, 0x30FFF);
    for (int k = 6; k <= 25; k++) snd_mixer_core_addr_set(m, 1, k, 1);
    snd_mixer_core_set(m, 0, SND_C_ATTR, 0x8080);
    int16_t* ram = snd_mixer_ram(m);
    for (uint32_t t = 0; t < 8; t++) {
      ram[esa - 8 + t] = static_cast<int16_t>(1000 + 37 * t);  // what the read must find
      ram[eea - 7 + t] = 0x2222;  // where a wrapped read would look
    }
    mix_in_calls(m, 64, call);
    for (int t = 0; t < 8; t++)  // the first 8 of 32 steps (later ones read what it wrote)
      EXPECT_EQ(ram[esa + 2 + static_cast<uint32_t>(t)], -mul15(1000 + 37 * t, 0x7FFF))
          << "call " << call << " step " << t;
    snd_mixer_destroy(m);
  }
}

TEST_F(Mixer, AllVolumesZeroGiveExactSilence) {
  snd_scene(m, 24, true);
  int16_t* ram = snd_mixer_ram(m);
  std::mt19937 rng(7);
  for (uint32_t a = 0xE0000; a < 0x100000; a++) ram[a] = static_cast<int16_t>(rng());
  for (int c = 0; c < 2; c++) {
    for (int v = 0; v < 24; v++) {
      snd_mixer_voice_set(m, c, v, SND_V_VOLL, 0);
      snd_mixer_voice_set(m, c, v, SND_V_VOLR, 0);
    }
    for (int k : {SND_C_EVOLL, SND_C_EVOLR, SND_C_AVOLL, SND_C_AVOLR, SND_C_BVOLL, SND_C_BVOLR})
      snd_mixer_core_set(m, c, k, 0);
  }
  const std::vector<int16_t> out = mix(4800);
  for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], 0) << i;
}

TEST_F(Mixer, ModeSevenPresetLeavesATailInsideItsWorkArea) {
  snd_scene(m, 8, true);
  int16_t* ram = snd_mixer_ram(m);
  std::vector<int16_t> before(ram, ram + 0x100000);
  mix(9600);
  for (int c = 0; c < 2; c++) {
    for (int v = 0; v < 8; v++) snd_mixer_voice_set(m, c, v, SND_V_ADSR2, 0);  // fast release
    snd_mixer_key_off(m, c, 0xFF);
  }
  mix(48);
  for (int v = 0; v < 8; v++) EXPECT_EQ(snd_mixer_voice_phase(m, 0, v), SND_PH_OFF);
  // The preset is a long echo (about 0.68 s): it still sounds after the voices are gone.
  const std::vector<int16_t> tail = mix(48000);
  EXPECT_GT(pcm_stats(tail.data(), 48000, 2, 0).rms, 20.0);
  EXPECT_GT(pcm_stats(tail.data(), 48000, 2, 1).rms, 20.0);
  // Writes stay inside the two work areas.
  const uint32_t lo0 = 0xF0000 - kReverbMode7Bytes / 2, lo1 = 0x100000 - kReverbMode7Bytes / 2;
  for (uint32_t a = 0; a < 0x100000; a++) {
    const bool area = (a >= lo0 && a < 0xF0000) || a >= lo1;
    if (!area) {
      ASSERT_EQ(ram[a], before[a]) << std::hex << a;
    }
  }
}

// ---- transfers -----------------------------------------------------------------------------

TEST_F(Mixer, DmaWriteOverTheIrqAddressRaisesOneEvent) {
  const uint16_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  snd_mixer_core_addr_set(m, 0, SND_CA_IRQ, 0x3004);
  snd_mixer_core_set(m, 0, SND_C_ATTR, 0x40);
  snd_mixer_core_addr_set(m, 0, SND_CA_TSA, 0x2FF0);
  snd_mixer_dma_write(m, 0, data, 16);  // 0x2FF0..0x2FF7: misses
  EXPECT_TRUE(ev.seen.empty());
  for (int i = 0; i < 2; i++) {
    snd_mixer_core_addr_set(m, 0, SND_CA_TSA, 0x3000);
    snd_mixer_dma_write(m, 0, data, 16);
  }
  ASSERT_EQ(ev.seen.size(), 1u);
  EXPECT_EQ(ev.seen[0], std::make_pair(1, 0));
  EXPECT_EQ(snd_mixer_ram(m)[0x3004], 5);
  EXPECT_EQ(snd_mixer_core_addr_get(m, 0, SND_CA_TSA), 0x3008u);
  snd_mixer_irqinfo_set(m, 0);
  // A write that wraps past the end of sound memory covers the IRQ address at 2.
  snd_mixer_core_addr_set(m, 0, SND_CA_IRQ, 2);
  snd_mixer_core_addr_set(m, 0, SND_CA_TSA, 0xFFFFC);
  snd_mixer_core_addr_set(m, 1, SND_CA_TSA, 0xFFFFC);
  snd_mixer_dma_write(m, 1, data, 16);
  ASSERT_EQ(ev.seen.size(), 2u);
  EXPECT_EQ(ev.seen[1], std::make_pair(1, 0));  // core 0's IRQ, whatever core moves the data
  EXPECT_EQ(snd_mixer_ram(m)[1], 6);
  // The data port tests each halfword.
  snd_mixer_irqinfo_set(m, 0);
  snd_mixer_core_addr_set(m, 0, SND_CA_TSA, 0);
  snd_mixer_port_write(m, 0, data, 3);
  EXPECT_EQ(ev.seen.size(), 3u);
  snd_mixer_core_addr_set(m, 0, SND_CA_TSA, 1);
  EXPECT_EQ(snd_mixer_port_read(m, 0), 2);
}

// An IRQ handler sees the transfer that hit: the data already in sound memory, the transfer
// address not yet moved on. Data-port reads test the IRQ address too; DMA reads do not.
TEST_F(Mixer, IrqEventSeesTheWrittenDataAndPortReadsTestToo) {
  struct Seen {
    SndMixer* m;
    int hits;
    int16_t data;
    uint32_t tsa;
  } seen{m, 0, 0, 0};
  snd_mixer_set_callbacks(
      m,
      [](void* user, int kind, int) {
        Seen* s = static_cast<Seen*>(user);
        if (kind != SND_EVENT_IRQ) return;
        s->hits++;
        s->data = snd_mixer_ram(s->m)[0x3004];
        s->tsa = snd_mixer_core_addr_get(s->m, 0, SND_CA_TSA);
      },
      nullptr, &seen);
  const uint16_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  snd_mixer_core_addr_set(m, 0, SND_CA_IRQ, 0x3004);
  snd_mixer_core_set(m, 0, SND_C_ATTR, 0x40);
  snd_mixer_core_addr_set(m, 0, SND_CA_TSA, 0x3000);
  snd_mixer_dma_write(m, 0, data, sizeof data);
  EXPECT_EQ(seen.hits, 1);
  EXPECT_EQ(seen.data, 5);
  EXPECT_EQ(seen.tsa, 0x3000u);
  uint16_t back[8] = {};
  snd_mixer_irqinfo_set(m, 0);
  snd_mixer_core_addr_set(m, 0, SND_CA_TSA, 0x3000);
  snd_mixer_dma_read(m, 0, back, sizeof back);
  EXPECT_EQ(back[4], 5);
  EXPECT_EQ(seen.hits, 1);
  snd_mixer_core_addr_set(m, 0, SND_CA_TSA, 0x3003);
  EXPECT_EQ(snd_mixer_port_read(m, 0), 4);
  EXPECT_EQ(seen.hits, 1);
  EXPECT_EQ(snd_mixer_port_read(m, 0), 5);
  EXPECT_EQ(seen.hits, 2);
  EXPECT_EQ(seen.tsa, 0x3004u);
  EXPECT_EQ(snd_mixer_irq_pending_mask(m), 1);
}

TEST_F(Mixer, DmaEndsAtTheNextServiceNotInsideTheWrite) {
  uint16_t data[32] = {};
  snd_mixer_dma_write(m, 1, data, sizeof data);
  EXPECT_TRUE(ev.seen.empty());
  EXPECT_EQ(snd_mixer_dma_busy(m, 1), 1);
  EXPECT_EQ(snd_mixer_dma_pending(m, 1), 1);
  EXPECT_EQ(snd_mixer_core_get(m, 1, SND_C_STAT) & 0x80, 0);
  EXPECT_EQ(snd_mixer_service(m), 2);
  ASSERT_EQ(ev.seen.size(), 1u);
  EXPECT_EQ(ev.seen[0], std::make_pair(2, 1));
  EXPECT_EQ(snd_mixer_dma_busy(m, 1), 0);
  EXPECT_EQ(snd_mixer_core_get(m, 1, SND_C_STAT) & 0x80, 0x80);
  EXPECT_EQ(snd_mixer_service(m), 0);
  // A read moves data out the same way; dma_complete ends it without an event.
  snd_mixer_ram(m)[0x40] = 77;
  snd_mixer_core_addr_set(m, 0, SND_CA_TSA, 0x40);
  uint16_t back[4] = {};
  snd_mixer_dma_read(m, 0, back, sizeof back);
  EXPECT_EQ(back[0], 77);
  snd_mixer_dma_complete(m, 0);
  EXPECT_EQ(snd_mixer_service(m), 0);
  EXPECT_EQ(ev.seen.size(), 1u);
}

TEST_F(Mixer, AutoDmaFeedsBlocksOfAKilobyteAndEndsAtTheThird) {
  snd_mixer_core_set(m, 0, SND_C_ADMA, 1);
  snd_mixer_core_set(m, 0, SND_C_BVOLL, 0x7FFF);
  snd_mixer_core_set(m, 0, SND_C_MMIX, 0x8);
  snd_mixer_core_set(m, 0, SND_C_MVOLL, 0x4000);
  snd_mixer_core_set(m, 1, SND_C_AVOLL, 0x8000);
  snd_mixer_core_set(m, 1, SND_C_MMIX, 0x80);
  snd_mixer_core_set(m, 1, SND_C_MVOLL, 0x4000);
  snd_mixer_adma_start(m, 0, 0x10000, 2500);
  ASSERT_EQ(ev.adma.size(), 2u);
  EXPECT_EQ(ev.adma[0], std::make_pair(0x10000u, 1024u));
  EXPECT_EQ(ev.adma[1], std::make_pair(0x10400u, 1024u));
  EXPECT_EQ(snd_mixer_adma_remaining(m, 0), 452u);
  EXPECT_EQ(snd_mixer_dma_busy(m, 0), 1);
  ev.fill = 0x4000;
  const std::vector<int16_t> first = mix(255);
  EXPECT_EQ(ev.adma.size(), 2u);
  EXPECT_TRUE(ev.seen.empty());
  // The sound data plays through core 0's dry path (gain 0x7FFF/32768, then -1 three times).
  for (int n = 0; n < 255; n++)
    EXPECT_EQ(first[2 * n], -mul15(0x1234 + n, 0x7FFF)) << n;
  mix(1);  // the first block is used up: the third (last) one is taken
  ASSERT_EQ(ev.adma.size(), 3u);
  EXPECT_EQ(ev.adma[2], std::make_pair(0x10800u, 452u));
  ASSERT_EQ(ev.seen.size(), 1u);
  EXPECT_EQ(ev.seen[0], std::make_pair(2, 0));
  EXPECT_EQ(snd_mixer_dma_busy(m, 0), 0);
  EXPECT_EQ(snd_mixer_adma_remaining(m, 0), 0u);
  // Taken in frame 255 (bit 8 clear): the lower half of the input area; the tail block is
  // zero-padded.
  const int16_t* ram = snd_mixer_ram(m);
  EXPECT_EQ(ram[0x2000], 0x4000);
  EXPECT_EQ(ram[0x2000 + 225], 0x4000 + 225);
  EXPECT_EQ(ram[0x2000 + 226], 0);
  EXPECT_EQ(ram[0x2200], 0);
  EXPECT_EQ(ram[0x2100], 0);
  // Two more blocks play out; nothing more is asked for.
  const std::vector<int16_t> rest = mix(512);
  EXPECT_EQ(rest[0], -mul15(0x1234, 0x7FFF));  // the second block
  EXPECT_EQ(rest[2 * 1], -mul15(0x1235, 0x7FFF));
  EXPECT_EQ(rest[2 * 256], -mul15(0x4000, 0x7FFF));  // the third
  EXPECT_EQ(rest[2 * (256 + 225)], -mul15(0x4000 + 225, 0x7FFF));
  EXPECT_EQ(rest[2 * (256 + 226)], 0);
  mix(1024);
  EXPECT_EQ(ev.adma.size(), 3u);
}

TEST_F(Mixer, AutoDmaOfNothingEndsAtTheNextService) {
  snd_mixer_adma_start(m, 1, 0x8000, 0);
  EXPECT_TRUE(ev.adma.empty());
  EXPECT_EQ(snd_mixer_adma_remaining(m, 1), 0u);
  EXPECT_EQ(snd_mixer_dma_busy(m, 1), 1);
  EXPECT_TRUE(ev.seen.empty());
  EXPECT_EQ(snd_mixer_service(m), 2);
  ASSERT_EQ(ev.seen.size(), 1u);
  EXPECT_EQ(ev.seen[0], std::make_pair(2, 1));
  EXPECT_EQ(snd_mixer_dma_busy(m, 1), 0);
  EXPECT_EQ(snd_mixer_core_get(m, 1, SND_C_STAT) & 0x80, 0x80);
}

TEST_F(Mixer, AutoDmaControlWithoutTheCoreBitStopsTheFeedQuietly) {
  snd_mixer_core_set(m, 1, SND_C_ADMA, 2);
  snd_mixer_adma_start(m, 1, 0x8000, 8192);
  EXPECT_EQ(snd_mixer_adma_remaining(m, 1), 8192u - 2048u);
  snd_mixer_core_set(m, 1, SND_C_ADMA, 1);
  EXPECT_EQ(snd_mixer_adma_remaining(m, 1), 0u);
  EXPECT_EQ(snd_mixer_dma_busy(m, 1), 0);
  mix(600);
  EXPECT_EQ(ev.adma.size(), 2u);
  EXPECT_TRUE(ev.seen.empty());
}

// ---- state ---------------------------------------------------------------------------------

TEST_F(Mixer, CreateAndResetStates) {
  for (int c = 0; c < 2; c++) {
    EXPECT_EQ(snd_mixer_core_get(m, c, SND_C_STAT), 0x80);
    EXPECT_EQ(snd_mixer_core_addr_get(m, c, SND_CA_EEA), 0xFFFFFu);
  }
  snd_scene(m, 4, true);
  snd_mixer_set_mode(m, SND_INTERP_CUBIC, 1);
  mix(100);
  snd_mixer_reset(m);
  EXPECT_EQ(snd_mixer_frames(m), 0u);
  for (int c = 0; c < 2; c++) {
    EXPECT_EQ(snd_mixer_core_get(m, c, SND_C_STAT), 0x80);
    EXPECT_EQ(snd_mixer_core_addr_get(m, c, SND_CA_EEA), 0xFFFFFu);
    EXPECT_EQ(snd_mixer_core_get(m, c, SND_C_ATTR), 0);
    for (int v = 0; v < 24; v++) EXPECT_EQ(snd_mixer_voice_phase(m, c, v), SND_PH_OFF);
  }
  EXPECT_NE(snd_mixer_ram(m)[0x5000], 0);  // sound memory survives
  const std::vector<int16_t> out = mix(100);
  for (int16_t s : out) EXPECT_EQ(s, 0);
  // Attribute side effects: bit 15 rising sets the ready bit; kinds out of range are ignored.
  snd_mixer_dma_write(m, 0, nullptr, 0);
  EXPECT_EQ(snd_mixer_core_get(m, 0, SND_C_STAT), 0);
  snd_mixer_core_set(m, 0, SND_C_ATTR, 0x8000);
  EXPECT_EQ(snd_mixer_core_get(m, 0, SND_C_STAT), 0x80);
  snd_mixer_voice_set(m, 0, 24, SND_V_PITCH, 1);
  snd_mixer_core_set(m, 0, SND_C_STAT, 0);
  EXPECT_EQ(snd_mixer_core_get(m, 0, SND_C_STAT), 0x80);
  EXPECT_EQ(snd_mixer_voice_get(m, 0, 0, 99), 0);
  snd_mixer_core_mask_set(m, 0, SND_M_NON, 0xFFFFFFFF);
  EXPECT_EQ(snd_mixer_core_mask_get(m, 0, SND_M_NON), 0xFFFFFFu);
  snd_mixer_voice_addr_set(m, 0, 0, SND_VA_LOOP, 0x123456);
  EXPECT_EQ(snd_mixer_voice_addr_get(m, 0, 0, SND_VA_LOOP), 0x23456u);
}

// ---- output --------------------------------------------------------------------------------

TEST_F(Mixer, CoreZeroPassesDryThroughCoreOneUnchanged) {
  const std::vector<int16_t> pcm = pcm_sine(336, 700, 48000, 15000);
  const std::vector<uint16_t> vag = vag_encode_loop(pcm);
  auto play = [&](int core) {
    snd_mixer_reset(m);
    snd_load(m, 0x7000, vag);
    hold_voice(core, 2, 0x7000, 0x1234, 0x7000, 0x3000);
    dry_out(core);
    if (core == 0) {
      snd_mixer_core_set(m, 1, SND_C_AVOLL, 0x8000);  // -1: exact
      snd_mixer_core_set(m, 1, SND_C_AVOLR, 0x8000);
      snd_mixer_core_set(m, 1, SND_C_MMIX, 0xC0);
      snd_mixer_core_set(m, 1, SND_C_MVOLL, 0x4000);
      snd_mixer_core_set(m, 1, SND_C_MVOLR, 0x4000);
    }
    return mix(3000);
  };
  const std::vector<int16_t> direct = play(1), through = play(0);
  EXPECT_EQ(direct, through);
  EXPECT_GT(pcm_stats(direct.data(), 3000, 2, 0).peak, 1000);
}

TEST_F(Mixer, LoopedSineKeepsItsFrequencyAndLevel) {
  // 336 samples = 12 blocks = 7 cycles of 1 kHz at 48 kHz.
  const std::vector<int16_t> pcm = pcm_sine(336, 1000, 48000, 20000);
  const std::vector<uint16_t> vag = vag_encode_loop(pcm);
  snd_load(m, 0x7000, vag);
  hold_voice(1, 0, 0x7000, 0x1000, 0x6000, 0x2000);  // envelope 0.75, volume 0.5
  dry_out(1);
  mix(480);
  const std::vector<int16_t> out = mix(48000);
  const double want = 20000 / std::sqrt(2.0) * 0.75 * 0.5;
  for (int ch = 0; ch < 2; ch++) {
    const PcmStats st = pcm_stats(out.data(), 48000, 2, ch);
    EXPECT_NEAR(st.rms, want, want * 0.01) << ch;
    EXPECT_NEAR(st.dc, 0, 20);
    EXPECT_NEAR(pcm_dominant_freq(out.data(), 48000, 48000, 900, 1100, 5, 2, ch), 1000, 5);
    EXPECT_NEAR(pcm_zero_cross_freq(out.data(), 48000, 48000, 2, ch), 1000, 5);
    // The ideal largest step is 7500 * 2 pi / 48 = 982; the plain-filter loop block is coarser.
    EXPECT_LT(st.max_jump, 1500);
  }
}

// Volume, ADSR and mask writes between calls reach a voice that is already playing steadily
// (the mixer keeps what it derives from them with the voice and the core).
TEST(SndMixerRuns, WritesBetweenCallsReachPlayingVoices) {
  SndMixer* m = snd_mixer_create();
  snd_scene(m, 24, false);
  int16_t out[2 * 16];
  snd_mixer_mix(m, nullptr, 64);  // every voice in sustain
  auto left_right = [&] {
    snd_mixer_mix(m, out, 16);
    snd_mixer_mix(m, out, 16);
    int32_t peak[2] = {0, 0};
    for (int j = 0; j < 32; j++) peak[j & 1] = std::max(peak[j & 1], std::abs(int32_t{out[j]}));
    return std::make_pair(peak[0], peak[1]);
  };
  ASSERT_GT(left_right().first, 0);
  for (int c = 0; c < 2; c++)
    for (int v = 0; v < 24; v++) snd_mixer_voice_set(m, c, v, SND_V_VOLL, 0);
  auto [l, r] = left_right();
  EXPECT_EQ(l, 0);
  EXPECT_GT(r, 0);
  EXPECT_EQ(snd_mixer_voice_get(m, 0, 3, SND_V_OUTL), 0);
  for (int c = 0; c < 2; c++) {
    for (int v = 0; v < 24; v++) snd_mixer_voice_set(m, c, v, SND_V_VOLL, 0x1000);
    snd_mixer_core_mask_set(m, c, SND_M_VMIXR, 0);
    snd_mixer_core_mask_set(m, c, SND_M_VMIXER, 0);
  }
  std::tie(l, r) = left_right();
  EXPECT_GT(l, 0);
  EXPECT_EQ(r, 0);
  EXPECT_NE(snd_mixer_voice_get(m, 0, 3, SND_V_OUTR), 0);  // the voice still plays
  // A decreasing sustain takes the level down from the next sample on.
  const uint16_t before = snd_mixer_voice_get(m, 1, 7, SND_V_ENVX);
  snd_mixer_voice_set(m, 1, 7, SND_V_ADSR2, 0x4000);
  left_right();
  EXPECT_LT(snd_mixer_voice_get(m, 1, 7, SND_V_ENVX) + 1000, before);
  snd_mixer_destroy(m);
}

// ---- robustness and determinism ------------------------------------------------------------

// Random sound memory, random register, address and mask writes between pieces of mixing.
struct Chaos {
  std::mt19937 rng;
  explicit Chaos(uint32_t seed) : rng(seed) {}
  uint32_t r() { return rng(); }
  void setup(SndMixer* m) {
    int16_t* ram = snd_mixer_ram(m);
    for (uint32_t a = 0; a < 0x100000; a++) ram[a] = static_cast<int16_t>(r());
  }
  void poke(SndMixer* m) {
    const int core = static_cast<int>(r() & 1);
    switch (r() % 10) {
      case 0: snd_mixer_voice_set(m, core, static_cast<int>(r() % 26), static_cast<int>(r() % 8), static_cast<uint16_t>(r())); break;
      case 1: snd_mixer_voice_addr_set(m, core, static_cast<int>(r() % 24), static_cast<int>(r() % 4), r()); break;
      case 2: snd_mixer_key_on(m, core, r()); break;
      case 3: snd_mixer_key_off(m, core, r() & r()); break;
      case 4: snd_mixer_core_set(m, core, static_cast<int>(r() % 25), static_cast<uint16_t>(r())); break;
      case 5: snd_mixer_core_addr_set(m, core, static_cast<int>(r() % 27), r()); break;
      case 6: snd_mixer_core_mask_set(m, core, static_cast<int>(r() % 7), r()); break;
      case 7: snd_mixer_set_mode(m, static_cast<int>(r() % 5) - 1, static_cast<int>(r() & 1)); break;
      case 8: {
        uint16_t buf[64];
        for (uint16_t& b : buf) b = static_cast<uint16_t>(r());
        snd_mixer_dma_write(m, core, buf, r() % 129);
        snd_mixer_service(m);
        break;
      }
      default:
        snd_mixer_irqinfo_set(m, static_cast<uint16_t>(r()));
        snd_mixer_adma_start(m, core, r(), r() % 5000);
        break;
    }
  }
};

TEST_F(Mixer, RandomDataAndRegistersAlwaysGiveSamples) {
  Chaos chaos(12345);
  chaos.setup(m);
  snd_mixer_key_on(m, 0, 0xFFFFFF);
  snd_mixer_key_on(m, 1, 0xFFFFFF);
  std::vector<int16_t> out(2 * 64);
  uint64_t frames = 0;
  while (frames < 4 * 48000) {
    for (int i = 0; i < 4; i++) chaos.poke(m);
    const int n = 1 + static_cast<int>(chaos.r() % 64);
    snd_mixer_mix(m, out.data(), n);
    frames += static_cast<uint64_t>(n);
  }
  EXPECT_EQ(snd_mixer_frames(m), frames);
}

// Mixing many frames per call must give exactly what one frame per call gives, events included.
TEST(SndMixerRuns, LongCallsMatchSingleFrameCalls) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::vector<int16_t> outs[2];
    std::vector<std::pair<int, int>> events[2];
    std::vector<uint32_t> regs[2];
    for (int way = 0; way < 2; way++) {
      SndMixer* m = snd_mixer_create();
      Events ev;
      snd_mixer_set_callbacks(m, &Events::event, &Events::feed, &ev);
      snd_scene(m, 24, true);
      Chaos chaos(seed);
      // Arm IRQs near the voices now and then, and feed AutoDMA on core 0.
      snd_mixer_core_set(m, 0, SND_C_ADMA, 1);
      snd_mixer_adma_start(m, 0, 0x1000, 40000);
      for (int piece = 0; piece < 300; piece++) {
        if (piece % 7 == 0) {
          snd_mixer_core_addr_set(m, piece & 1, SND_CA_IRQ, 0x5000 + chaos.r() % 0xC00);
          snd_mixer_core_set(m, piece & 1, SND_C_ATTR, static_cast<uint16_t>(0xB0C0 | (piece & 0x100)));
          snd_mixer_irqinfo_set(m, 0);
        }
        if (piece % 11 == 0) snd_mixer_key_on(m, chaos.r() & 1, chaos.r());
        std::vector<int16_t> out(2 * 40);
        if (way == 0) {
          snd_mixer_mix(m, out.data(), 40);
        } else {
          for (int j = 0; j < 40; j++) snd_mixer_mix(m, &out[2 * static_cast<size_t>(j)], 1);
        }
        outs[way].insert(outs[way].end(), out.begin(), out.end());
      }
      events[way] = ev.seen;
      for (int c = 0; c < 2; c++) {
        for (int v = 0; v < 24; v++) {
          for (int k : {SND_V_ENVX, SND_V_OUTL, SND_V_OUTR}) regs[way].push_back(snd_mixer_voice_get(m, c, v, k));
          regs[way].push_back(snd_mixer_voice_addr_get(m, c, v, SND_VA_NEXT));
          regs[way].push_back(static_cast<uint32_t>(snd_mixer_voice_phase(m, c, v)));
        }
        regs[way].push_back(snd_mixer_endx(m, c));
      }
      snd_mixer_destroy(m);
    }
    EXPECT_EQ(regs[0], regs[1]) << seed;
    EXPECT_EQ(outs[0], outs[1]) << seed;
    EXPECT_EQ(events[0], events[1]) << seed;
    EXPECT_FALSE(events[0].empty());
  }
}

// A voice keyed on or sent by an address write between calls onto a block that holds an armed IRQ address
// raises its event at the same frame in a long call as in single-frame calls (a long call
// must not go by the blocks its voices could reach before the write).
TEST(SndMixerRuns, AddressWritesBetweenCallsMeetTheIrqAsSingleFrameCalls) {
  const int kKeyOn = -1;
  for (int kind : {int{SND_VA_NEXT}, int{SND_VA_LOOP}, kKeyOn}) {
    std::vector<uint64_t> frames[2];
    std::vector<int16_t> outs[2];
    for (int way = 0; way < 2; way++) {
      SndMixer* m = snd_mixer_create();
      EventFrames seen{m, {}};
      snd_mixer_set_callbacks(m, &EventFrames::event, nullptr, &seen);
      // The current block's address is written as it plays: the voice goes on from the block
      // after it. A loop address is taken at the end of the looping block.
      const uint8_t loop = LOOP_START | LOOP_END | LOOP_REPEAT;
      snd_load(m, 0x2800, adpcm_block_fill(4, 1, kind == SND_VA_LOOP ? loop : 0, 3));
      snd_load(m, 0x7000, adpcm_block_fill(4, 1, loop, 5));
      snd_mixer_core_addr_set(m, 0, SND_CA_IRQ, kind == SND_VA_NEXT ? 0x700B : 0x7003);
      snd_mixer_core_set(m, 0, SND_C_ATTR, 0x40);
      snd_mixer_voice_addr_set(m, 1, 5, SND_VA_START, 0x2800);
      snd_mixer_voice_set(m, 1, 5, SND_V_PITCH, 0x1000);
      snd_mixer_voice_set(m, 1, 5, SND_V_ADSR1, 0x7F00);
      snd_mixer_voice_set(m, 1, 5, SND_V_VOLL, 0x4000);
      snd_mixer_key_on(m, 1, 1u << 5);
      snd_mixer_voice_set(m, 1, 5, SND_V_ENVX, 0x4000);
      // Voice 6 starts just before the IRQ block and reaches it within 16 frames of its key-on.
      snd_mixer_voice_addr_set(m, 1, 6, SND_VA_START, 0x6FF8);
      snd_mixer_voice_set(m, 1, 6, SND_V_PITCH, 0x4000);
      const int call = way == 0 ? 64 : 1;
      outs[way] = mix_in_calls(m, 40, call);
      if (kind == kKeyOn) {
        snd_mixer_key_on(m, 1, 1u << 6);
      } else {
        snd_mixer_voice_addr_set(m, 1, 5, kind, 0x7000);
      }
      const std::vector<int16_t> more = mix_in_calls(m, 64, call);
      outs[way].insert(outs[way].end(), more.begin(), more.end());
      frames[way] = seen.frames;
      snd_mixer_destroy(m);
    }
    EXPECT_EQ(frames[0], frames[1]) << kind;
    EXPECT_EQ(outs[0], outs[1]) << kind;
    EXPECT_FALSE(frames[0].empty()) << kind;
  }
}

// Both reverbs sharing one work area: each core's writes feed the other's reads sample by
// sample, so long calls must still follow the per-sample order.
TEST(SndMixerRuns, SharedWorkAreaMatchesSingleFrameCalls) {
  std::vector<int16_t> outs[2];
  for (int way = 0; way < 2; way++) {
    SndMixer* m = snd_mixer_create();
    snd_scene(m, 6, true);
    snd_reverb_load(m, 1, kReverbMode7, kReverbMode7Bytes, 0xEFFFF);
    snd_mixer_core_addr_set(m, 1, 8, 3);  // core 1's comb reads just ahead of core 0's writes
    snd_mixer_core_addr_set(m, 0, 6, 4);
    outs[way] = mix_in_calls(m, 9600, way == 0 ? 16 : 1);
    snd_mixer_destroy(m);
  }
  EXPECT_EQ(outs[0], outs[1]);
}

// Reverbs with random offsets close together (so accesses often meet one to three halfwords
// apart, or share addresses, and slots wrap in short areas), random coefficients including the
// extremes and random work-area contents: long calls, which work the reverb in blocks of steps
// where the addresses allow, must give the samples and sound memory that one step per call gives.
TEST(SndMixerRuns, ReverbWithRandomOffsetsMatchesSingleFrameCalls) {
  for (uint32_t seed = 1; seed <= 40; seed++) {
    std::vector<int16_t> outs[2], rams[2];
    for (int way = 0; way < 2; way++) {
      std::mt19937 rng(seed);
      SndMixer* m = snd_mixer_create();
      snd_scene(m, 3, true);
      int16_t* ram = snd_mixer_ram(m);
      uint32_t next_area = 0x80000;
      for (int c = 0; c < 2; c++) {
        // Every eighth seed puts core 1's area right after core 0's, so reads behind its
        // current address meet core 0's writes.
        const uint32_t esa = seed % 8 == 5 ? next_area : 0x80000 + 0x1000 * static_cast<uint32_t>(c);
        const uint32_t len = 320 + rng() % 400;
        next_area = esa + len;
        for (uint32_t a = esa; a < esa + len; a++) ram[a] = static_cast<int16_t>(rng());
        snd_mixer_core_addr_set(m, c, SND_CA_ESA, esa);
        snd_mixer_core_addr_set(m, c, SND_CA_EEA, esa + len - 1);
        // All-pass sizes (4, 5) below the all-pass offsets keep every access ahead of the
        // current address; every fourth seed lets them reach behind it (below the area too).
        const uint32_t span = seed % 3 == 0 ? 40 : 300;
        for (int k = 4; k <= 25; k++)
          snd_mixer_core_addr_set(m, c, k, k <= 5 && seed % 4 != 1 ? rng() % 6 : rng() % span);
        snd_reverb_random(m, c, rng, seed % 5 != 0);
      }
      outs[way] = mix_in_calls(m, 4000, way == 0 ? 16 : 1);
      rams[way].assign(ram + 0x80000, ram + 0x82000);
      snd_mixer_destroy(m);
    }
    EXPECT_EQ(outs[0], outs[1]) << "seed " << seed;
    EXPECT_EQ(rams[0], rams[1]) << "seed " << seed;
  }
}

// The noise generator against its rule at every clock, a sample per call: a noise voice's
// output is the generator's value through the voice's level and volume.
TEST_F(Mixer, NoiseFollowsTheGeneratorAtEveryClock) {
  for (int clk = 0; clk < 64; clk++) {
    snd_mixer_reset(m);
    snd_load(m, 0x1000, adpcm_block_fill(0, 0, LOOP_START | LOOP_END | LOOP_REPEAT, 0));
    snd_mixer_core_mask_set(m, 0, SND_M_NON, 1);
    snd_mixer_core_set(m, 0, SND_C_ATTR, static_cast<uint16_t>(0x8000 | clk << 8));
    hold_voice(0, 0, 0x1000, 0x1000, 0x6000, 0x3FFF);
    uint16_t noise = 0;
    int32_t ctr = 0;
    const int32_t add = 0x20000 >> (clk >> 2);
    for (int i = 0; i < 400; i++) {
      mix(1);
      ctr -= (clk & 3) + 4;
      if (ctr < 0) {
        const unsigned fb = ((noise >> 15) ^ (noise >> 12) ^ (noise >> 11) ^ (noise >> 10) ^ 1) & 1;
        noise = static_cast<uint16_t>(noise << 1 | fb);
        ctr += add;
        if (ctr < 0) ctr += add;
      }
      const int32_t want = mul15(0x7FFE, mul15(static_cast<int16_t>(noise), 0x6000));
      ASSERT_EQ(static_cast<int16_t>(snd_mixer_voice_get(m, 0, 0, SND_V_OUTL)), want)
          << "clock " << clk << ", sample " << i;
    }
  }
}

// Every noise clock: long calls, which step the noise generator from one shift to the next,
// give the samples that one step per call gives.
TEST(SndMixerRuns, EveryNoiseClockMatchesSingleFrameCalls) {
  for (int clk = 0; clk < 64; clk++) {
    std::vector<int16_t> outs[2];
    for (int way = 0; way < 2; way++) {
      SndMixer* m = snd_mixer_create();
      snd_scene(m, 3, false);
      for (int c = 0; c < 2; c++) {
        snd_mixer_core_mask_set(m, c, SND_M_NON, 5);  // voices 0 and 2 play the noise
        snd_mixer_core_set(m, c, SND_C_ATTR, static_cast<uint16_t>(0x8000 | clk << 8));
      }
      outs[way] = mix_in_calls(m, 1200, way == 0 ? 32 : 1);
      snd_mixer_destroy(m);
    }
    EXPECT_EQ(outs[0], outs[1]) << "clock " << clk;
  }
}

// Change detector: any change to the mixing arithmetic moves this checksum. Update it only for
// an intended change of behaviour.
uint32_t full_scene_crc() {
  SndMixer* m = snd_mixer_create();
  snd_scene(m, 24, true);
  std::vector<int16_t> out(2 * 4800);
  uLong crc = crc32(0, nullptr, 0);
  for (int i = 0; i < 100; i++) {
    snd_mixer_mix(m, out.data(), 4800);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data()),
                static_cast<uInt>(out.size() * sizeof(int16_t)));
  }
  snd_mixer_destroy(m);
  return static_cast<uint32_t>(crc);
}
constexpr uint32_t kFullSceneCrc = 0xebaf21e6u;

TEST(SndMixerGolden, TenSecondsOfTheFullScene) {
  const uint32_t crc = full_scene_crc();
  EXPECT_EQ(crc, kFullSceneCrc) << std::hex << crc;
}

// The full scene varied so that the mixer's shortcuts meet what interrupts them: one-shot
// sounds that end and are keyed on again, released voices, an envelope that fires every
// sample, sweeping voice and master volumes, a work area too short for its offsets, effects
// off, and call sizes that split runs oddly. CRC-32 of one second of output.
uint32_t varied_scene_crc(int variant) {
  SndMixer* m = snd_mixer_create();
  const int interp = variant == 0   ? SND_INTERP_CUBIC
                     : variant == 1 ? SND_INTERP_LINEAR
                                    : SND_INTERP_GAUSS;
  snd_mixer_set_mode(m, interp, variant == 3 ? 0 : 1);
  snd_scene(m, 24, true);
  std::vector<uint16_t> shot = vag_encode(pcm_sine(280, 900, 48000, 14000));
  vag_make_oneshot(shot);
  snd_load(m, 0x30000, shot);
  if (variant >= 2) {
    for (int v = 0; v < 4; v++) {
      snd_mixer_voice_addr_set(m, 0, v, SND_VA_START, 0x30000);
      snd_mixer_voice_set(m, 0, v, SND_V_PITCH, static_cast<uint16_t>(0x1000 + 0x0C00 * v));
    }
    snd_mixer_voice_set(m, 0, 8, SND_V_VOLL, 0x8051);  // linear rise
    snd_mixer_voice_set(m, 0, 8, SND_V_VOLR, 0xA04A);  // linear fall
    snd_mixer_voice_set(m, 0, 9, SND_V_VOLL, 0xE03C);  // exponential fall
    snd_mixer_voice_set(m, 0, 16, SND_V_ADSR2, 0x0000);  // sustain counter fires every sample
    snd_mixer_voice_set(m, 1, 5, SND_V_PITCH, 0x3FFF);   // modulated at the top pitch
    snd_mixer_core_set(m, 1, SND_C_MVOLL, 0x8058);
    snd_mixer_core_set(m, 1, SND_C_MVOLR, 0xE03C);
    snd_mixer_core_addr_set(m, 1, SND_CA_ESA, 0xFF800);  // shorter than the preset's offsets
    snd_mixer_key_on(m, 0, 0xF);
  }
  const int call = variant == 3 ? 7 : 16;
  std::vector<int16_t> out(2 * static_cast<size_t>(call));
  uLong crc = crc32(0, nullptr, 0);
  for (int done = 0; done < 48000; done += call) {
    if (variant >= 2 && done % 4800 < call) snd_mixer_key_on(m, 0, 0xF);
    if (variant >= 2 && done / call == 1500) snd_mixer_key_off(m, 1, 0xF000);
    snd_mixer_mix(m, out.data(), call);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data()),
                static_cast<uInt>(out.size() * sizeof(int16_t)));
  }
  snd_mixer_destroy(m);
  return static_cast<uint32_t>(crc);
}

constexpr uint32_t kVariedCrc[4] = {0x5b4e4136, 0x133cb774, 0x15387817, 0x0b87fc0b};

TEST(SndMixerGolden, VariedScenesInEveryMode) {
  for (int variant = 0; variant < 4; variant++) {
    const uint32_t crc = varied_scene_crc(variant);
    EXPECT_EQ(crc, kVariedCrc[variant]) << "variant " << variant << ": " << std::hex << crc;
  }
}

// The SSE2, AVX2 and AVX-512 forms of the vector paths, each forced in turn, give the golden
// samples (the wider forms only where the processor has them).
TEST(SndMixerGolden, EveryVectorFormGivesTheSameSamples) {
  struct Restore {
    ~Restore() { snd_mixer_simd(SND_SIMD_AUTO); }
  } restore;
  EXPECT_EQ(snd_mixer_simd(7), -1);
  for (int form : {SND_SIMD_SSE2, SND_SIMD_AVX2, SND_SIMD_AVX512}) {
    if (!snd_mixer_simd_supported(form)) {
      EXPECT_EQ(snd_mixer_simd(form), -1);
      continue;
    }
    ASSERT_NE(snd_mixer_simd(form), -1);
    const uint32_t crc = full_scene_crc();
    EXPECT_EQ(crc, kFullSceneCrc) << "form " << form << ": " << std::hex << crc;
    for (int variant = 0; variant < 4; variant++) {
      const uint32_t v = varied_scene_crc(variant);
      EXPECT_EQ(v, kVariedCrc[variant]) << "form " << form << ", variant " << variant << ": " << std::hex << v;
    }
  }
}

}  // namespace
