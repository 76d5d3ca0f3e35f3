// The versus mode select on the booted menu with scripted pads: the choice, the paths by lobby
// state, the way back from the entry screen and the processor restart for a link.
#include "src/menu/mvsr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/link/tqlink.h"
#include "src/main/iop.h"
#include "src/menu/menu.h"
#include "src/menu/mobj.h"
#include "src/menu/mpad.h"
#include "src/menu/mvs.h"
#include "src/menu/mvse.h"
#include "src/menu/windowex.h"
#include "tests/support/layout_file.h"
#include "tests/support/menu_driver.h"

namespace {

using layoutfix::Item;

// Records the order of the sound hooks. The hooks are plain function pointers and cannot capture
// anything, so what they note has to live at file scope.
std::vector<std::string> g_restart;
int g_flagsAtInit = 0;

// Boots the menu with made-up layouts that contain the named items the mode select and the entry
// screen look up, and clears the versus form, whose lobbyState decides which path a new screen
// takes.
class ModeSelect : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    boot();
    hold_first_screen();
    layoutfix::Record items, plates;
    for (int i = 0; i < 3; ++i) items.items.push_back(Item{"ita_" + std::to_string(i), 0, 100, 100 + 40 * i});
    for (int i = 0; i < 2; ++i) items.items.push_back(Item{"parts20b_" + std::to_string(i), 0, 300, 100 + 40 * i});
    for (int i = 0; i < 3; ++i) items.items.push_back(Item{"parts10_" + std::to_string(i), 0, 90, 95 + 40 * i});
    items.units = {layoutfix::numbered_unit(1)};
    plates.items.push_back(Item{"parts20b_2", 0, 40, 30});
    plates.units = {layoutfix::numbered_unit(1)};
    // The entry screen's layout is installed too, because choosing one console opens that screen
    // as a child. It reuses the mode select's items.
    layout_ = std::make_unique<layoutfix::Installed>(std::map<uint16_t, layoutfix::Record>{
        {MVSR_LAYOUT, items}, {MVSR_PLATE_LAYOUT, plates}, {MVSE_LAYOUT, items}});
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    // Saved after the boot and put back in TearDown, since one test replaces the sound hooks.
    saved_ = g_menuSnd;
    g_restart.clear();
  }
  void TearDown() override {
    g_menuSnd = saved_;
    layout_.reset();
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    MenuDriverTest::TearDown();
  }
  static StMvsr& w(stMobj* o) { return *o->as<StMvsr>(); }
  void press(int button) {
    stMPad pads[2] = {};
    pads[0].hold[button] = 1;
    frame(pads);
  }
  void idle(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // The entry screen the mode select runs, by its resume argument.
  static std::vector<int64_t> entries(stMobj* o) {
    // Stays empty when there is no child, so one comparison checks both whether the entry screen
    // is open and which resume argument it got.
    std::vector<int64_t> v;
    if (stMobj* c = w(o).child) v.push_back(c->as<StMvse>()->resume);
    return v;
  }
  std::unique_ptr<layoutfix::Installed> layout_;
  MenuSndCalls saved_{};
};

TEST_F(ModeSelect, CursorWrapsAndWaitsForItsWindow) {
  stMobj* o = MenuVsr_NewSystem(nullptr, 0);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(w(o).mode, MVSR_CHOOSING);
  idle(6);  // the fade-in
  press(MPAD_UP);
  EXPECT_EQ(w(o).choice, 2) << "up from the first selects the third";
  // A press during the slide is dropped, not stored: the choice is still 2 after the eight idle
  // frames, and the next press then wraps it to 0.
  press(MPAD_DOWN);
  EXPECT_EQ(w(o).choice, 2) << "ignored while the cursor window slides";
  idle(8);
  press(MPAD_DOWN);
  EXPECT_EQ(w(o).choice, 0) << "down from the third selects the first";
  EXPECT_EQ(play_info.lobbyState, 0);
  EXPECT_TRUE(entries(o).empty());
}

TEST_F(ModeSelect, OneConsoleOpensTheEntryScreenAndComesBackToTheChoice) {
  stMobj* o = MenuVsr_NewSystem(nullptr, 0);
  idle(6);
  link_current()->mng.forceConnect = 2;  // left by an earlier linked lobby
  press(MPAD_CROSS);
  idle(7);
  EXPECT_EQ(play_info.lobbyState, 3);
  EXPECT_EQ(entries(o), (std::vector<int64_t>{0}));
  EXPECT_EQ(link_current()->mng.forceConnect, 0) << "a new lobby starts with empty link records";
  EXPECT_EQ(w(o).mode, MVSR_CHILD);
  // The players back out of the entry screen with an empty form.
  stMobj* child = w(o).child;
  ASSERT_NE(child, nullptr);
  // The entry screen reads the pad once it is in its playing function, so the cancel has to wait
  // for that.
  for (int i = 0; i < 200 && child->play.get() != __PlayVsEnterSystem; ++i) idle(1);
  ASSERT_EQ(child->play.get(), __PlayVsEnterSystem);
  press(MPAD_CIRCLE);
  for (int i = 0; i < 30 && w(o).mode != MVSR_CHOOSING; ++i) idle(1);
  EXPECT_EQ(w(o).mode, MVSR_CHOOSING);
  EXPECT_EQ(w(o).choice, 0);
  EXPECT_EQ(play_info.lobbyState, 0);
  EXPECT_EQ(w(o).child.get(), nullptr);
  // Deletion may be finished or still pending at this point, so either a released object or one
  // marked for deletion passes.
  EXPECT_TRUE(!(child->flags & MOBJ_USED) || (child->flags & MOBJ_DELETE)) << "the entry screen was deleted";
}

TEST_F(ModeSelect, ResumeByLobbyState) {
  struct Case {
    int resume, lobby;
    uint8_t mode;
    int lobbyAfter;
    std::vector<int64_t> entries;
  };
  const Case cases[] = {
      {1, 3, MVSR_CHILD, 3, {1}},     // back from a battle: the lobby again, no choice shown
      {2, 5, MVSR_CHOOSING, 0, {}},   // a lobby no longer running: back to the choice
      {3, 7, MVSR_CHOOSING, 0, {}},
      {0, 0, MVSR_CHOOSING, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.resume << " " << c.lobby);
    // Set before the screen is created: the path is chosen during creation, and the checks below
    // run without a frame in between. In the first case resume 1 is also handed on to the entry
    // screen.
    play_info.lobbyState = uint8_t(c.lobby);
    stMobj* o = MenuVsr_NewSystem(nullptr, c.resume);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(w(o).mode, c.mode);
    EXPECT_EQ(play_info.lobbyState, c.lobbyAfter);
    EXPECT_EQ(entries(o), c.entries);
    if (c.mode == MVSR_CHILD) {
      EXPECT_FALSE(w(o).cursor->flags & MOBJ_DRAWN) << "the choice stays hidden";
    }
    MobjRequestDelete(o);
    // The child needs a request of its own. It can still be read from the screen here, because the
    // deletions wait for the next frame.
    if (stMobj* child = w(o).child) MobjRequestDelete(child);
    idle(1);
  }
}

TEST_F(ModeSelect, ConsoleLinkLeavesToRestartTheProcessor) {
  g_menuSnd.snd_cleanup = [] { g_restart.push_back("cleanup"); };
  g_menuSnd.snd_init = [] {
    g_restart.push_back("init");
    // Reads the processor's flags at the moment sound starts again; finding the link's flags there
    // proves that the restart came before snd_init.
    g_flagsAtInit = Iop_GetInitFlag();
    return 0;
  };
  stMobj* o = MenuVsr_NewSystem(nullptr, 0);
  idle(6);
  // Up from the first choice wraps to the third.
  press(MPAD_UP);  // the console link
  idle(8);
  press(MPAD_CROSS);
  idle(7);
  EXPECT_EQ(play_info.lobbyState, 1);
  EXPECT_EQ(play_info.linkKind, 0);
  // No child opens on this path. The screen keeps the wanted flags pending while it leaves, then
  // restarts the processor and clears them before it finishes.
  EXPECT_EQ(w(o).mode, MVSR_LEAVING);
  EXPECT_EQ(w(o).pendingFlags, MVSR_FLAGS_CONSOLE_LINK);
  for (int i = 0; i < 20 && o->state != MOBJ_FINISHED; ++i) idle(1);
  EXPECT_EQ(o->state, MOBJ_FINISHED);
  EXPECT_EQ(g_restart, (std::vector<std::string>{"cleanup", "init"}));
  EXPECT_EQ(g_flagsAtInit & MVSR_FLAGS_CONSOLE_LINK, MVSR_FLAGS_CONSOLE_LINK) << "the processor restarted first";
  EXPECT_EQ(w(o).pendingFlags, 0);
  EXPECT_TRUE(entries(o).empty());
}

using ModeSelectDeathTest = ModeSelect;

// Reopened after the processor restart, the console link's lobby reaches the link's first
// operation, which this build does not carry.
TEST_F(ModeSelectDeathTest, ConsoleLinkLobbyReachesTheUnportedLink) {
  // The same state the console link choice leaves behind, so creating the screen goes straight on
  // to the link.
  play_info.lobbyState = 1;
  // GoogleTest runs the statement in a separate process, so the exit with code 70 does not end the
  // test run, and the message is matched against that process's error output.
  EXPECT_EXIT(MenuVsr_NewSystem(nullptr, 0), testing::ExitedWithCode(70), "reached tqilk_IlinkInit \\(src/link/ilink\\)");
}

}  // namespace
