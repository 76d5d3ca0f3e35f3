// The ADS stream player end to end: the EE client commands the real IOP module through the SIF
// layer and the sound host, driven by the vertical-blank step of the EE kernel; a looped 440 Hz
// "SShd" file on a synthetic disc reaches core 1's sound-data input, and the headless audio dump
// is measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/tq/tqsd.h"
#include "lib/tq/tqsdstream.h"
#include "runtime/disc/disc.h"
#include "runtime/log/log.h"
#include "tests/support/iso_writer.h"
#include "tests/support/sound.h"
#include "tests/support/sound_host_fixture.h"
#include "tests/support/stream_headers.h"
#include "tests/support/tempdir.h"
#include "tests/support/tq_audio_run.h"

namespace {

constexpr uint32_t kBody = 100 * 1024;  // about half a second of stereo, looped
constexpr int kPlayVblanks = 80;        // about 1.3 s: past the loop point twice

std::string play(int backend, const std::string& wav, const std::string& disc) {
  tqaudio::start(backend, wav);
  EXPECT_GT(soundhost_fixture::start_native("tqsdads"), 0);  // takes slot 5 from the recorder
  EXPECT_EQ(tqsdInit(), 1);
  EXPECT_EQ(disc_open(disc.c_str()), 0);
  uint32_t lsn = 0, size = 0;
  EXPECT_TRUE(disc_find("SND/M.ADS;1", &lsn, &size));

  EXPECT_EQ(tqsdCallRpcVoid(5, 1, 0x10000), 1);
  tqsdCallRpcInt(5, 1, 0x50000, 0x3FFF);
  EXPECT_EQ(tqsdadsSetupWithLsn(1, static_cast<int>(lsn), 65536), 1);
  int syncs = 1;
  while (tqsdadsSync() == 0 && syncs < 100) {
    ++syncs;
    tqaudio::vblanks(1);
  }
  EXPECT_LT(syncs, 100);
  EXPECT_EQ(tqsdadsPlay(1, 1), 1);  // looped
  tqaudio::vblanks(kPlayVblanks);
  EXPECT_EQ(tqsdadsStop(1), 1);
  EXPECT_EQ(tqsdadsClose(1), 1);
  tqaudio::vblanks(2);
  disc_close();
  return tqaudio::stop(wav);
}

TEST(TqsdAdsEndToEnd, LoopedSineFromTheDiscReachesTheMix) {
  TempDir tmp;
  stream_fixture::SShd h;
  h.type = 1;
  h.body_size = kBody;
  IsoWriter iso;
  iso.add_file("SND/M.ADS;1", stream_fixture::sshd_header(h) + stream_fixture::ads_sine_body(h.body_size / 4));
  const std::string disc = tmp.write("disc.iso", iso.image());
  const std::string fiber = play(0, tmp.file("fiber.wav"), disc);

  sndfx::Wav w;
  ASSERT_EQ(sndfx::wav_read(tmp.file("fiber.wav"), &w), "");
  ASSERT_EQ(w.channels, 2);
  size_t on = 0;
  while (on < w.frames() && std::abs(w.samples[2 * on]) < 200) ++on;
  ASSERT_GT(w.frames(), on + 60000);
  const int16_t* pcm = w.samples.data() + 2 * (on + 480);  // past the start of the AutoDMA
  const size_t frames = 58000;
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_NEAR(sndfx::pcm_dominant_freq(pcm, frames, 48000, 200, 1000, 5, 2, ch), 440, 5) << ch;
    const sndfx::PcmStats st = sndfx::pcm_stats(pcm, frames, 2, ch);
    EXPECT_GT(st.rms, 1000) << ch;
    EXPECT_NEAR(st.peak, 6000, 300) << ch;  // 12,000 at about half master volume
    // Still sounding after the data's end twice: the loop started over.
    EXPECT_GT(sndfx::pcm_stats(pcm + 2 * 52000, 6000, 2, ch).rms, 1000) << ch;
    // Before the loop point (the body ends mid-period, so the loop itself may step), across three
    // half boundaries: the sine moves at most about 1,100 per sample, a break would jump further.
    EXPECT_LT(sndfx::pcm_stats(pcm, 25000, 2, ch).max_jump, 1500) << ch;
  }
  // The loop: the last half holds 1,024 frames of data and 7,168 of silence, then the data comes
  // again from its start, sample for sample as the first time.
  const size_t loop = kBody / 4 + 7168;
  size_t quiet = 0, longest = 0;
  for (size_t i = on; i < on + loop + 1000; ++i) {
    quiet = std::abs(w.samples[2 * i]) < 50 ? quiet + 1 : 0;
    longest = std::max(longest, quiet);
  }
  EXPECT_NEAR(static_cast<double>(longest), 7168, 4);
  const int16_t* again = w.samples.data() + 2 * (on + 480 + loop);
  EXPECT_TRUE(std::equal(pcm, pcm + 2 * 20000, again));
  // Change detector over the sample data.
  EXPECT_EQ(disc_crc32(w.samples.data(), w.samples.size() * 2), 0x2B85AAF1u);
  // The host-thread backend gives the same file byte for byte.
  EXPECT_TRUE(play(1, tmp.file("thread.wav"), disc) == fiber);
}

}  // namespace
