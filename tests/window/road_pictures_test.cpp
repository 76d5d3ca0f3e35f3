// The road in pictures: the synthetic program on the road's disc (tests/support/stage_run.h, with
// the fight and arena data), in a window on an X server of its own (Mesa's GLX), fast and driven by
// the whole road's replay (the arena road of tests/support/smoke_replay.h), shoots one
// vertical blank of every screen of the road. The run is shared: the first of these tests plays it
// (on its own server) and the others read its pictures. Each picture is kept as a test artefact
// (build folder, "artefacts/road_<screen>.png") and compared with a stored one within a small
// tolerance; each stored picture must itself hold more than a handful of colours and differ from
// the stored pictures of its neighbours on the road, so that a black, blank or frozen screen fails
// even when it is stored again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/shared_run.h"
#include "tests/support/smoke_replay.h"
#include "tests/support/stage_run.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"
#include "tests/support/test_paths.h"
#include "tests/window/png_file.h"
#include "tests/window/x_session.h"
#include "yrbo_synthetic_path.h"

namespace {

struct Screen {
  const char* name;
  int vblank;
};
// The arena top's first key and the arena sortie's frame 1 on this disc, whose test run lasts
// longer than the default disc's.
constexpr int kArenaTop = SMOKE_SORTIE_VBLANK + stgfix::kStageRunRoadLater + SMOKE_ARENA_TOP;
constexpr int kArenaSortie = kArenaTop + SMOKE_ARENA_SORTIE;
// The arena match in the exchange of fire, both mechs hit and standing (the computer pilot straight
// ahead, beyond the player's mech), shots of both in flight; the HUD's armour points down a quarter,
// its gauges and radar blip drawn.
constexpr int kArenaFightFrame = 148;
// The mission's frame at which the launcher's sight holds its lock on the turret ahead, before the
// first salvo.
constexpr int kMissionFrame = 201;
constexpr int kMission = smoke_arena_mission_vblank(stgfix::kStageRunRoadLater) + kMissionFrame - 1;
// In road order. The logos and the title come before the replay's keys skip them; the new-game
// dialog a few frames after it opened, the name entry, the opening (its first letter typed), the
// top menu, the garage, the test run's sortie at its frame 120 and at the mission's end (frame
// 300, after its script has changed the stage to its dusk condition), the garage after the test
// run (the frame before Circle leaves it, when its mech has faded in again), the arena match with
// both mechs in view (the lock sight on the computer pilot, the gun's flashes, the HUD's gauges),
// its result page settled (its points and the appellation's message), the save's done message on
// the System page (the saved pilot on the card panel), the mission against the turrets with the
// launcher's lock held (the HUD's gauges and the lock marks) and the ending (its text typed to
// "THE", near its brightest). (The program takes 16 shots a run.)
const Screen kScreens[] = {
    {"logo", 150},
    {"maker_logo", 200},
    {"title", 330},
    {"new_game", SMOKE_NEW_GAME_VBLANK + 6},
    {"name_entry", SMOKE_NEW_GAME_VBLANK + 166},
    {"opening", SMOKE_NEW_GAME_VBLANK + SMOKE_NAME_LEN + 366},
    {"top_menu", SMOKE_TEST_RUN_VBLANK - 160},
    {"garage", SMOKE_TEST_RUN_VBLANK - 60},
    {"sortie", SMOKE_SORTIE_VBLANK + 119},
    {"sortie_dusk", SMOKE_SORTIE_VBLANK + stgfix::kStageRunEnd - 1},
    {"garage_after_test_run", SMOKE_SORTIE_VBLANK + stgfix::kStageRunRoadLater + 894},
    {"arena_fight", kArenaSortie + kArenaFightFrame - 1},
    {"arena_result", kArenaTop + SMOKE_ARENA_RESULT},
    {"save", kArenaTop + SMOKE_ARENA_LEN + SMOKE_SAVE_DONE},
    {"mission", kMission},
    {"ending", smoke_arena_ending_vblank(stgfix::kStageRunRoadLater) + 14},
};
constexpr size_t kCount = sizeof kScreens / sizeof kScreens[0];

int channel(uint32_t p, int c) { return int(p >> (16 - 8 * c) & 0xFF); }

struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
};
Picture load(const std::string& path) {
  Picture p;
  p.px = read_png(path, &p.w, &p.h);
  return p;
}

// Pixels differing by more than a few levels in some channel (all of them when the sizes differ).
size_t pixels_off(const Picture& a, const Picture& b) {
  if (a.w != b.w || a.h != b.h) return std::max(a.px.size(), b.px.size());
  size_t off = 0;
  for (size_t i = 0; i < a.px.size(); ++i)
    for (int c = 0; c < 3; ++c)
      if (std::abs(channel(a.px[i], c) - channel(b.px[i], c)) > 4) {
        ++off;
        break;
      }
  return off;
}

// Pixels away from the picture's commonest colour: what the screen draws over its background.
size_t content(const Picture& p) {
  std::map<uint32_t, size_t> n;
  for (uint32_t c : p.px) ++n[c];
  uint32_t back = 0;
  size_t most = 0;
  for (const auto& [c, k] : n)
    if (k > most) back = c, most = k;
  size_t out = 0;
  for (uint32_t c : p.px)
    for (int ch = 0; ch < 3; ++ch)
      if (std::abs(channel(c, ch) - channel(back, ch)) > 4) {
        ++out;
        break;
      }
  return out;
}

std::string stored(const Screen& s) {
  return std::string(yrbo_test_source_dir()) + "/tests/data/road_" + s.name + ".png";
}

// The road played once with a shot of every screen.
SharedRun road_run() {
  TempDir dir;
  SyntheticDiscOptions o;
  o.numbered = stgfix::stage_run_road_numbered();
  o.fight = true;
  const std::string image = build_synthetic_disc(dir.path(), o);
  const SmokeReplay replay = smoke_replay(dir, {}, "road", stgfix::kStageRunRoadLater, true);
  int last = 0;
  std::vector<std::string> args = {"--mute", "--fast", "--replay", "{dir}/road.rpl", "--set", "video.window=0,0,640,480"};
  for (const Screen& s : kScreens) {
    args.insert(args.end(), {"--shot", std::to_string(s.vblank)});
    last = std::max(last, s.vblank);
  }
  args.insert(args.end(), {"--exit-after", std::to_string(last + 2)});
  std::unique_ptr<XSession> x;
  return shared_run("road_pictures", YRBO_SYNTHETIC_PROGRAM_PATH, args,
                    {{"YRBO_ISO", "{dir}/disc.iso"},
                     {"YRBO_MEMCARD", "{dir}/card"},
                     {"YRBO_SHOT_DIR", "{dir}"},
                     {"XAUTHORITY", ""},
                     {"SDL_VIDEO_DRIVER", "x11"},
                     {"WAYLAND_DISPLAY", ""}},
                    {{"disc.iso", image}, {"card", replay.card}, {"road.rpl", replay.path}},
                    [&x]() -> std::map<std::string, std::string> {
                      x = std::make_unique<XSession>();
                      if (!x->start()) return {{"DISPLAY", ""}};
                      return {{"DISPLAY", x->display()}};
                    });
}

class RoadPicture : public ::testing::TestWithParam<size_t> {};

TEST_P(RoadPicture, MatchesTheStoredPictureAndTheStoredOneShowsTheScreen) {
  if (!YRBO_HAVE_SDL3) GTEST_SKIP() << "this build has no SDL3 (no system libSDL3.so.0, and scripts/setup built none)";
  const size_t i = GetParam();
  const Screen& s = kScreens[i];
  const SharedRun run = road_run();
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  const std::string shot = run.file("shot_" + std::to_string(s.vblank) + ".png");
  // The render queue's picture of the screen, not the window's back buffer.
  EXPECT_NE(run.r.out.find("video: vblank " + std::to_string(s.vblank) + " -> " + shot + " ("), std::string::npos)
      << run.r.out;
  const Picture got = load(shot);
  ASSERT_FALSE(got.px.empty()) << run.r.out << run.r.err;
  const std::filesystem::path kept_dir = std::filesystem::path(yrbo_test_binary_dir()) / "artefacts";
  std::filesystem::create_directories(kept_dir);
  const std::string kept = (kept_dir / ("road_" + std::string(s.name) + ".png")).string();
  std::filesystem::copy_file(shot, kept, std::filesystem::copy_options::overwrite_existing);

  const Picture want = load(stored(s));
  ASSERT_FALSE(want.px.empty()) << stored(s) << " (the picture drawn is " << kept << ")";
  ASSERT_EQ(got.w, want.w) << kept;
  ASSERT_EQ(got.h, want.h) << kept;
  // Rasterisers differ in the last bit of a blend and on edges: a few levels per channel, and a
  // small share of pixels beyond that; a share of what the screen draws too, so that a screen of a
  // few letters on black does not pass when it comes out black.
  EXPECT_LE(pixels_off(got, want), std::min(got.px.size() / 200, content(want) / 4)) << "picture kept in " << kept;

  // The stored picture shows something: more than a handful of colours, and not the picture of
  // the screen before or after it.
  std::set<uint32_t> colours(want.px.begin(), want.px.end());
  EXPECT_GT(colours.size(), 16u) << stored(s);
  for (size_t n : {i - 1, i + 1}) {
    if (n >= kCount) continue;
    const Picture other = load(stored(kScreens[n]));
    ASSERT_FALSE(other.px.empty()) << stored(kScreens[n]);
    EXPECT_GT(pixels_off(want, other), want.px.size() / 50) << s.name << " and " << kScreens[n].name << " look alike";
  }
}

INSTANTIATE_TEST_SUITE_P(Road, RoadPicture, ::testing::Range(size_t(0), kCount),
                         [](const ::testing::TestParamInfo<size_t>& p) { return std::string(kScreens[p.param].name); });

}  // namespace
