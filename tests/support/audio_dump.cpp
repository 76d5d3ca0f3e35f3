/*
 * Steps the audio device and the sound host together by whole vblanks; opening and closing both
 * reset the device, and opening also zeroes the counts.
 */
#include "tests/support/audio_dump.h"

#include <cstdlib>

#include "runtime/audio/audiodev.h"
#include "runtime/iop/sndhost.h"
#include "runtime/kernel/ps2c.h"

namespace audiofx {

namespace {
volatile uint32_t g_vb = 0;
int g_vblank = 0;
}  // namespace

void dump_open(const std::string& wav) {
  audiodev_reset_for_test();
  setenv("YRBO_AUDIO_DUMP", wav.c_str(), 1);
  g_vb = 0;
  g_vblank = 0;
  audiodev_open(1, &g_vb);
}

void dump_close() {
  audiodev_close();
  audiodev_reset_for_test();
  unsetenv("YRBO_AUDIO_DUMP");
}

void run_vblanks(int n) {
  for (int i = 0; i < n; ++i) {
    ++g_vblank;
    // The target is the total since opening, so later calls carry on from earlier ones.
    sndhost::AdvanceEe(static_cast<uint64_t>(g_vblank) * PS2C_EE_PER_VBLANK);
    g_vb = static_cast<uint32_t>(g_vblank);
  }
}

int vblank() { return g_vblank; }

}  // namespace audiofx
