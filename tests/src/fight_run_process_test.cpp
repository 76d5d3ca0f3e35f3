// The armed mech against the fight disc's turrets: the smoke road to the garage's test run, whose
// sortie sandbox events send to the fight disc's mission stage instead. The mission's script turns
// the gauges on; the mech's gun hits the turrets, its launcher locks on and fires its missiles, the
// turrets fire back, the walker walks up, turns to the mech and fires, and the hits heat up the
// turrets and the mech; read back from the state dumps and repeated by a second run.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pilot_mech.h"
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

// Sortie frames read back from the state dumps: the start, the jump's boost, the gun firing, the
// gun done, the walker's second burst in flight, the launcher's locks held (before its trigger) and
// the end, after its missiles hit.
enum Mark : int { kStart = 2, kBoosting = 44, kFiring = 150, kGunDone = 165, kWalkerFiring = 196, kLocked = 239, kEnd = 285 };
const std::vector<int> kMarks = {kStart, kBoosting, kFiring, kGunDone, kWalkerFiring, kLocked, kEnd};
constexpr int kExitAfter = vb(kEnd + 2);

// The smoke road with the mission pilot's rows in the garage's test run, which the mission events
// send to the fight stage.
std::string fight_replay(const TempDir& dir, const std::string& name, std::string* card) {
  std::vector<SmokePadRow> rows;
  for (const fightfix::PadStep& s : fightfix::mission_pilot()) rows.push_back({vb(s.frame), s.buttons});
  const SmokeReplay road = smoke_replay(dir, rows, name);
  *card = road.card;
  return smoke_replay_with_events(dir, road, fightfix::mission_events(SMOKE_TEST_RUN_VBLANK, vb(1)),
                                  name + "_fight.txt");
}

// The live projectiles of a state dump by slot: owner word, frame counter and height.
struct Shot {
  long owner = 0, frame = 0;
  double y = 0.0;
};
std::map<int, Shot> spells_of(const StateDump& d) {
  std::map<int, Shot> out;
  std::istringstream in(d.text());
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("spells [", 0) != 0) continue;
    const int n = std::stoi(l.substr(8));
    const size_t eq = l.find(" = "), paren = l.find('(');
    if (eq == std::string::npos) continue;
    if (l.find("].owner = ") != std::string::npos) out[n].owner = std::stol(l.substr(eq + 3));
    else if (l.find("].frame = ") != std::string::npos) out[n].frame = std::stol(l.substr(eq + 3));
    else if (l.find("].pos[1] = ") != std::string::npos && paren != std::string::npos)
      out[n].y = std::stod(l.substr(paren + 1));
  }
  return out;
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

// Field `field` ("pos[0]") of stage character model n in a dump, as a float.
double chr_value(const StateDump& d, int n, const std::string& field) {
  const std::string key = "\nchr [" + std::to_string(n) + "]." + field + " = ";
  const size_t at = d.text().find(key);
  if (at == std::string::npos) return NAN;
  const size_t paren = d.text().find('(', at + key.size());
  return std::stod(d.text().substr(paren + 1));
}

TEST(FightRunProcess, MechAndTurretsFightOnTheFightStageWithTheGaugesOn) {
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
  // The fight stage's turrets and its walker are up, at full hit points.
  EXPECT_EQ(start.integer("EnemyNum"), fightfix::kTurrets + 1);
  EXPECT_EQ(start.integer("s_sortie.stage"), fightfix::kFightStage);
  long full = 0, left = 0;
  for (long hp : start.values("enemy", ".hp")) full += hp;
  for (long hp : end.values("enemy", ".hp")) left += hp;
  EXPECT_EQ(full, fightfix::kTurrets * fightfix::kTurretArmour + fightfix::kWalkerArmour);

  // The mission's script turned the gauges on, and the lock sight drew (it loads its sight
  // textures when it first draws).
  EXPECT_EQ(at.at(kBoosting).integer("MyI.hudOn"), 1);
  EXPECT_GE(at.at(kFiring).integer("CurSightType"), 0);

  // The gun fired while its key was held: its shots flew (the mech's projectiles, owner type 2).
  const int shots = start.integer("g_rk[0].asmp.weapon[0].ammo") - end.integer("g_rk[0].asmp.weapon[0].ammo");
  EXPECT_GE(shots, 5);
  // (A projectile's owner word: the owner type in bits 0-1, its index above.)
  const auto shots_of = [&at](int f, long type) {
    int n = 0;
    for (long owner : at.at(f).values("spells", ".owner")) n += (owner & 3) == type;
    return n;
  };
  EXPECT_GT(shots_of(kFiring, 2), 0);

  // The launcher (weapon record 2) locked on while in hand: both its locks held before the
  // trigger, and the trigger sent a missile for each, which hit: after the gun stopped, the
  // turrets lost the missiles' damage and nothing else.
  EXPECT_EQ(at.at(kLocked).integer("g_rk[0].lock.locked_shots"), pilotfix::kMissileLocks);
  const int missiles =
      start.integer("g_rk[0].asmp.weapon[2].ammo") - end.integer("g_rk[0].asmp.weapon[2].ammo");
  EXPECT_EQ(at.at(kLocked).integer("g_rk[0].asmp.weapon[2].ammo"), pilotfix::kMissileAmmo);
  EXPECT_EQ(missiles, pilotfix::kMissileLocks);
  long locked_left = 0;
  for (long hp : at.at(kLocked).values("enemy", ".hp")) locked_left += hp;
  EXPECT_EQ(locked_left - left, missiles * fightfix::kMissileDamage);

  // Hits took off the gun's and the missiles' damage (a missile's is five gun hits').
  EXPECT_LT(left, full);
  EXPECT_EQ((full - left) % fightfix::kGunDamage, 0);
  EXPECT_LE(full - left, shots * fightfix::kGunDamage + missiles * fightfix::kMissileDamage);
  // The turrets fired back (their projectiles, owner type 1, in flight).
  int turret_shots = 0;
  for (int f : kMarks) turret_shots += shots_of(f, 1);
  EXPECT_GT(turret_shots, 0);
  // They shoot from their barrels' markers, not from their feet: their first shots, a frame or so
  // out at the start, fly at about the marker's height (the mech's centre, where they aim, is a
  // little higher still).
  int young = 0;
  for (const auto& [n, shot] : spells_of(start)) {
    if ((shot.owner & 3) != 1 || (shot.owner >> 2) >= fightfix::kTurrets || shot.frame > 2) continue;
    ++young;
    EXPECT_NEAR(shot.y, fightfix::kTurretMuzzle[1], 0.5) << "projectile " << n << " at frame " << shot.frame;
  }
  EXPECT_GT(young, 0);

  // The walker (the stage's fifth character) walked up towards the mech from where it stood,
  // turning to face it, and fired at it: its shots (owner type 1, enemy 4) in flight.
  constexpr int kWalker = fightfix::kTurrets;
  const auto from_mech = [](const StateDump& d) {
    return std::hypot(chr_value(d, kWalker, "pos[0]"), chr_value(d, kWalker, "pos[2]"));
  };
  EXPECT_FLOAT_EQ(chr_value(start, kWalker, "pos[0]"), fightfix::kWalkerAt[0]);
  EXPECT_FLOAT_EQ(chr_value(start, kWalker, "pos[2]"), fightfix::kWalkerAt[1]);
  EXPECT_LT(from_mech(end), from_mech(start) - 15.0);
  EXPECT_GT(std::fabs(chr_value(end, kWalker, "rot[1]") - chr_value(start, kWalker, "rot[1]")), 1.0);
  int walker_shots = 0;
  for (long owner : at.at(kWalkerFiring).values("spells", ".owner")) walker_shots += owner == (kWalker << 2 | 1);
  EXPECT_GT(walker_shots, 0);

  // Heat: the missiles' hits heated a turret well above the gauge's floor (1), where the heat of
  // the frames without hits brings it back; the mech warmed up from its start.
  const std::vector<long> heat = end.values("enemy", ".heat");
  ASSERT_EQ(heat.size(), size_t(fightfix::kTurrets + 1));
  EXPECT_GT(*std::max_element(heat.begin(), heat.end()), fightfix::kMissileHeat / 2);
  for (long h : start.values("enemy", ".heat")) EXPECT_EQ(h, 1);
  EXPECT_GT(at.at(kBoosting).value("g_rk[0].temperature"), start.value("g_rk[0].temperature"));

  // The projectiles' bodies and the flashes of their hits are effects in play.
  EXPECT_GT(at.at(kGunDone).values("magics", ".state").size(), 0u);

  // A second run repeats every frame's records and every state line.
  const FightRun b = run(dir, image, "b", false);
  EXPECT_EQ(b.r.code, 0) << b.r.err;
  EXPECT_EQ(b.hashes, a.hashes);
  EXPECT_EQ(b.states, a.states);
}

}  // namespace
