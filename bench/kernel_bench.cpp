// Fiber switch against glibc's swapcontext, and an EE semaphore ping-pong.
#include <benchmark/benchmark.h>
#include <ucontext.h>

#include <vector>

#include "runtime/kernel/ps2k.h"
#include "runtime/plat/hostfiber.h"

namespace {

hostfiber::Fiber* g_home = nullptr;
void bounce(void*) {
  for (;;) hostfiber::switch_to(g_home);
}

// One iteration: host -> fiber -> host.
void BM_FiberSwitchRoundTrip(benchmark::State& state) {
  g_home = hostfiber::current();
  hostfiber::Fiber* f = hostfiber::create(1u << 20, bounce, nullptr);
  for (auto _ : state) hostfiber::switch_to(f);
  hostfiber::destroy(f);
}
BENCHMARK(BM_FiberSwitchRoundTrip);

ucontext_t g_main_uc, g_peer_uc;
void uc_bounce() {
  for (;;) swapcontext(&g_peer_uc, &g_main_uc);
}

// The same round trip through swapcontext (saves FP state, and a signal-mask system call each way).
void BM_SwapcontextRoundTrip(benchmark::State& state) {
  std::vector<char> stack(1u << 20);
  getcontext(&g_peer_uc);
  g_peer_uc.uc_stack.ss_sp = stack.data();
  g_peer_uc.uc_stack.ss_size = stack.size();
  g_peer_uc.uc_link = nullptr;
  makecontext(&g_peer_uc, uc_bounce, 0);
  for (auto _ : state) swapcontext(&g_main_uc, &g_peer_uc);
}
BENCHMARK(BM_SwapcontextRoundTrip);

int g_ping = 0, g_pong = 0;
void pong(void*) {
  for (;;) {
    ps2_WaitSema(g_ping);
    ps2_SignalSema(g_pong);
  }
}

// Two EE threads handing a semaphore back and forth: two thread switches per iteration.
void BM_SemaPingPong(benchmark::State& state) {
  ps2k_reset();
  ps2_ChangeThreadPriority(0, 20);
  EeSemaParam sp{};
  sp.max_count = 1;
  g_ping = ps2_CreateSema(&sp);
  g_pong = ps2_CreateSema(&sp);
  EeThreadParam tp{};
  tp.entry = pong;
  tp.initial_priority = 10;
  ps2_StartThread(ps2_CreateThread(&tp), nullptr);
  for (auto _ : state) {
    ps2_SignalSema(g_ping);
    ps2_WaitSema(g_pong);
  }
  state.SetItemsProcessed(state.iterations() * 2);  // items = thread switches
  ps2k_reset();
}
BENCHMARK(BM_SemaPingPong);

}  // namespace
