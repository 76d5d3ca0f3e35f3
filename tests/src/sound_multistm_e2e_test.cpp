// Multi-stream music end to end: "BMSS.DAT" on a synthetic disc holds a stereo stream as binder
// entry 1; the game layer queues it, the EE clients command the real stream reader and
// interleaved VAG streamer on the IOP, and both sides of the stream reach the mix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lib/tq/tqmfstrm.h"
#include "lib/tq/tqsd.h"
#include "lib/tq/tqsdstream.h"
#include "runtime/disc/disc.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sndhost.h"
#include "runtime/spu2/snd_mixer.h"
#include "src/lib/binder.h"
#include "src/sound/multistm.h"
#include "src/sound/sndmanage.h"
#include "src/sound/sndsvc.h"
#include "tests/support/iso_writer.h"
#include "tests/support/sound.h"
#include "tests/support/sound_host_fixture.h"
#include "tests/support/stream_headers.h"
#include "tests/support/tempdir.h"
#include "tests/support/tq_fixture.h"

namespace {

constexpr double kAmplitude = 12000;
constexpr uint32_t kInterleave = 2048;
constexpr uint32_t kChunks = 16;  // interleave blocks per channel, about 1.2 s
constexpr uint32_t kSamples = kChunks * kInterleave / 16 * 28;
constexpr uint32_t kEntryAt = MS_HEADER_BYTES;  // the stream right behind the binder header

std::vector<int16_t> g_mix;

std::string sine_adpcm(double freq) {
  const std::vector<uint16_t> v = sndfx::vag_encode(sndfx::pcm_sine(kSamples, freq, 48000, kAmplitude));
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 2);
}

// BMSS.DAT: the binder header with entry 1, then the interleaved stereo stream.
std::string bmss() {
  const std::string l = sine_adpcm(1000), r = sine_adpcm(1500);
  std::string body;
  for (uint32_t c = 0; c < kChunks; ++c)
    body += l.substr(c * kInterleave, kInterleave) + r.substr(c * kInterleave, kInterleave);
  stream_fixture::SShd h;
  h.body_size = static_cast<uint32_t>(body.size());
  const std::string stream = stream_fixture::sshd_header(h) + body;
  std::string header(MS_HEADER_BYTES, '\0');
  const uint32_t words[] = {1, kEntryAt, static_cast<uint32_t>(stream.size()), 0};
  const uint32_t count = 1;
  std::memcpy(&header[16], &count, 4);
  std::memcpy(&header[BINDER_HEADER], words, sizeof words);
  return header + stream;
}

SndDeps disc_deps() {
  SndDeps d = snd_default_deps();
  d.iop_init_flag = [] { return 0x300; };
  d.convert_path = [](const char* p) { return p; };
  d.file_is_exist_nm = [](const char* p, int) { return disc_find(p + 7, nullptr, nullptr); };
  d.file_search_file_m = [](Ps2CdFile* r, const char* p, int) {
    std::memset(r, 0, sizeof *r);
    return disc_find(p + 7, &r->lsn, &r->size);
  };
  d.file_read_nm = [](const char* p, int size, void* buffer, int, int) {
    uint32_t lsn = 0;
    return disc_find(p + 7, &lsn, nullptr) && disc_read(lsn, uint32_t(size) >> 11, buffer) == 0 ? 1 : 0;
  };
  d.vblank_wait = [] {};
  return d;
}

void run_us(uint64_t us) { sndhost::Advance(sndhost::Now() + us * iopk::kCyclesPerSecond / 1000000); }

TEST(SoundMultiStmEndToEnd, BinderEntryStreamsToBothSides) {
  tqfx::start();
  tqsd_reset();
  tqsdstream_reset();
  tqmfstrm_reset();
  MultiStm_ResetModule();
  ASSERT_GT(soundhost_fixture::start_native("TqMFStrm"), 0);
  ASSERT_GT(soundhost_fixture::start_native("tqiopsdivag"), 0);  // takes slot 10 from the recorder
  ASSERT_EQ(sndhost::Bind(TQMF_SERVER), 1);
  ASSERT_EQ(tqsdInit(), 1);
  tqsdSetMasterVolume(0, 0x3FFF, 0x3FFF);
  tqsdSetMasterVolume(1, 0x3FFF, 0x3FFF);
  SndManage_ResetRecord();
  Sm->bgm_volume = 127;
  Sm->ms_bgm_volume = 127;
  const SndDeps deps = disc_deps();
  snd_set_deps(&deps);

  TempDir tmp;
  IsoWriter iso;
  iso.add_file("BMSS.DAT;1", bmss());
  ASSERT_EQ(disc_open(tmp.write("disc.iso", iso.image()).c_str()), 0);

  {
    tqfx::Console con;
    ASSERT_EQ(MultiStm_Init(), 1);
    MultiStm_Start();
    ASSERT_EQ(s_flagThis, MS_INITED | MS_BINDER | MS_STARTED);
    ASSERT_EQ(MultiStm_PlayBgm(1), 1);

    g_mix.clear();
    sndhost::SetMixTap([](void*, const int16_t* p, int frames) { g_mix.insert(g_mix.end(), p, p + 2 * frames); },
                       nullptr);
    bool played = false;
    for (int frame = 0; frame < 150; ++frame) {
      MultiStm_Exec();
      played = played || s_track[0].playing;
      run_us(16683);
    }
    sndhost::SetMixTap(nullptr, nullptr);
    EXPECT_TRUE(played);
    EXPECT_EQ(s_track[0].playing, 0);  // finished: stopped and detached
    MultiStm_End();
    MultiStm_Cleanup();
  }

  size_t on = 0;
  const size_t frames = g_mix.size() / 2;
  while (on < frames && std::abs(g_mix[2 * on]) < 200) ++on;
  ASSERT_LT(on + kSamples / 2, frames);
  const int16_t* pcm = g_mix.data() + 2 * (on + 2400);
  const size_t n = kSamples - 9600;
  const double want[2] = {1000, 1500};
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_GT(sndfx::pcm_stats(pcm, n, 2, ch).rms, kAmplitude * 0.1) << ch;
    EXPECT_NEAR(sndfx::pcm_dominant_freq(pcm, n, 48000, 500, 2000, 5, 2, ch), want[ch], 5) << ch;
  }

  snd_set_deps(nullptr);
  disc_close();
  MultiStm_ResetModule();
  tqmfstrm_reset();
  tqsdstream_reset();
  tqsd_reset();
  tqfx::stop();
  // The host's own mixer outlives the session: its registers go back to their start for later tests.
  snd_mixer_reset(sndhost::Mixer());
}

}  // namespace
