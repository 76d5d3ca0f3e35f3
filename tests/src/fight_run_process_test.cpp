// The armed mech against the fight disc's turrets: the smoke road to the garage's test run, whose
// sortie a sandbox event sends to the fight disc's mission stage instead. The mech's gun hits the
// turrets, the turrets fire; read back from the state dumps and repeated by a second run.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/smoke_replay.h"
#include "tests/support/state_dump.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/synthetic_fight.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/tempdir.h"
#include "tests/support/test_paths.h"
#include "yrbo_synthetic_path.h"

namespace {

// Sortie frame f is vertical blank vb(f).
constexpr int vb(int frame) { return SMOKE_SORTIE_VBLANK + frame - 1; }

// Pad buttons as the replay writes them, under the default digital key set.
constexpr uint16_t BOOST = 0x0040, FIRE = 0x0080;
struct Step {
  int frame;
  uint16_t buttons;
};
// A short jump (the test run starts with the weapons stowed; the landing takes the gun in hand),
// then the gun, held.
const std::vector<Step> kPilot = {{40, BOOST}, {48, 0}, {120, FIRE}, {180, 0}};
enum Mark : int { kStart = 2, kFiring = 168, kGunDone = 185, kEnd = 280 };
const std::vector<int> kMarks = {kStart, kFiring, kGunDone, kEnd};
constexpr int kExitAfter = vb(kEnd + 2);

// The smoke road with the rows above and the sandbox events that send the test run to the fight
// stage: the stage number held from the garage's yes until the sortie starts, and the sortie's
// type made a mission's (the combat record keeps mission and arena sorties only).
std::string fight_replay(const TempDir& dir, const std::string& name, std::string* card) {
  std::vector<SmokePadRow> rows;
  for (const Step& s : kPilot) rows.push_back({vb(s.frame), s.buttons});
  const SmokeReplay road = smoke_replay(dir, rows, name);
  *card = road.card;
  std::ostringstream r;
  r << "x " << SMOKE_TEST_RUN_VBLANK << " freeze 1 s32 g_nextstage.stage 0x" << std::hex << fightfix::kFightStage
    << std::dec << "\n";
  r << "x " << vb(1) << " unfreeze 1\n";
  r << "x " << vb(1) << " poke u8 s_sortie.type 0x0\n";
  return smoke_replay_with_events(dir, road, r.str(), name + "_fight.txt");
}

struct FightRun {
  ProcResult r;
  std::vector<std::string> states;
  std::map<int, std::string> hashes;
};

FightRun run(const TempDir& dir, const std::string& image, const std::string& name, bool dumps) {
  std::string card;
  const std::string rp = fight_replay(dir, name, &card);
  std::map<std::string, std::string> env = {
      {"YRBO_ISO", image},
      {"YRBO_MEMCARD", card},
      {"YRBO_RQ_HASH", "1"},
      {"YRBO_STATE_HASH", "1"},
      {"YRBO_STATE_FIELDS", std::string(yrbo_test_source_dir()) + "/port/statehash/fields.txt"}};
  if (dumps) {
    std::string list;
    for (int f : kMarks) list += (list.empty() ? "" : ",") + std::to_string(vb(f));
    env["YRBO_STATE_DUMP"] = list;
    env["YRBO_STATE_DUMP_DIR"] = dir.file(name + "/dump");
  }
  FightRun out;
  out.r = run_process(YRBO_SYNTHETIC_PROGRAM_PATH,
                      {"--headless", "--fast", "--exit-after", std::to_string(kExitAfter), "--replay", rp}, env);
  run_state_and_frame_hashes(out.r.err, &out.states, &out.hashes);
  return out;
}

TEST(FightRunProcess, MechAndTurretsFireAtEachOtherOnTheFightStage) {
  TempDir dir;
  SyntheticDiscOptions o;
  o.numbered = synthetic_game_numbered();
  o.fight = true;
  const std::string image = build_synthetic_disc(dir.path(), o);

  const FightRun a = run(dir, image, "a", true);
  ASSERT_EQ(a.r.code, 0) << a.r.err;
  EXPECT_EQ(a.r.err.find("pending: "), std::string::npos) << a.r.err;
  ASSERT_EQ(a.states.size(), size_t(kExitAfter)) << a.r.err;
  ASSERT_NE(a.states[size_t(vb(1) - 1)].find(" fr 1 "), std::string::npos) << a.states[size_t(vb(1) - 1)];

  std::map<int, StateDump> at;
  for (int f : kMarks) {
    at.emplace(f, StateDump(dir.file("a/dump"), vb(f)));
    ASSERT_FALSE(at.at(f).empty()) << "frame " << f;
  }
  const StateDump &start = at.at(kStart), &end = at.at(kEnd);
  // The fight stage's turrets are up, at full hit points.
  EXPECT_EQ(start.integer("EnemyNum"), fightfix::kTurrets);
  EXPECT_EQ(start.integer("s_sortie.stage"), fightfix::kFightStage);
  long full = 0, left = 0;
  for (long hp : start.values("enemy", ".hp")) full += hp;
  for (long hp : end.values("enemy", ".hp")) left += hp;
  EXPECT_EQ(full, fightfix::kTurrets * fightfix::kTurretArmour);
  // The gun fired while its key was held: its shots flew (the mech's projectiles, owner type 2)
  // and hit the turrets, each hit taking off the gun's damage.
  const int shots = start.integer("g_rk[0].asmp.weapon[0].ammo") - end.integer("g_rk[0].asmp.weapon[0].ammo");
  EXPECT_GE(shots, 5);
  // (A projectile's owner word: the owner type in bits 0-1, its index above.)
  const auto shots_of = [&at](int f, long type) {
    int n = 0;
    for (long owner : at.at(f).values("spells", ".owner")) n += (owner & 3) == type;
    return n;
  };
  EXPECT_GT(shots_of(kFiring, 2), 0);
  EXPECT_LT(left, full);
  EXPECT_EQ((full - left) % fightfix::kGunDamage, 0);
  EXPECT_LE((full - left) / fightfix::kGunDamage, shots);
  // The turrets fired back (their projectiles, owner type 1, in flight).
  int turret_shots = 0;
  for (int f : kMarks) turret_shots += shots_of(f, 1);
  EXPECT_GT(turret_shots, 0);
  // The projectiles' bodies and the flashes of their hits are effects in play.
  EXPECT_GT(at.at(kGunDone).values("magics", ".state").size(), at.at(kEnd).values("magics", ".state").size());

  // A second run repeats every frame's records and every state line.
  const FightRun b = run(dir, image, "b", false);
  EXPECT_EQ(b.r.code, 0) << b.r.err;
  EXPECT_EQ(b.hashes, a.hashes);
  EXPECT_EQ(b.states, a.states);
}

}  // namespace
