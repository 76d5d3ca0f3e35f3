// The link layer: one console without a transport, the unported transports, and two consoles over
// the in-memory modem pair.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "src/link/link.h"
#include "src/link/tqlink.h"
#include "tests/support/ilink_peer.h"
#include "tests/support/link_pair.h"
#include "tests/support/log_capture.h"

namespace {

// Both hooks end the modem pair, so no test here starts with, or leaves behind, the two-console
// state that LinkPairTest sets up in the same process.
class LinkNone : public ::testing::Test {
 protected:
  void SetUp() override { link_pair_end(); }
  void TearDown() override { link_pair_end(); }
};

TEST_F(LinkNone, KindMinusOneAnswersAsOneConsole) {
  EXPECT_EQ(tqlnk_LinkInit(LINK_NONE), -1);
  EXPECT_EQ(tqlnk_GetLinkMode(), LINK_NONE);
  EXPECT_EQ(tqlnk_LinkStart(), -1);
  EXPECT_EQ(tqlnk_LinkProc(), -1);
  EXPECT_EQ(tqlnk_GetConnectedNum(), -1);
  EXPECT_EQ(tqlnk_LinkDestroy(), 0);
  EXPECT_EQ(tqlnk_LinkSyncIndex(), 0);
  EXPECT_EQ(tqlnk_LinkCheckConnect(0, 1), 0) << "one console is never connected, and never in error";
  EXPECT_EQ(tqlnk_GetIndex(), 0);
  // Out of range: the kind is kept, the answer is -1.
  EXPECT_EQ(tqlnk_LinkInit(4), -1);
  EXPECT_EQ(tqlnk_GetLinkMode(), 4);
  // The rejected kind 4 stays stored, so the mode has to be put back by hand before the modem
  // cases. A failed LinkInit does not restore LINK_NONE.
  tqlnk_InitLinkMode();
  EXPECT_EQ(tqlnk_GetLinkMode(), LINK_NONE);
  // The calling modem has no number to dial; the answering one finds no driver in the program.
  EXPECT_EQ(tqlnk_LinkInit(LINK_MODEM_CALL), -2);
  EXPECT_EQ(tqlnk_LinkInit(LINK_MODEM_ANSWER), -3);
  EXPECT_EQ(g_linkState.mng.initialised, 0);
  // No account is built in.
  EXPECT_EQ(g_linkState.mng.conf.authName[0], 0);
  EXPECT_EQ(g_linkState.mng.conf.loginPassword[0], 0);
}

// EXPECT_EXIT runs the body in a child process, whose memory the parent cannot read. The answer of
// LinkCheckConnect therefore travels back as the exit code, 0 for the expected result.
TEST_F(LinkNone, CheckConnectWithAWaitReturnsWhileTheModemIsInactive) {
  // A wait that never ends shows as a child killed by its alarm.
  EXPECT_EXIT(
      {
        alarm(20);
        tqlnk_InitLinkMode();
        // As without a wait: one console is never connected, and never in error.
        std::exit(tqlnk_LinkCheckConnect(1, 1) == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(LinkNone, SendQueueAndReceiveBufferKeepTheirBounds) {
  std::vector<uint8_t> block(LNK_QUEUE_BYTES, 7);
  // The bound is inclusive: a block of exactly LNK_QUEUE_BYTES is taken whole. The next byte and a
  // negative length are refused, and the size read afterwards shows that neither refusal changed
  // the queue.
  EXPECT_EQ(tqlnk_LinkSendData(block.data(), LNK_QUEUE_BYTES), 1);
  const uint8_t one = 1;
  EXPECT_EQ(tqlnk_LinkSendData(&one, 1), -1);
  EXPECT_EQ(tqlnk_LinkSendData(&one, -1), -1);
  EXPECT_EQ(tqlnk_LinkSendDataSize(), LNK_QUEUE_BYTES);

  // There is no peer to send anything, so the receive buffer and its length are filled directly.
  for (int i = 0; i < 10; ++i) g_linkState.mng.recvBuf[i] = uint8_t(i);
  g_linkState.mng.recvLen = 10;
  uint8_t out[16] = {};
  // Asking for 11 bytes when 10 are held is refused outright rather than answered with a short
  // read.
  EXPECT_EQ(tqlnk_LinkRecvData(out, 0, 11), -1);
  EXPECT_EQ(tqlnk_LinkRecvDataSize(0), 10);  // nothing consumed
  EXPECT_EQ(tqlnk_LinkRecvData(out, 0, 4), 1);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(tqlnk_LinkRecvDataSize(0), 6);
  // Taking 4 of the 10 bytes moves the other 6 to the front, so the byte with value 4 is now at
  // index 0.
  EXPECT_EQ(g_linkState.mng.recvBuf[0], 4);
}

TEST_F(LinkNone, SynchronisationWithoutAConnectionNeverOffersRoomOrFrames) {
  // Seven players are asked for, but the count is cut to LNK_SYNC_PLAYERS, and the frame size
  // follows from the cut count, not from the request.
  EXPECT_EQ(tqlnk_LinkSyncInit(7, 4, 60, 0, 2), 1);
  EXPECT_EQ(g_linkState.sync.players, LNK_SYNC_PLAYERS);
  EXPECT_EQ(g_linkState.sync.frameSize, LNK_SYNC_PLAYERS * LNK_SYNC_ENTRY);
  EXPECT_EQ(g_linkState.sync.sync_data_buf.get(), g_linkState.window);
  EXPECT_EQ(tqlnk_LinkSyncStart(), 1);
  // The status is a set of bits, so equality with SYNC_NOT_CONNECTED also rules out the room,
  // ready and time-out bits on each of the 200 calls.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(tqlnk_LinkSyncProc(), SYNC_NOT_CONNECTED) << i;
  EXPECT_EQ(tqlnk_LinkSyncTerm(), 1);
  uint32_t out[8] = {};
  EXPECT_EQ(tqlnk_LinkSyncSetData(out), -1);  // inactive
  EXPECT_EQ(tqlnk_LinkSyncGetData(out), -1);
}

TEST(LinkDeathTest, TransportsEndInTheirUnportedRoutines) {
  link_pair_end();
  // The result is a regular expression for the child's error output. The parenthesis is escaped to
  // match literally, so Ether_Init becomes "reached Ether_Init \(".
  const auto routine = [](const char* name) { return std::string("reached ") + name + " \\("; };
  EXPECT_EXIT(tqlnk_LinkInit(LINK_ILINK), testing::ExitedWithCode(70), routine("tqilk_IlinkInit"));
  EXPECT_EXIT(tqlnk_LinkInit(LINK_ETHER), testing::ExitedWithCode(70), routine("Ether_Init"));
  // The kind is written straight into the state, because LinkInit with LINK_ETHER would end the
  // child before LinkProc could run. The write is lost with the child.
  EXPECT_EXIT(
      {
        g_linkState.linkMode = LINK_ETHER;
        tqlnk_LinkProc();
      },
      testing::ExitedWithCode(70), routine("Ether_Proc"));
  // A selected driver reaches the network library's interface list.
  EXPECT_EXIT(
      {
        g_linkState.driverID = 0;
        tqlnk_LinkInit(LINK_MODEM_ANSWER);
      },
      testing::ExitedWithCode(70), routine("tqcom_GetIfList"));
}

// The tqlnk_ calls take no console argument: link_pair_select chooses the console they act for, so
// it must come before them. The at() helper reads a console's state by number whichever one is
// selected.
class LinkPairTest : public ::testing::Test {
 protected:
  void SetUp() override { link_pair_reset(0); }
  void TearDown() override { link_pair_end(); }
  static LinkStateSt& at(int i) { return link_pair_state(i); }
  // Both consoles synchronising, past the first-frame hello.
  static void sync_both(int players = 2) {
    for (int i = 0; i < 2; ++i) {
      link_pair_select(i);
      // An ASSERT in a helper returns only from the helper. The calling test goes on after a
      // failure here, although it is marked failed.
      ASSERT_EQ(tqlnk_LinkSyncInit(players, 4, 60, 0, 2), 1);
      ASSERT_EQ(tqlnk_LinkSyncStart(), 1);
    }
  }
  // One frame of console i as the sortie runs it: the step, the local pad when there is room, a
  // ready frame fetched. The status.
  static int frame(int i, uint32_t pad, std::vector<std::vector<uint32_t>>* got) {
    link_pair_select(i);
    tqlnk_LinkProc();
    const int st = tqlnk_LinkSyncProc();
    // A pad is handed in only when the step offers room, so a withheld frame drops this call's pad
    // instead of queueing it.
    if (st & SYNC_ROOM) tqlnk_LinkSyncSetData(&pad);
    if (st & SYNC_READY) {
      uint32_t out[8] = {};
      tqlnk_LinkSyncGetData(out);
      // Only the first two words are kept, one for each of the two consoles.
      if (got) got->push_back({out[0], out[1]});
    }
    return st;
  }
};

TEST_F(LinkPairTest, BothSidesReachTheConnectedState) {
  // Also with both directions late and every third send of the set-up lost.
  for (int delay : {0, 3}) {
    SCOPED_TRACE(delay);
    link_pair_reset(0);
    g_linkPair.delay[0] = g_linkPair.delay[1] = delay;
    // Both passes lose sends and only the delay differs. Indices 1, 4, 7 and so on are dropped, so
    // the set-up has to recover by sending again.
    g_linkPair.lose = [](int, int index) { return index % 3 == 1; };
    EXPECT_GT(link_pair_connect(), 0);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(at(i).mng.linkState, LNK_CONNECTED);
      link_pair_select(i);
      EXPECT_EQ(tqlnk_LinkSyncIndex(), i);
      EXPECT_EQ(tqlnk_LinkProc(), LNK_CONNECTED);
    }
  }
}

TEST_F(LinkPairTest, LobbyDataArrivesWholeInPayloadsOf52Bytes) {
  ASSERT_GT(link_pair_connect(), 0);
  g_linkPair.delay[0] = 2;
  std::vector<uint8_t> block(130);
  // Since 7 is odd, i * 7 + 1 takes 130 different values modulo 256. A lost, repeated or swapped
  // payload therefore cannot compare equal.
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7 + 1);
  link_pair_select(0);
  ASSERT_EQ(tqlnk_LinkSendData(block.data(), int(block.size())), 1);
  std::vector<int> pieces;
  for (int n = 0; n < 40 && at(1).mng.recvLen < int(block.size()); ++n) {
    // The growth of recvLen over one step is the payload that arrived in it. For 130 bytes that
    // gives 52, 52 and a rest of 26; the limit of 40 steps stops the loop if data never completes.
    const int before = at(1).mng.recvLen;
    link_pair_step();
    if (at(1).mng.recvLen != before) pieces.push_back(at(1).mng.recvLen - before);
  }
  EXPECT_EQ(pieces, (std::vector<int>{52, 52, 26}));
  EXPECT_EQ(at(0).mng.sendLen, 0);
  link_pair_select(1);
  std::vector<uint8_t> got(block.size());
  ASSERT_EQ(tqlnk_LinkRecvData(got.data(), 0, int(got.size())), 1);
  EXPECT_EQ(got, block);
}

TEST_F(LinkPairTest, SynchronisedFramesComeInTheSameOrderOnBothConsoles) {
  ASSERT_GT(link_pair_connect(), 0);
  // The two directions are delayed differently, so the consoles do not see each other's frames at
  // matching times.
  g_linkPair.delay[0] = 1;
  g_linkPair.delay[1] = 2;
  sync_both();
  std::vector<std::vector<uint32_t>> got[2];
  for (int n = 0; n < 400; ++n) {
    for (int i = 0; i < 2; ++i) {
      // The high half names the console and the low half counts the frames it has set so far.
      // Frame 5 must therefore come out as 0x10005 and 0x20005 on both sides.
      frame(i, uint32_t(i + 1) << 16 | uint32_t(at(i).sync.framesSet), &got[i]);
      // Lag 1: a frame is handed over only once the next one from the peer is in.
      const IlinkSyncSt& s = at(i).sync;
      ASSERT_TRUE(s.framesGot == 0 || s.framesGot <= s.framesRecv - 1) << s.framesGot << " " << s.framesRecv;
    }
    ++g_linkPair.now;
  }
  ASSERT_GT(got[0].size(), 100u);
  ASSERT_GT(got[1].size(), 100u);
  // One console may have fetched more frames than the other when the loop ends, so only the common
  // part is compared.
  const size_t n = std::min(got[0].size(), got[1].size());
  for (size_t k = 0; k < n; ++k) {
    ASSERT_EQ(got[0][k], got[1][k]) << k;
    ASSERT_EQ(got[0][k], (std::vector<uint32_t>{0x10000u | uint32_t(k), 0x20000u | uint32_t(k)})) << k;
  }
}

TEST_F(LinkPairTest, LeadControlHoldsBackTheConsoleAhead) {
  ASSERT_GT(link_pair_connect(), 0);
  sync_both();
  // Console 0 runs three frames for every one of console 1: it is held back far more often.
  int withheld[2] = {0, 0};
  for (int n = 0; n < 900; ++n) {
    for (int i = 0; i < 2; ++i) {
      // Console 1 runs only when n is 0, 3, 6 and so on: 300 of the 900 rounds.
      if (i == 1 && n % 3) continue;
      const int st = frame(i, 0, nullptr);
      const IlinkSyncSt& s = at(i).sync;
      // A frame counts as withheld only after the hello, while connected, and with fewer than 63
      // frames set but not yet fetched. Room refused because the window is nearly full is left
      // out.
      if (!s.firstFrame && (st & SYNC_CONNECTED) && !(st & SYNC_ROOM) && s.framesSet - s.framesGot < 63) ++withheld[i];
    }
    ++g_linkPair.now;
  }
  // The added 10 keeps the check from passing on tiny counts: if console 1 is never held back,
  // console 0 must be held back at least 11 times.
  EXPECT_GT(withheld[0], 2 * withheld[1] + 10);
  EXPECT_LE(at(0).reg, 75);
}

TEST_F(LinkPairTest, A150CallsWithoutAReadyFrameSetTheTimeOut) {
  ASSERT_GT(link_pair_connect(), 0);
  sync_both();
  for (int n = 0; n < 10; ++n) {  // the hellos cross; nobody hands in a frame
    for (int i = 0; i < 2; ++i) {
      link_pair_select(i);
      tqlnk_LinkProc();
      tqlnk_LinkSyncProc();
    }
    ++g_linkPair.now;
  }
  ASSERT_EQ(at(0).sync.firstFrame, 0);
  link_pair_select(0);
  testing::internal::CaptureStdout();
  std::vector<int> timeouts;
  // Only the sync step of console 0 runs here, so nothing new comes in. The first time-out may
  // come early because earlier calls can already have counted; the distance between the two is
  // what is exact.
  for (int call = 1; call <= 320; ++call)
    if (tqlnk_LinkSyncProc() & SYNC_TIMEOUT) timeouts.push_back(call);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(timeouts.size(), 2u);
  EXPECT_EQ(timeouts[1] - timeouts[0], LNK_SYNC_TIMEOUT_CALLS);
  EXPECT_NE(out.find("IlinkSyncProc timeout.( MySyncStat = 3 )"), std::string::npos);
}

TEST_F(LinkPairTest, ForgedLengthsAndEntriesOutsideTheWindowAreDropped) {
  ASSERT_GT(link_pair_connect(), 0);
  sync_both();
  link_pair_select(1);
  tqlnk_LinkSyncProc();  // synchronising from here
  LogCapture log;
  // The first two bytes are the payload length, low byte first: 0x2C + 0x01 * 256 = 300. Only the
  // header itself is injected.
  uint8_t forged[LNK_HEADER] = {0x2C, 0x01, 0, 0, 0, 0, LNK_CONNECTED, PKT_DATA};  // 300 bytes
  link_pair_inject(1, forged, sizeof forged);
  const int recv_before = at(1).mng.recvLen;
  tqlnk_LinkProc();
  EXPECT_EQ(at(1).mng.recvLen, recv_before);
  EXPECT_EQ(at(1).mng.linkState, LNK_CONNECTED);
  // An entry for a frame 64 beyond the base.
  at(1).sync.framesRecv = at(1).sync.baseFrame + LNK_SYNC_FRAMES;
  // The sequence number is the one expected next, so the packet passes the sequence check and is
  // dropped for its frame alone. The cast wraps 255 to 0 as the wire byte does.
  uint8_t entry[LNK_HEADER] = {LNK_SYNC_ENTRY, 0, uint8_t(at(1).mng.lastRxSeq + 1), 0, 0, 0, LNK_CONNECTED, PKT_SYNC, 0xAA, 0xBB};
  link_pair_inject(1, entry, sizeof entry);
  tqlnk_LinkProc();
  EXPECT_EQ(at(1).sync.framesRecv, at(1).sync.baseFrame + LNK_SYNC_FRAMES);
  EXPECT_EQ(log.starting("link: dropped").size(), 2u);
  EXPECT_EQ(log.lines().at(0), "link: dropped a packet header with a 300-byte payload");
}

TEST_F(LinkPairTest, ASequenceGapWhileSynchronisingIsALinkError) {
  ASSERT_GT(link_pair_connect(), 0);
  sync_both();
  link_pair_select(1);
  tqlnk_LinkSyncProc();
  const uint8_t seq = uint8_t(at(1).mng.lastRxSeq + 1);
  uint8_t a[LNK_HEADER] = {LNK_SYNC_ENTRY, 0, seq, 0, 0, 0, LNK_CONNECTED, PKT_SYNC};
  // This packet skips one number. With a last received number of 9, the first packet carries 10
  // and this one 12, and the message reads "12 != 11".
  uint8_t b[LNK_HEADER] = {LNK_SYNC_ENTRY, 0, uint8_t(seq + 2), 0, 0, 0, LNK_CONNECTED, PKT_SYNC};
  link_pair_inject(1, a, sizeof a);
  link_pair_inject(1, b, sizeof b);
  testing::internal::CaptureStdout();
  EXPECT_EQ(tqlnk_LinkProc(), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(at(1).mng.linkState, LNK_ERROR);
  // Without the casts the sums would be int and could print 256, where the byte in the packet has
  // wrapped to 0.
  const std::string want = ">< >< >< [ Packet No. Error, " + std::to_string(uint8_t(seq + 2)) + " != " +
                           std::to_string(uint8_t(seq + 1)) + " ] >< >< ><";
  EXPECT_NE(out.find(want), std::string::npos) << out;
}

// The console link reports this console's index through its table.
TEST(LinkConsoleLink, IndexComesFromTheTable) {
  ilink_peer_install();
  g_ilinkPeer.index = 3;
  g_ilinkPeer.connected = 3;
  EXPECT_EQ(tqlnk_GetIndex(), 3);
  EXPECT_EQ(tqlnk_GetConnectedNum(), 3);
  // The table is global, so it is removed again before other tests ask for an index.
  ilink_peer_remove();
}

}  // namespace
