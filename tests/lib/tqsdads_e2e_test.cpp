// The ADS stream player end to end: the EE client commands the real IOP module through the SIF
// layer and the sound host; a looped 440 Hz "SShd" file on a synthetic disc reaches the mix.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/tq/tqsd.h"
#include "lib/tq/tqsdstream.h"
#include "runtime/disc/disc.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sndhost.h"
#include "tests/support/iso_writer.h"
#include "tests/support/sound.h"
#include "tests/support/sound_host_fixture.h"
#include "tests/support/stream_headers.h"
#include "tests/support/tempdir.h"
#include "tests/support/tq_fixture.h"

namespace {

std::vector<int16_t> g_mix;

void run_us(uint64_t us) { sndhost::Advance(sndhost::Now() + us * iopk::kCyclesPerSecond / 1000000); }

class TqsdAdsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    tqfx::start();
    tqsd_reset();
    tqsdstream_reset();
  }
  void TearDown() override {
    sndhost::SetMixTap(nullptr, nullptr);
    disc_close();
    tqsd_reset();
    tqsdstream_reset();
    tqfx::stop();
  }
};

TEST_F(TqsdAdsEndToEnd, LoopedSineFromTheDiscReachesTheMix) {
  ASSERT_GT(soundhost_fixture::start_native("tqsdads"), 0);  // takes slot 5 from the recorder
  ASSERT_EQ(tqsdInit(), 1);

  TempDir tmp;
  stream_fixture::SShd h;
  h.type = 1;
  h.body_size = 100 * 1024;  // about half a second, looped
  IsoWriter iso;
  iso.add_file("SND/M.ADS;1", stream_fixture::sshd_header(h) + stream_fixture::ads_sine_body(h.body_size / 4));
  ASSERT_EQ(disc_open(tmp.write("disc.iso", iso.image()).c_str()), 0);
  uint32_t lsn = 0, size = 0;
  ASSERT_TRUE(disc_find("SND/M.ADS;1", &lsn, &size));

  ASSERT_EQ(tqsdCallRpcVoid(5, 1, 0x10000), 1);
  tqsdCallRpcInt(5, 1, 0x50000, 0x3FFF);
  ASSERT_EQ(tqsdadsSetupWithLsn(1, static_cast<int>(lsn), 65536), 1);
  int syncs = 1;
  while (tqsdadsSync() == 0 && syncs < 100) {
    ++syncs;
    run_us(1000);
  }
  EXPECT_LT(syncs, 100);

  g_mix.clear();
  sndhost::SetMixTap([](void*, const int16_t* p, int frames) { g_mix.insert(g_mix.end(), p, p + 2 * frames); },
                     nullptr);
  ASSERT_EQ(tqsdadsPlay(1, 1), 1);  // looped
  run_us(1300000);                  // past the loop point twice
  sndhost::SetMixTap(nullptr, nullptr);
  EXPECT_EQ(tqsdadsStop(1), 1);
  EXPECT_EQ(tqsdadsClose(1), 1);

  ASSERT_GT(g_mix.size(), 2u * 60000);
  const int16_t* pcm = g_mix.data() + 2 * 480;  // past the start of the AutoDMA
  const size_t frames = 58000;
  EXPECT_NEAR(sndfx::pcm_dominant_freq(pcm, frames, 48000, 200, 1000, 5, 2, 0), 440, 5);
  const sndfx::PcmStats st = sndfx::pcm_stats(pcm, frames, 2, 0);
  EXPECT_GT(st.rms, 1000);
  EXPECT_NEAR(st.peak, 6000, 300);  // 12,000 at about half master volume
  // Still sounding after the data's end twice: the loop started over.
  EXPECT_GT(sndfx::pcm_stats(pcm + 2 * 52000, 6000, 2, 0).rms, 1000);
  // Before the loop point (the body ends mid-period, so the loop itself may step), across three
  // half boundaries: the sine moves at most about 1,100 per sample, a break would jump further.
  EXPECT_LT(sndfx::pcm_stats(pcm, 25000, 2, 0).max_jump, 1500);
}

}  // namespace
