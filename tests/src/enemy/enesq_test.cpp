// Enemy squads: the build from the squad file, logic draws, leash crossings, the pattern choice,
// slot reassignment, staggered fire, the shot budget and the formation move, on squads the tests
// build; the entry points that reach routines this build does not carry stop the program.
#include "src/enemy/enesq.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/libc/libc.h"
#include "src/enemy/enemove.h"
#include "src/enemy/enemy.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"
#include "tests/support/spell_rig.h"

namespace {

using Rec = std::vector<uint8_t>;

template <typename T>
void put(Rec& r, int at, T v) {
  std::memcpy(r.data() + at, &v, sizeof v);
}
Rec record(uint8_t flags) {
  Rec r(EDATA_SQUAD_BYTES, 0);
  r[0] = flags;
  return r;
}
void member(Rec& r, int m, uint16_t logic, uint32_t in, uint32_t out) {
  put(r, 32 + 16 * m, logic);
  put(r, 32 + 16 * m + 4, in);
  put(r, 32 + 16 * m + 8, out);
}
void rule(Rec& r, int p, int i, uint8_t measure, uint8_t compare, float weight, float value) {
  const int o = 160 + 128 * p + 16 * i;
  r[size_t(o)] = measure, r[size_t(o + 1)] = compare;
  put(r, o + 4, weight);
  if (measure == 2)
    put(r, o + 8, value);
  else
    put(r, o + 8, int32_t(value));
}
void pattern(Rec& r, int p, int32_t anchor, float tol_v, float tol_h, uint16_t hold) {
  const int o = 544 + 288 * p;
  put(r, o, anchor);
  put(r, o + 4, tol_v);
  put(r, o + 8, tol_h);
  put(r, o + 12, hold);
}
void slot(Rec& r, int p, int s, float height, float dist, float angle, float leash) {
  const int o = 544 + 288 * p + 32 + 32 * s;
  put(r, o, height), put(r, o + 4, dist), put(r, o + 8, angle), put(r, o + 12, leash);
}
std::string squad_file(const std::vector<Rec>& recs, int32_t count) {
  std::string f(16, '\0');
  std::memcpy(&f[4], &count, 4);
  for (const Rec& r : recs) f.append(r.begin(), r.end());
  return f;
}
int weights(int w0, int w1, int w2, int w3, int w4) { return w0 | w1 << 5 | w2 << 10 | w3 << 15 | w4 << 20; }

constexpr int N = 10;
alignas(16) StModel g_chr[N];
alignas(16) int16_t g_list[ENESQ_LIST];
alignas(16) EnemySt g_ene[N];
alignas(16) EnemyDataSt g_data[N];

class Squads : public GameKernelTest {
 protected:
  void SetUp() override {
    GameKernelTest::SetUp();
    EneSq_Reset();
    for (StModel& m : g_chr) m = StModel{}, m.pos[3] = 1.0f;
    std::memset(g_list, 0, sizeof g_list);
    FRAME = 100;
  }
  void TearDown() override {
    EneSq_Reset();
    Enemy = nullptr;
    EnemyNum = 0;
    FRAME = 0;
    GameKernelTest::TearDown();
  }
  // n enemies, enemy i in the squad at list position squads[i].
  EnemySt* enemies(const std::vector<uint8_t>& squads) {
    for (size_t i = 0; i < squads.size(); ++i) {
      g_ene[i] = EnemySt{};
      g_data[i] = EnemyDataSt{};
      g_chr[i].squad = squads[i];
      g_ene[i].model = &g_chr[i];
      g_ene[i].data = &g_data[i];
      g_ene[i].index = uint8_t(i);
    }
    Enemy = g_ene;
    EnemyNum = int32_t(squads.size());
    return g_ene;
  }
  // One squad at list position 1 of record `r` with the enemies of squads.
  EnemySqSt* squad(const Rec& r, const std::vector<uint8_t>& squads) {
    open_game_disc({{EDATA_SQUAD_FILE, squad_file({r}, 1)}});
    g_list[1] = 1;
    e_ = enemies(squads);
    EXPECT_EQ(enesq_load(g_list), 1);
    enesq_make_squads(g_list);
    enesq_add_members();
    return s_EneSqMng.squad[1].get();
  }
  EnemySt* e_ = nullptr;
};

TEST_F(Squads, BuildSharesRecordsAndBindsMembersInIndexOrder) {
  std::vector<Rec> recs;
  for (int i = 1; i <= 6; ++i) recs.push_back(record(uint8_t(i)));
  open_game_disc({{EDATA_SQUAD_FILE, squad_file(recs, 6)}});
  const int16_t ids[8] = {5, 3, 5, -1, 9, 0, 200, 3};
  std::memcpy(g_list, ids, sizeof ids);
  // Enemy 0 in no squad, 1 and 2 in position 2, 3 names position 31 (empty), 4 position 0.
  EnemySt* e = enemies({0, 2, 2, 31, 0, 1});
  LogCapture log;
  EXPECT_EQ(enesq_load(g_list), 2);  // 9 is above the count, 200 outside the ids
  EXPECT_EQ(s_EneSqID2SqDataID[5], 0);
  EXPECT_EQ(s_EneSqID2SqDataID[3], 1);
  EXPECT_EQ(s_EneSqID2SqDataID[9], -1);
  EXPECT_EQ(s_pEneSqData[0][0], 5);
  EXPECT_EQ(s_pEneSqData[1][0], 3);
  enesq_make_squads(g_list);
  EXPECT_EQ(s_EneSqMng.count, 4);
  EXPECT_EQ(s_EneSqMng.list.get(), g_list);
  for (int pos : {0, 1, 2, 7}) {
    ASSERT_NE(s_EneSqMng.squad[pos].get(), nullptr) << pos;
    EXPECT_EQ(s_EneSqMng.squad[pos]->number, pos);
    EXPECT_EQ(s_EneSqMng.squad[pos]->flags, ENESQ_ACTIVE);
  }
  EXPECT_EQ(s_EneSqMng.squad[0]->data, s_EneSqMng.squad[2]->data);  // one record for one id
  EXPECT_EQ(s_EneSqMng.squad[3].get(), nullptr);
  enesq_add_members();
  EXPECT_EQ(s_EneSqMng.squad[0]->members, 0);  // squad number 0 is no squad
  const EnemySqSt* sq = s_EneSqMng.squad[2];
  ASSERT_EQ(sq->members, 2);
  EXPECT_EQ(sq->member[0]->enemy.get(), &e[1]);
  EXPECT_EQ(sq->member[1]->enemy.get(), &e[2]);
  EXPECT_EQ(sq->member[1]->slot, 1);
  EXPECT_EQ(sq->member[1]->flags, ENESQ_IN_FORMATION);
  EXPECT_EQ(e[2].squad.get(), sq);
  EXPECT_EQ(e[2].squad_slot, 1);
  EXPECT_EQ(e[3].squad.get(), nullptr);
  EXPECT_EQ(e[0].squad.get(), nullptr);
  EXPECT_EQ(log.starting("enemy: ").size(), 1u);  // the empty squad number
}

TEST_F(Squads, ANinthMemberStaysOutside) {
  EnemySqSt* sq = squad(record(0), std::vector<uint8_t>(9, 1));
  EXPECT_EQ(sq->members, 8);
  EXPECT_EQ(e_[8].squad.get(), nullptr);
  EXPECT_EQ(e_[7].squad_slot, 7);
}

TEST_F(Squads, BuildingAPopulatedSquadLooksUpItsLogic) {
  open_game_disc({{EDATA_SQUAD_FILE, squad_file({record(0)}, 1)}});
  g_list[1] = 1;
  enemies({0});
  EneSq_BuildSquad(g_list);  // no members: nothing to look up
  EXPECT_EQ(s_EneSqMng.count, 1);
  g_chr[0].squad = 1;
  EXPECT_EXIT(EneSq_BuildSquad(g_list), ::testing::ExitedWithCode(70), "Enemy_GetLogicPointer");
}

TEST_F(Squads, LogicStateDrawsOnceFromTheWordOfTheFormationState) {
  Rec r = record(0);
  member(r, 0, 7, uint32_t(weights(0, 0, 0, 5, 0)), uint32_t(weights(0, 0, 0, 0, 0)));
  EnemySqSt* sq = squad(r, {1});
  EnemySqMembSt* mb = sq->member[0];
  spellfix::DrawProbe in;
  EXPECT_EQ(enesq_logic_state(sq, mb, 0), 3);
  EXPECT_EQ(in.draws(), 1);
  mb->flags = 0;  // out of formation: five zero weights
  spellfix::DrawProbe out;
  EXPECT_EQ(enesq_logic_state(sq, mb, 0), 2);
  EXPECT_EQ(out.draws(), 0);
  // The draw picks the first state whose running total passes it.
  member(r, 0, 7, uint32_t(weights(1, 0, 1, 0, 0)), 0);
  std::memcpy(sq->data.get(), r.data(), r.size());
  mb->flags = ENESQ_IN_FORMATION;
  ps2_srand(1);
  int seen[5] = {};
  for (int i = 0; i < 200; ++i) ++seen[enesq_logic_state(sq, mb, 0)];
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[2], 0);
  EXPECT_EQ(seen[0] + seen[2], 200);
}

TEST_F(Squads, LeashCrossingsAreSeenOnceEachWay) {
  Rec r = record(ENESQ_F_OWN_LOGIC);
  member(r, 1, 21, 0, 0);
  for (int k = 0; k < 3; ++k) slot(r, 0, k, 0, 0, 0, 10.0f);
  EnemySqSt* sq = squad(r, {1, 1, 1});
  g_data[1].logic_id = 33;
  g_chr[1].pos[0] = 10.0f;  // exactly at the leash radius: away
  g_chr[2].pos[0] = 50.0f;
  e_[2].life = ENE_LIFE_DYING;  // not counted
  int crossed[8], ids[8];
  ASSERT_EQ(enesq_leash(sq, crossed, ids), 1);
  EXPECT_EQ(crossed[0], 1);
  EXPECT_EQ(ids[0], 33);  // leaving with the type data's logic
  EXPECT_EQ(sq->member[1]->flags & ENESQ_IN_FORMATION, 0u);
  EXPECT_EQ(enesq_leash(sq, crossed, ids), 0);
  g_chr[1].pos[0] = 9.99f;
  ASSERT_EQ(enesq_leash(sq, crossed, ids), 1);
  EXPECT_EQ(ids[0], 21);  // back with the entry's
  EXPECT_EQ(EneSq_IsSquadCtrlNum(sq), 3);  // the dying member still counts until dead
  e_[2].life = ENE_LIFE_DEAD;
  EXPECT_EQ(EneSq_IsSquadCtrlNum(sq), 2);
  // Through the frame pass the crossing draws a logic from the lookup this build lacks.
  g_chr[1].pos[0] = 20.0f;
  EXPECT_EXIT(EneSq_Proc(), ::testing::ExitedWithCode(70), "Enemy_GetLogicPointer");
}

TEST_F(Squads, PatternChoiceScoresRulesAndKeepsTiesLow) {
  Rec r = record(0);
  slot(r, 0, 0, 0, 0, 0, 1.0f);
  EnemySqSt* sq = squad(r, {1});
  sq->pattern = 2;
  EXPECT_EQ(enesq_choose_pattern(sq), 0);  // no rule anywhere: 0 beats the starting -1
  EXPECT_EQ(sq->controlled, 1);
  // Every score -1 or below: the current stays.
  for (int p = 0; p < 3; ++p) rule(r, p, 0, 2, 0, -1.0f, 0.0f);
  std::memcpy(sq->data.get(), r.data(), r.size());
  sq->pattern = 1;
  EXPECT_EQ(enesq_choose_pattern(sq), 1);
  // Distance to the leader's target: pattern 2 wins above 30, ties go to the lower pattern.
  StModel& target = g_chr[5];
  target.pos[2] = 40.0f;
  e_[0].target = &target;
  r = record(0);
  rule(r, 1, 3, 2, 1, 2.0f, 30.0f);   // nearer than 30
  rule(r, 2, 0, 2, 0, 2.0f, 30.0f);   // farther than 30
  rule(r, 2, 1, 2, 3, 0.0f, 30.0f);   // off
  rule(r, 0, 0, 2, 0, 2.0f, 30.0f);   // ties with pattern 2
  std::memcpy(sq->data.get(), r.data(), r.size());
  sq->pattern = 2;
  sq->pattern_frames = 9;
  EXPECT_EQ(enesq_choose_pattern(sq), 0);
  EXPECT_EQ(sq->pattern_frames, 0);
  rule(r, 0, 0, 2, 0, 1.5f, 30.0f);
  std::memcpy(sq->data.get(), r.data(), r.size());
  EXPECT_EQ(enesq_choose_pattern(sq), 2);
  e_[0].target = nullptr;  // no target: the largest distance
  EXPECT_EQ(enesq_choose_pattern(sq), 2);
  // A rule on the leader's hit points needs the rate this build lacks.
  rule(r, 0, 1, 0, 0, 1.0f, 50.0f);
  std::memcpy(sq->data.get(), r.data(), r.size());
  EXPECT_EXIT(enesq_choose_pattern(sq), ::testing::ExitedWithCode(70), "DF_EINFO_GetEneHPRate");
}

TEST_F(Squads, SlotsGoToTheNearestMemberTiesToTheLower) {
  Rec r = record(ENESQ_F_REASSIGN);
  // Slots 1 and 2 of pattern 0: 10 ahead and 10 behind the leader (angles 180 and 0, the
  // leader's yaw 0).
  slot(r, 0, 1, 0, 10, 180, 100);
  slot(r, 0, 2, 0, 10, 0, 100);
  EnemySqSt* sq = squad(r, {1, 1, 1, 1});
  float p1[4], p2[4];
  ASSERT_TRUE(enesq_slot_point(sq, 0, 1, p1));
  ASSERT_TRUE(enesq_slot_point(sq, 0, 2, p2));
  EXPECT_NEAR(p1[2], 10.0f, 1e-5f);
  EXPECT_NEAR(p2[2], -10.0f, 1e-5f);
  // Members 1 and 2 stand equally near slot 1; member 3 nearest slot 2.
  g_chr[1].pos[0] = 3.0f, g_chr[1].pos[2] = 10.0f;
  g_chr[2].pos[0] = -3.0f, g_chr[2].pos[2] = 10.0f;
  g_chr[3].pos[2] = -12.0f;
  sq->controlled = 3;
  enesq_reassign_slots(sq);
  EXPECT_EQ(sq->member[1]->slot, 1);
  EXPECT_EQ(sq->member[3]->slot, 2);
  EXPECT_EQ(sq->member[2]->slot, 2);  // no slot given: keeps its own
  EXPECT_EQ(e_[3].squad_slot, 2);
  EXPECT_EQ(sq->member[0]->slot, 0);
  // The target as anchor, the leader without one; the height places the point above.
  pattern(r, 1, 1, 0, 0, 0);
  slot(r, 1, 1, 4.0f, 0, 0, 0);
  std::memcpy(sq->data.get(), r.data(), r.size());
  float q[4];
  ASSERT_TRUE(enesq_slot_point(sq, 1, 1, q));
  EXPECT_FLOAT_EQ(q[1], -4.0f);
  g_chr[6].pos[1] = 20.0f;
  e_[0].target = &g_chr[6];
  ASSERT_TRUE(enesq_slot_point(sq, 1, 1, q));
  EXPECT_FLOAT_EQ(q[1], 16.0f);
}

TEST_F(Squads, MembersFireStaggeredAfterTheLeaderWithinTheBudget) {
  Rec r = record(ENESQ_F_FOLLOW_FIRE | ENESQ_F_BUDGET);
  put<uint16_t>(r, 4, 5);  // window
  put<uint16_t>(r, 6, 2);  // allowance
  EnemySqSt* sq = squad(r, {1, 1, 1, 1});
  g_data[0].weapon[1].shot = 2;  // the leader's cannon
  e_[0].weapon = 1;
  g_data[1].weapon[3].shot = 2;
  sq->leader_pad = EPAD_FIRE;
  ps2_srand(7);
  for (int m = 1; m < 4; ++m) {
    sq->member[m]->fire_frame = uint32_t(FRAME - 1);
    enesq_follow_fire(sq, sq->member[m]);
    const int64_t d = int64_t(sq->member[m]->fire_frame) - FRAME;
    EXPECT_GE(d, 0);
    EXPECT_LE(d, 29);
  }
  EXPECT_EQ(e_[1].weapon, 3);  // its first cannon
  EXPECT_EQ(e_[2].weapon, 0);  // none: unchanged
  // A member whose drawn frame is still ahead keeps it; it fires on that frame only.
  EnemySqMembSt* mb = sq->member[1];
  mb->fire_frame = uint32_t(FRAME + 3);
  for (int f = 0; f < 4; ++f, ++FRAME) {
    enesq_follow_fire(sq, mb);
    EXPECT_EQ(mb->fire_frame, 103u);
    EXPECT_EQ((e_[1].pad & EPAD_FIRE) != 0, FRAME == 103) << FRAME;
  }
  // Budget: two presses per five-frame window across the squad.
  int passed = 0;
  for (int m = 1; m < 4; ++m) {
    e_[m].pad = EPAD_FIRE;
    enesq_spend_budget(sq, &e_[m]);
    passed += (e_[m].pad & EPAD_FIRE) != 0;
  }
  EXPECT_EQ(passed, 2);
  for (int f = 0; f < 4; ++f) enesq_budget_frame(sq);
  EXPECT_EQ(sq->budget_shots, 2);
  enesq_budget_frame(sq);
  EXPECT_EQ(sq->budget_shots, 0);
  EXPECT_EQ(sq->budget_frames, 0);
}

TEST_F(Squads, MovePosBacksOffWallsAndScoresByTolerance) {
  Rec r = record(0);
  pattern(r, 0, 0, 0.0f, 0.0f, 0);
  pattern(r, 1, 0, 3.0f, 3.0f, 0);
  EnemySqSt* sq = squad(r, {1, 1});
  EnemySt& e = e_[1];
  e.formation[0] = 40.0f, e.formation[1] = -7.0f;
  EneInfoSt info{};
  EXPECT_FLOAT_EQ(__EnevlTraceForm(&e, &info), 2.0f);  // 1 per term at a zero tolerance
  sq->pattern = 1;
  EXPECT_FLOAT_EQ(__EnevlTraceForm(&e, &info), 1.0f);  // 0.5 per term otherwise
  e.formation[0] = 0.0f, e.formation[1] = 0.0f;
  EXPECT_FLOAT_EQ(__EnevlTraceForm(&e, &info), 1.0f);
  // Pushed back by a wall with no side push: no back-off and no move bits this frame.
  const uint16_t moves = EPAD_FWD | EPAD_BACK | EPAD_PX | EPAD_MX;
  e.local_push[0] = -0.5f, e.local_push[1] = 0.0f;
  e.pad = 0;
  __EneopTraceForm(&e, &info);
  EXPECT_EQ(e.op_scratch[0], 0);
  EXPECT_EQ(e.pad & moves, 0);
  // A side push starts 80 frames of backing off to that side.
  e.local_push[1] = -0.2f;
  __EneopTraceForm(&e, &info);
  EXPECT_EQ(e.op_scratch[0], 80);
  EXPECT_EQ(e.op_scratch[1], -1);
  e.pad = 0;
  __EneopTraceForm(&e, &info);
  EXPECT_EQ(e.op_scratch[0], 79);
  EXPECT_EQ(e.pad & moves, EPAD_BACK | EPAD_MX);
  // Free to move: towards the point, then the height step this build lacks.
  e.op_scratch[0] = 0;
  e.local_push[0] = 0.0f;
  EXPECT_EXIT(__EneopTraceForm(&e, &info), ::testing::ExitedWithCode(70), "enepad_height_move");
}

TEST_F(Squads, ThinkAndDestroyReachTheirMissingRoutines) {
  Rec r = record(ENESQ_F_SHARE_TARGET);
  EnemySqSt* sq = squad(r, {1, 1});
  e_[0].target = &g_chr[7];
  EXPECT_EXIT(EneSq_Think(&e_[1], &g_chr[1]), ::testing::ExitedWithCode(70), "ene_select_operation");
  EXPECT_EXIT(EneSq_SquadDestroy(sq), ::testing::ExitedWithCode(70), "Enemy_GetLogicPointer");
  // A squad with nobody left in formation only goes inactive.
  for (int m = 0; m < 2; ++m) sq->member[m]->flags = 0;
  EneSq_SquadDestroy(sq);
  EXPECT_EQ(sq->flags & ENESQ_ACTIVE, 0u);
  EXPECT_EQ(EneSq_IsSquadCtrlNum(sq), 0);
  // The frame pass skips an inactive squad.
  EneSq_Proc();
}

}  // namespace
