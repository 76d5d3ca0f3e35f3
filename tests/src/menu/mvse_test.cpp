// The versus entry screen on the booted menu with scripted pads: one console, and linked consoles
// through the scripted peer behind the console-link operation table.
#include "src/menu/mvse.h"
#include "src/menu/mvsw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/link/link.h"
#include "src/link/tqlink.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mobj.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mvs.h"
#include "src/menu/mvss.h"
#include "tests/support/ilink_peer.h"
#include "tests/support/layout_file.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"

namespace {

using layoutfix::Item;

// Drives the entry screen frame by frame with scripted pads. Linked cases replace the console link
// by g_ilinkPeer, whose fields a test sets between frames to play the other consoles, and whose
// recorded calls show how the link was opened and closed.
class EntryScreen : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    boot({{4005, menufix::string_table({{uint32_t(MVSE_MSG_LINK_ERROR), "LINK", "LINK LOST", "LINK", "LINK LOST"},
                                        {uint32_t(MVSE_MSG_BAD_ADDRESS), "ADDR", "BAD ADDRESS", "ADDR", "BAD ADDRESS"}})}});
    hold_first_screen();
    layoutfix::Record items, wait;
    // A row consists of three named layout entries, 40 below the row before. Rows exist up to the
    // maximum number of items, so a missing sprite means that the screen did not create it.
    for (int i = 0; i < MVSE_MAX_ITEMS; ++i) {
      items.items.push_back(Item{"ita_" + std::to_string(i), 0, 100, 100 + 40 * i});
      items.items.push_back(Item{"parts20b_" + std::to_string(i), 0, 300, 100 + 40 * i});
      items.items.push_back(Item{"parts10_" + std::to_string(i), 0, 90, 95 + 40 * i});
    }
    items.units = {layoutfix::numbered_unit(1)};
    wait.items.push_back(Item{"parts20a_0", 0, 200, 200});
    wait.units = {layoutfix::numbered_unit(1)};
    layout_ = std::make_unique<layoutfix::Installed>(
        std::map<uint16_t, layoutfix::Record>{{MVSE_LAYOUT, items}, {MVSE_WAIT_LAYOUT, wait}});
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    workp_ = MenuWorkp;
    link_state_reset(&g_linkState);
  }
  void TearDown() override {
    // The scripted peer goes first, so the base class shuts the menu down without it. Tests with
    // one console never installed it, so removing it must also work then.
    ilink_peer_remove();
    layout_.reset();
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    MenuDriverTest::TearDown();
  }
  static StMvse& w(stMobj* o) { return *o->as<StMvse>(); }
  void press(int button) {
    stMPad pads[2] = {};
    pads[0].hold[button] = 1;
    // The repeat state is a bit field: the byte is button / 8 and the bit is button % 8. Button
    // 14, for example, sets bit 6 of byte 1, which is 0x40.
    pads[0].repeat[button >> 3] = uint8_t(1 << (button & 7));
    frame(pads);
  }
  // Frames until the screen plays `play` (at most limit); whether it got there.
  bool run_to(stMobj* o, void (*play)(stMobj*), int limit = 200) {
    for (int i = 0; i < limit; ++i) {
      if (o->play.get() == play) return true;
      frame();
    }
    return o->play.get() == play;
  }
  static std::string text(const gptr<stMobj>& s) {
    stMobj* o = s;
    return o && o->as<stMobjString>()->text ? std::string(o->as<stMobjString>()->text.get()) : "<none>";
  }
  static std::vector<std::string> tags(StMvse& e) {
    std::vector<std::string> v;
    for (int k = 0; k < e.consoles; ++k) v.push_back(text(e.tag[k]));
    return v;
  }
  // A linked lobby (console link) with the scripted peer, opened fresh.
  stMobj* open_linked(int others, int index) {
    ilink_peer_install();
    g_ilinkPeer.connected = others;
    g_ilinkPeer.index = index;
    play_info.lobbyState = 4;
    return DF_MVSE_NewSystem(nullptr, 0);
  }
  bool dialog_text_is(const char* t) { return DlgMng.kind == 5 && DlgMng.text && std::string(DlgMng.text.get()) == t; }
  // The dialog is closed only after it has become stable, with at most 60 frames of waiting.
  void close_dialog() {
    for (int i = 0; i < 60 && DlgMng.state != MDLG_STABLE; ++i) frame();
    DF_MDIALOG_Close();
  }
  std::unique_ptr<layoutfix::Installed> layout_;
  uint8_t* workp_ = nullptr;
};

TEST_F(EntryScreen, OneConsoleWritesTheFormAndOpensTheRules) {
  struct Case {
    int down;
    int players, split;
    const char* tag;
  };
  // One console offers two items, so pressing down twice wraps back to the first one and gives the
  // same form as not pressing at all.
  for (const Case& c : {Case{0, 1, 0, "1P"}, Case{1, 2, 1, "1P&2P"}, Case{2, 1, 0, "1P"}}) {
    SCOPED_TRACE(c.down);
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    // Set after the clearing and before the screen is created: creation fills in a fresh form but
    // has to leave this value alone.
    play_info.lobbyState = 3;
    tqlnk_InitLinkMode();
    stMobj* o = DF_MVSE_NewSystem(nullptr, 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(play_info.minutes, 5);
    EXPECT_EQ(play_info.comPilot[3], MVS_DEFAULT_PILOT);
    EXPECT_EQ(play_info.lobbyState, 3) << "the lobby state survives the fresh form";
    ASSERT_TRUE(run_to(o, __PlayVsEnterSystem));
    StMvse& e = w(o);
    EXPECT_EQ(e.items, 2);
    EXPECT_EQ(text(e.itemText[0]), "1PLAYER  FULL SCREEN");
    EXPECT_EQ(text(e.itemText[1]), "2PLAYERS  SPLIT SCREEN");
    EXPECT_EQ(e.itemSprite[2].get(), nullptr);
    ASSERT_NE(vs_rk_info[3].smallEmblem.get(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(vs_rk_info[3].smallEmblem.get()) % 16, 0u);
    for (int i = 0; i < c.down; ++i) {
      press(MPAD_DOWN);
      frame();
    }
    EXPECT_EQ(tags(e), (std::vector<std::string>{c.tag}));
    press(MPAD_CROSS);
    ASSERT_TRUE(run_to(o, __PlayVsEnterDispatch));
    EXPECT_EQ(play_info.players, c.players);
    EXPECT_EQ(play_info.split, c.split);
    EXPECT_EQ(play_info.consoles, 1);
    EXPECT_EQ(play_info.consoleIndex, 0);
    EXPECT_EQ(play_info.liveMonitor, 0);
    stMobj* rules = e.child;
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->play.get(), __PlayVsSetUpSystemFadeIn);
    EXPECT_EQ(rules->as<StMvss>()->resume, 0);
    // Both screens are removed before the next case, so that the rules screen of this one does not
    // go on running beside the new entry screen.
    MobjRequestDelete(rules);
    MobjRequestDelete(o);
    frame();
  }
}

TEST_F(EntryScreen, CancelLeavesAnOpenFormAndGivesItsMemoryBack) {
  play_info.lobbyState = 3;
  // Marks the form as open, so that the 0 checked below shows that leaving reset it.
  play_info.state = 1;
  tqlnk_InitLinkMode();
  stMobj* o = DF_MVSE_NewSystem(nullptr, 0);
  ASSERT_TRUE(run_to(o, __PlayVsEnterSystem));
  press(MPAD_CIRCLE);
  for (int i = 0; i < 20 && o->state != MOBJ_FINISHED; ++i) frame();
  EXPECT_EQ(o->state, MOBJ_FINISHED);
  EXPECT_EQ(w(o).leaveCode, MVSE_LEAVE_CANCEL);
  EXPECT_EQ(play_info.state, 0);
  EXPECT_EQ(vs_rk_info[0].smallEmblem.get(), nullptr) << "the emblem block was freed";
  // The work pointer must be back where SetUp found it, so leaving gives back the screen's work
  // memory as well as the emblem block.
  EXPECT_EQ(MenuWorkp.get(), workp_);
  EXPECT_EQ(w(o).child.get(), nullptr) << "no child screen";
}

TEST_F(EntryScreen, ResumeOnOneConsoleGoesStraightToTheRules) {
  play_info.lobbyState = 3;
  play_info.consoles = 1;
  play_info.players = 2;
  play_info.split = 1;
  // Differs from the default of 5 minutes, so it shows whether the resume flag kept the form or a
  // fresh one was written over it.
  play_info.minutes = 9;
  tqlnk_InitLinkMode();
  stMobj* o = DF_MVSE_NewSystem(nullptr, 1);
  ASSERT_TRUE(run_to(o, __PlayVsEnterDispatch));
  EXPECT_EQ(w(o).itemSprite[0].get(), nullptr) << "no choice is shown";
  EXPECT_EQ(play_info.minutes, 9) << "the form is kept";
  EXPECT_EQ(play_info.players, 2);
  stMobj* rules = w(o).child;
  ASSERT_NE(rules, nullptr);
  EXPECT_EQ(rules->play.get(), __PlayVsSetUpSystemFadeIn);
  EXPECT_EQ(rules->as<StMvss>()->resume, 1);
}

TEST_F(EntryScreen, ThreeConsolesWithTheFirstItemMakeTheLastOneWatch) {
  stMobj* o = open_linked(2, 2);
  EXPECT_EQ(ilink_peer_calls_of({"Init", "SyncInit", "Start"}),
            (std::vector<std::string>{"Init", "SyncInit 5 8", "Start"}));
  // The screen first lays itself out before the console count is known. When the link reports the
  // count it starts again from its fade-in, so the choice has to be reached twice before the items
  // can be trusted to match the lobby.
  ASSERT_TRUE(run_to(o, __PlayVsEnterSystem));
  frame();  // the link reports three consoles: the screen lays itself out again
  ASSERT_TRUE(run_to(o, __PlayVsEnterSystem));
  StMvse& e = w(o);
  EXPECT_EQ(e.consoles, 3);
  EXPECT_EQ(e.chooser, 0);
  EXPECT_NE(e.waitText.get(), nullptr);
  g_ilinkPeer.leaderItem = 0;
  frame();
  // The first item gives one player to each of two consoles, so the third has none left and
  // watches.
  EXPECT_EQ(tags(e), (std::vector<std::string>{"1P", "2P", "LIVE"}));
  g_ilinkPeer.force = 2;
  // Forgets the calls made while opening, so the list below covers only the change from the lobby
  // link to the battle link.
  g_ilinkPeer.calls.clear();
  frame();
  ASSERT_EQ(o->play.get(), __PlayVsEnterSystemWaitSync);
  // The screen waits in its synchronisation step until the link reports success, which is played
  // here by a check value of 1.
  g_ilinkPeer.check = 1;
  ASSERT_TRUE(run_to(o, __PlayVsEnterDispatch));
  // Destroy is part of the filter but not of the expected list: the link is stopped and started
  // again with other SyncInit values, and must not be destroyed in between.
  EXPECT_EQ(ilink_peer_calls_of({"SyncStop", "SyncTerm", "Stop", "Term", "Destroy", "Init", "SyncInit", "Start"}),
            (std::vector<std::string>{"SyncStop", "SyncTerm", "Stop", "Term", "Init", "SyncInit 2 4", "Start"}));
  EXPECT_EQ(play_info.liveMonitor, 1);
  EXPECT_EQ(play_info.players, 2);
  EXPECT_EQ(play_info.split, 0);
  EXPECT_EQ(play_info.consoles, 3);
  EXPECT_EQ(play_info.consoleIndex, 2);
  EXPECT_EQ(mvse_onlook(), 1);
  EXPECT_EQ(link_current()->mng.onLook, 1);
  ASSERT_NE(e.child.get(), nullptr);
  EXPECT_EQ(e.child->play.get(), __PlayVsWaitSystemFadeIn) << "not the leader: the first wait screen";
}

TEST_F(EntryScreen, AFollowerTakesTheLeadersItemAndDropsOneOutOfRange) {
  stMobj* o = open_linked(1, 1);
  ASSERT_TRUE(run_to(o, __PlayVsEnterSystem));
  frame();
  ASSERT_TRUE(run_to(o, __PlayVsEnterSystem));
  StMvse& e = w(o);
  ASSERT_EQ(e.consoles, 2);
  // Item 2 on two consoles means four players with split screens, so both consoles get two
  // players.
  g_ilinkPeer.leaderItem = 2;
  frame();
  EXPECT_EQ(e.cursor, 2);
  EXPECT_EQ(tags(e), (std::vector<std::string>{"1P&2P", "3P&4P"}));
  // With -1 the peer offers no item, which leaves the pad as the only thing that could move the
  // cursor.
  g_ilinkPeer.leaderItem = -1;
  press(MPAD_DOWN);
  frame();
  EXPECT_EQ(e.cursor, 2) << "its own pad does not move the cursor";
  LogCapture log;
  g_ilinkPeer.leaderItem = 9;
  frame();
  EXPECT_EQ(e.cursor, 2);
  // Exactly one log line is expected, and the cursor keeps the last valid item, 2.
  EXPECT_EQ(log.starting("mvse: player count item 9 from the link outside 0..2, dropped").size(), 1u);
  // A count this large is refused in the same way: it is logged once and the screen goes on with
  // two consoles.
  g_ilinkPeer.connected = 8;
  frame();
  EXPECT_EQ(e.consoles, 2);
  EXPECT_EQ(log.starting("mvse: console count 8").size(), 1u);
}

TEST_F(EntryScreen, LinkErrorsShowTheDialogAndAbandonTheForm) {
  struct Case {
    const char* what;
    int others;
    int check, force;
  };
  // The first case fails although another console is present, because the link check is negative.
  // The second has a working link, but the choice is forced while this console is still alone.
  for (const Case& c : {Case{"check below 0", 1, -1, 0}, Case{"forced with one console", 0, 0, 2}}) {
    SCOPED_TRACE(c.what);
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    stMobj* o = open_linked(c.others, 0);
    ASSERT_TRUE(run_to(o, __PlayVsEnterSystem));
    g_ilinkPeer.calls.clear();
    g_ilinkPeer.check = c.check;
    g_ilinkPeer.force = c.force;
    frame();
    EXPECT_EQ(o->play.get(), __PlayVsEnterDispatch);
    EXPECT_TRUE(dialog_text_is("LINK LOST"));
    EXPECT_EQ(w(o).leaveCode, MVSE_LEAVE_LINK_ERROR);
    // Here the link is destroyed as well, unlike the restart after a successful choice, because
    // nothing will use it again.
    EXPECT_EQ(ilink_peer_calls_of({"SyncStop", "SyncTerm", "Stop", "Term", "Destroy"}),
              (std::vector<std::string>{"SyncStop", "SyncTerm", "Stop", "Term", "Destroy"}));
    EXPECT_EQ(play_info.state, 0) << "until the dialog is closed";
    // The form is abandoned only after the player has closed the dialog: its state stays 0 until
    // then and becomes 255 before the screen finishes.
    close_dialog();
    for (int i = 0; i < 60 && o->state != MOBJ_FINISHED; ++i) frame();
    EXPECT_EQ(play_info.state, 255);
    EXPECT_EQ(o->state, MOBJ_FINISHED);
    EXPECT_EQ(w(o).child.get(), nullptr) << "no child screen";
    ilink_peer_remove();
  }
}

TEST_F(EntryScreen, LinkTimeOuts) {
  // Back from a battle, the link must confirm within 600 frames.
  ilink_peer_install();
  // The form is filled by hand and the screen opened with the resume flag, as after a battle.
  // open_linked always asks for a fresh lobby and would not reach this wait.
  play_info.lobbyState = 4;
  play_info.consoles = 2;
  play_info.players = 2;
  stMobj* o = DF_MVSE_NewSystem(nullptr, 1);
  // The 400 frames lie inside the limit of 600, and the up to 300 frames of the next wait carry
  // the count past it. The screen must therefore still wait here and give up there.
  for (int i = 0; i < 400; ++i) frame();
  EXPECT_EQ(o->play.get(), __PlayVsEnterSystemFadeIn) << "still waiting";
  ASSERT_TRUE(run_to(o, __PlayVsEnterDispatch, 300));
  EXPECT_TRUE(dialog_text_is("LINK LOST"));
  // The screen is removed before its dialog is closed, so it cannot react to the closing. The
  // frames after that let the dialog go away before the second half starts.
  MobjRequestDelete(o);
  frame();
  close_dialog();
  for (int i = 0; i < 20; ++i) frame();
  // Once the count is decided, every console must be synchronised within 300 frames.
  std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
  o = open_linked(1, 1);
  ASSERT_TRUE(run_to(o, __PlayVsEnterSystem));
  frame();  // laid out again for two consoles
  ASSERT_TRUE(run_to(o, __PlayVsEnterSystem));
  g_ilinkPeer.leaderItem = 0;
  g_ilinkPeer.force = 2;
  ASSERT_TRUE(run_to(o, __PlayVsEnterSystemWaitSync, 80));
  // No success is ever reported, so the wait must still hold after 290 frames and end within the
  // 20 that follow, around the limit of 300.
  for (int i = 0; i < 290; ++i) frame();
  EXPECT_EQ(o->play.get(), __PlayVsEnterSystemWaitSync);
  ASSERT_TRUE(run_to(o, __PlayVsEnterDispatch, 20));
  EXPECT_TRUE(dialog_text_is("LINK LOST"));
}

TEST_F(EntryScreen, ABackedOutChildRestartsTheLobby) {
  play_info.lobbyState = 3;
  tqlnk_InitLinkMode();
  stMobj* o = DF_MVSE_NewSystem(nullptr, 0);
  ASSERT_TRUE(run_to(o, __PlayVsEnterSystem));
  // Picks the second item, so that the player count and the cursor are not at their starting
  // values when the lobby restarts.
  press(MPAD_DOWN);
  frame();
  press(MPAD_CROSS);
  ASSERT_TRUE(run_to(o, __PlayVsEnterDispatch));
  stMobj* rules = w(o).child;
  ASSERT_NE(rules, nullptr);
  // The rules screen must have finished its fade-in before it is sent the button that backs out.
  ASSERT_TRUE(run_to(rules, __PlayVsSetUpSystem));
  press(MPAD_CIRCLE);  // the rules screen backs out
  ASSERT_TRUE(run_to(o, __PlayVsEnterSystemFadeIn, 60));
  EXPECT_EQ(o->play.get(), __PlayVsEnterSystemFadeIn);
  EXPECT_EQ(play_info.players, 0) << "the form is cleared again";
  EXPECT_EQ(play_info.minutes, 5);
  // A restart goes on using the emblem block, while leaving the lobby frees it.
  EXPECT_NE(vs_rk_info[0].smallEmblem.get(), nullptr) << "the emblem buffers are kept";
  ASSERT_TRUE(run_to(o, __PlayVsEnterSystem));
  // The cursor is back at the first item, although the second was chosen before.
  EXPECT_EQ(w(o).cursor, 0);
  EXPECT_EQ(w(o).items, 2);
}

TEST_F(EntryScreen, ItemAndTagTexts) {
  char t[48];
  __MVSE_ItemText(t, sizeof t, 2, 2);
  EXPECT_STREQ(t, "4PLAYERS  SPLIT SCREEN");
  __MVSE_ItemText(t, sizeof t, 4, 1);
  EXPECT_STREQ(t, "4PLAYERS  FULL SCREEN");
  // The arguments are the console count, the item and the console. Two consoles with the second
  // item have three players, so console 1 shows player 3 and a watching half. The situation window
  // names only "3P" for the same lobby.
  EXPECT_STREQ(__MVSE_TagText(2, 1, 1), "3P&LIVE");
  // Five consoles have only the first item, and the last of them watches. Combinations without an
  // item give an empty text.
  EXPECT_STREQ(__MVSE_TagText(5, 0, 4), "LIVE");
  EXPECT_STREQ(__MVSE_TagText(5, 1, 0), "") << "no second item with five consoles";
  EXPECT_STREQ(__MVSE_TagText(6, 0, 0), "");
}

}  // namespace
