// The option parts screen on the booted menu, frame by frame with written catalogue rows: the
// slot limit, clearing, the cyclic list and the gauge.
#include "src/menu/mop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/main/playerinfo.h"
#include "src/menu/m_rk.h"
#include "src/menu/mback.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mpad.h"
#include "src/menu/mpart.h"
#include "src/menu/windowex.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"
#include "tests/support/menu_mech_parts.h"
#include "tests/support/mmd_writer.h"
#include "tests/support/part_catalogue.h"

namespace {

// Opens the option parts screen on a booted menu and plays it with single button presses, checking
// the option mask, the gauge text, the cursor and the screen's step after each stage. open()
// writes the catalogue, model and text files before booting, then sets what the player owns and
// how many slots the core has, and only then creates the screen. press() runs one frame and idle()
// waits until input is taken again, so the tests alternate the two. The gauge formatter is also
// tested alone, without a menu.
constexpr int OPTION = 13;

class OptionParts : public MenuDriverTest {
 protected:
  // Option rows 1..n hold ID bytes 1..n with the given slot values; all owned; a core of
  // `core` slots on the shown mech.
  stMobj* open(const std::vector<int>& slots, int core) {
    auto kinds = catfix::small_catalogue();
    // The list starts with an entry for ID 0, so a part's ID equals its index. ID 0 is never owned
    // and does not show up in the list.
    std::vector<catfix::Part> options{catfix::Part{0, "", 0, 0, 0}};
    for (size_t i = 0; i < slots.size(); ++i) {
      const int id = int(i) + 1;
      options.push_back(catfix::Part{id, "OP" + std::to_string(id), 0, 0, id, slots[i] & 0x7F});
    }
    kinds[OPTION] = options;
    NumberedFiles files{{MPART_CATALOGUE_FILE, catfix::catalogue_file(kinds)},
                        {4005, menufix::string_table({{200114, "n", "no room", "n", "no room"}})}};
    // One model file per option, numbered from 42100 + 300 * 13 = 46000 for ID 1.
    for (size_t i = 0; i < slots.size(); ++i)
      files[42100 + 300 * OPTION + int(i)] = mmdfix::part_model_file(mmdfix::mmd_file(mmdfix::minimal_mmd(0)));
    boot(files);
    hold_first_screen();
    const int own = MPart_MpartToRkpeq(OPTION);
    // Goes over all 256 IDs, so that ownership outside 1 to n is cleared as well as set inside it.
    for (int id = 0; id < 256; ++id) PlayerInfo_SetExistPartsGarage(0, own, id, id >= 1 && id <= int(slots.size()));
    stMenuRK* m = M_RKp[0];
    for (int k = 0; k < M_RK_SLOTS; ++k) {
      stMenuRK* r = M_RKTable[0].get() + k;
      r->flags = uint8_t((r->flags & ~3) | M_RK_VISIBLE);
    }
    // The byte at 0x10C of the core's record is its number of option slots, the figure behind the
    // slash in the gauge.
    m->model[M_RK_CORE] = parts_.make(1001, mechfix::Record(336).u8(0x10C, core));
    m->optMask = 0;
    stMobj* o = DF_MOP_NewSystem(nullptr, 0);
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void. The
    // callers assert the returned pointer themselves.
    EXPECT_TRUE(o);
    if (o) idle(o);
    return o;
  }
  // Frames until the screen takes input.
  void idle(stMobj* o) {
    // Bounded, so a screen that never gets back to its main step fails the check below instead of
    // hanging the test.
    for (int i = 0; i < 200 && sys(o)->step != MOP_STEP_MAIN; ++i) frame();
    EXPECT_EQ(sys(o)->step, MOP_STEP_MAIN);
  }
  // Gives port 0 a button in its first held frame: hold is 1 and the repeat bit is set, bit button
  // % 8 of byte button / 8. Button 10 would be bit 2 of byte 1.
  void press(stMobj* o, int button) {
    stMPad pads[2] = {};
    pads[0].hold[button] = 1;
    pads[0].repeat[button / 8] = uint8_t(1u << (button % 8));
    frame(pads);
    (void)o;
  }
  static stMopSys* sys(stMobj* o) { return o->as<stMopSys>(); }
  static std::string gauge(stMobj* o) { return sys(o)->slots->gaugeText; }
  mechfix::PartObjects parts_;
};

TEST_F(OptionParts, SlotLimitRefusesPassingTheCoreAndAllowsReachingIt) {
  stMobj* o = open({3, 5, 1}, 8);
  ASSERT_TRUE(o);
  stMenuRK* m = M_RKp[0];
  EXPECT_EQ(gauge(o), " 0/ 8");
  press(o, MPAD_CROSS);  // 3 of 8
  EXPECT_EQ(m->optMask, 0x1u);
  EXPECT_EQ(gauge(o), " 3/ 8");
  EXPECT_EQ(WindowEx_GetFlag(sys(o)->listView->row[0]) & 2, 2u) << "a switched-on row is marked";
  press(o, MPAD_DOWN);
  idle(o);
  press(o, MPAD_CROSS);  // 3 + 5 reaches the core's 8 exactly
  EXPECT_EQ(m->optMask, 0x3u);
  EXPECT_EQ(gauge(o), " 8/ 8");
  press(o, MPAD_DOWN);
  idle(o);
  // Drops the sounds of the earlier presses, so that the last voice heard belongs to the refusal.
  voices_.clear();
  press(o, MPAD_CROSS);  // one more would make 9
  EXPECT_EQ(m->optMask, 0x3u);
  EXPECT_EQ(sys(o)->step, MOP_STEP_DIALOG);
  ASSERT_FALSE(voices_.empty());
  EXPECT_EQ(voices_.back(), 1009) << "after the dialog's own sound";
  EXPECT_EQ(DlgMng.kind, 4);
  EXPECT_EQ(std::string(DlgMng.text.get()), "no room");
  // Lets the dialog run for a while before the press that closes it.
  for (int i = 0; i < 20; ++i) frame();
  press(o, MPAD_CROSS);
  for (int i = 0; i < 30 && sys(o)->step != MOP_STEP_MAIN; ++i) frame();
  EXPECT_EQ(sys(o)->step, MOP_STEP_MAIN);
  // Square: every option part off.
  voices_.clear();
  press(o, MPAD_SQUARE);
  EXPECT_EQ(m->optMask, 0u);
  EXPECT_EQ(gauge(o), " 0/ 8");
  EXPECT_EQ(voices_, (std::vector<int>{1008}));
  EXPECT_EQ(WindowEx_GetFlag(sys(o)->listView->row[0]) & 2, 0u);
}

TEST_F(OptionParts, ThirteenEntriesScrollByOneAtTheEdgesAndWrapRound) {
  // One entry more than the 12 rows on screen, the smallest list that has to scroll.
  stMobj* o = open(std::vector<int>(13, 1), 20);
  ASSERT_TRUE(o);
  for (int i = 0; i < 11; ++i) {
    press(o, MPAD_DOWN);
    idle(o);
  }
  EXPECT_EQ(mop_cursor_row(sys(o)), 11);
  EXPECT_EQ(mop_cursor_entry(sys(o)), 11);
  // The cursor is on the last row, so the list moves under it: the row stays 11, the entry becomes
  // 12, and row 0 now shows entry 1.
  press(o, MPAD_DOWN);
  EXPECT_EQ(sys(o)->step, MOP_STEP_SCROLL) << "the rows slide";
  idle(o);
  EXPECT_EQ(mop_cursor_row(sys(o)), 11);
  EXPECT_EQ(mop_cursor_entry(sys(o)), 12);
  EXPECT_EQ(std::string(sys(o)->listView->name[0]), "OP2") << "row 0 shows entry 1 after the slide";
  for (int k = 0; k < 2; ++k) EXPECT_FALSE(sys(o)->listView->spare[k].get()->flags & MOBJ_DRAWN) << "spare " << k;
  EXPECT_NE(sys(o)->listView->row[0].get()->state, MOBJ_FADE_OUT) << "the row that left is shown again";
  // Eleven steps up bring the cursor from row 11 to row 0 without a slide, so the entry goes from
  // 12 to 1.
  for (int i = 0; i < 11; ++i) {
    press(o, MPAD_UP);
    idle(o);
  }
  EXPECT_EQ(mop_cursor_row(sys(o)), 0);
  EXPECT_EQ(mop_cursor_entry(sys(o)), 1);
  press(o, MPAD_UP);
  idle(o);
  EXPECT_EQ(mop_cursor_entry(sys(o)), 0);
  // From entry 0 the list slides on to entry 12, the last. Row 1 then shows entry 0, which is OP1.
  press(o, MPAD_UP);
  idle(o);
  EXPECT_EQ(mop_cursor_row(sys(o)), 0);
  EXPECT_EQ(mop_cursor_entry(sys(o)), 12) << "the list goes round";
  EXPECT_EQ(std::string(sys(o)->listView->name[1]), "OP1");
}

TEST_F(OptionParts, ShortListWrapsTheCursorWithinItsRows) {
  stMobj* o = open(std::vector<int>(5, 1), 8);
  ASSERT_TRUE(o);
  for (int i = 0; i < 4; ++i) {
    press(o, MPAD_DOWN);
    idle(o);
  }
  EXPECT_EQ(mop_cursor_row(sys(o)), 4);
  // All five entries fit on the screen, so the cursor jumps from row 4 to row 0 and the rows stay
  // where they are.
  press(o, MPAD_DOWN);
  EXPECT_EQ(sys(o)->step, MOP_STEP_WAIT_READ) << "no slide";
  idle(o);
  EXPECT_EQ(mop_cursor_row(sys(o)), 0);
  press(o, MPAD_UP);
  idle(o);
  EXPECT_EQ(mop_cursor_row(sys(o)), 4);
}

TEST_F(OptionParts, LeavingPopsTheLabelAndFinishes) {
  stMobj* o = open({2}, 4);
  ASSERT_TRUE(o);
  EXPECT_EQ(MBackMng.labels[MBackMng.depth], 34);
  // Taken while the screen's label is on top; leaving must bring the depth down by exactly one.
  const int depth = MBackMng.depth;
  press(o, MPAD_CIRCLE);
  for (int i = 0; i < 10 && o->state != MOBJ_FINISHED; ++i) frame();
  EXPECT_EQ(o->state, MOBJ_FINISHED);
  EXPECT_EQ(MBackMng.depth, depth - 1);
  EXPECT_FALSE(sys(o)->list);
}

TEST(OptionGauge, NumbersRightAlignedInTwoCharactersAndBounded) {
  char out[16];
  mop_gauge_text(out, sizeof out, 3, 8);
  EXPECT_STREQ(out, " 3/ 8");
  mop_gauge_text(out, sizeof out, 12, 14);
  EXPECT_STREQ(out, "12/14");
  mop_gauge_text(out, sizeof out, -64, 255);
  EXPECT_STREQ(out, "-64/255") << "a negative slot value prints as its number";
  // Filled with x so that a missing terminator would show. The full text "-64/255" needs 8 bytes;
  // with 5, four characters and the terminator remain.
  char tiny[5];
  std::memset(tiny, 'x', sizeof tiny);
  mop_gauge_text(tiny, sizeof tiny, -64, 255);
  EXPECT_STREQ(tiny, "-64/");
}

}  // namespace
