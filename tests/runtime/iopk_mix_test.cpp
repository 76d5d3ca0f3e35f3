// Mixing in step with IOP time: the SPU2 mixer is the kernel's mix hook while threads driven by a
// hard timer and by delays write voice registers (after SdHwSync) and key voices; both backends
// must give the same bytes. Every tick records the IOP time it ran at beside its 16 frames.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/iop/iopk.h"
#include "runtime/spu2/snd_mixer.h"
#include "tests/runtime/iopk_scenario.h"
#include "tests/support/sound.h"

namespace {

SndMixer* g_mixer = nullptr;
std::vector<uint8_t> g_out;
int g_beat_thread = 0;

void put(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  g_out.insert(g_out.end(), b, b + n);
}

void mix(void* user, int n) {
  uint64_t now = iopk::Now();
  put(&now, sizeof now);
  int16_t frames[2 * 16];
  snd_mixer_mix(static_cast<SndMixer*>(user), frames, n);
  put(frames, sizeof(int16_t) * 2 * static_cast<size_t>(n));
}

uint32_t beat(void*) {
  iopk::iWakeupThread(g_beat_thread);
  iopk::SysClock c{};
  iopk::USec2SysClock(4167, &c);
  return c.low;
}

// On the timer's beat: core 0 voice 0's pitch walks up; every 16th beat voice 2 is keyed again.
void pitch_writer(void*) {
  for (uint16_t step = 1;; ++step) {
    iopk::SleepThread();
    iopk::SdHwSync(nullptr);
    snd_mixer_voice_set(g_mixer, 0, 0, SND_V_PITCH, static_cast<uint16_t>(0x400 + step * 0x35));
    if (step % 16 == 0) snd_mixer_key_on(g_mixer, 0, 1u << 2);
  }
}

// On the delay loop's beat: core 1 voice 1's volumes change; every 8th beat core 1 voice 3 is keyed
// off or on in turn.
void volume_writer(void*) {
  for (uint16_t step = 1;; ++step) {
    iopk::DelayThread(1500 + step * 7);
    iopk::SdHwSync(nullptr);
    snd_mixer_voice_set(g_mixer, 1, 1, SND_V_VOLL, static_cast<uint16_t>((step * 0x1234) & 0x3FFF));
    snd_mixer_voice_set(g_mixer, 1, 1, SND_V_VOLR, static_cast<uint16_t>((step * 0x0F31) & 0x3FFF));
    if (step % 8 == 0) {
      if (step % 16)
        snd_mixer_key_off(g_mixer, 1, 1u << 3);
      else
        snd_mixer_key_on(g_mixer, 1, 1u << 3);
    }
  }
}

void mixing_scenario() {
  g_out.clear();
  snd_mixer_reset(g_mixer);
  sndfx::snd_scene(g_mixer, 4, true);
  iopk::Hooks h{};
  h.user = g_mixer;
  h.mix = mix;
  iopk::SetHooks(&h);
  g_beat_thread = iopk_scenario::spawn(pitch_writer, 20);
  iopk_scenario::spawn(volume_writer, 30);
  int timer = iopk::AllocHardTimer(1, 32, 1);
  iopk::SysClock c{};
  iopk::USec2SysClock(4167, &c);
  iopk::SetTimerHandler(timer, c.low, beat, nullptr);
  iopk::StartHardTimer(timer);
  for (uint64_t vblank = 1; vblank <= 20; ++vblank) iopk::Advance(vblank * 615014);
}

TEST(IopkMixing, ByteIdenticalOnBothBackends) {
  uint32_t csr = _mm_getcsr();
  std::vector<uint8_t> out[2];
  for (int backend = 0; backend < 2; ++backend) {
    g_mixer = snd_mixer_create();
    ASSERT_NE(g_mixer, nullptr);
    iopk_scenario::run_on(backend, mixing_scenario);
    snd_mixer_destroy(g_mixer);
    g_mixer = nullptr;
    out[backend].swap(g_out);
  }
  _mm_setcsr(csr);
  // 20 vblanks of IOP time (12,300,280 cycles) hold 1000 ticks of 16 frames.
  const size_t tick_bytes = 8 + 16 * 4;
  ASSERT_EQ(out[0].size(), 1000 * tick_bytes);
  EXPECT_TRUE(out[0] == out[1]);
  // Ticks ran at their own IOP times, and the scene is audible throughout.
  for (size_t t = 0; t < 1000; t += 111) {
    uint64_t now = 0;
    std::memcpy(&now, &out[0][t * tick_bytes], 8);
    EXPECT_GE(now, (t + 1) * iopk::kMixTick);
    EXPECT_LT(now, (t + 2) * iopk::kMixTick);
  }
  int peak = 0;
  for (size_t t = 900; t < 1000; ++t) {
    const auto* f = reinterpret_cast<const int16_t*>(&out[0][t * tick_bytes + 8]);
    for (int i = 0; i < 32; ++i) peak = std::max(peak, std::abs(int{f[i]}));
  }
  EXPECT_GT(peak, 1000);
}

// The writes land between ticks: a run without the writers gives other samples.
TEST(IopkMixing, RegisterWritesChangeTheOutput) {
  uint32_t csr = _mm_getcsr();
  g_mixer = snd_mixer_create();
  ASSERT_NE(g_mixer, nullptr);
  iopk_scenario::run_on(0, mixing_scenario);
  std::vector<uint8_t> with_writers;
  with_writers.swap(g_out);
  snd_mixer_reset(g_mixer);
  sndfx::snd_scene(g_mixer, 4, true);
  std::vector<uint8_t> plain;
  for (int t = 0; t < 1000; ++t) {
    int16_t frames[32];
    snd_mixer_mix(g_mixer, frames, 16);
    plain.insert(plain.end(), reinterpret_cast<uint8_t*>(frames), reinterpret_cast<uint8_t*>(frames + 32));
  }
  snd_mixer_destroy(g_mixer);
  g_mixer = nullptr;
  _mm_setcsr(csr);
  const size_t tick_bytes = 8 + 16 * 4;
  ASSERT_EQ(with_writers.size(), 1000 * tick_bytes);
  // Identical until the first write (the timer's first beat at 4,167 us, tick 9), different after.
  EXPECT_EQ(std::memcmp(&with_writers[8], plain.data(), 64), 0);
  bool differs = false;
  for (size_t t = 20; t < 1000 && !differs; ++t)
    differs = std::memcmp(&with_writers[t * tick_bytes + 8], &plain[t * 64], 64) != 0;
  EXPECT_TRUE(differs);
}

}  // namespace
