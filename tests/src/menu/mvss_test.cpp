// The versus rules screen on the booted menu with scripted pads: one console, and the leader of a
// linked lobby through the scripted peer behind the console-link operation table.
#include "src/menu/mvss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/link/link.h"
#include "src/link/tqlink.h"
#include "src/main/sortie.h"
#include "src/menu/emb.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mobj.h"
#include "src/menu/mpad.h"
#include "src/menu/mvs.h"
#include "src/menu/mvsg.h"
#include "src/menu/mvst.h"
#include "tests/support/ilink_peer.h"
#include "tests/support/layout_file.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"

namespace {

using layoutfix::Item;
using Bytes = std::vector<uint8_t>;

// Boots the menu with made-up layouts, the four dialog texts and a form for one console, one
// player and five minutes. open() takes the screen to its playing function; open_linked() makes
// this console the leader of two and returns before a frame has run, so a test can also watch the
// check block being awaited.
class RulesScreen : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    // Each message has its own body text, which is how dialog_text_is() tells the failures apart.
    boot({{4005, menufix::string_table({{uint32_t(MVSS_MSG_NO_COM), "NOCOM", "NEEDS A COM", "NOCOM", "NEEDS A COM"},
                                        {uint32_t(MVSS_MSG_LINK_ERROR), "LINK", "LINK LOST", "LINK", "LINK LOST"},
                                        {uint32_t(MVSS_MSG_CHECK_TIMEOUT), "TIME", "NO ANSWER", "TIME", "NO ANSWER"},
                                        {uint32_t(MVSS_MSG_CONSOLE_LOST), "LOST", "CONSOLE LOST", "LOST",
                                         "CONSOLE LOST"}})}});
    hold_first_screen();
    layoutfix::Record units, texts;
    units.items.push_back(Item{"parts01_0", 0, 40, 40});
    for (const char* n : {"time_0", "target_0", "4taku_0", "banner_0", "banner_1", "left_0", "right_0", "left_1",
                          "right_1"})
      units.items.push_back(Item{n, 0, 100, 100});
    units.units = {layoutfix::numbered_unit(1)};
    for (int i = 0; i < MVSS_RULE_TEXTS; ++i) texts.items.push_back(Item{"parts20d_" + std::to_string(i), 0, 60, 20 * i});
    for (int i = 0; i < 4; ++i) {
      texts.items.push_back(Item{"parts10_" + std::to_string(i), 0, 200 + 40 * i, 150});
      texts.items.push_back(Item{"parts10a_" + std::to_string(i), 0, 200 + 40 * i, 180});
    }
    for (const char* n : {"parts10b_0", "parts10b_1", "parts20e_0", "player_0"}) texts.items.push_back(Item{n, 0, 300, 300});
    texts.units = {layoutfix::numbered_unit(1)};
    // Installed before a screen is created and kept until TearDown, as the screen finds its items
    // by name in these two layouts.
    layout_ = std::make_unique<layoutfix::Installed>(
        std::map<uint16_t, layoutfix::Record>{{MVSS_LAYOUT_UNITS, units}, {MVSS_LAYOUT_TEXTS, texts}});
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    play_info.consoles = 1;
    play_info.players = 1;
    play_info.minutes = 5;
    // The work pointer before a screen is opened; a screen that finishes must bring MenuWorkp back
    // to it.
    workp_ = MenuWorkp;
    link_state_reset(&g_linkState);
    tqlnk_InitLinkMode();
  }
  void TearDown() override {
    ilink_peer_remove();
    layout_.reset();
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    MenuDriverTest::TearDown();
  }
  static StMvss& w(stMobj* o) { return *o->as<StMvss>(); }
  void press(int button) {
    stMPad pads[2] = {};
    pads[0].hold[button] = 1;
    pads[0].repeat[button >> 3] = uint8_t(1 << (button & 7));
    frame(pads);
  }
  bool run_to(stMobj* o, void (*play)(stMobj*), int limit = 200) {
    for (int i = 0; i < limit; ++i) {
      if (o->play.get() == play) return true;
      frame();
    }
    return o->play.get() == play;
  }
  // A finished screen stays readable through its object, so callers can still look at its work
  // afterwards.
  bool run_to_finish(stMobj* o, int limit = 200) {
    for (int i = 0; i < limit && o->state != MOBJ_FINISHED; ++i) frame();
    return o->state == MOBJ_FINISHED;
  }
  // The screen opened and played up to its main function.
  stMobj* open(int resume) {
    // resume is 0 for a fresh lobby and 1 for coming back from a battle, which is what can enable
    // the start row.
    stMobj* o = DF_MVSS_NewSystem(nullptr, &play_info, resume);
    EXPECT_NE(o, nullptr);
    EXPECT_TRUE(run_to(o, __PlayVsSetUpSystem));
    return o;
  }
  // Goes down, wrapping at the end, until the cursor is on the row. There is no step limit, so the
  // row must be reachable: the start row is skipped while it is disabled, and asking for it then
  // would loop forever.
  void to_row(stMobj* o, int row) {
    while (w(o).row != row) press(MPAD_DOWN);
  }
  bool dialog_text_is(const char* t) { return DlgMng.kind == 5 && DlgMng.text && std::string(DlgMng.text.get()) == t; }
  void close_dialog() {
    for (int i = 0; i < 60 && DlgMng.state != MDLG_STABLE; ++i) frame();
    DF_MDIALOG_Close();
  }
  // The leader of two consoles with two players; the other console's check block queued unless
  // told otherwise.
  stMobj* open_linked(bool block = true, uint8_t tamper = 0, int resume = 0) {
    // block = false leaves the peer silent, so the wait for its check block times out. A non-zero
    // tamper flips bits in byte 10, inside the compared text; 0 leaves the block as the screen
    // expects it.
    ilink_peer_install();
    g_ilinkPeer.connected = 1;
    play_info.consoles = 2;
    play_info.players = 2;
    if (block) {
      uint8_t b[MVSS_CHECK_BYTES];
      DF_MVS_MakeCheckBlock(b, 0, 2);
      b[10] ^= tamper;
      g_ilinkPeer.inbox[1].insert(g_ilinkPeer.inbox[1].end(), b, b + MVSS_CHECK_BYTES);
    }
    return DF_MVSS_NewSystem(nullptr, &play_info, resume);
  }
  // Pads with zeros to the full message length, so a test writes out just the leading bytes that
  // matter.
  static Bytes msg(std::initializer_list<uint8_t> head) {
    Bytes m(MVS_MSG_BYTES, 0);
    std::copy(head.begin(), head.end(), m.begin());
    return m;
  }
  std::unique_ptr<layoutfix::Installed> layout_;
  uint8_t* workp_ = nullptr;
};

TEST_F(RulesScreen, OnePlayerWithoutTeamsKeepsAtLeastOneCom) {
  // Set before open(), because the COM limits depend on the stage and are worked out when the
  // screen starts.
  play_info.stageChoice = 3;  // a stage that takes COMs
  stMobj* o = open(0);
  StMvss& r = w(o);
  EXPECT_EQ(r.coms, 1) << "a fresh lobby starts at the minimum";
  EXPECT_EQ(r.comMin, 1);
  // Four slots less the one player leave room for three COMs.
  EXPECT_EQ(r.comMax, 3);
  to_row(o, MVSS_ROW_COMS);
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    press(MPAD_LEFT);
    seen.push_back(r.coms);
  }
  EXPECT_EQ(seen, (std::vector<int>{3, 2, 1, 3})) << "left wraps from the minimum to the maximum";
  press(MPAD_RIGHT);
  EXPECT_EQ(r.coms, 1) << "right wraps from the maximum to the minimum";
  // Team mode 1 with one player needs two COMs.
  to_row(o, MVSS_ROW_TEAM);
  // The count stood at 1 after the wrap above, so it is the new minimum that raises it to 2.
  press(MPAD_RIGHT);
  EXPECT_EQ(r.teamMode, 1);
  EXPECT_EQ(r.coms, 2);
}

TEST_F(RulesScreen, ANoComStageForcesZeroAndRefusesWhenAComWouldBeNeeded) {
  // Back from a battle on stage choice 0 (a stage without COMs) with one player: the start row is
  // enabled (same team mode and COM count), yet both next and start need a COM.
  play_info.stageChoice = 0;
  play_info.coms = 0;
  stMobj* o = open(1);
  StMvss& r = w(o);
  // Minimum and maximum are both 0 on such a stage, so the count cannot be raised there; the
  // missing COM is noticed when next or start is confirmed.
  EXPECT_EQ(r.comMin, 0);
  EXPECT_EQ(r.comMax, 0);
  EXPECT_EQ(r.coms, 0);
  for (int row : {MVSS_ROW_NEXT, MVSS_ROW_START}) {
    SCOPED_TRACE(row);
    to_row(o, row);
    press(MPAD_CROSS);
    EXPECT_TRUE(dialog_text_is("NEEDS A COM"));
    EXPECT_EQ(o->play.get(), __PlayVsSetUpDispatch);
    close_dialog();
    ASSERT_TRUE(run_to(o, __PlayVsSetUpSystem, 30)) << "the screen stays";
    EXPECT_EQ(play_info.state, 0);
  }
  EXPECT_EQ(w(o).child.get(), nullptr) << "no child screen";
  // Two players may fight there alone: next goes on.
  play_info.players = 2;
  to_row(o, MVSS_ROW_NEXT);
  press(MPAD_CROSS);
  ASSERT_TRUE(run_to(o, __PlayVsSetUpDispatch, 30));
  ASSERT_NE(w(o).child, nullptr);
  // run_to() stops on the first dispatch frame, so the child is still in its fade-in.
  EXPECT_EQ(w(o).child->play.get(), __PlayRKSetupSystemFadeIn) << "the mech set-up opens";
}

TEST_F(RulesScreen, TimeLimitStopsAtItsEndsAndR1MeansNoLimit) {
  struct Case {
    int start, button, expect;
  };
  // Minutes run from 1 to 16, and 16 stands for no limit. Unlike the COM count the row does not
  // wrap: left at 1 stays 1 and right at 16 stays 16, while L1 and R1 jump to the ends.
  for (const Case& c : {Case{1, MPAD_LEFT, 1}, Case{16, MPAD_RIGHT, 16}, Case{5, MPAD_R1, 16}, Case{5, MPAD_L1, 1},
                        Case{15, MPAD_RIGHT, 16}}) {
    SCOPED_TRACE(c.start);
    play_info.minutes = int8_t(c.start);
    stMobj* o = open(0);
    to_row(o, MVSS_ROW_TIME);
    press(c.button);
    EXPECT_EQ(w(o).minutes, c.expect);
    // All the cases end at 1 or 16, so the "?" is there to fail if a new case ends elsewhere
    // without its text being added.
    EXPECT_STREQ(w(o).timeBuf, c.expect == 16 ? "NO LIMIT" : (c.expect == 1 ? "01:00" : "?"));
    MobjRequestDelete(o);
    frame();
  }
}

TEST_F(RulesScreen, StartRowFollowsTheLastBattlesTeamModeAndComCount) {
  play_info.players = 2;
  play_info.stageChoice = 3;
  play_info.coms = 1;
  stMobj* o = open(1);
  // The reference stays good until the screen is deleted; after that the test goes through w(o) of
  // the new one.
  StMvss& r = w(o);
  EXPECT_TRUE(r.flags & MVSS_START_ENABLED);
  press(MPAD_UP);
  EXPECT_EQ(r.row, MVSS_ROW_START) << "up from row 0 reaches the enabled start row";
  to_row(o, MVSS_ROW_TEAM);
  // The flag follows a comparison with the last battle's values and not the mere fact of a change,
  // so going right and then left enables it again.
  press(MPAD_RIGHT);
  EXPECT_FALSE(r.flags & MVSS_START_ENABLED) << "team mode changed";
  press(MPAD_LEFT);
  EXPECT_TRUE(r.flags & MVSS_START_ENABLED) << "set back";
  to_row(o, MVSS_ROW_COMS);
  press(MPAD_RIGHT);
  EXPECT_FALSE(r.flags & MVSS_START_ENABLED) << "COM count changed";
  press(MPAD_LEFT);
  EXPECT_TRUE(r.flags & MVSS_START_ENABLED);
  MobjRequestDelete(o);
  frame();

  // A fresh lobby never enables it, whatever the values.
  o = open(0);
  EXPECT_FALSE(w(o).flags & MVSS_START_ENABLED);
  press(MPAD_UP);
  EXPECT_EQ(w(o).row, MVSS_ROW_NEXT) << "up from row 0 wraps to next";
  press(MPAD_DOWN);
  EXPECT_EQ(w(o).row, 0);
  // Two steps up and two down must cancel out, which shows that both directions skip the disabled
  // start row in the same way.
  w(o).row = MVSS_ROW_NEXT;
  press(MPAD_UP);
  press(MPAD_UP);
  press(MPAD_DOWN);
  press(MPAD_DOWN);
  EXPECT_EQ(w(o).row, MVSS_ROW_NEXT);
  // Emptied so that the check below sees the refusal sound alone and none of the cursor sounds
  // before it.
  voices_.clear();
  w(o).row = MVSS_ROW_START;  // cannot be reached; confirming there only refuses
  press(MPAD_CROSS);
  EXPECT_EQ(voices_, (std::vector<int>{1009}));
  EXPECT_EQ(play_info.state, 0);
}

TEST_F(RulesScreen, StartDrawsARepeatableRandomStageAndCompletesTheForm) {
  // Rebuilds the whole form for each run, so the frame count is the one input that could make two
  // draws differ.
  auto run = [&](int32_t frameCount) {
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    play_info.consoles = 1;
    play_info.players = 1;
    play_info.minutes = 7;
    play_info.coms = 1;
    play_info.stageChoice = MVS_STAGE_RANDOM;
    stMobj* o = open(1);
    press(MPAD_UP);
    EXPECT_EQ(w(o).row, MVSS_ROW_START);
    // Set right before the confirming press, because the draw is made from it and the frames spent
    // opening the screen would have moved it on.
    MenuMng.frameCount = frameCount;
    press(MPAD_CROSS);
    EXPECT_EQ(play_info.state, 1);
    EXPECT_TRUE(run_to_finish(o));
    EXPECT_EQ(MenuWorkp.get(), workp_);
    // Finishing does not remove the object, so it is deleted here before the next run opens
    // another.
    MobjRequestDelete(o);
    frame();
    return std::make_pair(play_info.stage, play_info.seed);
  };
  const auto a = run(1234);
  EXPECT_EQ(play_info.state, 1);
  EXPECT_NE(std::find(std::begin(mvs_rand_map_id), std::end(mvs_rand_map_id), a.first), std::end(mvs_rand_map_id));
  // One player needs a COM, so the draw must not land on a map that takes none. The list holds map
  // ids, hence the step through mvss_map_id.
  EXPECT_EQ(std::find(std::begin(mvs_noc_id), std::end(mvs_noc_id), mvss_map_id[a.first]), std::end(mvs_noc_id));
  EXPECT_EQ(g_nextstage.stage, mvss_map_id[play_info.stage]);
  // The sortie counts 3600 to the minute, so 7 minutes become 25200.
  EXPECT_EQ(g_nextstage.timeLimit, 7 * 3600);
  EXPECT_EQ(run(1234), a) << "the same frame count draws the same stage and seed";
}

TEST_F(RulesScreen, NextWritesTheRulesAndOpensTheTeamScreenOrMechSetUp) {
  struct Case {
    int teamRights;
    void (*childPlay)(stMobj*);  // the child's playing function: the mech set-up or the team screen
  };
  for (const Case& c : {Case{0, __PlayRKSetupSystem}, Case{1, __PlayVsTeamSetup}}) {
    SCOPED_TRACE(c.teamRights);
    // A marker that makes clearing visible: without teams the bytes must end up 0, with team mode
    // 1 they must still be 0x11.
    std::memset(play_info.slotByte, 0x11, sizeof play_info.slotByte);
    play_info.players = 2;
    play_info.coms = 0;
    play_info.stageChoice = 2;
    stMobj* o = open(0);
    press(MPAD_RIGHT);  // stage choice 3, a stage that takes COMs
    to_row(o, MVSS_ROW_TEAM);
    for (int i = 0; i < c.teamRights; ++i) press(MPAD_RIGHT);
    to_row(o, MVSS_ROW_NEXT);
    press(MPAD_CROSS);
    ASSERT_TRUE(run_to(o, __PlayVsSetUpDispatch, 30));
    stMobj* child = w(o).child;
    ASSERT_NE(child, nullptr);
    // The child has to be past its fade-in before the cancel below, which it and not the rules
    // screen must read.
    ASSERT_TRUE(run_to(child, c.childPlay, 60));
    press(MPAD_CIRCLE);  // the child backs out
    EXPECT_EQ(play_info.stageChoice, 3);
    EXPECT_EQ(play_info.teamMode, c.teamRights);
    EXPECT_EQ(play_info.minutes, 5);
    EXPECT_EQ(play_info.slotByte[0], c.teamRights ? 0x11 : 0) << "no team mode: the slot bytes are cleared";
    // The child backed out: the screen comes back with its values.
    ASSERT_TRUE(run_to(o, __PlayVsSetUpSystem, 60));
    // The screen is the same object, resumed: it shows the stage chosen before and, as the lobby
    // is a fresh one, keeps the start row disabled.
    EXPECT_EQ(w(o).returned, 1);
    EXPECT_EQ(w(o).stage, 3);
    EXPECT_FALSE(w(o).flags & MVSS_START_ENABLED);
    MobjRequestDelete(o);
    frame();
  }
}

TEST_F(RulesScreen, CancelLeavesWithoutAFormAndGivesItsMemoryBack) {
  stMobj* o = open(0);
  press(MPAD_CIRCLE);
  EXPECT_TRUE(run_to_finish(o));
  // A plain cancel leaves state 0, as opposed to 1 for a completed form and 255 for one abandoned
  // after a link failure.
  EXPECT_EQ(play_info.state, 0);
  EXPECT_EQ(MenuWorkp.get(), workp_);
  EXPECT_EQ(w(o).child.get(), nullptr) << "no child screen";
}

TEST_F(RulesScreen, EveryRuleChangeIsSentToTheOtherConsoles) {
  stMobj* o = open_linked();
  ASSERT_TRUE(run_to(o, __PlayVsSetUpSystem));
  ASSERT_FALSE(g_ilinkPeer.sent.empty());
  EXPECT_EQ(g_ilinkPeer.sent[0].size(), size_t(MVSS_CHECK_BYTES)) << "the check block goes first";
  // The second byte of the check block is the player count.
  EXPECT_EQ(g_ilinkPeer.sent[0][1], 2);
  // Dropped so that the comparison below starts with the first key press.
  g_ilinkPeer.sent.clear();
  press(MPAD_LEFT);  // stage 0 -> 23 (random)
  press(MPAD_DOWN);
  press(MPAD_RIGHT);  // 6 minutes
  press(MPAD_DOWN);
  press(MPAD_RIGHT);  // team mode 1: two players need one COM
  press(MPAD_DOWN);
  press(MPAD_RIGHT);  // two COMs
  press(MPAD_DOWN);
  press(MPAD_CROSS);  // next
  // The third change sends two messages: team mode 1 with two players needs a COM, so {1, 12, 1}
  // is followed by {1, 14, 1} for the raised count. The next press on the COM row sends 2, and {1,
  // 1} tells the others to go on.
  EXPECT_EQ(g_ilinkPeer.sent, (std::vector<Bytes>{msg({1, 10, 23}), msg({1, 11, 6}), msg({1, 12, 1}), msg({1, 14, 1}),
                                                 msg({1, 14, 2}), msg({1, 1})}));
  ASSERT_TRUE(run_to(o, __PlayVsSetUpDispatch, 30));
  ASSERT_NE(w(o).child.get(), nullptr);
  EXPECT_EQ(w(o).child->play.get(), __PlayVsTeamSetupFadeIn);
}

TEST_F(RulesScreen, ALeaderThatLeavesTellsTheOthersAndAnotherLeavingEndsTheScreen) {
  stMobj* o = open_linked();
  ASSERT_TRUE(run_to(o, __PlayVsSetUpSystem));
  g_ilinkPeer.sent.clear();
  press(MPAD_CIRCLE);
  // Leaving is announced before the screen fades out, so the message is there on the very frame of
  // the press.
  EXPECT_EQ(g_ilinkPeer.sent, (std::vector<Bytes>{msg({1, 2})}));
  EXPECT_TRUE(run_to_finish(o));
  ilink_peer_remove();

  std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
  o = open_linked();
  ASSERT_TRUE(run_to(o, __PlayVsSetUpSystem));
  // The same leaving message, this time coming from the other console; the screen ends without a
  // button press and the form stays at 0.
  ilink_peer_message(1, 1, 2);
  EXPECT_TRUE(run_to_finish(o, 30));
  EXPECT_EQ(play_info.state, 0);
}

TEST_F(RulesScreen, LinkFailuresStopTheLinkAndAbandonTheForm) {
  struct Case {
    const char* what;
    bool block;
    uint8_t tamper;
    int check, connected;  // set once the screen plays (check 0, connected 1: unchanged)
    const char* text;
  };
  // The first two cases fail over the check block itself. The other two break a link that was
  // working, so the peer is changed once the screen is playing.
  for (const Case& c : {Case{"no check block", false, 0, 0, 1, "NO ANSWER"},
                        Case{"another check block", true, 0x20, 0, 1, "LINK LOST"},
                        Case{"a link error", true, 0, -1, 1, "LINK LOST"},
                        Case{"a console lost", true, 0, 0, 0, "CONSOLE LOST"}}) {
    SCOPED_TRACE(c.what);
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    stMobj* o = open_linked(c.block, c.tamper);
    if (c.check || c.connected != 1) {
      ASSERT_TRUE(run_to(o, __PlayVsSetUpSystem));
      g_ilinkPeer.check = c.check;
      g_ilinkPeer.connected = c.connected;
    }
    // The limit covers the slowest case, in which the full wait for a check block has to run out;
    // the extra frame below lets the dialog appear.
    ASSERT_TRUE(run_to(o, __PlayVsSetUpDispatch, MVSS_CHECK_FRAMES + 10));
    frame();
    EXPECT_TRUE(dialog_text_is(c.text));
    // The link is taken down once, already while the dialog is up and before the player has closed
    // it.
    EXPECT_EQ(ilink_peer_calls_of({"Destroy"}), (std::vector<std::string>{"Destroy"}));
    EXPECT_EQ(play_info.state, 0) << "until the dialog is closed";
    close_dialog();
    EXPECT_TRUE(run_to_finish(o, 60));
    EXPECT_EQ(play_info.state, 255);
    EXPECT_EQ(MenuWorkp.get(), workp_);
    EXPECT_EQ(w(o).child.get(), nullptr) << "no child screen";
    ilink_peer_remove();
  }
}

// Small-emblem buffers of the four slots (the entry screen's block in the real lobby).
uint8_t g_emblems[4][EMBLEM_SMALL_BYTES];

TEST_F(RulesScreen, LinkedStartExchangesTheEmblemsIntoTheSlotsTheHeadersName) {
  struct Case {
    uint8_t slot;
    bool lands;
  };
  // The slot comes from the received header and decides which buffer is written. 1 and 3 are
  // within the four slots; 200 is not, and its emblem must be read but not stored.
  for (const Case& c : {Case{1, true}, Case{200, false}, Case{3, true}}) {
    SCOPED_TRACE(int(c.slot));
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    std::memset(g_emblems, 0, sizeof g_emblems);
    for (int k = 0; k < 4; ++k) vs_rk_info[k].smallEmblem = g_emblems[k];
    play_info.stageChoice = 3;
    play_info.minutes = 5;
    // Resumed with the team mode and COM count unchanged, so the start row is enabled and one step
    // up reaches it.
    stMobj* o = open_linked(true, 0, 1);
    ASSERT_TRUE(run_to(o, __PlayVsSetUpSystem));
    ASSERT_TRUE(w(o).flags & MVSS_START_ENABLED) << "resumed with the same rules";
    g_ilinkPeer.sent.clear();
    press(MPAD_UP);
    press(MPAD_CROSS);
    ASSERT_GE(g_ilinkPeer.sent.size(), 1u);
    // The leader draws the stage and seed and sends both, so that the other console fights the
    // same battle.
    EXPECT_EQ(g_ilinkPeer.sent[0], msg({1, 3, play_info.stage, play_info.seed}));
    // The other console's header and emblem arrive after the start.
    const Bytes head = msg({4, 1, c.slot});
    // The header and the emblem's raw bytes are queued back to back; the emblem has no framing of
    // its own and is told apart by its place after the header.
    g_ilinkPeer.inbox[1].insert(g_ilinkPeer.inbox[1].end(), head.begin(), head.end());
    g_ilinkPeer.inbox[1].insert(g_ilinkPeer.inbox[1].end(), size_t(EMBLEM_SMALL_BYTES), uint8_t(0xAB));
    ASSERT_TRUE(run_to_finish(o, 60));
    EXPECT_EQ(play_info.state, 1);
    ASSERT_GE(g_ilinkPeer.sent.size(), 3u);
    EXPECT_EQ(g_ilinkPeer.sent[1], msg({4, 1, 0})) << "this console's first slot";
    EXPECT_EQ(g_ilinkPeer.sent[2].size(), size_t(EMBLEM_SMALL_BYTES));
    // For slot 200 there is no buffer to look at, so slot 1, the sending console's own, is checked
    // to have stayed zero.
    const int at = c.slot < 4 ? c.slot : 1;
    EXPECT_EQ(g_emblems[at][100], c.lands ? 0xAB : 0);
    // Holds for slot 200 as well: a refused emblem is still taken out of the stream, or its bytes
    // would be read as the next messages.
    EXPECT_TRUE(g_ilinkPeer.inbox[1].empty());
    for (StVsRkInfo& r : vs_rk_info) r.smallEmblem = nullptr;
    ilink_peer_remove();
  }
}

TEST_F(RulesScreen, CheckBlockIsComparedFromItsTextOn) {
  uint8_t own[MVSS_CHECK_BYTES], got[MVSS_CHECK_BYTES];
  DF_MVS_MakeCheckBlock(own, 0, 2);
  DF_MVS_MakeCheckBlock(got, 1, 4);
  EXPECT_EQ(DF_MVS_CheckBlockMatches(got, own), 1) << "split flag and player count are not compared";
  // Byte 2 is the first one compared, right after the split flag and the player count, so a single
  // changed bit there must already fail.
  got[2] ^= 1;
  EXPECT_EQ(DF_MVS_CheckBlockMatches(got, own), 0);
  // Comparing the block with itself must still give a match, with the block's length as the bound
  // in place of a terminator.
  std::memset(got, 'x', sizeof got);  // no terminator anywhere: the comparison stays inside the block
  EXPECT_EQ(DF_MVS_CheckBlockMatches(got, got), 1);
}

}  // namespace
