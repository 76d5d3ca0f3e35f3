// The versus mech set-up screen: the OK checks, the cells a console may open, the tallies shown,
// the children it opens and the start, on one console and against the scripted console-link peer.
#include "src/menu/mvsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "src/link/link.h"
#include "src/link/tqlink.h"
#include "src/main/gamedata.h"
#include "src/main/playerinfo.h"
#include "src/main/sortie.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mgarage.h"
#include "src/menu/mmanage.h"
#include "src/menu/mobj.h"
#include "src/menu/mpad.h"
#include "src/menu/mpart.h"
#include "src/menu/mranking.h"
#include "src/menu/mvs.h"
#include "src/menu/unitsprite.h"
#include "tests/support/ilink_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"
#include "tests/support/part_catalogue.h"

namespace {

// Stands in for the parent's window slot. Its address goes to DF_MVSG_NewSystem, and SetUp and
// drop() null it so that a screen never starts with what an earlier one left there.
gptr<StMvsSituation> g_parentSlot;

// The buffer has room for three digits and the terminator, which is why a tally is clamped at both
// ends: 1500 becomes "999" and -3 becomes "0".
TEST(MechSetupCounts, ClampedToThreeDigits) {
  struct Case {
    int count;
    const char* text;
  };
  for (const Case& c : {Case{0, "0"}, Case{4, "4"}, Case{999, "999"}, Case{1500, "999"}, Case{-3, "0"}}) {
    // Filled with letters so that a missing terminator shows: after "0" is written, t[1] must have
    // been set to zero or the comparison reads "0xx".
    char t[4] = {'x', 'x', 'x', 'x'};
    mvsg_count_text(t, c.count);
    EXPECT_STREQ(t, c.text) << c.count;
  }
}

// Boots the menu with a string table, a small part catalogue and a cleared versus form. A test
// calls open() to get the screen as far as its playing function, drives it with press() and
// frame(), and calls drop() when it needs another screen afterwards.
class MechSetup : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    std::vector<menufix::StrEntry> texts;
    // Every text is "MSG " plus its id, so a test can tell from the dialog which message was
    // raised. The last id is the name of COM pilot 7: names are looked up at 500099 plus the pilot
    // number.
    for (int id : {MVSG_MSG_BUSY + 1, MVSG_MSG_LINK_ERROR, MVSG_MSG_INCOMPLETE, MVSG_MSG_NO_COM, MVSG_MSG_COM_RESET,
                   500099 + 7}) {  // by id
      const std::string t = "MSG " + std::to_string(id);
      texts.push_back({uint32_t(id), "T", t, "T", t});
    }
    texts.push_back({999999, "-", "-", "-", "-"});
    boot({{4005, menufix::string_table(texts)}});
    hold_first_screen();
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    std::memset(static_cast<void*>(vs_rk_info), 0, sizeof vs_rk_info);
    play_info.consoles = 1;
    play_info.stage = 3;  // a stage that takes COMs
    g_parentSlot = nullptr;
    // Taken after the boot, so it marks the menu work memory as it stands before a screen is
    // opened. drop() winds back to it, and tests compare against it to see that a screen returned
    // its memory.
    workp_ = MenuWorkp;
    link_state_reset(&g_linkState);
    tqlnk_InitLinkMode();
    PlayerInfo_Init();
    catalogue_.remap();
    // Runs after PlayerInfo_Init, so these parts are what the screen finds. Legs 3 without a
    // booster pass the OK check, so tests start with mechs that can be confirmed.
    for (int p = 0; p < 2; ++p) complete_mech(p, 3, 0);
  }
  void TearDown() override {
    ilink_peer_remove();
    DF_MPART_Reset();
    PlayerInfo_Init();
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    MenuDriverTest::TearDown();
  }
  // Adds two legs to kind 3 for the booster rule: part 3 is of category 13, which goes without a
  // booster, and part 5 is of category 9, which needs one. The part numbers are what
  // complete_mech() takes as legs.
  static std::map<int, std::vector<catfix::Part>> kinds() {
    auto k = catfix::small_catalogue();
    k[3].push_back(catfix::Part{3, "LEGS-13", 13});
    k[3].push_back(catfix::Part{5, "LEGS-9", 9});
    return k;
  }
  // Writes to the assembly of the player's current ranking number. All eight parts are set to 1
  // first, then the legs (index 3) and booster (index 4) are replaced; booster 0 means none is
  // fitted.
  static void complete_mech(int p, int legs, int booster) {
    StAssemblyInfo* a = PlayerInfo_GetAssemblyInfo(p, PlayerInfo_GetCurrentRkNo(p));
    for (int i = 0; i < 8; ++i) a->parts[i] = 1;
    a->parts[3] = uint16_t(legs);
    a->parts[4] = uint16_t(booster);
  }
  static StMvsg& w(stMobj* o) { return *o->as<StMvsg>(); }
  // Holds the button for a single frame. hold has one entry per button while repeat is a bit mask,
  // so a button numbered 10 would set bit 2 of byte 1. The next frame() without pads counts as the
  // release.
  void press(int button, int padNo = 0) {
    stMPad pads[2] = {};
    pads[padNo].hold[button] = 1;
    pads[padNo].repeat[button >> 3] = uint8_t(1 << (button & 7));
    frame(pads);
  }
  // Checks before it steps, so a screen already in the wanted function costs no frame; one last
  // check follows the final frame.
  bool run_to(stMobj* o, void (*play)(stMobj*), int limit = 100) {
    for (int i = 0; i < limit; ++i) {
      if (o->play.get() == play) return true;
      frame();
    }
    return o->play.get() == play;
  }
  // The form is filled in before the screen is created, because the cells are built from its
  // player and COM counts. Split, console count and slot flags are left as the test set them.
  stMobj* open(int players, int coms) {
    play_info.players = int8_t(players);
    play_info.coms = int8_t(coms);
    for (int j = 0; j < coms; ++j) play_info.comPilot[j] = 1;
    stMobj* o = DF_MVSG_NewSystem(nullptr, &play_info, &g_parentSlot);
    EXPECT_NE(o, nullptr);
    EXPECT_TRUE(run_to(o, __PlayRKSetupSystem));
    return o;
  }
  // The screen deleted and the menu work and the parent's window slot as they were.
  void drop(stMobj* o) {
    // Deletion is a request that a frame carries out, so the frame has to run before the work
    // pointer is wound back over the screen's memory.
    MobjRequestDelete(o);
    frame();
    MenuWorkp = workp_;
    g_parentSlot = nullptr;
  }
  // OK is the last selectable cell: with a player, a COM and OK the count is 3 and the cursor goes
  // to 2. Setting it directly spares the cursor travel.
  void to_ok(stMobj* o) { w(o).cursor = int8_t(w(o).selectableCount - 1); }
  bool dialog_text_is(const std::string& t) {
    return DlgMng.kind == 5 && DlgMng.text && std::string(DlgMng.text.get()) == t;
  }
  // Gives the dialog up to 60 frames to settle before closing it.
  void close_dialog() {
    for (int i = 0; i < 60 && DlgMng.state != MDLG_STABLE; ++i) frame();
    DF_MDIALOG_Close();
  }
  uint8_t* workp_ = nullptr;
  catfix::Image catalogue_{catfix::catalogue_file(kinds())};
};

TEST_F(MechSetup, OkChecksTheLocalMechsAndTheNoComStage) {
  struct Case {
    int legs, booster, computer, noComStage;
    const char* dialog;  // null: accepted
  };
  // Legs 5 without a booster are refused with 200402 and pass once booster 1 is fitted. With the
  // computer flag the missing booster no longer matters, but a stage without COMs then refuses
  // with 200405.
  for (const Case& c : {Case{3, 0, 0, 0, nullptr},  // no booster on legs of category 13
                        Case{5, 0, 0, 0, "MSG 200402"}, Case{5, 1, 0, 0, nullptr},
                        Case{5, 0, 1, 1, "MSG 200405"},  // flagged: not checked, but refused there
                        Case{3, 1, 1, 0, nullptr}}) {
    SCOPED_TRACE(::testing::Message() << c.legs << " " << c.booster << " " << c.computer);
    // An accepted case leaves the form's state at 1, so the form is cleared before the next one
    // opens.
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    play_info.consoles = 1;
    // Turns a map id from the no-COM list into its stage index: the distance from the start of
    // mvsg_map_id to the matching entry. Stage 3 is used for the other cases.
    play_info.stage = uint8_t(c.noComStage ? std::find(mvsg_map_id, mvsg_map_id + 23, mvs_noc_id[0]) - mvsg_map_id
                                           : 3);
    play_info.slotFlags[0] = uint8_t(c.computer);
    complete_mech(0, c.legs, c.booster);
    stMobj* o = open(1, 0);
    to_ok(o);
    press(MPAD_CROSS);
    if (c.dialog) {
      EXPECT_TRUE(dialog_text_is(c.dialog));
      EXPECT_EQ(play_info.state, 0);
      close_dialog();
      EXPECT_TRUE(run_to(o, __PlayRKSetupSystem, 30)) << "back to the cells";
    } else {
      EXPECT_EQ(play_info.state, 1);
      EXPECT_EQ(w(o).action, MVSG_ACT_START);
    }
    drop(o);
  }
}

TEST_F(MechSetup, OkOnOneConsoleCompletesTheForm) {
  // A recognisable part number, followed from the start mech into vs_rk_info and on into
  // g_nextstage.
  PlayerInfo_GetAssemblyInfo(0, PlayerInfo_GetCurrentRkNo(0))->parts[5] = 0x1234;
  stMobj* o = open(1, 1);
  to_ok(o);
  press(MPAD_CROSS);
  for (int i = 0; i < 100 && o->state != MOBJ_FINISHED; ++i) frame();
  EXPECT_EQ(o->state, MOBJ_FINISHED);
  EXPECT_EQ(play_info.state, 1);
  EXPECT_EQ(vs_rk_info[0].assembly.parts[5], 0x1234) << "the start mech copied";
  EXPECT_EQ(g_nextstage.assembly[0].parts[5], 0x1234) << "and handed to the sortie";
  // The screen gave its memory and the parent's slot back by itself; drop() is not involved here.
  EXPECT_EQ(MenuWorkp.get(), workp_);
  EXPECT_EQ(g_parentSlot.get(), nullptr);
}

TEST_F(MechSetup, TheFormCompletedAtOkStartsTheSortieFromTheManagersVersusRow) {
  struct Case {
    int32_t screen;
    int resume;
  };
  for (const Case& c : {Case{MSCREEN_VERSUS, 49}, Case{MSCREEN_VERSUS2, 50}, Case{MSCREEN_VERSUS3, 51}}) {
    SCOPED_TRACE(c.resume);
    // These are globals that the previous pass filled in, and the loop below stops as soon as
    // resumeCode is non-zero.
    MenuMng.resumeCode = 0;
    g_nextstage.type = 0;
    play_info.state = 0;
    // A bare object running the manager's own play function, so the hand-over from a finished
    // screen to the sortie is tested without opening the menus that lead there.
    stMobj* m = DF_MOBJ_GetNewObject(nullptr);
    ASSERT_NE(m, nullptr);
    m->play = __MMANAGE_PlaySystem;
    MManageWork& mw = *m->as<MManageWork>();
    mw.screenId = c.screen;
    play_info.players = 1;
    stMobj* o = DF_MVSG_NewSystem(m, &play_info, &g_parentSlot);
    // Set before any frame runs, so the manager finds the screen as its child from its first step
    // on.
    mw.child = o;
    ASSERT_TRUE(run_to(o, __PlayRKSetupSystem));
    to_ok(o);
    press(MPAD_CROSS);
    for (int i = 0; i < 100 && m->state != MOBJ_FINISHED && MenuMng.resumeCode == 0; ++i) frame();
    EXPECT_EQ(play_info.state, 1);
    EXPECT_EQ(MenuMng.resumeCode, c.resume);
    EXPECT_EQ(g_nextstage.type, SORTIE_VERSUS);
    frame();
    MenuWorkp = workp_;
    g_parentSlot = nullptr;
  }
}

TEST_F(MechSetup, TalliesComeFromTheGameRecordAndShowClamped) {
  struct Case {
    int battles, wins;
    const char *winText, *lossText;
  };
  // Losses are battles minus wins, taken before clamping: 2000 - 1500 shows "500", whereas
  // subtracting the clamped 999 would show "999". With 2 battles and 5 wins the result is negative
  // and shows "0".
  for (const Case& c : {Case{7, 3, "3", "4"}, Case{2000, 1500, "999", "500"}, Case{2, 5, "5", "0"}}) {
    g_gamedata[0].vsBattles = int16_t(c.battles);
    g_gamedata[0].vsWins = int16_t(c.wins);
    stMobj* o = open(1, 0);
    const StMvsgCell& cell = w(o).cells.get()[0];
    EXPECT_STREQ(cell.winText, c.winText) << c.battles;
    EXPECT_STREQ(cell.lossText, c.lossText) << c.battles;
    drop(o);
  }
}

TEST_F(MechSetup, OwnCellOpensTheGarageAndAComCellTheRankingList) {
  g_gamedata[0].vsBattles = 7;
  g_gamedata[0].vsWins = 3;
  stMobj* o = open(1, 1);
  ASSERT_EQ(w(o).selectableCount, 3) << "the player, the COM and OK";
  press(MPAD_CROSS);  // cell 0: the player
  ASSERT_TRUE(run_to(o, __PlayRKSetupDispatch, 30));
  stMobj* garage = w(o).child;
  ASSERT_NE(garage, nullptr);
  // The empty function keeps the garage open until the test ends it, so the arguments it was
  // created with can be inspected. The plus sign turns the lambda into a plain function pointer.
  garage->play = +[](stMobj*) {};  // the garage itself is not under test here
  garage->draw = nullptr;
  const stGarageSys& g = *garage->as<stGarageSys>();
  EXPECT_EQ(g.mode, 1);
  EXPECT_EQ(g.player, 0);
  EXPECT_EQ(w(o).target, 0);
  EXPECT_EQ(g_gamedata[0].vsBattles, 7) << "tallies written back unchanged";
  EXPECT_EQ(g_gamedata[0].vsWins, 3);
  // Changed while the garage is open, to prove that reopening reads the record again: 9 battles
  // and 4 wins must show as "4" and "5".
  g_gamedata[0].vsBattles = 9;  // a battle won meanwhile
  g_gamedata[0].vsWins = 4;
  garage->play = +[](stMobj* g) { g->state = MOBJ_FINISHED; };  // the player leaves the garage
  ASSERT_TRUE(run_to(o, __PlayRKSetupSystem, 60)) << "reopened";
  EXPECT_STREQ(w(o).cells.get()[0].winText, "4");
  EXPECT_STREQ(w(o).cells.get()[0].lossText, "5");

  press(MPAD_DOWN);
  press(MPAD_CROSS);  // the COM
  ASSERT_TRUE(run_to(o, __PlayRKSetupDispatch, 30));
  stMobj* ranking = w(o).child;
  ASSERT_NE(ranking, nullptr);
  ranking->play = +[](stMobj*) {};
  ranking->draw = nullptr;
  const stMArenaRanking& r = *ranking->as<stMArenaRanking>();
  EXPECT_EQ(r.mode, MRANKING_MODE_VERSUS);
  // COM slots follow the player's, so with one player the first COM uses entry 1.
  EXPECT_EQ(r.versus.get(), &vs_rk_info[1]);
  // A COM is targeted as 100 plus its index, which keeps it apart from the player targets 0 and 1.
  EXPECT_EQ(w(o).target, 100);
}

TEST_F(MechSetup, TheSecondLocalPlayerConfirmsOnlyOnTheirOwnCell) {
  // open() leaves split alone, so it is set first; with two players it makes both of them local to
  // this console.
  play_info.split = 1;
  stMobj* o = open(2, 0);
  ASSERT_EQ(w(o).twoLocal, 1);
  ASSERT_EQ(w(o).selectableCount, 3);
  press(MPAD_CROSS, 1);  // pad 1 on player 1's cell
  EXPECT_EQ(o->play.get(), __PlayRKSetupSystem) << "not that player's cell";
  // Pad 0 moves the cursor to the second player's cell, and there the same press on pad 1 is
  // accepted.
  press(MPAD_DOWN);
  press(MPAD_CROSS, 1);
  EXPECT_EQ(w(o).action, MVSG_ACT_OPEN);
  EXPECT_EQ(w(o).target, 1);
}

// Adds a scripted second console. The peer is installed after the base set-up and removed by the
// base TearDown, so a test may change its state freely before calling open().
class LinkedMechSetup : public MechSetup {
 protected:
  void SetUp() override {
    MechSetup::SetUp();
    ilink_peer_install();
    g_ilinkPeer.connected = 1;
    play_info.consoles = 2;
  }
  // Keeps the 8-byte command messages and leaves out the longer blocks, so back() is the latest
  // command sent.
  std::vector<std::vector<uint8_t>> sent_messages() const {
    std::vector<std::vector<uint8_t>> v;
    for (const auto& b : g_ilinkPeer.sent)
      if (b.size() == 8) v.push_back(b);
    return v;
  }
};

TEST_F(LinkedMechSetup, TheWatchingConsoleSelectsNothing) {
  play_info.consoles = 3;
  g_ilinkPeer.connected = 2;
  // The third console of a two-player battle has no slot of its own; ownCell is then 4, past the
  // slots 0 to 3.
  g_ilinkPeer.index = 2;
  play_info.consoleIndex = 2;
  stMobj* o = open(2, 0);
  EXPECT_EQ(w(o).ownCell, 4);
  EXPECT_EQ(w(o).selectableCount, 1) << "OK only";
}

TEST_F(LinkedMechSetup, PeerComPilotsAndBusyCancelAndReplyTimeOut) {
  stMobj* o = open(1, 2);
  // The payload carries the COM index and its pilot. Pilot 7 is an ordinary one, named by message
  // 500106; pilot 100 is a ranking entry, so it also sets the computer flag of slot 2, one player
  // plus COM index 1.
  ilink_peer_message(1, 4, 5, {1, 0, 7});
  ilink_peer_message(1, 4, 5, {1, 1, 100});
  ilink_peer_message(1, 4, 5, {1, 9, 7});  // no such COM: dropped
  frame();
  EXPECT_STREQ(vs_rk_info[1].comName, "MSG 500106");
  EXPECT_EQ(play_info.comPilot[0], 7);
  EXPECT_EQ(play_info.slotFlags[2] & MVS_SLOT_COMPUTER, MVS_SLOT_COMPUTER);
  ilink_peer_message(1, 3, 6);  // the other console opened a cell
  frame();
  EXPECT_EQ(play_info.setupStatus[1], 1);
  EXPECT_EQ(sent_messages().back()[1], MVS_CMD_REPLY);
  // Cancel is refused while the other console is in a cell; the screen stays and can be used again
  // once the dialog closes.
  press(MPAD_CIRCLE);
  EXPECT_TRUE(dialog_text_is("MSG 200310"));
  close_dialog();
  ASSERT_TRUE(run_to(o, __PlayRKSetupSystem, 30));
  // A start request nobody answers.
  to_ok(o);
  press(MPAD_CROSS);
  EXPECT_EQ(o->play.get(), __PlayRKSetupSystemStay);
  // Runs just past the reply limit, so the timeout has struck and its dialog is up.
  for (int i = 0; i < MVSG_REPLY_FRAMES + 2; ++i) frame();
  EXPECT_TRUE(dialog_text_is("MSG 200400"));
  EXPECT_EQ(w(o).linkStopped, 1);
  close_dialog();
  for (int i = 0; i < 60 && o->state != MOBJ_FINISHED; ++i) frame();
  EXPECT_EQ(play_info.state, 255);
}

// Another console took ranking entry 3: the COM holding it goes back to the default pilot and the
// player is told, at once with the cells up, else as soon as they are up again.
TEST_F(LinkedMechSetup, ARankingEntryTakenElsewhereResetsTheComHoldingIt) {
  for (bool whileAway : {false, true}) {
    SCOPED_TRACE(whileAway ? "while the ranking list is open" : "while playing");
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    play_info.consoles = 2;
    play_info.stage = 3;
    // Cleared in each pass so that the last message checked below belongs to this pass.
    g_ilinkPeer.sent.clear();
    stMobj* o = open(1, 2);
    // A pilot of 100 or more is a ranking entry: 103 stands for entry 3 and 104 for entry 4, so
    // the message naming 3 must touch the first COM alone.
    play_info.comPilot[0] = 103;
    play_info.comPilot[1] = 104;
    play_info.slotFlags[1] = MVS_SLOT_COMPUTER;
    play_info.slotFlags[2] = MVS_SLOT_COMPUTER;
    if (whileAway) {
      press(MPAD_DOWN);
      press(MPAD_CROSS);  // the first COM
      ilink_peer_message(1, 3, 8);
      ASSERT_TRUE(run_to(o, __PlayRKSetupDispatch, 30));
      stMobj* ranking = w(o).child;
      ASSERT_NE(ranking, nullptr);
      ranking->draw = nullptr;
      ilink_peer_message(1, 3, 9, {3});
      for (int i = 0; i < 5; ++i) frame();
      EXPECT_EQ(play_info.comPilot[0], 103) << "nothing read while the list is open";
      // The pick names the very entry the queued message takes away, so the reset has to win over
      // the choice just made in the list.
      vs_rk_info[1].comPilot = 103;  // the entry picked there
      ranking->play = +[](stMobj* r) { r->state = MOBJ_FINISHED; };
      for (int i = 0; i < 60 && !dialog_text_is("MSG 200406"); ++i) frame();
      EXPECT_EQ(w(o).created, 1) << "the notice comes with the cells up";
    } else {
      ilink_peer_message(1, 3, 9, {3});
      frame();
      frame();
    }
    EXPECT_TRUE(dialog_text_is("MSG 200406"));
    EXPECT_EQ(play_info.comPilot[0], MVS_DEFAULT_PILOT);
    EXPECT_EQ(play_info.slotFlags[1] & MVS_SLOT_COMPUTER, 0);
    EXPECT_EQ(play_info.comPilot[1], 104) << "another entry: kept";
    EXPECT_EQ(play_info.slotFlags[2] & MVS_SLOT_COMPUTER, MVS_SLOT_COMPUTER);
    // The reset is passed on in the same form as a pilot choice: COM index 0, then the default
    // pilot.
    EXPECT_EQ(sent_messages().back(), (std::vector<uint8_t>{3, 5, 1, 0, MVS_DEFAULT_PILOT, 0, 0, 0}));
    close_dialog();
    EXPECT_TRUE(run_to(o, __PlayRKSetupSystem, 30));
    EXPECT_EQ(w(o).error, MVSG_ERR_NONE);
    drop(o);
  }
}

TEST_F(LinkedMechSetup, ABusyMarkDimsTheCellsPlate) {
  LogCapture log;
  stMobj* o = open(2, 1);
  ilink_peer_message(1, 3, 1, {2});
  // Two players and a COM make cells 0 to 2, so 3 is out of range: it is logged and changes
  // nothing.
  ilink_peer_message(1, 3, 1, {3});  // three cells: dropped
  frame();
  EXPECT_EQ(w(o).busy[2], 1);
  EXPECT_EQ(w(o).busy[3], 0);
  EXPECT_EQ(log.starting("mvsg: busy mark for cell 3").size(), 1u);
  stMobj* plate = w(o).cells.get()[mvsg_find_cell(2)].plate;
  ASSERT_NE(plate, nullptr);
  EXPECT_EQ(plate->as<stUnitSprite>()->multiply, mvsg_busy_tint(MVSG_TINT_NONE));
  // An unmarked cell keeps its plain tint, so the dimming is per cell.
  EXPECT_EQ(w(o).cells.get()[mvsg_find_cell(1)].plate.get()->as<stUnitSprite>()->multiply, MVSG_TINT_NONE);
}

TEST_F(LinkedMechSetup, ASlotBlockFromAnotherConsoleFillsItsCell) {
  stMobj* o = open(2, 0);
  // The header announces the block, whose raw bytes must follow it directly in the inbox; both are
  // read in one frame.
  ilink_peer_message(1, 4, 5, {0});
  uint8_t b[MVSG_SLOT_BLOCK] = {};
  b[0] = 1;
  // Offsets 4 and 8 hold the two tallies and offset 64 the name. The zeroed rest of the block
  // terminates "RIVAL".
  b[4] = 12;
  b[8] = 3;
  std::memcpy(b + 64, "RIVAL", 6);
  g_ilinkPeer.inbox[1].insert(g_ilinkPeer.inbox[1].end(), b, b + sizeof b);
  frame();
  EXPECT_STREQ(vs_rk_info[1].name, "RIVAL");
  EXPECT_STREQ(w(o).cells.get()[1].winText, "12");
  EXPECT_STREQ(w(o).cells.get()[1].lossText, "3");
}

}  // namespace
