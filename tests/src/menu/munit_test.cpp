// Menu units over a written layout file: the shared slides and their end positions, the arena
// menu's staggered 320-pixel slide, counted rows, the colour bar's colours, the shared units'
// creation and cleanup, and the programme window's uncarried routines.
#include "src/menu/munit.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/menu/mobj_kinds.h"
#include "src/menu/unitsprite.h"
#include "tests/support/layout_file.h"
#include "tests/support/menu_compound.h"

namespace {

using layoutfix::Item;
using layoutfix::Record;

// Sprite items on unit 0, strings on unit 1.
Record record(const std::vector<Item>& items) {
  return {items, {layoutfix::numbered_unit(1), layoutfix::numbered_unit(1)}};
}

// Keyed by layout number. Layout 1088 has no entry, and the shared-units test relies on that: slot
// 4 then comes up as a unit without items. Adding a 1088 record would break that check.
std::map<uint16_t, Record> layouts() {
  std::map<uint16_t, Record> m;
  m[1098] = record({{"waku_arena_base", 0, 0, 0}, {"string_arena_base", 1, 100, 50}});
  std::vector<Item> top;
  // The three kinds of item are interleaved here, yet the arena menu test finds marks at slots 3
  // to 5, captions at 6 to 8 and the cursor at 9. Slots therefore follow the item names, not the
  // order of the record.
  for (int i = 0; i < 3; ++i) {
    top.push_back({"ita_arena" + std::to_string(i), 0, 0, 0});
    top.push_back({"mark" + std::to_string(i), 0, 0, 0});
    top.push_back({"string_menu" + std::to_string(i), 1, 200, 100 + 28 * i});
  }
  top.push_back({"cursor0", 0, 0, 0});
  m[1097] = record(top);
  m[1091] = record({{"colorbar_mono", 0, 0, 0}, {"colorbar_grad", 0, 0, 0}, {"string_training", 1, 40, 8}});
  m[1087] = record({{"win_program", 0, 0, 0}, {"medal0", 0, 0, 0}});
  m[1101] = record({{"string0", 1, 10, 0}});
  m[1107] = record({{"string0", 1, 300, 0}, {"koma0", 0, 0, 0}});
  std::vector<Item> card;
  // The pushes give the slot order of one card: 4 kage, 13 strings from slot 4, 18 elements from
  // slot 17 and new at slot 35, 36 in all. The four dummy_element items take no slot; they supply
  // the places where the hidden marks are put.
  for (int i = 0; i < 4; ++i) card.push_back({"kage" + std::to_string(i), 0, 0, 0});
  for (int i = 0; i < 13; ++i) card.push_back({"string" + std::to_string(i), 1, 60, 10 + 8 * i});
  for (int i = 0; i < 18; ++i) card.push_back({"element" + std::to_string(i), 0, 100 + 20 * i, 40});
  card.push_back({"new", 0, 0, 0});
  for (int g = 0; g < 4; ++g) card.push_back({"dummy_element" + std::to_string(g), 0, 400 + 30 * g, 12});
  m[1100] = record(card);
  return m;
}

class MenuUnits : public MenuCompoundTest {
 protected:
  void SetUp() override {
    MenuCompoundTest::SetUp();
    layout_ = std::make_unique<layoutfix::Installed>(layouts());
    parent_ = DF_MOBJ_GetNewObject(nullptr);
  }
  void TearDown() override {
    // The unit manager is a global, so without this reset the shared units of one test would still
    // be registered when the next one starts.
    s_stMUnitMng = stMUnitMng{};
    layout_.reset();
    MenuCompoundTest::TearDown();
  }
  static stMobjString* text(stMobj* o) { return o->as<stMobjString>(); }

  std::unique_ptr<layoutfix::Installed> layout_;
  stMobj* parent_ = nullptr;
};

TEST_F(MenuUnits, SlidesEndAtTheirPlacesAndRestOnTheNinthFrame) {
  // after8 and after9 are offsets from the resting x. Codes 1 and 5 are at 0 on frame 8 already;
  // codes 9 and 13 stand 304 pixels to the left or right on that frame and snap back to 0 on frame
  // 9, the frame on which IsMove turns 0.
  struct Case {
    int code, after8, after9;
  } const cases[] = {{1, 0, 0}, {5, 0, 0}, {9, -304, 0}, {13, 304, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    stMobj* u = MUnitArenaBase_NewSystem(parent_);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->kind, MOBJ_SCREEN);
    stMobj* frame = munit_items(u)[0];
    stMobj* caption = munit_items(u)[1];
    ASSERT_TRUE(frame && caption);
    EXPECT_FALSE(caption->flags & MOBJ_DRAWN) << "made hidden";
    EXPECT_EQ(text(caption)->id, 900510);
    const int x0 = text(caption)->x;
    MUnitArenaBase_FadeInStart(u, c.code);
    EXPECT_TRUE(caption->flags & MOBJ_DRAWN);
    pass(8);
    EXPECT_EQ(MUnitArenaBase_IsMove(u), 1);
    EXPECT_EQ(text(caption)->x, x0 + c.after8);
    stMenuIVec2 p;
    UnitSprite_GetPosition(frame, &p);
    EXPECT_EQ(p.x, c.after8);
    pass();
    EXPECT_EQ(MUnitArenaBase_IsMove(u), 0);
    EXPECT_EQ(text(caption)->x, x0 + c.after9);
    // Cleanup empties the item slots but leaves the unit object itself, which has to be deleted
    // separately. The extra frame carries the deletion out before the next case makes its unit.
    MUnitArenaBase_Cleanup(u);
    EXPECT_EQ(munit_items(u)[1], nullptr);
    MobjRequestDelete(u);
    pass();
  }
}

TEST_F(MenuUnits, ArenaMenuEntriesSlide320PixelsTwoFramesApart) {
  stMobj* u = MUnitArenaTop_NewSystem(parent_);
  ASSERT_NE(u, nullptr);
  auto caption = [&](int i) { return text(munit_items(u)[6 + i]); };
  stMobj* cursor = munit_items(u)[9];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(munit_items(u)[3 + i]) << "mark" << i;
    EXPECT_EQ(caption(i)->y - caption(0)->y, 28 * i) << "string_menu" << i;
    EXPECT_EQ(caption(i)->id, 900500 + i);
  }
  // Captions start at 200 - 320 = -120. Entry i waits 2 * i frames and then takes 8 steps, so
  // entry 1 first moves on frame 3, entry 2 on frame 5, and the last step falls on frame 4 + 8 =
  // 12. The thirteenth frame only ends the move and shows the cursor.
  MUnitArenaTop_FadeInStart(u, 1);
  pass();
  EXPECT_GT(caption(0)->x, 200 - 320);
  EXPECT_EQ(caption(1)->x, 200 - 320);
  EXPECT_FALSE(munit_items(u)[7]->flags & MOBJ_DRAWN) << "faded in only as it starts";
  pass();
  EXPECT_EQ(caption(1)->x, 200 - 320);
  pass();
  EXPECT_GT(caption(1)->x, 200 - 320);
  EXPECT_EQ(caption(2)->x, 200 - 320);
  pass(9);  // 12 frames: the last entry has taken its 8 steps
  for (int i = 0; i < 3; ++i) EXPECT_EQ(caption(i)->x, 200) << i;
  EXPECT_EQ(MUnitArenaTop_IsMove(u), 1);
  EXPECT_FALSE(cursor->flags & MOBJ_DRAWN);
  pass();
  EXPECT_EQ(MUnitArenaTop_IsMove(u), 0);
  EXPECT_TRUE(cursor->flags & MOBJ_DRAWN) << "the cursor shows once the last has arrived";

  // Out to the left the same way, then home.
  MUnitArenaTop_FadeOutStart(u, 9);
  // The slide out is as long as the slide in: after 12 frames the captions stand at -120, and the
  // thirteenth clears IsMove and puts them back, checked on the first one.
  pass(12);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(caption(i)->x, 200 - 320) << i;
  pass();
  EXPECT_EQ(MUnitArenaTop_IsMove(u), 0);
  EXPECT_EQ(caption(0)->x, 200);
}

TEST_F(MenuUnits, RankBoardSlidesBothOfItsTables) {
  stMobj* u = MUnitEzRanking_NewSystem(parent_);
  ASSERT_NE(u, nullptr);
  stMobj* board = munit_items(u)[0];
  stMobj* mark = munit_items(u)[4];
  ASSERT_TRUE(board && mark) << "string0 of layout 1101 and string0 of layout 1107";
  EXPECT_EQ(text(board)->id, 900550);
  EXPECT_EQ(text(mark)->x - text(board)->x, 290);
  // With code 13 the texts are at 314 and 604 on frame 8 and home on frame 9. Code 1 then runs on
  // the same unit and must show no offset left over. Checking both texts shows that one slide
  // carries the items of both layouts.
  for (int code : {13, 1}) {
    SCOPED_TRACE(code);
    MUnitEzRanking_FadeInStart(u, code);
    pass(8);
    EXPECT_EQ(text(board)->x, 10 + (code == 13 ? 304 : 0));
    EXPECT_EQ(text(mark)->x, 300 + (code == 13 ? 304 : 0));
    pass();
    EXPECT_EQ(MUnitEzRanking_IsMove(u), 0);
    EXPECT_EQ(text(mark)->x, 300);
  }
  MUnitEzRanking_Cleanup(u);
  EXPECT_TRUE(mark->flags & MOBJ_DELETE);
}

// The official cards panel: 36 items per card, the second card 146 px below the first; string0
// at slot 4 and element0 at slot 17 of each card.
TEST_F(MenuUnits, OfficialCardsSlideTogetherAndTakePhasesInOneFrame) {
  stMobj* u = MUnitEzOfficial_NewSystem(parent_);
  ASSERT_NE(u, nullptr);
  auto item = [&](int card, int slot) { return MUnitEzOfficial_Item(u, 36 * card + slot); };
  for (int card = 0; card < 2; ++card)
    for (int slot = 0; slot < 36; ++slot) ASSERT_NE(item(card, slot), nullptr) << card << " " << slot;
  EXPECT_EQ(MUnitEzOfficial_Item(u, 72), nullptr);
  const int x0 = text(item(0, 4))->x, y0 = text(item(0, 4))->y;
  EXPECT_EQ(text(item(0, 16))->id, 900542);
  EXPECT_EQ(text(item(1, 16))->id, 900542);
  EXPECT_EQ(text(item(1, 4))->y - y0, 146);
  struct Case {
    int code, frames, dx;  // frames until rest; card offset on the last moving frame
  } const cases[] = {{1, 8, 0}, {13, 8, 304}, {5, 1, 0}, {9, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    MUnitEzOfficial_FadeInStart(u, c.code);
    EXPECT_TRUE(item(1, 35)->flags & MOBJ_DRAWN);
    EXPECT_EQ(MUnitEzOfficial_IsMove(u), 1);
    pass(c.frames);
    // Codes 1 and 13 take eight moving frames and come to rest on the ninth. Codes 5 and 9 rest
    // after a single frame, so for them there is no last moving frame to look at and this part is
    // skipped.
    if (c.frames > 1) {
      EXPECT_EQ(MUnitEzOfficial_IsMove(u), 1);
      EXPECT_EQ(text(item(0, 4))->x, x0 + c.dx);
      EXPECT_EQ(text(item(1, 4))->x, x0 + c.dx);
      pass();
    }
    EXPECT_EQ(MUnitEzOfficial_IsMove(u), 0);
    EXPECT_EQ(text(item(0, 4))->x, x0);
    EXPECT_EQ(text(item(0, 4))->y, y0);
    EXPECT_EQ(text(item(1, 4))->x, x0);
    EXPECT_EQ(text(item(1, 4))->y, y0 + 146);
  }
  MUnitEzOfficial_Cleanup(u);
  EXPECT_EQ(MUnitEzOfficial_Item(u, 71), nullptr);
}

TEST_F(MenuUnits, OfficialCardMarksWaitHiddenOnTheirGroupPlaces) {
  stMobj* u = MUnitEzOfficial_NewSystem(parent_);
  ASSERT_NE(u, nullptr);
  // Search element -> mark group: class and bracket marks, then the three criteria rows.
  struct Case {
    int element, group;
  } const cases[] = {{0, 0}, {6, 0}, {7, 1}, {11, 1}, {12, 2}, {14, 2}, {15, 3}, {17, 3}};
  for (int code : {5, 1}) {
    SCOPED_TRACE(code);
    MUnitEzOfficial_FadeInStart(u, code);
    pass(code == 1 ? 9 : 1);
    ASSERT_EQ(MUnitEzOfficial_IsMove(u), 0);
    for (int card = 0; card < 2; ++card)
      for (const Case& c : cases) {
        SCOPED_TRACE(card * 100 + c.element);
        stMobj* mark = MUnitEzOfficial_Item(u, 36 * card + 17 + c.element);
        EXPECT_FALSE(mark->flags & MOBJ_DRAWN);
        stMenuIVec2 p;
        UnitSprite_GetPosition(mark, &p);
        // A sprite's position is an offset from its layout place, so the expected value is the
        // group's place minus the element's own. Element 7 in group 1 gives 430 - 240 = 190 across
        // and 12 - 40 = -28 down; on the second card 146 is added, giving 118.
        EXPECT_EQ(p.x, 400 + 30 * c.group - (100 + 20 * c.element));
        EXPECT_EQ(p.y, 12 - 40 + 146 * card);
      }
    // The rest of the card is shown.
    EXPECT_TRUE(MUnitEzOfficial_Item(u, 36 + 0)->flags & MOBJ_DRAWN);
  }
  MUnitEzOfficial_Cleanup(u);
}

TEST_F(MenuUnits, ColourBarTakesTheCategoryColour) {
  const uint8_t rgb[6][3] = {{182, 69, 19}, {171, 154, 28}, {26, 128, 66}, {12, 111, 131}, {136, 12, 163}, {48, 51, 159}};
  stMobj* u = MUnitColorbar_NewSystem(parent_);
  ASSERT_NE(u, nullptr);
  for (int n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    MUnitColorbar_ChangeCursor(u, n);
    // The colour is packed with red in the lowest byte, then green and blue, with 0x80 on top.
    // Category 0, {182, 69, 19}, becomes 0x801345B6.
    const uint32_t want = uint32_t(rgb[n][0]) | uint32_t(rgb[n][1]) << 8 | uint32_t(rgb[n][2]) << 16 | 0x80000000u;
    for (int bar = 0; bar < 2; ++bar) EXPECT_EQ(munit_items(u)[bar]->as<stUnitSprite>()->multiply, want);
    EXPECT_EQ(text(munit_items(u)[2])->id, 900020 + n);
  }
  // Code 3 stops 304 pixels right of its place, the caption shown at the end.
  MUnitColorbar_FadeInStart(u, 3);
  EXPECT_FALSE(munit_items(u)[2]->flags & MOBJ_DRAWN);
  pass(9);
  EXPECT_EQ(MUnitColorbar_IsMove(u), 0);
  EXPECT_EQ(text(munit_items(u)[2])->x, 40 + 304);
  EXPECT_TRUE(munit_items(u)[2]->flags & MOBJ_DRAWN);
}

TEST_F(MenuUnits, SharedUnitsMadeInOrderAndDeletedWithTheirParts) {
  MUnitMng_Init(parent_);
  const int slots[] = {3, 4, 5, 6, 7, 9};
  stMobj* last = parent_;
  for (int n : slots) {
    stMobj* u = MUnitMng_GetUnit(n);
    ASSERT_NE(u, nullptr) << n;
    // Address order stands in for creation order here, beginning with the parent. The check holds
    // only as long as new objects are handed out at rising addresses.
    EXPECT_GT(u, last) << "slot " << n << " made after the one before";
    last = u;
  }
  for (int n : {-1, 0, 1, 2, 8, 10}) EXPECT_EQ(MUnitMng_GetUnit(n), nullptr) << n;
  EXPECT_EQ(munit_items(MUnitMng_GetUnit(4))[0].get(), nullptr) << "no layout 1088: an empty unit";
  stMobj* program = MUnitMng_GetUnit(3);
  const MUnitProgramOwn* own = MUnitProgram_Own(program);
  ASSERT_TRUE(own->graph);
  EXPECT_FALSE(own->graph->flags & MOBJ_DRAWN);
  EXPECT_FALSE(own->buffer) << "no file 1000, no buffer";
  stMobj* graph = own->graph;
  // Played and drawn: the graph's drawing is never reached.
  pass(3);
  DF_MOBJ_Draw();

  // Raw pointers to the units, the graph and the medal are gathered first, because Cleanup clears
  // the manager's slots at once. The objects themselves are only flagged for deletion; the next
  // frame takes MOBJ_USED away.
  std::vector<stMobj*> units;
  for (int n : slots) units.push_back(MUnitMng_GetUnit(n));
  stMobj* medal = munit_items(program)[7];
  ASSERT_NE(medal, nullptr);
  MUnitMng_Cleanup();
  for (int n : slots) EXPECT_EQ(MUnitMng_GetUnit(n), nullptr) << n;
  for (stMobj* u : units) EXPECT_TRUE(u->flags & MOBJ_DELETE);
  EXPECT_TRUE(graph->flags & MOBJ_DELETE);
  EXPECT_TRUE(medal->flags & MOBJ_DELETE);
  pass();
  EXPECT_FALSE(units[0]->flags & MOBJ_USED);
}

TEST_F(MenuUnits, ProgrammeWindowGivenASlideReachesItsUncarriedFade) {
  stMobj* u = MUnitProgram_NewSystem(parent_, 1);
  ASSERT_NE(u, nullptr);
  MUnitProgram_FadeInStart(u, 0);
  pass();
  // EXPECT_EXIT runs the call in a child process, so the exit with code 70 does not end the test
  // run, and the name is matched against what the child writes to stderr. Code 0 before it goes
  // through a fade-in and a frame without exiting.
  EXPECT_EXIT(MUnitProgram_FadeInStart(u, 1), testing::ExitedWithCode(70), "__MUnitProgram_FadeInItem");
}

}  // namespace
