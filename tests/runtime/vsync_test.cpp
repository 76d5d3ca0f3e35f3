// The vertical-blank step: what it calls, in which order, and how it ends the run.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/kernel/ps2c.h"
#include "runtime/kernel/vsync.h"
#include "runtime/log/log.h"
#include "runtime/plat/stop.h"
#include "runtime/video/video.h"

namespace {

// What the recording services answer, and what they saw.
struct Fake {
  // Log of the service calls in the order they were made; the tests compare these strings exactly.
  std::vector<std::string> calls;
  int gl_current = 0;
  int replay = 0;
  int snd_ready = 0;
  int hash = 0;
  int backend = 0;
  int video_bits = 0;
  int harness_code = 0;
  PadFrame live[2] = {PAD_NEUTRAL, PAD_NEUTRAL};
  int live_p2 = 0;
  PadFrame replayed[2] = {PAD_NEUTRAL, PAD_NEUTRAL};
  int replay_p2 = 0;
  uint8_t act[2][6] = {};
  // Zero leaves the exit vblank alone; another value is written over it by the fake harness step.
  uint32_t move_exit_after = 0;
  uint64_t now = 0;
  // The interrupt raiser handed to the latest clock advance, kept so that a test can compare it
  // with irq_now.
  void (*irq)(int) = nullptr;
  PadinConfig configured = {};
  int configure_calls = 0;
  uint32_t kernel_vblanks = 0;
  // Vblanks that one fake busy wait adds to kernel_vblanks; a value other than 1 provokes the
  // warning of ps2_vsync_wait.
  uint32_t busy_step = 1;
};
// The lambdas in k_fake capture nothing, so they reach the current test's Fake through this
// pointer. It is set in SetUp, and calling a service that uses it outside a test would dereference
// null.
Fake* f = nullptr;

// The attribute lets the compiler check the arguments against the format string; it sits on a
// separate declaration because GCC rejects it in this position on a definition.
void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char* fmt, ...) {
  // Longer lines would be cut at 127 characters, so a new, longer log entry needs a larger buffer.
  char line[128];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  f->calls.emplace_back(line);
}
// Four hex digits of buttons, then two for each stick axis: P1 becomes 004010203040, and a neutral
// pad shows as 000080808080.
std::string frame(const PadFrame& p) {
  char s[32];
  std::snprintf(s, sizeof s, "%04x%02x%02x%02x%02x", p.buttons, p.lx, p.ly, p.rx, p.ry);
  return s;
}

// The initialisers are positional, so their order must follow the members of VsyncDeps. Two
// neighbours with the same signature could be swapped without a compile error.
const VsyncDeps k_fake = {
    [](uint64_t target, int single, void (*irq)(int)) {
      // Time jumps straight to the target, and the clock service after this one then reports it.
      f->now = target;
      f->irq = irq;
      note("advance %llu %d", static_cast<unsigned long long>(target), single);
      return 0;
    },
    [] { return f->now; },
    [] { return f->snd_ready; },
    [](uint64_t ee) { note("iop %llu", static_cast<unsigned long long>(ee)); },
    [] { note("field"); },
    [](Rq*, uint32_t vb, int wide) {
      note("video %u %d", vb, wide);
      return f->video_bits;
    },
    []() -> Rq* { return nullptr; },
    [] { return 1; },
    [] { return f->gl_current; },
    [](void*, int) { return 0; },
    [](PadinConfig* c) {
      *c = PadinConfig{};
      // With everything switched on, a summary line that says off or no gamepad can come only from
      // the settings a test applied.
      c->gamepad = c->keyboard = c->background = c->pad2 = 1;
    },
    [](const PadinConfig* c, PadinKeyFn, void*) {
      f->configured = *c;
      ++f->configure_calls;
    },
    [](int focused, PadFrame frames[2]) {
      note("poll %d", focused);
      frames[0] = f->live[0];
      frames[1] = f->live[1];
      return f->live_p2;
    },
    [](int port, uint8_t* direct, uint8_t*) {
      // Copies the six actuator bytes of the port; the step turns the first two into the small and
      // large values of the rumble call.
      for (int i = 0; i < 6; ++i) direct[i] = f->act[port][i];
      return 1;
    },
    [](int player, int small, int large) { note("rumble %d %d %d", player, small, large); },
    [] { return f->replay; },
    [](uint32_t vb, PadFrame pads[2], int* connected) {
      note("replay %u", vb);
      pads[0] = f->replayed[0];
      pads[1] = f->replayed[1];
      *connected = f->replay_p2;
    },
    [](std::FILE*, uint32_t vb, const PadFrame pads[2], int connected) {
      note("rec %u %s %s %d", vb, frame(pads[0]).c_str(), frame(pads[1]).c_str(), connected);
    },
    [](uint32_t vb, uint32_t* exit_after) {
      note("sbx %u", vb);
      if (f->move_exit_after) *exit_after = f->move_exit_after;
    },
    [](int port, int connected) { note("connected %d %d", port, connected); },
    [](int port, const PadFrame* p) { note("latch %d %s", port, frame(*p).c_str()); },
    [] { return f->hash; },
    []() -> void* { return f->backend ? f : nullptr; },
    [] {
      // From here on the backend query answers non-null, so a step that asks again finds the
      // backend already made.
      note("sourceport");
      f->backend = 1;
    },
    [](uint32_t vb) { note("hash %u", vb); },
    [] { return f->harness_code; },
    [](int status) { note("exit %d", status); },
    [] { return f->kernel_vblanks; },
    [] { f->kernel_vblanks += f->busy_step; },
};

class VsyncStep : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the steps below, since the fake services work through f.
    f = &fake_;
    trace_reset_for_test();
    video_config_reset();
    sp_vsync_reset();
    sp_vsync_set_deps(&k_fake);
    // The input settings and the recording file are globals, so a leftover from another test would
    // change what init and the step do.
    g_nin = 0;
    g_rec = nullptr;
  }
  void TearDown() override {
    sp_vsync_reset();
    trace_reset_for_test();
    video_config_reset();
    g_nin = 0;
    g_rec = nullptr;
    // fake_ dies with the fixture object, so the pointer must not outlive the test.
    f = nullptr;
  }
  Fake fake_;
};

// The two pads differ in every byte, so swapped ports show up in the log.
const PadFrame P1 = {0x0040, 0x10, 0x20, 0x30, 0x40};
const PadFrame P2 = {0x8001, 0xFF, 0x00, 0x80, 0x7F};

// Writes to the same log as the services, which lets a test see where the wake falls among them.
// The user pointer must be the Fake given at registration.
void woken(void* user) { static_cast<Fake*>(user)->calls.emplace_back("wake"); }

TEST_F(VsyncStep, OneVblankCallsItsNeighboursInOrder) {
  struct Case {
    const char* name;
    // Read each row in this order: the third case, 0 1 0 1 1 0 0 0 1 0, has a window, sound ready,
    // a wake callback and player 2 present.
    int headless, gl, replay, snd, wake, hash, backend, record, live_p2, replay_p2;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"headless: no pads, no harness", 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
       {"advance 4920115 0", "field", "video 1 0"}},
      {"headless with hash: backend made once", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0,
       {"advance 4920115 0", "field", "video 1 0", "sourceport", "hash 1"}},
      {"live pads, player 2 in, IOP and wake", 0, 1, 0, 1, 1, 0, 0, 0, 1, 0,
       {"advance 4920115 0", "iop 4920115", "wake", "field", "video 1 0", "poll 1", "rumble 0 1 200",
        "rumble 1 0 9", "sbx 1", "connected 1 1", "latch 0 004010203040", "latch 1 8001ff00807f"}},
      {"live pads, player 2 out reads neutral", 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
       {"advance 4920115 0", "field", "video 1 0", "poll 1", "rumble 0 1 200", "rumble 1 0 9", "sbx 1",
        "connected 1 0", "latch 0 004010203040", "latch 1 000080808080"}},
      {"headless replay, recorded, hashed with a backend", 1, 0, 1, 0, 0, 1, 1, 1, 0, 1,
       {"advance 4920115 0", "field", "video 1 0", "replay 1", "sbx 1",
        "rec 1 8001ff00807f 004010203040 1", "connected 1 1", "latch 0 8001ff00807f",
        "latch 1 004010203040", "hash 1"}},
      {"replay with player 2 absent", 1, 0, 1, 0, 0, 0, 0, 0, 0, 0,
       {"advance 4920115 0", "field", "video 1 0", "replay 1", "sbx 1", "connected 1 0",
        "latch 0 8001ff00807f", "latch 1 000080808080"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_ = Fake{};
    // Puts the vblank counter back, so each case expects the target of the first vblank, 4920115,
    // and a count of 1.
    sp_vsync_reset();
    sp_vsync_set_deps(&k_fake);
    fake_.gl_current = c.gl;
    fake_.replay = c.replay;
    fake_.snd_ready = c.snd;
    fake_.hash = c.hash;
    fake_.backend = c.backend;
    fake_.live[0] = P1;
    // Set even when player 2 is out: the latch must then show neutral values and not these
    // buttons.
    fake_.live[1] = P2;
    fake_.live_p2 = c.live_p2;
    // Swapped against the live pads, so the log tells which source was used: port 0 latches
    // 8001ff00807f from a replay and 004010203040 from live input.
    fake_.replayed[0] = P2;
    fake_.replayed[1] = P1;
    fake_.replay_p2 = c.replay_p2;
    // Port 0 gives "rumble 0 1 200"; port 1 has its first byte at zero and gives "rumble 1 0 9".
    fake_.act[0][0] = 1;
    fake_.act[0][1] = 200;
    fake_.act[1][1] = 9;
    // The fake recorder logs the frames and never writes to the file; it serves as a non-null
    // g_rec.
    std::FILE* rec = c.record ? std::tmpfile() : nullptr;
    g_rec = rec;
    // Init prints the input summary in the live cases; it is captured here and dropped, as another
    // test checks it.
    testing::internal::CaptureStderr();
    sp_vsync_init(c.headless);
    testing::internal::GetCapturedStderr();
    if (c.wake) sp_vsync_set_ee_wake(woken, &fake_);
    EXPECT_EQ(idle_hook(nullptr), 1);
    EXPECT_EQ(fake_.calls, c.want);
    EXPECT_EQ(sp_vblank(), 1u);
    EXPECT_EQ(*sp_vblank_ptr(), 1u);
    g_rec = nullptr;
    if (rec) std::fclose(rec);
  }
}

TEST_F(VsyncStep, ClockMovesToWholeVblanksWithTheInterruptRaiser) {
  sp_vsync_init(1);
  for (int i = 0; i < 3; ++i) idle_hook(nullptr);
  // A headless step without replay or hash logs three calls (advance, field, video), so the
  // advances stand at 0, 3 and 6. Their targets are 1, 2 and 3 times 4920115, measured from zero
  // and not from the last step.
  EXPECT_EQ(fake_.calls[0], "advance 4920115 0");
  EXPECT_EQ(fake_.calls[3], "advance 9840230 0");
  EXPECT_EQ(fake_.calls[6], "advance 14760345 0");
  EXPECT_EQ(fake_.irq, &irq_now);
  EXPECT_EQ(sp_vblank(), 3u);
  // The trace channels are stamped with the counter.
  EXPECT_EQ(disc_trace_clock(), 3u);
}

TEST_F(VsyncStep, EndsTheRunAfterThatVblanksPadsHarnessAndHash) {
  struct Case {
    // Bit 1 means the window closed and gives status 0 whatever the harness says; bit 2 means the
    // exit vblank was reached and gives the harness code. With both set, 3, the closed window
    // wins. A stop signal beats both and gives 128 plus its number: 130 for SIGINT, 143 for
    // SIGTERM.
    int bits, harness, want_status;
    const char* line;
    int signal = 0;  // a stop request that arrived before the step
  };
  const Case cases[] = {
      {1, 3, 0, "video: window closed at vblank 1\n"},
      {3, 3, 0, "video: window closed at vblank 1\n"},
      {2, 0, 0, "video: exit after vblank 1\n"},
      {2, 3, 3, "video: exit after vblank 1\n"},
      {2, 2, 2, "video: exit after vblank 1\n"},
      {0, 0, 130, "yrbo: SIGINT at vblank 1: stopping\n", SIGINT},
      {3, 3, 143, "yrbo: SIGTERM at vblank 1: stopping\n", SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A request left from the previous case would otherwise stop this one too.
    plat_stop_reset_for_test();
    if (c.signal) {
      // The handler only notes the request; the step that follows stops the run.
      plat_stop_install();
      // raise returns only after the handler has run, so the request is noted before the step.
      // Without the handler the default action would end the test program.
      raise(c.signal);
    }
    fake_ = Fake{};
    sp_vsync_reset();
    sp_vsync_set_deps(&k_fake);
    // Pads come from the replay because a headless run has no live ones; player 2 is absent, hence
    // the neutral latch on port 1.
    fake_.replay = 1;
    fake_.hash = 1;
    fake_.backend = 1;
    fake_.video_bits = c.bits;
    fake_.harness_code = c.harness;
    sp_vsync_init(1);
    testing::internal::CaptureStderr();
    // The fake exit service only logs and returns, so the test can go on and check what came
    // before it.
    idle_hook(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    // Guards the n - 3 below, which would wrap around on a shorter log.
    ASSERT_GE(fake_.calls.size(), 3u);
    const size_t n = fake_.calls.size();
    EXPECT_EQ(fake_.calls[n - 3], "latch 1 000080808080");
    EXPECT_EQ(fake_.calls[n - 2], "hash 1");
    EXPECT_EQ(fake_.calls[n - 1], "exit " + std::to_string(c.want_status));
  }
  // The last case leaves a SIGTERM request pending.
  plat_stop_reset_for_test();
}

TEST_F(VsyncStep, HarnessMayMoveTheExitAfterVblank) {
  // Without live pads or a replay the step skips the harness, and nothing would move the exit
  // vblank.
  fake_.replay = 1;
  fake_.move_exit_after = 600;
  sp_vsync_init(1);
  idle_hook(nullptr);
  EXPECT_EQ(video_config()->exit_after, 600u);
}

// Each selector returns the address of one field, so a setting is a selector with a value and can
// be applied to a default configuration in sequence.
PadinField field_gamepad = [](PadinConfig* c) { return &c->gamepad; };
PadinField field_keyboard = [](PadinConfig* c) { return &c->keyboard; };
PadinField field_background = [](PadinConfig* c) { return &c->background; };
PadinField field_pad2 = [](PadinConfig* c) { return &c->pad2; };

TEST_F(VsyncStep, InstallingWithLivePadsConfiguresInputAndSumsItUp) {
  struct Case {
    std::vector<PadinSetting> settings;
    const char* line;
  };
  const std::vector<Case> cases = {
      {{}, "input: player 1 = gamepad 1 (also unfocused) + keyboard (focused only), player 2 = next gamepad\n"},
      {{{field_gamepad, 0}, {field_pad2, 0}}, "input: player 1 = no gamepad + keyboard (focused only), player 2 off\n"},
      {{{field_gamepad, 2}, {field_gamepad, 3}, {field_background, 0}, {field_keyboard, 0}},
       "input: player 1 = gamepad 3 (skips the first listed) (focused only), player 2 = next gamepad\n"},
  };
  for (const Case& c : cases) {
    fake_ = Fake{};
    sp_vsync_reset();
    sp_vsync_set_deps(&k_fake);
    // Together with headless 0 and no replay, this meets the conditions for live pads.
    fake_.gl_current = 1;
    g_nin = static_cast<int>(c.settings.size());
    for (size_t i = 0; i < c.settings.size(); ++i) g_in[i] = c.settings[i];
    testing::internal::CaptureStderr();
    sp_vsync_init(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(sp_vsync_live(), 1);
    EXPECT_EQ(fake_.configure_calls, 1);
  }
  // The later of two settings of one key wins.
  EXPECT_EQ(fake_.configured.gamepad, 3);
}

TEST_F(VsyncStep, NoLivePadsWithoutAWindowOrWhileAReplayPlays) {
  struct Case {
    int headless, gl, replay;
  };
  // Each case breaks one condition for live pads: headless, no current GL context, a replay
  // playing.
  for (const Case& c : {Case{1, 1, 0}, Case{0, 0, 0}, Case{0, 1, 1}}) {
    fake_ = Fake{};
    sp_vsync_reset();
    sp_vsync_set_deps(&k_fake);
    fake_.gl_current = c.gl;
    fake_.replay = c.replay;
    testing::internal::CaptureStderr();
    sp_vsync_init(c.headless);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sp_vsync_live(), 0);
    EXPECT_EQ(fake_.configure_calls, 0);
  }
}

TEST_F(VsyncStep, WaitWarnsWhenItDoesNotAdvanceExactlyOneVblank) {
  struct Case {
    uint32_t step;
    const char* line;
  };
  const Case cases[] = {
      {1, ""},
      {2, "vsync: the wait at vblank 0 advanced 2 vblanks (expected 1)\n"},
      {0, "vsync: the wait at vblank 0 advanced 0 vblanks (expected 1)\n"},
  };
  for (const Case& c : cases) {
    // fake_ is not renewed between cases, so the fake kernel count runs 0, 1, 3, 3. The wait must
    // therefore compare the count before and after and not its total. The messages still say
    // vblank 0, because the fake wait never runs the step that moves sp_vblank.
    fake_.busy_step = c.step;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ps2_vsync_wait(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

}  // namespace
