// The SIF layer's EE side while the EE waits on the IOP: an IOP server that asks an EE server for
// its answer is served inside the EE's own call (on the calling thread), and the per-vblank wake
// of the EE server thread that follows finds nothing left and puts it back to sleep.
#include <gtest/gtest.h>

#include <string>

#include <xmmintrin.h>

#include "lib/sdk/sif.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sndhost.h"
#include "runtime/kernel/ps2k.h"
#include "runtime/kernel/vsync.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound_host_fixture.h"

namespace {

namespace fx = soundhost_fixture;

constexpr uint32_t kIopServer = 0x7710;
constexpr uint32_t kEeServer = 0x7711;

// --- IOP side: a server whose answer comes from the EE server ---
iopk::RpcServer g_server;
iopk::RpcQueue g_queue;
iopk::RpcClient g_client;
void* g_iop_buf = nullptr;
alignas(16) uint32_t g_ask[4];
alignas(16) uint32_t g_answer[4];
alignas(16) uint32_t g_reply[4];

void* iop_handler(int fno, void* data, int) {
  iopk::SifBindRpc(&g_client, kEeServer, 0);
  g_ask[0] = static_cast<uint32_t*>(data)[0];
  g_answer[0] = 0;
  const int r = iopk::SifCallRpc(&g_client, static_cast<uint32_t>(fno), 0, g_ask, 16, g_answer, 16, nullptr,
                                 nullptr);
  g_reply[0] = r == iopk::KE_OK ? g_answer[0] : 0xFFFFFFFFu;
  return g_reply;
}

void iop_serve_thread(void*) {
  iopk::SifSetRpcQueue(&g_queue, iopk::GetThreadId());
  iopk::SifRegisterRpc(&g_server, kIopServer, iop_handler, g_iop_buf, nullptr, nullptr, &g_queue);
  iopk::SifRpcLoop(&g_queue);
}

int iop_start(const iopk::ModuleArgs* args) {
  g_iop_buf = iopk::Ptr(args->base);
  iopk::ThreadParam p{0x2000000, 0, iop_serve_thread, 0x800, 40};
  const int id = iopk::CreateThread(&p);
  if (id <= 0) return 1;
  iopk::StartThread(id, nullptr);
  return 0;
}

// --- EE side: a server thread in the SIF RPC loop, as the sound libraries run theirs ---
alignas(16) uint8_t g_ee_queue[64];
alignas(16) uint8_t g_ee_serve[64];
alignas(16) uint32_t g_ee_buf[4];
alignas(16) uint32_t g_ee_reply[4];
alignas(16) uint32_t g_ee_client[16];
int g_ee_calls = 0;
int g_ee_served_on = 0;  // the EE thread the handler ran on

void* ee_handler(uint32_t, void* data, int) {
  ++g_ee_calls;
  g_ee_served_on = ps2_GetThreadId();
  g_ee_reply[0] = static_cast<uint32_t*>(data)[0] + 1;
  return g_ee_reply;
}

void ee_server_thread(void*) {
  sceSifSetRpcQueue(g_ee_queue, ps2_GetThreadId());
  sceSifRegisterRpc(g_ee_serve, kEeServer, ee_handler, g_ee_buf, nullptr, nullptr, g_ee_queue);
  sceSifRpcLoop(g_ee_queue);
}

class SifHostWait : public ::testing::Test {
 protected:
  void SetUp() override {
    csr_ = _mm_getcsr();
    sndhost::Quit();
    sif_reset(nullptr);
    sp_vsync_reset();
    ps2k_reset();
    g_ee_calls = g_ee_served_on = 0;
    g_client = iopk::RpcClient{};
  }
  void TearDown() override {
    ps2k_reset();
    sp_vsync_reset();
    sif_reset(nullptr);
    fx::stop();
    // The kernel's reset sets flush-to-zero; later tests in the process expect the host's mode.
    _mm_setcsr(csr_);
  }
  uint32_t csr_ = 0;
};

TEST_F(SifHostWait, AnIopServerAskingAnEeServerIsAnsweredWithinTheCall) {
  LogCapture log;
  sceSifInitRpc();  // the first SIF call starts the host with serving left to the RPC loop
  int result = -1;
  ASSERT_EQ(sndhost::StartModule("asker", "asker", 0x400, nullptr, 0, iop_start, nullptr, &result), 1);

  ps2_ChangeThreadPriority(0, 64);
  EeThreadParam tp{};
  tp.entry = ee_server_thread;
  tp.initial_priority = 10;
  const int server = ps2_CreateThread(&tp);
  ASSERT_GT(server, 1);
  ASSERT_EQ(ps2_StartThread(server, nullptr), 0);  // more urgent: registers, serves nothing, sleeps
  int wait = 0;
  ASSERT_EQ(ps2k_thread_state(server, nullptr, &wait, nullptr, nullptr), PS2K_WAIT);
  ASSERT_EQ(wait, PS2K_WAIT_SLEEP);

  ASSERT_EQ(sceSifBindRpc(g_ee_client, kIopServer, 0), 0);
  alignas(16) uint32_t send[4] = {41, 0, 0, 0};
  alignas(16) uint32_t recv[4] = {};
  EXPECT_EQ(sceSifCallRpc(g_ee_client, 5, 0, send, 16, recv, 16, nullptr, nullptr), 0);
  EXPECT_EQ(recv[0], 42u);  // the EE server's answer, passed back by the IOP server
  EXPECT_EQ(g_ee_calls, 1);
  EXPECT_EQ(g_ee_served_on, 1);  // served on the waiting caller's thread, not the loop's
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("timed out"), std::string::npos) << line;

  // The vblank wake still names the server: its thread runs once, finds nothing and sleeps again
  // with no wakeup left over.
  ps2k_irq_enter();
  sif_vblank_wake(nullptr);
  ps2k_irq_leave();
  ps2_GetThreadId();  // the preemption check outside interrupt context
  int wakeups = -1;
  EXPECT_EQ(ps2k_thread_state(server, nullptr, &wait, nullptr, &wakeups), PS2K_WAIT);
  EXPECT_EQ(wait, PS2K_WAIT_SLEEP);
  EXPECT_EQ(wakeups, 0);
  EXPECT_EQ(g_ee_calls, 1);
}

}  // namespace
