// The synthetic program in a real window: SDL3 on an X server with Mesa's GLX, driven as a user
// would drive it (keys through XTest, the close button as a window manager sends it), with its
// sound captured by SDL's disk audio driver.
#include <gtest/gtest.h>
#include <signal.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/smoke_replay.h"
#include "tests/support/synthetic_disc.h"
#include "tests/window/png_file.h"
#include "tests/support/tempdir.h"
#include "tests/window/child.h"
#include "tests/window/x_session.h"
#include "yrbo_synthetic_path.h"

namespace {

constexpr const char* TITLE = "Varkesh: Tolmirra";

// Polls until done() or the time runs out (the sanitizer build on a busy machine is slow).
bool wait_for(const std::function<bool()>& done, int seconds = 60) {
  for (int i = 0; i < seconds * 100; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class WindowProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!YRBO_HAVE_SDL3)
      GTEST_SKIP() << "this build has no SDL3 (no system libSDL3.so.0, and scripts/setup built none)";
    ASSERT_TRUE(x.start()) << x.why();
    image = build_synthetic_disc(dir.path());
  }

  // The synthetic program on this test's X server; its own audio stays off unless asked for.
  void start(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    env.emplace("YRBO_ISO", image);
    env.emplace("DISPLAY", x.display());
    env.emplace("XAUTHORITY", "");
    // A system SDL3 would take a Wayland session of the user's in preference.
    env.emplace("SDL_VIDEO_DRIVER", "x11");
    env.emplace("WAYLAND_DISPLAY", "");
    env.emplace("YRBO_MEMCARD", dir.file("card"));
    ASSERT_TRUE(child.start(YRBO_SYNTHETIC_PROGRAM_PATH, args, env, dir.file("out.txt"), dir.file("err.txt")));
  }
  // Ends the run (waiting for it) and gives its code; the output is then in out() and err().
  int finish(int seconds = 120) { return child.wait(seconds); }
  std::string out() { return slurp(dir.file("out.txt")); }
  std::string err() { return slurp(dir.file("err.txt")); }

  unsigned long window() {
    unsigned long w = 0;
    wait_for([&] { return child.running() && (w = x.find_window(TITLE)) != 0; });
    return w;
  }

  TempDir dir;
  XSession x;
  Child child;
  std::string image;
};

// The "rq frame N" hash of every vblank in a run's standard error.
std::map<int, std::string> frame_hashes(const std::string& err) {
  std::map<int, std::string> out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    int vb = 0;
    char hash[17] = {};
    if (std::sscanf(line.c_str(), "rq frame %d: %*u records hash %16s", &vb, hash) == 2) out[vb] = hash;
  }
  return out;
}

// The window has an OpenGL 4.5 core context of Mesa's; it draws the same render-queue work as a
// headless run; and the screenshot of a listed vblank is the picture the window showed, pixel for
// pixel, read back from the X server while the program was held still. The vblank lies in a long
// stretch of identical frames, so holding the program a frame late shows the same picture.
TEST_F(WindowProcess, OpenGl45AndTheShotIsWhatTheWindowShows) {
  // Between the test run's end and the garage's return (the smoke road's replay).
  const int vb = SMOKE_SORTIE_VBLANK + 697;
  const SmokeReplay smoke = smoke_replay(dir);
  const std::string shot = dir.file("shot_" + std::to_string(vb) + ".png");
  start({"--mute", "--shot", std::to_string(vb), "--exit-after", "3600", "--set", "video.window=0,0,640,480",
         "--replay", smoke.path},
        {{"YRBO_SHOT_DIR", dir.path()}, {"YRBO_RQ_HASH", "1"}, {"YRBO_MEMCARD", smoke.card}});
  const unsigned long win = window();
  ASSERT_NE(win, 0u) << err();
  int sw = 0, sh = 0;
  std::vector<uint32_t> shot_px;
  // The windowed run keeps real time: the shot comes some 25 seconds in, but the sanitizer build
  // drawing through llvmpipe on two busy cores falls far behind it (over four minutes measured), so
  // the wait stays well inside CTest's own limit instead.
  ASSERT_TRUE(wait_for([&] { return !(shot_px = read_png(shot, &sw, &sh)).empty() || !child.running(); }, 1200));
  child.signal(SIGSTOP);
  int ww = 0, wh = 0;
  const std::vector<uint32_t> win_px = x.pixels(win, &ww, &wh);
  child.signal(SIGCONT);
  x.close_window(win);
  ASSERT_EQ(finish(), 0) << err();
  const std::string e = err(), o = out();
  EXPECT_NE(e.find("\nvideo: OpenGL 4.5 (Core Profile) Mesa "), std::string::npos) << e;
  EXPECT_NE(e.find(", window 640x480 px\n"), std::string::npos) << e;
  EXPECT_EQ(e.find("no window"), std::string::npos) << e;
  ASSERT_EQ(ww, 640);
  ASSERT_EQ(wh, 480);
  // The shot is the render queue's picture ("module"), or, while the game's display is off as it
  // is in the synthetic game's menu, the window's own back buffer ("window").
  const std::string head = "video: vblank " + std::to_string(vb) + " -> " + shot + " (";
  const size_t at = o.find(head);
  ASSERT_NE(at, std::string::npos) << o;
  const std::string what = o.substr(at + head.size(), o.find(')', at) - at - head.size());
  if (what == "640x480, window") {
    // Without a picture the window is cleared to the background colour, black.
    EXPECT_EQ(std::count(shot_px.begin(), shot_px.end(), 0u), static_cast<long>(shot_px.size()));
    ASSERT_EQ(sw, ww);
    ASSERT_EQ(sh, wh);
    size_t differ = 0;
    for (size_t i = 0; i < shot_px.size(); ++i) differ += shot_px[i] != win_px[i];
    EXPECT_EQ(differ, 0u);
  } else {
    // The render queue's picture: here the sortie's 512 x 224 field picture, which the window
    // shows scaled to its 4:3 640 x 480. Wherever the picture is flat (a pixel equal to its eight
    // neighbours) the window shows that pixel's colour whatever filter the scaling used.
    ASSERT_EQ(what, std::to_string(sw) + "x" + std::to_string(sh) + ", module");
    auto at = [&](int px, int py) { return shot_px[size_t(py) * size_t(sw) + size_t(px)]; };
    auto flat = [&](int px, int py) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int qx = std::clamp(px + dx, 0, sw - 1), qy = std::clamp(py + dy, 0, sh - 1);
          if (at(qx, qy) != at(px, py)) return false;
        }
      return true;
    };
    size_t compared = 0, differ = 0;
    for (int y = 0; y < wh; ++y)
      for (int x = 0; x < ww; ++x) {
        const int px = x * sw / ww, py = y * sh / wh;
        if (!flat(px, py)) continue;
        ++compared;
        differ += win_px[size_t(y) * size_t(ww) + size_t(x)] != at(px, py);
      }
    EXPECT_GT(compared, win_px.size() / 2);
    EXPECT_EQ(differ, 0u);
  }

  // The same frames as without a window; the window was read at most a few frames late, and
  // those frames are the same frame.
  const std::map<int, std::string> windowed = frame_hashes(e);
  ASSERT_GE(windowed.size(), size_t(vb));
  const int last = vb + 10;
  Child headless;
  const SmokeReplay again = smoke_replay(dir, {}, "again");
  ASSERT_TRUE(headless.start(YRBO_SYNTHETIC_PROGRAM_PATH,
                             {"--headless", "--fast", "--exit-after", std::to_string(last), "--replay", again.path},
                             {{"YRBO_ISO", image}, {"YRBO_RQ_HASH", "1"}, {"YRBO_MEMCARD", again.card}},
                             dir.file("h_out.txt"), dir.file("h_err.txt")));
  ASSERT_EQ(headless.wait(120), 0);
  const std::map<int, std::string> plain = frame_hashes(slurp(dir.file("h_err.txt")));
  ASSERT_EQ(plain.size(), size_t(last));
  // The windowed run is paced in real time and its keyboard is a connected pad, which a headless
  // run has neither of: in the sortie's play frames (after its start-up, up to its end's fade),
  // which follow the pads and the frame timing, its display lists may differ. Every other frame is
  // the same.
  const int play_from = SMOKE_SORTIE_VBLANK + 1, play_to = SMOKE_SORTIE_VBLANK + 661;
  for (const auto& [n, hash] : windowed) {
    if (n <= last && (n < play_from || n >= play_to)) {
      EXPECT_EQ(plain.at(n), hash) << "frame " << n;
    }
  }
  for (int n = vb; n <= last; ++n) EXPECT_EQ(plain.at(n), plain.at(vb)) << "frame " << n;
}

// A key pressed on the X server reaches the game as a pad button (the default X key is the
// sixth button, 0x0020, in the pad trace), and closing the window ends the run with code 0. The
// key goes down once the pad input is up and comes up once the game opens its menu overlay (at
// vblank 32); the window is closed then, while the title waits for its buttons.
TEST_F(WindowProcess, AKeyReachesThePadAndClosingTheWindowEndsTheRun) {
  const std::string trace = dir.file("pad.txt");
  start({"--mute", "--exit-after", "3600"}, {{"YRBO_PAD_TRACE", trace}});
  const unsigned long win = window();
  ASSERT_NE(win, 0u) << err();
  auto said = [&](const char* text) { return err().find(text) != std::string::npos || !child.running(); };
  ASSERT_TRUE(wait_for([&] { return said(" gamepad input ready\n"); }));
  x.focus(win);
  x.key("x", true);
  ASSERT_TRUE(wait_for([&] { return said("fileio: open cdrom0:\\OLMENU.BIN;1"); }));
  x.key("x", false);
  ASSERT_TRUE(child.running()) << err();
  x.close_window(win);
  EXPECT_EQ(finish(), 0) << err();
  EXPECT_EQ(err().find("exit after vblank"), std::string::npos) << err();
  const std::string t = slurp(trace);
  size_t down = t.find(" L1 0020 80 80 80 80\n");
  ASSERT_NE(down, std::string::npos) << t;
  EXPECT_NE(t.find(" L1 0000 80 80 80 80\n", down), std::string::npos) << t;
}

// Little-endian 16-bit stereo frames after a WAV file's 44-byte header.
std::string wav_data(const std::string& path) {
  const std::string f = slurp(path);
  return f.size() > 44 ? f.substr(44) : std::string();
}

// The device takes its sound from the program: what SDL's disk driver wrote is, byte for byte,
// what the program handed the device, and that is what the mixer produced.
TEST_F(WindowProcess, TheDeviceWritesWhatTheProgramHandedIt) {
  const std::string raw = dir.file("device.raw");
  start({"--exit-after", "150"}, {{"SDL_AUDIO_DRIVER", "disk"},
                                  {"SDL_AUDIO_DISK_OUTPUT_FILE", raw},
                                  {"YRBO_AUDIO_DUMP", dir.file("mix.wav")},
                                  {"YRBO_AUDIO_DUMP_DEV", dir.file("dev.wav")}});
  EXPECT_EQ(finish(), 0) << err();
  const std::string e = err();
  EXPECT_NE(e.find("audio: SDL3 disk '"), std::string::npos) << e;
  const std::string device = slurp(raw), given = wav_data(dir.file("dev.wav")), mixed = wav_data(dir.file("mix.wav"));
  // At least a quarter second reached the device, in whole frames.
  EXPECT_GE(device.size(), 48000u);
  EXPECT_EQ(device.size() % 4, 0u);
  // While the device closes it may still write a buffer of its own silence past what it was given.
  const size_t both = std::min(device.size(), given.size());
  EXPECT_LE(device.size() - both, 4u * 480 * 4);
  EXPECT_EQ(device.find_first_not_of('\0', both), std::string::npos);
  EXPECT_TRUE(given.compare(0, both, device, 0, both) == 0);
  EXPECT_FALSE(mixed.empty());
  // The device plays the mixer's frames in their order, less those dropped when too much was
  // buffered, with silence where too little was: its sounding frames are a subsequence of the
  // mixed ones.
  auto frame = [](const std::string& d, size_t i) {
    uint32_t f;
    std::memcpy(&f, d.data() + 4 * i, 4);
    return f;
  };
  size_t m = 0;
  const size_t mixed_frames = mixed.size() / 4;
  for (size_t i = 0; i < device.size() / 4; ++i) {
    const uint32_t f = frame(device, i);
    if (!f) continue;
    while (m < mixed_frames && frame(mixed, m) != f) ++m;
    ASSERT_LT(m, mixed_frames) << "device frame " << i << " was not mixed after the frames before it";
    ++m;
  }
}

}  // namespace
