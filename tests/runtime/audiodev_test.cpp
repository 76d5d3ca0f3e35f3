// Audio device: settings, the tap and ring against the fake SDL3 stream, and WAV dumps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/audio/audiodev.h"
#include "tests/support/fake_sdl3.h"
#include "tests/support/log_capture.h"
#include "tests/support/tempdir.h"

namespace {
// Drives the audio device through its public calls and checks counters, log lines and WAV dumps.
// Stereo 16-bit frames go in through audiodev_tap, wait in the ring and leave when fake_sdl3_pull
// acts as the device asking for bytes. Settings and the two dump variables must be in place before
// audiodev_open. Dumps are then parsed by wav_frames, which uses a little-endian reader for the
// header. The device state is global, so the fixture resets it around each test.
uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
  return v;
}
// Checks the fixed header and that its sizes match the data; returns the frame count.
uint32_t wav_frames(const std::string& file) {
  const std::string s = read_file_bytes(file);
  EXPECT_GE(s.size(), 44u);
  if (s.size() < 44) return 0;
  EXPECT_EQ(s.substr(0, 4), "RIFF");
  EXPECT_EQ(s.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(s, 16), 16u);
  EXPECT_EQ(le32(s, 20), 1u | 2u << 16);
  EXPECT_EQ(le32(s, 24), 48000u);
  EXPECT_EQ(le32(s, 28), 192000u);
  EXPECT_EQ(le32(s, 32), 4u | 16u << 16);
  EXPECT_EQ(s.substr(36, 4), "data");
  EXPECT_EQ(le32(s, 40), s.size() - 44);
  EXPECT_EQ(le32(s, 4), s.size() - 8);
  return static_cast<uint32_t>((s.size() - 44) / 4);
}
// Builds interleaved stereo, so block(250, v) holds 500 samples with both channels equal.
std::vector<int16_t> block(int frames, int16_t value) { return std::vector<int16_t>(static_cast<size_t>(frames) * 2, value); }

class Audio : public ::testing::Test {
 protected:
  void SetUp() override {
    audiodev_reset_for_test();
    // Dump variables inherited from the shell would add log lines and turn the tap on, breaking
    // the exact comparisons.
    unsetenv("YRBO_AUDIO_DUMP");
    unsetenv("YRBO_AUDIO_DUMP_DEV");
  }
  void TearDown() override {
    audiodev_reset_for_test();
    sdl3_reset_for_test(nullptr);
    unsetenv("YRBO_AUDIO_DUMP");
    unsetenv("YRBO_AUDIO_DUMP_DEV");
  }
  FakeSdl3* open_device() {
    FakeSdl3* f = fake_sdl3_use("full");
    audiodev_open(0, &vb);
    EXPECT_EQ(audiodev_stats().stream, 1);
    return f;
  }
  // The vblank counter handed to audiodev_open by address. Tests change it while the device is
  // open and expect the new value in the statistics, so it must outlive the open device.
  volatile uint32_t vb = 7;
};
}  // namespace

TEST_F(Audio, SetKeys) {
  EXPECT_EQ(audiodev_set("audio.volume=250"), 1);
  // The key must match whole: one extra letter, another section or a missing "=value" gives 0.
  EXPECT_EQ(audiodev_set("audio.volumes=1"), 0);
  EXPECT_EQ(audiodev_set("video.scale=2"), 0);
  EXPECT_EQ(audiodev_set("audio.volume"), 0);
  // Volume 200 (250 clamped): 20000 -> 32767, -20000 -> -32768.
  TempDir dir;
  setenv("YRBO_AUDIO_DUMP", dir.file("mix.wav").c_str(), 1);
  audiodev_open(1, &vb);
  const int16_t s[4] = {20000, -20000, 3, -3};
  audiodev_tap(nullptr, s, 2);
  audiodev_close();
  const std::string w = read_file_bytes(dir.file("mix.wav"));
  ASSERT_EQ(wav_frames(dir.file("mix.wav")), 2u);
  int16_t got[4];
  std::memcpy(got, w.data() + 44, 8);
  EXPECT_EQ(got[0], 32767);
  EXPECT_EQ(got[1], -32768);
  EXPECT_EQ(got[2], 6);
  EXPECT_EQ(got[3], -6);

  // With a dump still requested the tap would stay on even with audio disabled, and the single
  // expected log line would not hold.
  unsetenv("YRBO_AUDIO_DUMP");
  for (const char* off : {"audio.enable=0", "audio.enabled=0"}) {
    SCOPED_TRACE(off);
    audiodev_reset_for_test();
    fake_sdl3_use("full");
    LogCapture log;
    EXPECT_EQ(audiodev_set(off), 1);
    audiodev_open(0, &vb);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"audio: off (audio.enable=0)"});
    EXPECT_EQ(audiodev_stats().tap_on, 0);
  }
}

TEST_F(Audio, MuteWithDumpRecordsMixerOnly) {
  TempDir dir;
  setenv("YRBO_AUDIO_DUMP", dir.file("m.wav").c_str(), 1);
  LogCapture log;
  audiodev_open(1, &vb);
  const auto b = block(100, 0);
  audiodev_tap(nullptr, b.data(), 100);
  audiodev_close();
  audiodev_close();  // once only
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"audio: YRBO_AUDIO_DUMP -> " + dir.file("m.wav"),
                                                   "audio: off (headless / mute)",
                                                   "audio: queued 100 frames (dump only), first audible vblank -1"}));
  EXPECT_EQ(wav_frames(dir.file("m.wav")), 100u);
}

TEST_F(Audio, UnwritableDumpAndMissingAudio) {
  setenv("YRBO_AUDIO_DUMP", "/nonexistent/x.wav", 1);
  fake_sdl3_use("noaudio");
  LogCapture log;
  audiodev_open(0, &vb);
  audiodev_close();
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"audio: YRBO_AUDIO_DUMP: cannot write /nonexistent/x.wav",
                                                   "sdl3: SDL3 has no SDL_GetAudioDeviceName (no audio)",
                                                   "audio: SDL3 audio unavailable - silent"}));
  // Neither a dump nor a stream could be opened, so nothing needs the mixer's output and the tap
  // stays off.
  EXPECT_EQ(audiodev_stats().tap_on, 0);
}

TEST_F(Audio, DeviceFailuresAreSilent) {
  for (int which = 0; which < 2; ++which) {
    audiodev_reset_for_test();
    FakeSdl3* f = fake_sdl3_use("full");
    f->fail_init_audio = which == 0;
    f->fail_open_audio = which == 1;
    LogCapture log;
    audiodev_open(0, &vb);
    EXPECT_EQ(log.lines(), std::vector<std::string>{which == 0 ? "audio: no audio subsystem (fake failure) - silent"
                                                               : "audio: no output device (fake failure) - silent"});
    // When only the stream open fails, the audio subsystem is already up, so the failure path has
    // to release it again.
    EXPECT_EQ(f->init_mask, 0u);
    EXPECT_EQ(audiodev_stats().stream, 0);
  }
}

TEST_F(Audio, OpensA48kStereoS16StreamAndClosesOnce) {
  FakeSdl3* f = fake_sdl3_use("full");
  ASSERT_EQ(audiodev_set("audio.volume=80"), 1);
  LogCapture log;
  audiodev_open(0, &vb);
  EXPECT_EQ(f->audio_dev, SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK);
  EXPECT_EQ(f->audio_spec.format, SDL_AUDIO_S16LE);
  // The stream stays at the mixer's 48000 Hz although the fake device reports 44100 Hz; rate
  // conversion is left to SDL. The 480-frame hint below is 10 ms at 48000 Hz.
  EXPECT_EQ(f->audio_spec.channels, 2);
  EXPECT_EQ(f->audio_spec.freq, 48000);
  EXPECT_EQ(f->resumed, 1);
  EXPECT_NE(std::string(f->hints).find("SDL_AUDIO_DEVICE_SAMPLE_FRAMES=480;"), std::string::npos);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"audio: SDL3 fakeaudio 'Fake Speakers' (device 44100 Hz, 512 "
                                                  "frames), 48 kHz stereo s16, volume 80"});
  EXPECT_EQ(audiodev_stats().tap_on, 1);
  log.clear();
  audiodev_close();
  audiodev_close();
  EXPECT_EQ(log.lines(), std::vector<std::string>{"audio: queued 0 frames, played 0, silence 0, dropped 0; underruns 0 "
                                                  "(last at vblank 0), overruns 0; first audible vblank -1"});
  EXPECT_EQ(f->streams_alive, 0);
  EXPECT_EQ(f->init_mask, 0u);
}

TEST_F(Audio, OverrunKeepsTwoVblanksOfTheNewest) {
  FakeSdl3* f = open_device();
  LogCapture log;
  std::vector<int16_t> b(512);
  for (int i = 0; i < 13; ++i) {
    // Each sample holds its own frame number, 0 to 3327, so the first frame played after the
    // overrun shows exactly how many were dropped.
    for (int j = 0; j < 256; ++j) b[static_cast<size_t>(2 * j)] = b[static_cast<size_t>(2 * j + 1)] = static_cast<int16_t>(i * 256 + j);
    audiodev_tap(nullptr, b.data(), 256);
  }
  AudioDevStats s = audiodev_stats();
  EXPECT_EQ(s.overruns, 1u);
  // Twelve blocks, 3072 frames, fit. The thirteenth brings 3328, and the ring is cut to 1602, two
  // vblanks of 800.8 frames rounded up: 3328 - 1602 = 1726 dropped.
  EXPECT_EQ(s.dropped, 1726u);
  EXPECT_EQ(s.fill, 1602u);
  EXPECT_EQ(s.queued, 3328u);
  EXPECT_EQ(s.first_vb, 7);
  // One lock per tap call, and a depth of 0 afterwards shows that each was released.
  EXPECT_EQ(f->lock_calls, 13);
  EXPECT_EQ(f->lock_depth, 0);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"audio: overrun 1 at vblank 7: dropped the oldest 1726 frames"});
  // The device now plays the oldest frame kept: number 1726.
  fake_sdl3_pull("full", 4);
  int16_t first[2];
  std::memcpy(first, f->put, 4);
  EXPECT_EQ(first[0], 1726);
  EXPECT_EQ(f->locked_puts, 1);  // handed over inside SDL's lock
}

TEST_F(Audio, UnderrunPlaysSilenceUntilRefilled) {
  TempDir dir;
  setenv("YRBO_AUDIO_DUMP_DEV", dir.file("dev.wav").c_str(), 1);
  FakeSdl3* f = open_device();
  const auto b = block(250, 1000);
  for (int i = 0; i < 6; ++i) audiodev_tap(nullptr, b.data(), 250);  // 1500 buffered
  vb = 9;
  // The size is in bytes, 4 per frame. Of the 2048 frames wanted, 1500 come from the ring and 548
  // are silence. The vblank was moved to 9 just before, so the underrun is stamped 9 and not 7.
  fake_sdl3_pull("full", 2048 * 4);
  AudioDevStats s = audiodev_stats();
  EXPECT_EQ(s.played, 1500u);
  EXPECT_EQ(s.silence, 548u);
  EXPECT_EQ(s.underruns, 1u);
  EXPECT_EQ(s.under_vb, 9u);
  EXPECT_EQ(s.playing, 0);
  EXPECT_EQ(f->put_len, 2048u * 4);
  int16_t last_played[2], first_silent[2];
  std::memcpy(last_played, f->put + 1499 * 4, 4);
  std::memcpy(first_silent, f->put + 1500 * 4, 4);
  EXPECT_EQ(last_played[0], 1000);
  EXPECT_EQ(first_silent[0], 0);

  // 1200 buffered is not enough to start again; 1201 is.
  for (int i = 0; i < 4; ++i) audiodev_tap(nullptr, b.data(), 250);
  audiodev_tap(nullptr, b.data(), 200);
  // This pull is filled with 100 frames of silence, so played stays at 1500 while the bytes handed
  // over still grow.
  fake_sdl3_pull("full", 100 * 4);
  EXPECT_EQ(audiodev_stats().played, 1500u);
  audiodev_tap(nullptr, b.data(), 1);
  fake_sdl3_pull("full", 100 * 4);
  EXPECT_EQ(audiodev_stats().played, 1600u);
  EXPECT_EQ(audiodev_stats().playing, 1);

  // Fewer than 4 bytes wanted: nothing.
  fake_sdl3_pull("full", 3);
  // 2048 + 100 + 100 frames so far; the 3-byte request added nothing.
  EXPECT_EQ(f->put_len, 2248u * 4);
  audiodev_close();
  // The device dump holds exactly what the device was handed, silence included.
  EXPECT_EQ(wav_frames(dir.file("dev.wav")), 2248u);
  EXPECT_EQ(read_file_bytes(dir.file("dev.wav")).substr(44), std::string(reinterpret_cast<const char*>(f->put), f->put_len));
}

TEST_F(Audio, TapTakesAtMost256Frames) {
  open_device();
  const auto b = block(300, 5);
  audiodev_tap(nullptr, b.data(), 300);
  // The 44 frames beyond the limit are not counted as queued, so a caller with more must split
  // them over several calls.
  EXPECT_EQ(audiodev_stats().queued, 256u);
  EXPECT_EQ(audiodev_stats().fill, 256u);
}

// Runs that end without the orderly stop (an unported routine, a fatal kernel error) still leave
// valid WAV files.
TEST_F(Audio, DumpsStayValidWhenTheProgramDies) {
  for (int code : {70, 3}) {
    SCOPED_TRACE(code);
    TempDir dir;
    const std::string mix = dir.file("mix.wav"), dev = dir.file("dev.wav");
    // The body runs in a child process, leaving this process's environment and device state alone.
    // std::_Exit runs no destructors or atexit handlers and need not flush stdio buffers, so
    // samples and header sizes must already be in the file after each tap or pull. Seven blocks
    // make 1792 frames, above the 1200 that playback must exceed to start, so the pull yields 1000
    // real frames.
    EXPECT_EXIT(
        {
          setenv("YRBO_AUDIO_DUMP", mix.c_str(), 1);
          setenv("YRBO_AUDIO_DUMP_DEV", dev.c_str(), 1);
          fake_sdl3_use("full");
          audiodev_open(0, &vb);
          const auto b = block(256, 300);
          for (int i = 0; i < 7; ++i) audiodev_tap(nullptr, b.data(), 256);
          fake_sdl3_pull("full", 1000 * 4);
          audiodev_tap(nullptr, b.data(), 10);
          std::_Exit(code);
        },
        ::testing::ExitedWithCode(code), "");
    EXPECT_EQ(wav_frames(mix), 7u * 256 + 10);
    EXPECT_EQ(wav_frames(dev), 1000u);
  }
}

TEST_F(Audio, TestPlayerFeedsAWavFileThroughTheTap) {
  TempDir dir;
  // The header is 44 zero bytes, so the player must take the samples from offset 44 without
  // relying on header fields.
  std::string wav(44, '\0');
  std::vector<int16_t> frames(2 * 30000, 0);
  // Sound begins at frame 26000. Playback is expected from frame 2000, which is 24000 frames or
  // half a second earlier, leaving 28000 of the 30000 frames.
  for (size_t i = 2 * 26000; i < frames.size(); ++i) frames[i] = 100;
  wav.append(reinterpret_cast<const char*>(frames.data()), frames.size() * 2);
  const std::string path = dir.write("in.wav", wav);
  setenv("YRBO_AUDIO_DUMP", dir.file("out.wav").c_str(), 1);
  FakeSdl3* f = fake_sdl3_use("full");
  f->log_on = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(audiodev_test(path.c_str(), 3), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("audio-test: " + path + ", 28000 frames from frame 2000, 3 vblanks\n"), std::string::npos) << err;
  // 3 vblanks of 800.8 frames: 800 + 801 + 801.
  EXPECT_EQ(wav_frames(dir.file("out.wav")), 2402u);
  // The fake clock counts nanoseconds: three vblanks take 50,050,000, and a further 100 ms pass
  // before the player returns.
  EXPECT_EQ(f->ticks, 1000000000ull + 3 * 1001000000ull / 60 + 100000000ull);
  EXPECT_EQ(audiodev_test(dir.file("missing.wav").c_str(), 3), 2);
}
