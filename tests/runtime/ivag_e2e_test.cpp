// The interleaved VAG streamer end to end: a stereo "SShd" stream on a synthetic disc read by the
// multi-file stream reader, moved into sound memory by the streamer and played by the mixer; the
// headless audio dump is measured. Both modules are driven through their RPC servers the way the
// multi-stream music drives them (core voice 38, DMA channel 1, packet 4096, SPU area 0x1E0000).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/disc/disc.h"
#include "runtime/iop/iophost.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/ivag/ivag.h"
#include "runtime/iop/mfstrm/mfstrm.h"
#include "runtime/iop/sndhost.h"
#include "runtime/iop/tqsd.h"
#include "runtime/log/log.h"
#include "runtime/spu2/snd_mixer.h"
#include "tests/support/audio_dump.h"
#include "tests/support/iso_writer.h"
#include "tests/support/sound.h"
#include "tests/support/stream_headers.h"
#include "tests/support/tempdir.h"

namespace {

namespace sf = stream_fixture;

constexpr double kAmplitude = 12000;
constexpr uint32_t kInterleave = 2048;
constexpr uint32_t kChunks = 24;  // interleave blocks per channel: 24 x 3584 samples, ~1.8 s
constexpr uint32_t kSamples = kChunks * kInterleave / 16 * 28;
constexpr int kVblanks = 150;

alignas(16) uint8_t g_ee_recv[2][256];
alignas(16) uint8_t g_ee_reply[16];
std::vector<std::vector<uint32_t>> g_status;  // streamer messages to the EE

void* ee_mfstrm(uint32_t, void*, int) { return g_ee_reply; }
void* ee_tqsd(uint32_t fno, void* data, int) {
  std::vector<uint32_t> w(9);
  w[0] = fno;
  std::memcpy(w.data() + 1, data, 32);
  g_status.push_back(w);
  return g_ee_reply;
}

int32_t mf(uint32_t fno, std::vector<uint32_t> w = {}) {
  w.resize(4);
  uint32_t recv[4] = {};
  EXPECT_EQ(sndhost::RpcCall(mfstrm::kServer, fno, w.data(), 16, recv, 16), 0);
  return static_cast<int32_t>(recv[0]);
}

int32_t iv(uint32_t command, std::vector<uint32_t> w = {}) {
  w.resize(8);
  uint32_t recv[4] = {};
  EXPECT_EQ(sndhost::RpcCall(tqsd::kServer, 10u << 28 | command, w.data(), 32, recv, 16), 0);
  return static_cast<int32_t>(recv[0]);
}

using audiofx::run_vblanks;

std::string play(int backend, const std::string& wav) {
  iopk::Reset();
  EXPECT_EQ(iopk::SetBackend(backend), 0);
  g_status.clear();
  audiofx::dump_open(wav);

  TempDir tmp;
  IsoWriter iso;
  iso.add_file("SND/MUSIC.SS;1", sf::sshd_sine_stream({1000, 1500}, kChunks, kAmplitude, kInterleave));
  disc_open(tmp.write("disc.iso", iso.image()).c_str());
  uint32_t lsn = 0, size = 0;
  EXPECT_EQ(disc_find("SND/MUSIC.SS;1", &lsn, &size), 1);

  const sndhost::Config c{iophost::HostBinding(), nullptr, nullptr, nullptr};
  sndhost::Init(c);
  sndhost::RegisterEeServer(mfstrm::kEeServer, ee_mfstrm, g_ee_recv[0], nullptr, &g_ee_recv[0]);
  sndhost::RegisterEeServer(tqsd::kEeServer, ee_tqsd, g_ee_recv[1], nullptr, &g_ee_recv[1]);
  int result = -1;
  for (const char* m : {"Sound_Device_Library", "tqsd", "TqMFStrm", "tqiopsdivag"}) {
    uint32_t msize = 0;
    EXPECT_NE(iophost::NativeStart(m, &msize), nullptr) << m;
    EXPECT_GT(sndhost::StartModule(m, m, msize, nullptr, 0, nullptr, nullptr, &result), 0) << m;
  }
  EXPECT_EQ(sndhost::Bind(mfstrm::kServer), 1);
  EXPECT_EQ(sndhost::Bind(tqsd::kServer), 1);

  // The sound base: the sound library started with the masters open, the EE's callback bound.
  uint32_t none[8] = {}, recv[4] = {};
  EXPECT_EQ(sndhost::RpcCall(tqsd::kServer, 0x10000, none, 32, recv, 16), 0);
  EXPECT_EQ(sndhost::RpcCall(tqsd::kServer, 0x20000, none, 32, recv, 16), 0);

  // The reader: four streams as the music allocates them, the first on the file.
  EXPECT_EQ(mf(0x100), 1);
  mf(0x300);
  mf(0x400);
  mf(0x11000, {4096});
  int s[4];
  for (int& x : s) {
    x = mf(0x1000, {0x10000});
    EXPECT_GE(x, 0);
  }
  EXPECT_EQ(mf(0x4000, {uint32_t(s[0]), lsn, size, 0x10}), 1);

  // The streamer.
  EXPECT_EQ(iv(0x10000), 1);
  EXPECT_EQ(iv(0x50000, {4096}), 1);
  EXPECT_EQ(iv(0x60000, {0x1E0000, 0x10000}), 1);
  iv(0xF0000, {38});
  iv(0x100000, {1});
  run_vblanks(2);
  EXPECT_EQ(iv(0x40000, {0, uint32_t(s[0])}), 1);
  run_vblanks(4);
  EXPECT_EQ(iv(0xA0000, {0, 0, 0x3FFF, 0}), 1);
  EXPECT_EQ(iv(0xA0000, {0, 1, 0, 0x3FFF}), 1);
  EXPECT_EQ(iv(0x70000, {0}), 1);
  run_vblanks(kVblanks);
  // The body ran out: the track ended, the EE was told.
  EXPECT_EQ(ivag::s_IVagTrack[0].state, 6);
  EXPECT_FALSE(g_status.empty());

  audiofx::dump_close();
  iv(0x20000);
  mf(0x500);
  mf(0x200);
  sndhost::RemoveEeServer(&g_ee_recv[0]);
  sndhost::RemoveEeServer(&g_ee_recv[1]);
  sndhost::Quit();
  // The host's own mixer outlives the session: its registers go back to their start for later tests.
  snd_mixer_reset(sndhost::Mixer());
  disc_close();
  iopk::Reset();
  iopk::SetBackend(0);
  return read_file_bytes(wav);
}

TEST(IvagEndToEnd, AStereoStreamFromTheDiscIsHeardOnBothSides) {
  TempDir dir;
  const std::string fiber = play(0, dir.file("fiber.wav"));
  sndfx::Wav w;
  ASSERT_EQ(sndfx::wav_read(dir.file("fiber.wav"), &w), "");
  const double hz[2] = {1000, 1500};
  sndfx::expect_sine_sides(w, kSamples, hz, kAmplitude);
  // Change detector over the sample data.
  EXPECT_EQ(disc_crc32(w.samples.data(), w.samples.size() * 2), 0xC92E621Du);
  // The host-thread backend gives the same file byte for byte.
  EXPECT_TRUE(play(1, dir.file("thread.wav")) == fiber);
}

}  // namespace
