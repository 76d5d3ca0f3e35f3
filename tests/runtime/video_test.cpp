// Video settings, window, events, presentation, pacing and screenshots against the fake SDL3.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/rq/rq_int.h"
#include "runtime/video/video.h"
#include "tests/support/fake_sdl3.h"
#include "tests/support/rq_cpu_backend.h"
#include "tests/support/log_capture.h"
#include "tests/support/tempdir.h"

namespace {
// About 16.683 ms, or 59.94 vblanks a second. The division by 60 is left to the end, after
// multiplying by the number of vblanks, so that rounding does not add up.
constexpr uint64_t PERIOD_NUM = 1001000000ull;  // one vblank = PERIOD_NUM / 60 ns

// The video module keeps its window and settings in global state, so both are reset before and
// after each test, along with the screenshot folder variable.
class Video : public ::testing::Test {
 protected:
  void SetUp() override {
    video_reset_for_test();
    video_config_reset();
    unsetenv("YRBO_SHOT_DIR");
  }
  void TearDown() override {
    video_reset_for_test();
    video_config_reset();
    sdl3_reset_for_test(nullptr);
    unsetenv("YRBO_SHOT_DIR");
  }
  // Installs the complete fake before opening, because video_open looks up SDL through it. It uses
  // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  FakeSdl3* open_window() {
    FakeSdl3* f = fake_sdl3_use("full");
    EXPECT_EQ(video_open("Varkesh: Tolmirra"), 1);
    return f;
  }
  // Queues a key press in the fake's ring of 64 events. Nothing happens until the next video_pump
  // or video_vblank reads it.
  static void key(FakeSdl3* f, SDL_Keycode k, SDL_Keymod mod, bool repeat) {
    SDL_Event ev{};
    ev.key.type = SDL_EVENT_KEY_DOWN;
    ev.key.key = k;
    ev.key.mod = mod;
    ev.key.down = true;
    ev.key.repeat = repeat;
    f->events[f->ev_tail++ % 64] = ev;
  }
  static void event(FakeSdl3* f, uint32_t type) {
    SDL_Event ev{};
    ev.type = type;
    f->events[f->ev_tail++ % 64] = ev;
  }
};

// A decoded picture with its top row first. A file that cannot be read leaves it at 0 by 0 without
// pixels, which the size checks in the tests catch.
struct Png {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // 0x00RRGGBB
};
// Reads a big-endian 32-bit number, as PNG stores them. Each byte goes through unsigned char
// first, since a plain char of 0x80 or more may be negative and would spread its sign into the
// upper bits. Needs four bytes from `at` on.
uint32_t be32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3]));
}
// Reads the 8-bit RGB, filter-0 PNGs that png_write_bgra writes.
Png read_png(const std::string& file) {
  Png p;
  const std::string s = read_file_bytes(file);
  if (s.size() < 8 || s.compare(1, 3, "PNG") != 0) return p;
  std::string idat;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, so the next one
  // starts 12 + len bytes on. The first follows the 8-byte signature. Checksums are not verified.
  for (size_t at = 8; at + 8 <= s.size();) {
    const uint32_t len = be32(s, at);
    const std::string type = s.substr(at + 4, 4);
    if (type == "IHDR") p.w = static_cast<int>(be32(s, at + 8)), p.h = static_cast<int>(be32(s, at + 12));
    // Image data may be split over several IDAT chunks that form one zlib stream, so they are
    // joined before unpacking.
    if (type == "IDAT") idat += s.substr(at + 8, len);
    at += 12 + len;
  }
  // A row is one filter byte and three bytes per pixel: a 4x3 picture unpacks to 3 * 13 = 39
  // bytes.
  std::vector<unsigned char> raw(static_cast<size_t>(p.h) * (static_cast<size_t>(p.w) * 3 + 1));
  uLongf n = raw.size();
  if (uncompress(raw.data(), &n, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK) return Png{};
  for (int y = 0; y < p.h; ++y) {
    // The last + 1 steps over the row's filter byte, which is taken to be 0, so the bytes are used
    // as they stand.
    const unsigned char* r = raw.data() + static_cast<size_t>(y) * (static_cast<size_t>(p.w) * 3 + 1) + 1;
    for (int x = 0; x < p.w; ++x)
      p.px.push_back(static_cast<uint32_t>(r[3 * x]) << 16 | static_cast<uint32_t>(r[3 * x + 1]) << 8 | r[3 * x + 2]);
  }
  return p;
}
}  // namespace

TEST_F(Video, SetKeys) {
  struct Case {
    const char* text;
    int accepted;
    const char* log;  // "" when nothing is logged
  };
  // The cases run in order on one configuration, so a refused value must also leave the earlier
  // accepted one alone. A bad value for a known key is logged; an unknown key or a text without
  // "=" returns 0 silently, leaving it for others to handle.
  const Case cases[] = {
      {"video.scale=5", 0, "video: video.scale=5 out of range 1..4 - ignored"},
      {"video.scale=0", 0, "video: video.scale=0 out of range 1..4 - ignored"},
      {"video.scale=4", 1, ""},
      {"video.aspect=16:9", 1, ""},
      {"video.aspect=16", 0, "video: video.aspect=16 is not W:H - ignored"},
      {"video.aspect=0:9", 0, "video: video.aspect=0:9 is not W:H - ignored"},
      {"video.window=0,0,100,100", 0, "video: video.window=0,0,100,100 is not X,Y[,W,H] - ignored"},
      {"video.window=1,2,3", 0, "video: video.window=1,2,3 is not X,Y[,W,H] - ignored"},
      {"video.window=100,50", 1, ""},
      {"video.scalex=2", 0, ""},
      {"audio.volume=50", 0, ""},
      {"video.scale", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LogCapture log;
    EXPECT_EQ(video_set(c.text), c.accepted);
    if (*c.log)
      EXPECT_EQ(log.lines(), std::vector<std::string>{c.log});
    else
      EXPECT_TRUE(log.lines().empty());
  }
  const VideoConfig* vc = video_config();
  EXPECT_EQ(vc->scale, 4);
  EXPECT_FLOAT_EQ(vc->aspect, 16.0f / 9.0f);
  EXPECT_EQ(vc->pos_set, 1);
  EXPECT_EQ(vc->x, 100);
  EXPECT_EQ(vc->y, 50);
  // "100,50" gave a position without a size, so width and height are still the defaults.
  EXPECT_EQ(vc->width, 1280);
  EXPECT_EQ(vc->height, 960);

  EXPECT_EQ(video_set("video.aspect=1:1"), 1);
  // An aspect narrower than 4:3 is accepted but raised to 4:3.
  EXPECT_EQ(vc->aspect, 4.0f / 3.0f);
  // A negative position is valid, unlike a window size that is too small.
  EXPECT_EQ(video_set("video.window=-5,7,800,600"), 1);
  EXPECT_EQ(vc->x, -5);
  EXPECT_EQ(vc->width, 800);
  EXPECT_EQ(vc->height, 600);
}

TEST_F(Video, FitKeepsFourThree) {
  struct Case {
    int W, H;
    VideoRect r;
  };
  // The tighter side decides and the rest is split evenly. For 1920x1080 the width is 1080 * 4 / 3
  // = 1440, with (1920 - 1440) / 2 = 240 on each side. For 800x1000 the height is 600, with 200
  // above. At 641 the one spare pixel halves to 0.
  const Case cases[] = {
      {1920, 1080, {240, 0, 1440, 1080}},
      {800, 1000, {0, 200, 800, 600}},
      {1280, 960, {0, 0, 1280, 960}},
      {641, 480, {0, 0, 640, 480}},
  };
  for (const Case& c : cases) {
    const VideoRect r = video_fit(c.W, c.H, 4.0f / 3.0f);
    EXPECT_EQ(r.x, c.r.x) << c.W << "x" << c.H;
    EXPECT_EQ(r.y, c.r.y) << c.W << "x" << c.H;
    EXPECT_EQ(r.w, c.r.w) << c.W << "x" << c.H;
    EXPECT_EQ(r.h, c.r.h) << c.W << "x" << c.H;
  }
}

TEST_F(Video, NoLibraryNoWindowHeadlessDefaults) {
  // A path that does not exist makes loading fail, so the rest of the test runs without SDL. The
  // queries must still give usable answers: focused, no key down and no GL function.
  sdl3_reset_for_test("/nonexistent/libSDL3.so.0");
  LogCapture log;
  EXPECT_EQ(video_open("t"), 0);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"sdl3: SDL3 library not found", "video: SDL3 unavailable - no window"}));
  EXPECT_EQ(video_focused(), 1);
  EXPECT_EQ(video_key_down(nullptr, 4), 0);
  EXPECT_EQ(video_gl_current(), 0);
  EXPECT_EQ(video_gl_proc("glClear"), nullptr);
  EXPECT_EQ(video_pump(), 0);
  video_close();  // harmless
  video_config()->exit_after = 1;
  // Result 2 says that the exit_after count has been reached. With exit_after at 0 there is no
  // limit, so even vblank 100000 returns 0.
  EXPECT_EQ(video_vblank(nullptr, 1, 0), 2);
  video_config()->exit_after = 0;
  EXPECT_EQ(video_vblank(nullptr, 100000, 0), 0);
}

TEST_F(Video, OpensWindowWithCoreContext) {
  ASSERT_EQ(video_set("video.window=30,40"), 1);
  FakeSdl3* f = fake_sdl3_use("full");
  LogCapture log;
  ASSERT_EQ(video_open("Varkesh: Tolmirra"), 1);
  // Opening again succeeds but does nothing more: one log line, and the title stays that of the
  // first call.
  EXPECT_EQ(video_open("again"), 1);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "video: OpenGL 4.5 (Core Profile) Fake | fakepipe | FakeVendor, window 1280x960 px"});
  EXPECT_EQ(f->init_mask, SDL_INIT_VIDEO);
  EXPECT_STREQ(f->title, "Varkesh: Tolmirra");
  EXPECT_EQ(f->win_w, 1280);
  EXPECT_EQ(f->win_h, 960);
  // The window is made hidden and shown once the setup has succeeded, which the shown count below
  // confirms.
  EXPECT_EQ(f->create_flags,
            SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
  EXPECT_EQ(f->win_x, 30);
  EXPECT_EQ(f->win_y, 40);
  EXPECT_EQ(f->gl_attr[SDL_GL_CONTEXT_MAJOR_VERSION], 4);
  EXPECT_EQ(f->gl_attr[SDL_GL_CONTEXT_MINOR_VERSION], 5);
  EXPECT_EQ(f->gl_attr[SDL_GL_CONTEXT_PROFILE_MASK], SDL_GL_CONTEXT_PROFILE_CORE);
  EXPECT_EQ(f->gl_attr[SDL_GL_DOUBLEBUFFER], 1);
  EXPECT_EQ(f->gl_attr[SDL_GL_DEPTH_SIZE], 0);
  EXPECT_EQ(f->gl_attr[SDL_GL_STENCIL_SIZE], 0);
  EXPECT_EQ(f->gl_attr[SDL_GL_CONTEXT_FLAGS], -1);  // reset, never set
  EXPECT_EQ(f->swap_interval, 0);
  EXPECT_EQ(f->min_w, 320);
  EXPECT_EQ(f->min_h, 240);
  EXPECT_EQ(f->shown, 1);
  EXPECT_EQ(f->current, 1);
  EXPECT_EQ(video_gl_current(), 1);
  EXPECT_NE(video_gl_proc("glClear"), nullptr);

  video_close();
  EXPECT_EQ(f->windows_alive, 0);
  EXPECT_EQ(f->contexts_alive, 0);
  EXPECT_EQ(f->current, 0);
  EXPECT_EQ(f->init_mask, 0u);
  EXPECT_EQ(video_gl_current(), 0);
}

// With a window the queue is made with the OpenGL backend through the window's lookup and scale,
// and a vblank goes on: until the queue has a picture the window shows its background.
TEST_F(Video, WindowedQueueUsesTheOpenGlBackendAndRunsOn) {
  video_config()->scale = 2;
  FakeSdl3* f = open_window();
  // The queue picks its backend when it is made, so a queue from before the window must go first;
  // the next yrbo_rq() builds one for the open window.
  yrbo_rq_reset();
  Rq* rq = yrbo_rq();
  EXPECT_EQ(yrbo_rq_backend(), 1);
  EXPECT_EQ(rq->be, &rq_backend_gl);
  EXPECT_EQ(rq->opt.scale, 2);
  EXPECT_EQ(rq->opt.gl_proc, &video_gl_proc);
  // The fake context cannot draw: the frames go through the CPU backend.
  yrbo_rq_reset();
  rq_backend_install(&rq_backend_cpu);
  rq = yrbo_rq();
  rq_backend_install(nullptr);
  // Clears are compared as a difference because opening the window may already have cleared.
  const int clears = f->clears;
  EXPECT_EQ(video_vblank(rq, 1, 0), 0);
  EXPECT_EQ(video_vblank(rq, 2, 0), 0);
  EXPECT_EQ(f->clears, clears + 2);
  EXPECT_EQ(f->swaps, 2);
  yrbo_rq_reset();
}

TEST_F(Video, OpenFailuresLeaveNothingOpen) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
  };
  // Each case fails one step later than the one before, so that more has to be undone: the video
  // subsystem, then the window, then the context.
  const Case cases[] = {
      {"init", {"video: SDL_InitSubSystem(VIDEO) failed: fake failure"}},
      {"window", {"video: SDL_CreateWindow failed: fake failure"}},
      {"context", {"video: no OpenGL 4.5 core context: fake failure"}},
      {"gl", {"video: GL lacks glReadPixels", "video: GL lacks glGetString"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    video_reset_for_test();
    FakeSdl3* f = fake_sdl3_use("full");
    const std::string w = c.what;
    f->fail_init_video = w == "init";
    f->fail_window = w == "window";
    f->fail_context = w == "context";
    // The fake refuses the GL functions named in this list, each followed by a space. Both are
    // reported, so the lookup goes on after the first missing one.
    if (w == "gl") std::snprintf(f->gl_missing, sizeof f->gl_missing, "glReadPixels glGetString ");
    LogCapture log;
    EXPECT_EQ(video_open("t"), 0);
    EXPECT_EQ(log.lines(), c.lines);
    EXPECT_EQ(f->windows_alive, 0);
    EXPECT_EQ(f->contexts_alive, 0);
    EXPECT_EQ(f->init_mask, 0u);
    EXPECT_EQ(video_gl_current(), 0);
  }
}

TEST_F(Video, SwapIntervalFailureIsLoggedAndIgnored) {
  video_config()->swap_interval = 3;
  FakeSdl3* f = fake_sdl3_use("full");
  f->fail_swap_interval = 1;
  LogCapture log;
  EXPECT_EQ(video_open("t"), 1);
  EXPECT_EQ(f->swap_interval, 1);
  EXPECT_EQ(log.starting("video: swap interval").at(0), "video: swap interval 3: fake failure");
}

TEST_F(Video, WindowEventsFocusCloseAndFullscreen) {
  FakeSdl3* f = open_window();
  // Fast mode switches pacing off, so the vblanks here just handle events and present.
  video_config()->fast = 1;
  event(f, SDL_EVENT_WINDOW_FOCUS_LOST);
  EXPECT_EQ(video_vblank(nullptr, 1, 0), 0);
  EXPECT_EQ(video_focused(), 0);
  event(f, SDL_EVENT_WINDOW_FOCUS_GAINED);
  video_vblank(nullptr, 2, 0);
  EXPECT_EQ(video_focused(), 1);

  // F11 toggles; a held F11 (key repeat) does not toggle again; F11 twice returns to windowed.
  key(f, SDLK_F11, 0, false);
  // The press and its repeat are handled in the same vblank. If the repeat counted too, the window
  // would toggle twice and end up windowed, and the check below would fail.
  key(f, SDLK_F11, 0, true);
  video_vblank(nullptr, 3, 0);
  EXPECT_TRUE(f->window_flags & SDL_WINDOW_FULLSCREEN);
  key(f, SDLK_F11, 0, false);
  video_vblank(nullptr, 4, 0);
  EXPECT_FALSE(f->window_flags & SDL_WINDOW_FULLSCREEN);
  // Return alone does nothing; Return with either Alt toggles.
  key(f, SDLK_RETURN, 0, false);
  video_vblank(nullptr, 5, 0);
  EXPECT_FALSE(f->window_flags & SDL_WINDOW_FULLSCREEN);
  key(f, SDLK_RETURN, SDL_KMOD_RALT, false);
  video_vblank(nullptr, 6, 0);
  EXPECT_TRUE(f->window_flags & SDL_WINDOW_FULLSCREEN);

  f->fail_fullscreen = 1;
  LogCapture log;
  key(f, SDLK_F11, 0, false);
  video_vblank(nullptr, 7, 0);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"video: fullscreen toggle failed: fake failure"});

  event(f, SDL_EVENT_WINDOW_CLOSE_REQUESTED);
  // The close request is remembered after the pump has reported it. The vblank below reaches
  // exit_after as well and returns both reasons together: 1 for quit plus 2 for the count gives 3.
  EXPECT_EQ(video_pump(), 1);
  video_config()->exit_after = 8;
  EXPECT_EQ(video_vblank(nullptr, 8, 0), 3);
}

TEST_F(Video, QuitEventAndKeys) {
  FakeSdl3* f = open_window();
  f->keys[4] = true;
  f->numkeys = 100;
  EXPECT_EQ(video_key_down(nullptr, 4), 1);
  EXPECT_EQ(video_key_down(reinterpret_cast<void*>(1), 5), 0);
  EXPECT_EQ(video_key_down(nullptr, -1), 0);
  // The state array has numkeys entries, so 99 is the last valid index. The fake marks entry 100
  // as pressed to show that it is not looked at.
  f->keys[100] = true;
  EXPECT_EQ(video_key_down(nullptr, 100), 0);  // beyond the keyboard state array
  event(f, SDL_EVENT_QUIT);
  video_config()->fast = 1;
  EXPECT_EQ(video_vblank(nullptr, 1, 0), 1);
}

TEST_F(Video, ClearsToBackgroundAndSwapsWithoutPicture) {
  // The colour is 0x00RRGGBB: FF gives red 1.0, 80 gives green 128/255 and 00 gives blue 0. Alpha
  // is set to 1 whatever the top byte holds.
  video_config()->background = 0x00FF8000;
  video_config()->fast = 1;
  FakeSdl3* f = open_window();
  f->pixel_w = 640;
  f->pixel_h = 400;
  video_vblank(nullptr, 1, 0);
  EXPECT_EQ(f->clears, 1);
  EXPECT_EQ(f->swaps, 1);
  EXPECT_FLOAT_EQ(f->clear_rgba[0], 1.0f);
  EXPECT_FLOAT_EQ(f->clear_rgba[1], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(f->clear_rgba[2], 0.0f);
  EXPECT_FLOAT_EQ(f->clear_rgba[3], 1.0f);
  EXPECT_EQ(f->viewport[2], 640);
  EXPECT_EQ(f->viewport[3], 400);
  // 0x8d40 is GL_FRAMEBUFFER, and binding 0 selects the window's own buffer. 0xc11 is
  // GL_SCISSOR_TEST, which must be off because a leftover scissor box would clip the clear.
  EXPECT_NE(std::string(f->log).find("glBindFramebuffer 0x8d40 0"), std::string::npos);
  EXPECT_NE(std::string(f->log).find("glDisable 0xc11"), std::string::npos);
  // A minimised window (0 x 0 pixels) draws nothing but still swaps.
  f->pixel_w = f->pixel_h = 0;
  video_vblank(nullptr, 2, 0);
  EXPECT_EQ(f->clears, 1);
  EXPECT_EQ(f->swaps, 2);
}

TEST_F(Video, PacingHoldsAnAbsoluteScheduleWithoutDrift) {
  FakeSdl3* f = open_window();
  f->log_on = 0;
  f->oversleep = 37000;  // every sleep overshoots: must not add up
  const uint64_t work = 5000000;
  f->ticks += work;
  // The first paced vblank sleeps not at all and fixes the start of the schedule. Vblank v is then
  // due v - 1 periods after t0.
  video_vblank(nullptr, 1, 0);  // anchors
  const uint64_t t0 = f->ticks;
  EXPECT_EQ(f->delay_calls, 0);
  // Work takes 5 ms of a period of about 16.7 ms, so each of these 9999 vblanks has time left and
  // sleeps once.
  for (uint32_t v = 2; v <= 10000; ++v) {
    f->ticks += work;
    video_vblank(nullptr, v, 0);
  }
  EXPECT_EQ(f->delay_calls, 9999);
  // Just one oversleep remains after 9999 sleeps. Sleeping a fixed time from the current moment
  // would instead have gathered 9999 * 37 microseconds, about 0.37 s.
  EXPECT_EQ(f->ticks, t0 + 9999ull * PERIOD_NUM / 60 + f->oversleep);

  // A 0.2 s stall keeps the anchor: the next vblanks run without sleeping until caught up.
  const int calls = f->delay_calls;
  // 0.2 s is about 12 periods. The loop below runs vblanks without work until one sleeps again,
  // which shows that the backlog has been made up.
  f->ticks += 200000000;
  uint32_t v = 10001;
  video_vblank(nullptr, v, 0);
  EXPECT_EQ(f->delay_calls, calls);
  for (++v; f->delay_calls == calls; ++v) video_vblank(nullptr, v, 0);
  EXPECT_GT(v - 10001, 10u);
  // The loop steps v once more after the vblank that slept, so that one was v - 1 and was due v -
  // 2 periods after t0. The original schedule still holds after the stall.
  EXPECT_EQ(f->ticks, t0 + static_cast<uint64_t>(v - 2) * PERIOD_NUM / 60 + f->oversleep);

  // A 2 s pause re-anchors: no burst, the next vblank sleeps a whole period minus its work.
  f->ticks += 2000000000ull;
  video_vblank(nullptr, v++, 0);
  const uint64_t slept = f->slept;
  f->ticks += work;
  video_vblank(nullptr, v++, 0);
  // The sleep asked for is 16683333 - 5000000 = 11683333 ns. Catching up on the 2 s would have
  // given no sleep here.
  EXPECT_EQ(f->slept - slept, PERIOD_NUM / 60 - work);
}

TEST_F(Video, FastAndHeadlessNeverPace) {
  FakeSdl3* f = open_window();
  video_config()->fast = 1;
  for (uint32_t v = 1; v <= 100; ++v) video_vblank(nullptr, v, 0);
  EXPECT_EQ(f->delay_calls, 0);
  EXPECT_EQ(f->swaps, 100);
  video_close();
  video_config()->fast = 0;
  // Without a window there is neither pacing nor presenting, even with fast mode off, so both
  // counts stay as they were.
  for (uint32_t v = 101; v <= 200; ++v) video_vblank(nullptr, v, 0);
  EXPECT_EQ(f->delay_calls, 0);
  EXPECT_EQ(f->swaps, 100);
}

TEST_F(Video, WindowScreenshotIsTheBackBufferTopRowFirst) {
  TempDir dir;
  setenv("YRBO_SHOT_DIR", dir.path().c_str(), 1);
  VideoConfig* vc = video_config();
  vc->fast = 1;
  // Shots are listed by vblank number. Vblanks 2 and 5 write a file, and those between them must
  // not, as the check for shot_3.png at the end confirms.
  vc->shots[0] = 2;
  vc->shots[1] = 5;
  vc->shot_count = 2;
  FakeSdl3* f = open_window();
  f->pixel_w = 4;
  f->pixel_h = 3;
  // The fake numbers the pixels it returns upwards from this seed, so each position has its own
  // colour. The FF in the top byte is alpha, which the RGB file does not keep.
  f->read_seed = 0xFF102030;
  testing::internal::CaptureStdout();
  for (uint32_t v = 1; v <= 5; ++v) video_vblank(nullptr, v, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "video: vblank 2 -> " + dir.path() + "/shot_2.png (4x3, window)\n" +
                     "video: vblank 5 -> " + dir.path() + "/shot_5.png (4x3, window)\n");
  // 0x80e1 is GL_BGRA and 0x1401 is GL_UNSIGNED_BYTE. The checks below cover GL_PACK_ALIGNMENT,
  // set to 4, and the read buffer, set to GL_BACK.
  EXPECT_NE(std::string(f->log).find("glReadPixels 4x3 0x80e1 0x1401"), std::string::npos);
  EXPECT_NE(std::string(f->log).find("glPixelStorei 0xd05 4"), std::string::npos);
  EXPECT_NE(std::string(f->log).find("glReadBuffer 0x405"), std::string::npos);
  const Png p = read_png(dir.file("shot_2.png"));
  ASSERT_EQ(p.w, 4);
  ASSERT_EQ(p.h, 3);
  // GL's bottom row (pixels 0..3) is the picture's last row.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(p.px[static_cast<size_t>(y * 4 + x)], (0x102030u + static_cast<uint32_t>((2 - y) * 4 + x)) & 0xFFFFFF)
          << x << "," << y;
  EXPECT_FALSE(read_file_bytes(dir.file("shot_3.png")).size());
}

TEST_F(Video, ScreenshotWithoutPictureAndUnwritableFolder) {
  VideoConfig* vc = video_config();
  vc->shots[0] = 60;
  vc->shot_count = 1;
  testing::internal::CaptureStdout();
  // Neither a queue nor a window can supply a picture, so the shot is reported as missing and no
  // file is written.
  video_vblank(nullptr, 60, 0);  // headless, no render-queue picture
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "video: vblank 60 shot: no picture (display off, no window)\n");

  setenv("YRBO_SHOT_DIR", "/nonexistent/folder", 1);
  vc->fast = 1;
  FakeSdl3* f = open_window();
  f->pixel_w = 2;
  f->pixel_h = 2;
  testing::internal::CaptureStdout();
  // The same vblank number is shot again, as the list is not used up. A failed write is added to
  // the message and does not stop the vblank.
  video_vblank(nullptr, 60, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "video: vblank 60 -> /nonexistent/folder/shot_60.png (2x2, window) WRITE FAILED\n");

  // A folder name too long for the path is refused, not cut into another file's name.
  setenv("YRBO_SHOT_DIR", std::string(700, 'a').c_str(), 1);
  testing::internal::CaptureStdout();
  video_vblank(nullptr, 60, 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(" WRITE FAILED\n"), std::string::npos);
}

TEST_F(Video, WideAspectStillShowsFourThreeAndSummaryNeedsAQueue) {
  ASSERT_EQ(video_set("video.aspect=16:9"), 1);
  video_config()->fast = 1;
  FakeSdl3* f = open_window();
  f->pixel_w = 1920;
  f->pixel_h = 1080;
  video_vblank(nullptr, 1, 0);
  EXPECT_EQ(f->viewport[2], 1920);  // no picture: the whole window is cleared
  testing::internal::CaptureStdout();
  // The summary describes a render queue, so without one it prints nothing at all.
  video_summary(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
