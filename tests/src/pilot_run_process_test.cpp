// The stage run's armed mech piloted through its test-run sortie by a version-3 replay: walk, turn,
// dash, jump and land, the gun, the missile launcher, the side booster and a blade lunge into a
// destructible. Read back from the state dumps and repeated by a second run.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "src/event/gimk.h"
#include "src/rk/rkact.h"
#include "tests/support/pilot_mech.h"
#include "tests/support/process.h"
#include "tests/support/smoke_replay.h"
#include "tests/support/state_dump.h"
#include "tests/support/stage_run.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/tempdir.h"
#include "tests/support/test_paths.h"
#include "yrbo_synthetic_path.h"

namespace {

// The vertical blank of the sortie's frame 1 on the smoke road; sortie frame f is vertical blank
// kFirstSortieVblank + f - 1.
constexpr int kFirstSortieVblank = SMOKE_SORTIE_VBLANK;
constexpr int vb(int frame) { return kFirstSortieVblank + frame - 1; }
// The run ends shortly after the mission's end (the event's frame 300).
constexpr int kExitAfter = vb(stgfix::kStageRunEnd + 10);

// Pad buttons as the replay writes them, under the default digital key set.
constexpr uint16_t FORWARD = 0x1000, TURN_RIGHT = 0x2000, BOOST = 0x0040, FIRE = 0x0080, CHANGE = 0x0010,
                   LEFT_HAND = 0x0020, EXTENSION = 0x0200;
// From sortie frame `frame` on the pad holds `buttons`.
struct Step {
  int frame;
  uint16_t buttons;
};
const std::vector<Step> kPilot = {
    {31, FORWARD},          // walk
    {51, TURN_RIGHT},       // turn
    {61, FORWARD | BOOST},  // dash
    {81, 0},
    {96, BOOST},  // jump, then fall and land
    {104, 0},
    {165, FIRE},  // the gun, held
    {186, 0},
    {187, CHANGE},  // the missile launcher
    {188, 0},
    {190, FIRE},  // no lock: no missile leaves
    {201, 0},
    {205, EXTENSION},  // the side booster
    {206, 0},
    {240, LEFT_HAND},  // the blade: the lunge runs into the third destructible
    {241, 0},
};
// Part ids of the gun and the blade.
constexpr int kGunId = 11001, kBladeId = 12001;
// Sortie frames read back from the state dumps.
enum Mark : int {
  kStanding = 31, kWalked = 51, kTurned = 61, kDashed = 95, kInTheAir = 110, kLanded = 164, kGunDone = 186,
  kMissileDone = 204, kBoosted = 222, kLunging = 250, kEnd = 295
};
const std::vector<int> kMarks = {kStanding, kWalked,  kTurned,  kDashed,   kInTheAir, kLanded,
                                 kGunDone,  kMissileDone, kBoosted, kLunging, kEnd};

// Record-list hashes of chosen sortie frames: the first, in the air, the lunge (the lists carry
// the mech's and the stage's models as the model program drew them).
const std::map<int, std::string> kPinnedHashes = {
    {1, "78c04cc64805fe30"}, {kInTheAir, "a2778d3614e73967"}, {kLunging, "2f138908791ff819"}};

// The smoke road with the pilot's rows in the sortie, and its sandbox events: the mech's AP held
// from its first frame, and the sortie's type made a mission's (the combat record keeps mission and
// arena sorties only).
std::string pilot_replay(const TempDir& dir, const std::string& name, std::string* card) {
  std::vector<SmokePadRow> rows;
  for (const Step& s : kPilot) rows.push_back({vb(s.frame), s.buttons});
  const SmokeReplay road = smoke_replay(dir, rows, name);
  *card = road.card;
  std::ostringstream r;
  r << "x " << vb(1) << " freeze 1 s32 g_rk[0].ap 0x3e80\n";
  r << "x " << vb(1) << " poke u8 s_sortie.type 0x0\n";
  return smoke_replay_with_events(dir, road, r.str(), name + "_pilot.txt");
}

struct PilotRun {
  ProcResult r;
  std::vector<std::string> states;
  std::map<int, std::string> hashes;  // every vblank's record-list hash
};

PilotRun run(const TempDir& dir, const std::string& image, const std::string& name, const std::string& dumps) {
  std::string card;
  const std::string rp = pilot_replay(dir, name, &card);
  std::map<std::string, std::string> env = {
      {"YRBO_ISO", image},
      {"YRBO_MEMCARD", card},
      {"YRBO_RQ_HASH", "1"},
      {"YRBO_STATE_HASH", "1"},
      {"YRBO_STATE_FIELDS", std::string(yrbo_test_source_dir()) + "/port/statehash/fields.txt"}};
  if (!dumps.empty()) {
    env["YRBO_STATE_DUMP"] = dumps;
    env["YRBO_STATE_DUMP_DIR"] = dir.file(name + "/dump");
  }
  PilotRun out;
  out.r = run_process(YRBO_SYNTHETIC_PROGRAM_PATH,
                      {"--headless", "--fast", "--exit-after", std::to_string(kExitAfter), "--replay", rp}, env);
  run_state_and_frame_hashes(out.r.err, &out.states, &out.hashes);
  return out;
}

double planar(const StateDump& a, const StateDump& b) {
  return std::hypot(b.value("g_rk[0].pos[0]") - a.value("g_rk[0].pos[0]"),
                    b.value("g_rk[0].pos[2]") - a.value("g_rk[0].pos[2]"));
}

TEST(PilotRunProcess, ArmedMechWalksJumpsFiresBoostsAndLungesThroughItsSortie) {
  TempDir dir;
  SyntheticDiscOptions o;
  o.numbered = synthetic_game_numbered();
  // The garage's test run plays it: stage 176 with variant 1 of its object, character and event files.
  for (auto& [number, bytes] : stgfix::stage_run_files(SYNTH_TEST_RUN_STAGE, 1, 1, 1)) o.numbered[number] = bytes;
  const std::string image = build_synthetic_disc(dir.path(), o);

  std::string dumps;
  for (int f : kMarks) dumps += (dumps.empty() ? "" : ",") + std::to_string(vb(f));
  const PilotRun a = run(dir, image, "a", dumps);
  ASSERT_EQ(a.r.code, 0) << a.r.err;
  EXPECT_EQ(a.r.err.find("pending: "), std::string::npos) << a.r.err;
  EXPECT_NE(a.r.err.find("sandbox: @" + std::to_string(vb(1)) + " poke u8 s_sortie.type = 0x0"), std::string::npos)
      << a.r.err;
  ASSERT_EQ(a.states.size(), size_t(kExitAfter)) << a.r.err;
  // The sortie starts where the road puts it.
  ASSERT_NE(a.states[size_t(vb(1) - 1)].find(" fr 1 "), std::string::npos) << a.states[size_t(vb(1) - 1)];

  std::map<int, StateDump> at;
  for (int f : kMarks) {
    at.emplace(f, StateDump(dir.file("a/dump"), vb(f)));
    ASSERT_FALSE(at.at(f).empty()) << "frame " << f;
  }
  const auto v = [&at](int f, const std::string& name) { return at.at(f).value(name); };
  const auto action = [&at](int f) { return at.at(f).integer("g_rk[0].action"); };
  const double floor = v(kStanding, "g_rk[0].pos[1]");

  // Walk, turn on the spot, dash further than the walk went, jump well above the floor and land.
  EXPECT_GT(planar(at.at(kStanding), at.at(kWalked)), 3.0);
  EXPECT_LT(planar(at.at(kWalked), at.at(kTurned)), 2.0);
  EXPECT_GT(std::fabs(v(kTurned, "g_rk[0].rot[1]") - v(kWalked, "g_rk[0].rot[1]")), 0.5);
  EXPECT_EQ(action(kDashed), RKACT_DASH);
  EXPECT_GT(planar(at.at(kTurned), at.at(kDashed)), 1.5 * planar(at.at(kStanding), at.at(kWalked)));
  EXPECT_EQ(action(kInTheAir), RKACT_FLY);
  EXPECT_LT(v(kInTheAir, "g_rk[0].pos[1]"), floor - 5.0);  // y points down
  EXPECT_EQ(action(kLanded), RKACT_STOP);
  EXPECT_EQ(v(kLanded, "g_rk[0].pos[1]"), v(kGunDone, "g_rk[0].pos[1]"));

  // The gun (weapon record 0) fired while its key was held; the launcher (record 2, the right
  // back) was selected but, with no lock, kept its missiles.
  const int gun_before = at.at(kLanded).integer("g_rk[0].asmp.weapon[0].ammo");
  EXPECT_EQ(gun_before, pilotfix::kGunAmmo);
  // (The pad device's delay lets the last shot leave a few frames after the key.)
  const int gun_shots = gun_before - at.at(kMissileDone).integer("g_rk[0].asmp.weapon[0].ammo");
  EXPECT_GE(gun_shots, 3);
  EXPECT_EQ(at.at(kMissileDone).integer("g_rk[0].asmp.weapon[2].ammo"), pilotfix::kMissileAmmo);
  EXPECT_NE(at.at(kMissileDone).integer("g_rk[0].weapon_sel[0]"), at.at(kGunDone).integer("g_rk[0].weapon_sel[0]"));

  // The side booster pushed the standing mech sideways; then the blade's lunge.
  EXPECT_GT(planar(at.at(kMissileDone), at.at(kBoosted)), 5.0);
  EXPECT_EQ(action(kLunging), RKACT_GNDBLADE);

  // The third destructible broke at the lunge's touch: hidden and destroyed at the end, counted in
  // the statistics and marked in the destroyed-object memory; the AP held all along.
  const std::string flags = "[" + std::to_string(stgfix::kRunLungeTarget) + "].disp_flags";
  EXPECT_EQ(at.at(kBoosted).integer(flags) & GIMK_MDL_DESTROYED, 0);
  EXPECT_NE(at.at(kEnd).integer(flags) & GIMK_MDL_DESTROYED, 0);
  for (int f : kMarks) EXPECT_EQ(at.at(f).integer("g_rk[0].ap"), 16000) << "frame " << f;
  const StateDump& end = at.at(kEnd);
  const int slot = end.integer("s_DobjMid2Did[" + std::to_string(stgfix::kStageRunLungeTargetModel) + "]");
  EXPECT_GT(slot, 0);
  int counted = 0;
  for (int set = 0; set < 3; ++set)
    counted += end.integer("s_DestCntDobj[" + std::to_string(set) + "][" + std::to_string(slot) + "]");
  EXPECT_EQ(counted, 1);
  const int mark = (stgfix::kStageRunLogicalStage - 1) * 64 + stgfix::kStageRunLungeTargetSlot - 1;
  EXPECT_EQ(at.at(kBoosted).integer("s_dmem[" + std::to_string(mark) + "]"), 0);
  EXPECT_NE(end.integer("s_dmem[" + std::to_string(mark) + "]"), 0);

  // The combat record: the gun's shots as its rounds went, one blade swing under the left-hand
  // part's id, nothing for the launcher.
  std::map<int, int> shots;
  for (int i = 0; i < 10; ++i) {
    const std::string e = "s_CombatRecord.weapon[" + std::to_string(i) + "].";
    if (const int id = end.integer(e + "id")) shots[id] = end.integer(e + "shots");
  }
  const std::map<int, int> want_shots = {{kGunId, gun_shots}, {kBladeId, 1}};
  EXPECT_EQ(shots, want_shots);

  for (const auto& [frame, hash] : kPinnedHashes) EXPECT_EQ(a.hashes.at(vb(frame)), hash) << "frame " << frame;

  // A second run repeats every frame's records and every state line.
  const PilotRun b = run(dir, image, "b", "");
  EXPECT_EQ(b.r.code, 0) << b.r.err;
  EXPECT_EQ(b.hashes, a.hashes);
  EXPECT_EQ(b.states, a.states);
}

}  // namespace
