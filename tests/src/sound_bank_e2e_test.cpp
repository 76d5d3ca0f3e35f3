// A stage bank merged from two map sound files in the game's own bank layout, played end to end:
// the merge's HD and BD go to the synthesizer through the EE client, sound-effect messages start
// the merged programs, and the mix is measured.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lib/tq/tqsdsynth.h"
#include "src/sound/mixhdbd.h"
#include "tests/support/audio_dump.h"
#include "tests/support/sound.h"
#include "tests/support/sound_bank.h"
#include "tests/support/synth_session.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int kPort = 6;   // the stage bank's port
constexpr int kOn = 20;    // vblanks a sound is held
constexpr double kFrame = 48048.0 / 60.0;

// A sine that loops over 1,344 samples (whole periods for multiples of 250 Hz).
sndbank::Sound sine(double hz) {
  const std::vector<uint16_t> v = sndfx::vag_encode_loop(sndfx::pcm_sine(48 * 28, hz, 48000, 10000));
  sndbank::Sound s;
  s.vag.resize(v.size() * 2);
  std::memcpy(s.vag.data(), v.data(), s.vag.size());
  s.rate = 48000;
  return s;
}

void frames(int n) {
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(tqsdsynthSeFlush(), 0);
    audiofx::run_vblanks(1);
  }
}

TEST(StageBankEndToEnd, MergedMapSoundsPlayTheirOwnSamples) {
  // Sounds 3 and 7 (750 and 1,500 Hz) from the first file, 5 (1,000 Hz) from the second.
  std::vector<uint8_t> a = sndbank::map_file({3, 7}, {sine(750), sine(1500)});
  std::vector<uint8_t> b = sndbank::map_file({5}, {sine(1000)});
  synthfx::Files merged;
  merged.hd.resize(kMixHdMax);
  merged.bd.resize(kMixBdMax);
  int32_t hd_size = 0, bd_size = 0;
  std::vector<int16_t> table(8192, -1);
  MixHdBd_Mix(merged.hd.data(), &hd_size, merged.bd.data(), &bd_size, table.data(), a.data(), b.data());
  ASSERT_EQ(hd_size, 576);
  merged.hd.resize(static_cast<size_t>(hd_size));
  merged.bd.resize(static_cast<size_t>(bd_size));

  TempDir dir;
  const std::string wav = dir.file("stage.wav");
  synthfx::open(0, wav, kPort, merged);
  ASSERT_EQ(tqsdsynthSystemStart(), 0);
  frames(4);
  const int sounds[3] = {3, 5, 7};
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(tqsdsynthSeOn(k + 1, 0, 0, table[sounds[k]], 60, 127, 0, 64), k + 1);
    frames(kOn);
    EXPECT_EQ(tqsdsynthSeOff(k + 1), 0);
    frames(10);
  }
  synthfx::close(wav);

  sndfx::Wav w;
  ASSERT_EQ(sndfx::wav_read(wav, &w), "");
  const double want[3] = {750, 1000, 1500};
  for (int k = 0; k < 3; ++k) {
    const size_t on = static_cast<size_t>((4 + k * (kOn + 10) + 4) * kFrame), n = static_cast<size_t>((kOn - 6) * kFrame);
    ASSERT_LE(on + n, w.frames());
    const int16_t* pcm = w.samples.data() + 2 * on;
    for (int side = 0; side < 2; ++side) {
      EXPECT_GT(sndfx::pcm_stats(pcm, n, 2, side).peak, 2000) << sounds[k] << " " << side;
      EXPECT_NEAR(sndfx::pcm_dominant_freq(pcm, n, 48000, 500, 2000, 5, 2, side), want[k], 5) << sounds[k];
    }
  }
}

}  // namespace
