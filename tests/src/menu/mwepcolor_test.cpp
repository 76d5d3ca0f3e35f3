// The weapon colour screens on the booted menu, driven frame by frame with scripted pads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/menu/m_rk.h"
#include "src/menu/mmd.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpad.h"
#include "src/menu/mwepcolor1.h"
#include "src/menu/mwepcolor2.h"
#include "tests/support/menu_driver.h"
#include "tests/support/menu_mech_parts.h"
#include "tests/support/paint_fixture.h"

namespace {

// Drives the weapon colour screens on the booted menu, with mech 0 as the one edited. Set-up
// strips that mech of its parts and gives colour rows 5 to 10 a different choice each. An open
// colour screen edits a working record that colorp points at; cross carries its rows into the
// saved record, circle leaves the saved rows as they were, and both point colorp back. The tests
// therefore read colorp for what is shown and choices() for what is saved.
class WeaponColours : public PaintScreenTest {
 protected:
  void SetUp() override {
    PaintScreenTest::SetUp();
    boot();
    hold_first_screen();
    mech_ = M_RKp[0];
    std::memset(mech_->partNo, 0, sizeof mech_->partNo);
    mech_->eqFlags = 0;
    mech_->flags = uint8_t(mech_->flags & ~M_RK_READING);
    for (int r = 5; r <= 10; ++r) mech_->color.row[r][15] = uint8_t(r - 5);  // choices 0-5 by row
    mech_->colorp = &mech_->color;
    MPadUser = 0;
  }
  // Reads the saved record directly, not through colorp, so edits still in the working record of
  // an open screen do not appear here.
  std::vector<int> choices() const {
    std::vector<int> v;
    for (int r = 5; r <= 10; ++r) v.push_back(mech_->color.row[r][15]);
    return v;
  }
  stMenuRK* mech_ = nullptr;
};

// Code 0 heads every list, then come the weapons carried in ascending code order: part indexes 16
// to 19 give codes 1 to 4, 14 gives 5 and 15 gives 6. A double back weapon replaces 5 and 6 by the
// single code 7.
TEST_F(WeaponColours, PositionsListedByTheWeaponsCarried) {
  struct Case {
    const char* what;
    std::vector<int> parts;  // part indexes holding a part
    bool both;               // a back weapon takes both back slots
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"no weapon", {}, false, {0}},
      {"hands and spares", {16, 17, 18, 19}, false, {0, 1, 2, 3, 4}},
      {"two back units", {14, 15, 16}, false, {0, 1, 5, 6}},
      {"the left back unit alone", {15}, false, {0, 6}},
      {"a double back weapon", {14, 15, 17}, true, {0, 2, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stMenuRK m{};
    // Back slots 14 and 15 get part number 10001, the others 11001.
    for (int i : c.parts) m.partNo[i] = int16_t((i == 14 || i == 15 ? 10 : 11) * 1000 + 1);
    m.eqFlags = c.both ? M_RK_EQ_WEAPON_BACK : 0;
    int8_t codes[WEPCOLOR_CODES];
    // 9 is neither possible answer, so the check below also proves that the call writes the flag
    // when it is 0.
    uint8_t both = 9;
    const int n = wepcolor_list_codes(&m, codes, &both);
    EXPECT_EQ(std::vector<int>(codes, codes + n), c.codes);
    EXPECT_EQ(both, c.both ? 1 : 0);
  }
}

// Position code 0 edits rows 5 to 10 together and takes its starting choice from row 5. The mech
// has no parts here, so the rows are written without looking at what is carried.
TEST_F(WeaponColours, AllWeaponsWritesEverySixRowsAlsoForWeaponsNotCarried) {
  mech_->color.row[5][15] = 9;  // a saved choice above 5 is shown as 5
  stMobj* c = MenuWepColorSelColor_New(nullptr, 0, mech_, nullptr);
  ASSERT_TRUE(c);
  stMenuWepColorSelColor& C = *c->as<stMenuWepColorSelColor>();
  EXPECT_EQ(C.choice, 5);
  EXPECT_EQ(C.scroll.cursor, 5);
  for (int r = 5; r <= 10; ++r) EXPECT_EQ(C.work->row[r][15], 5) << "written at opening, row " << r;
  EXPECT_EQ(mech_->colorp.get(), C.work.get()) << "the mech shows the working record";
  // Pads are pressed once the screen is stable; the opening has to finish first.
  ASSERT_TRUE(run_until(c, MOBJ_STABLE));
  press(MPAD_UP);
  press(MPAD_UP);
  EXPECT_EQ(C.choice, 3);
  // Two presses up take the choice from 5 to 3, and row 9 of the shown record follows before
  // anything is confirmed.
  EXPECT_EQ(mech_->colorp->row[9][15], 3);
  press(MPAD_CROSS);
  EXPECT_TRUE(run_until(c, MOBJ_FINISHED));
  EXPECT_EQ(choices(), (std::vector<int>{3, 3, 3, 3, 3, 3}));
  EXPECT_EQ(mech_->colorp.get(), &mech_->color);
}

// Six colours on pages of four rows: top can be 0, 1 or 2. The cursor counts from the start of the
// list, not of the page, so moving from 3 to 4 raises top to 1 and choice 5 needs top 2.
TEST_F(WeaponColours, FourRowsPerPageScrollAndArrows) {
  mech_->partNo[M_RK_RWEAPON] = 11001;
  preload(mech_);
  // The drawn right-hand weapon: its texture mask shows the colour choice it was given.
  mechfix::PartObjects parts;
  _stMModel* weapon = parts.make(11001, mechfix::Record(288));
  weapon->flags |= MMODEL_HAS_OBJECTS;
  // One texture for each of the six colours, so that the mask can single out one.
  weapon->slot->textureCount = 6;
  mech_->drawModel[M_RK_RWEAPON] = weapon;
  // Lists the textures whose mask byte is zero, which are the ones left visible. A single entry
  // equal to the choice means the model shows that colour alone.
  auto shown = [weapon] {
    std::vector<int> v;
    for (int i = 0; i < MMODEL_MASK_BYTES; ++i)
      if (!weapon->mask[i]) v.push_back(i);
    return v;
  };
  stMobj* c = MenuWepColorSelColor_New(nullptr, 1, mech_, nullptr);  // row 5: choice 0
  ASSERT_TRUE(c);
  stMenuWepColorSelColor& C = *c->as<stMenuWepColorSelColor>();
  ASSERT_TRUE(run_until(c, MOBJ_STABLE));
  EXPECT_EQ(C.pageUp, 0);
  EXPECT_EQ(C.pageDown, 1);
  for (int i = 0; i < 3; ++i) press(MPAD_DOWN);
  EXPECT_EQ(C.scroll.cursor, 3);
  EXPECT_EQ(C.scroll.top, 0);
  EXPECT_EQ(c->state, MOBJ_STABLE);
  press(MPAD_DOWN);  // from the fourth row: the list scrolls
  EXPECT_EQ(C.scroll.top, 1);
  EXPECT_EQ(C.choice, 4);
  EXPECT_EQ(c->state, MOBJ_MOVING) << "the cursor is away while the rows move";
  EXPECT_EQ(C.pageDown, 1);
  EXPECT_EQ(C.pageUp, 1);
  // A scroll leaves the stable state while the rows glide, so the next press has to wait for it to
  // settle.
  ASSERT_TRUE(run_until(c, MOBJ_STABLE, 10));
  press(MPAD_DOWN);
  EXPECT_EQ(C.scroll.top, 2);
  EXPECT_EQ(C.pageDown, 0) << "the last page: no down arrow";
  ASSERT_TRUE(run_until(c, MOBJ_STABLE, 10));
  press(MPAD_DOWN);
  EXPECT_EQ(C.choice, 5) << "the list ends at the sixth colour";
  EXPECT_EQ(mech_->colorp->row[5][15], 5);
  // Code 1 edits row 5; row 6 keeps the 1 it got in SetUp.
  EXPECT_EQ(mech_->colorp->row[6][15], 1) << "one position writes its own row";
  EXPECT_EQ(shown(), std::vector<int>{5}) << "the weapon model shows the choice at once";
  press(MPAD_UP);
  EXPECT_EQ(shown(), std::vector<int>{4});
  press(MPAD_CROSS);
  EXPECT_TRUE(run_until(c, MOBJ_FINISHED));
  EXPECT_EQ(mech_->color.row[5][15], 4);
  EXPECT_EQ(shown(), std::vector<int>{4});
  // The model belongs to parts, a local of this test, while the mech lives on into TearDown; the
  // pointer is dropped before parts goes.
  mech_->drawModel[M_RK_RWEAPON] = nullptr;
}

// Circle must undo what the opening wrote as well as the moves. Both passes compare with the same
// starting list, so the second also relies on the first having restored the rows.
TEST_F(WeaponColours, CancelAfterSeveralMovesRestoresEveryWeaponRow) {
  const std::vector<int> before = choices();
  // Code 0 writes all six rows, code 2 writes row 6 alone.
  for (int code : {0, 2}) {
    SCOPED_TRACE(code);
    stMobj* c = MenuWepColorSelColor_New(nullptr, code, mech_, nullptr);
    ASSERT_TRUE(c);
    ASSERT_TRUE(run_until(c, MOBJ_STABLE));
    for (int b : {MPAD_DOWN, MPAD_DOWN, MPAD_UP, MPAD_DOWN}) {
      press(b);
      run_until(c, MOBJ_STABLE, 10);
    }
    // before[1] is row 6, saved as 1. The four presses add 2 in total: code 0 goes from row 5's 0
    // to 2, code 2 from 1 to 3, so the row differs in both passes.
    EXPECT_NE(mech_->colorp->row[6][15], before[1]);
    press(MPAD_CIRCLE);
    EXPECT_TRUE(run_until(c, MOBJ_FINISHED));
    EXPECT_EQ(choices(), before);
    EXPECT_EQ(mech_->colorp.get(), &mech_->color);
  }
}

TEST_F(WeaponColours, PositionScreenOpensTheColourScreenAndComesBack) {
  mech_->partNo[M_RK_RWEAPON] = 11001;
  mech_->partNo[M_RK_RBACK] = 10001;
  mech_->partNo[M_RK_LBACK] = 10001;
  // With this flag the two back parts count as one position, code 7, instead of codes 5 and 6.
  mech_->eqFlags = M_RK_EQ_WEAPON_BACK;
  preload(mech_);
  stMobj* s = MenuWepColorSelPos_New(nullptr, mech_, 0);
  ASSERT_TRUE(s);
  stMenuWepColorSelPos& P = *s->as<stMenuWepColorSelPos>();
  EXPECT_EQ(std::vector<int>(P.code, P.code + P.count), (std::vector<int>{0, 1, 7}));
  ASSERT_TRUE(run_until(s, MOBJ_STABLE));
  press(MPAD_UP);
  EXPECT_EQ(P.index, 2) << "previous from the first position wraps";
  // Down from index 2 wraps back to 0, so cross opens the colour screen for all weapons.
  press(MPAD_DOWN);
  press(MPAD_CROSS);
  // The colour screen is created some frames after cross; the loop gives it up to 20.
  for (int i = 0; i < 20 && !P.colour; ++i) frame();
  ASSERT_TRUE(P.colour);
  stMobj* c = P.colour;
  EXPECT_EQ(c->as<stMenuWepColorSelColor>()->code, 0);
  ASSERT_TRUE(run_until(c, MOBJ_STABLE));
  // Row 5 starts at choice 0 and the colour list does not wrap as the positions do, so up leaves
  // it at 0.
  press(MPAD_UP);
  press(MPAD_CROSS);
  for (int i = 0; i < 30 && s->state != MOBJ_STABLE; ++i) frame();
  EXPECT_EQ(s->state, MOBJ_STABLE) << "back on the positions";
  // The position screen drops its pointer to the colour screen, whose object must not be used from
  // here on.
  EXPECT_FALSE(P.colour);
  EXPECT_EQ(choices(), (std::vector<int>{0, 0, 0, 0, 0, 0})) << "all weapons took row 5's choice";
  press(MPAD_CIRCLE);
  EXPECT_TRUE(run_until(s, MOBJ_FINISHED));
}

}  // namespace
