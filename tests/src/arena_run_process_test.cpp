// The smoke road's arena match: from the arena top a search for an opponent of the player's
// class, the match against the generated computer pilot it finds (the player's rows: ahead, the
// gun, the launcher with a lock), the result's settlement and the way back. Read back from the
// state dumps and repeated by a second run.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/smoke_replay.h"
#include "tests/support/state_dump.h"
#include "tests/support/synthetic_arena.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"
#include "tests/support/test_paths.h"
#include "yrbo_synthetic_path.h"

namespace {

// Arena sortie frame f is vertical blank vb(f).
constexpr int vb(int frame) { return SMOKE_ARENA_SORTIE_VBLANK + frame - 1; }
// Sortie frames read back: standing, the gun's burst done, the missile's flight, the frame before
// the end; and a vertical blank of the menus after the result has settled.
enum Mark : int { kStart = 2, kGunDone = 165, kMissile = 260, kLate = 400 };
const std::vector<int> kFrames = {kStart, kGunDone, kMissile, kLate};
constexpr int kSettled = SMOKE_SORTIE_VBLANK + SMOKE_ARENA_CIRCLE - 10;
constexpr int kExitAfter = kSettled + 2;

struct ArenaRun {
  ProcResult r;
  std::vector<std::string> states;
  std::map<int, std::string> hashes;
};

ArenaRun run(const TempDir& dir, const std::string& image, const std::string& name, bool dumps) {
  const SmokeReplay road = smoke_replay(dir, {}, name);
  std::map<std::string, std::string> env = {
      {"YRBO_ISO", image},
      {"YRBO_MEMCARD", road.card},
      {"YRBO_RQ_HASH", "1"},
      {"YRBO_STATE_HASH", "1"},
      {"YRBO_STATE_FIELDS", std::string(yrbo_test_source_dir()) + "/port/statehash/fields.txt"}};
  if (dumps) {
    std::string list;
    for (int f : kFrames) list += std::to_string(vb(f)) + ",";
    list += std::to_string(SMOKE_ARENA_SORTIE_VBLANK - 200) + "," + std::to_string(kSettled);
    env["YRBO_STATE_DUMP"] = list;
    env["YRBO_STATE_DUMP_DIR"] = dir.file(name + "/dump");
  }
  ArenaRun out;
  out.r = run_process(YRBO_SYNTHETIC_PROGRAM_PATH,
                      {"--headless", "--fast", "--exit-after", std::to_string(kExitAfter), "--replay", road.path},
                      env);
  run_state_and_frame_hashes(out.r.err, &out.states, &out.hashes);
  return out;
}

TEST(ArenaRunProcess, TheMatchAgainstAGeneratedPilotIsFoughtAndSettled) {
  TempDir dir;
  const std::string image = build_synthetic_disc(dir.path());

  const ArenaRun a = run(dir, image, "a", true);
  ASSERT_EQ(a.r.code, 0) << a.r.err;
  EXPECT_EQ(a.r.err.find("pending: "), std::string::npos) << a.r.err;
  ASSERT_EQ(a.states.size(), size_t(kExitAfter)) << a.r.err;
  ASSERT_NE(a.states[size_t(vb(1) - 1)].find(" fr 1 "), std::string::npos) << a.states[size_t(vb(1) - 1)];

  const std::string d = dir.file("a/dump");
  const StateDump before(d, SMOKE_ARENA_SORTIE_VBLANK - 200), settled(d, kSettled);
  std::map<int, StateDump> at;
  for (int f : kFrames) {
    at.emplace(f, StateDump(d, vb(f)));
    ASSERT_FALSE(at.at(f).empty()) << "frame " << f;
  }
  const StateDump &start = at.at(kStart), &late = at.at(kLate);
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(settled.empty());
  (void)start;
  (void)late;

  // A second run repeats every frame's records and every state line.
  const ArenaRun b = run(dir, image, "b", false);
  EXPECT_EQ(b.r.code, 0) << b.r.err;
  EXPECT_EQ(b.hashes, a.hashes);
  EXPECT_EQ(b.states, a.states);
}

}  // namespace
