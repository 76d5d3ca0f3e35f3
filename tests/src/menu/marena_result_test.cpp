// The arena result's settlement on written game data, an opponent block and a
// point table: counters, points and their bounds, official matches, new
// opponents, unlocks and the passcode routine that is not carried.
#include "src/menu/marena_result.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/libc/libc.h"
#include "src/autogen/autogen.h"
#include "src/main/gamedata.h"
#include "src/menu/marena.h"
#include "src/menu/mdata.h"
#include "src/menu/menu.h"
#include "src/menu/mmm.h"
#include "src/menu/mstr.h"
#include "src/menu/mvs.h"
#include "tests/src/autogen/arena_data.h"
#include "tests/support/menu_compound.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_tex.h"

namespace {

using menufix::LowCopy;

// Fixture for settlements on g_gamedata[0]. SetUp clears that record and binds a text table, the
// bridge and a point table. A test then adjusts the point table, the opponent's flag bytes and the
// game data before it calls settle(), which writes its results back into the same record, so later
// calls in a test build on earlier ones.
class ArenaSettle : public MenuCompoundTest {
 protected:
  void SetUp() override {
    MenuCompoundTest::SetUp();
    std::memset(&g_gamedata[0], 0, sizeof(StGameData));
    // Zero counts as a seed: the rank one test below sets 0 and leaves the process on a win. The
    // cleared record therefore needs -1 to settle normally.
    g_gamedata[0].passcodeSeed = -1;
    // Heading first, then the element texts. Each element ends in its own " // ", yet the finished
    // message is expected without one at its end, as in "NEW:900942 // 900943".
    std::vector<menufix::StrEntry> texts = {{900930, "NEW:", "", "", ""}};
    for (uint32_t id : {900940u, 900941u, 900942u, 900943u, 900944u, 900945u, 900950u, 900951u, 900960u,
                        900961u, 900962u, 900963u, 900964u})
      texts.push_back({id, std::to_string(id) + " // ", "", "", ""});
    // Ranker r has its mech name at 499999 + r and its pilot name at 500099 + r, so ranker 12 uses
    // 500011 and 500111.
    for (int r = 1; r <= 30; ++r) {
      texts.push_back({uint32_t(499999 + r), "MECH" + std::to_string(r), "", "", ""});
      texts.push_back({uint32_t(500099 + r), "PILOT" + std::to_string(r), "", "", ""});
    }
    // The ids were added with the 900000 block first, so they are put in rising order before the
    // table is built from them.
    std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    strings_ = std::make_unique<LowCopy>(menufix::string_table(texts));
    MStrHead* h = reinterpret_cast<MStrHead*>(strings_->data());
    MStrEntry* e = reinterpret_cast<MStrEntry*>(strings_->data() + sizeof(MStrHead));
    // The text fields start as offsets from the start of the table and become addresses by adding
    // its base. A zero offset means no text and has to stay null, hence the test before the
    // addition.
    for (size_t i = 0; i < texts.size(); ++i)
      for (gptr<char>* text : {&e[i].name0, &e[i].info0, &e[i].name1, &e[i].info1})
        if (text->addr) text->addr += gaddr(strings_->data());
    // The global points into strings_, so that buffer must live until TearDown resets the pointer.
    MStrTable = h;
    MArenaBridge_Init();
    table({});
  }
  // menuData is cleared before the two managers are initialised again, so that they start without
  // a data block. This has to happen here because data_ and strings_ are released once the fixture
  // itself is destroyed.
  void TearDown() override {
    MArenaBridge_Cleanup();
    MenuMng.menuData = nullptr;
    MArenaPointMng_Init();
    MAppellationMng_Init();
    MStrTable = nullptr;
    MenuCompoundTest::TearDown();
  }
  // Builds a 14-entry data block with just entry 13, the point table, filled. Replacing data_
  // frees the block in use before, so menuData and both managers must be set again at once. A test
  // can call this repeatedly; the game data is left as it is.
  void table(menufix::PointTable t) {
    std::vector<std::optional<std::string>> e(14);
    e[13] = menufix::point_table(t);
    data_ = std::make_unique<LowCopy>(menufix::mdata_block(e));
    MenuMng.menuData = data_->data();
    MArenaPointMng_Init();
    MAppellationMng_Init();
  }
  // A table that brings no new opponent unless a test asks for one.
  static menufix::PointTable quiet() {
    // The thresholds of 1000000 lie one above the 999999 at which points stop, so points can't
    // bring a rank match. The 127 matches before a challenger are more than a test here settles.
    menufix::PointTable t;
    t.challenger = 127;
    t.armour = 0.1f;
    t.time = 0.2f;
    t.ranges.assign(33, {200, 100});
    t.thresholds.assign(9, 1000000);
    return t;
  }
  // Settles one fight with ap_ of 100 armour points left. Result 0 is a win, 1 a loss and 2 a
  // draw; a reason of 3 turns even result 0 into a loss. The default 600 frames are 10 seconds.
  // The message goes to message_ and the counters and points to gd().
  stArenaSettlement settle(int result, int reason = 0, int frames = 600, uint8_t kind = ARENA_OPP_SEARCHED) {
    stArenaFight f{result, reason, frames, ap_, 100, kind, flag_};
    stArenaSettlement s;
    MArenaResult_Settle(&g_gamedata[0], f, &s, message_);
    return s;
  }
  // Writes three 16-bit values, low byte first: win points at byte 6, loss points at 8 and the
  // stake at 14. A loss of -40 is 0xFFD8 and is stored as D8 FF. The cases below expect the loss
  // to be read back signed, but a win of 65535 to stay positive.
  void stake(int win, int loss, int at) {
    flag_[6] = uint8_t(win), flag_[7] = uint8_t(win >> 8);
    flag_[8] = uint8_t(loss), flag_[9] = uint8_t(loss >> 8);
    flag_[14] = uint8_t(at), flag_[15] = uint8_t(at >> 8);
  }
  StGameData& gd() { return g_gamedata[0]; }
  // Owners of the memory that MStrTable and MenuMng.menuData point into.
  std::unique_ptr<LowCopy> strings_, data_;
  uint8_t flag_[16] = {};
  int32_t ap_ = 50;
  char message_[ARENA_RESULT_MESSAGE_BYTES] = {};
};

TEST_F(ArenaSettle, PointsBonusesAndTheirBounds) {
  struct Case {
    const char* what;
    int result, reason, frames, win, loss, at, old;
    int32_t base, apBonus, timeBonus, total, points;
  };
  // Armour bonus is armour left x 0.1 x stake, 50 x 0.1 x 100 = 500. Time bonus is seconds under
  // 300 x 0.2 x stake, so 5400 frames or 90 s give 210 x 0.2 x 100 = 4200, and 18060 frames or 301
  // s give none. Draws and losses earn neither bonus, and a draw on 101 gives 50. The total keeps
  // its full value when the stored points are cut: -500 on 100 points leaves 0, and 65535 on
  // 999000 leaves 999999.
  const Case cases[] = {
      {"worked win in 90 s", 0, 0, 5400, 100, 0, 100, 0, 100, 500, 4200, 4800, 4800},
      {"over 300 s: no time bonus", 0, 0, 18060, 100, 0, 100, 0, 100, 500, 0, 600, 600},
      {"negative time counts as none", 0, 0, -6000, 100, 0, 100, 0, 100, 500, 6000, 6600, 6600},
      {"draw halves the win points", 2, 0, 600, 101, 0, 100, 7, 50, 0, 0, 50, 57},
      {"escape is a loss", 0, 3, 600, 100, -40, 100, 100, -40, 0, 0, -40, 60},
      {"loss never below 0", 1, 0, 600, 100, -500, 100, 100, -500, 0, 0, -500, 0},
      {"win never above the ceiling", 0, 0, 18060, 65535, 0, 0, 999000, 65535, 0, 0, 65535, 999999},
      {"saturated bonus", 0, 0, 0, 1, 0, 65535, 0, 1, INT32_MAX, INT32_MAX, INT32_MAX, 999999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    menufix::PointTable t = quiet();
    // With factors of 1e9 and a stake of 65535 both products are far beyond 32 bits. Each bonus,
    // and then their sum, must stop at INT32_MAX instead of wrapping to a negative value.
    if (c.apBonus == INT32_MAX) t.armour = t.time = 1e9f;
    table(t);
    gd().arenaPoint = c.old;
    gd().arenaRank = 102;
    stake(c.win, c.loss, c.at);
    const stArenaSettlement s = settle(c.result, c.reason, c.frames);
    EXPECT_EQ(s.base, c.base);
    EXPECT_EQ(s.apBonus, c.apBonus);
    EXPECT_EQ(s.timeBonus, c.timeBonus);
    EXPECT_EQ(s.total, c.total);
    EXPECT_EQ(gd().arenaPoint, c.points);
    EXPECT_EQ(s.oldPoint, c.old);
  }
}

TEST_F(ArenaSettle, CountersSaturate) {
  table(quiet());
  gd().arenaRank = 102;
  gd().arenaBattles = 9998;
  settle(0);
  EXPECT_EQ(gd().arenaBattles, 9999);
  EXPECT_EQ(gd().arenaWins, 1);
  // Battles already stand at 9999, so this loss and the draw after it are not counted; otherwise
  // the separate counts could outgrow the battles.
  settle(1);
  settle(2);
  EXPECT_EQ(gd().arenaBattles, 9999);
  EXPECT_EQ(gd().arenaLosses, 0) << "the counters stop with the battles";
  EXPECT_EQ(gd().arenaDraws, 0);
  // Values from a card outside the bounds are brought back into them.
  gd().arenaBattles = -5;
  gd().arenaWins = 12000;
  gd().sinceRankCheck = INT16_MAX;
  settle(0);
  EXPECT_EQ(gd().arenaWins, 9999);
  // The battle is added before the value is bounded: -5 becomes -4 and then 0. Bounding first
  // would have given 1.
  EXPECT_EQ(gd().arenaBattles, 0);
  // This counter stays at the 16-bit maximum, since one more would wrap to a negative wait.
  EXPECT_EQ(gd().sinceRankCheck, INT16_MAX);
}

TEST_F(ArenaSettle, RankMatchWinLossAndTheWaitAfterALoss) {
  menufix::PointTable t = quiet();
  t.afterLoss = 3;
  table(t);
  gd().arenaRank = 20;
  gd().official[0].asmIndex = 405;
  // Entry 0 of official holds the challenger and entry 1 the rank match. The win takes rankValue
  // 16 of entry 1 as the player's new rank and empties both entries.
  gd().official[1].asmIndex = 416;
  gd().official[1].rankValue = 16;
  stArenaSettlement s = settle(0, 0, 600, ARENA_OPP_RANK_MATCH);
  EXPECT_EQ(gd().arenaRank, 16);
  EXPECT_EQ(s.oldRank, 20);
  EXPECT_EQ(gd().official[0].asmIndex, 0);
  EXPECT_EQ(gd().official[1].asmIndex, 0);
  EXPECT_EQ(gd().matchState, 0);

  // Lost: state 1, and the next rank match after three more matches once the
  // points reach it.
  t.thresholds.assign(9, 0);
  table(t);
  gd().arenaRank = 20;
  gd().official[1].asmIndex = 416;
  gd().official[1].rankValue = 16;
  // The old count of 9 already exceeds the wait of 3, so the loss must reset it, or the next rank
  // match would come too early.
  gd().sinceRankCheck = 9;
  s = settle(1, 0, 600, ARENA_OPP_RANK_MATCH);
  EXPECT_EQ(gd().matchState, 1);
  EXPECT_EQ(gd().official[1].asmIndex, 0);
  EXPECT_EQ(s.rankMatch, 0);
  EXPECT_EQ(gd().sinceRankCheck, 0);
  // These two defeats bring the count since the loss to 1 and 2, still under afterLoss; the third
  // settlement reaches 3. Thresholds of 0 keep the points from holding the match back.
  EXPECT_EQ(settle(1).rankMatch, 0);
  EXPECT_EQ(settle(1).rankMatch, 0);
  // Seeded right before the settlement that draws the ranker, so the pick is the same on each run.
  ps2_srand(7);
  s = settle(1);
  EXPECT_EQ(s.rankMatch, 2) << "a ranker of the next bracket";
  const int goal = gd().official[1].rankValue;
  // The player at rank 20 is in the bracket 16 to 30, so the goal comes from 11 to 15. Numbered
  // rankers sit at record 399 + rank, which puts rank 12 at record 411.
  EXPECT_TRUE(goal >= 11 && goal <= 15) << goal;
  EXPECT_EQ(gd().official[1].asmIndex, 399 + goal);
  EXPECT_EQ(gd().official[1].isNew, 1);
  EXPECT_NE(gd().official[1].stage, 0) << "a map for the match";
  EXPECT_STREQ(gd().official[1].pilotName, ("PILOT" + std::to_string(goal)).c_str());
  EXPECT_EQ(gd().sinceRankCheck, 0);

  // A draw leaves state 255.
  settle(2, 0, 600, ARENA_OPP_RANK_MATCH);
  EXPECT_EQ(gd().matchState, 255);
}

TEST_F(ArenaSettle, RankOneGetsNoRankMatchAndARandomChallenger) {
  menufix::PointTable t = quiet();
  t.challenger = 0;
  // The points would allow a rank match at once, so it is rank 1 alone that prevents it here.
  t.thresholds.assign(9, 0);
  for (unsigned seed : {1u, 2u, 3u, 99u}) {
    table(t);
    gd().arenaRank = 1;
    // A filled entry would keep its opponent, so both are emptied before the next seed.
    gd().official[0] = {};
    gd().official[1] = {};
    ps2_srand(seed);
    const stArenaSettlement s = settle(0);
    EXPECT_EQ(s.rankMatch, 0);
    EXPECT_EQ(gd().official[1].asmIndex, 0);
    EXPECT_EQ(s.challenger, 2);
    const int r = gd().official[0].rankValue;
    EXPECT_TRUE(r >= 1 && r <= 29) << r;
    EXPECT_EQ(gd().official[0].asmIndex, 399 + r);
    EXPECT_EQ(gd().official[0].flag[1], r);
    EXPECT_EQ(gd().official[0].isNew, 1);
    const uint8_t stage = gd().official[0].stage;
    EXPECT_NE(std::find(s_aMapTable, s_aMapTable + ARENA_MAPS, stage), s_aMapTable + ARENA_MAPS)
        << "an arena map: " << int(stage);
    EXPECT_EQ(gd().sinceChallenger, 0);
  }
}

TEST_F(ArenaSettle, EmptyClassSearchLeavesTheChallengerEmpty) {
  menufix::PointTable t = quiet();
  // One match is enough to make a challenger due. Class 102 needs a search of the flag data, and
  // none is loaded here, so the search finds nobody and the entry must stay untouched.
  t.challenger = 1;
  table(t);
  gd().arenaRank = 102;
  const stArenaSettlement s = settle(0);
  EXPECT_EQ(s.challenger, 0);
  EXPECT_EQ(gd().official[0].asmIndex, 0);
  EXPECT_EQ(gd().official[0].isNew, 0);
  EXPECT_EQ(g_flagSearch[0], 4) << "the class bit of class 102";
  // An entry whose index names no record counts as empty and is replaced.
  gd().arenaRank = 7;
  gd().official[0].asmIndex = 5000;
  // A numbered rank needs no search: rank 7 takes the ranker at record 399 + 7 = 406, reported as
  // 2 where a searched opponent is 1.
  EXPECT_EQ(settle(0).challenger, 2);
  EXPECT_EQ(gd().official[0].asmIndex, 406);
}

TEST_F(ArenaSettle, ClassSearchFillsTheChallengerFromAGeneratedRecord) {
  menufix::PointTable t = quiet();
  t.challenger = 1;
  table(t);
  // One class-102 entry of the flag data, a pilot of that class and a small keyword list.
  std::vector<uint8_t> flags(ASM_FLAG_ENTRIES * 16, 0), keywords, pilots;
  // Entry 20 of the 16-byte entries is the one match: bit 4 of byte 0 is class 102. Bytes 5 to 15
  // hold their own index, so a shifted copy would show up in the comparison.
  uint8_t* e = flags.data() + 16 * 20;
  e[0] = 4;
  for (int k = 5; k < 16; ++k) e[k] = uint8_t(k);
  keywords = arenafix::keyword_list({{{1, 0, 7, 3}, {2, 0, 0, 1}}, {{6, 1, 0, 1}}, {{7, 2, 1, 2}}, {{9, 3, 1, 2}}});
  pilots = arenafix::pilot_data({{}, {}, {{4, 2}}});  // the class-102 group
  arenafix::script_bridge(&flags, &keywords, &pilots, nullptr);
  gd().arenaRank = 102;
  // Filled with a pattern so that the colour comparison below can't pass on old contents.
  std::memset(gd().officialColor[0], 0xEE, ARENA_COLOR_BYTES);

  const stArenaSettlement s = settle(0);
  // The generated record keeps the pilot name at 28, the 16 flag bytes at 54, the pilot info at 70
  // and the colours at 80. The pointer is no longer valid after the buffer is freed further down.
  const uint8_t* rec = MArenaBridge_GetAutoGenerateData();
  ASSERT_EQ(MArenaBridge_GetAutoGenerateDataNum(), 1);
  EXPECT_EQ(s.challenger, 1) << "a generated challenger";
  const StArenaOfficial& c = gd().official[0];
  EXPECT_EQ(c.asmIndex, 20);
  EXPECT_EQ(c.rankValue, 102) << "the class of its flags";
  EXPECT_EQ(c.isNew, 1);
  EXPECT_EQ(std::memcmp(c.flag, rec + 54, 16), 0) << "its flag block with the points the table gives";
  EXPECT_EQ(c.flag[0], 4);
  EXPECT_EQ(std::memcmp(c.pilotName, rec + 28, ARENA_NAME_BYTES), 0);
  EXPECT_EQ(std::memcmp(c.pilotInfo, rec + 70, 8), 0);
  EXPECT_EQ(std::memcmp(gd().officialColor[0], rec + 80, ARENA_COLOR_BYTES), 0) << "colour store 0";

  // A ranker challenger next, with other flag data loaded: its flag block comes from that data.
  stArenaBridge& b = s_stArenaBridge;
  // Unlike the scripted buffers, the generated records are menu memory and are released through
  // its allocator.
  DF_MMM_Free(0, b.generated.get());
  std::vector<uint8_t> next(ASM_FLAG_ENTRIES * 16, 0);
  std::memset(next.data() + 16 * 406, 0x5A, 16);
  arenafix::script_bridge(&next, &keywords, &pilots, nullptr);
  gd().arenaRank = 7;
  gd().official[0] = {};
  EXPECT_EQ(settle(0).challenger, 2);
  EXPECT_EQ(c.asmIndex, 406);
  // Byte 1 is replaced by the rank, 7, while the other three come straight from entry 406. The
  // bytes for points and stake are left out, as the point table sets those.
  EXPECT_EQ((std::vector<int>{c.flag[0], c.flag[1], c.flag[2], c.flag[5]}), (std::vector<int>{0x5A, 7, 0x5A, 0x5A}));

  // The scripted buffers are not menu memory: the bridge must not free them.
  b.flagData = b.keywordList = b.pilotData = nullptr;
  for (int slot = 0; slot < 3; ++slot) arenafix::low_copy(slot, nullptr);
  AsmSearchInit();  // nothing bound any more
}

TEST_F(ArenaSettle, SearchElementsUnlock) {
  struct Case {
    const char* what;
    int rank, points, wins, battles;
    uint8_t before[5], after[5];
    const char* message;
  };
  // The mask bytes are class, rank bracket, wins and battles, then two rows for points. Rank 12
  // opens its own bracket, 4, and the one below, 8, giving 12; its class byte starts at 7 so that
  // no class text joins the message. The points rows open as a whole, 7, and just when empty: a
  // row 4 holding 1 stays 1. Thirty battles give 4 and 8 even without a win.
  const Case cases[] = {
      {"nothing new", 102, 0, 0, 0, {4, 0, 0, 0, 0}, {4, 0, 0, 0, 0}, nullptr},
      {"class 101", 101, 0, 0, 0, {4, 0, 0, 0, 0}, {6, 0, 0, 0, 0}, "NEW:900940"},
      {"rank 12", 12, 0, 0, 0, {7, 0, 0, 0, 0}, {7, 12, 0, 0, 0}, "NEW:900942 // 900943"},
      {"5,000 points", 102, 5000, 0, 0, {4, 0, 0, 0, 0}, {4, 0, 0, 0, 7}, "NEW:900950"},
      {"row 4 not empty", 102, 5000, 0, 0, {4, 0, 0, 0, 1}, {4, 0, 0, 0, 1}, nullptr},
      {"20,000 points", 102, 20000, 0, 0, {4, 0, 0, 0, 7}, {4, 0, 0, 7, 7}, "NEW:900951"},
      {"ten wins", 102, 0, 10, 0, {4, 0, 0, 0, 0}, {4, 0, 4, 0, 0}, "NEW:900960"},
      {"thirty battles", 102, 0, 0, 29, {4, 0, 0, 0, 0}, {4, 0, 12, 0, 0}, "NEW:900960 // 900961"},
      {"the ladder is kept", 102, 0, 50, 0, {4, 0, 0x1F, 0, 0}, {4, 0, 0x1F, 0, 0}, nullptr},
  };
  table(quiet());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memcpy(gd().unlockMask, c.before, 5);
    gd().arenaRank = int8_t(c.rank);
    gd().arenaPoint = c.points;
    gd().arenaWins = int16_t(c.wins - 1 < 0 ? 0 : c.wins - 1);  // the win settled below adds one
    gd().arenaBattles = int16_t(c.battles);
    // With nothing at stake the settlement adds no points, so the 5000 and 20000 stay exactly on
    // their limits.
    stake(0, 0, 0);
    // Cases without wins are settled as a draw, which adds a battle but leaves the wins at 0.
    const stArenaSettlement s = settle(c.wins ? 0 : 2);
    EXPECT_EQ(std::memcmp(gd().unlockMask, c.after, 5), 0);
    EXPECT_EQ(s.searchItems, c.message ? 1 : 0);
    if (c.message) {
      EXPECT_STREQ(message_, c.message);
    }
  }
  // Rank 1 brings the whole ladder and every rank element.
  gd().arenaRank = 1;
  gd().arenaWins = gd().arenaBattles = 0;
  std::memset(gd().unlockMask, 0, 5);
  settle(2);
  // The mask was cleared first, so 3 shows that rank 1 adds class bits 1 and 2 but not bit 4 of
  // class 102.
  EXPECT_EQ(gd().unlockMask[0], 3);
  EXPECT_EQ(gd().unlockMask[1], 15);
  EXPECT_EQ(gd().unlockMask[2], 0x1F);
}

TEST_F(ArenaSettle, RankOneWinWithAPasscodeSeedReachesTheUncarriedRoutine) {
  table(quiet());
  gd().arenaRank = 3;
  gd().official[1].asmIndex = 400;
  gd().official[1].rankValue = 1;
  gd().passcodeSeed = 0;
  // The exit happens in a child process, so the game data here is unchanged: rank 3 and the rank
  // match entry are still set for the second settlement.
  EXPECT_EXIT(settle(0, 0, 600, ARENA_OPP_RANK_MATCH), testing::ExitedWithCode(70), "misc_0013e760");
  // Without a seed the win just takes the rank.
  gd().passcodeSeed = -1;
  settle(0, 0, 600, ARENA_OPP_RANK_MATCH);
  EXPECT_EQ(gd().arenaRank, 1);
}

}  // namespace

namespace {

// Each call hands out one due message and clears it, in a fixed order that doesn't follow the
// order of the fields. Just the challenger and the rank match come with a text id; the other kinds
// return 0.
TEST(ArenaResultText, MessagesComeOneAtATimeInOrder) {
  stArenaSettlement s{};
  s.appellation = s.searchItems = s.secretParts = s.passcode = 1;
  s.challenger = 2;
  s.rankMatch = 1;
  const struct {
    int kind;
    uint32_t text;
  } order[] = {{ARENA_MSG_PASSCODE, 0},
               {ARENA_MSG_SECRET_PARTS, 0},
               {ARENA_MSG_CHALLENGER, 501011},
               {ARENA_MSG_RANK_MATCH, 501020},
               {ARENA_MSG_SEARCH_ITEMS, 0},
               {ARENA_MSG_APPELLATION, 0},
               {ARENA_MSG_NONE, 0}};
  for (const auto& o : order) {
    // Starts at 1 so that an expected 0 shows the id was really written.
    uint32_t text = 1;
    EXPECT_EQ(MArenaResult_TakeMessage(&s, &text), o.kind);
    EXPECT_EQ(text, o.text);
  }
  // The loop has used up each message, so the challenger is now the only one due.
  s.challenger = 1;
  uint32_t text = 0;
  EXPECT_EQ(MArenaResult_TakeMessage(&s, &text), ARENA_MSG_CHALLENGER);
  EXPECT_EQ(text, 501010u) << "a generated challenger";
}

TEST(ArenaResultText, RowsAndPasscode) {
  char t[64];
  // The percentage is left x 100 / max, rounded down: 1 of 3 gives 33. A maximum of 0 shows
  // question marks instead of dividing. 2000000000 x 100 doesn't fit in 32 bits, so the last case
  // needs a wider product.
  const struct {
    int32_t left, max;
    const char* text;
  } ap[] = {{50, 100, "50\x81\x93"},
            {1, 3, "33\x81\x93"},
            {7, 0, "??\x81\x93"},
            {2000000000, 1000, "200000000\x81\x93"}};
  for (const auto& c : ap) {
    MArenaResult_ApText(t, sizeof t, c.left, c.max);
    EXPECT_STREQ(t, c.text);
  }
  // Minutes, seconds and hundredths at 60 frames a second: 7559 frames are 2 min, 5 s and 59
  // frames, and 59 x 100 / 60 = 98. The literals are split because a hex escape would otherwise
  // swallow the digits after it.
  const struct {
    int32_t frames;
    const char* text;
  } times[] = {{5400,
                "01\x81\x66"
                "30\x81\x68"
                "00"},
               {3600 * 2 + 60 * 5 + 59,
                "02\x81\x66"
                "05\x81\x68"
                "98"},
               {30,
                "00\x81\x66"
                "00\x81\x68"
                "50"}};
  for (const auto& c : times) {
    MArenaResult_TimeText(t, sizeof t, c.frames);
    EXPECT_STREQ(t, c.text);
  }
  // Symbols are 8 bytes apart and a shorter one ends at a zero byte, so the table is cleared
  // before two are written.
  std::memset(marena_passcode_chars, 0, sizeof marena_passcode_chars);
  std::memcpy(marena_passcode_chars + 8 * 0, "A", 1);
  std::memcpy(marena_passcode_chars + 8 * 63, "ZZZZZZZZ",
              8);  // a full 8-byte symbol has no end mark
  // Sixteen indexes are read. The 17th, a 0, would add another A at the end if the loop ran too
  // far.
  uint8_t code[17] = {0, 63, 64, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 63, 0};
  MArenaResult_PasscodeText(t, sizeof t, "CODE:", code);
  EXPECT_STREQ(t, "CODE:AZZZZZZZZAAAAAAAAAAAZZZZZZZZ") << "indexes 64 and 255 show nothing";
  // The symbol table is global, so it is emptied again for the tests that follow.
  std::memset(marena_passcode_chars, 0, sizeof marena_passcode_chars);
}

}  // namespace
