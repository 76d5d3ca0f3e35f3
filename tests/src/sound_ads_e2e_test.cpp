// ADS music end to end: the game layer finds a track on a synthetic disc, sets it up through the
// EE client on the real ADS module, starts it once the preload has synced, and the track's sine
// reaches the mix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/tq/tqsd.h"
#include "lib/tq/tqsdstream.h"
#include "runtime/disc/disc.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sndhost.h"
#include "runtime/spu2/snd_mixer.h"
#include "src/sound/ads.h"
#include "src/sound/sndmanage.h"
#include "tests/support/iso_writer.h"
#include "tests/support/sound.h"
#include "tests/support/sound_host_fixture.h"
#include "tests/support/stream_headers.h"
#include "tests/support/tempdir.h"
#include "tests/support/tq_fixture.h"

namespace {

std::vector<int16_t> g_mix;

void run_us(uint64_t us) { sndhost::Advance(sndhost::Now() + us * iopk::kCyclesPerSecond / 1000000); }

TEST(SoundAdsEndToEnd, TrackFromTheDiscPlaysOnceTheSetUpHasSynced) {
  tqfx::start();
  tqsd_reset();
  tqsdstream_reset();
  ASSERT_GT(soundhost_fixture::start_native("tqsdads"), 0);  // takes slot 5 from the recorder
  ASSERT_EQ(tqsdInit(), 1);
  ASSERT_EQ(tqsdCallRpcVoid(5, 1, 0x10000), 1);
  tqsdCallRpcInt(5, 1, 0x50000, 0x3FFF);

  TempDir tmp;
  stream_fixture::SShd h;
  h.type = 1;
  h.body_size = 100 * 1024;
  IsoWriter iso;
  iso.add_file("ADS/ADS0002.ADX;1", stream_fixture::sshd_header(h) + stream_fixture::ads_sine_body(h.body_size / 4));
  ASSERT_EQ(disc_open(tmp.write("disc.iso", iso.image()).c_str()), 0);

  SndManage_ResetRecord();
  Sm->bgm_volume = 127;
  ASSERT_EQ(Ads_Init(), 1);
  Ads_Reset();
  ASSERT_EQ(Ads_Play(2, 1), 1);
  g_mix.clear();
  sndhost::SetMixTap([](void*, const int16_t* p, int frames) { g_mix.insert(g_mix.end(), p, p + 2 * frames); },
                     nullptr);
  int started = -1;
  for (int frame = 0; frame < 90; ++frame) {
    Ads_Exec();
    if (started < 0 && s_ads.start_request == 0) started = frame;
    run_us(16683);
  }
  sndhost::SetMixTap(nullptr, nullptr);
  EXPECT_GE(started, 0);
  EXPECT_LT(started, 30);
  Ads_Stop();

  // The sine from where the sound starts, past the start of the AutoDMA.
  size_t on = 0;
  const size_t frames = g_mix.size() / 2;
  while (on < frames && std::abs(g_mix[2 * on]) < 200) ++on;
  ASSERT_LT(on + 30000, frames);
  const int16_t* pcm = g_mix.data() + 2 * (on + 480);
  EXPECT_NEAR(sndfx::pcm_dominant_freq(pcm, 28000, 48000, 200, 1000, 5, 2, 0), 440, 5);
  EXPECT_GT(sndfx::pcm_stats(pcm, 28000, 2, 0).rms, 1000);

  disc_close();
  tqsdstream_reset();
  tqsd_reset();
  tqfx::stop();
  snd_mixer_reset(sndhost::Mixer());
}

}  // namespace
