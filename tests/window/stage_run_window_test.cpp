// The stage run drawn with OpenGL: the synthetic program in a window on the test's own X server
// (Mesa's GLX), fast and driven by the stage run's replay, shoots frame 120 of its sortie; the
// picture is compared with a stored one within a small tolerance. The picture is kept as a test
// artefact (build folder, "artefacts/stage_run_frame120.png"). The synthetic program's
// microprogram tables upload programs the render queue knows, and the stage run's mech and stage
// models start the model program: the picture holds the mech's part boxes, the floor and the
// stage's blocks over the stage's clear colour. (No flames: the booster's magic effects are not
// drawn in this build.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/smoke_replay.h"
#include "tests/support/stage_run.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/tempdir.h"
#include "tests/support/test_paths.h"
#include "tests/window/child.h"
#include "tests/window/png_file.h"
#include "tests/window/x_session.h"
#include "yrbo_synthetic_path.h"

namespace {

// The vertical blank of the sortie's frame 120.
constexpr int kShotVblank = SMOKE_SORTIE_VBLANK + 120 - 1;

// The smoke road into the garage's test run; in the sortie the event button opens the door later
// on.
const std::vector<SmokePadRow> kSortieRows = {{SMOKE_SORTIE_VBLANK + 81, 0x0020}, {SMOKE_SORTIE_VBLANK + 87, 0x0000}};

int channel(uint32_t p, int c) { return int(p >> (16 - 8 * c) & 0xFF); }

TEST(StageRunWindow, Frame120OfTheSortieMatchesTheStoredPicture) {
  if (!YRBO_HAVE_SDL3) GTEST_SKIP() << "this build has no SDL3 (no system libSDL3.so.0, and scripts/setup built none)";
  XSession x;
  ASSERT_TRUE(x.start()) << x.why();
  TempDir dir;
  SyntheticDiscOptions o;
  o.numbered = stgfix::stage_run_road_numbered();
  const std::string image = build_synthetic_disc(dir.path(), o);
  const SmokeReplay replay = smoke_replay(dir, kSortieRows);

  Child child;
  ASSERT_TRUE(child.start(YRBO_SYNTHETIC_PROGRAM_PATH,
                          {"--mute", "--fast", "--replay", replay.path, "--shot", std::to_string(kShotVblank),
                           "--exit-after", std::to_string(kShotVblank + 2), "--set", "video.window=0,0,640,480"},
                          {{"YRBO_ISO", image},
                           {"DISPLAY", x.display()},
                           {"XAUTHORITY", ""},
                           {"SDL_VIDEO_DRIVER", "x11"},
                           {"WAYLAND_DISPLAY", ""},
                           {"YRBO_MEMCARD", replay.card},
                           {"YRBO_SHOT_DIR", dir.path()}},
                          dir.file("out.txt"), dir.file("err.txt")));
  ASSERT_EQ(child.wait(300), 0) << slurp(dir.file("err.txt"));
  const std::string out = slurp(dir.file("out.txt")), err = slurp(dir.file("err.txt"));
  EXPECT_NE(err.find("\nvideo: OpenGL 4.5 (Core Profile) Mesa "), std::string::npos) << err;
  // The render queue's picture of the sortie, not the window's back buffer.
  const std::string shot = dir.file("shot_" + std::to_string(kShotVblank) + ".png");
  EXPECT_NE(out.find("video: vblank " + std::to_string(kShotVblank) + " -> " + shot + " ("), std::string::npos) << out;
  EXPECT_NE(out.find(", module)"), std::string::npos) << out;
  int w = 0, h = 0;
  const std::vector<uint32_t> px = read_png(shot, &w, &h);
  ASSERT_FALSE(px.empty()) << out;

  const std::filesystem::path kept_dir = std::filesystem::path(yrbo_test_binary_dir()) / "artefacts";
  std::filesystem::create_directories(kept_dir);
  const std::string kept = (kept_dir / "stage_run_frame120.png").string();
  std::filesystem::copy_file(shot, kept, std::filesystem::copy_options::overwrite_existing);

  int rw = 0, rh = 0;
  const std::string ref = std::string(yrbo_test_source_dir()) + "/tests/data/stage_run_frame120.png";
  const std::vector<uint32_t> want = read_png(ref, &rw, &rh);
  ASSERT_FALSE(want.empty()) << ref << " (the picture drawn is " << kept << ")";
  ASSERT_EQ(rw, w);
  ASSERT_EQ(rh, h);
  // Rasterisers differ in the last bit of a blend and on edges: a few levels per channel, and a
  // small share of pixels beyond that.
  size_t off = 0;
  for (size_t i = 0; i < px.size(); ++i)
    for (int c = 0; c < 3; ++c)
      if (std::abs(channel(px[i], c) - channel(want[i], c)) > 4) {
        ++off;
        break;
      }
  EXPECT_LE(off, px.size() / 200) << "pixels off: " << off << ", picture kept in " << kept;
  // The sortie's frame, not an empty one: the stage's clear colour shows where nothing is drawn,
  // and the mech covers part of the middle.
  const stgfix::Stage s = stgfix::stage_run_stage();
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(channel(px[0], c), int(s.clear[c]), 2) << "channel " << c;
  size_t drawn = 0;
  for (int y = h / 4; y < 3 * h / 4; ++y)
    for (int x = w / 4; x < 3 * w / 4; ++x)
      for (int c = 0; c < 3; ++c)
        if (std::abs(channel(px[size_t(y * w + x)], c) - int(s.clear[c])) > 8) {
          ++drawn;
          break;
        }
  EXPECT_GT(drawn, size_t(200)) << "picture kept in " << kept;
}

}  // namespace
