// The built synthetic program playing a richer synthetic stage end to end in its test-run sortie,
// headless and fast, back to the menu and on to its --exit-after vblank.
#include <gtest/gtest.h>

#include <map>
// GCC 12 warns falsely inside <regex> at -O1.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <sstream>
#include <string>
#include <vector>

#include "runtime/disc/disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/smoke_replay.h"
#include "tests/support/stage_run.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/tempdir.h"
#include "yrbo_synthetic_path.h"

namespace {

// Pinned from the run's output: its last vertical blank, the vertical blank of the sortie's first
// frame and the sortie's last valid frame (the mission ends at the event's frame 300, then the
// termination's frames).
constexpr int kExitAfter = 1794;
constexpr int kFirstSortieVblank = SMOKE_SORTIE_VBLANK;
constexpr int kLastFrame = 782;
// The vertical blank of the event's frame 300, where the mission ends.
constexpr int kMissionEndVblank = 1162;

struct StageRun {
  ProcResult r;
  std::string trace;
  std::vector<std::string> states;
  std::map<int, std::string> hashes;  // every vblank's record-list hash
};

StageRun run(const std::string& image, const std::string& trace, const SmokeReplay& replay) {
  StageRun out;
  out.r = run_process(YRBO_SYNTHETIC_PROGRAM_PATH,
                      {"--headless", "--fast", "--exit-after", std::to_string(kExitAfter), "--replay", replay.path},
                      {{"YRBO_ISO", image},
                       {"YRBO_MEMCARD", replay.card},
                       {"YRBO_DISC_TRACE", trace},
                       {"YRBO_RQ_HASH", "1"},
                       {"YRBO_STATE_HASH", "1"},
                       {"YRBO_STATE_FIELDS", std::string(YRBO_SOURCE_DIR) + "/port/statehash/fields.txt"}});
  out.trace = std::regex_replace(read_file_bytes(trace), std::regex("buf [0-9a-f]{8}"), "buf ADDR");
  std::istringstream lines(out.r.err);
  const std::regex frame("^rq frame (\\d+): (\\d+) records hash ([0-9a-f]{16})");
  std::smatch m;
  for (std::string l; std::getline(lines, l);) {
    if (!l.compare(0, 9, "state vb ")) out.states.push_back(l);
    if (std::regex_search(l, m, frame)) out.hashes[std::stoi(m[1])] = m[3];
  }
  return out;
}

// The sortie frame (FRAME) of each vertical blank's state line.
std::map<int, int> frames_by_vblank(const std::vector<std::string>& states) {
  const std::regex line("^state vb (\\d+) fr (\\d+) ");
  std::map<int, int> out;
  std::smatch m;
  for (const std::string& l : states)
    if (std::regex_search(l, m, line)) out[std::stoi(m[1])] = std::stoi(m[2]);
  return out;
}

TEST(StageRunProcess, SyntheticStagePlaysToItsEndAndBackToTheMenu) {
  TempDir dir;
  SyntheticDiscOptions o;
  o.numbered = synthetic_game_numbered();
  // The garage's test run plays it: stage 176 with variant 1 of its object, character and event files.
  constexpr int kStage = SYNTH_TEST_RUN_STAGE, kBase = 10000 + 100 * kStage;
  for (auto& [number, bytes] : stgfix::stage_run_files(kStage, 1, 1, 1)) o.numbered[number] = bytes;
  const std::string image = build_synthetic_disc(dir.path(), o);

  // Where the stage's files lie, to name their reads in the trace.
  std::map<uint32_t, std::string> by_lsn;
  {
    LogCapture quiet;
    ASSERT_EQ(disc_open(image.c_str()), 0);
    for (int n : {kBase, kBase + 17, kBase + 33, kBase + 49, 6}) {
      NumberedSpot s;
      ASSERT_TRUE(synthetic_numbered_spot(o.numbered, n, &s));
      by_lsn[s.lsn] = std::to_string(n);
    }
    disc_close();
  }

  const SmokeReplay replay = smoke_replay(dir);
  const StageRun a = run(image, dir.file("a.txt"), replay);
  ASSERT_EQ(a.r.code, 0) << a.r.err;
  EXPECT_NE(a.r.err.find("video: exit after vblank " + std::to_string(kExitAfter)), std::string::npos) << a.r.err;
  EXPECT_EQ(a.r.err.find("pending: "), std::string::npos) << a.r.err;

  // The stage's files in the loader's order: the destroyable objects, the characters, the stage
  // block, the events, then the environment ball.
  std::vector<std::string> reads;
  std::istringstream in(a.trace);
  const std::regex read("^\\d+ EE sceCdRead lsn (\\d+) ");
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, m, read) && by_lsn.count(uint32_t(std::stoul(m[1]))))
      reads.push_back(by_lsn[uint32_t(std::stoul(m[1]))]);
  const std::vector<std::string> want = {std::to_string(kBase + 17), std::to_string(kBase + 33), std::to_string(kBase),
                                         std::to_string(kBase + 49), "6"};
  EXPECT_EQ(reads, want) << a.trace;

  // One state line per vertical blank; the sortie's frames run from its first vertical blank to
  // the mission's end and the termination, then the menu holds the last frame.
  ASSERT_EQ(a.states.size(), size_t(kExitAfter)) << a.r.err;
  const std::map<int, int> fr = frames_by_vblank(a.states);
  EXPECT_EQ(fr.at(kFirstSortieVblank - 1), 0);
  EXPECT_EQ(fr.at(kFirstSortieVblank), 1);
  EXPECT_EQ(fr.at(kExitAfter), kLastFrame);
  int mission_end = 0;
  for (const auto& [vb, f] : fr)
    if (f == stgfix::kStageRunEnd && !mission_end) mission_end = vb;
  EXPECT_EQ(mission_end, kMissionEndVblank);
  // The menu overlay again after the sortie's last frame.
  int menu_again = 0;
  {
    std::istringstream t(a.trace);
    const std::regex menu("^(\\d+) EE sceOpen cdrom0:\\\\OLMENU");
    for (std::string line; std::getline(t, line);)
      if (std::regex_search(line, m, menu)) menu_again = std::stoi(m[1]);
  }
  int last_frame_vb = 0;
  for (const auto& [vb, f] : fr)
    if (f == kLastFrame && !last_frame_vb) last_frame_vb = vb;
  EXPECT_GT(menu_again, last_frame_vb);
  EXPECT_LT(menu_again, kExitAfter);
  // The stage's map pieces and object are in the stage records.
  const std::string& mid = a.states[size_t(kFirstSortieVblank + 10)];
  EXPECT_NE(mid.find(" map 3:"), std::string::npos) << mid;
  EXPECT_NE(mid.find(" obj 1:"), std::string::npos) << mid;
  EXPECT_EQ(a.hashes.size(), size_t(kExitAfter));

  // A second run repeats the reads, every frame's records and every state line.
  const StageRun b = run(image, dir.file("b.txt"), replay);
  EXPECT_EQ(b.r.code, 0);
  EXPECT_EQ(b.trace, a.trace);
  EXPECT_EQ(b.hashes, a.hashes);
  EXPECT_EQ(b.states, a.states);
}

}  // namespace
