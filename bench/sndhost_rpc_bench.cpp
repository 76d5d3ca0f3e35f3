// One EE->IOP RPC through the sound host: to an IOP server thread that answers at once, and to one
// whose handler first asks an EE-side server and waits for its answer (served inside the call).
#include <benchmark/benchmark.h>

#include "runtime/iop/iophost.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sndhost.h"

namespace {

// The module registers this id in serve_thread and the benchmark binds and calls it. kEeServer
// goes the other way, so the nested call must use a different id.
constexpr uint32_t kIopServer = 0x7700;
constexpr uint32_t kEeServer = 0x7701;

iopk::RpcServer g_server;
iopk::RpcQueue g_queue;
iopk::RpcClient g_client;
void* g_iop_buf = nullptr;
// Each RPC here moves 16 bytes, one of these four-word arrays, though only word 0 carries a value.
alignas(16) uint32_t g_ask[4], g_answer[4], g_reply[4];
alignas(16) uint32_t g_ee_buf[4], g_ee_reply[4];
bool g_ask_ee = false;

// Echoes word 0, or replaces it with the EE server's answer. The reply is a global because its
// address is returned and must outlive the call.
void* iop_handler(int fno, void* data, int) {
  g_reply[0] = static_cast<uint32_t*>(data)[0];
  if (g_ask_ee) {
    g_ask[0] = g_reply[0];
    // Mode 0 waits for completion, so g_answer can be read on the next line.
    iopk::SifCallRpc(&g_client, static_cast<uint32_t>(fno), 0, g_ask, 16, g_answer, 16, nullptr, nullptr);
    g_reply[0] = g_answer[0];
  }
  return g_reply;
}

// The queue must exist before the server joins it, and the client must be bound before the loop,
// which does not return.
void serve_thread(void*) {
  iopk::SifSetRpcQueue(&g_queue, iopk::GetThreadId());
  iopk::SifRegisterRpc(&g_server, kIopServer, iop_handler, g_iop_buf, nullptr, nullptr, &g_queue);
  iopk::SifBindRpc(&g_client, kEeServer, 0);
  iopk::SifRpcLoop(&g_queue);
}

int start(const iopk::ModuleArgs* args) {
  g_iop_buf = iopk::Ptr(args->base);
  iopk::ThreadParam p{0x2000000, 0, serve_thread, 0x800, 40};
  const int id = iopk::CreateThread(&p);
  // Only a positive id names a created thread.
  if (id > 0) iopk::StartThread(id, nullptr);
  return 0;
}

// Adding 1 makes a reply that came through the EE differ from a plain echo.
void* ee_handler(uint32_t, void* data, int) {
  g_ee_reply[0] = static_cast<uint32_t*>(data)[0] + 1;
  return g_ee_reply;
}

void rpc_round_trip(benchmark::State& state, bool ask_ee) {
  const sndhost::Config c{iophost::HostBinding(), nullptr, nullptr, nullptr};
  sndhost::Init(c);
  sndhost::SetAutoServe(0);
  // Registered before the module starts, because the module's thread binds to this server.
  sndhost::RegisterEeServer(kEeServer, ee_handler, g_ee_buf, &g_ee_buf, &g_ee_buf);
  int result = 0;
  sndhost::StartModule("rpc_bench", "rpc_bench", 0x400, nullptr, 0, start, nullptr, &result);
  sndhost::Bind(kIopServer);
  g_ask_ee = ask_ee;
  uint32_t send[4] = {}, recv[4] = {};
  for (auto _ : state) {
    ++send[0];
    sndhost::RpcCall(kIopServer, 1, send, 16, recv, 16);
    benchmark::DoNotOptimize(recv[0]);
  }
  // Checks the last reply: with send[0] at 5, the plain call must return 5 and the asking one 6.
  if (recv[0] != send[0] + (ask_ee ? 1 : 0)) state.SkipWithError("wrong reply");
  // The server is removed by the same address it was registered with.
  sndhost::RemoveEeServer(&g_ee_buf);
  sndhost::Quit();
  iopk::Reset();
}

void BM_SndHostRpcCall(benchmark::State& s) { rpc_round_trip(s, false); }
void BM_SndHostRpcCallAskingTheEe(benchmark::State& s) { rpc_round_trip(s, true); }
BENCHMARK(BM_SndHostRpcCall);
BENCHMARK(BM_SndHostRpcCallAskingTheEe);

}  // namespace
