// The first audible path end to end: a test module on the IOP moves a looping 1 kHz VAG into
// sound memory through the sound device library and keys it; the audio device dumps the mixer's
// output headless while 120 vertical blanks of IOP time pass through the sound host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/audio/audiodev.h"
#include "runtime/iop/iophost.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sd.h"
#include "runtime/iop/sndhost.h"
#include "runtime/kernel/ps2c.h"
#include "runtime/log/log.h"
#include "tests/support/sound.h"
#include "tests/support/sound_host_fixture.h"
#include "tests/support/tempdir.h"

namespace {

namespace fx = soundhost_fixture;

constexpr double kAmplitude = 20000;
constexpr uint32_t kSpuAddress = 0x20000;
constexpr uint32_t kToneModuleSize = 0x1000;
constexpr int kVblanks = 120;

std::vector<uint16_t> g_vag;
uint32_t g_vag_at = 0;

void tone_thread(void*) {
  sd::Init(0);
  sd::VoiceTrans(0, 0, g_vag_at, kSpuAddress, static_cast<uint32_t>(g_vag.size() * 2));
  sd::VoiceTransStatus(0, 1);
  sd::SetAddr(0x2000, kSpuAddress);  // voice 0 of core 0: start
  sd::SetParam(0x0000, 0x3FFF);      // volumes
  sd::SetParam(0x0100, 0x3FFF);
  sd::SetParam(0x0200, 0x1000);      // the sample rate: 1 kHz
  sd::SetParam(0x0300, 0x000F);      // fastest attack, full sustain level
  sd::SetParam(0x0400, 0x0000);
  for (uint32_t id : {0x0980u, 0x0A80u, 0x0981u, 0x0A81u}) sd::SetParam(id, 0x3FFF);  // masters
  sd::SetSwitch(0x1500, 1);          // key on
}

int tone_start(const iopk::ModuleArgs* args) {
  g_vag_at = args->base;
  std::memcpy(iopk::Ptr(args->base), g_vag.data(), g_vag.size() * 2);
  iopk::ThreadParam p{0x2000000, 0, tone_thread, 0x1000, 40};
  const int id = iopk::CreateThread(&p);
  if (id <= 0) return 1;
  iopk::StartThread(id, nullptr);
  return 0;
}

// The wiring's binding with one test module resolved ahead of the native table.
iopk::ModuleStart test_native(const char* name, uint32_t* size) {
  if (name && std::strcmp(name, "tone_test") == 0) {
    *size = kToneModuleSize;
    return tone_start;
  }
  return iophost::NativeStart(name, size);
}

std::string play(int backend, const std::string& wav) {
  iopk::Reset();
  EXPECT_EQ(iopk::SetBackend(backend), 0);
  audiodev_reset_for_test();
  setenv("YRBO_AUDIO_DUMP", wav.c_str(), 1);
  static volatile uint32_t vb = 0;
  vb = 0;
  audiodev_open(1, &vb);

  IopHostBinding binding = *iophost::HostBinding();
  binding.native_start = test_native;
  const sndhost::Config c{&binding, nullptr, nullptr, nullptr};
  sndhost::Init(c);
  int result = -1;
  EXPECT_EQ(sndhost::StartModule("Sound_Device_Library", "libsd", 22912, nullptr, 0, nullptr, nullptr, &result), 1);
  EXPECT_EQ(sndhost::StartModule("tone_test", "tone", kToneModuleSize, nullptr, 0, nullptr, nullptr, &result), 2);
  for (int i = 1; i <= kVblanks; ++i) {
    sndhost::AdvanceEe(i * PS2C_EE_PER_VBLANK);
    vb = static_cast<uint32_t>(i);
  }
  audiodev_close();
  audiodev_reset_for_test();
  unsetenv("YRBO_AUDIO_DUMP");
  sndhost::Quit();
  iopk::Reset();
  iopk::SetBackend(0);
  return read_file_bytes(wav);
}

TEST(SoundPath, ALoopingVagKeyedOnTheIopIsHeardInTheDump) {
  // 336 samples = 12 blocks = 7 cycles of 1 kHz at 48 kHz.
  g_vag = sndfx::vag_encode_loop(sndfx::pcm_sine(336, 1000, 48000, kAmplitude));
  TempDir dir;
  const std::string fiber = play(0, dir.file("fiber.wav"));
  sndfx::Wav w;
  ASSERT_EQ(sndfx::wav_read(dir.file("fiber.wav"), &w), "");
  ASSERT_EQ(w.channels, 2);
  ASSERT_EQ(w.rate, 48000);
  // 120 vertical blanks of IOP time, whole 16-frame ticks.
  const double frames = kVblanks * PS2C_EE_PER_VBLANK / 8.0 / (iopk::kCyclesPerSecond / 48000.0);
  EXPECT_NEAR(static_cast<double>(w.frames()), frames, 16);

  // Fixed volumes of 0x3FFF are x 0x7FFE / 0x8000 each (voice and master), the envelope holds at
  // 0x7FFF and core 0 reaches core 1 through its input volume 0x7FFF.
  const double gain = std::pow(0x7FFE / 32768.0, 2) * std::pow(0x7FFF / 32768.0, 2);
  const double want_rms = kAmplitude / std::sqrt(2.0) * gain;
  const size_t skip = 4800;  // the set-up and the attack
  ASSERT_GT(w.frames(), skip + 48000);
  const int16_t* pcm = w.samples.data() + 2 * skip;
  const size_t n = w.frames() - skip;
  for (int ch = 0; ch < 2; ++ch) {
    const sndfx::PcmStats st = sndfx::pcm_stats(pcm, n, 2, ch);
    EXPECT_NEAR(st.rms, want_rms, want_rms * 0.02) << ch;
    EXPECT_NEAR(st.peak, kAmplitude * gain, kAmplitude * 0.03) << ch;
    EXPECT_LT(std::fabs(st.dc), 50) << ch;
    EXPECT_NEAR(sndfx::pcm_dominant_freq(pcm, n, 48000, 500, 1500, 5, 2, ch), 1000, 5) << ch;
  }
  // Change detector over the sample data.
  EXPECT_EQ(disc_crc32(w.samples.data(), w.samples.size() * 2), 0x407D970Eu);

  // The host-thread backend gives the same file byte for byte.
  EXPECT_TRUE(play(1, dir.file("thread.wav")) == fiber);
}

}  // namespace
