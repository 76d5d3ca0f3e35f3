// The system option screen and the new-game dialog on the booted menu, frame by frame with
// scripted pads, over small layouts of the screen's items.
#include "src/menu/msysoption.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/main/gamedata.h"
#include "src/menu/m1help.h"
#include "src/menu/mback.h"
#include "src/menu/menu.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mobj2.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/windowex.h"
#include "tests/support/layout_file.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"

namespace {

using layoutfix::Item;

// Entry items of layout 1019 at x 100 and y 50 + 50 e (their part adds 20 to y).
constexpr int ENTRY_X = 100;
int entry_y(int e) { return 50 + 50 * e + 20; }
// Value windows of layout 1047 by item name: x 300 + 10 k for "parts10_k", 400 for "parts10a_0".
int window_x(const std::string& name) { return name == "parts10a_0" ? 400 : 300 + 10 * (name.back() - '0'); }

// Each test calls start() before it creates a screen, because start() boots the menu and installs
// the layouts the screen reads. Many tests call it again inside a loop, so each case begins from a
// fresh boot. The tests then drive frames through press(), hold() and run() and read the objects'
// fields directly. voices_ gathers the sounds played, so it is cleared just before the input under
// test.
class SysOption : public MenuDriverTest {
 protected:
  // Boots the menu (again) with the screen's texts and layouts.
  void start() {
    // A repeated start() drops the layouts of the previous round before the menu boots again; they
    // are installed anew at the end.
    layout_.reset();
    voices_.clear();
    std::vector<menufix::StrEntry> texts;
    // The texts are derived from their ids, so a check on "i103092" proves which message was
    // chosen and not merely that some help is shown.
    for (uint32_t id : {103080u, 103081u, 103082u, 103085u, 103086u, 103087u, 103089u, 103091u, 103092u, 103093u})
      texts.push_back({id, "n" + std::to_string(id), "i" + std::to_string(id), "n" + std::to_string(id),
                       "i" + std::to_string(id)});
    boot({{4005, menufix::string_table(texts)}});
    hold_first_screen();
    layoutfix::Record units, strings;
    const char* entries[7] = {"sound_0", "sound_1", "stereo2_0", "2sentaku_0", "2sentaku_1", "2sentaku_2", "key_0"};
    // The items stand 50 apart, which makes every entry's position distinct. Only entries 0 to 6
    // have one; entry 7 of mode 2 is placed relative to entry 6.
    for (int e = 0; e < 7; ++e) units.items.push_back(Item{entries[e], 0, ENTRY_X, 50 + 50 * e});
    units.items.push_back(Item{"dolby2_0", 0, 500, 160});
    units.units = {layoutfix::numbered_unit(2)};
    for (int k = 0; k <= 16; ++k) strings.items.push_back(Item{"parts20d_" + std::to_string(k), 0, 200, 10 * k});
    for (const char* a : {"left_0", "right_0", "left_1", "right_1"}) strings.items.push_back(Item{a, 0, 0, 0});
    // Every value window gets its own x, so a test can tell from x alone which item a window was
    // placed on: "parts10_3" is at 330, and "parts10a_0" at 400 lies beyond the last of the row at
    // 370.
    for (int k = 0; k <= 7; ++k) {
      const std::string name = "parts10_" + std::to_string(k);
      strings.items.push_back(Item{name, 0, window_x(name), 0});
    }
    strings.items.push_back(Item{"parts10a_0", 0, window_x("parts10a_0"), 0});
    strings.units = {layoutfix::numbered_unit(1)};
    layout_ = std::make_unique<layoutfix::Installed>(
        std::map<uint16_t, layoutfix::Record>{{MSYSOPT_LAYOUT, units}, {MSYSOPT_STRING_LAYOUT, strings}});
    // The label depth right after booting is the base line; the tests count pushed and popped
    // scene labels from it.
    depth_ = MBackMng.depth;
  }
  void TearDown() override {
    layout_.reset();
    MenuDriverTest::TearDown();
  }
  // Stored options of player 0: BGM, SE, output, option 3, option 4, key type.
  static void store(int bgm, int se, int output = 1, int o3 = 0, int o4 = 0, int key = 0) {
    // The volumes are passed as stored, not as shown: a shown volume of 50 is stored as 50 + 27 =
    // 77.
    Game_SetOptionValue(0, MSYSOPT_OPT_BGM, bgm);
    Game_SetOptionValue(0, MSYSOPT_OPT_SE, se);
    Game_SetOptionValue(0, MSYSOPT_OPT_OUTPUT, output);
    Game_SetOptionValue(0, MSYSOPT_OPT_3, o3);
    Game_SetOptionValue(0, MSYSOPT_OPT_4, o4);
    MenuKeyCnfg_SetKeyType(uint8_t(key), 0);
  }
  // An option screen that takes input.
  stMobj* open(int mode, int origin = 0) {
    stMobj* o = MenuSysOption_New(nullptr, 0, mode, origin);
    EXPECT_TRUE(o);
    if (!o) return nullptr;
    // The wait is bounded, so a screen that never gets to its running state fails the check below
    // instead of hanging the test.
    for (int i = 0; i < 20 && o->state != MSYSOPT_RUN; ++i) frame();
    EXPECT_EQ(o->state, MSYSOPT_RUN);
    return o;
  }
  void press(int button) {
    stMPad pads[2] = {};
    // A fresh press needs both parts: the held count of 1 and the repeat bit. The bits are packed
    // eight to a byte, so button 11 would be bit 3 of byte 1. All other buttons, and the second
    // pad, stay released because the array starts zeroed.
    pads[0].hold[button] = 1;
    pads[0].repeat[button / 8] = uint8_t(1u << (button % 8));
    frame(pads);
  }
  // One frame with button held for the n-th frame (its repeat bit on the first only).
  void hold(int button, int n) {
    stMPad pads[2] = {};
    // The count is cut to a byte, so n has to stay within 255; the longest hold in these tests is
    // 75 frames.
    pads[0].hold[button] = uint8_t(n);
    if (n == 1) pads[0].repeat[button / 8] = uint8_t(1u << (button % 8));
    frame(pads);
  }
  void move_to(stMobj* o, int entry) {
    // Eight presses are enough to go once round the longest list, since DOWN wraps from the last
    // entry to the first.
    for (int i = 0; i < 8 && S(o)->cursor != entry; ++i) press(MPAD_DOWN);
    // A failed ASSERT leaves only this helper. The calling test carries on, so its later checks
    // may fail as well.
    ASSERT_EQ(S(o)->cursor, entry);
  }
  void run(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  static stMSysOption* S(stMobj* o) { return o->as<stMSysOption>(); }
  static stMSysOptNewGameDlg* D(stMobj* o) { return o->as<stMSysOptNewGameDlg>(); }
  static std::string text(stMobj* s) { return s ? std::string(s->as<stMobjString>()->buffer) : "<none>"; }
  static std::string help() { return M1HelpMngP ? std::string(M1HelpMngP->text) : "<none>"; }
  static stMenuRect sprite_rect(stMobj* s) { return s->as<stMobjBlinkSprite>()->sprite.rect; }
  static int window_at(stMobj* w) {
    // The rectangle starts zeroed, so if it were left unfilled x would read 0, which matches none
    // of the window items.
    stMenuRect r{};
    WindowEx_GetRect(w, &r);
    return r.x;
  }
  // The width of a volume's bar, -1 without one.
  static int bar_width(stMobj* o, int k) {
    // A volume of 0 has no bar sprite at all, hence the separate value -1. Otherwise the expected
    // width is 4 for each step, such as 216 for volume 54.
    stMobj* b = S(o)->bar[k].get()->as<stMSysOptBar>()->sprite;
    return b ? b->as<stMobjSprite>()->rect.w : -1;
  }
  int label() const { return MBackMng.labels[MBackMng.depth]; }

  std::unique_ptr<layoutfix::Installed> layout_;
  int depth_ = 0;
};

// ---- the new-game dialog ----

TEST_F(SysOption, DialogLeftTogglesTheChoiceAndCrossStoresItBeforeTheOptionScreenOpens) {
  start();
  store(77, 77);
  // The dialog pushes its scene label on creation, before any frame has run, which the check of
  // label() below relies on.
  stMobj* d = MenuSysOption_NewGameDlg_New(nullptr, 0, 2, 0);
  ASSERT_TRUE(d);
  EXPECT_EQ(label(), MSYSOPT_SCENE_LABEL);
  frame();
  ASSERT_EQ(d->state, MSYSOPT_RUN);
  EXPECT_EQ(sprite_rect(D(d)->cursor).x, 80);
  EXPECT_EQ(help(), "i103092");
  const struct {
    int button, choice, x;
    const char* help;
  } steps[] = {{MPAD_LEFT, 1, 302, "i103093"}, {MPAD_RIGHT, 0, 80, "i103092"}, {MPAD_LEFT, 1, 302, "i103093"}};
  // Taken in order, the steps show that LEFT and RIGHT both flip the choice: LEFT goes 0 to 1,
  // RIGHT goes back to 0, and LEFT goes to 1 again. The cursor moves only in x, between 80 and
  // 302.
  for (const auto& s : steps) {
    voices_.clear();
    press(s.button);
    EXPECT_EQ(D(d)->choice, s.choice);
    EXPECT_EQ(sprite_rect(D(d)->cursor).x, s.x);
    EXPECT_EQ(sprite_rect(D(d)->cursor).y, 190);
    EXPECT_EQ(help(), s.help);
    EXPECT_EQ(voices_, std::vector<int>{1001});
  }
  // store() left the key type at 0 and the choice now stands at 1, so a value written too early
  // would show up here.
  EXPECT_EQ(g_gamedata[0].keyConfig.setInUse, 0) << "nothing stored before Cross";
  voices_.clear();
  press(MPAD_CROSS);
  EXPECT_EQ(g_gamedata[0].keyConfig.setInUse, 1);
  EXPECT_EQ(D(d)->result, 1);
  EXPECT_EQ(voices_, std::vector<int>{1002});
  // After the frame of the press, 17 more still belong to the fade-out. The next one creates the
  // option screen, so the child must be absent here and present after the following frame().
  run(17);
  EXPECT_EQ(d->state, MSYSOPT_FADE_OUT);
  EXPECT_FALSE(D(d)->child);
  frame();
  ASSERT_EQ(d->state, MSYSOPT_CHILD);
  stMobj* c = D(d)->child;
  ASSERT_TRUE(c);
  EXPECT_EQ(S(c)->mode, 2);
  EXPECT_EQ(S(c)->origin, MSYSOPT_ORIGIN_DIALOG);
  EXPECT_EQ(S(c)->keyType, 1) << "the option screen shows the stored choice";
  EXPECT_FALSE(D(d)->window) << "the dialog's own objects are gone";
  // Two labels are on the stack now, the dialog's own and the one of the option screen it opened.
  EXPECT_EQ(MBackMng.depth, depth_ + 2);
}

TEST_F(SysOption, DialogCircleCancelsWithoutStoringAndPopsItsLabel) {
  start();
  // The stored type is set to 0 and LEFT then moves the choice to 1, so a cancel that stored the
  // choice would be seen as 1.
  MenuKeyCnfg_SetKeyType(0, 0);
  stMobj* d = MenuSysOption_NewGameDlg_New(nullptr, 0, 2, 0);
  ASSERT_TRUE(d);
  frame();
  press(MPAD_LEFT);
  voices_.clear();
  press(MPAD_CIRCLE);
  EXPECT_EQ(D(d)->result, 0);
  EXPECT_EQ(g_gamedata[0].keyConfig.setInUse, 0);
  EXPECT_EQ(voices_, std::vector<int>{1003});
  // The label goes in the very frame of the press, while the dialog itself needs 18 more frames to
  // fade out and finish.
  EXPECT_EQ(MBackMng.depth, depth_);
  run(18);
  EXPECT_EQ(d->state, MSYSOPT_DONE);
  EXPECT_FALSE(D(d)->child);
  EXPECT_FALSE(D(d)->cursor);
}

TEST_F(SysOption, DialogEndsAfterItsOptionScreenEitherWay) {
  // The option screen's result 1 (Circle) pops both labels itself; leaving through entry 7 pops
  // its own and the dialog pops the other.
  for (bool proceed : {false, true}) {
    SCOPED_TRACE(proceed);
    start();
    // The exit state is cleared by hand because the last check expects 0 after a cancel and 2
    // after proceeding; a 2 left from another round would spoil it.
    MenuMng.exitState = 0;
    stMobj* d = MenuSysOption_NewGameDlg_New(nullptr, 0, 2, 0);
    ASSERT_TRUE(d);
    frame();
    press(MPAD_CROSS);
    run(18);
    stMobj* c = D(d)->child;
    ASSERT_TRUE(c);
    // The new option screen has its own opening frames, and the button is pressed only once it is
    // in its running state.
    for (int i = 0; i < 10 && c->state != MSYSOPT_RUN; ++i) frame();
    if (proceed) {
      // UP on entry 0 wraps to the last entry, which is 7 because the dialog opened the screen in
      // mode 2.
      press(MPAD_UP);
      ASSERT_EQ(S(c)->cursor, 7);
      press(MPAD_CROSS);
    } else {
      press(MPAD_CIRCLE);
    }
    // Proceeding pops one label at once and leaves the dialog's on the stack; cancelling has
    // already popped both.
    EXPECT_EQ(MBackMng.depth, proceed ? depth_ + 1 : depth_);
    run(18);
    EXPECT_EQ(c->state, MSYSOPT_DONE);
    // The dialog notices the finished child one frame later, so for this frame the child is done
    // while the dialog still waits. That next frame also releases the child, so c is not used
    // after it.
    EXPECT_EQ(d->state, MSYSOPT_CHILD);
    frame();
    EXPECT_EQ(d->state, MSYSOPT_DONE);
    EXPECT_FALSE(D(d)->child);
    EXPECT_FALSE(D(d)->window);
    EXPECT_EQ(MBackMng.depth, depth_);
    EXPECT_EQ(MenuMng.exitState, proceed ? 2 : 0);
  }
}

// ---- the option screen ----

TEST_F(SysOption, CursorRunsOverSevenEntriesOrEightInModeTwoAndTheFrameFollowsIt) {
  const struct {
    int mode, last;
  } cases[] = {{0, 6}, {1, 6}, {2, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    start();
    stMobj* o = open(c.mode);
    ASSERT_TRUE(o);
    // On a volume entry the frame starts 80 left of and 40 above the item: entry 0 at (100, 70)
    // gives (20, 30).
    EXPECT_EQ(sprite_rect(S(o)->cursorSprite).x, ENTRY_X - 80);
    EXPECT_EQ(sprite_rect(S(o)->cursorSprite).y, entry_y(0) - 40);
    voices_.clear();
    press(MPAD_UP);
    EXPECT_EQ(S(o)->cursor, c.last);
    EXPECT_EQ(voices_, std::vector<int>{1001});
    EXPECT_EQ(help(), "i" + std::to_string(mopt_entry_help[c.last]));
    const stMenuRect r = sprite_rect(S(o)->cursorSprite);
    // Entry 7 has no item of its own and sits 30 below entry 6: 370 + 30 = 400, and the frame's
    // top is 26 above that, at 374.
    const int y = c.last == 7 ? entry_y(6) + 30 : entry_y(6);
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{ENTRY_X - 53, y - 26, 485, 84}));
    press(MPAD_DOWN);
    EXPECT_EQ(S(o)->cursor, 0);
    press(MPAD_DOWN);
    EXPECT_EQ(S(o)->cursor, 1);
    // Back on a volume entry the wide frame returns: 728 instead of the 485 used for entries 6 and
    // 7, with y at 120 - 40 = 80.
    EXPECT_EQ((std::vector<int>{sprite_rect(S(o)->cursorSprite).y, sprite_rect(S(o)->cursorSprite).w}),
              (std::vector<int>{entry_y(1) - 40, 728}));
    EXPECT_EQ(S(o)->string[MSYSOPT_PROCEED_STRING] != nullptr, c.mode == 2);
  }
}

TEST_F(SysOption, OnlyThePairOfArrowsOfTheEntryUnderTheCursorIsShown) {
  start();
  stMobj* o = open(0);
  ASSERT_TRUE(o);
  // The arrows come in pairs: the first two belong to entry 0, the last two to entry 1. The lambda
  // reads their states anew at each call.
  auto states = [&] {
    std::vector<int> s;
    for (const gptr<stMobj>& a : S(o)->arrow) s.push_back(a.get()->state);
    return s;
  };
  EXPECT_EQ(states(), (std::vector<int>{MOBJ_STABLE, MOBJ_STABLE, MOBJ_FINISHED, MOBJ_FINISHED}));
  press(MPAD_DOWN);
  EXPECT_EQ(states(), (std::vector<int>{MOBJ_FADE_OUT, MOBJ_FADE_OUT, MOBJ_FADE_IN, MOBJ_FADE_IN}));
  run(8);
  // Entry 2 has no arrows here, so after the pair of entry 1 has faded out all four are finished.
  press(MPAD_DOWN);
  run(8);
  EXPECT_EQ(states(), (std::vector<int>{MOBJ_FINISHED, MOBJ_FINISHED, MOBJ_FINISHED, MOBJ_FINISHED}));
}

TEST_F(SysOption, HeldRightActsOnTheFirstFrameTheEleventhAndThenEveryFrameUpToOneHundred) {
  start();
  store(50 + 27, 77);
  stMobj* o = open(0);
  ASSERT_TRUE(o);
  ASSERT_EQ(S(o)->volume[0], 50);
  std::vector<int> seen;
  voices_.clear();
  // Frame 1 acts, frames 2 to 10 are swallowed, and from frame 11 each frame adds one: 50 becomes
  // 51, then 52, 53 and 54 on frames 11 to 13. That makes four changes and four sounds.
  for (int n = 1; n <= 13; ++n) {
    hold(MPAD_RIGHT, n);
    seen.push_back(S(o)->volume[0]);
  }
  EXPECT_EQ(seen, (std::vector<int>{51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 52, 53, 54}));
  EXPECT_EQ(voices_, std::vector<int>(4, 1010));
  EXPECT_EQ(Game_GetOptionValue(0, MSYSOPT_OPT_BGM), 54 + 27);
  EXPECT_EQ(text(S(o)->string[1]), " 54");
  EXPECT_EQ(bar_width(o, 0), 216);
  // Released, the gate starts over.
  frame();
  // Frames 11 to 70 of this hold offer 60 more steps to a volume of 55, far more than the 45 left,
  // so it must stop at 100, stored as 127.
  hold(MPAD_RIGHT, 1);
  EXPECT_EQ(S(o)->volume[0], 55);
  for (int n = 2; n <= 70; ++n) hold(MPAD_RIGHT, n);
  EXPECT_EQ(S(o)->volume[0], 100);
  EXPECT_EQ(Game_GetOptionValue(0, MSYSOPT_OPT_BGM), 127);
  voices_.clear();
  for (int n = 71; n <= 75; ++n) hold(MPAD_RIGHT, n);
  EXPECT_EQ(S(o)->volume[0], 100);
  EXPECT_TRUE(voices_.empty()) << "no sound at the limit";
  EXPECT_EQ(Game_GetOptionValue(0, MSYSOPT_OPT_SE), 77) << "the SE volume is untouched";
}

TEST_F(SysOption, StoredVolumesAreShownWithinTheirRangeAndStoredOnlyWhenChanged) {
  // Stored values from 28 to 127 map to 1 to 100. Anything nonzero below that shows as 1, anything
  // above shows as 100, and only a stored 0 shows as 0 and has no bar.
  const struct {
    int stored, shown;
    const char* text;
    int bar;
  } cases[] = {{0, 0, "  0", -1},     {28, 1, "  1", 4},     {77, 50, " 50", 200}, {127, 100, "100", 400},
               {10, 1, "  1", 4},     {1, 1, "  1", 4},      {200, 100, "100", 400}, {255, 100, "100", 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    start();
    store(77, c.stored);
    stMobj* o = open(0);
    ASSERT_TRUE(o);
    EXPECT_EQ(S(o)->volume[1], c.shown);
    EXPECT_EQ(text(S(o)->string[3]), c.text);
    EXPECT_EQ(bar_width(o, 1), c.bar);
    press(MPAD_DOWN);
    run(3);
    // A stored value outside the range, such as 200, is shown as 100 but must survive untouched
    // until the player really changes the volume.
    EXPECT_EQ(Game_GetOptionValue(0, MSYSOPT_OPT_SE), c.stored) << "sitting on the entry stores nothing";
    hold(MPAD_LEFT, 1);
    // At 0 there is nothing to lower, so LEFT stores nothing. A stored 10 shows as 1, drops to 0,
    // and then the stored form of 0 replaces the 10.
    const int lower = c.shown > 0 ? c.shown - 1 : 0;
    EXPECT_EQ(S(o)->volume[1], lower);
    EXPECT_EQ(Game_GetOptionValue(0, MSYSOPT_OPT_SE), c.shown > 0 ? msysopt_stored_volume(lower) : c.stored);
  }
}

TEST_F(SysOption, OutputSwapsOneAndTwoBothWaysAndStoresOnlyZeroToTwo) {
  // From 1 or 2 both buttons lead to the other value. From 0, RIGHT gives 1 and LEFT wraps to 255;
  // being outside 0 to 2, that is not stored, so the option and the window stay at 0.
  const struct {
    int from, button, to;
    int stored;  // option 5 afterwards
    const char* window;
  } cases[] = {{1, MPAD_LEFT, 2, 2, "parts10a_0"},  {1, MPAD_RIGHT, 2, 2, "parts10a_0"},
               {2, MPAD_LEFT, 1, 1, "parts10_1"},   {2, MPAD_RIGHT, 1, 1, "parts10_1"},
               {0, MPAD_RIGHT, 1, 1, "parts10_1"},  {0, MPAD_LEFT, 255, 0, "parts10_0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " " << c.button);
    start();
    store(77, 77, c.from);
    stMobj* o = open(0);
    ASSERT_TRUE(o);
    move_to(o, 2);
    voices_.clear();
    press(c.button);
    EXPECT_EQ(S(o)->output, c.to);
    EXPECT_EQ(voices_, std::vector<int>{1001});
    run(5);
    EXPECT_EQ(Game_GetOptionValue(0, MSYSOPT_OPT_OUTPUT), c.stored);
    EXPECT_EQ(window_at(S(o)->window[0]), window_x(c.window));
  }
}

TEST_F(SysOption, OnOffOptionsAndTheKeyTypeToggleAndAreStoredEveryFrame) {
  start();
  // Both values of each option have their own window item, and the order differs: option 3 uses
  // "parts10_3" for 0 and "parts10_2" for 1, option 4 uses "parts10_4" for 0 and "parts10_5" for
  // 1, and the key type "parts10_7" for 0 and "parts10_6" for 1.
  store(77, 77, 1, 0, 1, 1);
  stMobj* o = open(0);
  ASSERT_TRUE(o);
  EXPECT_EQ(window_at(S(o)->window[1]), window_x("parts10_3"));
  EXPECT_EQ(window_at(S(o)->window[2]), window_x("parts10_5"));
  EXPECT_EQ(window_at(S(o)->window[3]), window_x("parts10_6"));
  const struct {
    int entry, window;
    const char* shows;
  } cases[] = {{3, 1, "parts10_2"}, {4, 2, "parts10_4"}, {5, 3, "parts10_7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    move_to(o, c.entry);
    voices_.clear();
    press(MPAD_RIGHT);
    EXPECT_EQ(voices_, std::vector<int>{1001});
    run(5);
    EXPECT_EQ(window_at(S(o)->window[c.window]), window_x(c.shows));
  }
  EXPECT_EQ(Game_GetOptionValue(0, MSYSOPT_OPT_3), 1);
  EXPECT_EQ(g_gamedata[0].keyConfig.setInUse, 0);
  EXPECT_EQ(Game_GetOptionValue(0, MSYSOPT_OPT_4), 0);
  // Written back every frame, whatever changed them meanwhile.
  Game_SetOptionValue(0, MSYSOPT_OPT_3, 0);
  MenuKeyCnfg_SetKeyType(1, 0);
  Game_SetOptionValue(0, MSYSOPT_OPT_4, 9);
  frame();
  EXPECT_EQ(Game_GetOptionValue(0, MSYSOPT_OPT_3), 1);
  EXPECT_EQ(g_gamedata[0].keyConfig.setInUse, 0);
  EXPECT_EQ(Game_GetOptionValue(0, MSYSOPT_OPT_4), 0);
}

TEST_F(SysOption, EntrySevenLeavesWithExitStateTwoAndCircleCancels) {
  const struct {
    int mode, origin;
    bool proceed;
    int frames;    // of the fade-out
    int popped;    // scene labels
  } cases[] = {{2, 1, true, 18, 1}, {2, 1, false, 18, 1}, {2, 10, false, 18, 2}, {0, 0, false, 6, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.origin << " " << c.proceed);
    start();
    MenuMng.exitState = 0;
    if (c.origin == 10) DF_MBACK_PushSceneLabel(MSYSOPT_SCENE_LABEL);  // the dialog's
    // The depth is taken after the dialog's label is pushed and before the screen pushes its own.
    // With origin 10 the screen pops both, which ends at before + 1 - 2, one below this value.
    const int before = MBackMng.depth;
    stMobj* o = open(c.mode, c.origin);
    ASSERT_TRUE(o);
    if (c.proceed) {
      move_to(o, 7);
      voices_.clear();
      press(MPAD_CROSS);
    } else {
      voices_.clear();
      press(MPAD_CIRCLE);
    }
    EXPECT_EQ(voices_, std::vector<int>{c.proceed ? 1002 : 1003});
    EXPECT_EQ(S(o)->result, c.proceed ? MSYSOPT_LEFT : MSYSOPT_CANCEL);
    EXPECT_EQ(MenuMng.exitState, c.proceed ? 2 : 0);
    EXPECT_EQ(MBackMng.depth, before + 1 - c.popped);
    // The fade-out lasts 18 frames in mode 2 and 6 in mode 0, counted from the frame after the
    // press; the objects are checked as released once the last one has run.
    run(c.frames - 1);
    EXPECT_EQ(o->state, MSYSOPT_FADE_OUT);
    frame();
    EXPECT_EQ(o->state, MSYSOPT_DONE);
    EXPECT_FALSE(o->play);
    EXPECT_FALSE(S(o)->positions);
    EXPECT_FALSE(S(o)->sprite[0]);
  }
}

TEST_F(SysOption, StartOpensTheKeyGuideAndTheScreenWaitsWhileItIsShown) {
  for (int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    start();
    stMobj* o = open(mode);
    ASSERT_TRUE(o);
    press(MPAD_START);
    EXPECT_EQ(MenuKeyGuide_IsShown(), 1);
    EXPECT_EQ(g_KeyGuideMng.page, mode == 2 ? 0 : 10);
    // DOWN would move the cursor to entry 1 if the screen still read the pad, so a cursor left at
    // 0 proves that it waits.
    press(MPAD_DOWN);
    EXPECT_EQ(S(o)->cursor, 0);
  }
}

TEST_F(SysOption, EntrySixReachesTheKeyConfigurationScreenThatIsNotCarried) {
  start();
  stMobj* o = open(0);
  ASSERT_TRUE(o);
  move_to(o, 6);
  // The block runs in a child process, so its exit with code 70 does not end the test program. The
  // pattern is matched against what that process writes to stderr.
  EXPECT_EXIT(
      {
        press(MPAD_CROSS);
        run(6);
      },
      testing::ExitedWithCode(70), "yrbo: reached MenuKeyCnfg_New \\(src/menu/mkeyQv\\)");
}

}  // namespace
