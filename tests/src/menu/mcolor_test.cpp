// The colour editors on the booted menu with a menu data block holding sample schemes, driven
// frame by frame with scripted pads.
#include "src/menu/mcolor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "src/menu/m_rk.h"
#include "src/menu/mmd.h"
#include "src/menu/mmodel.h"
#include "src/menu/mdialog.h"
#include "src/menu/mpad.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/unitsprite.h"
#include "tests/support/layout_file.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"
#include "tests/support/paint_fixture.h"

namespace {

// The two ids the dialog checks look for: 200001 after colour changes and 201000 after camouflage
// changes. start() gives each its text through text_of, so 200001 reads "m200001" and a wrong id
// shows up as a wrong string.
constexpr int k_messages[] = {200001, 201000};
std::string text_of(int id) { return "m" + std::to_string(id); }

// Sample scheme n of the menu data: every colour byte 10 n + the row.
uint8_t scheme_byte(int n, int row) { return uint8_t(10 * n + row); }

// Entry 2 of the menu data: a 16-byte head and `schemes` schemes of 80 bytes (scheme 0 first).
std::string menu_data(int schemes) {
  std::string e2(16 + 80 * schemes, '\0');
  // Row r of scheme n starts at 16 + 80 n + 16 r, so row 2 of scheme 9 lies at 768 and holds 92.
  // Fifteen bytes of each row are written; the sixteenth stays zero.
  for (int n = 0; n < schemes; ++n)
    for (int r = 0; r < 5; ++r)
      for (int i = 0; i < 15; ++i) e2[16 + 80 * n + 16 * r + i] = char(scheme_byte(n, r));
  // The two zero blocks take indexes 0 and 1, so that the schemes land at index 2.
  return menufix::mdata_block({std::string(16, '\0'), std::string(16, '\0'), e2});
}

class ColourEditors : public PaintScreenTest {
 protected:
  ColourEditors() { run_limit_ = 150; }
  void SetUp() override { start(13); }
  // Calls the base SetUp itself, so that a derived fixture can boot with another number of schemes
  // without going through ColourEditors::SetUp first.
  void start(int schemes) {
    PaintScreenTest::SetUp();
    std::vector<menufix::StrEntry> table;
    for (int id : k_messages) table.push_back({uint32_t(id), "n", text_of(id), "n", text_of(id)});
    boot({{4005, menufix::string_table(table)}, {4100, menu_data(schemes)}});
    hold_first_screen();
    mcolor_reset();
    // Read after the boot, since the colours below are written into this record and must not be
    // overwritten by it.
    mech_ = M_RKp[0];
    // Own colours: every byte 3, weapon choices 1-6 by row.
    for (int r = 0; r < 11; ++r) std::memset(mech_->color.row[r], 3, 16);
    // Byte 15 is written after the memset that put 3 there: row 5 gets 1 and row 10 gets 6. Rows 0
    // to 4 keep 3.
    for (int r = 5; r <= 10; ++r) mech_->color.row[r][15] = uint8_t(r - 4);
    std::memset(mech_->camo, 0, 4);
    mech_->colorp = &mech_->color;
    mech_->flags = uint8_t(mech_->flags & ~M_RK_READING);
    // Taken before an editor opens. A test that changes the colours after SetUp needs its own copy
    // to compare with.
    own_ = mech_->color;
    preload(mech_);
  }
  void TearDown() override {
    mcolor_reset();
    PaintScreenTest::TearDown();
  }
  // The button held for n frames from its first frame.
  void hold(int button, int n) {
    // f goes in as the hold count, so the editor sees one press followed by a growing hold. A
    // constant 1 would give it n first frames instead.
    for (int f = 1; f <= n; ++f) {
      stMPad pads[2] = {pads_with(button, f), {}};
      frame(pads);
    }
  }
  // Gives an empty string when no dialog is open or it has no text, so a missing dialog fails the
  // comparison instead of reading through null.
  static std::string dialog_text() { return DlgMng.kind && DlgMng.text ? std::string(DlgMng.text.get()) : ""; }
  static bool rows_equal(const MENU_RK_COLOR_ST& a, const MENU_RK_COLOR_ST& b) { return !std::memcmp(&a, &b, sizeof a); }

  stMenuRK* mech_ = nullptr;
  MENU_RK_COLOR_ST own_{};
};

// ---- simple colours ----

TEST_F(ColourEditors, SimpleColoursOpenOnTheOwnColoursAtRowZero) {
  // No mech is passed here; the check on S.mech below shows that the editor then takes M_RKp[0].
  stMobj* s = DF_MCOLOR_NewSmplColSystem(nullptr, 0, nullptr);
  ASSERT_TRUE(s);
  ASSERT_TRUE(run_until(s, MOBJ_STABLE));
  const stSmplColSys& S = *s->as<stSmplColSys>();
  EXPECT_EQ(S.mech.get(), mech_);
  EXPECT_EQ(S.choice, MCOLOR_OWN_ENTRY);
  EXPECT_EQ(S.row, 0);
  EXPECT_EQ(S.top, MCOLOR_OWN_ENTRY);
  EXPECT_EQ(S.windowEntry[0], 7);
  // The window starts at entry 7, so its slot 9 shows (7 + 9) mod 12 = 4.
  EXPECT_EQ(S.windowEntry[9], 4) << "the list wraps round twelve entries";
  ASSERT_TRUE(S.cubes);
  EXPECT_EQ(S.cubes->as<stSmplColCube>()->entry[3], 7) << "the middle cube shows the choice";
}

// Applying a scheme sets modified, and applying the own entry restores the saved rows and clears
// it again, so the flag tells whether the colours differ from the opening and not whether Cross
// was pressed.
TEST_F(ColourEditors, SchemeThenOwnEntryLeavesNothingModified) {
  stMobj* s = DF_MCOLOR_NewSmplColSystem(nullptr, 0, mech_);
  ASSERT_TRUE(run_until(s, MOBJ_STABLE));
  stSmplColSys& S = *s->as<stSmplColSys>();
  press(MPAD_DOWN);
  run(8);
  ASSERT_EQ(S.choice, 8);
  press(MPAD_CROSS);
  EXPECT_EQ(S.modified, 1);
  // Scheme 9 gives rows 0 to 4 the values 90 to 94.
  for (int r = 0; r < 5; ++r) EXPECT_EQ(mech_->color.row[r][0], scheme_byte(9, r)) << "entry 8 is scheme 9";
  // All 16 bytes are compared, so the weapon choice in byte 15 is covered too.
  for (int r = 5; r <= 10; ++r) EXPECT_EQ(0, std::memcmp(mech_->color.row[r], own_.row[r], 16)) << "weapon rows stay";
  press(MPAD_UP);
  run(8);
  ASSERT_EQ(S.choice, 7);
  press(MPAD_CROSS);
  EXPECT_EQ(S.modified, 0);
  EXPECT_TRUE(rows_equal(mech_->color, own_));
  press(MPAD_CIRCLE);
  run(1);
  EXPECT_EQ(DlgMng.kind, 0) << "nothing to keep: no dialog";
  EXPECT_EQ(s->state, MOBJ_FADE_OUT);
  EXPECT_TRUE(run_until(s, MOBJ_FINISHED));
}

TEST_F(ColourEditors, CancellingAChangedSchemeAsksAndNoPutsTheColoursBack) {
  stMobj* s = DF_MCOLOR_NewSmplColSystem(nullptr, 0, mech_);
  ASSERT_TRUE(run_until(s, MOBJ_STABLE));
  press(MPAD_UP);  // the list scrolls: entry 6 at row 0
  run(8);
  // The cursor was already on row 0, so moving up shifts the window itself: top goes from 7 to 6
  // along with the choice.
  EXPECT_EQ(s->as<stSmplColSys>()->top, 6);
  EXPECT_EQ(s->as<stSmplColSys>()->choice, 6);
  press(MPAD_CROSS);
  press(MPAD_CIRCLE);
  run(1);
  EXPECT_EQ(DlgMng.kind, 2);
  EXPECT_EQ(dialog_text(), text_of(200001));
  EXPECT_EQ(DlgMng.cursor, 1) << "the cursor starts on the second button";
  // The dialog needs four frames to open and takes buttons once it stands; twenty frames leave
  // room for that before the answer.
  run(20);
  press(MPAD_CROSS);  // the second button: put the colours back
  EXPECT_TRUE(run_until(s, MOBJ_FINISHED));
  EXPECT_TRUE(rows_equal(mech_->color, own_));
}

// Only schemes 0-4 in the menu data: entry 8 (scheme 9) is missing.
class ColourEditorsFewSchemes : public ColourEditors {
 protected:
  // Five schemes fill 16 + 5 * 80 = 416 bytes, while scheme 9 would start at 736, past the end of
  // the entry.
  void SetUp() override { start(5); }
};

// Picking an entry whose scheme is absent leaves the own colours in place and does not count as a
// change.
TEST_F(ColourEditorsFewSchemes, MissingSchemeShowsTheOwnColours) {
  stMobj* s = DF_MCOLOR_NewSmplColSystem(nullptr, 0, mech_);
  ASSERT_TRUE(run_until(s, MOBJ_STABLE));
  press(MPAD_DOWN);
  run(8);
  press(MPAD_CROSS);
  EXPECT_EQ(s->as<stSmplColSys>()->modified, 0);
  EXPECT_TRUE(rows_equal(mech_->color, own_));
}

// ---- edited colours ----

TEST_F(ColourEditors, ValuesStepOnePressThenTwoPerFrameWithinZeroToTwoHundred) {
  mech_->color.row[1][0] = 199;  // core slot 0: R 199, G 1, B 250 (a saved value out of range)
  mech_->color.row[1][1] = 1;
  mech_->color.row[1][2] = 250;
  // own_ was saved before these three bytes were set, so the restore is checked against this copy.
  const MENU_RK_COLOR_ST opened = mech_->color;
  stMobj* e = DF_MCOLOR_NewEditColSystem(nullptr, 0, 0, mech_);
  ASSERT_TRUE(run_until(e, MOBJ_STABLE));
  stEditColSys& E = *e->as<stEditColSys>();
  EXPECT_EQ(E.item, 0);
  press(MPAD_CROSS);
  // Waits up to 60 frames for the part editor to stand. The loop also ends on a timeout, which the
  // two assertions after it catch.
  for (int i = 0; i < 60 && !(E.child && E.child->state == MOBJ_STABLE); ++i) frame();
  ASSERT_TRUE(E.child);
  ASSERT_EQ(E.child->state, MOBJ_STABLE);
  stEditPartCol& P = *E.child->as<stEditPartCol>();
  EXPECT_EQ(P.value[2], 200) << "250 is shown as 200";
  EXPECT_EQ(E.row, 1);

  // From 199 a step of two would give 201; the value has to stop at 200 however long the button is
  // held. The L1 hold below checks the same at zero, starting from 1.
  hold(MPAD_R1, 30);
  EXPECT_EQ(P.value[0], 200);
  EXPECT_EQ(E.work->row[1][0], 200);
  press(MPAD_DOWN);
  hold(MPAD_L1, 30);
  EXPECT_EQ(P.value[1], 0);
  EXPECT_EQ(E.work->row[1][1], 0);
  press(MPAD_DOWN);
  // One press steps by one from the limited 200, so the result is 199. Stepping from the saved 250
  // would give 249.
  press(MPAD_L1);
  EXPECT_EQ(P.value[2], 199) << "edited from 200";
  EXPECT_EQ(E.work->row[1][2], 199);
  press(MPAD_DOWN);
  EXPECT_EQ(P.channel, 2) << "channels stop at blue";
  // One more frame runs before the rows are compared. Byte 15 is left out of that comparison, as
  // it is no colour byte.
  run(1);
  // Item 0: every part row follows the core's row, shown on the mech.
  for (int r : {0, 2, 3, 4}) EXPECT_EQ(0, std::memcmp(E.work->row[r], E.work->row[1], 15)) << r;
  // While the editor is open the mech shows the work copy, so its own colours stay untouched until
  // the answer to keep them.
  EXPECT_EQ(mech_->colorp.get(), E.work.get());

  // Cancelling the part puts the rows back as they were when it was opened.
  press(MPAD_CIRCLE);
  ASSERT_TRUE(run_until(e, MOBJ_STABLE));
  // The whole record is compared, so the 250 must come back as 250 and not as the 200 the editor
  // showed.
  EXPECT_TRUE(rows_equal(*E.work, opened));
  EXPECT_EQ(mech_->colorp->row[1][0], 199) << "and shown again";
  EXPECT_EQ(E.modified, 0);
  press(MPAD_CIRCLE);
  run(1);
  EXPECT_EQ(DlgMng.kind, 0);
  EXPECT_TRUE(run_until(e, MOBJ_FINISHED));
  EXPECT_EQ(mech_->color.row[1][2], 250) << "the colours at opening are put back as they were";
  // The pointer has to leave the work copy when the editor ends, or the mech would go on showing
  // colours the editor owned.
  EXPECT_EQ(mech_->colorp.get(), &mech_->color);
  EXPECT_FALSE(s_ColorRing) << "the ring work is freed";
}

TEST_F(ColourEditors, GaugeBarsShowEachValueOverTwoHundred) {
  // The part editor's layout with its three bars 200 pixels wide.
  layoutfix::Unit bar;
  bar.parts.push_back({0, 0, 0, 200, 8});
  // Declared before the editor, so it is destroyed after the editor's last use of the layout in
  // this test.
  const layoutfix::Installed layout({{1057, {{{"bar_0", 0, 0, 0}, {"bar_1", 0, 0, 10}, {"bar_2", 0, 0, 20}}, {bar}}}});
  mech_->color.row[1][0] = 150;  // core slot 0: R 150, G 0, B 250 (shown as 200)
  mech_->color.row[1][1] = 0;
  mech_->color.row[1][2] = 250;
  stMobj* e = DF_MCOLOR_NewEditColSystem(nullptr, 0, 0, mech_);
  ASSERT_TRUE(run_until(e, MOBJ_STABLE));
  stEditColSys& E = *e->as<stEditColSys>();
  press(MPAD_CROSS);
  for (int i = 0; i < 60 && !(E.child && E.child->state == MOBJ_STABLE); ++i) frame();
  ASSERT_TRUE(E.child);
  run(30);
  stEditPartCol& P = *E.child->as<stEditPartCol>();
  // Sprites 4 to 6 hold the bars of the three channels. A bar without its child gives -1, which
  // keeps it apart from a bar of width 0.
  auto width = [&](int i) {
    stMobj* s = UnitSprite_GetChildObject(P.sprite[4 + i], 0);
    return s ? s->as<stMobjSprite>()->rect.w : -1;
  };
  // The width is value * 200 / 200, so one unit is one pixel: 150 stays 150, and 250 is first
  // limited to 200.
  EXPECT_EQ(width(0), 150);
  EXPECT_EQ(width(1), 0);
  EXPECT_EQ(width(2), 200);
  press(MPAD_L1);
  EXPECT_EQ(P.value[0], 149);
  EXPECT_EQ(width(0), 149) << "the bar follows the value";
}

TEST_F(ColourEditors, KeepDialogOnlyAfterAConfirmedChange) {
  stMobj* e = DF_MCOLOR_NewEditColSystem(nullptr, 0, 0, mech_);
  ASSERT_TRUE(run_until(e, MOBJ_STABLE));
  stEditColSys& E = *e->as<stEditColSys>();
  press(MPAD_DOWN);  // item 1: the head, row 0
  ASSERT_EQ(E.item, 1);
  press(MPAD_CROSS);
  for (int i = 0; i < 60 && !(E.child && E.child->state == MOBJ_STABLE); ++i) frame();
  ASSERT_TRUE(E.child);
  EXPECT_EQ(E.row, 0);
  press(MPAD_RIGHT);  // slot 1
  EXPECT_EQ(E.child->as<stEditPartCol>()->slot, 1);
  press(MPAD_R1);
  run(1);
  // Slot 1 starts at byte 3 of the row, and one R1 press takes its red from 3 to 4.
  EXPECT_EQ(E.work->row[0][3], 4);
  EXPECT_EQ(E.work->row[1][3], 3) << "other items touch only their own row";
  press(MPAD_CROSS);
  ASSERT_TRUE(run_until(e, MOBJ_STABLE));
  // Confirming the part sets modified, which is what makes the Circle below ask before closing.
  EXPECT_EQ(E.modified, 1);
  press(MPAD_CIRCLE);
  run(1);
  EXPECT_EQ(DlgMng.kind, 2);
  EXPECT_EQ(dialog_text(), text_of(200001));
  run(20);
  press(MPAD_LEFT);  // the first button: keep
  run(2);
  press(MPAD_CROSS);
  EXPECT_TRUE(run_until(e, MOBJ_FINISHED));
  // Keeping copies the edited value into the mech's own colours, and the pointer then goes back to
  // them.
  EXPECT_EQ(mech_->color.row[0][3], 4);
  EXPECT_EQ(mech_->colorp.get(), &mech_->color);
}

TEST_F(ColourEditors, CamouflageOfTheWholeMechTogglesAllFourTogether) {
  mech_->camo[0] = 1;  // the head alone: the core's byte (off) decides the start
  stMobj* e = DF_MCOLOR_NewEditColSystem(nullptr, 0, 1, mech_);
  ASSERT_TRUE(run_until(e, MOBJ_STABLE));
  stEditColSys& E = *e->as<stEditColSys>();
  // Item 0 is the whole mech and items 1 to 4 are its single parts.
  EXPECT_EQ(E.count, 5);
  press(MPAD_CROSS);
  for (int i = 0; i < 60 && !(E.child && E.child->state == MOBJ_STABLE); ++i) frame();
  ASSERT_TRUE(E.child);
  EXPECT_EQ(E.child->as<stSelPartMode>()->choice, 0);
  press(MPAD_DOWN);
  // The bytes change on the mech at once, before Cross is pressed. The cancel further down
  // therefore has to write the old ones back.
  EXPECT_EQ(std::vector<int>(mech_->camo, mech_->camo + 4), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(s_ColorRing->camo[0], 1.0f);
  press(MPAD_DOWN);
  EXPECT_EQ(std::vector<int>(mech_->camo, mech_->camo + 4), (std::vector<int>{0, 0, 0, 0}));
  // Switches everything on again, so that the cancel has something to undo.
  press(MPAD_DOWN);
  press(MPAD_CIRCLE);  // cancel: the bytes at the choice's opening come back
  // The mixed start {1, 0, 0, 0} returns, which needs the four saved bytes; the single choice
  // could give back only four equal ones.
  EXPECT_EQ(std::vector<int>(mech_->camo, mech_->camo + 4), (std::vector<int>{1, 0, 0, 0}));
  ASSERT_TRUE(run_until(e, MOBJ_STABLE));
  EXPECT_EQ(E.modified, 0);
  // One part (the legs, item 4) alone, decided: a change to keep, and No restores the opening.
  for (int i = 0; i < 4; ++i) press(MPAD_DOWN);
  ASSERT_EQ(E.item, 4);
  press(MPAD_CROSS);
  for (int i = 0; i < 60 && !(E.child && E.child->state == MOBJ_STABLE); ++i) frame();
  press(MPAD_DOWN);
  // Item 4 writes byte 3, as item 0 stands for the whole mech. The head's 1 stays.
  EXPECT_EQ(std::vector<int>(mech_->camo, mech_->camo + 4), (std::vector<int>{1, 0, 0, 1}));
  press(MPAD_CROSS);
  ASSERT_TRUE(run_until(e, MOBJ_STABLE));
  EXPECT_EQ(E.modified, 1);
  press(MPAD_CIRCLE);
  run(1);
  EXPECT_EQ(dialog_text(), text_of(201000));
  run(20);
  press(MPAD_CROSS);  // the cursor starts on the second button: No
  EXPECT_TRUE(run_until(e, MOBJ_FINISHED));
  // No goes back to the bytes from when the editor opened, which undoes the confirmed change to
  // the legs as well.
  EXPECT_EQ(std::vector<int>(mech_->camo, mech_->camo + 4), (std::vector<int>{1, 0, 0, 0}));
}

}  // namespace
