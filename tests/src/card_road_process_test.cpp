// The road's save and its read-back: the road saves the game data to slot 1 of its empty card
// from the top menu's System page; the card it leaves is the same, byte for byte, over two runs;
// and a second boot on a copy of that card loads the save from the title and finds the saved pilot,
// credits and arena standing again.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/process.h"
#include "tests/support/shared_run.h"
#include "tests/support/smoke_replay.h"
#include "tests/support/smoke_run.h"
#include "tests/support/state_dump.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"
#include "tests/support/test_paths.h"
#include "yrbo_synthetic_path.h"

namespace {

// The lines of a state dump that show a field or its elements ("g_gamedata[0].name" gives
// "g_gamedata[0].name[0] = 80" and the rest), without their area names.
std::string field_lines(const StateDump& d, const std::string& name) {
  std::string out;
  std::istringstream in(d.text());
  for (std::string l; std::getline(in, l);) {
    const size_t at = l.find(" " + name);
    if (at == std::string::npos) continue;
    const char next = l[at + 1 + name.size()];
    if (next == ' ' || next == '[') out += l.substr(at + 1) + "\n";
  }
  return out;
}

// The pilot's name in a game record's dump: its bytes up to the first zero.
std::string pilot_name(const StateDump& d) {
  std::string n;
  for (int i = 0; i < 24; ++i) {
    const int c = d.integer("g_gamedata[0].name[" + std::to_string(i) + "]");
    if (c == 0 || c == INT_MIN) break;
    n += char(c);
  }
  return n;
}

// The fields of the game record a save carries that the read-back compares.
const char* const kSavedFields[] = {"g_gamedata[0].credits",       "g_gamedata[0].arenaRank",
                                    "g_gamedata[0].arenaPoint",    "g_gamedata[0].rankingPoints",
                                    "g_gamedata[0].arenaBattles",  "g_gamedata[0].topVisited"};

}  // namespace

TEST(CardRoadProcess, TheRoadSavesToSlotOneAndLeavesTheSameCardOverTwoRuns) {
  const SharedRun a = smoke_road_run("a");
  const SharedRun b = smoke_road_run("b");
  ASSERT_EQ(a.r.code, 0) << a.r.err;
  ASSERT_EQ(b.r.code, 0) << b.r.err;
  const std::map<std::string, std::string> files = folder_files(a.file("card"));
  // Save 0 of the game data: its folder with the data, the icon and the icon record.
  const std::string dir = "BAPQRT-60418S00/";
  ASSERT_EQ(files.size(), 3u);
  ASSERT_TRUE(files.count(dir + "BAPQRT-60418S00"));
  ASSERT_TRUE(files.count(dir + "RKTOLMIRRAS.ICO"));
  ASSERT_TRUE(files.count(dir + "icon.sys"));
  // The data file holds the whole save image in the card's blocks (1,023 data bytes a block).
  EXPECT_GE(files.at(dir + "BAPQRT-60418S00").size(), size_t(0x1E000));
  EXPECT_EQ(folder_files(b.file("card")), files);
}

TEST(CardRoadProcess, ASecondBootLoadsTheRoadsSaveFromTheTitle) {
  const SharedRun road = smoke_road_run("a");
  ASSERT_EQ(road.r.code, 0) << road.r.err;
  const StateDump saved(road.file(SMOKE_RUN_DUMP_DIR), SMOKE_RUN_SAVE_DUMP);
  ASSERT_FALSE(saved.empty());

  static const TempDir dir;
  const std::string image = build_synthetic_disc(dir.path());
  const SmokeReplay load = smoke_load_replay(dir.path(), road.file("card"));
  // Before the title's Cross (the record as the boot makes it) and on the top menu after the load.
  const std::string dumps = std::to_string(SMOKE_LOAD_TITLE_DUMP) + "," + std::to_string(SMOKE_LOAD_EXIT_AFTER);
  const SharedRun run = shared_run(
      "card_load", YRBO_SYNTHETIC_PROGRAM_PATH,
      {"--headless", "--fast", "--exit-after", std::to_string(SMOKE_LOAD_EXIT_AFTER), "--replay", "{dir}/load.rpl"},
      {{"YRBO_ISO", "{dir}/disc.iso"},
       {"YRBO_MEMCARD", "{dir}/card"},
       {"YRBO_STATE_HASH", "1"},
       {"YRBO_STATE_FIELDS", std::string(yrbo_test_source_dir()) + "/port/statehash/fields.txt"},
       {"YRBO_STATE_DUMP", dumps},
       {"YRBO_STATE_DUMP_DIR", "{dir}/dump"}},
      {{"disc.iso", image}, {"card", road.file("card")}, {"load.rpl", load.path}});
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  const StateDump before(run.file("dump"), SMOKE_LOAD_TITLE_DUMP), after(run.file("dump"), SMOKE_LOAD_EXIT_AFTER);
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  for (const char* f : kSavedFields) {
    EXPECT_NE(saved.integer(f), INT_MIN) << f;
    EXPECT_EQ(after.integer(f), saved.integer(f)) << f;
  }
  // The name typed at the new game's name entry was saved and is found again.
  EXPECT_EQ(pilot_name(saved), SMOKE_PILOT_NAME);
  EXPECT_EQ(pilot_name(before), "");
  ASSERT_NE(field_lines(saved, "g_gamedata[0].name"), "");
  EXPECT_EQ(field_lines(after, "g_gamedata[0].name"), field_lines(saved, "g_gamedata[0].name"));
  EXPECT_EQ(field_lines(after, "s_playerinfo[0].rkName"), field_lines(saved, "s_playerinfo[0].rkName"));
  // What the road's game holds and a fresh boot does not (the top page visited): found again only
  // through the save.
  EXPECT_NE(before.integer("g_gamedata[0].topVisited"), saved.integer("g_gamedata[0].topVisited"));
  // The loaded card is left as it was: a load writes nothing.
  EXPECT_EQ(folder_files(run.file("card")), folder_files(road.file("card")));
}
