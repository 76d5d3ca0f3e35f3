// The top page's and the system menu's units over a written layout file: rank texts, the summaries
// they fill from the game data (bounded whatever the data holds), the training rows, the tab bar's
// mode and cursor, the tab arrows, the system entries and their staggered slide.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/main/gamedata.h"
#include "src/menu/marena.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mtoprt.h"
#include "src/menu/munit.h"
#include "src/menu/unitsprite.h"
#include "src/rk/combat.h"
#include "tests/support/layout_file.h"
#include "tests/support/menu_compound.h"

namespace {

using layoutfix::Item;
using layoutfix::Record;

Record record(const std::vector<Item>& items) {
  return {items, {layoutfix::numbered_unit(1), layoutfix::numbered_unit(1)}};
}
// n strings named pattern 0..n-1 on unit 1, 20 pixels apart.
void strings(std::vector<Item>& items, const char* pattern, int n) {
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, pattern, i);
    items.push_back({name, 1, 100, 20 * i});
  }
}
void sprites(std::vector<Item>& items, const char* pattern, int n, int x = 0) {
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, pattern, i);
    items.push_back({name, 0, x, 0});
  }
}

std::map<uint16_t, Record> layouts() {
  std::map<uint16_t, Record> m;
  std::vector<Item> arena;
  strings(arena, "string%d", 17);
  for (const char* s : {"position_under", "position", "koma0", "koma1"}) arena.push_back({s, 0, 0, 0});
  m[1107] = record(arena);
  std::vector<Item> system;
  strings(system, "string%d", 29);
  m[1109] = record(system);
  std::vector<Item> training;
  strings(training, "string%d", 18);
  sprites(training, "class%d", 4, 10);
  training.push_back({"dummy_shadow1", 0, 50, 60});
  training.push_back({"dummy_class1", 0, 52, 50});
  m[1110] = record(training);
  m[1108] = record({{"waku0", 0, 0, 0}, {"waku1", 0, 0, 0}, {"string_rk", 1, 40, 10}});
  m[1095] = record({{"waku_rk", 0, 0, 0}, {"string_rk_name", 1, 40, 10}});
  m[1089] = record({{"tab0", 0, 0, 0},
                    {"tab1", 0, 124, 0},
                    {"string_tab0", 1, 90, 70},
                    {"string_tab1", 1, 214, 70},
                    {"cursor", 0, 0, 0},
                    {"arrow0", 0, 0, 0},
                    {"arrow1", 0, 0, 0}});
  m[1090] = record({{"arrow0", 0, 0, 0}, {"arrow1", 0, 0, 0}});
  std::vector<Item> entries;
  // Seven panels, seven marks, seven captions and the cursor fill slots 0 to 6, 7 to 13, 14 to 20
  // and 21; the system entry test addresses captions and cursor by these numbers.
  sprites(entries, "ita_system%d", 7);
  sprites(entries, "mark%d", 7);
  strings(entries, "string%d", 7);
  entries.push_back({"cursor", 0, 0, 0});
  m[1116] = record(entries);
  return m;
}

class TopUnits : public MenuCompoundTest {
 protected:
  void SetUp() override {
    MenuCompoundTest::SetUp();
    // The units read this global directly, so clearing it gives each test a known start in which
    // ranks, scores and cleared stages are 0 until it sets them.
    std::memset(static_cast<void*>(g_gamedata), 0, sizeof g_gamedata);
    layout_ = std::make_unique<layoutfix::Installed>(layouts());
    parent_ = DF_MOBJ_GetNewObject(nullptr);
  }
  void TearDown() override {
    std::memset(static_cast<void*>(g_gamedata), 0, sizeof g_gamedata);
    // The system page test points this manager at a table that lives only inside that test, so the
    // pointer must not survive into the next one.
    s_stAppellationMng = stAppellationMng{};
    layout_.reset();
    MenuCompoundTest::TearDown();
  }
  static const stMobjString* text(stMobj* o) { return o->as<stMobjString>(); }
  // What a string item shows: its own text, or "#id" for a string-table id.
  static std::string shown(stMobj* o) {
    const stMobjString* s = text(o);
    return s->source == MSTR_SRC_TEXT ? std::string(s->text.get()) : "#" + std::to_string(s->id);
  }
  static bool right(stMobj* o) { return text(o)->textFlags & MOBJ_TEXT_RIGHT; }
  static bool drawn(stMobj* o) { return o->flags & MOBJ_DRAWN; }
  // Writes the level word of one training record straight into the player's bytes: records are 272
  // bytes apart and the level sits at byte 16, so record 2 is at 2 * 272 + 16 = 560 past the trend
  // offset. The record number is not checked; the callers keep it between 0 and 149.
  static void set_level(int player, int record, uint32_t level) {
    std::memcpy(reinterpret_cast<uint8_t*>(&g_gamedata[player]) + TRAINING_TREND_OFFSET + 272 * record + 16,
                &level, 4);
  }

  std::unique_ptr<layoutfix::Installed> layout_;
  stMobj* parent_ = nullptr;
};

TEST_F(TopUnits, RankTextsByRankWithDamagedRanksAsNumbers) {
  // Ranks 1 to 30 take their suffix from the last digit, except 11 to 13, which take TH. Ranks 100
  // to 102 become the letters A to C with number and suffix empty. The other values, out to both
  // ends of int8_t, print as plain numbers with TH, so 31 is expected with TH, not ST.
  struct Case {
    int rank;
    const char *number, *suffix, *letter;
  } const cases[] = {
      {1, "1", "ST", ""},     {2, "2", "ND", ""},     {3, "3", "RD", ""},     {4, "4", "TH", ""},
      {11, "11", "TH", ""},   {12, "12", "TH", ""},   {13, "13", "TH", ""},   {21, "21", "ST", ""},
      {22, "22", "ND", ""},   {23, "23", "RD", ""},   {30, "30", "TH", ""},   {100, "", "", "A"},
      {101, "", "", "B"},     {102, "", "", "C"},     {0, "0", "TH", ""},     {31, "31", "TH", ""},
      {99, "99", "TH", ""},   {103, "103", "TH", ""}, {-128, "-128", "TH", ""}, {127, "127", "TH", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rank);
    const MUnitRankText t = munit_rank_text(c.rank);
    EXPECT_STREQ(t.number, c.number);
    EXPECT_STREQ(t.suffix, c.suffix);
    EXPECT_STREQ(t.letter, c.letter);
    EXPECT_EQ(t.isClass, *c.letter != 0);
  }
}

TEST_F(TopUnits, ArenaPageShowsPlayerZerosRankCountsAndPointsRightAligned) {
  StGameData& g = g_gamedata[0];
  g.arenaBattles = 9999;
  g.arenaWins = 12;
  g.arenaLosses = -3;
  g.arenaDraws = 0;
  g.arenaPoint = 999999;
  struct Case {
    int rank;
    // An unused text holds a single space, not an empty string: class rank 102 leaves number and
    // suffix blank and fills label and letter, while rank 22 does the reverse.
    std::vector<std::string> texts;  // number, suffix, label, letter
  } const cases[] = {{102, {" ", " ", "#900016", "C"}}, {22, {"22", "ND", " ", " "}}, {11, {"11", "TH", " ", " "}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rank);
    g.arenaRank = int8_t(c.rank);
    stMobj* u = MUnitTopArena_NewSystem(parent_);
    ASSERT_NE(u, nullptr);
    auto item = [&](int i) { return munit_items(u)[i].get(); };
    for (int i = 0; i < 4; ++i) EXPECT_EQ(shown(item(i)), c.texts[i]) << i;
    const std::vector<std::string> counts = {"9999", "12", "-3", "0", "999999"};
    for (int i = 0; i < 5; ++i) {
      // Slots 4 to 8 hold battles, wins, losses, draws and points in that order; a negative count
      // keeps its sign, and 0 is printed, not blanked.
      EXPECT_EQ(shown(item(4 + i)), counts[i]);
      EXPECT_TRUE(right(item(4 + i)));
    }
    EXPECT_TRUE(right(item(0)));
    EXPECT_FALSE(right(item(1)));
    EXPECT_EQ(shown(item(9)), "#902100");
    EXPECT_EQ(shown(item(11)), "#902010");
    EXPECT_EQ(shown(item(15)), "#902105");
    EXPECT_EQ(shown(item(16)), "#900015");
    MUnitTopArena_Cleanup(u);
    MobjRequestDelete(u);
    pass();
  }
}

TEST_F(TopUnits, SystemPageSummarisesThePlayersOwnRecordInBoundedTexts) {
  StGameData& g = g_gamedata[1];
  std::memset(g.name, 'N', sizeof g.name);  // no terminator in the field
  g.arenaRank = 101;
  g.arenaPoint = 2000;
  // The total is 1000 + 234 + 2147483647 = 2147484881, more than a signed 32-bit integer holds.
  // Slot 19 shows it, and slot 25 adds the 2000 arena points to give 2147486881.
  g.table[0][0].score = 1000;
  g.table[5][4].score = 234;
  g.table[2][1].score = 2147483647;  // totals do not wrap
  // The loops give 15 records level 3, 14 records level 2 and 121 records level 1. Changing record
  // 149 to 7 leaves 120 at level 1, and neither of the other two counts picks that record up.
  for (int r = 0; r < 15; ++r) set_level(1, r, 3);
  for (int r = 15; r < 29; ++r) set_level(1, r, 2);
  for (int r = 29; r < 150; ++r) set_level(1, r, 1);
  set_level(1, 149, 7);  // not a level: not counted
  // An appellation with conversions in it is shown as it reads.
  menufix::LowCopy table(std::string(4, '\0') + "ACE %s%n%d" + std::string(18, '\0'));
  // The row is 4 zero bytes, 10 bytes of text and 18 zero bytes, 32 in all. The table must outlive
  // the unit's reads, since the manager is given only a pointer to it.
  s_stAppellationMng.first = table.data();
  s_stAppellationMng.count = 1;
  g.appellation = 0;

  stMobj* u = MUnitTopSystem_NewSystem(parent_, 1, 1);
  ASSERT_NE(u, nullptr);
  auto item = [&](int i) { return munit_items(u)[i].get(); };
  EXPECT_EQ(shown(item(0)), std::string(48, 'N'));
  EXPECT_EQ(shown(item(1)), "ACE %s%n%d");
  EXPECT_EQ(shown(item(2)), "#902000");
  EXPECT_EQ(shown(item(12)), "#902010");
  // Counts and shares alternate, from level 3 down to level 1. The share is padded with two spaces
  // for each missing digit: four before 9, two before 10 and none before 100.
  const std::vector<std::string> levels = {"15", "(  10%)", "14", "(    9%)", "120", "(  80%)"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(shown(item(13 + i)), levels[i]) << i;
  EXPECT_EQ(shown(item(19)), "2147484881");
  EXPECT_EQ(shown(item(22)), "#900016");
  EXPECT_EQ(shown(item(23)), "B");
  EXPECT_EQ(shown(item(20)), " ");
  EXPECT_EQ(shown(item(24)), "2000");
  EXPECT_EQ(shown(item(25)), "2147486881");
  for (int i : {13, 19, 24, 25}) EXPECT_TRUE(right(item(i))) << i;
  for (int i : {26, 27, 28}) EXPECT_EQ(shown(item(i)), "#900015");

  // Every level 3: the full share without padding; a fade-in reads the record again.
  for (int r = 0; r < 150; ++r) set_level(1, r, 3);
  g.arenaRank = 5;
  // The record has changed, but code 23 does not fill the texts again, so the old count of 15
  // stays. Code 17 does: 150 records at level 3, none at level 1, and rank 5 in place of class B,
  // whose label goes back to a space.
  MUnitTopSystem_FadeInStart(u, 23);
  EXPECT_EQ(shown(item(13)), "15") << "the shifts leave the texts";
  MUnitTopSystem_FadeInStart(u, 17);
  EXPECT_EQ(shown(item(13)), "150");
  EXPECT_EQ(shown(item(14)), "(100%)");
  EXPECT_EQ(shown(item(17)), "0");
  EXPECT_EQ(shown(item(18)), "(    0%)");
  EXPECT_EQ(shown(item(20)), "5");
  EXPECT_EQ(shown(item(21)), "TH");
  EXPECT_EQ(shown(item(22)), " ");
}

TEST_F(TopUnits, TrainingRowsHideWithoutAClearedFirstStageAndValuesOfZero) {
  StGameData& g = g_gamedata[0];
  // Row r uses slot r for its caption, 6 + r for the value and 12 + r for the unit. A caption
  // needs stage 0 cleared, and a value needs a total other than 0 as well. Row 1 shows 300 + 45 =
  // 345; row 2 has 10 points but stage 0 is not cleared, so its text is filled and stays hidden.
  g.table[0][0].cleared = 2;  // scores of 0: caption only
  g.table[1][0].cleared = 1;
  g.table[1][0].score = 300;
  g.table[1][4].score = 45;
  g.table[2][0].cleared = 0;  // a later stage's score is not enough
  g.table[2][3].score = 10;
  stMobj* u = MUnitTopTraining_NewSystem(parent_);
  ASSERT_NE(u, nullptr);
  auto item = [&](int i) { return munit_items(u)[i].get(); };
  MUnitTopTraining_FadeInStart(u, 1);
  struct Row {
    int row;
    bool caption, value;
    const char* text;
  } const rows[] = {{0, true, false, "0"}, {1, true, true, "345"}, {2, false, false, "10"}, {5, false, false, "0"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.row);
    EXPECT_EQ(shown(item(r.row)), "#" + std::to_string(900020 + r.row));
    EXPECT_EQ(drawn(item(r.row)), r.caption);
    EXPECT_EQ(drawn(item(6 + r.row)), r.value);
    EXPECT_EQ(drawn(item(12 + r.row)), r.value) << "the unit goes with its value";
    EXPECT_EQ(shown(item(6 + r.row)), r.text);
    EXPECT_TRUE(right(item(6 + r.row)));
  }
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(drawn(item(18 + i))) << "class sprites wait for their child";
  pass(9);
  EXPECT_EQ(MUnitTopTraining_IsMove(u), 0);
  EXPECT_EQ(text(item(1))->x, 100) << "back at its place";
  DF_MOBJ_Draw();  // the lines and the class marks of row 1
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(drawn(item(18 + i))) << "hidden again after drawing";
  MUnitTopTraining_Cleanup(u);
}

TEST_F(TopUnits, TabBarModeTwoSitsApartAndTheCursorSteps124Pixels) {
  stMobj* u = MUnitTab_NewSystem(parent_);
  ASSERT_NE(u, nullptr);
  auto item = [&](int i) { return munit_items(u)[i].get(); };
  auto pos = [&](int i) {
    stMenuIVec2 p;
    UnitSprite_GetPosition(item(i), &p);
    return std::vector<int>{p.x, p.y};
  };
  struct Case {
    int mode, cursor;
    std::vector<int> tab, cursorAt, ids, xs;
    int y;
  } const cases[] = {
      {2, 1, {-20, 6}, {104, 6}, {900190, 900191}, {62, 168}, 83},
      {0, 2, {0, 0}, {248, 0}, {900150, 900151}, {82, 212}, 77},
      {3, 0, {0, 0}, {0, 0}, {900150, 900151}, {82, 212}, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The cursor sits 124 pixels per step from the first tab: mode 2 with cursor 1 gives -20 + 124
    // = 104, mode 0 with cursor 2 gives 248. One unit runs through the modes, so leaving mode 2
    // must also undo its shift and its caption ids.
    MUnitTab_ChangeMode(u, c.mode);
    MUnitTab_ChangeCursor(u, c.cursor);
    EXPECT_EQ(MUnitTab_Own(u)->mode, c.mode);
    EXPECT_EQ(MUnitTab_Own(u)->cursor, c.cursor);
    EXPECT_EQ(pos(0), c.tab);
    EXPECT_EQ(pos(4), c.cursorAt);
    MUnitTab_FadeInStart(u);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(text(item(2 + i))->id, c.ids[i]);
      EXPECT_EQ(text(item(2 + i))->x, c.xs[i]);
      EXPECT_EQ(text(item(2 + i))->y, c.y);
    }
    EXPECT_EQ(MUnitTab_IsMove(u), 1);
    pass();
    EXPECT_EQ(MUnitTab_IsMove(u), 0) << "its fade counts as moving for one frame";
  }
}

TEST_F(TopUnits, TabArrowsFadeOnlyOnAChange) {
  stMobj* u = MUnitTabInfo_NewSystem(parent_);
  ASSERT_NE(u, nullptr);
  stMobj* left = munit_items(u)[1];
  stMobj* right_arrow = munit_items(u)[2];
  ASSERT_TRUE(left && right_arrow);
  auto fading = [](stMobj* a) { return UnitSprite_GetChildObject(a, 0)->state; };
  MUnitTabInfo_FadeInStart(u, 17);
  EXPECT_FALSE(drawn(left));
  EXPECT_FALSE(drawn(right_arrow)) << "a fade-in hides both arrows";
  MUnitTabInfo_SetArrowState(u, 1);
  EXPECT_TRUE(drawn(left));
  EXPECT_EQ(fading(left), MOBJ_FADE_IN);
  pass(8);
  // The settled state is recorded rather than named, so the next check only asks that setting the
  // same arrow again does not restart its fade.
  const int steady = fading(left);
  EXPECT_NE(steady, MOBJ_FADE_IN);
  MUnitTabInfo_SetArrowState(u, 1);
  EXPECT_EQ(fading(left), steady) << "no change, no fade";
  MUnitTabInfo_SetArrowState(u, 2);
  EXPECT_EQ(fading(left), MOBJ_FADE_OUT);
  EXPECT_EQ(fading(right_arrow), MOBJ_FADE_IN);
  EXPECT_EQ(MUnitTabInfo_GetArrowState(u), 2);
  MUnitTabInfo_FadeInStart(u, 17);
  EXPECT_EQ(MUnitTabInfo_GetArrowState(u), 0);
}

TEST_F(TopUnits, TabInfoCodesPlaceAndSlideTheWindow) {
  stMobj* u = MUnitTabInfo_NewSystem(parent_);
  ASSERT_NE(u, nullptr);
  stMobj* arrow = munit_items(u)[1];
  auto at = [&] {
    stMenuIVec2 p;
    UnitSprite_GetPosition(arrow, &p);
    return std::vector<int>{p.x, p.y};
  };
  // Code 17 places the window 12 pixels down after one frame, without a slide. Code 1 begins 304
  // pixels to the left at height 0, is home after 1 + 7 = 8 frames, and stops counting as moving
  // on the ninth.
  MUnitTabInfo_FadeInStart(u, 17);
  EXPECT_EQ(MUnitTabInfo_IsMove(u), 1) << "a code is pending";
  pass();
  EXPECT_EQ(MUnitTabInfo_IsMove(u), 0);
  EXPECT_EQ(at(), (std::vector<int>{0, 12}));
  MUnitTabInfo_FadeInStart(u, 1);
  pass();
  EXPECT_LT(at()[0], 0);
  pass(7);
  EXPECT_EQ(at(), (std::vector<int>{0, 0})) << "from 304 left back to its place";
  pass();
  EXPECT_EQ(MUnitTabInfo_IsMove(u), 0);
  MUnitTabInfo_FadeOutStart(u, 13);
  pass(8);
  EXPECT_EQ(at(), (std::vector<int>{-304, 0}));
}

TEST_F(TopUnits, SystemEntriesByStyleSlideInOneAfterAnother) {
  struct Case {
    int style, entries;
    // Style 2 takes its three captions from the same run of ids but skips 103143 and 103144, so
    // entry 2 is not the same entry in both styles.
    std::vector<int> ids;
  } const cases[] = {{1, 6, {103141, 103142, 103143, 103144, 103145, 103146}}, {2, 3, {103141, 103142, 103145}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    stMobj* u = MUnitSystem_NewSystem(parent_, c.style);
    ASSERT_NE(u, nullptr);
    auto caption = [&](int i) { return munit_items(u)[14 + i].get(); };
    stMobj* cursor = munit_items(u)[21];
    EXPECT_EQ(MUnitSystem_GetEntries(u), c.entries);
    for (int i = 0; i < c.entries; ++i) EXPECT_EQ(text(caption(i))->id, c.ids[i]) << i;
    MUnitSystem_ChangeCursor(u, 2);
    MUnitSystem_FadeInStart(u, 1);
    EXPECT_FALSE(drawn(caption(0))) << "the call only stores the code";
    pass();
    EXPECT_TRUE(drawn(caption(0)));
    EXPECT_FALSE(drawn(caption(1))) << "entry 1 starts on the next frame";
    EXPECT_GT(text(caption(0))->x, 100 - 320);
    EXPECT_EQ(text(caption(1))->x, 100 - 320);
    // Entry i starts on frame i + 1 and takes 8 steps, so the last arrives on frame entries + 7:
    // 13 for style 1, 10 for style 2. One frame is already played, which leaves entries + 6. The
    // frame after that ends the move and shows the cursor.
    pass(c.entries + 6);
    EXPECT_EQ(text(caption(c.entries - 1))->x, 100) << "the last has arrived";
    EXPECT_EQ(MUnitSystem_IsMove(u), 1);
    EXPECT_FALSE(drawn(cursor));
    pass();
    EXPECT_EQ(MUnitSystem_IsMove(u), 0);
    EXPECT_TRUE(drawn(cursor));
    stMenuIVec2 p;
    UnitSprite_GetPosition(cursor, &p);
    EXPECT_EQ(p.y, 2 * 28);
    for (int i = c.entries; i < 7; ++i) EXPECT_FALSE(drawn(caption(i))) << "entry " << i << " is not the style's";
    // Out: the slide ends on the frame the last entry starts.
    MUnitSystem_FadeOutStart(u, 9);
    // With style 2 the slide out counts as moving for two frames and is over on the third, so it
    // does not wait for the entries to run through all their steps.
    pass(c.entries - 1);
    EXPECT_EQ(MUnitSystem_IsMove(u), 1);
    pass();
    EXPECT_EQ(MUnitSystem_IsMove(u), 0);
    EXPECT_LT(text(caption(0))->x, 100);
    MUnitSystem_Cleanup(u);
    MobjRequestDelete(u);
    pass();
  }
}

TEST_F(TopUnits, NamesAreReadNoFurtherThanTheirField) {
  const std::string long_name(60, 'X');
  stMobj* base = MUnitTopBase_NewSystem(parent_, 1);
  ASSERT_NE(base, nullptr);
  // Sixty characters go in and 48 come out. The stored name is read back as a C string, so the
  // copy has to be terminated after the 48th character.
  MUnitTopBase_SetData(base, long_name.c_str());
  EXPECT_EQ(std::string(MUnitTopBase_Own(base)->name), std::string(48, 'X'));
  EXPECT_EQ(shown(munit_items(base)[2]), std::string(48, 'X'));
  MUnitTopBase_ChangeFrame(base, 2);
  EXPECT_EQ(MUnitTopBase_Own(base)->frame, 2);
  EXPECT_TRUE(drawn(munit_items(base)[1]));
  EXPECT_TRUE(drawn(munit_items(base)[2])) << "the name shows with the second frame";
  stMobj* frame = MUnitRankingFrame_NewSystem(parent_);
  ASSERT_NE(frame, nullptr);
  MUnitRankingFrame_SetString(frame, long_name.c_str());
  EXPECT_EQ(shown(munit_items(frame)[1]), std::string(48, 'X'));
}

}  // namespace
