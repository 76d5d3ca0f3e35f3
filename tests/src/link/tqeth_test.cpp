// The sortie's link synchronisation over the two-console pair and a scripted hook_ilink table,
// and the power-off handling on the EE kernel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/kernel/ps2k.h"
#include "runtime/kernel/vsync.h"
#include "src/link/link.h"
#include "src/main/myinfo.h"
#include "src/main/nowload.h"
#include "src/main/sortie.h"
#include "src/menu/mvs.h"
#include "tests/support/game_env.h"
#include "tests/support/link_pair.h"
#include "tests/support/log_capture.h"

namespace {

// What console 1 sends for comparison. SetUp fills it with console 0's own block, and a test
// overwrites it to force a mismatch.
char g_peerBlock[128];
// 0 until the peer has synchronised and sent its block, then 1, so that this happens once per
// connection. A new pairing needs it back at 0.
int g_peerPhase;

// Console 1 as another console runs its own start: steps its link, and once connected
// synchronises and sends its check block. Driven from console 0's steps.
void drive_peer(int console) {
  // A call made for console 1 returns before anything is selected or stepped, so the peer advances
  // on console 0's steps alone.
  if (console != 0) return;
  link_pair_select(1);
  const int r = tqlnk_LinkProc();
  if (g_peerPhase == 0 && r == LNK_CONNECTED) {
    tqlnk_LinkSyncInit(2, 4, 60, 0, 2);
    tqlnk_LinkSendData(g_peerBlock, sizeof g_peerBlock);
    g_peerPhase = 1;
  }
  // Without switching back, the code under test would carry on with console 1's link state.
  link_pair_select(0);
  // The pair's clock moves one tick for each step of console 0.
  ++g_linkPair.now;
}

class SortieLink : public GameKernelTest {
 protected:
  void SetUp() override {
    GameKernelTest::SetUp();
    open_game_disc();
    // These globals outlive the fixture, so they are cleared here and again in TearDown to keep
    // one test's sortie out of the next.
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    g_peerPhase = 0;
    std::memcpy(g_peerBlock, s_tqethCheckBlock, sizeof g_peerBlock);
  }
  void TearDown() override {
    link_pair_end();
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    GameKernelTest::TearDown();
  }
  // The console count is kept in two places, MyI and play_info; both are set so that they agree.
  static void versus(uint8_t type, int consoles) {
    s_sortie.type = type;
    MyI.linkedConsoles = uint8_t(consoles);
    play_info.consoles = int8_t(consoles);
  }
  static int run_sync() {
    LogCapture quiet;
    return sync_link(1);
  }
};

TEST_F(SortieLink, OtherSortiesLeaveTheLinkAlone) {
  NL_SetMode(1);
  // Two rows have two consoles but no versus type, and two have a versus type but one console:
  // neither condition alone may start the link.
  for (const auto& [type, consoles] : {std::pair{SORTIE_MISSION, 2}, std::pair{SORTIE_ARENA, 2},
                                       std::pair{SORTIE_VERSUS, 1}, std::pair{SORTIE_VERSUS_NET, 1}}) {
    SCOPED_TRACE(int(type));
    versus(uint8_t(type), consoles);
    static LinkStateSt before;
    // A byte copy of the whole link state, so a change to any field shows up in the comparison
    // below.
    before = g_linkState;
    EXPECT_EQ(sync_link(1), 0);
    EXPECT_EQ(std::memcmp(static_cast<const void*>(&before), &g_linkState, sizeof before), 0);
    EXPECT_EQ(NL_GetMode(), 1);
  }
}

TEST_F(SortieLink, StartOverThePair) {
  struct Case {
    const char* name;
    const char* peerBlock;  // null: the same block
    int want, error;
  };
  for (const Case& c : {Case{"the same block", nullptr, 0, 0}, Case{"a block that differs", "another", -1, 2}}) {
    SCOPED_TRACE(c.name);
    link_pair_reset(0);
    ASSERT_GT(link_pair_connect(), 0);
    // The previous round left this at 1, which would keep the peer from sending its block again.
    g_peerPhase = 0;
    if (c.peerBlock) {
      // Clears the rest of the block, as strcpy writes just the 8 bytes of the word and its
      // terminator.
      std::memset(g_peerBlock, 0, sizeof g_peerBlock);
      std::strcpy(g_peerBlock, c.peerBlock);
    }
    // run_sync does not return until the start has succeeded or failed, so the peer has to be
    // moved along from inside its link steps.
    g_linkPair.on_proc = drive_peer;
    versus(SORTIE_VERSUS, 2);
    NL_SetMode(0);
    EXPECT_EQ(run_sync(), c.want);
    EXPECT_EQ(s_syncLinkError, c.error);
    EXPECT_EQ(NL_GetMode(), 0);
    const LinkStateSt& me = link_pair_state(0);
    // Success leaves the synchronisation running for the sortie; a mismatch must take down both it
    // and the link.
    if (c.want == 0) {
      EXPECT_EQ(me.sync.active, 1);
      EXPECT_EQ(me.sync.running, 1);
      EXPECT_EQ(me.sync.players, 2);
      EXPECT_EQ(me.mng.modemActive, 1);
    } else {
      EXPECT_EQ(me.sync.active, 0);   // the synchronisation ended
      EXPECT_EQ(me.mng.initialised, 0);  // and the link
    }
    link_pair_end();
    std::memcpy(g_peerBlock, s_tqethCheckBlock, sizeof g_peerBlock);
  }
}

TEST_F(SortieLink, APeerThatNeverAnswersFailsAfter2400Frames) {
  link_pair_reset(0);
  std::strcpy(link_pair_state(0).mng.conf.dial, "0");
  // The link is started as the calling side, but drive_peer is not installed, so nothing plays the
  // other console.
  ASSERT_EQ(tqlnk_LinkInit(LINK_MODEM_CALL), 1);
  versus(SORTIE_VERSUS, 2);
  const uint32_t vb = sp_vblank();
  EXPECT_EQ(run_sync(), -1);
  EXPECT_EQ(s_syncLinkError, 2);
  // A lower bound, as closing the link may take further frames. The unsigned difference stays
  // right even if the counter wraps.
  EXPECT_GE(sp_vblank() - vb, 2400u);
}

TEST_F(SortieLink, ALostTransportIsErrorKind4) {
  ilink_table_install();
  // The scripted table reports the loss directly, with no pair behind it. Both versus types must
  // give 4 and not the 2 of a time-out or a differing block.
  g_ilinkScript.proc = LINK_TRANSPORT_LOST;
  for (uint8_t type : {SORTIE_VERSUS, SORTIE_VERSUS_NET}) {
    versus(type, 2);
    EXPECT_EQ(run_sync(), -1);
    EXPECT_EQ(s_syncLinkError, 4);
  }
}

TEST_F(SortieLink, FramePadsFromTheLink) {
  // want is 1 for a fetched frame, 0 for none yet, -1 for a time-out or a link no longer
  // connected, and -2 for a lost transport. filled is separate because a frame can be fetched and
  // the call still fail.
  struct Case {
    int proc, status, want;
    bool filled;
  };
  ilink_table_install();
  g_ilinkScript.data[0] = 0x12345678u;
  g_ilinkScript.data[4] = 0x9ABCDEF0u;
  for (const Case& c : {Case{3, SYNC_CONNECTED | SYNC_ROOM | SYNC_READY, 1, true}, Case{3, SYNC_CONNECTED, 0, false},
                        Case{3, SYNC_CONNECTED | SYNC_TIMEOUT, -1, false},
                        // A time-out in the frame that is ready: the frame was fetched all the same.
                        Case{3, SYNC_CONNECTED | SYNC_READY | SYNC_TIMEOUT, -1, true},
                        Case{LINK_TRANSPORT_LOST, SYNC_READY, -2, false}, Case{0, SYNC_READY, -1, false}}) {
    SCOPED_TRACE(std::to_string(c.proc) + " " + std::to_string(c.status));
    g_ilinkScript.proc = c.proc;
    g_ilinkScript.status = c.status;
    g_ilinkScript.setData = 0;
    // Zeroed for each case, so that words left at 0 prove nothing was fetched.
    std::memset(ilinkdata, 0, sizeof ilinkdata);
    EXPECT_EQ(DF_SyncLink(), c.want);
    EXPECT_EQ(ilinkdata[0], c.filled ? 0x12345678u : 0u);
    EXPECT_EQ(ilinkdata[4], c.filled ? 0x9ABCDEF0u : 0u);
    // Sending the own pads depends on SYNC_ROOM and not on a frame being ready; the first row
    // alone has that bit.
    EXPECT_EQ(g_ilinkScript.setData, c.proc == 3 && (c.status & SYNC_ROOM) ? 1 : 0);
  }
}

TEST_F(SortieLink, PowerOffHandlingHoldsOneThreadAndOneSemaphore) {
  tqeth_Reset();
  tqeth_PreparePowerOff();
  // Kept in locals because the removal sets both globals to -1, and the old ids are needed to ask
  // the kernel whether the objects are gone.
  const int thread = s_tqethThreadId, sema = s_tqethSemaId;
  ASSERT_GT(thread, 0);
  ASSERT_GT(sema, 0);
  tqeth_PreparePowerOff();  // held already: nothing new
  EXPECT_EQ(s_tqethThreadId, thread);
  EXPECT_EQ(s_tqethSemaId, sema);
  // At a count of 0, a thread that waits on the semaphore blocks until it is signalled.
  EXPECT_EQ(ps2k_sema_count(sema), 0);
  EXPECT_NE(ps2k_thread_state(thread, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(s_tqethReady, 1);
  tqeth_RemovePowerOff();
  EXPECT_EQ(s_tqethThreadId, -1);
  EXPECT_EQ(s_tqethSemaId, -1);
  // The kernel answers 0 for a thread that no longer exists and, below, -1 for a deleted
  // semaphore.
  EXPECT_EQ(ps2k_thread_state(thread, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ps2k_sema_count(sema), -1);
  tqeth_RemovePowerOff();  // nothing held: nothing to do
}

}  // namespace
