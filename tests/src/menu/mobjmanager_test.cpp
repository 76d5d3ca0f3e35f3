// Layout object groups over a written layout: the slots a table's rows fill, fades over a middle
// range of rows, the move modes, the reset to the layout places, deletion, the null and empty
// cases, and a counted name too long for a layout name.
#include "src/menu/mobjmanager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/menu/mobj_kinds.h"
#include "src/menu/unitsprite.h"
#include "src/menu/windowex.h"
#include "tests/support/layout_file.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_compound.h"

namespace {

// Writes a small layout and runs the group manager over a table of six rows that refer to its
// items by name. Create turns the rows into objects in a slot array; the fade, move, reset and
// delete calls then walk the same rows to find the same slots, so table and array have to stay
// paired. The fixture builds both afresh for each test, and the tests read the objects' flags,
// states and places back through the slots.
layoutfix::Record group_record() {
  std::vector<layoutfix::Item> items = {{"head", 0, 0, 0}, {"single", 1, 0, 0}, {"lab", 2, 300, 10}};
  for (int i = 0; i < 3; ++i) items.push_back({"w_" + std::to_string(i), 2, 100, 40 * i});
  for (int i = 0; i < 2; ++i) items.push_back({"s_" + std::to_string(i), 2, 200 + 20 * i, 7});
  return {items, {layoutfix::numbered_unit(2), layoutfix::numbered_unit(3), layoutfix::numbered_unit(1)}};
}

// A row takes as many slots as its count, and one when the count is 0: 1 + 1 + 3 + 1 + 1 + 2 = 9.
constexpr int kSlots = 9;

class MobjGroup : public MenuCompoundTest {
 protected:
  void SetUp() override {
    MenuCompoundTest::SetUp();
    layout_ = std::make_unique<layoutfix::Installed>(std::map<uint16_t, layoutfix::Record>{{3, group_record()}});
    // Slots: head 0, (kind 0) 1, w_0-2 2-4, lab 5, single 6, s_0-1 7-8.
    rows_[0] = row("head", MMNG_UNIT, 0);
    // The other rows leave layout null and still get their places from this record, so the row
    // that carries the layout comes first.
    rows_[0].layout = layout_->record(3);
    rows_[1] = row("unused", MMNG_NONE, 0);
    rows_[2] = row("w_%d", MMNG_WINDOW, 3);
    rows_[2].windowStyle = 4;
    rows_[3] = row("lab", MMNG_STRING, 0);
    rows_[3].stringId = 500;
    rows_[4] = row("single", 5, 1);  // count 1, no conversion, a blinking unit
    rows_[5] = row("s_%d", MMNG_STRING, 2);
    // The first id of a counted row; the objects count up from it, so s_0 gets 600 and s_1 gets
    // 601.
    rows_[5].stringId = 600;
    for (auto& o : objs_) o = nullptr;
  }
  void TearDown() override {
    layout_.reset();
    MenuCompoundTest::TearDown();
  }
  // Starts from a zeroed row, so layout, windowStyle and stringId stay null or 0 unless SetUp
  // fills them in.
  static stMobjManager row(const char* name, uint8_t kind, int8_t count) {
    stMobjManager r{};
    r.name = name;
    r.kind = kind;
    r.count = count;
    return r;
  }
  // Starts at -1, -1 so that a call that writes nothing is not mistaken for a sprite at its home
  // offset 0, 0.
  stMenuIVec2 offset(int slot) {
    stMenuIVec2 p{-1, -1};
    UnitSprite_GetPosition(objs_[slot], &p);
    return p;
  }
  // For string and window slots only. Strings carry their place themselves, windows are asked for
  // their rectangle; unit sprites are read with offset() instead.
  std::vector<int> place(int slot) {
    stMobj* o = objs_[slot];
    if (o->kind == MOBJ_STRING) return {o->as<stMobjString>()->x, o->as<stMobjString>()->y};
    stMenuRect r;
    WindowEx_GetRect(o, &r);
    return {r.x, r.y};
  }

  std::unique_ptr<layoutfix::Installed> layout_;
  stMobjManager rows_[6];
  // One slot more than the table needs. It must stay null, which shows that Create did not write
  // past the last row.
  gptr<stMobj> objs_[kSlots + 1];
};

TEST_F(MobjGroup, CreateFillsTheSlotsOfEachRowDrawingOff) {
  stMobj* parent = DF_MOBJ_GetNewObject(nullptr);
  ASSERT_EQ(MOBJManager_Create(parent, objs_, 6, rows_), 0);
  EXPECT_EQ(objs_[1], nullptr) << "a row of kind 0 keeps one unused slot";
  EXPECT_EQ(objs_[kSlots], nullptr);
  for (int s : {0, 2, 3, 4, 5, 6, 7, 8}) {
    ASSERT_NE(objs_[s], nullptr) << s;
    EXPECT_FALSE(objs_[s].get()->flags & MOBJ_DRAWN) << s;
    // Children must lie behind their parent in the pool.
    EXPECT_GT(slot_of(objs_[s]), slot_of(parent)) << s;
  }
  EXPECT_EQ(objs_[0].get()->as<stUnitSprite>()->count, 2);
  EXPECT_EQ(objs_[6].get()->as<stUnitSprite>()->count, 3) << "created under the name \"single\"";
  EXPECT_EQ(objs_[6].get()->as<stUnitSprite>()->blink, 1);
  for (int i = 0; i < 3; ++i) {
    // The y read back is 20 more than the layout's: w_1 is written at 100, 40 and read at 100, 60.
    // Strings shift the same way, so s_0 at y 7 reads 27.
    EXPECT_EQ(place(2 + i), (std::vector<int>{100, 40 * i + 20})) << "window w_" << i << " from the first row's layout";
    EXPECT_EQ(mobj_view<StMWindow>(objs_[2 + i])->style, 4);
  }
  EXPECT_EQ(objs_[5].get()->as<stMobjString>()->id, 500);
  EXPECT_EQ(objs_[7].get()->as<stMobjString>()->id, 600);
  EXPECT_EQ(objs_[8].get()->as<stMobjString>()->id, 601);
  EXPECT_EQ(objs_[8].get()->as<stMobjString>()->x, 220);
}

TEST_F(MobjGroup, FadeInOverAMiddleRangeReachesTheSlotsCreateFilled) {
  MOBJManager_Create(nullptr, objs_, 6, rows_);
  // The arguments are first row and number of rows, not slots. Rows 0 and 1 take one slot each, so
  // row 2 starts at slot 2, and 3 + 1 + 1 slots follow.
  ASSERT_EQ(MOBJManager_FadeIn(objs_, 2, 3, rows_), 0);  // rows 2-4: slots 2-6
  for (int s = 0; s < kSlots; ++s) {
    if (!objs_[s]) continue;
    const bool in = s >= 2 && s <= 6;
    EXPECT_EQ(bool(objs_[s].get()->flags & MOBJ_DRAWN), in) << s;
    if (s >= 2 && s <= 4) {
      EXPECT_EQ(objs_[s].get()->state, MOBJ_FADE_IN) << s;
    }
  }
  EXPECT_EQ(UnitSprite_GetChildObject(objs_[6], 0)->state, MOBJ_FADE_IN) << "the unit's children fade";
  // Row 5 starts after 1 + 1 + 3 + 1 + 1 = 7 slots, so its two strings are slots 7 and 8.
  ASSERT_EQ(MOBJManager_FadeOut(objs_, 5, 1, rows_), 0);
  EXPECT_EQ(objs_[7].get()->state, MOBJ_FADE_OUT);
  EXPECT_EQ(objs_[8].get()->state, MOBJ_FADE_OUT);
  EXPECT_NE(objs_[5].get()->state, MOBJ_FADE_OUT);
}

TEST_F(MobjGroup, MoveModesAndResetToTheLayoutPlaces) {
  MOBJManager_Create(nullptr, objs_, 6, rows_);
  // Mode 0 adds the given step: w_1 goes from 100, 60 to 105, 57 and s_0 from 200, 27 to 205, 24.
  ASSERT_EQ(MOBJManager_Move(rows_, 6, objs_, 5, -3, 0), 0);
  EXPECT_EQ(offset(0).x, 5);
  EXPECT_EQ(offset(6).y, -3);
  EXPECT_EQ(place(3), (std::vector<int>{105, 57}));
  EXPECT_EQ(place(7), (std::vector<int>{205, 24}));
  // Mode 2 takes the numbers as a place, not a step, so windows and strings all land on 40, 50
  // wherever they were.
  MOBJManager_Move(rows_, 6, objs_, 40, 50, 2);
  EXPECT_EQ(offset(0).x, 0) << "mode 2 sends unit sprites home";
  EXPECT_EQ(offset(6).y, 0);
  EXPECT_EQ(place(3), (std::vector<int>{40, 50}));
  EXPECT_EQ(place(5), (std::vector<int>{40, 50}));
  // Gives the unit sprites an offset again, so that the mode 1 call after it has something to send
  // home. The windows go from 40, 50 to 47, 57.
  MOBJManager_Move(rows_, 6, objs_, 7, 7, 0);
  MOBJManager_Move(rows_, 6, objs_, 9, 9, 1);
  EXPECT_EQ(offset(0).x, 0) << "other modes: unit sprites home";
  EXPECT_EQ(place(3), (std::vector<int>{47, 57})) << "strings and windows stay";
  ASSERT_EQ(MOBJManager_ResetPos(rows_, 6, objs_), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(place(2 + i), (std::vector<int>{100, 40 * i + 20}));
  EXPECT_EQ(place(8), (std::vector<int>{220, 27}));
}

TEST_F(MobjGroup, DeleteNullTablesAndEmptyCounts) {
  MOBJManager_Create(nullptr, objs_, 6, rows_);
  std::vector<stMobj*> made;
  // Delete nulls the slots, so the objects are remembered here to be looked at afterwards.
  for (int s = 0; s < kSlots; ++s) made.push_back(objs_[s]);
  EXPECT_EQ(MOBJManager_Create(nullptr, nullptr, 6, rows_), MMNG_ERROR);
  EXPECT_EQ(MOBJManager_Create(nullptr, objs_, 6, nullptr), MMNG_ERROR);
  EXPECT_EQ(MOBJManager_FadeIn(nullptr, 0, 6, rows_), MMNG_ERROR);
  EXPECT_EQ(MOBJManager_FadeOut(objs_, 0, 6, nullptr), MMNG_ERROR);
  EXPECT_EQ(MOBJManager_Move(nullptr, 6, objs_, 1, 1, 0), MMNG_ERROR);
  EXPECT_EQ(MOBJManager_ResetPos(rows_, 6, nullptr), MMNG_ERROR);
  EXPECT_EQ(MOBJManager_Delete(objs_, 6, nullptr), MMNG_ERROR);
  // Zero rows is a valid request that does nothing and answers 0, unlike a null table, which
  // answers MMNG_ERROR.
  EXPECT_EQ(MOBJManager_Delete(objs_, 0, rows_), 0);
  EXPECT_EQ(MOBJManager_FadeIn(objs_, 0, 0, rows_), 0);
  for (int s = 0; s < kSlots; ++s) {
    EXPECT_EQ(objs_[s].get(), made[size_t(s)]) << "nothing touched";
    if (made[size_t(s)]) {
      EXPECT_FALSE(made[size_t(s)]->flags & (MOBJ_DELETE | MOBJ_DRAWN)) << s;
    }
  }
  ASSERT_EQ(MOBJManager_Delete(objs_, 6, rows_), 0);
  for (int s = 0; s < kSlots; ++s) {
    EXPECT_EQ(objs_[s], nullptr);
    if (made[size_t(s)]) {
      // Deletion sets a flag on the object, which is why it can still be read after its slot was
      // nulled.
      EXPECT_TRUE(made[size_t(s)]->flags & MOBJ_DELETE) << s;
    }
  }
  EXPECT_TRUE(UnitSprite_GetChildObject(made[0], 0) == nullptr) << "a unit's children go with it";
}

TEST_F(MobjGroup, ACountedNameLongerThanALayoutNameMakesNothing) {
  // The text before the number has 31 characters, so one digit makes 32 and two digits make 33.
  stMobjManager rows[2] = {row("abcdefghijklmnopqrstuvwxyz0123_%d", MMNG_WINDOW, 12), row("lab", MMNG_STRING, 0)};
  rows[0].layout = layout_->record(3);
  gptr<stMobj> objs[13] = {};
  LogCapture log;
  ASSERT_EQ(MOBJManager_Create(nullptr, objs, 2, rows), 0);
  // Names ..._0 to ..._9 fit the 32 bytes of a layout name and are looked up (missing: zero windows);
  // _10 and _11 would need 33 and are not made.
  for (int i = 0; i < 10; ++i) EXPECT_NE(objs[i], nullptr) << i;
  EXPECT_EQ(objs[10], nullptr);
  EXPECT_EQ(objs[11], nullptr);
  EXPECT_NE(objs[12], nullptr) << "the next row keeps its slot";
  // One log line for each of the two names that were too long.
  EXPECT_EQ(log.starting("mobjmanager: ").size(), 2u);
  // Slots 10 and 11 are null here, and the reset has to pass over them.
  EXPECT_EQ(MOBJManager_ResetPos(rows, 2, objs), 0);
}

}  // namespace
