// IOP kernel: one EE->IOP RPC round trip (32 bytes sent, 4 received) through a module thread in
// its server loop, on both backends: the path every sound request of the game takes.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/iop/iopk.h"

namespace {

// Times a remote call from the caller to a server thread and back. StartModule runs start, which
// creates the thread; serve registers answer under 0x101A and stays in the RPC loop, and
// round_trip then calls it repeatedly. The queue, the server record and the reply address are
// globals because these functions share them.
iopk::RpcQueue g_queue;
iopk::RpcServer g_server;
uint32_t g_reply_addr = 0;

// Replies with the function number plus the first word sent, so the result depends on the data
// that came across.
void* answer(int fno, void* data, int) {
  auto* reply = static_cast<uint32_t*>(iopk::Ptr(g_reply_addr));
  *reply = static_cast<uint32_t>(fno) + *static_cast<uint32_t*>(data);
  return reply;
}

void serve(void*) {
  iopk::SifSetRpcQueue(&g_queue, iopk::GetThreadId());
  iopk::SifRegisterRpc(&g_server, 0x101A, answer, iopk::Ptr(iopk::AllocSysMemory(0, 64, 0)), nullptr, nullptr,
                       &g_queue);
  iopk::SifRpcLoop(&g_queue);
}

int start(const iopk::ModuleArgs*) {
  // Must be set before the thread starts, because answer writes through this address.
  g_reply_addr = iopk::AllocSysMemory(0, 16, 0);
  iopk::ThreadParam p{0x2000000, 0, serve, 0x800, 25};
  iopk::StartThread(iopk::CreateThread(&p), nullptr);
  return 0;
}

void round_trip(benchmark::State& state, int backend) {
  iopk::Reset();
  iopk::SetHooks(nullptr);
  iopk::SetBackend(backend);
  iopk::StartModule("srv", "srv", 0x100, nullptr, 0, start, nullptr, nullptr, nullptr);
  // Registration happens on the server's own thread, so the first call has to wait for it.
  iopk::WaitServer(0x101A);
  uint32_t send[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint32_t recv = 0;
  for (auto _ : state) {
    ++send[0];
    iopk::RpcCall(0x101A, 0x10000001, send, sizeof send, &recv, sizeof recv);
    benchmark::DoNotOptimize(recv);
  }
  iopk::Reset();
  iopk::SetBackend(0);
}

void BM_IopkRpcFiber(benchmark::State& state) { round_trip(state, 0); }
BENCHMARK(BM_IopkRpcFiber);

void BM_IopkRpcThread(benchmark::State& state) { round_trip(state, 1); }
BENCHMARK(BM_IopkRpcThread)->UseRealTime();

}  // namespace
