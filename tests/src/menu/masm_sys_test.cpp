// The assembly screen on the booted menu, frame by frame with scripted pads, over a written
// catalogue whose parts all have model files on the disc.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "src/main/playerinfo.h"
#include "src/menu/m_rk.h"
#include "src/menu/masm.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mpad.h"
#include "src/menu/mpart.h"
#include "src/menu/mview.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/unitsprite.h"
#include "tests/support/layout_file.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"
#include "tests/support/mmd_writer.h"
#include "tests/support/part_catalogue.h"

namespace {

// Gives each message number its own text, so a dialog can be recognised by what it shows: 200110
// reads "m200110". The string table below is written with the same function.
std::string text_of(int id) { return "m" + std::to_string(id); }

// Heads of categories 1, 1, 3 and 5 (rows 1-4); cores, FCS, arms of category 7 and hand weapons.
std::map<int, std::vector<catfix::Part>> catalogue() {
  // In each list the index of a part is its id. Head 0 is the empty entry, without name or model,
  // which is why disc_files() skips id 0.
  auto kinds = catfix::small_catalogue();
  kinds[0] = {catfix::Part{0, "", 0}, catfix::Part{1, "HEAD-1", 1}, catfix::Part{2, "HEAD-2", 1},
              catfix::Part{3, "HEAD-3", 3}, catfix::Part{4, "HEAD-4", 5}};
  kinds[1].push_back(catfix::Part{3, "CORE-3", 4});
  kinds[2].push_back(catfix::Part{3, "ARMS-7", 7});
  return kinds;
}

// Builds the disc the menu boots from: strings, part catalogue, initial assembly, and a model file
// for each named part. Messages that a dialog test compares must be in this table. The part loop
// calls catalogue() again, so the models match the catalogue file.
NumberedFiles disc_files() {
  std::vector<menufix::StrEntry> table;
  for (int id : {200100, 200101, 200102, 200103, 200104, 200110, 200111, 200129, 200134, 200156, 200157, 200190,
                 200194, 202000})
    table.push_back({uint32_t(id), "n", text_of(id), "n", text_of(id)});
  NumberedFiles files{{4005, menufix::string_table(table)},
                      {3026, catfix::catalogue_file(catalogue())},
                      {3010, catfix::initial_assembly_file({})}};
  for (const auto& [kind, parts] : catalogue())
    for (const catfix::Part& p : parts) {
      if (!p.id) continue;
      // The model carries the part number, 1000 times the kind plus the id: arms (kind 2) with id
      // 3 become 2003, the number TuneChecks browses.
      mmdfix::Mmd m = mmdfix::minimal_mmd(uint32_t(kind * 1000 + p.id));
      m.partInfo = true;
      m.name = p.name;
      files[mmdfix::part_model_number(kind, p.id)] = mmdfix::part_model_file(mmdfix::mmd_file(m));
    }
  return files;
}

// Fixture that drives the real screen one frame at a time. A test first sets what the player owns
// and what the mechs carry, then calls open(), because the screen fits missing parts and builds
// its list on entry. After that it alternates press() and settle(): a press acts within its own
// frame, while the trial part, the windows and the models follow over later frames. Calling
// settle() before the next press keeps that press from falling into a change still going on.
class Assembly : public MenuDriverTest {
 protected:
  // The base set-up and boot() must come first, since the loops below write into the mech table
  // and the player data. Each mech slot ends with the same known set, and both part stores end
  // empty for the ids cleared here.
  void SetUp() override {
    MenuDriverTest::SetUp();
    boot(disc_files());
    hold_first_screen();
    PlayerInfo_SetCurrentRkNo(0, 0);
    DF_M_RK_Select(0, 0);
    for (int k = 0; k < M_RK_SLOTS; ++k) {
      stMenuRK* m = M_RKTable[0].get() + k;
      for (int i = 0; i < M_RK_PARTS; ++i) {
        m->model[i] = m->drawModel[i] = nullptr;
        m->partNo[i] = 0;
      }
      // Kind of part for each mech slot below M_RK_OPTION. An empty slot holds 1000 times its
      // kind, not plain 0, except for heads, whose kind is 0. An FCS slot without a part therefore
      // reads 5000. Slots from M_RK_OPTION on keep 0.
      static const int kinds[M_RK_OPTION] = {0, 1, 2, 15, 15, 3, 4, 5, 6, 7, 8, 8, 9, 9, 10, 10, 11, 12, 11, 12};
      for (int i = 0; i < M_RK_OPTION; ++i) m->partNo[i] = int16_t(1000 * kinds[i]);
      m->partNo[M_RK_CORE] = 1001;  // a core: the trial set is complete enough to fit parts
      // Assigned rather than or-ed, so a reading or pose flag left from the boot is dropped as
      // well.
      m->flags = M_RK_VISIBLE;
      m->tmpIdx = 255;
    }
    // Clears garage and reposit for ids 0 to 7 in the 16 slots, so the list counts in the tests
    // depend on own() alone.
    for (int slot = 0; slot < 16; ++slot)
      for (int id = 0; id < 8; ++id) {
        PlayerInfo_SetExistPartsGarage(0, slot, id, 0);
        PlayerInfo_SetExistPartsReposit(0, slot, id, 0);
      }
  }
  // Sets one of the two stores and leaves the other as it is. To move a part, a test must clear
  // the old store itself, as ListModeBackToTheGarageList does.
  static void own(int slot, std::initializer_list<int> ids, bool reposit = false) {
    for (int id : ids) {
      if (reposit) PlayerInfo_SetExistPartsReposit(0, slot, id, 1);
      else PlayerInfo_SetExistPartsGarage(0, slot, id, 1);
    }
  }
  static stMPad pads_with(std::initializer_list<int> buttons) {
    stMPad p{};
    for (int b : buttons) {
      p.hold[b] = 1;
      // The repeat state is a bit field with eight buttons to a byte: button 10 is bit 2 of byte
      // 1. Both hold and repeat are filled, so a press reaches code that reads either one.
      p.repeat[b / 8] |= uint8_t(1u << (b % 8));
    }
    return p;
  }
  void press(std::initializer_list<int> buttons) {
    stMPad pads[2] = {pads_with(buttons), {}};
    frame(pads);
  }
  void run(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Looks up the work of whichever screen screen_ points to now, so it follows when a test makes a
  // second screen. It needs screen_ to be set.
  stAsmSys& S() { return *screen_->as<stAsmSys>(); }
  // True when the main function runs, the screen is stable, the model window is not moving and the
  // view has finished its motion. A missing model window or view counts as ready.
  bool in_main() {
    if (screen_->play.get() != &__AsmSys_Play || screen_->state != MOBJ_STABLE) return false;
    const stMobj* w = S().modelWin;
    return !(w && w->state == MOBJ_MOVING) && (!MViewp || DF_MVIEW_MotionSync(MViewp));
  }
  // Frames until the screen takes input again.
  bool settle(int limit = 120) {
    for (int i = 0; i < limit; ++i) {
      // Being in the main function is not enough: an update may still be pending, or the first one
      // may not have happened. Both flags are checked so that browsedPart and the trial set belong
      // to the current cursor.
      if (in_main() && !(S().stateFlags & MASM_STATE_PENDING) && (S().stateFlags & MASM_STATE_FIRST_DONE)) {
        frame();  // one more: the main function has nothing left to do
        if (in_main()) return true;
      }
      // Also reached when the extra frame above left the main function again, so one pass can run
      // two frames. The limit counts passes, not frames.
      frame();
    }
    const stMobj* s = screen_;
    // Records a failure without stopping the test, which is why callers wrap settle() in
    // ASSERT_TRUE. The text names the state, flags and play function the screen was stuck in.
    ADD_FAILURE() << "screen stuck: state " << int(s->state) << " step " << int(S().step) << " flags 0x" << std::hex
                  << int(S().stateFlags) << " mech flags 0x" << int(mech()->flags) << std::dec << " play "
                  << (s->play.get() == &__AsmSys_PlayFadeIn        ? "fade-in"
                      : s->play.get() == &__AsmSys_Play            ? "main"
                      : s->play.get() == &__AsmSys_PlayChanging    ? "changing"
                      : s->play.get() == &__AsmSys_PlayChangingDisp ? "display"
                      : s->play.get() == &__AsmSys_PlayDialog      ? "dialog"
                                                                   : "other")
                  << " model window " << (S().modelWin ? int(S().modelWin->state) : -1) << " exit "
                  << int(MenuMng.exitState) << " dialog " << int(DlgMng.kind);
    return false;
  }
  // Opens the screen and runs it until it takes input; the message of the necessary parts it
  // fitted on entry, when it showed one, is noted and closed.
  void open() {
    screen_ = DF_MASM_NewSystem(nullptr, 0, 0);
    ASSERT_TRUE(screen_);
    // Stops at whichever comes first, the message about fitted parts or the main function. Without
    // the dialog check, an entry message would keep the screen out of the main function until the
    // limit.
    for (int i = 0; i < 120 && !DlgMng.kind && !in_main(); ++i) frame();
    run(2);
    if (DlgMng.kind) {
      entry_message_ = dialog_text();
      close_dialog();
    }
    ASSERT_TRUE(settle());
    // Drops the sounds of the entry, so that sounds() starts with the first press of the test.
    voices_.clear();
  }
  // Closes the open dialog with Cross.
  void close_dialog() {
    run(20);
    press({MPAD_CROSS});
    run(20);
  }
  // Gives an empty string when no dialog is open or it has no text, so a missing dialog shows up
  // as a failed comparison instead of a null read.
  static std::string dialog_text() { return DlgMng.kind && DlgMng.text ? std::string(DlgMng.text.get()) : ""; }
  static stMenuRK* mech() { return M_RKp[0]; }
  // The screen's own sounds (the dialogs add theirs).
  std::vector<int> sounds() const {
    // Keeps the numbers 1001 to 1009 in the order they were played. Tests that expect complete
    // silence look at voices_ itself.
    std::vector<int> v;
    for (int x : voices_)
      if (x >= 1001 && x <= 1009) v.push_back(x);
    return v;
  }
  // Counts rows, not parts: the empty entry is one of them where the position has one. Two heads
  // give 3, while two cores give 2.
  int count() { return S().list->count; }

  // Not owned here. Tests replace it after asking for the old screen's deletion, and still read
  // its state once it has finished.
  stMobj* screen_ = nullptr;
  std::string entry_message_;
};

// With heads 1 and 2 the rows are 0 (empty), 1 and 2. The cursor moves in the frame of the press,
// but the browsed part and the trial are compared after settle(), as they follow later.
TEST_F(Assembly, PositionsAndListRowsWrap) {
  own(0, {1, 2});
  open();
  // The empty head was filled from the garage on entry, with its message.
  EXPECT_EQ(entry_message_, text_of(200100));
  EXPECT_EQ(mech()->partNo[M_RK_HEAD], 1);
  EXPECT_EQ(S().position, 0);
  EXPECT_EQ(count(), 3) << "the empty entry and two heads";
  EXPECT_EQ(S().listCursor, 1);
  EXPECT_EQ(S().browsedPart, 1);
  press({MPAD_UP});
  EXPECT_EQ(S().position, 15);
  EXPECT_EQ(sounds(), (std::vector<int>{1006}));
  ASSERT_TRUE(settle());
  press({MPAD_DOWN});
  EXPECT_EQ(S().position, 0);
  ASSERT_TRUE(settle());
  // Right to the second head, then past the last row back to the empty entry.
  press({MPAD_RIGHT});
  EXPECT_EQ(S().listCursor, 2);
  ASSERT_TRUE(settle());
  EXPECT_EQ(S().browsedPart, 2);
  EXPECT_EQ(mech()->tmpPartNo, 2) << "the browsed head is on trial";
  press({MPAD_RIGHT});
  EXPECT_EQ(S().listCursor, 0);
  ASSERT_TRUE(settle());
  EXPECT_EQ(S().browsedPart, 0);
  press({MPAD_LEFT});
  EXPECT_EQ(S().listCursor, 2) << "left from row 0 goes to the last row";
}

// The rows 0 to 4 have the categories none, 1, 1, 3, 5. R1 from row 1 passes row 2, which shares
// its category, and lands on row 3. L1 from row 3 goes to row 1, the top of category 1, not to the
// nearer row 2.
TEST_F(Assembly, GroupJumps) {
  own(0, {1, 2, 3, 4});
  open();
  // Heads: 0 empty, 1 and 2 of category 1, 3 of category 3, 4 of category 5.
  struct Case {
    int position, from, button, want;
  };
  const Case cases[] = {
      {0, 1, MPAD_L1, 0},  // row 1 of a non-core position: the empty entry
      {0, 0, MPAD_R1, 1},  // the empty entry: row 1
      {0, 1, MPAD_R1, 3},  // the first row of a greater category
      {0, 4, MPAD_R1, 0},  // none after it: back to row 0
      {0, 3, MPAD_L1, 1},  // the top of the previous group
      {0, 0, MPAD_L1, 4},  // the last row, the top of its own group
      {0, 2, MPAD_L1, 1},  // the top of its own group
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.from << " button " << c.button);
    ASSERT_TRUE(settle());
    // The start row is written directly, and the browsed part with it, so that the two agree as
    // they would after real cursor moves.
    S().listCursor = int8_t(c.from);
    S().browsedPart = int16_t(S().list->entry[c.from].index);
    press({c.button});
    EXPECT_EQ(S().listCursor, c.want);
  }
  // R1 on the empty entry of a list without parts stays on it.
  ASSERT_TRUE(settle());
  // Five steps down reach position 5, where nothing is owned, so its list is the empty entry
  // alone.
  for (int i = 0; i < 5; ++i) {
    press({MPAD_DOWN});
    ASSERT_TRUE(settle());
  }
  ASSERT_EQ(S().position, 5);
  ASSERT_EQ(count(), 1);
  press({MPAD_R1});
  EXPECT_EQ(S().listCursor, 0);
  ASSERT_TRUE(settle());
  press({MPAD_L1});
  EXPECT_EQ(S().listCursor, 0) << "no row 1 to go to";
}

TEST_F(Assembly, TriangleWaitsForTheAlertsAndCircleForTheFirstUpdate) {
  open();
  // The alert window's state is set by hand so that the refusal does not depend on how long its
  // fade really takes.
  S().alartWin->state = MOBJ_FADE_IN;
  press({MPAD_TRIANGLE});
  EXPECT_EQ(S().detail, 0) << "ignored while the alerts fade";
  S().alartWin->state = MOBJ_STABLE;
  press({MPAD_TRIANGLE});
  EXPECT_EQ(S().detail, 1);
  EXPECT_EQ(MenuMng.reservedE0[0xE2 - 0xE0], 1);
  EXPECT_EQ(sounds(), (std::vector<int>{1004}));
  // The detail flag changes with the press, but the windows are swapped later, so they are checked
  // only once the screen has settled.
  ASSERT_TRUE(settle());
  EXPECT_TRUE(S().detailWin);
  EXPECT_FALSE(S().geneWin);
  EXPECT_EQ(S().specWin->as<stMasmSpecWin>()->form, MASM_SPEC_FORM_DETAIL);

  // A new screen over a mech still reading: Circle does nothing until the first update.
  screen_->play = nullptr;
  MobjRequestDelete(screen_);
  run(2);
  // Set before the screen is made, so the first update has to wait for the mech. settle() cannot
  // be used until the flag is cleared, because it waits for that same update. Ten plain frames get
  // the screen past its fade-in instead.
  mech()->flags |= M_RK_READING;
  screen_ = DF_MASM_NewSystem(nullptr, 0, 0);
  ASSERT_TRUE(screen_);
  EXPECT_TRUE(S().stateFlags & MASM_STATE_PENDING);
  run(10);
  press({MPAD_CIRCLE});
  EXPECT_EQ(screen_->play.get(), &__AsmSys_Play);
  EXPECT_EQ(screen_->state, MOBJ_STABLE);
  mech()->flags &= uint8_t(~M_RK_READING);
  ASSERT_TRUE(settle());
  voices_.clear();
  press({MPAD_CIRCLE});
  EXPECT_EQ(sounds(), (std::vector<int>{1003}));
  EXPECT_EQ(screen_->state, MOBJ_FADE_OUT);
  run(30);
  EXPECT_EQ(screen_->state, MOBJ_FINISHED);
}

TEST_F(Assembly, ArrowsFadedOutByTheDetailDisplayStayOut) {
  layoutfix::Record r;
  r.items.push_back({"yajirushi", 0, 0, 0});
  r.units.push_back(layoutfix::numbered_unit(MASM_ARROWS));
  // Must be in place before open(), because the screen takes its arrow sprites from the layout
  // while it is built. The record holds one unit with MASM_ARROWS numbered children.
  layoutfix::Installed layout({{MASM_LAYOUT, r}});
  open();
  ASSERT_TRUE(S().arrows);
  auto arrow = [&](int i) { return UnitSprite_GetChildObject(S().arrows, i); };
  // The alpha is the top byte of the 32-bit colour: 0x80FFFFFF gives 128.
  auto alpha = [&](int i) { return arrow(i)->as<stMobjSprite>()->colour >> 24; };
  ASSERT_TRUE(arrow(3));
  run(30);
  EXPECT_GT(alpha(0), 60u) << "the arrows pulse in the normal display";
  // Triangle is ignored while the alerts fade, so the window, if there is one, is made stable
  // first.
  if (stMobj* a = S().alartWin) a->state = MOBJ_STABLE;
  press({MPAD_TRIANGLE});
  ASSERT_EQ(S().detail, 1);
  ASSERT_TRUE(settle());
  // Long enough for a pulse that wrongly went on to bring the alpha back up. Both the finished
  // state and alpha 0 must hold at the end.
  run(150);
  for (int i = 0; i < MASM_ARROWS; ++i) {
    EXPECT_EQ(arrow(i)->state, MOBJ_FINISHED) << i;
    EXPECT_EQ(alpha(i), 0u) << i;
  }
}

TEST_F(Assembly, ReadErrorShowsItsMessageOnceThenLeaves) {
  open();
  // 0x05 is bits 0 and 2. Showing the message adds bit 3 (0x08), which gives the 0x0D expected
  // below and marks the message as shown.
  MenuMng.errorFlags = 0x05;
  MenuMng.exitState = 12;
  run(1);
  EXPECT_EQ(dialog_text(), text_of(202000));
  EXPECT_EQ(DlgMng.kind, 1);
  EXPECT_EQ(MenuMng.errorFlags, 0x0D) << "bit 3 set, bits 0-2 kept";
  close_dialog();
  EXPECT_TRUE(screen_->state == MOBJ_FADE_OUT || screen_->state == MOBJ_FINISHED)
      << "the error is still reported: the screen leaves";

  // Shown before: a later error leaves at once, without a dialog.
  MobjRequestDelete(screen_);
  // The exit state is cleared so the second screen can open normally. errorFlags is left alone:
  // its bit 3 is what keeps the later error from opening a dialog.
  MenuMng.exitState = 0;
  run(40);
  screen_ = DF_MASM_NewSystem(nullptr, 0, 0);
  ASSERT_TRUE(settle());
  MenuMng.exitState = 12;
  run(1);
  EXPECT_EQ(DlgMng.kind, 0);
  EXPECT_EQ(screen_->state, MOBJ_FADE_OUT);
}

// Needs no booted menu, as the function only turns check bits into message numbers. The order
// follows its table, not the bits: 0x10 with 0x400 gives 200108 before 200106. Bits can share a
// message (0x01 and 0x02 give one 200104). In the last case six bits are set, and the messages for
// 0x08 and 0x40 fall past the limit of four.
TEST(MasmResultMessages, TableOrderAtMostFour) {
  struct Case {
    uint32_t bits;
    std::vector<int32_t> want;
  };
  const Case cases[] = {
      {0x80, {200111}},
      {0x03, {200104}},
      {0x2800, {200146}},
      {0x1800, {200148, 200149}},
      {0x0803, {200104}},
      {0x400 | 0x10, {200108, 200106}},
      {0x04 | 0x78, {200133, 200105, 200106, 200109}},
      {0x80 | 0x04 | 0x01 | 0x400 | 0x08 | 0x40, {200111, 200133, 200104, 200108}},
  };
  for (const Case& c : cases) {
    int32_t out[MASM_MESSAGES] = {};
    const int n = masm_result_messages(c.bits, out);
    // Comparing exactly n entries checks the returned count along with the numbers and their
    // order.
    EXPECT_EQ(std::vector<int32_t>(out, out + n), c.want) << std::hex << c.bits;
  }
}

TEST_F(Assembly, CrossOnTheEmptyEntryOfAnEmptyPositionEachTime) {
  open();
  for (int i = 0; i < 5; ++i) {
    press({MPAD_DOWN});
    ASSERT_TRUE(settle());
  }
  ASSERT_EQ(S().position, 5);
  // The second round shows that closing the dialog leaves the screen ready to refuse again. 5000
  // is the number of an empty FCS slot, so nothing was fitted.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    voices_.clear();
    press({MPAD_CROSS});
    EXPECT_EQ(dialog_text(), text_of(200110));
    EXPECT_EQ(sounds(), (std::vector<int>{1009}));
    EXPECT_EQ(mech()->partNo[M_RK_FCS], 5000);
    close_dialog();
    ASSERT_TRUE(settle());
  }
}

TEST_F(Assembly, CrossRefusalsFromTheTrial) {
  own(0, {1, 2});
  open();
  press({MPAD_RIGHT});
  ASSERT_TRUE(settle());
  ASSERT_EQ(S().browsedPart, 2);
  struct Case {
    uint8_t tmpFlags;
    uint32_t check;
    std::string want;
  };
  const Case cases[] = {
      {0x08, 0, text_of(200129)},       // no core in the trial set
      {0, 0x04, text_of(200110)},       // already empty
      {0, 0x01 | 0x10, text_of(200101)},  // no arms: the hand checks are not shown
      {0, 0x08, text_of(200103)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // Overwrites the outcome of the trial after settle(), when the screen has already worked it
    // out, so each case tests one refusal. Both fields are written every time, so nothing carries
    // over from the case before.
    mech()->tmpFlags = c.tmpFlags;
    mech()->tmpResult = c.check;
    voices_.clear();
    press({MPAD_CROSS});
    EXPECT_EQ(dialog_text(), c.want);
    EXPECT_EQ(sounds(), (std::vector<int>{1009}));
    EXPECT_EQ(mech()->partNo[M_RK_HEAD], 1) << "nothing fitted";
    close_dialog();
    ASSERT_TRUE(settle());
  }
  // A clean trial is fitted.
  mech()->tmpFlags = 0;
  mech()->tmpResult = 0;
  voices_.clear();
  press({MPAD_CROSS});
  EXPECT_EQ(mech()->partNo[M_RK_HEAD], 2);
  EXPECT_EQ(sounds(), (std::vector<int>{1007}));
  EXPECT_TRUE(S().stateFlags & MASM_STATE_EQUIPPED);
  // Fitted already.
  ASSERT_TRUE(settle());
  voices_.clear();
  press({MPAD_CROSS});
  EXPECT_EQ(dialog_text(), text_of(200134));
  close_dialog();
  ASSERT_TRUE(settle());
  // The empty entry takes the head off.
  press({MPAD_RIGHT});
  ASSERT_TRUE(settle());
  ASSERT_EQ(S().listCursor, 0);
  voices_.clear();
  press({MPAD_CROSS});
  EXPECT_EQ(mech()->partNo[M_RK_HEAD], 0);
  EXPECT_EQ(sounds(), (std::vector<int>{1008}));
}

TEST_F(Assembly, RepositRefusedWhileAnAssemblyCarriesThePart) {
  own(0, {1});
  // The selected mech and slot 2 both carry head 1 before the screen opens, so entry has no head
  // to fill in.
  mech()->partNo[M_RK_HEAD] = 1;
  M_RKTable[0].get()[2].partNo[M_RK_HEAD] = 1;
  open();
  ASSERT_EQ(S().browsedPart, 1);
  voices_.clear();
  press({MPAD_R2});
  EXPECT_EQ(dialog_text(), text_of(200194));
  EXPECT_EQ(sounds(), (std::vector<int>{1009}));
  EXPECT_TRUE(PlayerInfo_IsExistPartsGarage(0, 0, 1));
  EXPECT_FALSE(PlayerInfo_IsExistPartsReposit(0, 0, 1));
}

TEST_F(Assembly, RepositDropsThePartFromTheGarageList) {
  own(0, {1, 2});
  open();
  ASSERT_EQ(mech()->partNo[M_RK_HEAD], 1);
  // Moves to head 2, which is not fitted; head 1 was fitted on entry and could not be put away.
  press({MPAD_RIGHT});
  ASSERT_TRUE(settle());
  ASSERT_EQ(S().listCursor, 2);
  voices_.clear();
  press({MPAD_R2});
  EXPECT_EQ(sounds(), (std::vector<int>{1002}));
  EXPECT_TRUE(PlayerInfo_IsExistPartsReposit(0, 0, 2));
  EXPECT_FALSE(PlayerInfo_IsExistPartsGarage(0, 0, 2));
  // The garage list shrinks from 3 rows to 2 and the cursor, which stood on the removed last row,
  // moves up to row 1.
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(S().listCursor, 1);
  EXPECT_EQ(S().browsedPart, 1);
  ASSERT_TRUE(settle());

  // With reposit parts shown it stays in the list and gets the mark; R2 again takes it out.
  press({MPAD_L2});
  EXPECT_EQ(S().repositList, 1);
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(S().listCursor, 1) << "the browsed part's row";
  press({MPAD_RIGHT});
  ASSERT_TRUE(settle());
  EXPECT_TRUE(S().stateFlags & MASM_STATE_REPOSIT);
  press({MPAD_R2});
  EXPECT_TRUE(PlayerInfo_IsExistPartsGarage(0, 0, 2));
  EXPECT_FALSE(S().stateFlags & MASM_STATE_REPOSIT);
  // This list shows both stores, so moving head 2 between them changes its mark but not the number
  // of rows.
  EXPECT_EQ(count(), 3);
}

// The core list has no empty entry, so row 0 is a real part with no row before it. After the
// removal two rows are left, and the cursor goes to row 1, the last one.
TEST_F(Assembly, RepositFromRowZeroOfTheCoreGoesToTheLastRow) {
  own(1, {1, 2, 3});
  // Each mech slot gets core 1003, so no assembly carries core 1 or 2 and either can be put away.
  for (int k = 0; k < M_RK_SLOTS; ++k) M_RKTable[0].get()[k].partNo[M_RK_CORE] = 1003;
  open();
  press({MPAD_DOWN});
  ASSERT_TRUE(settle(300));
  ASSERT_EQ(S().position, 1);
  S().listCursor = 0;
  S().browsedPart = int16_t(S().list->entry[0].index);
  // The cursor was moved by hand, so the mark that the browsed part is fitted is cleared by hand
  // too, before the press in the next frame.
  S().stateFlags &= uint8_t(~MASM_STATE_EQUIPPED);
  const int first = S().browsedPart;
  press({MPAD_R2});
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(S().listCursor, 1);
  EXPECT_NE(S().browsedPart, first);
}

TEST_F(Assembly, ListModeBackToTheGarageList) {
  own(0, {1, 4});
  own(0, {2, 3}, true);
  open();
  press({MPAD_L2});
  ASSERT_EQ(count(), 5);
  EXPECT_EQ(S().listCursor, 1) << "the row of head 1, fitted on entry";
  struct Case {
    int row;
    std::vector<int> reposit;  // reposit heads besides 2 and 3
    int want;
  };
  // The full list has rows equal to the head ids. Going back from head 3 leaves the rows empty, 1,
  // 4, so the cursor lands on row 1. The last case also moves head 1 away, which leaves empty and
  // 4. That change is not undone, so it has to stay last.
  const Case cases[] = {
      {3, {}, 1},   // head 3: the nearest earlier entry still there is head 1
      {4, {}, 2},   // head 4 stays in the list: its own row
      {2, {1}, 0},  // nothing earlier is left but the empty entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    for (int id : c.reposit) {
      PlayerInfo_SetExistPartsGarage(0, 0, id, 0);
      PlayerInfo_SetExistPartsReposit(0, 0, id, 1);
    }
    ASSERT_TRUE(settle());
    // Each round ends in the garage list, so later rounds switch to the full list first; the first
    // round is in it already.
    if (!S().repositList) press({MPAD_L2});
    ASSERT_TRUE(settle());
    S().listCursor = int8_t(c.row);
    S().browsedPart = int16_t(S().list->entry[c.row].index);
    voices_.clear();
    press({MPAD_L2});
    EXPECT_EQ(S().repositList, 0);
    EXPECT_EQ(S().listCursor, c.want);
    EXPECT_EQ(sounds(), (std::vector<int>{1002}));
  }
}

TEST_F(Assembly, FittingAPartFromTheRepositPutsItBackInTheGarage) {
  own(0, {2}, true);
  // The garage holds no head, so none is fitted on entry and the cursor starts on the empty entry.
  // One step right in the full list then reaches head 2.
  open();
  press({MPAD_L2});
  press({MPAD_RIGHT});
  ASSERT_TRUE(settle());
  ASSERT_EQ(S().browsedPart, 2) << "row 1 of the reposit list";
  EXPECT_TRUE(S().stateFlags & MASM_STATE_REPOSIT);
  mech()->tmpFlags = 0;
  mech()->tmpResult = 0;
  press({MPAD_CROSS});
  EXPECT_EQ(mech()->partNo[M_RK_HEAD], 2);
  EXPECT_TRUE(PlayerInfo_IsExistPartsGarage(0, 0, 2));
  EXPECT_FALSE(S().stateFlags & MASM_STATE_REPOSIT);
}

TEST_F(Assembly, TuneChecks) {
  own(0, {1});
  open();
  struct Case {
    int position;
    int part;
    int detail;
    int want;  // message, 0 none
  };
  // The initial assembly of the disc is all zeros: no head is the initial one until set below.
  const Case cases[] = {
      {5, 5001, 0, 200157},   // FCS
      {8, 8001, 0, 200157},   // positions 8-15
      {15, 12002, 0, 200157},
      {2, 2003, 0, 200157},   // arms of category 7
      {0, 0, 0, 0},           // the empty entry
      {0, 1, 1, 0},           // the detail display
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    ASSERT_TRUE(settle());
    // Position and part are written directly, so the parts need not be owned. Settling comes
    // first, so no earlier update replaces these values before Square is read.
    S().position = int8_t(c.position);
    S().browsedPart = int16_t(c.part);
    S().detail = uint8_t(c.detail);
    voices_.clear();
    press({MPAD_SQUARE});
    if (c.want) {
      EXPECT_EQ(dialog_text(), text_of(c.want));
      EXPECT_EQ(sounds(), (std::vector<int>{1009}));
      close_dialog();
    } else {
      EXPECT_EQ(DlgMng.kind, 0);
      EXPECT_TRUE(voices_.empty());
    }
  }
  // The initial assembly's head.
  ASSERT_TRUE(settle());
  // The loaded file 3010 seen as 16-bit part numbers, with the head at index 0. Writing 1 there
  // makes the browsed head the initial one, and Square then refuses it with its own message.
  int16_t* initial = reinterpret_cast<int16_t*>(MenuMng.block3010.get());
  ASSERT_TRUE(initial);
  initial[0] = 1;
  S().position = 0;
  S().browsedPart = 1;
  S().detail = 0;
  press({MPAD_SQUARE});
  EXPECT_EQ(dialog_text(), text_of(200156));
}

TEST_F(Assembly, TuningAnAllowedPartEndsTheProgram) {
  own(0, {1});
  open();
  ASSERT_EQ(S().browsedPart, 1) << "the head fitted on entry";
  // The press runs in a child process, which must exit with code 70 and print the text; the
  // parentheses are escaped because it is a regular expression. Head 1 passes the checks because
  // the initial assembly is all zeros. The test process itself goes on to its normal tear-down.
  EXPECT_EXIT(press({MPAD_SQUARE}), testing::ExitedWithCode(70), "MenuTune_New \\(src/menu/mtune\\)");
}

}  // namespace
