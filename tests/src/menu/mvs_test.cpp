// The versus battle form: the form into the next-sortie request, the stage pick and the slot
// helpers of the lobby.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lib/libc/libc.h"
#include "src/main/gamedata.h"
#include "src/main/myopt.h"
#include "src/main/npctab.h"
#include "src/main/playerinfo.h"
#include "src/main/sortie.h"
#include "src/menu/emb.h"
#include "src/menu/mpart.h"
#include "src/menu/mvs.h"
#include "tests/support/part_catalogue.h"

namespace {

// Static storage keeps these buffers alive for the whole run, because tests store raw pointers to
// them in vs_rk_info. The alignment is 16 bytes, like that of the emblem buffers the lobby takes
// for itself.
alignas(16) uint8_t g_smallEmblem[4][EMBLEM_SMALL_BYTES];

// Each test starts from a zeroed form, zeroed slot records and a zeroed sortie request, so a
// non-zero result must come from the test's own inputs or from the call under test. Tests with a
// case table may call SetUp again between cases.
class BattleForm : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    std::memset(static_cast<void*>(vs_rk_info), 0, sizeof vs_rk_info);
    std::memset(static_cast<void*>(&g_nextstage), 0, sizeof g_nextstage);
    play_info.minutes = 5;
    play_info.consoles = 1;
  }
  // Clearing vs_rk_info also drops its pointers to the emblem buffers, and resetting the NPC table
  // keeps COM pilots entered by one test out of the next.
  void TearDown() override {
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    std::memset(static_cast<void*>(vs_rk_info), 0, sizeof vs_rk_info);
    DF_NPCTAB_Reset();
  }
  // Turns the NPC table back into pilot numbers by taking off the ID base, and checks on the way
  // that the entries use mech 4. The check is an EXPECT because a gtest ASSERT cannot be used in a
  // function that returns a value.
  static std::vector<int> npc_pilots() {
    std::vector<int> v;
    for (int i = 0; i < DF_NPCTAB_GetFrndNum(); ++i) {
      v.push_back(DF_NPCTAB_GetFrndID(i) - NPC_FRIEND_ID_BASE);
      EXPECT_EQ(DF_NPCTAB_GetMechId(i), 4);
    }
    return v;
  }
};

TEST_F(BattleForm, SetVSFormTable) {
  struct Case {
    const char* name;
    int players, coms, minutes, split, stage;
    std::vector<uint8_t> flags, pilots;
    int wantTime, wantStage;
    std::vector<uint8_t> wantPacked;
    std::vector<int> wantNpc;
    int wantFlagged, wantOthers;
  };
  // A minute counts 3600, so 5 minutes give 18000, while 16 means no limit and gives -1. Stage
  // choice 5 becomes stage 12, or 42 with a split screen. With flags {0, 1} and pilots {99, 100},
  // slot 1 is left out, COM 99 packs slot byte 0x13, and COM 100 is only counted in
  // otherRecordComs and enters the NPC table as pilot 5.
  const std::vector<Case> cases = {
      {"no time limit", 2, 0, 16, 0, 5, {}, {}, -1, 12, {0x11, 0x12, 0, 0}, {}, 0, 0},
      {"one minute", 2, 0, 1, 0, 0, {}, {}, 3600, 1, {0x11, 0x12, 0, 0}, {}, 0, 0},
      {"split screen takes the stage's variant", 2, 0, 5, 1, 5, {}, {}, 18000, 42, {0x11, 0x12, 0, 0}, {}, 0, 0},
      // Player 1 handed to the computer; COM pilots 99 (packed) and 100 (another record).
      {"flagged human and COMs 99 and 100", 2, 2, 5, 0, 3, {0, 1, 0, 0}, {99, 100}, 18000, 5,
       {0x11, 0x13, 0, 0}, {99, 5}, 1, 1},
      {"COM pilot 0 enters as pilot 5", 1, 3, 5, 0, 3, {}, {0, 7, 200}, 18000, 5, {0x11, 0x12, 0x13, 0},
       {5, 7, 5}, 0, 1},
      {"a stage choice outside the table selects the first stage", 1, 0, 5, 0, 200, {}, {}, 18000, 1,
       {0x11, 0, 0, 0}, {}, 0, 0},
      {"counts beyond the four slots are cut", 9, 9, 5, 0, 0, {}, {}, 18000, 1, {0x11, 0x12, 0x13, 0x14}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework ran SetUp only once for the whole test, so it is called here to clear the
    // previous case. It does not reset the NPC table: the empty list expected after {5, 7, 5}
    // holds only if DF_MVS_SetVSForm empties the table itself.
    SetUp();
    play_info.players = int8_t(c.players);
    play_info.coms = int8_t(c.coms);
    play_info.minutes = int8_t(c.minutes);
    play_info.split = uint8_t(c.split);
    play_info.stageChoice = uint8_t(c.stage);
    // Four different bytes show which slots were packed and in what order. They are filled in for
    // unused slots too, so a zero in wantPacked proves that the slot was left out.
    for (int k = 0; k < 4; ++k) play_info.slotByte[k] = uint8_t(0x11 + k);
    for (size_t k = 0; k < c.flags.size(); ++k) play_info.slotFlags[k] = c.flags[k];
    for (size_t k = 0; k < c.pilots.size(); ++k) play_info.comPilot[k] = c.pilots[k];
    EXPECT_EQ(DF_MVS_SetVSForm(), 1);
    EXPECT_EQ(g_nextstage.timeLimit, c.wantTime);
    EXPECT_EQ(g_nextstage.stage, c.wantStage);
    EXPECT_EQ(g_nextstage.split, c.split);
    EXPECT_EQ(g_nextstage.flag, 1);
    EXPECT_EQ(g_nextstage.flagCopy[1], 1);
    EXPECT_EQ(std::vector<uint8_t>(play_info.packedSlot, play_info.packedSlot + 4), c.wantPacked);
    EXPECT_EQ(npc_pilots(), c.wantNpc);
    EXPECT_EQ(play_info.humanComs, c.wantFlagged);
    EXPECT_EQ(play_info.otherRecordComs, c.wantOthers);
    EXPECT_EQ(play_info.state, 1);
  }
}

TEST_F(BattleForm, RandomStageComesFromTheBattleSeedWithComsAndFromTheLeaderWithout) {
  play_info.players = 2;
  play_info.stageChoice = MVS_STAGE_RANDOM;
  // With a COM every console re-draws from the seed: one seed, one stage, never a no-COM stage.
  play_info.coms = 1;
  play_info.comPilot[0] = 5;
  for (int seed : {0, 1, 77, 255}) {
    SCOPED_TRACE(seed);
    play_info.seed = uint8_t(seed);
    // Cleared before both calls, so that the stage found afterwards was drawn by that call and not
    // left over from the one before.
    play_info.stage = 0;
    DF_MVS_SetVSForm();
    const int stage = g_nextstage.stage;
    // Repeats the draw by hand: seed the generator with the battle seed, take one number and
    // reduce it modulo 17 to index mvs_rand_map_id. The entry found there is itself an index into
    // mvss_map_id, which holds the stage number.
    ps2_srand(unsigned(seed));
    EXPECT_EQ(play_info.stage, mvs_rand_map_id[ps2_rand() % 17]);
    EXPECT_EQ(stage, mvss_map_id[play_info.stage]);
    play_info.stage = 0;
    DF_MVS_SetVSForm();
    EXPECT_EQ(g_nextstage.stage, stage);
    for (uint8_t noc : mvs_noc_id) EXPECT_NE(stage, noc);
  }
  // Without COMs the stage the leader drew stands, also a no-COM stage.
  play_info.coms = 0;
  play_info.stage = 4;  // stage 6
  DF_MVS_SetVSForm();
  EXPECT_EQ(g_nextstage.stage, 6);
  EXPECT_EQ(play_info.stage, 4);
}

TEST_F(BattleForm, LeaderDrawRefusesNoComStagesWhenComsTakePartAndKeepsTheSeed) {
  play_info.stageChoice = MVS_STAGE_RANDOM;
  play_info.players = 1;
  play_info.coms = 1;
  for (int frame = 0; frame < 200; ++frame) {
    // The draw is random, so it is repeated over 200 frame numbers, with the second argument
    // alternating between 0 and 1. One forbidden stage ends the test at once and prints its frame.
    DF_MVS_LeaderDrawStage(frame, frame % 2);
    for (uint8_t noc : mvs_noc_id) ASSERT_NE(mvsg_map_id[play_info.stage], noc) << frame;
  }
  // A fixed choice keeps its stage; the seed is the next draw's low byte.
  play_info.stageChoice = 3;
  play_info.stage = 3;
  // Seeding twice with 9 first reveals the next number and then rewinds the generator. The seed
  // must be that first number, so a fixed choice may not spend a draw on a stage before the seed
  // is taken.
  ps2_srand(9);
  const int next = ps2_rand();
  ps2_srand(9);
  DF_MVS_LeaderDrawStage(1234, 0);
  EXPECT_EQ(play_info.stage, 3);
  EXPECT_EQ(play_info.seed, uint8_t(next));
}

TEST_F(BattleForm, TransferWritesTeamsAssembliesAndEmblems) {
  play_info.players = 3;
  play_info.coms = 1;
  play_info.slotFlags[1] = MVS_SLOT_COMPUTER;
  for (int k = 0; k < 4; ++k) {
    // Gives the bytes 0x11, 0x12, 0x11, 0x12, whose low four bits are the teams 1, 2, 1, 2. The
    // two transfers below must turn the same bytes into {1, 2, 3, 4} without team mode and {1, 2,
    // 1, 2} with it.
    play_info.slotByte[k] = uint8_t(0x10 | (k % 2 + 1));
    vs_rk_info[k].assembly.parts[0] = uint16_t(100 + k);
    std::memset(g_smallEmblem[k], 0x40 + k, EMBLEM_SMALL_BYTES);
    vs_rk_info[k].smallEmblem = g_smallEmblem[k];
  }
  // Cleared first so that the zeros expected for slots 1 and 3 show that no emblem was written
  // there. Their source buffers hold 0x41 and 0x43.
  std::memset(EmblemSTM2, 0, sizeof EmblemSTM2);
  // Without team mode every slot is its own team.
  EXPECT_EQ(DF_MVS_TransModelVSRK(), 1);
  EXPECT_EQ(std::vector<uint8_t>(g_nextstage.slot, g_nextstage.slot + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(g_nextstage.assembly[0].parts[0], 100);
  EXPECT_EQ(g_nextstage.assembly[1].parts[0], 0);  // handed to the computer
  EXPECT_EQ(g_nextstage.assembly[2].parts[0], 102);
  EXPECT_EQ(g_nextstage.assembly[3].parts[0], 0);  // a COM
  play_info.teamMode = 2;
  DF_MVS_TransModelVSRK();
  EXPECT_EQ(std::vector<uint8_t>(g_nextstage.slot, g_nextstage.slot + 4), (std::vector<uint8_t>{1, 2, 1, 2}));
  EXPECT_EQ(DF_MVS_TransTextureVSRK(), 1);
  EXPECT_EQ(EmblemSTM2[0][100], 0x40);
  EXPECT_EQ(EmblemSTM2[1][100], 0);
  // Looks at the last byte to show that the full emblem size was copied.
  EXPECT_EQ(EmblemSTM2[2][EMBLEM_SMALL_BYTES - 1], 0x42);
  EXPECT_EQ(EmblemSTM2[3][0], 0);
  EXPECT_EQ(DF_MVS_SetMissionPartsImmediate(&vs_rk_info[0].assembly, 4), 1);  // outside: nothing
}

// The result is the position of slot k when this console's players come first and the others
// follow in slot order. Console 2 of four with one player gives {1, 2, 0, 3}: slot 2 moves to the
// front, slots 0 and 1 move back by one. With two players per console, console 1 owns slots 2 and
// 3, hence {2, 3, 0, 1}. A non-zero b1A has the same effect there as split.
TEST_F(BattleForm, AIIndexPutsTheLocalPlayersFirst) {
  struct Case {
    int consoles, index, players, local, split, b1A;
    std::vector<int> want;  // for k = 0..3
  };
  for (const Case& c : {Case{1, 0, 2, 2, 1, 0, {0, 1, 2, 3}}, Case{2, 1, 2, 1, 0, 0, {1, 0, 2, 3}},
                        Case{4, 2, 4, 1, 0, 0, {1, 2, 0, 3}}, Case{2, 1, 4, 2, 1, 0, {2, 3, 0, 1}},
                        Case{3, 2, 2, 1, 0, 0, {0, 1, 2, 3}},  // the watching console
                        Case{2, 1, 4, 2, 0, 1, {2, 3, 0, 1}}}) {
    play_info.consoles = int8_t(c.consoles);
    play_info.consoleIndex = int8_t(c.index);
    play_info.players = int8_t(c.players);
    play_info.localPlayers = int8_t(c.local);
    play_info.split = uint8_t(c.split);
    play_info.b1A = uint8_t(c.b1A);
    std::vector<int> got;
    for (int k = 0; k < 4; ++k) got.push_back(__MVS_GetAIIndex(k));
    EXPECT_EQ(got, c.want) << c.consoles << " consoles, index " << c.index;
  }
}

// The answer is 1 where this console may control the mech asked for. In the sixth case COM 0 is
// slot 2 on team 1 and COM 1 is slot 3 on team 2. The own slot 1 is on team 2, so only COM 1 is
// enabled, and numbers 2 and 3 fall beyond the four slots and give 0.
TEST_F(BattleForm, ControlEnableByTeamsAndLeader) {
  struct Case {
    int consoles, index, players, local, team, humansOnly;
    std::vector<uint8_t> slots;
    std::vector<int> want;  // slots 0..3 (COM numbers unless humansOnly)
  };
  for (const Case& c : {
           Case{1, 0, 2, 2, 0, 0, {1, 2, 3, 4}, {1, 1, 1, 1}},              // one console
           Case{2, 1, 2, 1, 0, 0, {1, 2, 3, 4}, {0, 0, 0, 0}},              // every mech for itself: the leader
           Case{2, 0, 2, 1, 0, 0, {1, 2, 3, 4}, {1, 1, 1, 1}},
           Case{2, 1, 2, 1, 1, 1, {1, 2, 1, 2}, {1, 0, 1, 0}},              // humans: own is slot 2
           Case{2, 1, 3, 1, 2, 1, {1, 2, 1, 2}, {1, 0, 1, 0}},
           Case{2, 1, 2, 1, 2, 0, {1, 2, 1, 2}, {0, 1, 0, 0}},              // COM s is slot 2 + s; own is slot 1
           Case{2, 0, 2, 1, 1, 0, {1, 1, 2, 2}, {1, 1, 1, 1}},              // same-team humans: the leader takes all
           Case{2, 0, 2, 1, 3, 0, {1, 2, 1, 2}, {0, 0, 0, 0}},              // unknown team mode
       }) {
    play_info.consoles = int8_t(c.consoles);
    play_info.consoleIndex = int8_t(c.index);
    play_info.players = int8_t(c.players);
    play_info.localPlayers = int8_t(c.local);
    play_info.teamMode = uint8_t(c.team);
    for (int k = 0; k < 4; ++k) play_info.slotByte[k] = c.slots[k];
    std::vector<int> got;
    for (int s = 0; s < 4; ++s) got.push_back(__MVS_GetControlEnable(s, c.humansOnly));
    EXPECT_EQ(got, c.want) << "index " << c.index << " team " << c.team << " humans " << c.humansOnly;
  }
}

TEST_F(BattleForm, DirectionCountsTheSlotsBefore) {
  // Slots rank by team, with team-less ones first and the leader, marked by 0x10, ahead of its
  // followers. That gives slot 3 (no team) 0, slot 1 (leader of team 1) 1, slot 2 (its follower) 2
  // and slot 0 (team 2) 3.
  const uint8_t bytes[4] = {0x02, 0x11, 0x01, 0x00};
  struct Case {
    int byTeam;
    std::vector<int> want;
  };
  for (const Case& c : {Case{1, {3, 1, 2, 0}}, Case{0, {3, 1, 2, 0}}}) {
    std::vector<int> got;
    for (int k = 0; k < 4; ++k) got.push_back(__MVS_GetDirection(bytes, 4, k, c.byTeam));
    EXPECT_EQ(got, c.want) << c.byTeam;
  }
  // Two team-less slots in order; a follower counts its team mates.
  const uint8_t plain[3] = {0x00, 0x00, 0x01};
  EXPECT_EQ(__MVS_GetDirection(plain, 3, 1, 0), 1);
  // Slot 0 counts both the other follower and the leader, although they stand behind it in the
  // array, which gives 2.
  const uint8_t mates[3] = {0x01, 0x01, 0x11};
  EXPECT_EQ(__MVS_GetDirection(mates, 3, 0, 0), 2);
  EXPECT_EQ(__MVS_GetDirection(mates, 3, 2, 0), 0);  // the leader
  EXPECT_EQ(__MVS_GetDirection(mates, 3, 3, 0), 0);  // outside
}

class BattleFormCatalogue : public BattleForm {
 protected:
  // The base form is cleared first, then the player records are initialised. The catalogue image
  // already exists by then, since members are built before SetUp runs.
  void SetUp() override {
    BattleForm::SetUp();
    PlayerInfo_Init();
    catalogue_.remap();
  }
  // The part tables are reset while catalogue_ still exists, as the framework destroys the fixture
  // object only after TearDown.
  void TearDown() override {
    DF_MPART_Reset();
    PlayerInfo_Init();
    BattleForm::TearDown();
  }
  // Adds three legs to the small catalogue whose part numbers 3, 4 and 5 carry the categories 13,
  // 15 and 9. The test below fits them by part number, so the two lists must stay in step.
  static std::map<int, std::vector<catfix::Part>> kinds() {
    auto k = catfix::small_catalogue();
    k[3].push_back(catfix::Part{3, "LEGS-13", 13});
    k[3].push_back(catfix::Part{4, "LEGS-15", 15});
    k[3].push_back(catfix::Part{5, "LEGS-9", 9});
    return k;
  }
  catfix::Image catalogue_{catfix::catalogue_file(kinds())};
};

TEST_F(BattleFormCatalogue, CheckConposeAllowsNoBoosterOnlyOnLegsOfCategory13And15) {
  struct Case {
    int legs, booster, missing;  // missing: a part position left empty, -1 none
    int want;
  };
  // Legs 3 and 4 pass with booster 0, legs 5 pass only once booster 1 is fitted. The last two
  // cases use legs that need no booster and still fail, because position 6 or 0 is empty.
  for (const Case& c : {Case{3, 0, -1, 1}, Case{4, 0, -1, 1}, Case{5, 0, -1, 0}, Case{5, 1, -1, 1},
                        Case{3, 1, 6, 0}, Case{3, 1, 0, 0}}) {
    StAssemblyInfo* a = PlayerInfo_GetAssemblyInfo(1, 2);
    for (int i = 0; i < 8; ++i) a->parts[i] = 1;
    a->parts[3] = uint16_t(c.legs);
    a->parts[4] = uint16_t(c.booster);
    // Applied last, so that the gap is not filled again by the assignments above.
    if (c.missing >= 0) a->parts[c.missing] = 0;
    EXPECT_EQ(DF_MVS_CheckConpose(1, 2), c.want) << c.legs << " " << c.booster << " " << c.missing;
  }
  EXPECT_EQ(DF_MVS_CheckConpose(1, 7), 0);  // no such mech: nothing fitted
}

TEST_F(BattleFormCatalogue, CopyStartRkTakesAssemblyOptionsAndSmallEmblem) {
  const int p = 2;
  // Mech 1 was made the current one above, so the assembly must come from it and not from mech 0.
  // The distinct values below let the checks tell the option bytes apart.
  PlayerInfo_SetCurrentRkNo(p, 1);
  PlayerInfo_GetAssemblyInfo(p, 1)->parts[5] = 0x1234;
  StGameData& g = g_gamedata[p];
  g.cockpitWord = 0xA1B2C3D4u;
  g.cockpitColor = 6;
  g.setupWord = 0x5566;
  g.option[7] = 0x77;
  g.setupByte = 0x45;
  std::memset(&g.keyConfig, 0x3C, sizeof g.keyConfig);
  std::memset(EmblemTM2[p], 0, sizeof EmblemTM2[p]);
  EmblemTM2[p][EMBLEM_HEADER_BYTES] = 9;  // the first pixel
  vs_rk_info[p].smallEmblem = g_smallEmblem[p];
  // The buffer starts as 0xEE, so the 9 found at the end can only have come from the emblem image.
  std::memset(g_smallEmblem[p], 0xEE, EMBLEM_SMALL_BYTES);
  mvsg_copy_start_rk(p);
  const StVsRkInfo& v = vs_rk_info[p];
  EXPECT_EQ(v.assembly.parts[5], 0x1234);
  // The option block is packed by hand: the cockpit word at 0, the key configuration from 4 to
  // 0x33, the setup word at 0x34 with its low byte first (0x66, then 0x55), then single bytes.
  // Both ends of the key configuration are checked, so a shifted or shortened copy shows up.
  const uint8_t* o = v.rkOpt;
  uint32_t word;
  std::memcpy(&word, o, 4);
  EXPECT_EQ(word, 0xA1B2C3D4u);
  EXPECT_EQ(o[4], 0x3C);
  EXPECT_EQ(o[0x33], 0x3C);
  EXPECT_EQ(o[0x34] | o[0x35] << 8, 0x5566);
  EXPECT_EQ(o[0x36], 6);
  EXPECT_EQ(o[0x37], 0x77);
  EXPECT_EQ(o[0x38], 0x45);
  EXPECT_EQ(o[0x39], 0);
  EXPECT_EQ(g_smallEmblem[p][EMBLEM_HEADER_BYTES], 9);  // made from the emblem image
  mvsg_copy_start_rk(4);                                // outside the slots: nothing
}

}  // namespace
