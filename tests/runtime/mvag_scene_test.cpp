// One scene of the multi-track VAG streamer on the sound host: the module started from the IOP
// host wiring and commanded through tqsd slot 6, playing three tracks of distinct sines through
// the real sound device library and mixer; its track files come from its replacement table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/iop/iopk.h"
#include "runtime/iop/mvag/mvag.h"
#include "runtime/iop/sd.h"
#include "runtime/iop/sndhost.h"
#include "runtime/iop/tqsd.h"
#include "tests/support/sound.h"
#include "tests/support/sound_host_fixture.h"

namespace {

namespace fx = soundhost_fixture;

constexpr double kFreq[3] = {500, 1250, 3000};
constexpr uint32_t kLsn[3] = {1000, 2000, 3000};
constexpr int kRate = 48000;

std::vector<uint8_t> g_disc[3];
std::vector<int16_t> g_out;

// A "VAG" track file of a sine: the 64-byte header, the blocks, and a 16-byte tail.
std::vector<uint8_t> sine_track(double freq, size_t samples) {
  const std::vector<uint16_t> vag = sndfx::vag_encode(sndfx::pcm_sine(samples, freq, kRate, 12000));
  std::vector<uint8_t> b(64 + vag.size() * 2 + 16, 0);
  std::memcpy(b.data(), "VAGp", 4);
  std::memcpy(b.data() + 64, vag.data(), vag.size() * 2);
  return b;
}

const mvag::Io kForward = {
    nullptr,
    [](void*, int mode) { return sd::Init(mode); },
    [](void*, uint32_t id, uint16_t v) { sd::SetParam(id, v); },
    [](void*, uint32_t id) { return sd::GetParam(id); },
    [](void*, uint32_t id, uint32_t m) { sd::SetSwitch(id, m); },
    [](void*, uint32_t id, uint32_t a) { sd::SetAddr(id, a); },
    [](void*, uint32_t id, uint32_t v) { return sd::SetCoreAttr(id, v); },
    [](void*, int ch, uint32_t mode, uint32_t iop, uint32_t spu, uint32_t size) {
      return sd::VoiceTrans(ch, mode, iop, spu, size);
    },
    [](void*, int ch, sd::TransHandler h, void* a) { return sd::SetTransIntrHandler(ch, h, a); },
    [](void*, sd::Spu2Handler h, void* a) { return sd::SetSpu2IntrHandler(h, a); },
    [](void*, uint32_t c, const uint32_t w[8]) { return tqsd::CallRpc(mvag::kSlot, 1, c, w); },
    [](void*, const iopk::SifDmaData* d, int n) { return iopk::SifSetDma(d, n); },
    [](void*, uint32_t id) { return iopk::SifDmaStat(id); },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](void*, uint32_t lsn, uint32_t n, void* buf, const void*) {
      std::memset(buf, 0, n * 2048);
      for (int t = 0; t < 3; ++t) {
        const auto& f = g_disc[t];
        const uint32_t sectors = static_cast<uint32_t>((f.size() + 2047) / 2048);
        for (uint32_t s = 0; s < n; ++s) {
          if (lsn + s < kLsn[t] || lsn + s >= kLsn[t] + sectors) continue;
          const size_t at = (lsn + s - kLsn[t]) * 2048;
          std::memcpy(static_cast<uint8_t*>(buf) + s * 2048, f.data() + at, std::min<size_t>(2048, f.size() - at));
        }
      }
      return 1;
    },
    [](void*, int) { return 0; },
    nullptr,
    [](void*) { iopk::FlushDcache(); },
    nullptr,
    [](void*, const uint32_t m[2]) { tqsd::HsynSetReservVoice(m); },
};

uint32_t mv(uint32_t command, std::vector<uint32_t> w = {}) {
  return fx::call(tqsd::kServer, 6u << 28 | command, w.data(), static_cast<int>(w.size()));
}

// Goertzel power of a frequency in the left channel of the window starting at frame `at`.
double power(size_t at, size_t frames, double freq) {
  return sndfx::pcm_goertzel(g_out.data() + 2 * at, frames, freq, kRate, 2, 0);
}

TEST(MvagScene, ThreeSineTracksPlayInStep) {
  fx::start();
  mvag::Reset();
  g_out.clear();
  sndhost::SetMixTap([](void*, const int16_t* s, int frames) { g_out.insert(g_out.end(), s, s + 2 * frames); },
                     nullptr);
  ASSERT_EQ(fx::start_native("Sound_Device_Library"), 1);
  ASSERT_EQ(fx::start_native("tqsd"), 2);
  ASSERT_EQ(fx::start_native("tqsdmvag"), 3);
  ASSERT_EQ(sndhost::Bind(tqsd::kServer), 1);
  mvag::SetIo(&kForward);

  for (int t = 0; t < 3; ++t) g_disc[t] = sine_track(kFreq[t], 60000);  // 1.25 s each
  ASSERT_EQ(mv(0x000, {0, 1, 1, 0x4000, 1, 0}), 1u);
  ASSERT_EQ(mv(0x200, {4, 0x4000, 0x20000, 1}), 1u);  // halves of 8 KB; track 3 is the master
  for (uint32_t tr = 0; tr < 3; ++tr) {
    const uint32_t size = static_cast<uint32_t>(g_disc[tr].size());
    ASSERT_EQ(mv(0x500 | tr, {kLsn[tr], 0, size, 0, 0, 0xFFFFFFFF}), 1u);
    ASSERT_EQ(mv(0x6000 | tr, {0x3FFF}), 1u);
    ASSERT_EQ(mv(0x7000 | tr, {0x3FFF}), 1u);
  }
  for (uint32_t c : {0xA000u, 0xB000u, 0xA001u, 0xB001u}) ASSERT_EQ(mv(c, {0x3FFF}), 1u);
  ASSERT_EQ(mv(0x600), 1u);
  const uint64_t start = sndhost::Now();
  sndhost::Advance(start + iopk::kCyclesPerSecond * 3 / 2);
  EXPECT_EQ(mv(0x10000), 4u);
  for (uint32_t tr = 0; tr < 3; ++tr) EXPECT_EQ(mv(0x20000 | tr), 7u) << tr;  // each ended after its halves

  // Every track's sine is present, from one and the same window on, for the length of the file.
  const size_t win = 960;
  ASSERT_GT(g_out.size() / 2, 60000u);
  int onset[3] = {-1, -1, -1};
  int heard[3] = {0, 0, 0};
  for (size_t w = 0; (w + 1) * win <= g_out.size() / 2; ++w)
    for (int t = 0; t < 3; ++t)
      if (power(w * win, win, kFreq[t]) > 0.001) {
        if (onset[t] < 0) onset[t] = static_cast<int>(w);
        ++heard[t];
      }
  for (int t = 0; t < 3; ++t) {
    EXPECT_GE(onset[t], 0) << t;
    EXPECT_EQ(onset[t], onset[0]) << t;
    EXPECT_NEAR(heard[t], 60000 / static_cast<int>(win), 3) << t;
  }
  sndhost::SetMixTap(nullptr, nullptr);
  mvag::Reset();
  fx::stop();
}

}  // namespace
