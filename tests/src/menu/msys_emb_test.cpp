// The card screen's emblem side: the emblem load screen's choice and the card screen it opens, the
// emblem panel grid's moves, and the emblem list's first card request, which this build ends.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/tqmc/tqmc.h"
#include "runtime/memcard/ps2mc.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/msys.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"
#include "tests/support/tempdir.h"

namespace {

// Each test gets its own temporary card folder. TearDown still hands that folder's path to the
// card library, which works because tmp_ is destroyed only after TearDown has run.
class EmblemCard : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    unsetenv("YRBO_MEMCARD");
    std::vector<std::optional<std::string>> card(10);
    card[9] = std::string(37440, 'e');
    boot({{MSYS_DATA_FILE, menufix::mdata_block(card)}});
    hold_first_screen();
    tmp_.mkdir("port");
    ps2mc_init(tmp_.path().c_str());
    tqmc_reset(nullptr);
    msys_reset();
  }
  void TearDown() override {
    Rk2_Mcf_Init();
    ps2mc_init(tmp_.path().c_str());
    MenuDriverTest::TearDown();
  }
  // Runs one frame with the button down on pad 0. hold has an entry per button, while repeat is a
  // bit mask: button 10 would set bit 2 of byte 1, the value 4.
  void press(int button) {
    stMPad pads[2] = {};
    pads[0].hold[button] = 1;
    pads[0].repeat[button / 8] = uint8_t(1u << (button % 8));
    frame(pads);
  }
  // Tests the condition before each frame and once more after the last, so a condition that
  // already holds costs no frame and one met by the final frame still counts.
  template <class F>
  bool until(F done, int limit = 400) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      frame();
    }
    return done();
  }
  bool until_play(stMobj* o, MobjFunc* f) {
    return until([&] { return o->play.get() == f; });
  }
  TempDir tmp_;
};

TEST_F(EmblemCard, LoadScreenTogglesTheChoiceAndOpensTheCardScreenOfItsTitle) {
  for (const int choice : {0, 1}) {
    SCOPED_TRACE(choice);
    stMobj* s = DF_MSYS_NewMcSystem(nullptr, 0, MSYS_LOAD_EMBLEM, 0, nullptr, 0);
    ASSERT_TRUE(s);
    ASSERT_TRUE(until_play(s, __PlayEmblemLoadSystem));
    stMcEmbLoad& E = *s->as<stMcEmbLoad>();
    EXPECT_EQ(s_msysFileMng.owner, MSYS_FILE_EMBLEM_LOAD);
    // Emptied so that the comparison below sees just the two cursor sounds.
    voices_.clear();
    press(MPAD_RIGHT);
    EXPECT_EQ(E.choice, 1);
    press(MPAD_LEFT);
    EXPECT_EQ(E.choice, 0);
    EXPECT_EQ(voices_, (std::vector<int>{1001, 1001}));
    // The right and left presses above ended on choice 0, so choice 1 needs one more press.
    if (choice) press(MPAD_RIGHT);
    press(MPAD_CROSS);
    ASSERT_TRUE(E.child);
    const stMcSystem& C = *E.child.get()->as<stMcSystem>();
    EXPECT_EQ(C.type, MSYS_LOAD_EMBLEM);
    EXPECT_EQ(C.submode, choice);
    EXPECT_EQ(C.title, choice ? 4 : 5) << "this title, or title 4";
    EXPECT_EQ(C.topLevel, 0);
    EXPECT_EQ(E.fade.to, 0) << "the load screen fades out under the card screen";
    // Leaving the card screen brings the load screen back.
    ASSERT_TRUE(until_play(E.child, __PlayMcSystem));
    until([] { return !DF_MDIALOG_IsPlay(); });
    press(MPAD_CIRCLE);
    ASSERT_TRUE(until_play(s, __PlayEmblemLoadSystem));
    EXPECT_EQ(E.child.get(), nullptr);
    EXPECT_EQ(E.fade.to, 128);
    press(MPAD_CIRCLE);
    ASSERT_TRUE(until([&] { return s->state == MOBJ_FINISHED; }, 40));
    EXPECT_FALSE(s_msysFileMng.data) << "the data file it read is freed";
    // Deleted before the next pass opens its own load screen; E refers to this object's work and
    // must not be used after this.
    MobjRequestDelete(s);
    frame();
  }
}

// The cases describe rows of four. Nine panels make rows 0-3, 4-7 and 8: left from 0 wraps to 3,
// up from 8 goes to 4, and down from 8 wraps to 0. Gaps are skipped, so up from 1 lands on 5, the
// last panel of that column, and a panel alone in its row or column stays put.
TEST_F(EmblemCard, PanelGridMoves) {
  struct Case {
    int count, cursor, dir, to;
  } cases[] = {
      {9, 0, MSYS_DIR_LEFT, 3},  {9, 3, MSYS_DIR_RIGHT, 0}, {9, 8, MSYS_DIR_RIGHT, 8}, {9, 8, MSYS_DIR_LEFT, 8},
      {9, 8, MSYS_DIR_UP, 4},    {9, 8, MSYS_DIR_DOWN, 0},  {9, 1, MSYS_DIR_UP, 5},    {9, 5, MSYS_DIR_DOWN, 1},
      {9, 0, MSYS_DIR_UP, 8},    {2, 0, MSYS_DIR_RIGHT, 1}, {2, 1, MSYS_DIR_RIGHT, 0}, {2, 1, MSYS_DIR_UP, 1},
      {6, 5, MSYS_DIR_RIGHT, 4}, {6, 2, MSYS_DIR_DOWN, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(msys_emb_grid_move(c.count, c.cursor, c.dir), c.to)
        << c.count << " panels, from " << c.cursor << " direction " << c.dir;
}

TEST_F(EmblemCard, EmblemListEndsAtItsFirstCardRequest) {
  stMobj* s = DF_MSYS_NewMcSystem(nullptr, 0, MSYS_SAVE_EMBLEM, 0, nullptr, 0);
  ASSERT_TRUE(s);
  ASSERT_TRUE(until_play(s, __PlayMcSystem));
  until([] { return !DF_MDIALOG_IsPlay(); });
  // The statement runs in a child process, so the exit does not end the test run. Cross is
  // repeated until the port selection takes it; the wait that can never succeed then gives the
  // program up to 400 frames to exit with code 70.
  EXPECT_EXIT(
      {
        for (int i = 0; i < 40 && s->play.get() == __PlayMcSystem; ++i) press(MPAD_CROSS);
        until([] { return false; });
      },
      testing::ExitedWithCode(70), "Rk2_Mcf_GetEmbListProc \\(src/menu/mcf\\)");
}

}  // namespace
