// The top menu frame by frame on the booted menu with its real units (watched through their slide
// codes) and its real arena top and garage.
#include "src/menu/mtoprt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "src/main/gamedata.h"
#include "src/main/playerinfo.h"
#include "src/menu/m_rk.h"
#include "src/menu/marena_top.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mgarage.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mpad.h"
#include "src/menu/munit.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"

namespace {

// The top units' slide codes as each unit sees a movement start (odd codes) or a stop (17, 18),
// in play order: the unit's play is wrapped. The code lies after the item array (base 3, training 22, system 29 and
// arena 21 items).
struct Watched {
  std::string name;
  int items;
  MobjFunc* play;
};
std::map<stMobj*, Watched> g_watched;
int g_exit_state = 0;
void ending_play(stMobj* s) {
  MenuMng.exitState = uint8_t(g_exit_state);
  DF_MOBJ_Finish(s);
}
std::vector<std::string> g_codes;
void watched_play(stMobj* u) {
  const Watched& w = g_watched.at(u);
  const int code = u->work[4 * w.items];
  if (code % 2 == 1 || code == 18) g_codes.push_back(w.name + " " + std::to_string(code));
  w.play(u);
}

class TopMenu : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    boot({{4005, menufix::string_table({{200112, "n", "m200112", "n", "m200112"}})}});
    hold_first_screen();
    // The menu mech counts as loaded, so that no part model is read.
    for (int k = 0; k < M_RK_SLOTS; ++k) M_RKTable[0].get()[k].flags |= M_RK_POSE_SET | M_RK_VISIBLE;
    g_gamedata[0].topVisited = 1;
    MenuMng.exitState = 0;
    voices_.clear();
  }
  void TearDown() override {
    g_gamedata[0].topVisited = 0;
    g_watched.clear();
    g_codes.clear();
    MenuDriverTest::TearDown();
  }
  static void watch(stMobj* s) {
    const std::pair<stMobj*, Watched> units[] = {{work(s).base, {"base", 3, nullptr}},
                                                 {work(s).training, {"training", 22, nullptr}},
                                                 {work(s).system, {"system", 29, nullptr}},
                                                 {work(s).arena, {"arena", 21, nullptr}}};
    for (auto [u, w] : units) {
      ASSERT_TRUE(u) << w.name;
      w.play = u->play;
      g_watched[u] = w;
      u->play = watched_play;
    }
    g_codes.clear();
  }
  static size_t codes(const std::string& line) { return size_t(std::count(g_codes.begin(), g_codes.end(), line)); }
  static stMPad pad_of(int button, bool repeat) {
    stMPad p{};
    if (repeat) p.repeat[button / 8] = uint8_t(1u << (button % 8));
    else p.hold[button] = 1;
    return p;
  }
  void press(int button, bool repeat = false) {
    stMPad pads[2] = {pad_of(button, repeat), {}};
    frame(pads);
  }
  void run(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  static stMTopRT& work(stMobj* s) { return *s->as<stMTopRT>(); }
  // A top menu on the cursor, past its 7 opening frames.
  stMobj* choosing() {
    stMobj* s = MTopRT_NewSystem(nullptr, 0);
    EXPECT_TRUE(s);
    if (!s) return nullptr;
    run(8);
    EXPECT_EQ(work(s).phase, MTOPRT_CHOOSE);
    EXPECT_EQ(s->state, MOBJ_STABLE);
    return s;
  }
};

TEST_F(TopMenu, HoldingDownCyclesThePagesOneMovePerRepeat) {
  stMobj* s = choosing();
  ASSERT_TRUE(s);
  voices_.clear();
  watch(s);
  // The pad's repeat flag comes on the first frame and then every few frames: a move on each.
  const bool repeats[] = {true, false, false, true, false, true, false, false, true, true};
  PlayerInfo_SetRkName(0, PlayerInfo_GetCurrentRkNo(0), "NIGHTJAR");
  MUnitTopBaseOwn* base = MUnitTopBase_Own(work(s).base);
  ASSERT_TRUE(base);
  base->name[0] = 0;
  std::vector<int> cursors, frames;
  for (bool r : repeats) {
    stMPad pads[2] = {pad_of(MPAD_DOWN, r), {}};
    pads[0].hold[MPAD_DOWN] = 2;
    frame(pads);
    cursors.push_back(work(s).cursor);
    frames.push_back(base->frame);
  }
  EXPECT_EQ(cursors, (std::vector<int>{1, 1, 1, 2, 2, 3, 3, 3, 0, 1}));
  EXPECT_EQ(frames, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 2, 1})) << "the name's frame on the garage page";
  EXPECT_EQ(voices_, std::vector<int>(5, 1001));
  // Each move fades the new page in and the old one out.
  EXPECT_EQ(codes("training 17"), 2u);
  EXPECT_EQ(codes("arena 17"), 1u);
  EXPECT_EQ(codes("system 17"), 1u);
  EXPECT_STREQ(base->name, "NIGHTJAR") << "the garage page shows the mech's name";
  EXPECT_EQ(codes("training 18"), 1u);
  EXPECT_EQ(MUnitTopTraining_IsMove(work(s).training), 0);
  // Up wraps the other way.
  press(MPAD_UP, true);
  EXPECT_EQ(work(s).cursor, 0);
}

TEST_F(TopMenu, CrossOnTrainingDoesNothingAndAnIncompleteMechIsRefusedTheArena) {
  stMobj* s = choosing();
  ASSERT_TRUE(s);
  press(MPAD_DOWN, true);
  voices_.clear();
  press(MPAD_CROSS);
  run(8);
  EXPECT_EQ(work(s).phase, MTOPRT_CHOOSE);
  EXPECT_TRUE(voices_.empty());
  EXPECT_EQ(work(s).child.get(), nullptr);

  press(MPAD_DOWN, true);
  StAssemblyInfo* a = PlayerInfo_GetAssemblyInfo(0, PlayerInfo_GetCurrentRkNo(0));
  ASSERT_TRUE(a);
  std::memset(a, 0, 2);  // no head
  voices_.clear();
  press(MPAD_CROSS);
  EXPECT_EQ(DlgMng.kind, 1);
  EXPECT_EQ(std::string(DlgMng.text.get()), "m200112");
  EXPECT_EQ(work(s).phase, MTOPRT_CHOOSE);
  EXPECT_EQ(std::count(voices_.begin(), voices_.end(), 1002), 0) << "not confirmed";
  // While the dialog is up Start opens no key guide.
  press(MPAD_START);
  EXPECT_FALSE(MenuKeyGuide_IsShown());
  for (int i = 0; i < 20 && DF_MDIALOG_IsPlay(); ++i) press(i % 2 ? MPAD_CROSS : MPAD_CIRCLE);
  ASSERT_FALSE(DF_MDIALOG_IsPlay());
  frame();
  press(MPAD_START);
  EXPECT_TRUE(MenuKeyGuide_IsShown());
  EXPECT_EQ(work(s).cursor, MTOPRT_ARENA) << "Start does nothing else that frame";
}

TEST_F(TopMenu, FirstVisitWaitsThirtyFramesThenMarksTheTopAsSeen) {
  g_gamedata[0].topVisited = 0;
  stMobj* s = MTopRT_NewSystem(nullptr, 0);
  ASSERT_TRUE(s);
  for (int i = 0; i < 29; ++i) press(MPAD_DOWN, true);
  EXPECT_EQ(work(s).cursor, 0);
  EXPECT_EQ(g_gamedata[0].topVisited, 0);
  press(MPAD_DOWN, true);
  EXPECT_EQ(g_gamedata[0].topVisited, 1);
  EXPECT_EQ(work(s).firstVisitStep, 255);
  EXPECT_EQ(work(s).cursor, 1) << "the 30th frame already takes input";
}

TEST_F(TopMenu, PagesOneThreeAndFiveOpenTheirScreenAtOnce) {
  for (int page : {1, 3}) {
    SCOPED_TRACE(page);
    stMobj* s = MTopRT_NewSystem(nullptr, page);
    ASSERT_TRUE(s);
    EXPECT_EQ(work(s).phase, MTOPRT_OPEN);
    run(7);
    EXPECT_EQ(work(s).phase, MTOPRT_RUN);
    ASSERT_TRUE(work(s).child);
    if (page == 1) {
      EXPECT_EQ(work(s).child->play.get(), __MArenaTop_Play);
    } else {
      EXPECT_NE(work(s).child->play.get(), __MArenaTop_Play) << "the garage";
      EXPECT_EQ(mtoprt_garage_mech.get(), M_RKp[0].get());
    }
    MobjRequestDelete(work(s).child);
    MobjRequestDelete(s);
    frame();
  }
  EXPECT_EXIT(
      {
        MTopRT_NewSystem(nullptr, 5);
        run(7);
      },
      testing::ExitedWithCode(70), "reached MTrainingTop_NewSystem \\(src/menu/mtraining_top\\)");
}

TEST_F(TopMenu, ExitStatesTwoToSixLeaveAndOthersComeBack) {
  for (int es : {0, 1, 2, 3, 4, 5, 6, 7, 9}) {
    SCOPED_TRACE(es);
    MenuMng.exitState = 0;
    stMobj* s = MTopRT_NewSystem(nullptr, 1);
    ASSERT_TRUE(s);
    run(7);  // the arena top opens
    stMobj* arena = work(s).arena;
    // The real arena top is taken over: it ends on its next frame with the exit state.
    stMobj* top = work(s).child;
    ASSERT_TRUE(top);
    ASSERT_EQ(top->play.get(), __MArenaTop_Play);
    g_exit_state = es;
    top->play = ending_play;
    watch(s);
    run(2);  // it ends with its exit state; the top menu reacts
    if (es >= 2 && es <= 6) {
      EXPECT_EQ(work(s).phase, MTOPRT_LEAVE);
      run(7);
      EXPECT_EQ(s->state, MOBJ_FINISHED);
      EXPECT_EQ(work(s).base.get(), nullptr);
      EXPECT_TRUE(!(arena->flags & MOBJ_USED) || (arena->flags & MOBJ_DELETE)) << "the arena page deleted";
    } else {
      EXPECT_EQ(work(s).phase, MTOPRT_CHOOSE);
      EXPECT_EQ(s->state, MOBJ_FADE_IN);
      EXPECT_EQ(work(s).fadingOut, 0);
      EXPECT_EQ(codes("arena 5"), 1u) << "fade code 5 on the arena page";
      MobjRequestDelete(s);
    }
    frame();
  }
}

}  // namespace
