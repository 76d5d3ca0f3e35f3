// The versus first wait screen against the scripted console-link peer: the leader's check block,
// its rule messages shown at once, and the time-out of the check.
#include "src/menu/mvsw.h"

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
#include "src/menu/mvss.h"
#include "tests/support/ilink_peer.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"

namespace {

// This console is number 1 and console 0 leads. The tests queue the leader's bytes in inbox[0] in
// the order the screen has to read them, then step frames and look at play_info and the dialog.
class WaitScreen : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    std::vector<menufix::StrEntry> texts;
    for (int id : {MVSW_MSG_LINK_ERROR, MVSW_MSG_TIMEOUT, MVSW2_MSG_CANCELLED}) {
      const std::string t = "MSG " + std::to_string(id);
      texts.push_back({uint32_t(id), "T", t, "T", t});
    }
    texts.push_back({999999, "-", "-", "-", "-"});
    boot({{4005, menufix::string_table(texts)}});
    hold_first_screen();
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    workp_ = MenuWorkp;
    link_state_reset(&g_linkState);
    tqlnk_InitLinkMode();
    ilink_peer_install();
    g_ilinkPeer.connected = 1;
    g_ilinkPeer.index = 1;
    play_info.consoles = 2;
    play_info.consoleIndex = 1;
    play_info.players = 2;
    play_info.minutes = 5;
    play_info.stageChoice = 1;
  }
  void TearDown() override {
    ilink_peer_remove();
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    MenuDriverTest::TearDown();
  }
  static StMvsw& w(stMobj* o) { return *o->as<StMvsw>(); }
  bool run_to(stMobj* o, void (*play)(stMobj*), int limit = 100) {
    for (int i = 0; i < limit; ++i) {
      if (o->play.get() == play) return true;
      frame();
    }
    return o->play.get() == play;
  }
  // The block comes from DF_MVS_MakeCheckBlock, and flipping one bit of byte 5 is enough to make
  // it differ. Its raw bytes go to the end of the inbox, so a test must call this before it queues
  // the messages that are read after the check.
  void leader_block(int players, bool good) {
    uint8_t b[MVSS_CHECK_BYTES];
    DF_MVS_MakeCheckBlock(b, 0, players);
    if (!good) b[5] ^= 0x20;
    g_ilinkPeer.inbox[0].insert(g_ilinkPeer.inbox[0].end(), b, b + sizeof b);
  }
  bool dialog_text_is(const std::string& t) {
    return DlgMng.kind == 5 && DlgMng.text && std::string(DlgMng.text.get()) == t;
  }
  uint8_t* workp_ = nullptr;
};

// Messages 1/10, 1/11, 1/12 and 1/14 carry the stage, the time limit, the team mode and the number
// of COMs. A limit of 16 is shown as NO LIMIT and is still a valid value, so the later 40 has to
// leave 16 in place.
TEST_F(WaitScreen, RuleChangesShowAtOnce) {
  leader_block(2, true);
  stMobj* o = DF_MVSW_NewSystem(nullptr, &play_info);
  ASSERT_TRUE(run_to(o, __PlayVsWaitSystem));
  StMvsSituation* s = w(o).situation;
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->text[3].get(), "05:00");
  ilink_peer_message(0, 1, 10, {4});
  ilink_peer_message(0, 1, 11, {16});
  ilink_peer_message(0, 1, 12, {2});
  ilink_peer_message(0, 1, 14, {2});
  frame();
  EXPECT_EQ(play_info.stageChoice, 4);
  EXPECT_NE(s->picture.get(), nullptr) << "a new picture for the new stage";
  EXPECT_STREQ(s->text[3].get(), "NO LIMIT");
  EXPECT_STREQ(s->text[4].get(), "TEAM");
  EXPECT_EQ(play_info.coms, 2);
  EXPECT_STREQ(w(o).comText, "COMx2");
  ilink_peer_message(0, 1, 11, {40});  // outside the limits: dropped
  frame();
  EXPECT_EQ(play_info.minutes, 16);
}

TEST_F(WaitScreen, ACheckBlockThatDiffersOrNeverComesEndsVersus) {
  struct Case {
    bool send, good;
    const char* text;
  };
  for (const Case& c : {Case{true, false, "MSG 200400"}, Case{false, false, "MSG 200401"}}) {
    SCOPED_TRACE(c.text);
    if (c.send) leader_block(2, c.good);
    stMobj* o = DF_MVSW_NewSystem(nullptr, &play_info);
    // With no block queued the screen waits out its whole check time, so the limit has to be
    // longer than MVSW_CHECK_FRAMES.
    ASSERT_TRUE(run_to(o, __PlayVsWaitDispatch, MVSW_CHECK_FRAMES + 10));
    EXPECT_TRUE(dialog_text_is(c.text));
    EXPECT_EQ(w(o).linkStopped, 1);
    for (int i = 0; i < 60 && DlgMng.state != MDLG_STABLE; ++i) frame();
    DF_MDIALOG_Close();
    for (int i = 0; i < 60 && o->state != MOBJ_FINISHED; ++i) frame();
    EXPECT_EQ(play_info.state, 255);
    EXPECT_EQ(MenuWorkp.get(), workp_);
    MobjRequestDelete(o);
    frame();
    // The failed check left the state at 255 and stopped the link, so the next case needs state 0
    // and the peer installed again.
    play_info.state = 0;
    ilink_peer_install();
    g_ilinkPeer.connected = 1;
    g_ilinkPeer.index = 1;
  }
}

TEST_F(WaitScreen, TheLeadersProceedOpensTheMechSetUp) {
  leader_block(2, true);
  stMobj* o = DF_MVSW_NewSystem(nullptr, &play_info);
  ASSERT_TRUE(run_to(o, __PlayVsWaitSystem));
  // Set to a nonzero value first: the fixture zeroes play_info, so the last check would otherwise
  // pass even if nothing were cleared.
  play_info.slotByte[0] = 0x11;
  ilink_peer_message(0, 1, 1);
  ASSERT_TRUE(run_to(o, __PlayVsWaitDispatch, 30));
  ASSERT_NE(w(o).child.get(), nullptr);
  EXPECT_EQ(play_info.slotByte[0], 0) << "no team mode: the slot bytes are cleared";
}

}  // namespace

namespace {

class SecondWait : public WaitScreen {
 protected:
  // Queues what a console sends for one player: a 4/5 header with the slot and a last-player flag,
  // then the data blocks with no gap between them. The bytes are all alike, so a fill of 0x21
  // reads as 0x2121 in a part number. The screen must read all n bytes even for a slot it drops,
  // or it would look for the next header in the middle of this data.
  void blocks(int from, int slot, int last, uint8_t fill) {
    ilink_peer_message(from, 4, 5, {uint8_t(slot), uint8_t(last)});
    const size_t n = MVSW2_ASSEMBLY_BYTES + MVSW2_OPTION_BYTES + 5152 + MVSW2_RESERVED_BYTES;
    g_ilinkPeer.inbox[from].insert(g_ilinkPeer.inbox[from].end(), n, fill);
  }
  // Keeps the sending order, which the tests compare. The size is tested first, so the bytes
  // looked at exist.
  std::vector<std::vector<uint8_t>> headers() const {
    std::vector<std::vector<uint8_t>> v;
    for (const auto& b : g_ilinkPeer.sent)
      if (b.size() == 8 && b[0] == 4 && b[1] == 5) v.push_back(b);
    return v;
  }
  static StMvsw2& w2(stMobj* o) { return *o->as<StMvsw2>(); }
  // The data blocks are counted by their exact length, as they are sent apart from the header that
  // names their slot.
  size_t sent_of_size(size_t n) const {
    size_t k = 0;
    for (const auto& b : g_ilinkPeer.sent) k += b.size() == n;
    return k;
  }
};

// The two players are on consoles 0 and 1, so console 2 has no slot. It still sends one header,
// slot 99 with the last-player flag set, but no player data.
TEST_F(SecondWait, AWatchingConsoleSendsOnlySlot99AndCompletesTheForm) {
  g_ilinkPeer.connected = 2;
  g_ilinkPeer.index = 2;
  play_info.consoles = 3;
  play_info.consoleIndex = 2;
  play_info.players = 2;
  ASSERT_EQ(mvsw2_no_slot(), 1);
  stMobj* o = DF_MVSW2_NewSystem(nullptr, nullptr);
  frame();
  // Stage and seed follow the sender's number. Console 1 sends 9 and 9, which must not replace the
  // leader's 3 and 77.
  ilink_peer_message(0, 4, 1, {0, 3, 77});
  ilink_peer_message(1, 4, 1, {1, 9, 9});
  blocks(0, 0, 1, 0x21);
  blocks(1, 40, 0, 0x5A);  // a slot outside the battle: read and dropped
  blocks(1, 1, 1, 0x31);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(play_info.stage, 3) << "the leader's announcement";
  EXPECT_EQ(play_info.seed, 77);
  EXPECT_EQ(headers(), (std::vector<std::vector<uint8_t>>{{4, 5, 99, 1, 0, 0, 0, 0}}));
  EXPECT_EQ(sent_of_size(MVSW2_ASSEMBLY_BYTES), 0u);
  EXPECT_EQ(vs_rk_info[0].assembly.parts[0], 0x2121);
  EXPECT_EQ(vs_rk_info[1].assembly.parts[0], 0x3131);
  EXPECT_EQ(vs_rk_info[2].assembly.parts[0], 0) << "slot 40 went to the scratch buffer";
  ASSERT_EQ(play_info.state, 1);
  // The state is already 1 once the data is in; another 4/1 from both other consoles then lets the
  // form finish.
  ilink_peer_message(0, 4, 1);
  ilink_peer_message(1, 4, 1);
  for (int i = 0; i < 30 && o->state != MOBJ_FINISHED; ++i) frame();
  EXPECT_EQ(o->state, MOBJ_FINISHED);
  EXPECT_EQ(play_info.state, 1);
}

TEST_F(SecondWait, ASplitScreenConsoleSendsBothPlayersAndIsDoneAfterItsLastHeader) {
  play_info.consoleIndex = 0;
  g_ilinkPeer.index = 0;
  play_info.split = 1;
  play_info.players = 4;  // slots 0-1 here, 2-3 on console 1
  // vs_rk_info is global and the fixture does not clear it, so data from another test could still
  // be there.
  std::memset(static_cast<void*>(vs_rk_info), 0, sizeof vs_rk_info);
  stMobj* o = DF_MVSW2_NewSystem(nullptr, nullptr);
  frame();
  ilink_peer_message(1, 4, 1, {1});
  // The last-player flag is 0, so console 1 is not done yet and the state must stay 0 until slot 3
  // arrives with the flag set.
  blocks(1, 2, 0, 0x42);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(headers(), (std::vector<std::vector<uint8_t>>{{4, 5, 0, 0, 0, 0, 0, 0}, {4, 5, 1, 1, 0, 0, 0, 0}}));
  EXPECT_EQ(sent_of_size(MVSW2_ASSEMBLY_BYTES), 2u);
  EXPECT_EQ(sent_of_size(MVSW2_RESERVED_BYTES), 2u);
  EXPECT_EQ(vs_rk_info[2].assembly.parts[0], 0x4242);
  EXPECT_EQ(play_info.state, 0) << "console 1's second player is still to come";
  blocks(1, 3, 1, 0x43);
  for (int i = 0; i < 5 && play_info.state != 1; ++i) frame();
  EXPECT_EQ(vs_rk_info[3].assembly.parts[0], 0x4343);
  EXPECT_EQ(play_info.state, 1);
  ilink_peer_message(1, 4, 1);
  for (int i = 0; i < 30 && o->state != MOBJ_FINISHED; ++i) frame();
  EXPECT_EQ(o->state, MOBJ_FINISHED);
}

// A cancel here or on another console, a console that failed, or one that went back to its set-up.
TEST_F(SecondWait, CancelsAndFailuresEndTheExchange) {
  struct Case {
    const char* what;
    int pad;  // 1: the cancel button here
    std::vector<uint8_t> message;
    const char* dialog;  // null: left without a dialog
    int state;
  };
  // The third byte tells two 4/99 messages apart: 255 is a player's cancel and shows 200409, 0 is
  // a stop and shows 200401. Message 3/2 is no failure, so it leaves the state at 0 and shows no
  // dialog.
  const Case cases[] = {
      {"own cancel", 1, {}, "MSG 200409", 255},
      {"cancel elsewhere", 0, {4, 99, 255}, "MSG 200409", 255},
      {"stopped elsewhere", 0, {4, 99, 0}, "MSG 200401", 255},
      {"failed elsewhere", 0, {1, 99}, "MSG 200401", 255},
      {"back to the set-up elsewhere", 0, {3, 2}, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    play_info.state = 0;
    ilink_peer_install();
    g_ilinkPeer.connected = 1;
    g_ilinkPeer.index = 1;
    stMobj* o = DF_MVSW2_NewSystem(nullptr, nullptr);
    frame();
    if (c.pad) {
      stMPad pads[2] = {};
      // The button has to come from the pad of the menu's user; the mask keeps the index within
      // the two pads.
      pads[MPadUser & 1].hold[MPAD_CIRCLE] = 1;
      frame(pads);
    } else {
      std::vector<uint8_t> m = c.message;
      // Messages are 8 bytes long, so the short lists in the table are filled up with zeros before
      // they go into the inbox.
      m.resize(8);
      g_ilinkPeer.inbox[0].insert(g_ilinkPeer.inbox[0].end(), m.begin(), m.end());
    }
    for (int i = 0; i < 5; ++i) frame();
    if (c.dialog) {
      EXPECT_TRUE(dialog_text_is(c.dialog));
      EXPECT_EQ(w2(o).linkStopped, 1);
      for (int i = 0; i < 60 && DlgMng.state != MDLG_STABLE; ++i) frame();
      DF_MDIALOG_Close();
    }
    for (int i = 0; i < 60 && o->state != MOBJ_FINISHED; ++i) frame();
    EXPECT_EQ(o->state, MOBJ_FINISHED);
    EXPECT_EQ(play_info.state, c.state);
    bool cancelSent = false;
    // A console that receives the cancel must not send it on, so this stays false in the "cancel
    // elsewhere" case too.
    for (const auto& b : g_ilinkPeer.sent) cancelSent = cancelSent || (b.size() == 8 && b[1] == 99 && b[2] == 255);
    EXPECT_EQ(cancelSent, c.pad == 1) << "4/99/255 from the console whose player cancelled";
    MobjRequestDelete(o);
    frame();
  }
}

// Another console took ranking entry 3: this console's COM holding it goes back to the default
// pilot, the others hear of it, and the set-up opens again.
TEST_F(SecondWait, ARankingEntryTakenElsewhereSendsBackToTheSetUp) {
  play_info.consoleIndex = 0;
  g_ilinkPeer.index = 0;
  play_info.players = 2;
  play_info.coms = 2;
  // Pilot 103 stands for ranking entry 3, the one message 3/9 names below; pilot 7 is not
  // affected. COMs come after the players, so with 2 players COM 0 has slot 2.
  play_info.comPilot[0] = 103;
  play_info.comPilot[1] = 7;
  play_info.slotFlags[2] = MVS_SLOT_COMPUTER;
  stMobj* o = DF_MVSW2_NewSystem(nullptr, nullptr);
  frame();
  // Drops what was sent while opening, so that only the answer to the taken entry is compared.
  g_ilinkPeer.sent.clear();
  ilink_peer_message(1, 3, 9, {3});
  for (int i = 0; i < 30 && o->state != MOBJ_FINISHED; ++i) frame();
  EXPECT_EQ(o->state, MOBJ_FINISHED);
  EXPECT_EQ(play_info.state, 0);
  EXPECT_EQ(play_info.comPilot[0], MVS_DEFAULT_PILOT);
  EXPECT_EQ(play_info.slotFlags[2] & MVS_SLOT_COMPUTER, 0);
  EXPECT_EQ(play_info.comPilot[1], 7);
  std::vector<std::vector<uint8_t>> wait;
  for (const auto& b : g_ilinkPeer.sent)
    if (b.size() == 8 && b[0] == 4 && b[1] != 1) wait.push_back(b);
  EXPECT_EQ(wait, (std::vector<std::vector<uint8_t>>{{4, 2, 0, 0, 0, 0, 0, 0}, {4, 5, 1, 0, 5, 0, 0, 0}}));
}

TEST_F(SecondWait, AnExchangeWithoutProgressTimesOut) {
  stMobj* o = DF_MVSW2_NewSystem(nullptr, nullptr);
  frame();
  // The leader announces itself, but its player data never comes, so the idle count runs out.
  ilink_peer_message(0, 4, 1, {0, 3, 7});
  for (int i = 0; i < MVSW2_IDLE_FRAMES + 5 && o->play.get() != __PlayVsWaitSystem2Dispatch; ++i) frame();
  frame();  // the dispatch opens the dialog
  EXPECT_TRUE(dialog_text_is("MSG 200401"));
  bool failedSent = false;
  for (const auto& b : g_ilinkPeer.sent) failedSent = failedSent || (b.size() == 8 && b[0] == 4 && b[1] == 99);
  EXPECT_TRUE(failedSent) << "the 4/99 message";
  EXPECT_EQ(headers().size(), 1u) << "this console's own player was sent once";
  EXPECT_EQ(sent_of_size(MVSW2_ASSEMBLY_BYTES), 1u);
}

}  // namespace

namespace {

// The start message 1/3 does not finish the form by itself. The leader also sends an 8-byte 4/1
// message and one 5152-byte block for each player on its console: 8 + 5152 = 5160 bytes for one
// player, 8 + 2 * 5152 = 10312 with a split screen.
TEST_F(WaitScreen, TheStartWaitsForEachConsolesEmblems) {
  struct Case {
    int split, players;
    size_t bytes;
  };
  for (const Case& c : {Case{0, 2, 5160}, Case{1, 3, 10312}}) {
    SCOPED_TRACE(c.bytes);
    play_info.state = 0;
    play_info.split = uint8_t(c.split);
    leader_block(c.players, true);
    // Byte 0 of the check block is the leader's split flag. Index 0 is that byte only while the
    // inbox holds nothing older than this block.
    g_ilinkPeer.inbox[0][0] = uint8_t(c.split);
    stMobj* o = DF_MVSW_NewSystem(nullptr, &play_info);
    ASSERT_TRUE(run_to(o, __PlayVsWaitSystem));
    ilink_peer_message(0, 1, 3, {2, 55});
    // The last byte is held back, so the form must keep waiting on an incomplete block.
    std::vector<uint8_t> from(c.bytes - 1, 0);
    from[0] = 4;
    from[1] = 1;
    g_ilinkPeer.inbox[0].insert(g_ilinkPeer.inbox[0].end(), from.begin(), from.end());
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_NE(o->state, MOBJ_FINISHED) << "one byte short";
    EXPECT_EQ(play_info.stage, 2);
    EXPECT_EQ(play_info.seed, 55);
    g_ilinkPeer.inbox[0].push_back(0);
    for (int i = 0; i < 20 && o->state != MOBJ_FINISHED; ++i) frame();
    EXPECT_EQ(o->state, MOBJ_FINISHED);
    EXPECT_EQ(play_info.state, 1);
    // The screen has to use up exactly the bytes sent; a leftover would also put the next case's
    // check block out of place.
    EXPECT_TRUE(g_ilinkPeer.inbox[0].empty());
    MobjRequestDelete(o);
    frame();
  }
}

}  // namespace
