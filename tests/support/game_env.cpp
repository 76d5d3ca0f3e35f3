/*
 * Puts the kernel layer and the game's modules back to a known start around each test and opens a
 * generated disc for it. SetUp() resets the state first, because opening the disc runs the game's
 * file and memory set-up on top of it. A test can call open_game_disc() again to swap the disc.
 */
#include "tests/support/game_env.h"

#include <xmmintrin.h>

#include "lib/sdk/sif.h"
#include "runtime/disc/disc.h"
#include "runtime/fileio/ps2f.h"
#include "runtime/kernel/ps2c.h"
#include "runtime/kernel/ps2k.h"
#include "runtime/kernel/vsync.h"
#include "runtime/log/log.h"
#include "runtime/video/video.h"
#include "src/lib/cdvd.h"
#include "src/main/iop.h"
#include "src/main/memm.h"
#include "src/main/nowload.h"
#include "src/main/sysdata.h"
#include "src/sound/sndsys.h"
#include "tests/support/log_capture.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/synthetic_game.h"

void GameKernelTest::SetUp() {
  // The SSE control word is put back in TearDown(), so rounding or denormal modes set during a
  // test don't reach the next.
  csr_ = _mm_getcsr();
  trace_reset_for_test();
  video_config_reset();
  ps2k_reset();
  ps2c_reset();
  sp_vsync_reset();
  sp_vsync_init(1);
  ps2_ChangeThreadPriority(0, 64);
  Memm_Reset();
  SysData_Reset();
  NL_Reset();
  Iop_Reset();
  Snd_Reset();  // an earlier test's Snd_Init would add its bank waits to every vblank count
  open_game_disc();
}

void GameKernelTest::TearDown() {
  sif_reset(nullptr);
  ps2k_reset();
  ps2c_reset();
  sp_vsync_reset();
  video_config_reset();
  ps2f_init(nullptr);
  disc_close();
  Cdvd_ResetForTest();
  Memm_Reset();
  trace_reset_for_test();
  _mm_setcsr(csr_);
}

void GameKernelTest::open_game_disc(const NumberedFiles& changed, const std::map<std::string, std::string>& extra) {
  LogCapture quiet;
  SyntheticDiscOptions o;
  o.numbered = synthetic_game_numbered();
  for (const auto& [n, bytes] : changed) {
    // Empty contents take the default file off the disc.
    if (bytes.empty()) o.numbered.erase(n);
    else o.numbered[n] = bytes;
  }
  o.extra = extra;
  disc_close();
  // n_ gives each disc a folder of its own: disc0, disc1 and so on.
  ASSERT_EQ(disc_open(build_synthetic_disc(tmp_.mkdir("disc" + std::to_string(n_++)), o).c_str()), 0);
  ps2f_init(nullptr);
  Cdvd_ResetForTest();
  ASSERT_EQ(Cdvd_Init(), 1);
  ASSERT_EQ(Cdvd_SetupFile(), 1);
  Memm_InitGeneralBuffer();
}
