// The game's sound-effect path end to end: the EE synthesizer client loads a bank and writes SE
// packets, the flush carries them into the front end's port stream, the synthesizer's parser
// starts and releases voices, its tick programs the SPU2 and the mixer's output reaches the
// headless audio dump, which is measured. Once through MIDI messages on a plain port, once as
// surround stream messages on a sound-effect port.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lib/tq/tqsd.h"
#include "lib/tq/tqsdsynth.h"
#include "runtime/iop/hsyn/hsyn.h"
#include "runtime/log/log.h"
#include "runtime/iop/iophost.h"
#include "runtime/iop/iopk.h"
#include "tests/support/audio_dump.h"
#include "tests/support/sound.h"
#include "tests/support/synth_session.h"
#include "tests/support/tempdir.h"
#include "tests/support/tq_fixture.h"

namespace {

constexpr int kPort = 4;
constexpr int kOn = 30, kOff = 20;  // vblanks a note sounds, then the gap after its release
constexpr int kFrame = 48048000 / 60000;  // about 800.8 frames a vblank

// One frame of the game: the packet flushed, one vblank.
void frames(int n) {
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(tqsdsynthSeFlush(), 0);
    audiofx::run_vblanks(1);
  }
}

// Note 60 hard left, then note 72 hard right, each released after kOn frames.
template <class On, class Off>
void scene(On on, Off off) {
  on(1, 60, 0);
  frames(kOn);
  off(1);
  frames(kOff);
  on(2, 72, 127);
  frames(kOn);
  off(2);
  frames(kOff);
}

std::string play(int backend, const std::string& wav) {
  synthfx::open(backend, wav, kPort, synthfx::sine_bank());
  EXPECT_EQ(tqsdsynthSystemStart(), 0);
  frames(10);
  // MIDI messages on port 4: program change, presets and a key on with the id.
  scene([](int id, int note, int pan) { EXPECT_EQ(tqsdsynthSeOn(id, 0, 0, 0, note, 127, 0, pan), id); },
        [](int id) { EXPECT_EQ(tqsdsynthSeOff(id), 0); });
  EXPECT_EQ(hsyn::ParseSeCalls(), 0);
  // Port 4 as a sound-effect port: 0xFE stream messages into the sound-effect parser.
  EXPECT_EQ(tqsdsynthDefineSeStream(kPort, 0), 0);
  scene([](int id, int note, int pan) { EXPECT_EQ(tqsdsynthSeStreamOn(id, 0, 0, 0, note, 127, pan), id); },
        [](int id) { EXPECT_EQ(tqsdsynthSeStreamOff(id), 0); });
  EXPECT_GT(hsyn::ParseSeCalls(), 0);
  // A surround voice (level 1, pan 63) whose volumes then come from the pack: angle 0 at volume
  // 127 is full on the left, nothing on the right.
  EXPECT_EQ(tqsdsynthSeStreamOn_forSurround(3, 0, 0, 0, 60), 3);
  frames(2);
  TqSynSurroundSt gains[4] = {};
  gains[3].volume = 127;
  tqsdsynthPackSeStreamSurroundOn(kPort, 4, gains);
  frames(kOn);
  return synthfx::close(wav);
}

TEST(TqsdSynthEndToEnd, SoundEffectsReachTheMixOnTheirSides) {
  TempDir dir;
  const std::string fiber = play(0, dir.file("fiber.wav"));
  sndfx::Wav w;
  ASSERT_EQ(sndfx::wav_read(dir.file("fiber.wav"), &w), "");
  ASSERT_EQ(w.channels, 2);
  const int phase = kOn + kOff;
  ASSERT_GE(w.frames(), static_cast<size_t>((10 + 4 * phase) * kFrame));
  for (int s = 0; s < 4; ++s) {  // MIDI left, MIDI right, stream left, stream right
    const int side = s & 1;
    const size_t on = static_cast<size_t>((10 + s * phase + 4) * kFrame);
    const size_t n = static_cast<size_t>((kOn - 6) * kFrame);
    const int16_t* pcm = w.samples.data() + 2 * on;
    const sndfx::PcmStats heard = sndfx::pcm_stats(pcm, n, 2, side), other = sndfx::pcm_stats(pcm, n, 2, 1 - side);
    // The 12,000 sine at full voice volume: the bank's volumes, velocity 127 and the port volume
    // saturate the voice register.
    EXPECT_NEAR(heard.peak, 12000, 600) << s;
    EXPECT_NEAR(heard.rms, 12000 / 1.41421356, 300) << s;
    EXPECT_EQ(other.peak, 0) << s;
    EXPECT_NEAR(sndfx::pcm_dominant_freq(pcm, n, 48000, 500, 2500, 5, 2, side), side ? 2000 : 1000, 5) << s;
    // Released: silent within a few frames, on both sides.
    const size_t gap = static_cast<size_t>((10 + s * phase + kOn + 6) * kFrame);
    const int16_t* quiet = w.samples.data() + 2 * gap;
    const size_t q = static_cast<size_t>((kOff - 8) * kFrame);
    EXPECT_LT(sndfx::pcm_stats(quiet, q, 2, 0).peak, 64) << s;
    EXPECT_LT(sndfx::pcm_stats(quiet, q, 2, 1).peak, 64) << s;
  }
  // The surround voice: the pack's register volumes override the synthesizer's.
  const int16_t* pcm = w.samples.data() + 2 * static_cast<size_t>((10 + 4 * phase + 6) * kFrame);
  const size_t n = static_cast<size_t>((kOn - 6) * kFrame);
  EXPECT_NEAR(sndfx::pcm_stats(pcm, n, 2, 0).peak, 12000, 600);
  EXPECT_EQ(sndfx::pcm_stats(pcm, n, 2, 1).peak, 0);
  EXPECT_NEAR(sndfx::pcm_dominant_freq(pcm, n, 48000, 500, 2500, 5, 2, 0), 1000, 5);
  // Change detector over the sample data.
  EXPECT_EQ(disc_crc32(w.samples.data(), w.samples.size() * 2), 0x8012884Bu);
  // The host-thread backend gives the same file byte for byte.
  EXPECT_TRUE(play(1, dir.file("thread.wav")) == fiber);
}

}  // namespace
