// The versus first wait screen against the scripted console-link peer: the leader's check block,
// its rule messages shown at once, and the time-out of the check.
#include "src/menu/mvsw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pending/pending.h"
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

class WaitScreen : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    std::vector<menufix::StrEntry> texts;
    for (int id : {MVSW_MSG_LINK_ERROR, MVSW_MSG_TIMEOUT}) {
      const std::string t = "MSG " + std::to_string(id);
      texts.push_back({uint32_t(id), "T", t, "T", t});
    }
    texts.push_back({999999, "-", "-", "-", "-"});
    boot({{4005, menufix::string_table(texts)}});
    hold_first_screen();
    pending_menu_reset();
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
  play_info.slotByte[0] = 0x11;
  ilink_peer_message(0, 1, 1);
  ASSERT_TRUE(run_to(o, __PlayVsWaitDispatch, 30));
  ASSERT_NE(w(o).child.get(), nullptr);
  EXPECT_EQ(play_info.slotByte[0], 0) << "no team mode: the slot bytes are cleared";
}

}  // namespace
