// The tabbed record screen of an arena battle on the booted menu, with the shared tab units and
// the arena result page: what it builds, tab switching both ways, what holds it still, and
// closing with and without the ending request. The training kinds reach unported pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/main/myinfo.h"
#include "src/menu/marena_result.h"
#include "src/menu/mback.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mgen_tab.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mobj.h"
#include "src/menu/mtrend.h"
#include "src/menu/munit.h"
#include "tests/support/menu_driver.h"

namespace {

// Lives outside the fixture because the hook that counts into it is a lambda with no captures;
// SetUp zeroes it for each test.
int g_bgm_fades = 0;

// Each test starts on a freshly booted menu with no ending request. Tests that need a screen at
// rest go through open(), and the one that checks the opening state builds the screen itself.
class RecordTabs : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    boot();
    hold_first_screen();
    g_bgm_fades = 0;
    g_menuSnd.bgm_fade_out_start = [] {
      ++g_bgm_fades;
      return 1;
    };
    MyI.endingRequest = 0;
    MenuMng.exitState = 0;
    // Taken before any record screen exists, so the tests can state label depths relative to it,
    // whatever the boot pushed.
    depth_ = MBackMng.depth;
    // The shared units, as the top scene makes them.
    MUnitMng_Init(nullptr);
  }
  // The ending request and the key guide flag are globals that outlive the fixture, so they are
  // put back even when a test stops halfway.
  void TearDown() override {
    MUnitMng_Cleanup();
    MyI.endingRequest = 0;
    g_KeyGuideMng.shown = 0;
    MenuDriverTest::TearDown();
  }
  // The screen with its result page settled and every message it had closed.
  stMobj* open() {
    stMobj* s = MGenTab_NewSystem(nullptr, 3, 12);
    EXPECT_NE(s, nullptr);
    stMobj* page = tab(s)->result;
    // The 300 frame limit turns a page that never settles into a failed expectation below instead
    // of an endless loop.
    for (int i = 0; i < 300 && MArenaResult_IsMove(page); ++i) {
      // Cross is pressed only while a message stands still; at other times plain frames pass, so
      // no press reaches the screen between messages.
      if (DF_MDIALOG_Sync() == MDLG_STABLE) {
        press(MPAD_CROSS);
      } else {
        frame();
      }
    }
    EXPECT_EQ(MArenaResult_IsMove(page), 0);
    frame();
    // Sounds made while settling are dropped, because the tests compare the whole list of voices
    // with the one they expect.
    voices_.clear();
    return s;
  }
  // Runs one frame with the button down on the first pad only. The hold array has one entry per
  // button while the repeat flags are packed eight to a byte: a button numbered 13 would set
  // hold[13] and bit 5 (0x20) of repeat[1].
  void press(int button) {
    stMPad pads[2] = {};
    pads[0].hold[button] = 1;
    pads[0].repeat[button / 8] = uint8_t(1u << (button % 8));
    frame(pads);
  }
  // Marked for deletion, or freed already by the pass that came after it.
  static bool gone(const stMobj* o) { return !(o->flags & MOBJ_USED) || (o->flags & MOBJ_DELETE); }
  static stMGenTab* tab(stMobj* s) { return s->as<stMGenTab>(); }
  static const stMTrainingTrend* stats(stMobj* s) { return tab(s)->stats.get()->as<stMTrainingTrend>(); }
  static stMArenaResult& page(stMobj* s) { return *MArenaResult_Work(tab(s)->result); }
  // Whether the result page's winner row shows.
  static bool result_shown(stMobj* s) {
    // A page without a winner string counts as not shown, so the check also works before that
    // string is made.
    const stMobj* str = page(s).str[ARENA_STR_WINNER];
    return str && (str->flags & MOBJ_DRAWN);
  }
  int depth_ = 0;
};

TEST_F(RecordTabs, ArenaKindBuildsBothPagesAndOpensOnTheResultTab) {
  // Built directly rather than with open(), which would play the page until it settled; everything
  // below describes the screen before a single frame has run.
  stMobj* s = MGenTab_NewSystem(nullptr, 3, 12);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(tab(s)->result.get(), nullptr);
  EXPECT_EQ(page(s).state, ARENA_RESULT_SETTLING) << "the fight is settled on the page's first frames";
  EXPECT_EQ(MUnitArenaFrame_IsMove(page(s).frame), 1) << "the page's frame slides in";
  EXPECT_EQ(MUnitTabInfo_IsMove(MUnitMng_GetUnit(7)), 1);
  EXPECT_EQ(tab(s)->tabUnit.get(), MUnitMng_GetUnit(6));
  EXPECT_EQ(MUnitTab_Own(tab(s)->tabUnit)->mode, 3);
  EXPECT_EQ(MUnitTab_Own(tab(s)->tabUnit)->cursor, 0);
  EXPECT_EQ(MUnitTab_IsMove(tab(s)->tabUnit), 1) << "fading in";
  EXPECT_EQ(MBackMng.depth, depth_ + 1);
  // The 12 is the last argument given to MGenTab_NewSystem: the screen pushes it as its own label,
  // one level above the depth noted in SetUp.
  EXPECT_EQ(MBackMng.labels[MBackMng.depth], 12);
  EXPECT_EQ(tab(s)->tab, 0);
  EXPECT_EQ((std::vector<int>{s_indexCursorTop, s_indexCursorBottom}), (std::vector<int>{0, 1}));
  EXPECT_EQ(s->state, MOBJ_FADE_IN);
  ASSERT_NE(tab(s)->stats.get(), nullptr);
  // The kind passed in, 3, reaches the trend page as well as the mode of the tab bar.
  EXPECT_EQ(tab(s)->stats.get()->as<stMTrainingTrend>()->kind, 3);
}

TEST_F(RecordTabs, TabsWrapBothWaysWithLeftRightAndTheShoulderButtons) {
  stMobj* s = open();
  const struct {
    int button;
    int tab;
  } steps[] = {{MPAD_RIGHT, 1}, {MPAD_RIGHT, 0}, {MPAD_LEFT, 1}, {MPAD_LEFT, 0}, {MPAD_R1, 1}, {MPAD_L1, 0}};
  // With two tabs a press in either direction lands on the other one, so the expected tabs
  // alternate 1, 0, 1, 0. The steps build on each other: the first RIGHT leaves tab 0 and the
  // second wraps back to it.
  EXPECT_TRUE(result_shown(s));
  stMobj* info = MUnitMng_GetUnit(7);
  for (const auto& st : steps) {
    SCOPED_TRACE(testing::Message() << "button " << st.button << " to tab " << st.tab);
    voices_.clear();
    // Cleared before each press, so a 2 afterwards must come from this switch, and a 0 on tab 0 is
    // not hidden by the 2 left from the trend page.
    MUnitTabInfo_SetArrowState(info, 0);
    press(st.button);
    EXPECT_EQ(tab(s)->tab, st.tab);
    EXPECT_EQ(MUnitTab_Own(tab(s)->tabUnit)->cursor, st.tab);
    EXPECT_EQ(MUnitTabInfo_GetArrowState(info), st.tab == 1 ? 2 : 0) << "the trend page shows its arrows";
    EXPECT_EQ(voices_, std::vector<int>{1001});
    EXPECT_EQ(result_shown(s), st.tab == 0);
    EXPECT_EQ(stats(s)->itemState, st.tab == 1 ? MTREND_ITEM_SHOWN : MTREND_ITEM_HIDDEN);
  }
}

TEST_F(RecordTabs, NoReactionWhileTheKeyGuideIsUpOrTheTabBarOrResultPageMoves) {
  const char* blockers[] = {"key guide", "tab bar", "result page"};
  for (const char* b : blockers) {
    SCOPED_TRACE(b);
    stMobj* s = open();
    const bool guide = std::string(b) == "key guide", bar = std::string(b) == "tab bar";
    stMobj* unit = tab(s)->tabUnit;
    // Kept because the tab bar case swaps the function out to freeze the fade and must put the
    // same one back afterwards.
    MobjFunc* unit_play = unit->play;
    if (guide) {
      g_KeyGuideMng.shown = 1;
    } else if (bar) {
      MUnitTab_FadeInStart(unit);
      unit->play = munit_empty;  // held moving
    } else {
      // Clearing this flag is enough to make the page count as moving, without replaying the
      // fight.
      page(s).ready = 0;  // as before the fight is settled
    }
    // Cross (which closes this kind) rather than Circle, which would close the key guide itself.
    for (int button : {MPAD_RIGHT, MPAD_L1, MPAD_CROSS}) press(button);
    EXPECT_EQ(tab(s)->tab, 0);
    EXPECT_EQ(tab(s)->phase, MGENTAB_RUNNING);
    EXPECT_TRUE(voices_.empty());
    EXPECT_TRUE(result_shown(s));
    // Once free it reacts again.
    if (guide) {
      g_KeyGuideMng.shown = 0;
    } else if (bar) {
      unit->play = unit_play;
      // Gives the restored function a frame to run before RIGHT is tried again.
      frame();
    } else {
      page(s).ready = 1;
    }
    press(MPAD_RIGHT);
    EXPECT_EQ(tab(s)->tab, 1);
    // Deletion is only requested here; the frame that follows carries it out, so the next blocker
    // starts without the old screen.
    MobjRequestDelete(s);
    frame();
  }
}

TEST_F(RecordTabs, CircleOrCrossClosesBothPagesAndPopsTheLabelAfterSevenFrames) {
  for (int button : {MPAD_CIRCLE, MPAD_CROSS}) {
    SCOPED_TRACE(button);
    stMobj* s = open();
    // Both pages are noted before closing, so their flags can still be checked once the screen has
    // finished.
    stMobj* result = tab(s)->result;
    stMobj* trend = tab(s)->stats;
    press(button);
    EXPECT_EQ(voices_, std::vector<int>{1003});
    EXPECT_EQ(tab(s)->phase, MGENTAB_CLOSING);
    EXPECT_EQ(page(s).state, ARENA_RESULT_CLEANUP);
    EXPECT_FALSE(result_shown(s));
    EXPECT_EQ(MUnitTab_IsMove(tab(s)->tabUnit), 1) << "fading out";
    EXPECT_EQ(trend->as<stMTrainingTrend>()->phase, MTREND_CLOSING);
    // The press has already played one frame. Six more must leave the screen unfinished and the
    // seventh finishes it, which pins the length of the close exactly.
    for (int i = 0; i < 6; ++i) frame();
    EXPECT_NE(s->state, MOBJ_FINISHED);
    frame();
    EXPECT_EQ(s->state, MOBJ_FINISHED);
    for (stMobj* page : {result, trend}) EXPECT_TRUE(gone(page));
    EXPECT_EQ(MBackMng.depth, depth_) << "the label is popped";
    EXPECT_EQ(MenuMng.exitState, 0);
    EXPECT_EQ(g_bgm_fades, 0);
    MobjRequestDelete(s);
    frame();
  }
}

TEST_F(RecordTabs, EndingRequestFadesTheMenuOutAndKeepsTheLabelForTheWayOut) {
  stMobj* s = open();
  // Set only after the screen is open, so what differs from the plain close comes from the request
  // being up when Circle is pressed.
  MyI.endingRequest = 1;
  press(MPAD_CIRCLE);
  EXPECT_EQ(MenuMng.exitState, 2);
  EXPECT_EQ((std::vector<int>{MenuMng.veilMode, MenuMng.veilFrames}), (std::vector<int>{2, 6}));
  EXPECT_EQ(g_bgm_fades, 1);
  // Closing pushes a 0 on top of the screen's own 12: the labels then stand at depth_ + 1 (12) and
  // depth_ + 2 (0), and both are still there after the seven frames.
  EXPECT_EQ(MBackMng.labels[MBackMng.depth], 0);
  EXPECT_EQ(voices_, std::vector<int>{1003});
  for (int i = 0; i < 7; ++i) frame();
  EXPECT_EQ(s->state, MOBJ_FINISHED);
  EXPECT_EQ(MBackMng.depth, depth_ + 2) << "neither label is popped";
  EXPECT_EQ(MBackMng.labels[depth_ + 1], 12);
}

TEST_F(RecordTabs, TrainingKindsReachTheUnportedTrainingPages) {
  const struct {
    int kind;
    const char* line;
  } cases[] = {{2, "reached MTrainingResult_NewSystem \\(src/menu/mtraining_result\\)"},
               {1, "reached MTrainingRRecord_NewSystem \\(src/menu/mtraining_rrecord\\)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // EXPECT_EXIT runs the call in a child process, so the exit with code 70 does not end the test
    // run. The line is a regular expression matched against stderr, hence the escaped brackets.
    EXPECT_EXIT(MGenTab_NewSystem(nullptr, c.kind, 5), testing::ExitedWithCode(70), c.line);
  }
}

}  // namespace
