// The arena's menu units over a written layout file: rank texts and the player's place among the
// rankers, the search grid's flags, the easy panels, the official cards, the list rows' stagger
// and scroll, and the opponent frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/main/gamedata.h"
#include "src/menu/marena.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/munit.h"
#include "src/menu/munit_rank.h"
#include "src/menu/unitsprite.h"
#include "tests/support/layout_file.h"
#include "tests/support/menu_compound.h"
#include "tests/support/menu_data.h"

namespace {

using layoutfix::Item;
using layoutfix::Record;
using menufix::LowCopy;

// Sprite items on unit 0, strings on unit 1.
Record record(const std::vector<Item>& items) {
  // Both units are always supplied, so an item may name unit 0 or unit 1 even in a record that
  // holds strings only.
  return {items, {layoutfix::numbered_unit(1), layoutfix::numbered_unit(1)}};
}
// Appends n items named pattern0, pattern1 and so on, each shifted by (dx, dy) from the one
// before. With x 0 and dx 40, element10 lands at x 400, which is where later position checks get
// their numbers.
void add(std::vector<Item>& v, const std::string& pattern, int n, int unit, int x, int y, int dx = 0, int dy = 0) {
  for (int i = 0; i < n; ++i) v.push_back({pattern + std::to_string(i), unit, x + dx * i, y + dy * i});
}

// Builds the layouts the units ask for, keyed by layout number. Positions are round numbers so
// that expected values can be worked out by hand. The order of items here is not always the order
// of a unit's slots: null_0 is second in 1102, yet the search grid keeps it in slot 39.
std::map<uint16_t, Record> layouts() {
  std::map<uint16_t, Record> m;
  std::vector<Item> frame;
  add(frame, "waku", 6, 0, 0, 0);
  add(frame, "string", 7, 1, 100, 10, 0, 20);
  m[1105] = record(frame);
  // Element e of the search grid at (40 e, 60).
  std::vector<Item> search{{"ita_arena_search", 0, 0, 0}, {"null_0", 0, 5, 5}};
  add(search, "kage", 19, 0, 0, 40, 40);
  add(search, "element", 19, 0, 0, 40, 40);
  add(search, "string", 6, 1, 0, 0);
  add(search, "cursor", 2, 0, 0, 0);
  add(search, "dot", 8, 0, 300, 400, 10);
  m[1102] = record(search);
  std::vector<Item> match;
  add(match, "kage", 18, 0, 0, 0);
  add(match, "element", 18, 0, 0, 40, 40);
  add(match, "string", 5, 1, 0, 0);
  add(match, "null_", 3, 0, 0, 0);
  m[1099] = record(match);
  std::vector<Item> board;
  add(board, "string", 4, 1, 10, 0, 0, 20);
  m[1101] = record(board);
  std::vector<Item> marks;
  add(marks, "string", 3, 1, 300, 0, 0, 20);
  for (const char* n : {"string15", "string16", "position_under", "position", "koma0", "koma1"})
    marks.push_back({n, std::string(n).rfind("string", 0) == 0 ? 1 : 0, 0, 0});
  m[1107] = record(marks);
  // Strings 0, 1 and 2 come out at x 50, 70 and 90, all at y 100. The rank number is checked
  // against 50 and the name against 90.
  std::vector<Item> row2{{"ita", 0, 0, 0}};
  add(row2, "string", 9, 1, 50, 100, 20);
  m[1103] = record(row2);
  std::vector<Item> row3{{"ita_ranker", 0, 0, 0}, {"cursor", 0, 0, 0}};
  add(row3, "string_ranker", 4, 1, 50, 100, 20);
  add(row3, "arrow", 2, 0, 0, 0);
  m[1121] = record(row3);
  // 4 shadows, 13 strings, 18 elements and the new mark make 36 items, the stride between two
  // cards in the official panel.
  std::vector<Item> card;
  add(card, "kage", 4, 0, 0, 0);
  add(card, "string", 13, 1, 60, 10, 0, 8);
  add(card, "element", 18, 0, 100, 40, 20);
  card.push_back({"new", 0, 0, 0});
  m[1100] = record(card);
  // These 40 items are also regrouped by the unit: strings start at slot 23, after the board, 4
  // kage and 18 elements, while amap is read from slot 37 and cursor from slot 39.
  std::vector<Item> official{{"ita_arena_official", 0, 0, 0}, {"amap", 0, 0, 0}, {"new", 0, 0, 0}, {"cursor", 0, 0, 0}};
  add(official, "kage", 4, 0, 0, 0);
  add(official, "element", 18, 0, 100, 40, 20);
  add(official, "string", 14, 1, 60, 10, 0, 8);
  m[1106] = record(official);
  return m;
}

// Fixture with zeroed game data, the layouts above and a parent object for the units. Tests that
// need real texts or a point table call strings() or points() before they make a unit; the copies
// stay alive in the fixture because global pointers refer to them.
class ArenaUnits : public MenuCompoundTest {
 protected:
  void SetUp() override {
    MenuCompoundTest::SetUp();
    std::memset(&g_gamedata[0], 0, sizeof(StGameData));
    // A rank behind every ranker the tests store, so stored ranks show unchanged unless a test
    // moves the player up. It still fits the int8_t that holds the rank.
    g_gamedata[0].arenaRank = 102;
    // The layouts have to be in place before a test makes its first unit, since the units take
    // their items from them.
    layout_ = std::make_unique<layoutfix::Installed>(layouts());
    parent_ = DF_MOBJ_GetNewObject(nullptr);
  }
  void TearDown() override {
    // Cleared before the manager's init runs again, the reverse of points(): data_ is freed with
    // the fixture, and the next test must not start from a table inside it.
    MenuMng.menuData = nullptr;
    MArenaPointMng_Init();
    std::memset(&g_gamedata[0], 0, sizeof(StGameData));
    layout_.reset();
    MenuCompoundTest::TearDown();
  }
  // The string table holding these name texts.
  void strings(const std::vector<menufix::StrEntry>& entries) {
    // The table is built with text positions counted from its own start. They become real
    // addresses only once the block sits in its final place, so the copy is made first and the
    // pointers are adjusted inside it.
    strings_ = std::make_unique<LowCopy>(menufix::string_table(entries));
    MStrEntry* e = reinterpret_cast<MStrEntry*>(strings_->data() + sizeof(MStrHead));
    for (size_t i = 0; i < entries.size(); ++i)
      for (gptr<char>* text : {&e[i].name0, &e[i].info0, &e[i].name1, &e[i].info1})
        if (text->addr) text->addr += gaddr(strings_->data());
    MStrTable = reinterpret_cast<MStrHead*>(strings_->data());
  }
  // Installs a menu data block in which only entry 13, the point table, is filled. The order
  // matters: menuData must point at the block before the init looks for the table. A failed ASSERT
  // here leaves this helper only, not the calling test.
  void points(const menufix::PointTable& t) {
    std::vector<std::optional<std::string>> e(14);
    e[13] = menufix::point_table(t);
    data_ = std::make_unique<LowCopy>(menufix::mdata_block(e));
    MenuMng.menuData = data_->data();
    MArenaPointMng_Init();
    ASSERT_NE(MArenaPointMng_GetArenaPoint(), nullptr);
  }
  static stMobjString* text(stMobj* o) { return o->as<stMobjString>(); }
  // Gives a string object's literal text, or "#" and its id when it refers to the string table.
  // Tests can therefore check which table text was chosen without installing a table.
  static std::string shown(stMobj* o) {
    const stMobjString* s = text(o);
    if (s->source == MSTR_SRC_TEXT) return s->text.get();
    return "#" + std::to_string(s->id);
  }
  // A null object counts as not drawn, so an EXPECT_FALSE on this also passes for an empty slot.
  static bool drawn(stMobj* o) { return o && (o->flags & MOBJ_DRAWN); }
  // Counts the used objects by walking the whole pool; MenuObjEndp is one past the last object.
  // Comparing two counts shows how many objects a unit takes or gives back.
  static int used() {
    int n = 0;
    for (stMobj* o = MenuObjTopp.get(); o < MenuObjEndp.get(); ++o) n += (o->flags & MOBJ_USED) ? 1 : 0;
    return n;
  }
  static stMenuIVec2 pos(stMobj* o) {
    stMenuIVec2 p{};
    UnitSprite_GetPosition(o, &p);
    return p;
  }

  std::unique_ptr<layoutfix::Installed> layout_;
  std::unique_ptr<LowCopy> strings_, data_;
  stMobj* parent_ = nullptr;
};

// ---- ranks ----

// The match list row writes the rank pair into its strings 0 and 1 (items 1 and 2).
TEST_F(ArenaUnits, RanksTakeTheirOrdinalOrClassLetterAndMakeRoomForThePlayer) {
  // Each case pairs the player's rank with a stored one. A stored rank from the player's place
  // downwards shows one higher: with the player at 7, 20 becomes "21" and its suffix turns into
  // "ST". Ranks from 100 are classes, which do not shift: 100 is A and 101 is B.
  struct Case {
    int player, stored;
    const char *number, *suffix;
  } const cases[] = {
      {102, 1, "1", "ST"},   {102, 2, "2", "ND"},   {102, 3, "3", "RD"},   {102, 4, "4", "TH"},
      {102, 11, "11", "TH"}, {102, 12, "12", "TH"}, {102, 13, "13", "TH"}, {102, 21, "21", "ST"},
      {102, 22, "22", "ND"}, {102, 23, "23", "RD"}, {102, 24, "24", "TH"}, {102, 30, "30", "TH"},
      {102, 101, "#900016", "B"},
      // The player at rank 7 takes place 7: the pilot stored at 7 is shown 8th, the one at 6 stays.
      {7, 7, "8", "TH"},     {7, 6, "6", "TH"},     {7, 20, "21", "ST"},   {7, 100, "#900016", "A"},
      {1, 1, "2", "ND"},
  };
  stMobj* u = MUnitRankerName2_NewSystem(parent_, 0);
  ASSERT_NE(u, nullptr);
  stMobj* number = munit_items(u)[1];
  stMobj* suffix = munit_items(u)[2];
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.player) + " " + std::to_string(c.stored));
    g_gamedata[0].arenaRank = int8_t(c.player);
    MUnitRankerName2_SetStrings(u, c.stored, "PILOT", 120, -20);
    EXPECT_EQ(shown(number), c.number);
    EXPECT_EQ(shown(suffix), c.suffix);
    // For a class the roles of the two slots swap: the first holds the fixed text 900016 and the
    // second the letter. The font attributes 7 and 8 swap with them.
    const bool letter = c.stored >= 100;
    EXPECT_EQ(text(number)->fontAttr, letter ? 8 : 7);
    EXPECT_EQ(text(suffix)->fontAttr, letter ? 7 : 8);
    EXPECT_EQ(text(number)->x, 50);
    EXPECT_GE(text(suffix)->x, 50) << "the second text follows the first";
  }
  // The ordinal keeps following its number through a slide and a move to another row.
  const int follow = text(suffix)->x;
  // Gives the row an entry, without which a fade-in leaves its items hidden.
  MUnitRankerName2_SetID(u, 0);
  for (int code : {13, 1}) {
    MUnitRankerName2_FadeInStart(u, code);
    // Eight frames of sliding and one more for the unit to report that it has stopped.
    pass(9);
    EXPECT_EQ(MUnitRankerName2_IsMove(u), 0);
    EXPECT_EQ(text(number)->x, 50) << code;
    EXPECT_EQ(text(suffix)->x, follow) << code;
  }
  MUnitRankerName2_SetPos(u, 3);
  EXPECT_EQ(text(suffix)->x, follow);
  // 100 is the layout's y and 3 * 58 the step down to row 3; the suffix itself stands 20 lower,
  // giving 294.
  EXPECT_EQ(text(suffix)->y, 100 + 20 + 3 * 58);
  // Name, points and their labels, all nine faded in.
  EXPECT_EQ(shown(munit_items(u)[3]), "PILOT");
  const char* rest[] = {"120", "#900015", "#900700", "-20", "#900015", "#900701"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(shown(munit_items(u)[4 + i]), rest[i]) << i;
  for (int i = 1; i <= 9; ++i) EXPECT_TRUE(drawn(munit_items(u)[i])) << i;
}

// ---- the search grid ----

class SearchGrid : public ArenaUnits {
 protected:
  // Slots 0 to 19 hold the board and the 19 shadows, so element e is at 20 + e. Rows 0 to 4 begin
  // at elements 0, 3, 7, 12 and 15, and element 18 is the confirm button.
  static stMobj* element(stMobj* u, int e) { return munit_items(u)[20 + e]; }
  static uint32_t tint(stMobj* o) { return o->as<stUnitSprite>()->multiply; }
};

TEST_F(SearchGrid, LockedElementsChangeNothingAndASecondSelectUndoesTheFirst) {
  // One byte per grid row and one bit per column: bits 0 and 2 of row 1 unlock elements 3 + 0 and
  // 3 + 2.
  g_gamedata[0].unlockMask[1] = 0x05;  // row 1: columns 0 and 2 (elements 3 and 5)
  g_gamedata[0].unlockMask[2] = 0x10;  // row 2: column 4 (element 11)
  stMobj* u = MUnitArenaSearch_NewSystem(parent_);
  ASSERT_NE(u, nullptr);
  // The pointer is fetched once and read after each later call, so it must keep referring to the
  // unit's live flags rather than to a snapshot.
  const uint8_t* flags = MUnitArenaSearch_Flags(u);
  ASSERT_NE(flags, nullptr);
  const std::vector<uint8_t> none(16, 0);
  // Locked places, empty places, the confirm row and places outside the grid.
  const std::pair<int, int> ignored[] = {{1, 1}, {3, 1}, {0, 2}, {4, 1}, {3, 0}, {0, 5}, {-1, 1}, {0, 6}};
  for (auto [column, row] : ignored) MUnitArenaSearch_Select(u, column, row);
  EXPECT_EQ(std::vector<uint8_t>(flags, flags + 16), none);
  EXPECT_EQ(tint(element(u, 4)), 0x80808080u);

  // Column 2 of row 1 sets bit 2, hence 0x04, and tints element 3 + 2 = 5.
  MUnitArenaSearch_Select(u, 2, 1);
  EXPECT_EQ(flags[1], 0x04);
  EXPECT_EQ(tint(element(u, 5)), 0x80F8F8D0u);
  MUnitArenaSearch_Select(u, 4, 2);
  EXPECT_EQ(flags[2], 0x10);
  // Selecting the same place again clears only its own bit; the tick in row 2 stays until it is
  // selected a second time below.
  MUnitArenaSearch_Select(u, 2, 1);
  EXPECT_EQ(flags[1], 0x00);
  EXPECT_EQ(tint(element(u, 5)), 0x80808080u);
  MUnitArenaSearch_Select(u, 4, 2);
  EXPECT_EQ(std::vector<uint8_t>(flags, flags + 16), none);

  // The last selection is kept: a reset goes back to it, not to the state before.
  MUnitArenaSearch_Select(u, 0, 1);
  MUnitArenaSearch_ResetSearchFlag(u);
  EXPECT_EQ(flags[1], 0x01);
  EXPECT_EQ(tint(element(u, 3)), 0x80F8F8D0u);

  // Fading in shows the unlocked elements only; the null sprite, the second cursor and the dots
  // wait.
  MUnitArenaSearch_FadeInStart(u, 1);
  // Elements 3, 5 and 11 are the three unlocked above. Element 18, the confirm button, has no
  // unlock bit and shows regardless.
  for (int e = 0; e < 19; ++e) EXPECT_EQ(drawn(element(u, e)), e == 3 || e == 5 || e == 11 || e == 18) << e;
  EXPECT_FALSE(drawn(munit_items(u)[39]));
  EXPECT_TRUE(drawn(munit_items(u)[46]));
  EXPECT_FALSE(drawn(munit_items(u)[47]));
  for (int d = 0; d < 8; ++d) EXPECT_FALSE(drawn(munit_items(u)[48 + d])) << d;
  // The dots begin at slot 48, so dot 2 is slot 50; its neighbour in slot 51 must stay hidden.
  MUnitArenaSearch_FadeInDot(u, 2);
  EXPECT_TRUE(drawn(munit_items(u)[50]));
  EXPECT_FALSE(drawn(munit_items(u)[51]));
  pass(9);
  DF_MOBJ_Draw();  // the locked places and the separators are drawn by hand
  MUnitArenaSearch_Cleanup(u);
}

// Checks the default the search uses when neither rank row is ticked. Row 0 takes the player's
// class, row 1 the bracket.
TEST_F(SearchGrid, EmptyRankRowsTakeThePlayersClassOrBracket) {
  struct Case {
    int player;
    uint8_t row0, row1;  // ticked before
    // Rank 12 lies in bracket 11-15, bit 2, hence 0x04. Ranks 0 and 31 lie in no bracket and give
    // bit 4, one past the four elements of row 1. A tick in either row stops the default: rank 101
    // with 0x08 in row 1 leaves row 0 empty.
    uint8_t want0, want1;
  } const cases[] = {
      {12, 0, 0, 0, 0x04}, {101, 0, 0, 0x02, 0}, {100, 0, 0, 0x01, 0}, {1, 0, 0, 0, 0x01},  {5, 0, 0, 0, 0x01},
      {6, 0, 0, 0, 0x02},  {30, 0, 0, 0, 0x08},  {0, 0, 0, 0, 0x10},   {31, 0, 0, 0, 0x10},
      // A ticked rank row is left as it is.
      {12, 0x01, 0, 0x01, 0}, {101, 0, 0x08, 0, 0x08},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player);
    g_gamedata[0].arenaRank = int8_t(c.player);
    // Unlocks all three classes, all four brackets and column 1 of row 3, because Select ignores
    // locked places and the ticks below would otherwise be lost.
    g_gamedata[0].unlockMask[0] = 0x07;
    g_gamedata[0].unlockMask[1] = 0x0F;
    g_gamedata[0].unlockMask[3] = 0x02;
    stMobj* u = MUnitArenaSearch_NewSystem(parent_);
    ASSERT_NE(u, nullptr);
    // Turns the wanted bytes into selections one bit at a time, so 0x08 in row 1 becomes a select
    // of column 3.
    for (int b = 0; b < 8; ++b) {
      if (c.row0 >> b & 1) MUnitArenaSearch_Select(u, b, 0);
      if (c.row1 >> b & 1) MUnitArenaSearch_Select(u, b, 1);
    }
    // A tick outside the two rank rows must neither count as a rank choice nor be changed by the
    // default.
    MUnitArenaSearch_Select(u, 1, 3);
    uint8_t out[16];
    // The fill makes an unwritten byte visible: out[15] can only read 0 if the call wrote that
    // far.
    std::memset(out, 0xEE, sizeof out);
    MUnitArenaSearch_GetSearchFlag(u, out);
    EXPECT_EQ(out[0], c.want0);
    EXPECT_EQ(out[1], c.want1);
    EXPECT_EQ(out[3], 0x02);
    EXPECT_EQ(out[15], 0);
    // The unit's own cleanup comes before the delete request, and the pass lets the deletion
    // happen before the next case makes a new unit.
    MUnitArenaSearch_Cleanup(u);
    MobjRequestDelete(u);
    pass();
  }
}

TEST_F(SearchGrid, CursorStandsOnTheElementOrTheConfirmButton) {
  stMobj* u = MUnitArenaSearch_NewSystem(parent_);
  ASSERT_NE(u, nullptr);
  stMobj* grid = munit_items(u)[46];
  stMobj* confirm = munit_items(u)[47];
  MUnitArenaSearch_ChangeCursor(u, 3, 2);  // element 10 at (400, 60) against cursor0 at (0, 0)
  // Row 2 starts at element 7, so column 3 is element 10. The layout steps 40 px per element: x is
  // 10 * 40 = 400, and y is the 40 shared by all elements.
  EXPECT_EQ(pos(grid).x, 400);
  EXPECT_EQ(pos(grid).y, 40);
  EXPECT_TRUE(drawn(grid));
  EXPECT_FALSE(drawn(confirm));
  MUnitArenaSearch_ChangeCursor(u, 0, 5);
  // The confirm button is element 18, at 18 * 40 = 720.
  EXPECT_EQ(pos(confirm).x, 720);
  EXPECT_TRUE(drawn(confirm));
  EXPECT_FALSE(drawn(grid));
}

// Measures how many objects a grid needs, then fills the pool and frees two fewer than that. The
// grid has to come up, search, fade and draw without the two children it could not get.
TEST_F(SearchGrid, WithoutRoomForItsDrawingChildrenTheGridGoesOn) {
  const int before = used();
  stMobj* u = MUnitArenaSearch_NewSystem(parent_);
  ASSERT_NE(u, nullptr);
  const int made = used() - before;
  MUnitArenaSearch_Cleanup(u);
  MobjRequestDelete(u);
  pass();
  // The count below relies on the first grid having returned all it took, its children included.
  ASSERT_EQ(used(), before);
  // Room for everything but the two drawing children.
  std::vector<stMobj*> taken;
  while (stMobj* o = DF_MOBJ_GetNewObject(parent_)) taken.push_back(o);
  // Deletion is only requested here; the pass after the loop is what makes the slots free.
  for (int i = 0; i < made - 2; ++i) MobjRequestDelete(taken[size_t(i)]);
  pass();
  u = MUnitArenaSearch_NewSystem(parent_);
  ASSERT_NE(u, nullptr);
  // taken holds every object that was free, so an equal count means the new grid used up exactly
  // the made - 2 slots released for it.
  EXPECT_EQ(used() - before, int(taken.size())) << "every object of the pool in use";
  for (int e = 0; e < 19; ++e) EXPECT_NE(munit_items(u)[20 + e].get(), nullptr) << e;
  uint8_t out[16];
  g_gamedata[0].arenaRank = 12;
  MUnitArenaSearch_GetSearchFlag(u, out);
  EXPECT_EQ(out[1], 0x04);
  MUnitArenaSearch_FadeInStart(u, 1);
  pass(9);
  DF_MOBJ_Draw();
  EXPECT_EQ(MUnitArenaSearch_IsMove(u), 0);
}

TEST_F(SearchGrid, HidingTheDotsIsNotCarried) {
  // The call ends the process, so it runs in a child process. The test wants exit code 70 and the
  // function's name in the error output.
  EXPECT_EXIT(MUnitArenaSearch_FadeOutDot(), testing::ExitedWithCode(70), "MUnitArenaSearch_FadeOutDot");
}

// ---- the easy panels ----

TEST_F(ArenaUnits, MatchSummaryShowsTheUnlockedElementsOnly) {
  // Bit 2 of row 0 is element 2, and bits 0 and 1 of row 2 are elements 7 and 8. This panel has 18
  // elements and no confirm button, so they start at slot 18, after 18 shadows.
  g_gamedata[0].unlockMask[0] = 0x04;
  g_gamedata[0].unlockMask[2] = 0x03;
  stMobj* u = MUnitEzMatch_NewSystem(parent_);
  ASSERT_NE(u, nullptr);
  MUnitEzMatch_FadeInStart(u, 1);
  for (int e = 0; e < 18; ++e) EXPECT_EQ(drawn(munit_items(u)[18 + e]), e == 2 || e == 7 || e == 8) << e;
  for (int g = 0; g < 3; ++g) EXPECT_FALSE(drawn(munit_items(u)[41 + g])) << "drawn by hand " << g;
  pass(9);
  DF_MOBJ_Draw();
  EXPECT_EQ(MUnitEzMatch_IsMove(u), 0);
}

TEST_F(ArenaUnits, RankPanelPointsNeededNeverBelowZero) {
  menufix::PointTable t;
  // One threshold per bracket index, 0 to 8. The points needed are the threshold minus the
  // player's points, held at 0. The matches left are afterLoss or afterDraw minus the matches
  // already played.
  t.thresholds = {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000};
  t.afterLoss = 4;
  t.afterDraw = 2;
  points(t);
  // Only the format text is needed, since the matches left are the one value here printed through
  // the string table.
  strings({{900553, "%d MATCHES", "", "", ""}});
  struct Case {
    int rank, points, matchState, played;
    bool rankMatch;
    // Rank 12 with 4500 points needs 5000 - 4500 = 500, and after a loss with one match played has
    // 4 - 1 = 3 left. Rank 1 after a draw has 2 - 2 = 0 left, which shows as an empty text rather
    // than a zero.
    const char *needed, *left;
  } const cases[] = {
      {102, 400, 0, 0, false, "600", ""},       // bracket 0
      {12, 4500, 1, 1, false, "500", "3 MATCHES"},  // bracket 4 {11-15}; 4 after a loss
      {12, 5200, 255, 0, false, "0", "2 MATCHES"},  // above the threshold: 0, never negative
      {1, 8000, 255, 2, false, "0", ""},        // bracket 7, no match left
      {50, 100, 1, 0, true, "8900", ""},        // in no bracket: index 8; a rank match is set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rank);
    g_gamedata[0].arenaRank = int8_t(c.rank);
    g_gamedata[0].arenaPoint = c.points;
    g_gamedata[0].matchState = uint8_t(c.matchState);
    g_gamedata[0].sinceRankCheck = int16_t(c.played);
    // A challenger in entry 1 stands for a rank match already set. It empties the matches-left
    // text even though the last case would have 4 left.
    g_gamedata[0].official[1].asmIndex = c.rankMatch ? 405 : 0;
    stMobj* u = MUnitEzRanking_NewSystem(parent_);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(shown(munit_items(u)[1]), c.needed);
    EXPECT_EQ(shown(munit_items(u)[3]), c.left);
    EXPECT_EQ(shown(munit_items(u)[4]), "#902100");
    EXPECT_EQ(text(munit_items(u)[4])->colour, 0x8061A5DEu);
    MUnitEzRanking_Cleanup(u);
    MobjRequestDelete(u);
    pass();
  }
  g_gamedata[0].arenaRank = 12;
  stMobj* u = MUnitEzRanking_NewSystem(parent_);
  // The player's own rank shows as stored; the shift that makes room for the player applies to the
  // other pilots only.
  EXPECT_EQ(shown(munit_items(u)[5]), "12");
  EXPECT_EQ(shown(munit_items(u)[6]), "TH");
  g_gamedata[0].arenaRank = 100;
  MUnitEzRanking_FadeInStart(u, 1);
  EXPECT_EQ(shown(munit_items(u)[5]), "#900016") << "refreshed as it fades in";
  EXPECT_EQ(shown(munit_items(u)[6]), "A");
}

// ---- official cards ----

void entry(StArenaOfficial& e, int asmIndex, uint8_t classFlags, uint8_t rank, uint8_t c2, uint8_t c3, uint8_t c4,
           bool isNew) {
  // Fills one official entry. Byte 0 holds the class bits, byte 1 the rank, bytes 2 to 4 the
  // criteria rows; the points for a win and a loss are 16-bit values at bytes 6 and 8. An asmIndex
  // of 0 means no challenger, whatever name is written.
  std::memset(&e, 0, sizeof e);
  e.asmIndex = asmIndex;
  e.flag[0] = classFlags;
  e.flag[1] = rank;
  e.flag[2] = c2;
  e.flag[3] = c3;
  e.flag[4] = c4;
  const int16_t win = 150, loss = -30;
  // memcpy rather than a cast, because flag is a byte array and need not be aligned for int16_t.
  std::memcpy(&e.flag[6], &win, 2);
  std::memcpy(&e.flag[8], &loss, 2);
  std::strcpy(e.pilotName, isNew ? "NEWCOMER" : "VETERAN");
  e.isNew = isNew;
}

TEST_F(ArenaUnits, OfficialCardsShowTheirEntries) {
  g_gamedata[0].arenaRank = 7;
  entry(g_gamedata[0].official[0], 0, 0, 0, 0, 0, 0, false);  // no challenger
  entry(g_gamedata[0].official[1], 406, 0, 7, 0x11, 0x04, 0x01, true);
  stMobj* u = MUnitEzOfficial_NewSystem(parent_);
  ASSERT_NE(u, nullptr);
  // Slots within a card: rank texts at 4 and 5, name at 6, points at 7 and 8, marks from 17, the
  // new mark at 35.
  auto item = [&](int card, int slot) { return MUnitEzOfficial_Item(u, 36 * card + slot); };
  MUnitEzOfficial_FadeInStart(u, 5);
  pass();
  // Card 0: dimmed placeholders, no marks.
  EXPECT_EQ(shown(item(0, 4)), "--");
  EXPECT_EQ(shown(item(0, 6)), "--------");
  EXPECT_EQ(shown(item(0, 7)), "-----");
  EXPECT_EQ(shown(item(0, 8)), "-----");
  EXPECT_EQ(text(item(0, 6))->baseColour, 0x80404040u);
  for (int m = 0; m < 18; ++m) EXPECT_FALSE(drawn(item(0, 17 + m))) << m;
  EXPECT_FALSE(drawn(item(0, 35)));
  // Card 1: stored at 7 behind the player at 7, bracket 6-10, criteria bits, the new mark.
  EXPECT_EQ(shown(item(1, 4)), "8");
  EXPECT_EQ(shown(item(1, 5)), "TH");
  EXPECT_EQ(shown(item(1, 6)), "NEWCOMER");
  EXPECT_EQ(shown(item(1, 7)), "150");
  EXPECT_EQ(shown(item(1, 8)), "-30");
  EXPECT_EQ(text(item(1, 6))->baseColour, 0x8061A5DEu);
  // The bracket gives mark 3 + 1 = 4. Byte 0x11 sets bits 0 and 4 of row 2, marks 7 and 11; 0x04
  // in row 3 is mark 12 + 2 = 14, and 0x01 in row 4 is mark 15.
  for (int m = 0; m < 18; ++m)
    EXPECT_EQ(drawn(item(1, 17 + m)), m == 4 || m == 7 || m == 11 || m == 14 || m == 15) << m;
  EXPECT_TRUE(drawn(item(1, 35)));

  // A class opponent: its letter and class mark; rebuilt by code 17.
  entry(g_gamedata[0].official[0], 12, 0x04, 0, 0, 0, 0, false);
  MUnitEzOfficial_FadeInStart(u, 17);
  pass();
  EXPECT_EQ(shown(item(0, 4)), "#900016");
  EXPECT_EQ(shown(item(0, 5)), "C");
  // Class bit 2 is both the letter C and mark 2. With rank 0 and no criteria, no other mark may
  // remain from a previous fill.
  for (int m = 0; m < 18; ++m) EXPECT_EQ(drawn(item(0, 17 + m)), m == 2) << m;
}

TEST_F(ArenaUnits, OfficialScreenCardsStand190ApartAndSlideInOneAfterTheOther) {
  entry(g_gamedata[0].official[0], 403, 0, 4, 0, 0, 0, false);
  entry(g_gamedata[0].official[1], 12, 0x02, 0, 0, 0, 0, false);
  stMobj* card[2] = {MUnitOfficial_NewSystem(parent_, 0), MUnitOfficial_NewSystem(parent_, 1)};
  ASSERT_TRUE(card[0] && card[1]);
  auto str = [&](int c, int n) { return munit_items(card[c])[23 + n]; };
  EXPECT_EQ(text(str(1, 0))->y - text(str(0, 0))->y, 190);
  for (stMobj* c : card) MUnitOfficial_FadeInStart(c, 1);
  // Rank 4 is shown as stored because the fixture's player, at 102, stands behind it.
  EXPECT_EQ(shown(str(0, 0)), "4");
  EXPECT_EQ(shown(str(0, 1)), "TH");
  EXPECT_EQ(shown(str(0, 5)), "#500203");
  EXPECT_EQ(shown(str(0, 6)), "#900562");
  EXPECT_EQ(shown(str(1, 0)), "#900016");
  EXPECT_EQ(shown(str(1, 1)), "B");
  EXPECT_EQ(shown(str(1, 6)), "#900561");
  EXPECT_FALSE(drawn(munit_items(card[0])[37])) << "the map waits for its call";
  // After two frames the first card has left its start 304 px right of the layout's x 60, while
  // the second has just finished waiting.
  pass(2);
  EXPECT_LT(text(str(0, 2))->x, 60 + 304);
  EXPECT_EQ(text(str(1, 2))->x, 60 + 304) << "the second card waits two frames";
  pass(8);
  EXPECT_EQ(text(str(0, 2))->x, 60);
  EXPECT_EQ(text(str(1, 2))->x, 60);
  EXPECT_EQ(text(str(1, 2))->y - text(str(0, 2))->y, 190);
  // Ten frames are two of waiting and eight of sliding. The card is in place by then but reports
  // the end of its move one frame later.
  EXPECT_EQ(MUnitOfficial_IsMove(card[1]), 1);
  pass();
  EXPECT_EQ(MUnitOfficial_IsMove(card[1]), 0);
  MUnitOfficial_SetArenaMapFadeIn(card[0]);
  EXPECT_TRUE(drawn(munit_items(card[0])[37]));
  // Both cards get the same cursor index, and each decides whether it is the one meant.
  MUnitOfficial_ChangeCursor(card[0], 1);
  MUnitOfficial_ChangeCursor(card[1], 1);
  EXPECT_FALSE(drawn(munit_items(card[0])[39]));
  EXPECT_TRUE(drawn(munit_items(card[1])[39]));
}

// ---- list rows ----

TEST_F(ArenaUnits, ListRowsStaggerAndScrollOneRow) {
  // Rows 0-6 of the match list; rows 0-2 hold entries.
  stMobj* row[7];
  for (int r = 0; r < 7; ++r) {
    // Seven rows are made, but only three get an entry; rows without one still move, and that is
    // checked through their positions.
    row[r] = MUnitRankerName2_NewSystem(parent_, r);
    ASSERT_NE(row[r], nullptr);
    if (r < 3) MUnitRankerName2_SetID(row[r], r);
  }
  auto x = [&](int r) { return text(munit_items(row[r])[3])->x; };
  auto y = [&](int r) { return text(munit_items(row[r])[3])->y; };
  for (int r = 0; r < 7; ++r) EXPECT_EQ(y(r) - y(0), 58 * r) << r;
  for (stMobj* u : row) MUnitRankerName2_FadeInStart(u, 1);
  EXPECT_TRUE(drawn(munit_items(row[2])[3]));
  EXPECT_FALSE(drawn(munit_items(row[3])[3])) << "no entry: stays hidden";
  // Row 2 waits 4 frames, then takes 8 steps.
  pass(4);
  // Each row waits two frames more than the one above it: row 2 starts after 4 and row 6 after 12.
  EXPECT_EQ(x(2), 90 + 304);
  EXPECT_LT(x(0), 90 + 304);
  pass(8);
  EXPECT_EQ(x(2), 90);
  EXPECT_EQ(MUnitRankerName2_IsMove(row[2]), 1);
  // Row 1 needs 2 + 8 + 1 = 11 frames and is done after 12; row 2 needs 13.
  EXPECT_EQ(MUnitRankerName2_IsMove(row[1]), 0);
  // That makes 22 frames in all, one more than the 12 + 8 + 1 = 21 row 6 needs.
  pass(10);  // row 6 waits 12 frames
  for (int r = 0; r < 7; ++r) EXPECT_EQ(MUnitRankerName2_IsMove(row[r]), 0) << r;
  EXPECT_EQ(y(2) - y(0), 116) << "back on its own row";

  // One row up: every row moves 58 px over 4 frames; row 0 leaves, the spare row 6 enters.
  const int y0 = y(0), y6 = y(6);
  for (stMobj* u : row) MUnitRankerName2_FadeInStart(u, 19);
  pass();
  EXPECT_EQ(munit_items(row[0])[3]->state, MOBJ_FADE_OUT) << "the leaving row fades out";
  EXPECT_NE(munit_items(row[1])[3]->state, MOBJ_FADE_OUT);
  pass(2);
  // Three of the four scroll frames have run, so row 0 must still be short of its full 58 px.
  EXPECT_GT(y(0), y0 - 58);
  pass();
  EXPECT_EQ(y(0), y0 - 58);
  EXPECT_EQ(y(6), y6 - 58);
  EXPECT_TRUE(drawn(munit_items(row[6])[3])) << "the entering row fades in";
  // A fifth frame lets the rows report that they have stopped, as with the slide.
  pass();
  EXPECT_EQ(MUnitRankerName2_IsMove(row[0]), 0);
  // Down again.
  for (stMobj* u : row) MUnitRankerName2_FadeInStart(u, 21);
  pass(5);
  EXPECT_EQ(y(0), y0);
}

TEST_F(ArenaUnits, RankingRowsShowRankAndNameOrNameAloneAndCarryTheCursor) {
  // The second argument is the row, with -1 for the row that carries only the cursor. The third is
  // the style: 1 shows rank and name, 2 the name alone.
  stMobj* ranked = MUnitRankerName3_NewSystem(parent_, 2, 1);
  stMobj* named = MUnitRankerName3_NewSystem(parent_, 3, 2);
  stMobj* cursor = MUnitRankerName3_NewSystem(parent_, -1, 1);
  ASSERT_TRUE(ranked && named && cursor);
  auto str = [&](stMobj* u, int n) { return munit_items(u)[1 + n]; };
  EXPECT_EQ(text(str(named, 0))->y - text(str(ranked, 0))->y, 36);
  for (stMobj* u : {ranked, named}) MUnitRankerName3_SetID(u, 0);
  for (stMobj* u : {ranked, named, cursor}) MUnitRankerName3_FadeInStart(u, 1);
  EXPECT_FALSE(drawn(munit_items(ranked)[5])) << "a list row carries no cursor";
  EXPECT_FALSE(drawn(munit_items(cursor)[0])) << "the cursor row carries nothing else";
  MUnitRankerName3_SetStrings(ranked, 22, "ALPHA");
  EXPECT_EQ(shown(str(ranked, 0)), "22");
  EXPECT_EQ(shown(str(ranked, 1)), "ND");
  EXPECT_EQ(shown(str(ranked, 2)), "ALPHA");
  EXPECT_FALSE(drawn(str(ranked, 3)));
  // Rank 0 hides the rank texts but leaves the name in string 2, unlike the name-only style, which
  // uses string 3.
  MUnitRankerName3_SetStrings(ranked, 0, "BETA");
  EXPECT_FALSE(drawn(str(ranked, 0))) << "rank 0: the name alone";
  EXPECT_TRUE(drawn(str(ranked, 2)));
  MUnitRankerName3_SetStrings(named, 5, "GAMMA");
  // The rank of 5 passed in is ignored by this style, and strings 0 to 2 stay hidden.
  EXPECT_EQ(shown(str(named, 3)), "GAMMA");
  EXPECT_TRUE(drawn(str(named, 3)));
  for (int n = 0; n < 3; ++n) EXPECT_FALSE(drawn(str(named, n))) << n;
  // Row 3 waits 3 frames before its 8 steps.
  pass(3);
  // String 2 is hidden in this row yet slides with the others, so its x can still be used to time
  // the move. These rows wait one frame per row, not two.
  EXPECT_EQ(text(str(named, 2))->x, 90 + 304);
  pass(9);
  EXPECT_EQ(MUnitRankerName3_IsMove(named), 0);
  EXPECT_EQ(text(str(named, 2))->x, 90);

  MUnitRankerName3_FadeInCursor(cursor, 0);
  EXPECT_TRUE(drawn(munit_items(cursor)[5]));
  EXPECT_FALSE(drawn(munit_items(cursor)[6]));
  MUnitRankerName3_ChangeCursor(cursor, 4);
  // Row 4 at 36 px a row is 144 below the cursor's layout y of 0.
  EXPECT_EQ(pos(munit_items(cursor)[5]).y, 144);
  MUnitRankerName3_FadeInCursor(cursor, 1);
  // Slots 6 and 7 hold the two arrows; the call with 1 brings up the second.
  EXPECT_TRUE(drawn(munit_items(cursor)[7]));
}

// ---- the opponent frame ----

TEST_F(ArenaUnits, FrameHidesByStyleAndSwitchesToTheComment) {
  strings({{500306, "COMMENT SEVEN", "", "", ""}, {501000, "NO COMMENT", "", "", ""}});
  struct Case {
    int style;
    // Numbers of the frames and strings each style keeps hidden. Frames occupy slots 0 to 5 and
    // strings 6 to 12, so string n is read at 6 + n below.
    std::vector<int> hiddenFrames, hiddenStrings;
    bool extrasShown;
  } const cases[] = {{0, {2, 3, 4, 5}, {1, 2, 3, 4, 5, 6}, false},
                     {1, {1, 2, 3}, {1, 2}, true},
                     {3, {2, 3, 4, 5}, {1, 2, 3, 4, 5, 6}, false},
                     {4, {}, {}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    stMobj* u = MUnitArenaFrame_NewSystem(parent_, c.style);
    ASSERT_NE(u, nullptr);
    MUnitArenaFrame_FadeInStart(u, 1);
    for (int n = 0; n < 6; ++n)
      EXPECT_EQ(drawn(munit_items(u)[n]),
                std::find(c.hiddenFrames.begin(), c.hiddenFrames.end(), n) == c.hiddenFrames.end())
          << "waku" << n;
    for (int n = 0; n < 7; ++n)
      EXPECT_EQ(drawn(munit_items(u)[6 + n]),
                std::find(c.hiddenStrings.begin(), c.hiddenStrings.end(), n) == c.hiddenStrings.end())
          << "string" << n;
    pass();
    EXPECT_EQ(MUnitArenaFrame_IsMove(u), 0) << "a one-frame phase";
    MUnitArenaFrame_Cleanup(u);
    MobjRequestDelete(u);
    pass();
  }

  stMobj* u = MUnitArenaFrame_NewSystem(parent_, 2);
  // Without a name, string 0 falls back to a table text instead of a literal one.
  MUnitArenaFrame_SetData(u, nullptr, 7);
  EXPECT_EQ(shown(munit_items(u)[6]), "#501000");
  EXPECT_EQ(shown(munit_items(u)[7]), "#900805");
  MUnitArenaFrame_SetData(u, "MECH", 120);
  EXPECT_EQ(shown(munit_items(u)[6]), "MECH");
  MUnitArenaFrame_FadeInStart(u, 1);
  // -1 toggles the mode, here from 0 to 1 and later back to 0. An explicit 1 sets it, so passing 1
  // twice leaves it at 1.
  MUnitArenaFrame_ChangeMode(u, -1);
  EXPECT_EQ(MUnitArenaFrame_GetMode(u), 1);
  EXPECT_TRUE(drawn(munit_items(u)[2]) && drawn(munit_items(u)[3]) && drawn(munit_items(u)[7]));
  EXPECT_FALSE(drawn(munit_items(u)[8])) << "string 2 gives way to the comment";
  pass(8);
  DF_MOBJ_Draw();
  MUnitArenaFrame_ChangeMode(u, -1);
  EXPECT_EQ(MUnitArenaFrame_GetMode(u), 0);
  MUnitArenaFrame_ChangeMode(u, 1);
  MUnitArenaFrame_ChangeMode(u, 1);
  EXPECT_EQ(MUnitArenaFrame_GetMode(u), 1);
  MUnitArenaFrame_Cleanup(u);
  pass();
}

TEST_F(ArenaUnits, FrameResultShowsPointsAndRanksBeforeAndAfter) {
  stMobj* u = MUnitArenaFrame_NewSystem(parent_, 4);
  ASSERT_NE(u, nullptr);
  g_gamedata[0].arenaRank = 7;  // the player's own ranks are never moved
  // The left column shows the second value of each pair and the right column the first: 900 and
  // then 1500 points, class B and then rank 7.
  MUnitArenaFrame_SetResultData(u, "MINE", 1500, 900, 7, 101);
  EXPECT_EQ(shown(munit_items(u)[6]), "MINE");
  const char* ids[] = {"#900904", "#900293", "#900905", "#900293"};
  for (int n = 0; n < 4; ++n) EXPECT_EQ(shown(munit_items(u)[9 + n]), ids[n]);
  // The eight extra strings follow the frame's items in the pool.
  std::vector<stMobj*> extra;
  // The extra strings have no slot in the unit, so they are found by address: used string objects
  // in the pool beyond the frame's last item, slot 12.
  for (stMobj* o = u + 1; extra.size() < 8 && o < MenuObjEndp.get(); ++o)
    if ((o->flags & MOBJ_USED) && o->kind == MOBJ_STRING && o > munit_items(u)[12].get()) extra.push_back(o);
  ASSERT_EQ(extra.size(), 8u);
  const char* want[] = {"900", "#900015", "1500", "#900015", "#900016", "B", "7", "TH"};
  // The digits or the class letter stand 4 px above the smaller-role text beside them. In the
  // class pair the letter comes second, so its two heights are reversed: 380, then 376.
  const int ys[] = {331, 335, 331, 335, 380, 376, 376, 380};
  for (int n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(shown(extra[n]), want[n]);
    EXPECT_EQ(text(extra[n])->y, ys[n]);
  }
  // Each pair is centred: the first starts left of the centre and the second follows it.
  for (int pair = 0; pair < 4; ++pair) {
    // Pairs 0 and 2 form the left column around x 400, pairs 1 and 3 the right one around 544.
    const int centre = pair % 2 == 0 ? 400 : 544;
    EXPECT_LE(text(extra[2 * pair])->x, centre) << pair;
    EXPECT_GE(text(extra[2 * pair + 1])->x, text(extra[2 * pair])->x) << pair;
  }
}

}  // namespace
