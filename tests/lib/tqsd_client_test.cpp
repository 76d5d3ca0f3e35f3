// The EE sound library's RPC client and callback server on the real SIF layer, sound host, IOP
// kernel and tqsd base module.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/tq/tqsd.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sndhost.h"
#include "runtime/kernel/ps2k.h"
#include "runtime/spu2/snd_mixer.h"
#include "tests/support/tq_fixture.h"

namespace {

class TqsdClient : public ::testing::Test {
 protected:
  void SetUp() override {
    tqfx::start();
    tqsd_reset();
    ASSERT_EQ(tqsdInit(), 1);
  }
  void TearDown() override {
    tqsd_reset();
    tqfx::stop();
  }
};

TEST_F(TqsdClient, StructCallsRoundTheirSizesAndReplyInTheSharedBuffer) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
  tqfx::respond(4, 0x77, [](const tqfx::Call&) {
    std::vector<uint8_t> r(40);
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(0xA0 + i);
    return r;
  });
  // 250 bytes go out as 256; 17 come back as 32.
  tqsdCallRpcStruct(4, 1, 250, 17, 0x77, data.data());
  const tqfx::EeCall& c = tqfx::ee_calls().back();
  EXPECT_EQ(c.fno, 0x40000077u);
  EXPECT_EQ(c.ssize, 256u);
  EXPECT_EQ(c.rsize, 32u);
  ASSERT_EQ(tqfx::calls_of(4).back().size, 256);
  EXPECT_EQ(tqfx::calls_of(4).back().data[249], 250);
  const uint8_t* r = tqsdGetCalledRpcResult();
  EXPECT_EQ(r[0], 0xA0);
  EXPECT_EQ(r[31], 0xA0 + 31);
  EXPECT_EQ(r[32], 33);  // past the reply: still what was sent

  // Asking to send 300 bytes copies only the buffer's 256.
  tqsdCallRpcStruct(4, 0, 300, 0, 0x78, data.data());
  EXPECT_EQ(tqfx::ee_calls().back().ssize, 256u);
  // Nothing received: the result is the first word sent.
  EXPECT_EQ(tqsdCallRpcStruct(4, 1, 4, 0, 0x79, "\x11\x22\x33\x44"), 0x44332211);
  EXPECT_EQ(tqfx::ee_calls().back().rsize, 0u);
}

TEST_F(TqsdClient, CallVariantsSendTheirWords) {
  tqfx::reply(5, 0x3020000, 9);
  EXPECT_EQ(tqsdCallRpc(5, 1, 0x3020000, 1, 2, 3, 4, 5, 6, 7, 8), 9);
  tqfx::Call c = tqfx::calls_of(5).back();
  EXPECT_EQ(c.size, 32);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c.word(i), uint32_t(i + 1));
  tqsdCallRpcInt(5, 1, 0x3040000, -3);
  EXPECT_EQ(tqfx::calls_of(5).back().size, 16);
  EXPECT_EQ(tqfx::calls_of(5).back().word(0), 0xFFFFFFFDu);
  tqsdCallRpcVoid(5, 0, 0x3030000);
  EXPECT_EQ(tqfx::calls_of(5).back().size, 0);
  EXPECT_EQ(tqfx::ee_calls().back().fno, 0x53030000u);
  // The slot bits of a command are dropped.
  tqsdCallRpcVoid(5, 1, 0xF3030001);
  EXPECT_EQ(tqfx::ee_calls().back().fno, 0x53030001u);
}

TEST_F(TqsdClient, InitOnceAndBaseCommands) {
  EXPECT_EQ(tqsdIsInited(), 1);
  EXPECT_EQ(tqsdInit(), 0);
  EXPECT_EQ(tqfx::ee_count(0x10000), 1);
  EXPECT_EQ(tqfx::ee_calls().front().sid, TQSD_SERVER);

  EXPECT_EQ(tqsdSetMasterVolume(1, 0x11234, 0x2345), 0);
  EXPECT_EQ(snd_mixer_core_get(sndhost::Mixer(), 1, SND_C_MVOLL), 0x1234);
  EXPECT_EQ(snd_mixer_core_get(sndhost::Mixer(), 1, SND_C_MVOLR), 0x2345);

  const int largest = static_cast<int>(iopk::QueryMaxFreeMemSize());
  EXPECT_EQ(tqsdAllocIopMemory(largest + 1), 0u);
  const uint32_t a = tqsdAllocIopMemory(0x1000);
  EXPECT_NE(a, 0u);
  EXPECT_EQ(static_cast<int>(iopk::QueryMaxFreeMemSize()), largest - 0x1000);
  tqsdFreeIopMemory(a);
  tqsdFreeIopMemory(0);
  EXPECT_EQ(static_cast<int>(iopk::QueryMaxFreeMemSize()), largest);
}

uint8_t g_big[400];
tqfx::Call g_seen;
void* big_handler(uint32_t command, void* data, int size, int32_t* n) {
  g_seen = tqfx::Call{0, command, size, {}};
  g_seen.data.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  *n = 400;
  return g_big;
}

TEST_F(TqsdClient, TheCallbackServerDispatchesBySlot) {
  std::memset(g_big, 0x5A, sizeof g_big);
  tqsdRegister(3, big_handler);
  ASSERT_EQ(tqsdRequireIopToEeRpc(), 1);
  EXPECT_EQ(tqsdRequireIopToEeRpc(), 0);
  const int tid = tqsd_rpc_thread();
  int prio = 0;
  ASSERT_NE(ps2k_thread_state(tid, &prio, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(prio, 48);
  EXPECT_EQ(tqfx::ee_count(0x20000), 1);

  // Slot 0 and a slot without a handler answer 0; a handler's long reply is cut to the buffer.
  const uint32_t lead = 0xFFFFFFFF;
  for (uint32_t fno : {0x00000001u, 0x70000001u}) {
    uint8_t* r = static_cast<uint8_t*>(IopToEeRpcDispatch(fno, const_cast<uint32_t*>(&lead), 4));
    uint32_t w;
    std::memcpy(&w, r, 4);
    EXPECT_EQ(w, 0u) << fno;
  }
  uint8_t* r = static_cast<uint8_t*>(IopToEeRpcDispatch(0x32040000, g_big, 8));
  EXPECT_EQ(r[255], 0x5A);
  EXPECT_EQ(g_seen.command, 0x2040000u);

  // From the IOP: the module's client is bound to 0x102A and its call reaches the handler.
  iopk::RpcClient c{};
  ASSERT_EQ(iopk::SifBindRpc(&c, TQSD_EE_SERVER, 0), 0);
  EXPECT_NE(c.server, 0u);
  const uint32_t at = sndhost::AllocIopHeap(64);
  uint32_t* buf = static_cast<uint32_t*>(iopk::Ptr(at));
  buf[0] = 0x1234;
  buf[1] = 0x20;
  iopk::SifCallRpc(&c, 0x32040000, iopk::kSifNoWait, buf, 32, buf + 8, 4, nullptr, nullptr);
  EXPECT_EQ(sndhost::ServePending(), 1);
  EXPECT_EQ(g_seen.size, 32);
  EXPECT_EQ(g_seen.word(0), 0x1234u);
  EXPECT_EQ(buf[8], 0x5A5A5A5Au);

  EXPECT_EQ(tqsdCleanup(), 1);
  EXPECT_EQ(tqsdIsInited(), 0);
  EXPECT_EQ(ps2k_thread_state(tid, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(iopk::SifBindRpc(&c, TQSD_EE_SERVER, 0), 0);
  EXPECT_EQ(c.server, 0u);
  // A later init starts again.
  EXPECT_EQ(tqsdInit(), 1);
  EXPECT_EQ(tqfx::ee_count(0x10000), 2);
}

}  // namespace
