// The sound host serving EE-side servers while the EE waits inside one of its own calls: an IOP
// thread that asks the EE something and waits for the answer during an RPC, a bind or a module
// start gets it at once, whether the host serves on its own or leaves serving to the EE's RPC loop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/iop/iopk.h"
#include "runtime/iop/sndhost.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound_host_fixture.h"

namespace {

namespace fx = soundhost_fixture;

constexpr uint32_t kIopServer = 0x7700;
constexpr uint32_t kEeServer = 0x7701;
constexpr uint32_t kLateServer = 0x7702;
// Far below the 10 s an unanswered call runs the IOP for.
constexpr uint64_t kPrompt = iopk::kCyclesPerSecond / 100;

// --- IOP side ---
iopk::RpcServer g_server, g_late;
iopk::RpcQueue g_queue, g_late_queue;
iopk::RpcClient g_client;
void* g_iop_buf = nullptr;  // the receive buffer, in the module's block of IOP memory
alignas(16) uint32_t g_ask[4];
alignas(16) uint32_t g_answer[4];
alignas(16) uint32_t g_reply[4];

// Asks the EE server and waits for its answer (word 0).
uint32_t ask_ee(uint32_t fno, uint32_t word) {
  iopk::SifBindRpc(&g_client, kEeServer, 0);
  g_ask[0] = word;
  g_answer[0] = 0;
  const int r = iopk::SifCallRpc(&g_client, fno, 0, g_ask, 16, g_answer, 16, nullptr, nullptr);
  return r == iopk::KE_OK ? g_answer[0] : 0xFFFFFFFFu;
}

void* iop_handler(int fno, void* data, int) {
  g_reply[0] = ask_ee(static_cast<uint32_t>(fno), static_cast<uint32_t*>(data)[0]);
  return g_reply;
}

void serve_thread(void*) {
  iopk::SifSetRpcQueue(&g_queue, iopk::GetThreadId());
  iopk::SifRegisterRpc(&g_server, kIopServer, iop_handler, g_iop_buf, nullptr, nullptr, &g_queue);
  iopk::SifRpcLoop(&g_queue);
}

// Registers its server only after the EE has answered.
void late_thread(void*) {
  ask_ee(2, 0);
  iopk::SifSetRpcQueue(&g_late_queue, iopk::GetThreadId());
  iopk::SifRegisterRpc(&g_late, kLateServer, iop_handler, g_iop_buf, nullptr, nullptr, &g_late_queue);
  iopk::SifRpcLoop(&g_late_queue);
}

int start_thread(void (*entry)(void*)) {
  iopk::ThreadParam p{0x2000000, 0, entry, 0x800, 40};
  const int id = iopk::CreateThread(&p);
  if (id <= 0) return 1;
  iopk::StartThread(id, nullptr);
  return 0;
}
int start_server(const iopk::ModuleArgs* args) {
  g_iop_buf = iopk::Ptr(args->base);
  return start_thread(serve_thread);
}
int start_late(const iopk::ModuleArgs* args) {
  g_iop_buf = iopk::Ptr(args->base);
  return start_thread(late_thread);
}
// The start function itself waits for the EE: its answer is the module's result.
int start_asking(const iopk::ModuleArgs*) { return static_cast<int>(ask_ee(3, 41)); }

// --- EE side ---
alignas(16) uint32_t g_ee_buf[4];
alignas(16) uint32_t g_ee_reply[4];
std::vector<uint32_t> g_ee_fnos;
int g_reentry = 0;

void* ee_handler(uint32_t fno, void* data, int) {
  g_ee_fnos.push_back(fno);
  g_ee_reply[0] = static_cast<uint32_t*>(data)[0] + 1;
  return g_ee_reply;
}
// Calls back into the IOP from inside the wait.
void* ee_reentering(uint32_t fno, void* data, int size) {
  uint32_t w[4] = {}, r[4] = {};
  g_reentry = sndhost::RpcCall(kIopServer, 9, w, 16, r, 16);
  return ee_handler(fno, data, size);
}

class SoundHostWait : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    fx::start();
    sndhost::SetAutoServe(GetParam());
    g_ee_fnos.clear();
    g_reentry = 0;
    g_client = iopk::RpcClient{};
    ASSERT_EQ(sndhost::RegisterEeServer(kEeServer, ee_handler, g_ee_buf, &g_ee_buf, &g_ee_buf), 0);
  }
  void TearDown() override {
    sndhost::RemoveEeServer(&g_ee_buf);
    fx::stop();
  }
  static int start(const char* name, iopk::ModuleStart fn, int* result) {
    return sndhost::StartModule(name, name, 0x400, nullptr, 0, fn, nullptr, result);
  }
};

TEST_P(SoundHostWait, AnIopServerAskingTheEeAnswersWithinTheCall) {
  int result = -1;
  ASSERT_EQ(start("waiter", start_server, &result), 1);
  ASSERT_EQ(sndhost::Bind(kIopServer), 1);
  for (uint32_t word : {100u, 7u}) {
    const uint64_t t = iopk::Now();
    uint32_t send[4] = {word}, recv[4] = {};
    ASSERT_EQ(sndhost::RpcCall(kIopServer, 0x2040000, send, 16, recv, 16), 0);
    EXPECT_EQ(recv[0], word + 1);
    EXPECT_LT(iopk::Now() - t, kPrompt);
  }
  EXPECT_EQ(g_ee_fnos, (std::vector<uint32_t>{0x2040000, 0x2040000}));
  EXPECT_EQ(sndhost::ServePending(), 0);  // nothing left over for the EE's RPC loop
}

TEST_P(SoundHostWait, BindAndModuleStartServeTheEeWhileTheyWait) {
  int result = -1;
  ASSERT_EQ(start("late", start_late, &result), 1);
  uint64_t t = iopk::Now();
  EXPECT_EQ(sndhost::Bind(kLateServer), 1);
  EXPECT_LT(iopk::Now() - t, kPrompt);

  t = iopk::Now();
  ASSERT_EQ(start("asking", start_asking, &result), 2);
  EXPECT_EQ(result, 42);
  EXPECT_LT(iopk::Now() - t, kPrompt);
  EXPECT_EQ(g_ee_fnos, (std::vector<uint32_t>{2, 3}));
}

TEST_P(SoundHostWait, AHandlerCallingBackIntoTheIopIsRefusedAndTheCallStillEnds) {
  int result = -1;
  ASSERT_EQ(start("waiter", start_server, &result), 1);
  ASSERT_EQ(sndhost::Bind(kIopServer), 1);
  ASSERT_EQ(sndhost::RegisterEeServer(kEeServer, ee_reentering, g_ee_buf, &g_ee_buf, &g_ee_buf), 0);
  LogCapture log;
  uint32_t send[4] = {5}, recv[4] = {};
  ASSERT_EQ(sndhost::RpcCall(kIopServer, 1, send, 16, recv, 16), 0);
  EXPECT_EQ(recv[0], 6u);
  EXPECT_EQ(g_reentry, -1);
  EXPECT_EQ(log.starting("iopk:"), (std::vector<std::string>{"iopk: host entry from inside the IOP ignored"}));
}

INSTANTIATE_TEST_SUITE_P(AutoServe, SoundHostWait, ::testing::Values(0, 1));

}  // namespace
