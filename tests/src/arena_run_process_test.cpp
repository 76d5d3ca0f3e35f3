// The arena road's match (the smoke road with an arena match, on a disc with the fight data): from
// the arena top a search for an opponent of the player's class, the match against the generated
// computer pilot it finds (both mechs fire, and the player's gun wins the exchange of fire), the
// result's settlement and the save to the card after it. Read back
// from the state dumps and repeated by a second run, which leaves the same card.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "src/main/sortie.h"
#include "tests/support/menu_data.h"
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
// Sortie frames read back: standing at the start, the exchange of fire (a frame in it with both
// mechs hit, and two after the opponent's fall while the player walks on), and long after the fall.
enum Mark : int { kStart = 2, kFiring = 170, kFiring2 = 148, kExchanged = SMOKE_ARENA_EXCHANGED, kWon = 400 };
const std::vector<int> kFrames = {kStart, kFiring, kFiring2, kExchanged, kWon};
// The menus before the match and the result page after it has settled.
constexpr int kBefore = SMOKE_ARENA_SORTIE_VBLANK - 200;
constexpr int kSettled = SMOKE_SORTIE_VBLANK + SMOKE_ARENA_TOP + SMOKE_ARENA_RESULT;
// The save's done message, and the top menu back after the save.
constexpr int kSaved = SMOKE_SORTIE_VBLANK + SMOKE_ARENA_CIRCLE + SMOKE_ARENA_LEN + SMOKE_SAVE_DONE;
constexpr int kExitAfter = SMOKE_SORTIE_VBLANK + SMOKE_ARENA_CIRCLE + SMOKE_ARENA_LEN + SMOKE_SAVE_LEN;

struct ArenaRun {
  ProcResult r;
  std::string card;
  std::vector<std::string> states;
  std::map<int, std::string> hashes;
};

ArenaRun run(const TempDir& dir, const std::string& image, const std::string& name, bool dumps) {
  const SmokeReplay road = smoke_replay(dir, {}, name, 0, true);
  std::map<std::string, std::string> env = {
      {"YRBO_ISO", image},
      {"YRBO_MEMCARD", road.card},
      {"YRBO_RQ_HASH", "1"},
      {"YRBO_STATE_HASH", "1"},
      {"YRBO_STATE_FIELDS", std::string(yrbo_test_source_dir()) + "/port/statehash/fields.txt"}};
  if (dumps) {
    std::string list = std::to_string(kBefore) + "," + std::to_string(kSettled) + "," + std::to_string(kSaved);
    for (int f : kFrames) list += "," + std::to_string(vb(f));
    env["YRBO_STATE_DUMP"] = list;
    env["YRBO_STATE_DUMP_DIR"] = dir.file(name + "/dump");
  }
  ArenaRun out;
  out.card = road.card;
  out.r = run_process(YRBO_SYNTHETIC_PROGRAM_PATH,
                      {"--headless", "--fast", "--exit-after", std::to_string(kExitAfter), "--replay", road.path},
                      env);
  run_state_and_frame_hashes(out.r.err, &out.states, &out.hashes);
  return out;
}

std::string opponent_name(const StateDump& d) {
  std::string n;
  for (int i = 0; i < 26; ++i) {
    const int c = d.integer("MenuMng.arenaOpponent.name[" + std::to_string(i) + "]");
    if (c <= 0) break;
    n += char(c);
  }
  return n;
}
int u16_of_flag(const StateDump& d, int at) {
  return d.integer("MenuMng.arenaOpponent.flag[" + std::to_string(at) + "]") |
         d.integer("MenuMng.arenaOpponent.flag[" + std::to_string(at + 1) + "]") << 8;
}

TEST(ArenaRunProcess, TheMatchAgainstAGeneratedPilotIsFoughtSettledAndSaved) {
  TempDir dir;
  SyntheticDiscOptions o;
  o.fight = true;
  const std::string image = build_synthetic_disc(dir.path(), o);

  const ArenaRun a = run(dir, image, "a", true);
  ASSERT_EQ(a.r.code, 0) << a.r.err;
  EXPECT_EQ(a.r.err.find("pending: "), std::string::npos) << a.r.err;
  ASSERT_EQ(a.states.size(), size_t(kExitAfter)) << a.r.err;
  ASSERT_NE(a.states[size_t(vb(1) - 1)].find(" fr 1 "), std::string::npos) << a.states[size_t(vb(1) - 1)];

  const std::string d = dir.file("a/dump");
  const StateDump before(d, kBefore), settled(d, kSettled), saved(d, kSaved);
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(settled.empty());
  ASSERT_FALSE(saved.empty());
  std::map<int, StateDump> at;
  for (int f : kFrames) {
    at.emplace(f, StateDump(d, vb(f)));
    ASSERT_FALSE(at.at(f).empty()) << "frame " << f;
  }
  const StateDump &start = at.at(kStart), &exchanged = at.at(kExchanged), &won = at.at(kWon);

  // The search found one of the disc's class-C pilots; the match is an arena sortie with the
  // computer pilot's slot driving the second mech.
  const std::string who = opponent_name(settled);
  EXPECT_TRUE(who == "RAVEN" || who == "KITE") << who;
  EXPECT_EQ(settled.integer("MenuMng.arenaOpponent.kind"), 1);
  EXPECT_EQ(settled.integer("MenuMng.arenaOpponent.flag[0]"), arenadisc::kClassFlags);
  EXPECT_EQ(start.integer("s_sortie.type"), SORTIE_ARENA);
  EXPECT_EQ(start.integer("ComNum"), 1);
  EXPECT_EQ(start.integer("NowPlayerNum"), 2);
  const int full = start.integer("g_rk[0].ap");
  ASSERT_GT(full, 0);
  EXPECT_EQ(start.integer("g_rk[1].ap"), full) << "both fly the same mech";

  // Forward is where a mech faces: the player's walk ahead took it towards the opponent's start
  // (-z), and the computer pilot fought and fell on the floor instead of backing off its edge.
  EXPECT_LT(at.at(kFiring).value("g_rk[0].pos[2]"), start.value("g_rk[0].pos[2]") - 10.0);
  for (int k : {0, 2}) EXPECT_LT(std::fabs(won.value("g_rk[1].pos[" + std::to_string(k) + "]")), 100.0) << k;

  // Both fired: the gun's ammunition went down on both sides, projectiles of both mechs flew (a
  // projectile's owner word: owner type 2, a mech, in bits 0-1, its index above) and both took
  // hits in the exchange.
  for (int m : {0, 1}) {
    const std::string ammo = "g_rk[" + std::to_string(m) + "].asmp.weapon[0].ammo";
    EXPECT_LT(exchanged.integer(ammo), start.integer(ammo)) << "mech " << m;
    EXPECT_LT(exchanged.integer("g_rk[" + std::to_string(m) + "].ap"), full) << "mech " << m;
  }
  int shots[2] = {0, 0};
  for (int f : kFrames)
    for (long owner : at.at(f).values("spells", ".owner"))
      if ((owner & 3) == 2 && (owner >> 2) < 2) ++shots[owner >> 2];
  EXPECT_GT(shots[0], 0);
  EXPECT_GT(shots[1], 0);

  // The opponent fell to the player's gun, the player standing with armour left: the player won.
  EXPECT_EQ(won.integer("g_rk[1].ap"), 0);
  EXPECT_EQ(won.integer("g_rk[1].dead"), 1);
  EXPECT_EQ(won.integer("g_rk[0].dead"), 0);
  EXPECT_EQ(won.integer("MyI.vsWinner"), 0);
  // The fallen mech's dying effect goes on over its wreck: a projectile of no owner (owner type 0),
  // the one kind of projectile here that no mech fired.
  int ownerless = 0;
  for (long owner : won.values("spells", ".owner")) ownerless += (owner & 3) == 0;
  EXPECT_EQ(ownerless, 1);

  // The result page settled the win: one battle, one win, the class kept, and the points of the
  // win: the opponent's win points, a time bonus of (300 - seconds) x the table's time factor x the
  // stake and an armour bonus of the armour points left x its armour factor x the stake, each
  // worked in single precision and cut to a whole number, a few hundred points in all.
  EXPECT_EQ(before.integer("g_gamedata[0].arenaBattles"), 0);
  EXPECT_EQ(before.integer("g_gamedata[0].arenaPoint"), 0);
  EXPECT_EQ(settled.integer("g_gamedata[0].arenaBattles"), 1);
  EXPECT_EQ(settled.integer("g_gamedata[0].arenaWins"), 1);
  EXPECT_EQ(settled.integer("g_gamedata[0].arenaLosses"), 0);
  EXPECT_EQ(settled.integer("g_gamedata[0].arenaRank"), 102);
  EXPECT_EQ(settled.integer("g_nextmenu.result.winner"), 0);
  const int win = u16_of_flag(settled, 6), stake = u16_of_flag(settled, 14);
  const int frames = settled.integer("g_nextmenu.result.combatTime");
  ASSERT_GT(stake, 0);
  ASSERT_GT(frames, 0);
  // (The sortie's record keeps the armour points as the gauges count them, a quarter of the mech's.)
  const int left = won.integer("g_rk[0].ap") / 4;
  const long timeBonus = long(float(300 - frames / 60) * menufix::kDiscTimeBonus * float(stake));
  const long armourBonus = long(float(left) * menufix::kDiscArmourBonus * float(stake));
  EXPECT_GT(timeBonus, 0);
  EXPECT_GT(armourBonus, 0);
  const long points = settled.integer("g_gamedata[0].arenaPoint");
  EXPECT_EQ(points, win + timeBonus + armourBonus)
      << "win " << win << ", stake " << stake << ", frames " << frames << ", armour " << left;
  EXPECT_LT(points, 1000);

  // The save after the match wrote the settled standing to slot 1 of the empty card.
  for (const char* f : {"g_gamedata[0].arenaRank", "g_gamedata[0].arenaPoint", "g_gamedata[0].arenaWins"})
    EXPECT_EQ(saved.integer(f), settled.integer(f)) << f;
  const std::map<std::string, std::string> card = folder_files(a.card);
  EXPECT_EQ(card.size(), 3u);
  EXPECT_EQ(card.count("BAPQRT-60418S00/BAPQRT-60418S00"), 1u);

  // A second run repeats every frame's records, every state line and the card it leaves, byte for
  // byte.
  const ArenaRun b = run(dir, image, "b", false);
  EXPECT_EQ(b.r.code, 0) << b.r.err;
  EXPECT_EQ(b.hashes, a.hashes);
  EXPECT_EQ(b.states, a.states);
  EXPECT_EQ(folder_files(b.card), card);
}

}  // namespace
