/*
 * Brings up the whole sound stack for one test, lets it run for a number of vertical blanks, and
 * tears it down. start and stop must be paired and given the same WAV path, because module state
 * and the environment variable are process-wide.
 */
#include "tests/support/tq_audio_run.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/sdk/sif.h"
#include "lib/tq/tqsd.h"
#include "lib/tq/tqsdstream.h"
#include "runtime/audio/audiodev.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sndhost.h"
#include "runtime/kernel/ps2c.h"
#include "runtime/kernel/vsync.h"
#include "runtime/video/video.h"
#include "tests/support/tempdir.h"
#include "tests/support/tq_fixture.h"

namespace tqaudio {

void start(int backend, const std::string& wav) {
  iopk::Reset();
  // A failed ASSERT returns from start only; the calling test carries on with nothing below set
  // up.
  ASSERT_EQ(iopk::SetBackend(backend), 0);
  audiodev_reset_for_test();
  setenv("YRBO_AUDIO_DUMP", wav.c_str(), 1);
  tqfx::start();
  tqsd_reset();
  tqsdstream_reset();
  ps2c_reset();
  video_config_reset();
  sp_vsync_reset();
  sp_vsync_init(1);
  // What the SIF layer's first call sets up when it starts the sound host itself.
  sndhost::SetAutoServe(0);
  sndhost::SetPostedHook(sif_posted, nullptr);
  sp_vsync_set_ee_wake(sif_vblank_wake, nullptr);
  audiodev_open(1, sp_vblank_ptr());
}

void vblanks(int n) {
  for (int i = 0; i < n; ++i) ps2_vsync_wait();
}

std::string stop(const std::string& wav) {
  // Closed first, so the dump is finished before it is read back at the end.
  audiodev_close();
  audiodev_reset_for_test();
  unsetenv("YRBO_AUDIO_DUMP");
  tqsd_reset();
  tqsdstream_reset();
  tqfx::stop();
  sp_vsync_reset();
  ps2c_reset();
  video_config_reset();
  iopk::SetBackend(0);
  return read_file_bytes(wav);
}

}  // namespace tqaudio
