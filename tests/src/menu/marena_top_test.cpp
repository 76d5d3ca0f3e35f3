// The arena top frame by frame on the booted menu with its real units: the cursor around an
// unavailable official entry, the child made once the units have slid out, and what the screen
// does when its child ends.
#include "src/menu/marena_top.h"

#include <gtest/gtest.h>

#include <vector>

#include "src/autogen/autogen.h"
#include "src/main/gamedata.h"
#include "src/menu/m_rk.h"
#include "src/menu/marena_search.h"
#include "src/menu/mback.h"
#include "src/menu/menu.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mpad.h"
#include "src/menu/mranking.h"
#include "tests/support/menu_driver.h"

namespace {

class ArenaTop : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    boot();
    hold_first_screen();
    MenuMng.exitState = 0;
    for (StArenaOfficial& e : g_gamedata[0].official) e.asmIndex = 0;
  }
  void TearDown() override {
    for (StArenaOfficial& e : g_gamedata[0].official) e.asmIndex = 0;
    MenuMng.exitState = 0;
    MenuDriverTest::TearDown();
  }
  static stMArenaTop& w(stMobj* s) { return *s->as<stMArenaTop>(); }
  void press(int button, bool repeat = false) {
    stMPad pads[2] = {};
    if (repeat) pads[0].repeat[button / 8] = uint8_t(1u << (button % 8));
    else pads[0].hold[button] = 1;
    frame(pads);
  }
  void run(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // An arena top past its fade-in.
  stMobj* choosing() {
    // The menu mech counts as loaded, so that no part model is read.
    for (int k = 0; k < M_RK_SLOTS; ++k) M_RKTable[0].get()[k].flags |= M_RK_POSE_SET | M_RK_VISIBLE;
    stMobj* s = MArenaTop_NewSystem(nullptr);
    EXPECT_TRUE(s);
    if (!s) return nullptr;
    run(6);
    EXPECT_EQ(s->state, MOBJ_STABLE);
    voices_.clear();
    return s;
  }
  // Opens the ranking list (cursor 2) and waits for the child.
  stMobj* open_ranking(stMobj* s) {
    press(MPAD_UP, true);
    EXPECT_EQ(w(s).cursor, MARENA_TOP_RANKING);
    press(MPAD_CROSS);
    run(5);
    return w(s).child;
  }
};

TEST_F(ArenaTop, CursorSkipsTheOfficialEntryWhileNeitherEntryHoldsAnOpponent) {
  struct Case {
    int32_t a, b;
    std::vector<int> down, up;  // up goes on from where down left the cursor
  } cases[] = {
      {0, 0, {2, 0, 2}, {0, 2, 0}},
      {ASM_FLAG_ENTRIES, -3, {2, 0, 2}, {0, 2, 0}},  // indexes outside the records hold nobody
      {5, 0, {1, 2, 0}, {2, 1, 0}},
      {0, 405, {1, 2, 0}, {2, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    g_gamedata[0].official[0].asmIndex = c.a;
    g_gamedata[0].official[1].asmIndex = c.b;
    stMobj* s = choosing();
    ASSERT_TRUE(s);
    for (auto [seq, button] : {std::pair{&c.down, MPAD_DOWN}, std::pair{&c.up, MPAD_UP}}) {
      std::vector<int> seen;
      for (size_t i = 0; i < seq->size(); ++i) {
        press(button, true);
        seen.push_back(w(s).cursor);
      }
      EXPECT_EQ(seen, *seq);
    }
    EXPECT_EQ(voices_, std::vector<int>(6, 1001));
    MobjRequestDelete(s);
    frame();
  }
}

TEST_F(ArenaTop, InputWaitsForTheFadeInAndTheKeyGuideOpensPageSeventy) {
  stMobj* s = MArenaTop_NewSystem(nullptr);
  ASSERT_TRUE(s);
  EXPECT_EQ(MBackMng.labels[MBackMng.depth], 9);
  for (int i = 0; i < 5; ++i) press(MPAD_DOWN, true);
  EXPECT_EQ(w(s).cursor, 0) << "no input during the fade-in";
  press(MPAD_START);
  EXPECT_TRUE(MenuKeyGuide_IsShown());
  EXPECT_EQ(g_KeyGuideMng.page, 70);
  press(MPAD_DOWN, true);
  EXPECT_EQ(w(s).cursor, 0) << "the guide takes the input";
}

TEST_F(ArenaTop, DecideWaitsForTheMenuMechThenMakesTheChildAfterSixFrames) {
  stMobj* s = choosing();
  ASSERT_TRUE(s);
  stMenuRK* m = M_RKp[0];
  m->flags |= M_RK_READING;  // set up, still reading its parts
  press(MPAD_CROSS);
  EXPECT_EQ(w(s).step, MARENA_TOP_CHOOSE) << "no decide without the mech's model";
  m->flags &= uint8_t(~M_RK_READING);
  stMobj* child = open_ranking(s);
  EXPECT_EQ(w(s).step, MARENA_TOP_OPEN);
  EXPECT_EQ(child, nullptr) << "not before the sixth frame";
  EXPECT_EQ(voices_, (std::vector<int>{1001, 1002}));
  EXPECT_FALSE(m->flags & M_RK_POSE_SET) << "the menu mech was reset";
  frame();
  child = w(s).child;
  ASSERT_TRUE(child);
  EXPECT_EQ(w(s).step, MARENA_TOP_RUN);
  ASSERT_TRUE(MArenaRanking_Work(child));
  EXPECT_EQ(MArenaRanking_Work(child)->mode, MRANKING_MODE_ARENA);
  EXPECT_EQ(MArenaRanking_Work(child)->versus.get(), nullptr);
}

TEST_F(ArenaTop, ChildEndingComesBackOrLeavesWithTheMenus) {
  for (int es : {0, 6}) {
    SCOPED_TRACE(es);
    const int depth = MBackMng.depth;
    stMobj* s = choosing();
    ASSERT_TRUE(s);
    stMobj* child = open_ranking(s);
    frame();
    child = w(s).child;
    ASSERT_TRUE(child);
    const int labels = MBackMng.depth;  // the top's label and the child's
    MenuMng.exitState = uint8_t(es);
    DF_MOBJ_Finish(child);
    for (int i = 0; i < 60 && w(s).step == MARENA_TOP_RUN; ++i) frame();
    EXPECT_EQ(w(s).child.get(), nullptr);
    if (es == 0) {
      EXPECT_EQ(w(s).step, MARENA_TOP_CHOOSE);
      EXPECT_EQ(s->state, MOBJ_FADE_IN);
      EXPECT_EQ(w(s).cursor, MARENA_TOP_RANKING) << "back on the entry it left";
      MobjRequestDelete(s);
      frame();
      MBackMng.depth = depth;
      continue;
    }
    EXPECT_EQ(w(s).step, MARENA_TOP_LEAVE);
    run(5);
    EXPECT_NE(s->state, MOBJ_FINISHED);
    frame();
    EXPECT_EQ(s->state, MOBJ_FINISHED);
    EXPECT_EQ(s->play.get(), nullptr);
    EXPECT_EQ(w(s).menu.get(), nullptr);
    EXPECT_EQ(MBackMng.depth, labels) << "the label stays while the menus are left";
  }
}

TEST_F(ArenaTop, CancelLeavesAndPopsItsLabel) {
  const int depth = MBackMng.depth;
  stMobj* s = choosing();
  ASSERT_TRUE(s);
  press(MPAD_CIRCLE);
  EXPECT_EQ(voices_, std::vector<int>{1003});
  EXPECT_EQ(w(s).step, MARENA_TOP_LEAVE);
  run(6);
  EXPECT_EQ(s->state, MOBJ_FINISHED);
  EXPECT_EQ(w(s).child.get(), nullptr);
  EXPECT_EQ(MBackMng.depth, depth);
}

TEST_F(ArenaTop, TheSearchEntryOpensTheSearchScreenWhichTheTopKeepsWhileItSearches) {
  stMobj* s = choosing();
  ASSERT_TRUE(s);
  press(MPAD_CROSS);
  run(6);
  stMobj* child = w(s).child.get();
  ASSERT_TRUE(child);
  ASSERT_TRUE(MArenaSearch_Work(child));
  // The search button: the search runs (its files never come here) and the top must not take the
  // searching screen for a finished one.
  run(10);
  MArenaSearch_Work(child)->row = MARENA_SEARCH_ROWS - 1;
  press(MPAD_CROSS);
  ASSERT_EQ(child->state, MARENA_SEARCH_RUN);
  run(5);
  EXPECT_EQ(w(s).child.get(), child);
  EXPECT_EQ(child->state, MARENA_SEARCH_RUN);
  EXPECT_NE(child->play, nullptr);
}

}  // namespace
