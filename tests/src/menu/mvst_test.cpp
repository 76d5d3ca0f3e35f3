// The versus team screen: the team checks, the slot bytes written on confirm, and a console that
// follows the leader's messages through the scripted console-link peer.
#include "src/menu/mvst.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/link/link.h"
#include "src/link/tqlink.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mobj.h"
#include "src/menu/mpad.h"
#include "src/menu/mvs.h"
#include "src/menu/mvsg.h"
#include "tests/support/ilink_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"

namespace {

// The parent's work area: it begins with the situation-window slot.
gptr<StMvsSituation> g_parentSlot;

// The check returns 1 for a list that may go on and a negative code for a refusal. In mode 1 a
// choice gives team and rank together: 0 and 1 are leader and member of team 1, 2 and 3 those of
// team 2, so {0, 2, 2} fails with two leaders on team 2. In mode 2 a choice is just the team, and
// {0, 0} fails because team 2 is empty. An empty list gets -4, like an empty team 1.
TEST(TeamCheck, CodesForEachRefusal) {
  struct Case {
    int mode;
    std::vector<uint8_t> choices;
    int expect;
  };
  for (const Case& c : {
           Case{2, {0, 1}, 1},
           Case{2, {0, 0}, -5},          // dialog 200304
           Case{2, {1, 1}, -4},
           Case{2, {0, 0, 0, 1}, -6},    // 3 : 1, dialog 200305
           Case{2, {0, 1, 1, 1}, -7},
           Case{2, {}, -4},
           Case{1, {0, 2, 1}, 1},
           Case{1, {0, 1, 3}, -3},       // no leader of team 2, dialog 200302
           Case{1, {1, 2, 3}, -2},
           Case{1, {0, 2, 2}, -1},
           Case{0, {0, 0, 0}, 1},
       }) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " n " << c.choices.size());
    EXPECT_EQ(__MVST_EnableTeamNext(c.choices.data(), int(c.choices.size()), c.mode), c.expect);
  }
}

// Each test opens the screen through open(), steps it frame by frame and reads the result from the
// global play_info, which is zeroed before and after so that nothing carries over.
class TeamScreen : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    std::vector<menufix::StrEntry> texts;
    // Each text contains its own message number, so dialog_text_is can tell which refusal was
    // shown.
    for (int code = 1; code <= 7; ++code) {
      const std::string t = "TEAMS " + std::to_string(MVST_MSG_BASE + code);
      texts.push_back({uint32_t(MVST_MSG_BASE + code), "T", t, "T", t});
    }
    texts.push_back({uint32_t(MVST_MSG_CONSOLE_LOST), "LOST", "CONSOLE LOST", "LOST", "CONSOLE LOST"});
    texts.push_back({999999, "-", "-", "-", "-"});  // the table's last bytes are copied by words only
    boot({{4005, menufix::string_table(texts)}});
    hold_first_screen();
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    play_info.consoles = 1;
    g_parentSlot = nullptr;
    workp_ = MenuWorkp;
    link_state_reset(&g_linkState);
    tqlnk_InitLinkMode();
  }
  void TearDown() override {
    ilink_peer_remove();
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    MenuDriverTest::TearDown();
  }
  static StMvst& w(stMobj* o) { return *o->as<StMvst>(); }
  // Gives pad 0 one frame of input. hold has one entry per button, while repeat packs eight
  // buttons into a byte: button 13 would set repeat[1] to 0x20.
  void press(int button) {
    stMPad pads[2] = {};
    pads[0].hold[button] = 1;
    pads[0].repeat[button >> 3] = uint8_t(1 << (button & 7));
    frame(pads);
  }
  // The test comes before each frame, so no frame runs if the screen is already there; the check
  // after the loop covers the last frame.
  bool run_to(stMobj* o, void (*play)(stMobj*), int limit = 100) {
    for (int i = 0; i < limit; ++i) {
      if (o->play.get() == play) return true;
      frame();
    }
    return o->play.get() == play;
  }
  stMobj* open(int mode, int players, int coms) {
    play_info.teamMode = uint8_t(mode);
    play_info.players = int8_t(players);
    play_info.coms = int8_t(coms);
    stMobj* o = DF_MVST_NewSystem(nullptr, &play_info, &g_parentSlot);
    EXPECT_NE(o, nullptr);
    EXPECT_TRUE(run_to(o, __PlayVsTeamSetup));
    return o;
  }
  bool dialog_text_is(const std::string& t) {
    return DlgMng.kind == 5 && DlgMng.text && std::string(DlgMng.text.get()) == t;
  }
  void close_dialog() {
    for (int i = 0; i < 60 && DlgMng.state != MDLG_STABLE; ++i) frame();
    DF_MDIALOG_Close();
  }
  // The two pointers are taken as a range, so the vector holds the four slot bytes.
  std::vector<uint8_t> slot_bytes() const { return {play_info.slotByte, play_info.slotByte + 4}; }
  uint8_t* workp_ = nullptr;
};

TEST_F(TeamScreen, ARefusedTeamShowsItsDialogAndAValidOneWritesTheSlotBytes) {
  // Two players, team mode 2: 0, 1 by default; 0, 0 is refused.
  stMobj* o = open(2, 2, 0);
  EXPECT_EQ(w(o).choice[0], 0);
  EXPECT_EQ(w(o).choice[1], 1);
  press(MPAD_DOWN);
  press(MPAD_LEFT);
  EXPECT_EQ(w(o).choice[1], 0);
  press(MPAD_DOWN);
  EXPECT_EQ(w(o).row, 2) << "the OK row";
  press(MPAD_CROSS);
  EXPECT_TRUE(dialog_text_is("TEAMS 200304"));
  close_dialog();
  ASSERT_TRUE(run_to(o, __PlayVsTeamSetup, 30)) << "the screen stays";
  EXPECT_EQ(play_info.slotByte[1], 0) << "nothing written yet";
  // The cursor is still on the OK row after the refusal: up to row 1, its choice back to 1, then
  // down to OK again.
  press(MPAD_UP);
  press(MPAD_RIGHT);
  press(MPAD_DOWN);
  press(MPAD_CROSS);
  ASSERT_TRUE(run_to(o, __PlayVsTeamDispatch, 30));
  // The low hex digit is the team, counted from 1, and the high digit marks its leader.
  EXPECT_EQ(slot_bytes(), (std::vector<uint8_t>{0x11, 0x12, 0, 0})) << "the first of each team leads";
  ASSERT_NE(w(o).child, nullptr);
  EXPECT_EQ(w(o).child->play.get(), __PlayRKSetupSystemFadeIn) << "the mech set-up opens";
  EXPECT_EQ(g_parentSlot.get(), nullptr) << "the leader deletes the situation window";
  EXPECT_EQ(w(o).child->as<StMvsg>()->savedWorkp.get(), workp_) << "and gives its memory back first";
}

// In mode 1 the choices 0, 1, 2, 3 are written as 0x11, 0x01, 0x12, 0x02. Mode 2 has no choice of
// leader, so the first mech of each team gets the mark. Slots past the last mech stay 0.
TEST_F(TeamScreen, SlotBytesOfBothTeamModes) {
  struct Case {
    int mode, players, coms;
    std::vector<uint8_t> bytes;
  };
  for (const Case& c : {Case{1, 2, 1, {0x11, 0x12, 0x01, 0}},   // defaults 0, 2, 1
                        Case{1, 1, 3, {0x11, 0x12, 0x01, 0x02}},  // 0, 2, 1, 3
                        Case{2, 2, 2, {0x11, 0x12, 0x01, 0x02}}}) {
    SCOPED_TRACE(c.mode);
    stMobj* o = open(c.mode, c.players, c.coms);
    // The OK row comes after the last mech: 2 players and 1 COM put it at row 3.
    w(o).row = int8_t(c.players + c.coms);
    press(MPAD_CROSS);
    ASSERT_TRUE(run_to(o, __PlayVsTeamDispatch, 30));
    EXPECT_EQ(slot_bytes(), c.bytes);
    MobjRequestDelete(o);
    frame();
  }
}

TEST_F(TeamScreen, AnotherConsoleFollowsTheLeaderAndDropsChoicesOutOfRange) {
  ilink_peer_install();
  g_ilinkPeer.connected = 1;
  g_ilinkPeer.index = 1;
  play_info.consoles = 2;
  play_info.consoleIndex = 1;
  stMobj* o = open(1, 2, 1);
  EXPECT_EQ(w(o).leader, 0);
  press(MPAD_RIGHT);
  EXPECT_EQ(w(o).choice[0], 0) << "only the leader edits";
  ilink_peer_message(0, 2, 15, {1, 3});
  frame();
  EXPECT_EQ(w(o).choice[1], 3);
  LogCapture log;
  // Message 2/15 carries a mech and its choice. 7 is not a choice, so mech 1 keeps its 3, and each
  // dropped message must leave one log line.
  ilink_peer_message(0, 2, 15, {1, 7});
  ilink_peer_message(0, 2, 15, {3, 0});  // no fourth mech in this battle
  frame();
  EXPECT_EQ(w(o).choice[1], 3);
  EXPECT_EQ(w(o).choice[3], 3) << "untouched default";
  EXPECT_EQ(log.starting("mvst: team choice").size(), 2u);
  ilink_peer_message(0, 2, 15, {1, 1});
  ilink_peer_message(0, 2, 15, {2, 3});
  // Message 2/1 sends the follower on. Its choices are now 0, 1, 3, a list that the team check
  // answers with -3, so here the leader's message decides and not the check.
  ilink_peer_message(0, 2, 1);
  ASSERT_TRUE(run_to(o, __PlayVsTeamDispatch, 30));
  EXPECT_EQ(slot_bytes(), (std::vector<uint8_t>{0x11, 0x01, 0x02, 0}));
  ASSERT_NE(w(o).child, nullptr);
  EXPECT_EQ(w(o).child->play.get(), __PlayRKSetupSystemFadeIn) << "the mech set-up opens";
  EXPECT_NE(g_parentSlot.get(), nullptr) << "a following console keeps the situation window";
}

TEST_F(TeamScreen, ALostConsoleStopsTheLinkAndAbandonsTheForm) {
  ilink_peer_install();
  g_ilinkPeer.connected = 1;
  play_info.consoles = 2;
  stMobj* o = open(2, 2, 0);
  g_ilinkPeer.connected = 0;
  frame();
  frame();  // the dialog shows its whole text
  EXPECT_TRUE(dialog_text_is("CONSOLE LOST"));
  EXPECT_EQ(ilink_peer_calls_of({"Destroy"}), (std::vector<std::string>{"Destroy"}));
  // The state must still be 0 while the dialog is up; it becomes 255 after the dialog has closed.
  EXPECT_EQ(play_info.state, 0);
  close_dialog();
  for (int i = 0; i < 60 && o->state != MOBJ_FINISHED; ++i) frame();
  EXPECT_EQ(o->state, MOBJ_FINISHED);
  EXPECT_EQ(play_info.state, 255);
  EXPECT_EQ(w(o).child.get(), nullptr) << "no child screen";
}

}  // namespace
