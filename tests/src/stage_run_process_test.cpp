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
#include "tests/support/test_paths.h"
#include "yrbo_synthetic_path.h"

namespace {

// Pinned from the run's output: its last vertical blank, the vertical blank of the sortie's first
// frame and the sortie's last valid frame (the mission ends at the event's frame 300, then the
// termination's frames).
constexpr int kExitAfter = SMOKE_SORTIE_VBLANK + 990;
constexpr int kFirstSortieVblank = SMOKE_SORTIE_VBLANK;
constexpr int kLastFrame = 841;
// The vertical blank of the event's frame 300, where the mission ends, and of its frame 60, where
// its message job runs.
constexpr int kMissionEndVblank = kFirstSortieVblank + 299;
constexpr int kMessageVblank = kFirstSortieVblank + stgfix::kStageRunMessageFrame - 1;
// The event button goes down 81 vertical blanks into the sortie with the door ahead; the door takes
// its slot four vertical blanks later (the pad device's delay), opens over 30 frames, stays open 60,
// closes over 30 and frees its slot.
constexpr int kEventButtonVblank = kFirstSortieVblank + 81;
constexpr int kDoorOpensVblank = kEventButtonVblank + 4;
constexpr int kDoorFreedVblank = kDoorOpensVblank + 30 + 60 + 30 + 1;
// The destroyable objects' display flags change where the first destructible starts breaking
// (the mech touches it in the sortie's first frame), where its destruction motion has ended and
// it is hidden and destroyed, and likewise for the second one, which the first sets off 150 frames
// after it broke.
const std::vector<int> kDestructibleVblanks = {kFirstSortieVblank, kFirstSortieVblank + 4, kFirstSortieVblank + 15,
                                               kFirstSortieVblank + 154, kFirstSortieVblank + 164};
// The second destructible's script changes the stage conditions over 60 frames: 61 steps from
// the frame it breaks, then the change's end.
constexpr int kConditionFrom = kFirstSortieVblank + 154, kConditionTo = kConditionFrom + 61;
// Record-list hashes of the sortie's first frame, its frame 120 and the mission's end.
const std::map<int, std::string> kPinnedHashes = {{kFirstSortieVblank, "78c04cc64805fe30"},
                                                  {kFirstSortieVblank + 119, "707b437a5ce08192"},
                                                  {kMissionEndVblank, "c8f66c404c01dfdf"}};

struct StageRun {
  ProcResult r;
  std::string trace;
  std::vector<std::string> states;
  std::map<int, std::string> hashes;  // every vblank's record-list hash
};

// The smoke road; in the sortie the pad presses the event button (0x0020) for six vertical blanks
// while the mech faces the door.
const std::vector<SmokePadRow> kSortieRows = {{kEventButtonVblank, 0x0020}, {kEventButtonVblank + 6, 0x0000}};

// With dump_dir, the state of the vertical blank after the door took its slot is dumped there.
StageRun run(const std::string& image, const std::string& trace, const SmokeReplay& replay,
             const std::string& dump_dir = "") {
  StageRun out;
  std::map<std::string, std::string> env = {
      {"YRBO_ISO", image},
      {"YRBO_MEMCARD", replay.card},
      {"YRBO_DISC_TRACE", trace},
      {"YRBO_RQ_HASH", "1"},
      {"YRBO_STATE_HASH", "1"},
      {"YRBO_STATE_FIELDS", std::string(yrbo_test_source_dir()) + "/port/statehash/fields.txt"}};
  if (!dump_dir.empty()) {
    env["YRBO_STATE_DUMP"] = std::to_string(kDoorOpensVblank + 1);
    env["YRBO_STATE_DUMP_DIR"] = dump_dir;
  }
  out.r = run_process(YRBO_SYNTHETIC_PROGRAM_PATH,
                      {"--headless", "--fast", "--exit-after", std::to_string(kExitAfter), "--replay", replay.path}, env);
  // The host's buffer addresses masked: the overlay loader reads into a buffer of the host's heap.
  out.trace = std::regex_replace(read_file_bytes(trace), std::regex("buf [0-9a-f]{8}"), "buf ADDR");
  out.trace = std::regex_replace(out.trace, std::regex("sceRead (\\d+) [0-9a-f]{8}"), "sceRead $1 ADDR");
  run_state_and_frame_hashes(out.r.err, &out.states, &out.hashes);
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

// One area's hash in each vertical blank's state line.
std::map<int, std::string> area_by_vblank(const std::vector<std::string>& states, const std::string& area) {
  const std::regex line("^state vb (\\d+) .* " + area + " (\\S+)( |$)");
  std::map<int, std::string> out;
  std::smatch m;
  for (const std::string& l : states)
    if (std::regex_search(l, m, line)) out[std::stoi(m[1])] = m[2];
  return out;
}

// The vertical blanks in [from, to] whose hash differs from the one before.
std::vector<int> changes(const std::map<int, std::string>& by_vblank, int from, int to) {
  std::vector<int> out;
  for (int vb = from; vb <= to; ++vb)
    if (by_vblank.at(vb) != by_vblank.at(vb - 1)) out.push_back(vb);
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

  const SmokeReplay replay = smoke_replay(dir, kSortieRows);
  const StageRun a = run(image, dir.file("a.txt"), replay, dir.file("dump"));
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
  // The stage's map pieces, objects and destroyable objects are in the stage records.
  const std::string& mid = a.states[size_t(kFirstSortieVblank + 10)];
  EXPECT_NE(mid.find(" map 4:"), std::string::npos) << mid;
  EXPECT_NE(mid.find(" obj 5:"), std::string::npos) << mid;
  EXPECT_NE(mid.find(" dobj 3:"), std::string::npos) << mid;
  EXPECT_EQ(a.hashes.size(), size_t(kExitAfter));
  for (const auto& [vb, hash] : kPinnedHashes) EXPECT_EQ(a.hashes.at(vb), hash) << "vblank " << vb;

  // What the stage's gimmicks, door, destructibles, script and event did, and when.
  const std::map<int, std::string> door = area_by_vblank(a.states, "door");
  ASSERT_EQ(door.size(), size_t(kExitAfter)) << mid;
  const std::vector<int> door_moves = changes(door, kFirstSortieVblank, last_frame_vb);
  ASSERT_FALSE(door_moves.empty());
  EXPECT_EQ(door_moves.front(), kDoorOpensVblank);
  EXPECT_EQ(door_moves.back(), kDoorFreedVblank);
  EXPECT_EQ(door.at(kDoorFreedVblank), door.at(kFirstSortieVblank)) << "the door's slot is freed";
  const std::map<int, std::string> dobj = area_by_vblank(a.states, "dobj_state");
  EXPECT_EQ(changes(dobj, kFirstSortieVblank, last_frame_vb), kDestructibleVblanks);
  const std::map<int, std::string> env = area_by_vblank(a.states, "stage_env");
  std::vector<int> want_env = {kFirstSortieVblank};  // the marker lights come on
  for (int vb = kConditionFrom; vb <= kConditionTo; ++vb) want_env.push_back(vb);
  EXPECT_EQ(changes(env, kFirstSortieVblank, last_frame_vb), want_env);
  const std::vector<int> want_jobs = {kMessageVblank, kMissionEndVblank};
  EXPECT_EQ(changes(area_by_vblank(a.states, "evmng_jobs"), kFirstSortieVblank, last_frame_vb), want_jobs);
  // The turning model turns every frame; the gimmick records change while the elevator counts the
  // mech's frames on it and travels.
  const std::map<int, std::string> objs = area_by_vblank(a.states, "obj");
  EXPECT_NE(objs.at(kFirstSortieVblank + 20), objs.at(kFirstSortieVblank + 21));
  const std::map<int, std::string> gimk = area_by_vblank(a.states, "gimmick");
  EXPECT_NE(gimk.at(kFirstSortieVblank + 50), gimk.at(kFirstSortieVblank + 51));
  // The door's slot and the gimmick records are read by their types: the pointers to the door's
  // model and to its entry of the door table count by what they name, never by where the build
  // placed them.
  {
    const std::string dump = read_file_bytes(dir.file("dump") + "/state_" + std::to_string(kDoorOpensVblank + 1) + ".txt");
    std::map<std::string, std::string> field;
    std::istringstream t(dump);
    const std::regex entry("^(door|gimmick) (\\S+) = (.*)$");
    for (std::string line; std::getline(t, line);)
      if (std::regex_search(line, m, entry)) field[m[1].str() + " " + m[2].str()] = m[3];
    const std::regex number("[0-9]+");
    ASSERT_TRUE(field.count("door s_pDoor->[0].model")) << dump.substr(0, 4000);
    EXPECT_EQ(field.at("door s_pDoor->[0].state"), "1");
    EXPECT_EQ(field.at("door s_pDoor->[0].model").rfind("objmodels:", 0), 0u) << field.at("door s_pDoor->[0].model");
    EXPECT_FALSE(std::regex_match(field.at("door s_pDoor->[0].type"), number)) << field.at("door s_pDoor->[0].type");
    ASSERT_TRUE(field.count("gimmick s_pGimk->[0].model")) << dump.substr(0, 4000);
    EXPECT_FALSE(std::regex_match(field.at("gimmick s_pGimk->[0].model"), number));
  }

  // A second run repeats the reads, every frame's records and every state line.
  const StageRun b = run(image, dir.file("b.txt"), replay);
  EXPECT_EQ(b.r.code, 0);
  EXPECT_EQ(b.trace, a.trace);
  EXPECT_EQ(b.hashes, a.hashes);
  EXPECT_EQ(b.states, a.states);
}

}  // namespace
