// Mixing in step with IOP time: threads driven by a hard timer and by delays write voice
// registers (after SdHwSync) while the mix hook renders ticks; both backends must give the same
// bytes. The mix hook is a small deterministic stand-in for the SPU2 mixer that writes the IOP
// time and the register values it sees at every tick into the output beside its samples.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/iop/iopk.h"
#include "tests/runtime/iopk_scenario.h"

namespace {

struct Voices {
  uint16_t pitch;   // written on the timer's beat
  uint16_t volume;  // written on the delay loop's beat
  uint32_t phase;
};

Voices g_voices;
std::vector<uint8_t> g_out;
int g_beat_thread = 0;

void put(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  g_out.insert(g_out.end(), b, b + n);
}

void mix(void*, int n) {
  uint64_t now = iopk::Now();
  uint64_t mixed = iopk::MixedSamples();
  put(&now, sizeof now);
  put(&mixed, sizeof mixed);
  put(&g_voices.pitch, sizeof g_voices.pitch);
  put(&g_voices.volume, sizeof g_voices.volume);
  for (int i = 0; i < n; ++i) {
    g_voices.phase += g_voices.pitch;
    auto s = static_cast<int16_t>(((g_voices.phase >> 4) & 0x7FFF) * g_voices.volume >> 15);
    int16_t frame[2] = {s, static_cast<int16_t>(-s)};
    put(frame, sizeof frame);
  }
}

uint32_t beat(void*) {
  iopk::iWakeupThread(g_beat_thread);
  iopk::SysClock c{};
  iopk::USec2SysClock(4167, &c);
  return c.low;
}

void pitch_writer(void*) {
  for (uint16_t step = 1;; ++step) {
    iopk::SleepThread();
    iopk::SdHwSync(nullptr);
    g_voices.pitch = static_cast<uint16_t>(0x400 + step * 0x35);
  }
}

void volume_writer(void*) {
  for (uint16_t step = 1;; ++step) {
    iopk::DelayThread(1500 + step * 7);
    iopk::SdHwSync(nullptr);
    g_voices.volume = static_cast<uint16_t>((step * 0x1234) & 0x7FFF);
  }
}

void mixing_scenario() {
  g_voices = Voices{0x400, 0x2000, 0};
  g_out.clear();
  iopk::Hooks h{};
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
    iopk_scenario::run_on(backend, mixing_scenario);
    out[backend].swap(g_out);
  }
  _mm_setcsr(csr);
  // 20 vblanks of IOP time (12,300,280 cycles) hold 1000 ticks of 16 samples.
  const size_t tick_bytes = 8 + 8 + 2 + 2 + 16 * 4;
  ASSERT_EQ(out[0].size(), 1000 * tick_bytes);
  EXPECT_TRUE(out[0] == out[1]);
  // Both writers took effect at the ticks after their writes: the last tick saw later values.
  uint16_t last_pitch = 0, last_volume = 0;
  std::memcpy(&last_pitch, &out[0][999 * tick_bytes + 16], 2);
  std::memcpy(&last_volume, &out[0][999 * tick_bytes + 18], 2);
  EXPECT_NE(last_pitch, 0x400);
  EXPECT_NE(last_volume, 0x2000);
}

}  // namespace
