// The interleaved VAG streamer end to end through the EE clients: the multi-file stream client
// and the interleaved VAG client command the real reader and streamer modules through the SIF
// layer and the sound host, the way the multi-stream music does (four streams, DMA channel 1,
// first voice 38, packet 4096, SPU area 0x1E0000, the track polled once a frame). A stereo
// "SShd" stream on the synthetic disc reaches the headless audio dump, which is measured.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lib/tq/tqmfstrm.h"
#include "lib/tq/tqsd.h"
#include "lib/tq/tqsdstream.h"
#include "runtime/audio/audiodev.h"
#include "runtime/disc/disc.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sndhost.h"
#include "runtime/kernel/ps2c.h"
#include "runtime/log/log.h"
#include "runtime/spu2/snd_mixer.h"
#include "tests/support/sound.h"
#include "tests/support/sound_host_fixture.h"
#include "tests/support/stream_headers.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"
#include "tests/support/tq_fixture.h"

namespace {

constexpr double kAmplitude = 12000;
constexpr uint32_t kChunks = 24;  // interleave blocks per channel: 24 x 3584 samples, ~1.8 s
constexpr uint32_t kSamples = kChunks * 2048 / 16 * 28;
constexpr int kTracks = 4;
constexpr int kMaxFrames = 300;
constexpr char kFile[] = "BMSS.DAT;1";

volatile uint32_t g_vb = 0;

// One vertical blank of console time.
void frame() {
  g_vb = g_vb + 1;
  sndhost::Advance(sndhost::Now() + PS2C_EE_PER_VBLANK / 8);
}

// What the game side saw of track 0, frame by frame.
struct MusicRun {
  std::string wav;
  std::vector<int> states;  // track 0's state byte after each status read
  int ended_frame = -1;     // the frame track 0 was seen in state 6
  int freed_after = -1;     // status reads until every track was free at the end

  // The states in the order they came, each once.
  std::vector<int> changes() const {
    std::vector<int> out;
    for (int s : states) {
      if (out.empty() || out.back() != s) out.push_back(s);
    }
    return out;
  }
};

MusicRun play(int backend, const std::string& wav, const std::string& file) {
  MusicRun run;
  iopk::Reset();
  EXPECT_EQ(iopk::SetBackend(backend), 0);
  tqfx::start();
  tqsd_reset();
  tqsdstream_reset();
  tqmfstrm_reset();
  audiodev_reset_for_test();
  setenv("YRBO_AUDIO_DUMP", wav.c_str(), 1);
  g_vb = 0;
  audiodev_open(1, &g_vb);
  tqfx::Console console;

  TempDir disc;
  SyntheticDiscOptions o;
  o.extra[kFile] = file;
  EXPECT_EQ(disc_open(build_synthetic_disc(disc.path(), o).c_str()), 0);
  uint32_t lsn = 0, size = 0;
  EXPECT_TRUE(disc_find(kFile, &lsn, &size));

  // The IOP start-up loaded the multi-stream modules (the streamer takes slot 10 from the recorder).
  EXPECT_GT(soundhost_fixture::start_native("TqMFStrm"), 0);
  EXPECT_GT(soundhost_fixture::start_native("tqiopsdivag"), 0);
  EXPECT_EQ(tqsdInit(), 1);

  // Initialisation as the multi-stream music does it.
  EXPECT_EQ(tqsdivagInit(), 1);
  tqmfstrm_Init();
  EXPECT_NE(tqmfstrm_AllocDmaBuffer(0x4000), 0);
  tqmfstrm_DmaInit();
  tqmfstrm_SetReadPacketSize(0x10000);
  int stream[kTracks];
  const int32_t mode = 0;
  for (int& s : stream) {
    s = tqmfstrm_AllocStream(0x20000);
    EXPECT_GE(s, 0);
    tqmfstrm_SetReloadSize(s, 0x10000);
    tqmfstrm_SetCdRMode(s, &mode);
  }
  tqsdivagSetDmaChannel(1);
  tqsdivagSetCoreVoice(38);
  // The stage start.
  EXPECT_EQ(tqsdivagSetPacket(4096), 1);
  EXPECT_EQ(tqsdivagSetSpuMemory(0x1E0000, 0x10000), 1);

  // A play task on the first free track: the stream attached to the file, the set-up reserved.
  EXPECT_EQ(tqmfstrm_AttachSector(stream[0], static_cast<int>(lsn), static_cast<int>(size), 2), 1);
  EXPECT_EQ(tqsdivagReserveSetup(0, stream[0]), 1);

  // Once a frame: the status read, a ready track given its stereo volumes and played, a
  // finished one stopped and its stream detached.
  bool playing[kTracks] = {};
  for (int f = 0; f < kMaxFrames && (run.ended_frame < 0 || f < run.ended_frame + 10); ++f) {
    tqsdivagUpdateTrackStat();
    for (int t = 0; t < kTracks; ++t) {
      const int state = tqsdivagGetTrackStat(t);
      tqmfstrm_GetIopReadSizeF(stream[t]);
      if (t == 0) run.states.push_back(state);
      if (state == 3) {
        EXPECT_EQ(tqsdivagSetChVolume(t, 0, 0x3FFF, 0), 1);
        EXPECT_EQ(tqsdivagSetChVolume(t, 1, 0, 0x3FFF), 1);
        tqsdivagSetTrackReverb(t, 0);
        EXPECT_EQ(tqsdivagPlay(t), 1);
        playing[t] = true;
      } else if (state == 6 && playing[t]) {
        EXPECT_EQ(tqsdivagStop(t), 1);
        tqmfstrm_DetachFileSector(stream[t]);
        playing[t] = false;
        if (t == 0) run.ended_frame = f;
      }
    }
    frame();
  }

  // The stage end: every track stopped, then waited for until all are free.
  for (int t = 0; t < kTracks; ++t) tqsdivagStop(t);
  for (int n = 0; n < 60 && run.freed_after < 0; ++n) {
    tqsdivagUpdateTrackStat();
    bool all_free = true;
    for (int t = 0; t < kTracks; ++t) all_free = all_free && tqsdivagGetTrackStat(t) == 0;
    if (all_free) run.freed_after = n;
    frame();
  }
  EXPECT_EQ(tqsdivagQuit(), 1);
  tqmfstrm_DmaQuit();
  tqmfstrm_Quit();

  audiodev_close();
  audiodev_reset_for_test();
  unsetenv("YRBO_AUDIO_DUMP");
  disc_close();
  tqmfstrm_reset();
  tqsdstream_reset();
  tqsd_reset();
  tqfx::stop();
  // The host's own mixer outlives the session: its registers go back to their start for later tests.
  snd_mixer_reset(sndhost::Mixer());
  iopk::SetBackend(0);
  run.wav = read_file_bytes(wav);
  return run;
}

std::string sine_stream() { return stream_fixture::sshd_sine_stream({1000, 1500}, kChunks, kAmplitude); }

TEST(TqsdIvagEndToEnd, TheMusicClientsPlayAStereoStreamFromTheDisc) {
  TempDir dir;
  const MusicRun fiber = play(0, dir.file("fiber.wav"), sine_stream());
  // Reserved, set up and preloaded, played, ended; freed at the first status read after the stop.
  EXPECT_EQ(fiber.changes(), (std::vector<int>{1, 3, 4, 6, 0}));
  // It ended with its sound, about 1.8 s after it started.
  EXPECT_NEAR(fiber.ended_frame, kSamples / 800.8, 8);
  EXPECT_EQ(fiber.freed_after, 0);

  sndfx::Wav w;
  ASSERT_EQ(sndfx::wav_read(dir.file("fiber.wav"), &w), "");
  const double hz[2] = {1000, 1500};
  sndfx::expect_sine_sides(w, kSamples, hz, kAmplitude);
  // Change detector over the sample data.
  EXPECT_EQ(disc_crc32(w.samples.data(), w.samples.size() * 2), 0xD71D92FAu);
  // The host-thread backend gives the same file byte for byte.
  const MusicRun thread = play(1, dir.file("thread.wav"), sine_stream());
  EXPECT_EQ(thread.states, fiber.states);
  EXPECT_TRUE(thread.wav == fiber.wav);
}

// The file ends halfway through the body its header announces: the rest plays as silence and
// the track still ends when the announced length has played.
TEST(TqsdIvagEndToEnd, ABodyThatEndsEarlyIsPaddedWithSilenceAndEnds) {
  TempDir dir;
  const std::string whole = sine_stream();
  const MusicRun run = play(0, dir.file("short.wav"), whole.substr(0, 2048 + (whole.size() - 2048) / 2));
  EXPECT_EQ(run.changes(), (std::vector<int>{1, 3, 4, 6, 0}));
  EXPECT_NEAR(run.ended_frame, kSamples / 800.8, 8);
  sndfx::Wav w;
  ASSERT_EQ(sndfx::wav_read(dir.file("short.wav"), &w), "");
  const double hz[2] = {1000, 1500};
  const size_t on = sndfx::expect_sine_sides(w, kSamples / 2, hz, kAmplitude);
  // Silence from there on, on both sides.
  ASSERT_LT(on + kSamples / 2 + 64, w.frames());
  const size_t rest = w.frames() - (on + kSamples / 2 + 64);
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_LT(sndfx::pcm_stats(w.samples.data() + 2 * (on + kSamples / 2 + 64), rest, 2, ch).peak, 200) << ch;
  }
}

}  // namespace
