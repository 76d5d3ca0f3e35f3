// The vertical-blank step driven by the real EE kernel and console clock.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/kernel/ps2c.h"
#include "runtime/kernel/ps2k.h"
#include "runtime/kernel/vsync.h"
#include "runtime/log/log.h"
#include "runtime/video/video.h"

namespace {

// Kept at file scope because the interrupt handler is a lambda without captures. Each entry pairs
// the EE cycle of an interrupt with the vblank count read at that moment.
std::vector<std::pair<uint64_t, uint32_t>> g_irqs;

class VsyncKernel : public ::testing::Test {
 protected:
  void SetUp() override {
    csr_ = _mm_getcsr();
    trace_reset_for_test();
    video_config_reset();
    ps2k_reset();
    ps2c_reset();
    sp_vsync_reset();
    g_irqs.clear();
  }
  void TearDown() override {
    ps2k_reset();
    ps2c_reset();
    sp_vsync_reset();
    video_config_reset();
    trace_reset_for_test();
    _mm_setcsr(csr_);
  }
  // SSE control and status word, saved first and put back last so that a mode set during a test
  // does not leak into the next.
  uint32_t csr_ = 0;
};

TEST_F(VsyncKernel, TimerInterruptsFallInsideTheStepAtTheirEeTimes) {
  sp_vsync_init(1);
  ASSERT_GT(AddIntcHandler(9, [] {
    g_irqs.emplace_back(ps2c_now(), sp_vblank());
    return 0;
  }, 0), 0);
  EnableIntc(9);
  // The game's programming: 32 cycles a tick, zero return at 60,000, compare interrupt.
  ps2c_timer0_write(PS2C_T0_COMP, 60000);
  ps2c_timer0_write(PS2C_T0_MODE, 0x1C1);
  testing::internal::CaptureStderr();
  // A wait that does not advance exactly one vblank prints a warning, so the empty capture below
  // also proves both waits moved by one.
  EXPECT_EQ(ps2_vsync_wait(), 0);
  EXPECT_EQ(ps2_vsync_wait(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Every period of 60,001 ticks lands inside the vblank it belongs to, before the counter moves.
  const std::vector<std::pair<uint64_t, uint32_t>> want = {
      {1920000, 0}, {3840032, 0}, {5760064, 1}, {7680096, 1}, {9600128, 1}};
  // The first interrupt comes at 60,000 * 32 = 1,920,000 cycles and the next ones 60,001 * 32 =
  // 1,920,032 later. Two fall before the first vblank at 4,920,115, three before the second at
  // 9,840,230.
  EXPECT_EQ(g_irqs, want);
  EXPECT_EQ(sp_vblank(), 2u);
  EXPECT_EQ(ps2k_vblank_count(), 2u);
  EXPECT_EQ(ps2c_now(), 2 * PS2C_EE_PER_VBLANK);
  EXPECT_EQ(ps2c_gs_field(), 0u);
}

int g_harness_code = 0;

TEST_F(VsyncKernel, VblankWaitsEndAtTheExitAfterVblank) {
  struct Case {
    int harness, code;
  };
  for (const Case c : {Case{0, 0}, Case{3, 3}}) {
    // The block runs in a child process, so the endless loop and the changed configuration never
    // reach the parent; the child must leave through the exit after vblank 5.
    EXPECT_EXIT(
        {
          static VsyncDeps deps = sp_vsync_default_deps();
          g_harness_code = c.harness;
          deps.sbx_exit_code = [] { return g_harness_code; };
          sp_vsync_set_deps(&deps);
          video_config()->exit_after = 5;
          sp_vsync_init(1);
          for (;;) ps2_vsync_wait();
        },
        ::testing::ExitedWithCode(c.code), "video: exit after vblank 5\n");
  }
}

}  // namespace
