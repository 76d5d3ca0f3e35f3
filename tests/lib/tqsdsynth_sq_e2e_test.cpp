// A sequence end to end: the EE synthesizer client loads a bank and a synthetic SQ file (tempo,
// program change, a four-note melody, end of track) and plays it twice; the front end's tick runs
// the sequencer, whose messages the synthesizer plays through the mixer into the headless audio
// dump, which is measured.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/tq/tqsdsynth.h"
#include "runtime/log/log.h"
#include "tests/support/audio_dump.h"
#include "tests/support/sound.h"
#include "tests/support/sq_builder.h"
#include "tests/support/synth_session.h"
#include "tests/support/tempdir.h"
#include "tests/support/tq_fixture.h"

namespace {

constexpr int kPort = 0;
// 480 ticks a quarter at 480,000 us a quarter (125 beats per minute): one tick is 1 ms.
constexpr uint32_t kTempo = 480000;
constexpr int kNotes[4] = {60, 64, 67, 72};
constexpr int kOnMs = 200, kStepMs = 300, kPassMs = 4 * kStepMs;
constexpr double kFrame = 48048.0 / 60.0;  // frames a vblank

std::vector<uint8_t> melody() {
  sqfile::Events ev;
  ev.delta(0).tempo(kTempo).delta(0).program(0, 0).delta(0);
  for (int n : kNotes) ev.on(0, n, 127).delta(kOnMs).off(0, n).delta(kStepMs - kOnMs);
  ev.eot();  // at 1200 ms
  sqfile::Sq sq;
  sq.blocks.push_back({480, {}, ev.bytes()});
  return sqfile::build(sq).bytes;
}

struct Played {
  std::string wav;
  int play_vblank = 0;
  std::vector<int> eos;  // tqsdsynthCheckSqEos every 10 vblanks from the play
};

Played play(int backend, const std::string& wav) {
  Played r;
  synthfx::open(backend, wav, kPort, synthfx::sine_bank());
  EXPECT_EQ(tqsdsynthSystemStart(), 0);
  {
    tqfx::Console quiet;
    const std::vector<uint8_t> sq = melody();
    tqfx::Low low(sq);
    EXPECT_EQ(tqsdsynthAddSqFromEE(kPort, 0, low.p, static_cast<int>(sq.size())), 0);
  }
  audiofx::run_vblanks(6);
  EXPECT_EQ(tqsdsynthCheckSqEos(0), 0);  // loaded, stopped
  EXPECT_EQ(tqsdsynthPlaySq(0, 2), 0);   // twice
  r.play_vblank = audiofx::vblank();
  for (int k = 0; k < 18; ++k) {
    audiofx::run_vblanks(10);
    r.eos.push_back(tqsdsynthCheckSqEos(0));
  }
  r.wav = synthfx::close(wav);
  return r;
}

// RMS of the left channel in 1 ms windows.
std::vector<double> envelope(const sndfx::Wav& w) {
  std::vector<double> env;
  for (size_t at = 0; at + 48 <= w.frames(); at += 48) env.push_back(sndfx::pcm_stats(w.samples.data() + 2 * at, 48, 2, 0).rms);
  return env;
}

// Milliseconds where the level rises above `high` after having been below `low`.
std::vector<int> onsets(const std::vector<double>& env, double low, double high) {
  std::vector<int> out;
  bool armed = true;
  for (size_t i = 0; i < env.size(); ++i) {
    if (env[i] < low) armed = true;
    if (armed && env[i] > high) {
      out.push_back(static_cast<int>(i));
      armed = false;
    }
  }
  return out;
}

TEST(TqsdSynthSqEndToEnd, AMelodyPlaysTwiceAtItsTempo) {
  TempDir dir;
  const Played fiber = play(0, dir.file("fiber.wav"));
  sndfx::Wav w;
  ASSERT_EQ(sndfx::wav_read(dir.file("fiber.wav"), &w), "");
  ASSERT_EQ(w.channels, 2);
  const std::vector<int> on = onsets(envelope(w), 600, 3000);
  ASSERT_EQ(on.size(), 8u);
  // The first note within two ticks of the play command.
  const double play_ms = fiber.play_vblank * kFrame / 48.0;
  EXPECT_GE(on[0], play_ms);
  EXPECT_LE(on[0], play_ms + 10);
  for (int pass = 0; pass < 2; ++pass)
    for (int k = 0; k < 4; ++k) {
      const int at = on[static_cast<size_t>(4 * pass + k)];
      // Each onset at the tempo's time from the pass's first, within a tick.
      EXPECT_NEAR(at - on[static_cast<size_t>(4 * pass)], k * kStepMs, 5) << pass << " " << k;
      // Each note's frequency: the 1 kHz sample at note 60.
      const int16_t* pcm = w.samples.data() + 2 * static_cast<size_t>(at + 20) * 48;
      const size_t n = static_cast<size_t>(kOnMs - 40) * 48;
      const double want = 1000 * std::pow(2.0, (kNotes[k] - 60) / 12.0);
      EXPECT_NEAR(sndfx::pcm_dominant_freq(pcm, n, 48000, 500, 2500, 1, 2, 0), want, 2) << pass << " " << k;
      EXPECT_GT(sndfx::pcm_stats(pcm, n, 2, 0).peak, 6000) << pass << " " << k;
    }
  // The second pass starts at the end of the first (the end is seen on a tick and restarts there).
  EXPECT_GE(on[4] - on[0], kPassMs);
  EXPECT_LE(on[4] - on[0], kPassMs + 10);
  // Playing until the second end, then stopped; silent after it.
  const int end_ms = on[4] + kPassMs;
  for (size_t k = 0; k < fiber.eos.size(); ++k) {
    const double at_ms = (fiber.play_vblank + 10.0 * static_cast<double>(k + 1)) * kFrame / 48.0;
    if (at_ms < end_ms - 20) {
      EXPECT_EQ(fiber.eos[k], 1) << k;
    } else if (at_ms > end_ms + 20) {
      EXPECT_EQ(fiber.eos[k], 0) << k;
    }
  }
  ASSERT_GT(w.frames(), static_cast<size_t>(end_ms + 150) * 48);
  EXPECT_LT(sndfx::pcm_stats(w.samples.data() + 2 * static_cast<size_t>(end_ms + 100) * 48, 48 * 50, 2, 0).peak, 64);
  // Change detector over the sample data.
  EXPECT_EQ(disc_crc32(w.samples.data(), w.samples.size() * 2), 0xBB959223u);
  // The host-thread backend gives the same file byte for byte.
  EXPECT_TRUE(play(1, dir.file("thread.wav")).wav == fiber.wav);
}

}  // namespace
