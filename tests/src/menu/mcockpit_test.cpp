// The cockpit screen on the booted menu, frame by frame with scripted pads: the element list, the
// colour cube, split mode and what leaving writes into the game data.
#include "src/menu/mcockpit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "src/main/gamedata.h"
#include "src/menu/m_rk.h"
#include "src/menu/mback.h"
#include "src/menu/menu.h"
#include "src/menu/mpad.h"
#include "src/menu/mtex.h"
#include "src/menu/unitsprite.h"
#include "tests/support/game_files.h"
#include "tests/support/menu_driver.h"
#include "tests/support/menu_tex.h"

namespace {

// Drives the cockpit screen through the booted menu and checks its settings, sprites and textures,
// and the game data it leaves behind. A test calls start to boot, then open to write the stored
// word and colour and create the screen, then presses buttons for single frames. Pressing Cross in
// enter opens a child over the screen, and the same Circle button closes either the child or the
// screen, so back_to_screen has to come before leave. Stored values are compared after leave, once
// the screen has finished. The last test calls the row and colour helpers directly, with no
// screen.
class Cockpit : public MenuDriverTest {
 protected:
  void start(const NumberedFiles& files = {}) {
    boot(files);
    hold_first_screen();
    for (int k = 0; k < M_RK_SLOTS; ++k) {
      // Only the two lowest flag bits are replaced, by the visible value; the higher bits of each
      // slot keep what the boot gave them.
      stMenuRK* m = M_RKTable[0].get() + k;
      m->flags = uint8_t((m->flags & ~3) | M_RK_VISIBLE);
    }
  }
  // Both stored values are written before the screen is created, because it starts from them. A
  // failed creation is recorded without ending the test and null is returned, so callers assert on
  // the result before using it.
  stMobj* open(int split, uint32_t word, int colour) {
    g_gamedata[0].cockpitWord = word;
    g_gamedata[0].cockpitColor = int8_t(colour);
    stMobj* o = DF_MCOCKPIT_NewSystem(nullptr, 0, split);
    EXPECT_TRUE(o);
    if (o) settle(o);
    return o;
  }
  // Frames until the screen takes input again.
  void settle(stMobj* o) {
    // The limit of 80 frames makes a stuck screen fail the test instead of hanging it. A stable
    // state alone does not end the wait: the child must be gone too, since input would otherwise
    // still go to it.
    for (int i = 0; i < 80 && !(o->state == MOBJ_STABLE && sys(o)->child == nullptr); ++i) frame();
    EXPECT_EQ(o->state, MOBJ_STABLE);
  }
  void press(int button) {
    stMPad pads[2] = {};
    pads[0].hold[button] = 1;
    // The repeat bits are packed eight to a byte: button 14 would set bit 6 of byte 1, which is
    // 0x40. The pad is a local handed to one frame only, so two calls in a row count as two
    // separate presses.
    pads[0].repeat[button / 8] = uint8_t(1u << (button % 8));
    frame(pads);
  }
  void run(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // The result points into the screen's own storage, so tests see settings change in place and
  // must copy any they want to compare later.
  static stCockpitSys* sys(stMobj* o) { return o->as<stCockpitSys>(); }
  // Enters the item under the cursor and runs until the child takes input.
  stMobj* enter(stMobj* o) {
    press(MPAD_CROSS);
    // The child may not exist in the first frames after the press, so its handle is tested before
    // its state is read.
    for (int i = 0; i < 60 && !(sys(o)->child && sys(o)->child.get()->state == MOBJ_STABLE); ++i) frame();
    stMobj* c = sys(o)->child;
    EXPECT_TRUE(c && c->state == MOBJ_STABLE);
    return c;
  }
  // Leaves a child with Circle and runs until the screen takes input again.
  void back_to_screen(stMobj* o) {
    press(MPAD_CIRCLE);
    settle(o);
  }
  void leave(stMobj* o) {
    press(MPAD_CIRCLE);
    for (int i = 0; i < 40 && o->state != MOBJ_FINISHED; ++i) frame();
    EXPECT_EQ(o->state, MOBJ_FINISHED);
  }
  static bool drawn(stMobj* o) { return o && (o->flags & MOBJ_DRAWN); }
};

TEST_F(Cockpit, SplitModeOffersOnlyTheColourCube) {
  start();
  stMobj* o = open(1, 0x21, 4);
  ASSERT_TRUE(o);
  EXPECT_EQ(sys(o)->count, 1);
  // A copy is needed because the settings live in the screen and would change under a plain
  // pointer. It shows that opening the cube with colour 4 stored alters none of the nine values.
  const std::vector<uint8_t> before(sys(o)->set, sys(o)->set + 9);
  press(MPAD_DOWN);
  EXPECT_EQ(sys(o)->cursor, 0) << "one item: the cursor stays";
  stMobj* c = enter(o);
  ASSERT_TRUE(c);
  EXPECT_EQ(MBackMng.labels[MBackMng.depth], 46) << "the colour cube";
  EXPECT_EQ(std::vector<uint8_t>(sys(o)->set, sys(o)->set + 9), before);
  back_to_screen(o);
  leave(o);
  EXPECT_EQ(g_gamedata[0].cockpitWord, 0x21u);
  EXPECT_EQ(g_gamedata[0].cockpitColor, 4);
}

TEST_F(Cockpit, ElementRowTwoSwitchesTheFourEnemyFlagsAndTheEnemySprites) {
  start();
  stMobj* o = open(0, 0x02, 0);  // flag 1 alone on: the row shows flag 0, off
  ASSERT_TRUE(o);
  for (int r : {4, 5, 6}) EXPECT_FALSE(drawn(sys(o)->sprite[r])) << r;
  stMobj* c = enter(o);
  ASSERT_TRUE(c);
  EXPECT_EQ(MBackMng.labels[MBackMng.depth], 47) << "the element list";
  // Two presses of Down move from row 0 to row 2. The row shows flag 0, which is off, so the first
  // Cross turns all four flags on, even though flag 1 already was. The three Cross presses give
  // on, off, on, and the stored word ends as 0x0F.
  press(MPAD_DOWN);
  press(MPAD_DOWN);
  press(MPAD_CROSS);
  for (int f = 0; f < 4; ++f) EXPECT_EQ(sys(o)->set[f], 1) << f;
  EXPECT_EQ(sys(o)->set[MCOCKPIT_ANY_ENEMY], 1);
  for (int r : {4, 5, 6}) EXPECT_TRUE(drawn(sys(o)->sprite[r])) << r;
  press(MPAD_CROSS);
  for (int f = 0; f < 4; ++f) EXPECT_EQ(sys(o)->set[f], 0) << f;
  for (int r : {4, 5, 6}) EXPECT_FALSE(drawn(sys(o)->sprite[r])) << r;
  press(MPAD_CROSS);
  back_to_screen(o);
  leave(o);
  EXPECT_EQ(g_gamedata[0].cockpitWord, 0x0Fu);
}

TEST_F(Cockpit, LeavingKeepsOnlyTheLowEightBitsOfTheOptionWord) {
  start();
  // The low byte 0x05 holds flags 0 and 2. Switching on flag 5 adds 0x20, giving 0x25, while the
  // set bits above the low byte are dropped on leaving.
  stMobj* o = open(0, 0xFFFF0F05u, 1);
  ASSERT_TRUE(o);
  stMobj* c = enter(o);
  ASSERT_TRUE(c);
  press(MPAD_CROSS);  // row 0: flag 5 on
  back_to_screen(o);
  leave(o);
  EXPECT_EQ(g_gamedata[0].cockpitWord, 0x25u);
  EXPECT_EQ(g_gamedata[0].cockpitColor, 1);
}

TEST_F(Cockpit, CancellingTheCubeKeepsTheLastConfirmedColour) {
  start();
  stMobj* o = open(0, 0, 2);
  ASSERT_TRUE(o);
  press(MPAD_DOWN);
  ASSERT_EQ(sys(o)->cursor, 1);
  stMobj* c = enter(o);
  ASSERT_TRUE(c);
  // The index goes from 2 to 3 and is confirmed there, then two moves up take it to 1 unconfirmed.
  // Circle therefore has to bring back 3, not the 2 the screen was opened with.
  press(MPAD_DOWN);
  run(8);  // the cube's turn
  EXPECT_EQ(sys(o)->set[MCOCKPIT_COLOUR], 3);
  EXPECT_EQ(sys(o)->colour, s_tblCockpitColor[2]) << "moves alone do not change the display colour";
  press(MPAD_CROSS);
  EXPECT_EQ(sys(o)->colour, s_tblCockpitColor[3]);
  press(MPAD_UP);
  run(8);
  press(MPAD_UP);
  run(8);
  EXPECT_EQ(sys(o)->set[MCOCKPIT_COLOUR], 1);
  back_to_screen(o);
  EXPECT_EQ(sys(o)->set[MCOCKPIT_COLOUR], 3);
  EXPECT_EQ(sys(o)->colour, s_tblCockpitColor[3]);
  leave(o);
  EXPECT_EQ(g_gamedata[0].cockpitColor, 3);
}

TEST_F(Cockpit, StoredColourOutsideTheSevenIsShownWrapped) {
  start();
  // Seven colours make 9 wrap to 2. Negative values do not wrap: -3 gives 0 in the checks below,
  // where a wrap would give 4.
  stMobj* o = open(0, 0, 9);
  ASSERT_TRUE(o);
  EXPECT_EQ(sys(o)->colour, s_tblCockpitColor[2]);
  const uint32_t multiply = sys(o)->sprite[0].get()->as<stUnitSprite>()->multiply;
  EXPECT_EQ(multiply, s_tblCockpitColor[2]) << "coloured rows take the display colour";
  press(MPAD_DOWN);
  stMobj* c = enter(o);
  ASSERT_TRUE(c);
  EXPECT_EQ(sys(o)->set[MCOCKPIT_COLOUR], 2) << "the cube starts on the wrapped index";
  EXPECT_EQ(mcockpit_colour_index(-3), 0);
  EXPECT_EQ(mcockpit_colour_index(7), 0);
  EXPECT_EQ(mcockpit_colour_index(13), 6);
}

TEST_F(Cockpit, PanelBundleIsRegisteredWhileTheScreenRunsAndItsMemoryGivenBack) {
  const std::string bundle = packed_file({{7, menufix::menu_tm2(menufix::MenuTm2{0x13, 8, 8}), ""}});
  start({{MCOCKPIT_FILE, bundle}});
  // Taken after the boot and before the screen is created, so the later comparisons measure only
  // the memory the screen itself takes and gives back.
  uint8_t* workp = MenuWorkp;
  stMobj* o = open(0, 0, 0);
  ASSERT_TRUE(o);
  EXPECT_EQ(sys(o)->texRegistered, 1);
  EXPECT_NE(MenuTex_GetTexHeadSt(7), nullptr);
  EXPECT_GT(MenuWorkp.get(), workp);
  leave(o);
  EXPECT_EQ(MenuTex_GetTexHeadSt(7), nullptr);
  EXPECT_EQ(MenuWorkp.get(), workp);

  // Without the bundle the panel is made all the same, without pictures.
  TearDown();
  // The fixture is restarted by hand to get a second boot without the bundle inside one test. The
  // framework's own TearDown at the end then pairs with this SetUp. Objects from the first boot
  // are gone, so the pointer is assigned anew.
  SetUp();
  start();
  o = open(0, 0, 0);
  ASSERT_TRUE(o);
  EXPECT_EQ(sys(o)->texRegistered, 0);
  EXPECT_TRUE(sys(o)->panel);
  leave(o);
}

// Flag 6 switches between rows 1 and 2: row 1 shows with it on, row 2 with it off. Flag 0 is set
// midway to show that row 9 needs both flags.
TEST_F(Cockpit, PanelRowsFollowTheirFlags) {
  uint8_t set[MCOCKPIT_SETTINGS] = {};
  set[6] = 1;
  EXPECT_TRUE(mcockpit_row_shown(set, 1));
  EXPECT_FALSE(mcockpit_row_shown(set, 2)) << "energy row only without the speed flag";
  EXPECT_FALSE(mcockpit_row_shown(set, 9)) << "needs flags 6 and 0";
  set[0] = 1;
  EXPECT_TRUE(mcockpit_row_shown(set, 9));
  set[6] = 0;
  EXPECT_TRUE(mcockpit_row_shown(set, 2));
  EXPECT_TRUE(mcockpit_row_shown(set, 0));
  // The mask removes the top byte, so only the three colour bytes are compared. Each has 32 (0x20)
  // added, so 0xC27D4B comes from 0xA25D2B.
  EXPECT_EQ(mcockpit_cube_colour(3, 3) & 0xFFFFFFu, 0xC27D4Bu) << "colour 3 raised by 32";
  EXPECT_EQ(mcockpit_cube_colour(0, 2) & 0xFFu, 0xA8u) << "place 2 of colour 0 is colour 6";
}

}  // namespace
