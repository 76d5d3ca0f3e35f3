// The EMS VAG player end to end: the EE client takes a sample out of a synthetic bank in EE
// memory and plays it through the real IOP module; the module's data requests reach the EE's RPC
// thread, whose copies go to the IOP by SIF DMA, all driven by the vertical-blank step of the EE
// kernel. The headless audio dump is measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/tq/tqsd.h"
#include "lib/tq/tqsdstream.h"
#include "runtime/log/log.h"
#include "runtime/iop/evag/evag.h"
#include "runtime/kernel/ps2k.h"
#include "tests/support/sound.h"
#include "tests/support/sound_bank.h"
#include "tests/support/sound_host_fixture.h"
#include "tests/support/tempdir.h"
#include "tests/support/tq_audio_run.h"
#include "tests/support/tq_fixture.h"

namespace {

constexpr double kFreq = 440;
constexpr double kAmplitude = 12000;
constexpr int kHalf = 0x2000;                   // the client's half size
constexpr int kBlocks = 11 * kHalf / 2 / 16;    // five and a half halves, the end block included
constexpr size_t kSamples = (kBlocks - 1) * 28;
constexpr uint32_t kArrived = 3u << 28 | 0x2050000;

// The sine as a one-shot VAG body: the end on its last data block, then the bank's end block.
std::vector<uint8_t> sine_vag() {
  std::vector<uint16_t> v = sndfx::vag_encode(sndfx::pcm_sine(kSamples, kFreq, 48000, kAmplitude));
  sndfx::vag_make_oneshot(v);
  std::vector<uint8_t> body(reinterpret_cast<const uint8_t*>(v.data()),
                            reinterpret_cast<const uint8_t*>(v.data()) + v.size() * 2);
  body.resize(body.size() + 16, 0);
  body[body.size() - 15] = 7;
  return body;
}

struct Played {
  std::string wav;
  std::vector<int> statuses;  // the player's status after each vertical blank, changes only
  int arrivals = 0;
  int requests = 0;           // data requests that reached the client
  int on_rpc_thread = 0;      // of them, served by the EE's RPC thread
};
Played* g_played = nullptr;

// The client's callback, counting where each data request is served.
void* counting_callback(uint32_t command, void* data, int size, int32_t* reply_size) {
  if (command == 0x2040000) {
    ++g_played->requests;
    g_played->on_rpc_thread += ps2_GetThreadId() == tqsd_rpc_thread();
  }
  return tqsdemsvag_Callback(command, data, size, reply_size);
}

Played play(int backend, const std::string& path) {
  Played run;
  g_played = &run;
  tqaudio::start(backend, path);
  EXPECT_GT(soundhost_fixture::start_native("tqsdevag"), 0);  // takes slot 3 from the recorder
  EXPECT_EQ(tqsdInit(), 1);
  EXPECT_EQ(tqsdemsvagInit(), 1);
  tqsdRegister(3, counting_callback);
  sndbank::Sound s;
  s.vag = sine_vag();
  s.rate = 48000;
  const sndbank::Bank bank = sndbank::build({s});
  tqfx::Low hd(bank.hd), bd(bank.bd);
  TqEmsVagInfoSt info{};
  EXPECT_EQ(tqsdemsvagGetVagInfo(hd.p, bd.p, 0, &info), 1);
  EXPECT_EQ(info.size, static_cast<uint32_t>(kBlocks * 16));

  tqaudio::vblanks(2);
  EXPECT_EQ(tqsdemsvagStart(info.data.get(), static_cast<int>(info.size), static_cast<int>(info.rate), info.vol_l,
                            info.vol_r),
            1);
  for (int vb = 0; vb < 300 && tqsdemsvag_state().state != 0; ++vb) {
    tqsdemsvagProc();
    tqaudio::vblanks(1);
    const int st = evag::s_ivmData.status;
    if (run.statuses.empty() || run.statuses.back() != st) run.statuses.push_back(st);
  }
  EXPECT_EQ(tqsdemsvag_state().state, 0);
  tqaudio::vblanks(6);
  run.arrivals = tqfx::ee_count(kArrived);
  run.wav = tqaudio::stop(path);
  return run;
}

TEST(TqsdEmsVagEndToEnd, ASampleFromABankInEeMemoryIsPlayedPieceByPiece) {
  TempDir dir;
  const Played fiber = play(0, dir.file("fiber.wav"));
  // The first two halves, then four more pieces (the last one half a half), each confirmed once
  // its copy was done.
  EXPECT_EQ(fiber.arrivals, 5);
  EXPECT_EQ(fiber.requests, 5);
  // The set-up's and the start's requests come while the EE waits in those calls and are served
  // there; the three the play thread asks for wait for the EE's RPC thread.
  EXPECT_EQ(fiber.on_rpc_thread, 3);
  EXPECT_EQ(fiber.statuses.back(), 0);  // finished, then closed by the client
  EXPECT_NE(std::find(fiber.statuses.begin(), fiber.statuses.end(), 8), fiber.statuses.end());

  sndfx::Wav w;
  ASSERT_EQ(sndfx::wav_read(dir.file("fiber.wav"), &w), "");
  ASSERT_EQ(w.channels, 2);
  size_t on = 0;
  while (on < w.frames() && std::abs(w.samples[2 * on]) < 200) ++on;
  ASSERT_LT(on + kSamples, w.frames());
  size_t off = w.frames();
  while (off > on && std::abs(w.samples[2 * (off - 1)]) < 200) --off;
  // Heard for the sample's length: every piece played once, in order, and nothing after the end.
  EXPECT_NEAR(static_cast<double>(off - on), kSamples, 64);
  const int16_t* pcm = w.samples.data() + 2 * (on + 480);
  const size_t n = kSamples - 960;
  for (int ch = 0; ch < 2; ++ch) {
    const sndfx::PcmStats st = sndfx::pcm_stats(pcm, n, 2, ch);
    EXPECT_GT(st.rms, 1000) << ch;
    EXPECT_NEAR(sndfx::pcm_dominant_freq(pcm, n, 48000, 200, 1000, 5, 2, ch), kFreq, 5) << ch;
    // Across the halves of the double buffer the sine goes on: no step beyond its slope.
    EXPECT_LT(st.max_jump, 2 * M_PI * kFreq / 48000 * st.peak * 1.15 + 64) << ch;
  }
  EXPECT_EQ(disc_crc32(w.samples.data(), w.samples.size() * 2), 0x9530D864u);
  // The host-thread backend gives the same file byte for byte.
  EXPECT_TRUE(play(1, dir.file("thread.wav")).wav == fiber.wav);
}

}  // namespace
