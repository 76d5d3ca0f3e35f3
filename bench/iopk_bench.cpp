// IOP kernel: the hand-over scheduler -> IOP thread -> scheduler on both backends, and one
// vertical blank of IOP time with a 4,167 us hard timer waking a thread.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/iop/iopk.h"

namespace {

void yielder(void*) {
  for (;;) iopk::WaitNextEvent();
}

// One iteration: one scheduler pass that enters the IOP thread and takes the processor back.
void handover(benchmark::State& state, int backend) {
  iopk::Reset();
  iopk::SetHooks(nullptr);
  iopk::SetBackend(backend);
  iopk::ThreadParam p{0, 0, yielder, 0x800, 10};
  iopk::StartThread(iopk::CreateThread(&p), nullptr);
  uint64_t t = 0;
  for (auto _ : state) iopk::Advance(++t);
  iopk::Reset();
  iopk::SetBackend(0);
}

void BM_IopkHandOverFiber(benchmark::State& state) { handover(state, 0); }
BENCHMARK(BM_IopkHandOverFiber);

void BM_IopkHandOverThread(benchmark::State& state) { handover(state, 1); }
BENCHMARK(BM_IopkHandOverThread)->UseRealTime();

int g_ticker = 0;
uint32_t tick(void*) {
  iopk::iWakeupThread(g_ticker);
  return 153612;  // 4,167 us
}
void sleeper(void*) {
  for (;;) iopk::SleepThread();
}

// One vertical blank of IOP time (615,014 cycles): 50 mixer ticks into a null mix hook and the
// timer waking its thread about four times. The kernel's own cost.
void BM_IopkVblank(benchmark::State& state) {
  iopk::Reset();
  iopk::SetBackend(0);
  iopk::Hooks h{};
  h.mix = [](void*, int) {};
  iopk::SetHooks(&h);
  iopk::ThreadParam p{0, 0, sleeper, 0x800, 10};
  g_ticker = iopk::CreateThread(&p);
  iopk::StartThread(g_ticker, nullptr);
  int timer = iopk::AllocHardTimer(1, 32, 1);
  iopk::SetTimerHandler(timer, 153612, tick, nullptr);
  iopk::StartHardTimer(timer);
  uint64_t t = 0;
  for (auto _ : state) iopk::Advance(t += 615014);
  iopk::Reset();
  iopk::SetHooks(nullptr);
}
BENCHMARK(BM_IopkVblank);

}  // namespace
