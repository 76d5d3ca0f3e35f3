// The ADS stream player on the sound host: started from the IOP host wiring, commanded through
// tqsd slot 5, streaming an "SShd" file of 16-bit PCM from a synthetic disc into a core's
// sound-data input by AutoDMA.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/disc/disc.h"
#include "runtime/iop/ads/ads.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sd.h"
#include "runtime/iop/sndhost.h"
#include "runtime/iop/tqsd.h"
#include "runtime/plat/lowmem.h"
#include "runtime/spu2/snd_mixer.h"
#include "tests/support/iso_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound.h"
#include "tests/support/sound_host_fixture.h"
#include "tests/support/stream_headers.h"
#include "tests/support/tempdir.h"

namespace {

namespace fx = soundhost_fixture;
namespace sf = stream_fixture;

constexpr uint32_t kBuf = 65536;

// Sound data whose every 4-byte word holds its own byte offset plus one (never zero).
std::string body(uint32_t bytes) {
  std::string b(bytes, '\0');
  for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
    const uint32_t v = i + 1;
    std::memcpy(&b[i], &v, 4);
  }
  return b;
}

struct Disc {
  TempDir tmp;
  uint32_t lsn = 0, total = 0;
  explicit Disc(uint32_t data_bytes, uint32_t type = 1, bool sine = false) {
    sf::SShd h;
    h.type = type;
    h.body_size = data_bytes;
    IsoWriter iso;
    iso.add_file("SND/M.ADS;1", sf::sshd_header(h) + (sine ? sf::ads_sine_body(data_bytes / 4) : body(data_bytes)));
    const std::string image = iso.image();
    total = static_cast<uint32_t>(image.size() / 2048);
    disc_open(tmp.write("disc.iso", image).c_str());
    uint32_t size = 0;
    disc_find("SND/M.ADS;1", &lsn, &size);
  }
  ~Disc() { disc_close(); }
};

int32_t ads_cmd(uint32_t command, std::vector<uint32_t> w = {}) {
  if (w.empty()) w.push_back(0);
  return static_cast<int32_t>(fx::call(tqsd::kServer, 5u << 28 | command, w.data(), static_cast<int>(w.size())));
}

void run_us(uint64_t us) { sndhost::Advance(sndhost::Now() + us * iopk::kCyclesPerSecond / 1000000); }

// A command whose argument block is a NUL-terminated path.
int32_t ads_path(uint32_t command, const std::string& path) {
  std::vector<uint32_t> w((path.size() + 4) / 4, 0);
  path.copy(reinterpret_cast<char*>(w.data()), path.size());
  return ads_cmd(command, w);
}

ads::View view() {
  ads::View v{};
  ads::GetView(&v);
  return v;
}

// Runs IOP time until the refill count reaches n (at most two seconds).
bool until_refills(int n) {
  for (int i = 0; i < 2000 && view().refills < n; ++i) run_us(1000);
  return view().refills >= n;
}

class Ads : public ::testing::Test {
 protected:
  void SetUp() override {
    fx::start();
    ASSERT_GT(fx::start_native("Sound_Device_Library"), 0);
    ASSERT_GT(fx::start_native("tqsd"), 0);
    ASSERT_GT(fx::start_native("tqsdads"), 0);
    ASSERT_EQ(sndhost::Bind(tqsd::kServer), 1);
    sd::Init(0);
  }
  void TearDown() override { fx::stop(); }

  // Set-up by sector on channel 1 with the four syncs; a play between them finds a set-up state.
  void setup(const Disc& d) {
    ASSERT_EQ(ads_cmd(0x3020000, {1, d.lsn, kBuf}), 1);
    EXPECT_EQ(ads::s_iamData[1].state, ads::kSetupHeader);
    EXPECT_EQ(ads_cmd(0x3030000), 0);
    EXPECT_EQ(ads_cmd(0x3060000, {1, 1}), 0);  // state 22
    EXPECT_EQ(ads::s_iamData[1].state, ads::kSetupPreload);
    EXPECT_EQ(ads_cmd(0x3070000, {1}), 1);  // stop in a set-up state: 1 without effect
    EXPECT_EQ(ads_cmd(0x3030000), 0);
    EXPECT_EQ(ads_cmd(0x3030000), 0);
    EXPECT_EQ(ads_cmd(0x3030000), 1);
    EXPECT_EQ(ads::s_iamData[1].state, ads::kReady);
    EXPECT_EQ(view().setup_id, 0);
  }
};

TEST_F(Ads, LoopingSectorStreamEndsItsDataWithSilenceThenStartsOver) {
  Disc d(100000);
  setup(d);
  const ads::Stream& s = ads::s_iamData[1];
  EXPECT_EQ(s.start_sector, d.lsn + 1);
  EXPECT_EQ(s.data_pos, 65536);
  EXPECT_EQ(ads_cmd(0x30B0000, {1}), 1);  // ready
  ASSERT_EQ(ads_cmd(0x3060000, {1, 1}), 1);
  EXPECT_EQ(ads_cmd(0x30B0000, {1}), 0);  // playing
  ASSERT_TRUE(until_refills(1));
  EXPECT_EQ(s.data_pos, 98304);
  ASSERT_TRUE(until_refills(2));
  const uint8_t* half = static_cast<const uint8_t*>(iopk::Ptr(view().last_fill));
  const std::string want = body(100000).substr(98304);
  EXPECT_EQ(std::memcmp(half, want.data(), 1696), 0);
  EXPECT_EQ(std::vector<uint8_t>(half + 1696, half + 32768), std::vector<uint8_t>(31072, 0));
  EXPECT_EQ(s.data_pos, 0);
  EXPECT_EQ(s.cur_sector, s.start_sector);
  ASSERT_TRUE(until_refills(3));
  half = static_cast<const uint8_t*>(iopk::Ptr(view().last_fill));
  EXPECT_EQ(std::memcmp(half, body(32768).data(), 32768), 0);
  EXPECT_EQ(s.state, ads::kPlaying);
  EXPECT_EQ(ads_cmd(0x3070000, {1}), 1);
  EXPECT_EQ(ads_cmd(0x3040000, {1}), 1);
  EXPECT_EQ(view().refill_id, 0);
  EXPECT_EQ(s.buffer, 0u);
}

TEST_F(Ads, DataOfWholeHalvesEndsWithAFullHalfAndStops) {
  Disc d(4 * 32768);
  setup(d);
  ASSERT_EQ(ads_cmd(0x3060000, {1, 0}), 1);
  ASSERT_TRUE(until_refills(2));
  const uint8_t* half = static_cast<const uint8_t*>(iopk::Ptr(view().last_fill));
  EXPECT_EQ(std::memcmp(half, body(4 * 32768).data() + 3 * 32768, 32768), 0);
  for (int i = 0; i < 1000 && ads::s_iamData[1].state == ads::kPlaying; ++i) run_us(1000);
  EXPECT_EQ(ads::s_iamData[1].state, ads::kStopped);
  EXPECT_EQ(view().refills, 2);
  EXPECT_EQ(ads_cmd(0x30B0000, {1}), 1);
}

TEST_F(Ads, VolumeWhilePausedIsWrittenByTheNextPlay) {
  Disc d(100000);
  setup(d);
  ASSERT_EQ(ads_cmd(0x3090000, {1, 0x1000, 0x2000}), 1);
  ASSERT_EQ(ads_cmd(0x3060000, {1, 1}), 1);
  EXPECT_EQ(sd::GetParam(0x0F81), 0x1000);
  EXPECT_EQ(ads_cmd(0x3080000, {1}), 1);
  ASSERT_TRUE(until_refills(1));
  EXPECT_EQ(ads::s_iamData[1].state, ads::kPaused);
  EXPECT_EQ(ads_cmd(0x30B0000, {1}), 1);
  EXPECT_EQ(sd::GetParam(0x0F81), 0);
  EXPECT_EQ(ads_cmd(0x3080000, {1}), 0);
  ASSERT_EQ(ads_cmd(0x3090000, {1, 0x3000, 0x2800}), 1);
  EXPECT_EQ(sd::GetParam(0x0F81), 0);
  ASSERT_EQ(ads_cmd(0x3060000, {1, 1}), 1);
  EXPECT_EQ(sd::GetParam(0x0F81), 0x3000);
  EXPECT_EQ(sd::GetParam(0x1081), 0x2800);
  // Close while playing stops the AutoDMA before the buffer goes.
  EXPECT_EQ(ads_cmd(0x3040000, {1}), 1);
  EXPECT_EQ(sd::GetParam(0x0F81), 0);
  EXPECT_EQ(ads::s_iamData[1].state, ads::kFree);
}

TEST_F(Ads, LoopingFileStreamWrapsWithoutSilence) {
  Disc d(100000, 0x80000001u);  // bit 31: the data begins at byte 2048
  ASSERT_EQ(ads_path(0x3000001, "cdrom0:\\SND\\M.ADS;1"), 1);
  EXPECT_EQ(ads::s_iamData[1].state, ads::kOpened);
  EXPECT_EQ(ads::DataSize(ads::s_iamData[1]), 100000);
  ASSERT_EQ(ads_cmd(0x3010000, {1, kBuf}), 1);
  ASSERT_EQ(ads_cmd(0x3060000, {1, 1}), 1);
  const std::string data = body(100000);
  EXPECT_EQ(std::memcmp(iopk::Ptr(ads::s_iamData[1].buffer), data.data(), kBuf), 0);
  ASSERT_TRUE(until_refills(2));
  const uint8_t* half = static_cast<const uint8_t*>(iopk::Ptr(view().last_fill));
  EXPECT_EQ(std::memcmp(half, data.data() + 98304, 1696), 0);
  EXPECT_EQ(std::memcmp(half + 1696, data.data(), 32768 - 1696), 0);
  EXPECT_EQ(ads::s_iamData[1].data_pos, 32768 - 1696);
  ASSERT_TRUE(until_refills(3));
  half = static_cast<const uint8_t*>(iopk::Ptr(view().last_fill));
  EXPECT_EQ(std::memcmp(half, data.data() + 32768 - 1696, 32768), 0);
  // Play again from a stop rereads from the data start.
  EXPECT_EQ(ads_cmd(0x3070000, {1}), 1);
  ASSERT_EQ(ads_cmd(0x3060000, {1, 0}), 1);
  EXPECT_EQ(ads::s_iamData[1].data_pos, static_cast<int32_t>(kBuf));
  EXPECT_EQ(ads_cmd(0x3040000, {1}), 1);
  EXPECT_EQ(ads::s_iamData[1].file, -1);
}

TEST_F(Ads, SetupByPathTakesFourSyncs) {
  Disc d(10000, 0x80000001u);
  ASSERT_EQ(ads_cmd(0x3010000, {1, kBuf}), 1);  // set-up by path takes the allocated buffer
  ASSERT_EQ(ads_path(0x30C0001, "cdrom0:\\SND\\M.ADS;1"), 1);
  EXPECT_EQ(ads::s_iamData[1].state, ads::kSetupHeader);
  LogCapture log;
  EXPECT_EQ(ads_cmd(0x3030000), 0);
  EXPECT_EQ(ads::s_iamData[1].state, ads::kSetupPreload);
  // The header is shown field by field once it is in.
  const std::vector<std::string> shown = log.starting("[iop] ");
  const auto has = [&shown](const std::string& text) {
    for (const std::string& line : shown) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("seek to next of header : 2048")) << shown.size();
  EXPECT_TRUE(has("ADS file info"));
  EXPECT_TRUE(has("iType(0:PCM big, 1:PCM little, 2:ADPCM) : -2147483647"));
  EXPECT_TRUE(has("SShd"));
  EXPECT_TRUE(has("size 10000"));
  EXPECT_EQ(ads_cmd(0x3030000), 0);
  EXPECT_EQ(ads::s_iamData[1].state, ads::kReady);
  EXPECT_EQ(ads_cmd(0x3030000), 0);
  EXPECT_EQ(ads_cmd(0x3030000), 1);
  const uint8_t* b = static_cast<const uint8_t*>(iopk::Ptr(ads::s_iamData[1].buffer));
  EXPECT_EQ(std::memcmp(b, body(10000).data(), 10000), 0);
  EXPECT_EQ(b[kBuf - 1], 0);
  EXPECT_EQ(ads::s_iamData[1].data_pos, 10000);
  EXPECT_EQ(ads_cmd(0x3040000, {1}), 1);
}

TEST_F(Ads, MissingFileGivesUpAndFreesTheChannel) {
  Disc d(4096);
  LogCapture log;
  EXPECT_EQ(ads_path(0x3000001, "cdrom0:\\SND\\NONE.ADS;1"), 0);
  EXPECT_EQ(log.starting("ads: channel 1: open of cdrom0:\\SND\\NONE.ADS;1 failed").size(), 1u);
  EXPECT_EQ(ads::s_iamData[1].state, ads::kFree);
}

// A file shorter than a header: the open gives up after its retries, the set-up by path tries
// once per sync until it too gives up; each writes one line at the first short read.
TEST_F(Ads, ShortHeaderReadsAreLoggedOnce) {
  TempDir tmp;
  IsoWriter iso;
  iso.add_file("SND/S.ADS;1", std::string(20, 'x'));
  ASSERT_EQ(disc_open(tmp.write("disc.iso", iso.image()).c_str()), 0);
  const std::string path = "cdrom0:\\SND\\S.ADS;1";
  LogCapture log;
  EXPECT_EQ(ads_path(0x3000001, path), 0);
  EXPECT_EQ(ads::s_iamData[1].state, ads::kFree);
  EXPECT_EQ(log.starting("ads:"), (std::vector<std::string>{"ads: channel 1: short header read of " + path + ", retrying",
                                                           "ads: channel 1: header read of " + path + " failed, giving up"}));
  log.clear();
  ASSERT_EQ(ads_cmd(0x3010000, {1, kBuf}), 1);
  ASSERT_EQ(ads_path(0x30C0001, path), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ads_cmd(0x3030000), 0);
  EXPECT_EQ(ads::s_iamData[1].state, ads::kSetupHeader);
  EXPECT_EQ(log.starting("ads:"), (std::vector<std::string>{"ads: channel 1: short header read of " + path + ", retrying"}));
  // The syncs do not wait for ever: the set-up gives up, frees the channel and the thread ends.
  int syncs = 3;
  while (syncs < 1000 && ads_cmd(0x3030000) == 0) ++syncs;
  EXPECT_LE(syncs, ads::kMaxTries + 2);
  EXPECT_EQ(ads::s_iamData[1].state, ads::kFree);
  EXPECT_EQ(ads::s_iamData[1].buffer, 0u);
  EXPECT_EQ(log.starting("ads:"), (std::vector<std::string>{"ads: channel 1: short header read of " + path + ", retrying",
                                                           "ads: channel 1: header read of " + path + " failed, giving up"}));
  EXPECT_EQ(ads_cmd(0x3060000, {1, 0}), 0);  // play finds the channel closed
  EXPECT_EQ(ads_cmd(0x3040000, {1}), 1);
  disc_close();
}

// The disc goes away under a looping file stream: the re-read from the data start gives up, and
// the AutoDMA is stopped before the buffer it reads is freed.
TEST_F(Ads, ALoopReReadThatGivesUpStopsTheAutoDma) {
  auto d = std::make_unique<Disc>(40000);
  ASSERT_EQ(ads_path(0x3000001, "cdrom0:\\SND\\M.ADS;1"), 1);
  ASSERT_EQ(ads_cmd(0x3010000, {1, kBuf}), 1);
  ASSERT_EQ(ads_cmd(0x3060000, {1, 1}), 1);
  EXPECT_NE(snd_mixer_core_get(sndhost::Mixer(), 1, SND_C_ADMA) & 7, 0);
  d.reset();
  LogCapture log;
  for (int i = 0; i < 3000 && ads::s_iamData[1].state != ads::kFree; ++i) run_us(1000);
  EXPECT_EQ(ads::s_iamData[1].state, ads::kFree);
  EXPECT_EQ(ads::s_iamData[1].buffer, 0u);
  EXPECT_EQ(snd_mixer_core_get(sndhost::Mixer(), 1, SND_C_ADMA) & 7, 0);
  EXPECT_EQ(log.starting("ads:"), (std::vector<std::string>{"ads: channel 1: loop re-read failed, retrying",
                                                           "ads: channel 1: loop re-read of its file failed, giving up"}));
}

TEST_F(Ads, PlayOnASectorChannelAfterItsStopIsRefused) {
  Disc d(100000);
  setup(d);
  ASSERT_EQ(ads_cmd(0x3060000, {1, 0}), 1);
  ASSERT_EQ(ads_cmd(0x3070000, {1}), 1);
  EXPECT_EQ(ads_cmd(0x3060000, {1, 0}), 0);
  EXPECT_EQ(ads::s_iamData[1].state, ads::kStopped);
}

TEST_F(Ads, PcmCopyTakesTheHalfThatStartsPlaying) {
  Disc d(100000);
  setup(d);
  uint8_t* ee = static_cast<uint8_t*>(plat_low_alloc(32768));
  ASSERT_NE(ee, nullptr);
  std::memset(ee, 0, 32768);
  const uint32_t addr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ee));
  ASSERT_EQ(ads_cmd(0x3060000, {1, 1}), 1);
  ASSERT_EQ(ads_cmd(0x3100000, {addr}), 0);
  for (int i = 0; i < 1000 && ads::s_ucTransPcmDataToEE != 4; ++i) run_us(1000);
  EXPECT_EQ(ads::s_ucTransPcmDataToEE, 4);
  // The first interrupt comes as the second half starts playing.
  EXPECT_EQ(std::memcmp(ee, body(65536).data() + 32768, 32768), 0);
  EXPECT_EQ(ads_cmd(0x3100000, {addr}), 0);  // done: a new request is taken
  plat_low_free(ee, 32768);
}

std::vector<int16_t> g_out;

TEST_F(Ads, SineReachesTheMixOutputWithoutBreaks) {
  Disc d(188 * 1024, 1, true);  // about one second in whole blocks
  ASSERT_EQ(ads_cmd(0x10000), 1);
  ASSERT_EQ(ads_cmd(0x50000, {0x3FFF}), 0);
  setup(d);
  g_out.clear();
  sndhost::SetMixTap([](void*, const int16_t* p, int frames) { g_out.insert(g_out.end(), p, p + 2 * frames); },
                     nullptr);
  ASSERT_EQ(ads_cmd(0x3060000, {1, 0}), 1);
  run_us(700000);
  sndhost::SetMixTap(nullptr, nullptr);
  ASSERT_GT(g_out.size(), 2u * 30000);
  // Skip the first hundredth of a second (the start of the AutoDMA), then half a second.
  const int16_t* pcm = g_out.data() + 2 * 480;
  const size_t frames = 24000;
  EXPECT_NEAR(sndfx::pcm_dominant_freq(pcm, frames, 48000, 200, 1000, 5, 2, 0), 440, 5);
  const sndfx::PcmStats st = sndfx::pcm_stats(pcm, frames, 2, 0);
  EXPECT_GT(st.rms, 1000);
  // A 440 Hz sine of this size moves at most about 1,100 per sample: no gap at the half boundaries.
  EXPECT_LT(st.max_jump, 1500);
}

TEST_F(Ads, PcmCopyRequestsAndOtherReplies) {
  struct Case {
    uint8_t state;   // copy state before the request
    uint32_t addr;   // requested EE address
    int32_t reply;
    uint8_t state_after;
    uint32_t addr_after;
  };
  const Case cases[] = {
      {0, 0, -2, 0, 0},                    // nothing to cancel: the address is forgotten
      {4, 0, -2, 0, 0},                    // a finished copy is forgotten too
      {1, 0, -2, 0, 0},                    // a request not yet taken up is cancelled
      {3, 0, -1, 3, 0x200000},             // a copy in flight is kept
      {0, 0x100000, 0, 1, 0x100000},       // idle: the request is recorded
      {4, 0x100000, 0, 1, 0x100000},       // done: a new request is taken
      {1, 0x100000, -1, 1, 0x200000},      // requested
      {3, 0x100000, -1, 3, 0x200000},      // in flight
  };
  for (const Case& c : cases) {
    ads::s_ucTransPcmDataToEE = c.state;
    ads::s_uiTransPcmDataToEEAddr = 0x200000;
    EXPECT_EQ(ads_cmd(0x3100000, {c.addr}), c.reply) << int{c.state} << " " << c.addr;
    EXPECT_EQ(ads::s_ucTransPcmDataToEE, c.state_after) << int{c.state} << " " << c.addr;
    EXPECT_EQ(ads::s_uiTransPcmDataToEEAddr, c.addr_after) << int{c.state} << " " << c.addr;
  }
  ads::s_ucTransPcmDataToEE = 0;
  EXPECT_EQ(ads_cmd(0x7770000), -1);
  EXPECT_EQ(ads_cmd(0x3040000, {0}), 1);  // never opened: nothing to close
  EXPECT_EQ(ads::s_iamData[0].file, -1);
  EXPECT_EQ(ads_cmd(0x3070000, {0}), 0);
  EXPECT_EQ(ads_cmd(0x3080000, {0}), 0);
  EXPECT_EQ(ads_cmd(0x3060000, {0, 1}), 0);
  EXPECT_EQ(ads_cmd(0x30B0000, {0}), 0);
}

// A buffer is refused when its block would end at the top of IOP memory; the next close frees it.
TEST_F(Ads, BufferEndingAtTheTopOfIopMemoryIsRefused) {
  // Every free block taken, then the one at the top given back: the only place left.
  std::vector<std::pair<uint32_t, uint32_t>> taken;
  for (uint32_t max; (max = iopk::QueryMaxFreeMemSize()) > 0;) taken.emplace_back(iopk::AllocSysMemory(0, max, 0), max);
  uint32_t top = 0;
  for (const auto& [at, size] : taken) {
    if (at + size != 0x200000) continue;
    top = size;
    iopk::FreeSysMemory(at);
  }
  ASSERT_GT(top, 4096u);
  EXPECT_EQ(ads_cmd(0x3010000, {1, top}), 0);
  EXPECT_EQ(ads_cmd(0x3040000, {1}), 1);
  EXPECT_EQ(iopk::QueryMaxFreeMemSize(), top);  // the refused block went back at the close
  EXPECT_EQ(ads_cmd(0x3010000, {1, top - 4096}), 1);
  EXPECT_EQ(ads_cmd(0x3040000, {1}), 1);
  for (const auto& [at, size] : taken) {
    if (at + size != 0x200000) iopk::FreeSysMemory(at);
  }
}

TEST_F(Ads, SetupPastTheDiscsEndGivesUpWithALine) {
  Disc d(4096);
  LogCapture log;
  EXPECT_EQ(ads_cmd(0x3020000, {1, d.lsn, 3000}), 0);  // halves of whole sectors only
  EXPECT_EQ(ads_cmd(0x3020000, {1, d.total + 100, kBuf}), 0);
  EXPECT_EQ(log.starting("ads: channel 1: header read of sector " + std::to_string(d.total + 100) + " failed").size(), 1u);
  EXPECT_EQ(ads::s_iamData[1].state, ads::kFree);
  EXPECT_EQ(ads::s_iamData[1].buffer, 0u);
  // The channel is free again for a good set-up.
  setup(d);
  EXPECT_EQ(ads::s_iamData[1].data_pos, 4096);
}

}  // namespace
