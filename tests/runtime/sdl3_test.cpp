// SDL3 loading through the real loader, against the fake SDL3 library variants.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/sdl3/sdl3.h"
#include "tests/support/fake_sdl3.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"

namespace {
// Shared by the handlers and never cleared by them, so a test that reads it must clear it first.
// The numbers encode who ran: type * 10 plus 1 or 2 for the first two handlers, and a bare 3, 4 or
// 5 for the others.
std::vector<int> g_calls;
void handler_a(const SDL_Event* e) { g_calls.push_back(static_cast<int>(e->type) * 10 + 1); }
void handler_b(const SDL_Event* e) { g_calls.push_back(static_cast<int>(e->type) * 10 + 2); }
void handler_c(const SDL_Event*) { g_calls.push_back(3); }
void handler_d(const SDL_Event*) { g_calls.push_back(4); }
void handler_e(const SDL_Event*) { g_calls.push_back(5); }

// The tail keeps growing and only the slot index wraps at 64, so comparing head with tail tells
// whether events are pending. More than 64 unread events would overwrite the oldest.
void push(FakeSdl3* f, uint32_t type) {
  SDL_Event ev{};
  ev.type = type;
  f->events[f->ev_tail++ % 64] = ev;
}
}  // namespace

TEST(Sdl3Load, MissingLibraryLogsOnceAndStaysFailed) {
  LogCapture log;
  sdl3_reset_for_test("/nonexistent/dir/libSDL3.so.0");
  EXPECT_EQ(sdl3_load(), 0);
  // The failure has to be remembered: a second search would add another line and break the exact
  // log comparison below.
  EXPECT_EQ(sdl3_load(), 0);
  EXPECT_EQ(sdl3_audio_ok(), 0);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"sdl3: SDL3 library not found"});
  sdl3_reset_for_test(nullptr);
}

TEST(Sdl3Load, MissingNamesGiveOneLinePerName) {
  struct Case {
    const char* variant;
    int loaded, audio;
    std::vector<std::string> lines;
  };
  // In "partial" two lines are expected because lookup goes on after the first missing name.
  // Missing audio names only turn audio off; the load itself still succeeds.
  const Case cases[] = {
      {"full", 1, 1, {}},
      {"partial", 0, 0, {"sdl3: SDL3 has no SDL_SetHint", "sdl3: SDL3 has no SDL_GetGamepadButton"}},
      // A failed required lookup stops before the audio names: no "(no audio)" line.
      {"nodelay", 0, 0, {"sdl3: SDL3 has no SDL_DelayPrecise"}},
      {"noaudio", 1, 0, {"sdl3: SDL3 has no SDL_GetAudioDeviceName (no audio)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    FakeSdl3* f = fake_sdl3_use(c.variant);
    ASSERT_NE(f, nullptr);
    // Scoped to one iteration, so lines from one variant cannot leak into the next comparison.
    LogCapture log;
    EXPECT_EQ(sdl3_load(), c.loaded);
    EXPECT_EQ(sdl3_audio_ok(), c.audio);
    EXPECT_EQ(sdl3_load(), c.loaded);  // no retry, no further lines
    EXPECT_EQ(log.lines(), c.lines);
    if (c.loaded)
      EXPECT_STREQ(f->hints, "SDL_NO_SIGNAL_HANDLERS=1;SDL_TIMER_RESOLUTION=0;");
    else
      EXPECT_EQ(f->init_mask, 0u);  // nothing initialised by the load
  }
  sdl3_reset_for_test(nullptr);
}

TEST(Sdl3Load, TableCallsReachTheLibrary) {
  FakeSdl3* f = fake_sdl3_use("full");
  f->npads = 1;
  f->pads[0].id = 7;
  f->pads[0].present = 1;
  ASSERT_EQ(sdl3_load(), 1);
  EXPECT_EQ(sdl3.GetVersion(), 3002099);
  int n = 0;
  SDL_JoystickID* ids = sdl3.GetGamepads(&n);
  // Must stop the test on a wrong count, since ids[0] is read next.
  ASSERT_EQ(n, 1);
  SDL_Gamepad* pad = sdl3.OpenGamepad(ids[0]);
  // The two strengths differ so that swapped arguments would show, and 0xFFFF checks that the full
  // 16 bits arrive.
  EXPECT_TRUE(sdl3.RumbleGamepad(pad, 0x1234, 0xFFFF, 100));
  EXPECT_EQ(f->rumble_low, 0x1234);
  EXPECT_EQ(f->rumble_high, 0xFFFF);
  EXPECT_EQ(f->rumble_ms, 100);
  f->keys[4] = true;
  const bool* keys = sdl3.GetKeyboardState(&n);
  EXPECT_EQ(n, 512);
  EXPECT_TRUE(keys[4]);
  EXPECT_FALSE(keys[5]);
  sdl3_reset_for_test(nullptr);
}

TEST(Sdl3Pump, HandlersInOrderWithoutDuplicatesAtMostFour) {
  FakeSdl3* f = fake_sdl3_use("full");
  g_calls.clear();
  // This event stays queued through the early pump and is delivered by the later one, ahead of
  // 0x202.
  push(f, 0x100);
  sdl3_pump();  // not loaded yet: SDL is not touched
  EXPECT_EQ(f->ev_head, 0);

  ASSERT_EQ(sdl3_load(), 1);
  sdl3_add_handler(handler_a);
  sdl3_add_handler(handler_b);
  // The repeat must not use up a slot, or handler_d would no longer fit as the fourth.
  sdl3_add_handler(handler_a);
  sdl3_add_handler(handler_c);
  sdl3_add_handler(handler_d);
  sdl3_add_handler(handler_e);  // fifth distinct: not added
  push(f, 0x202);
  sdl3_pump();
  // Every handler sees one event before the next is taken: 0x100 is 256, giving 2561, 2562, 3, 4,
  // then 0x202 is 514, giving 5141, 5142, 3, 4.
  EXPECT_EQ(g_calls, (std::vector<int>{0x100 * 10 + 1, 0x100 * 10 + 2, 3, 4, 0x202 * 10 + 1, 0x202 * 10 + 2, 3, 4}));
  EXPECT_EQ(f->ev_head, f->ev_tail);
  sdl3_reset_for_test(nullptr);
}

// Loads the usual file name through the loader's own search path; run by the test below.
TEST(Sdl3Child, LoadsByUsualName) {
  // The variable both marks the child run and carries the expected result of sdl3_load(), "1" or
  // "0".
  const char* expect = std::getenv("YRBO_SDL3_CHILD");
  if (!expect) GTEST_SKIP() << "runs as a child process";
  sdl3_reset_for_test(nullptr);
  ASSERT_EQ(sdl3_load(), std::atoi(expect));
  if (sdl3_load()) {
    EXPECT_EQ(sdl3.GetVersion(), 3002099);
  }
}

// A new process is needed because the dynamic loader reads LD_LIBRARY_PATH at program start;
// changing it inside a running test would have no effect.
TEST(Sdl3Load, UsualNameFoundThroughLoaderSearchPathNotCurrentFolder) {
  const std::string dir = fake_sdl3_dir("full");
  // Found through the search path.
  ProcResult r = run_process("/proc/self/exe", {"--gtest_filter=Sdl3Child.LoadsByUsualName"},
                             {{"YRBO_SDL3_CHILD", "1"}, {"LD_LIBRARY_PATH", dir}});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // A skipped test also exits with 0, so the exit code alone would not prove that the child test
  // ran.
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
  // Lying in the current folder is not enough.
  r = run_process("/proc/self/exe", {"--gtest_filter=Sdl3Child.LoadsByUsualName"},
                  {{"YRBO_SDL3_CHILD", "0"}, {"LD_LIBRARY_PATH", ""}}, dir);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("sdl3: SDL3 library not found"), std::string::npos) << r.err;
}
