// MIDI sequencer: one tick over four ports, each playing a dense looped block (a note on and off
// on one of 16 channels every sequence tick, four sequence ticks per tick), the output streams
// emptied between ticks as the synthesizer's drain does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "runtime/iop/iopk.h"
#include "runtime/iop/midi/midi.h"
#include "tests/support/sq_builder.h"

namespace {

void put32(uint32_t a, uint32_t v) { std::memcpy(iopk::Ram() + a, &v, 4); }

void BM_MidiTickFourPorts(benchmark::State& state) {
  iopk::Reset();
  iopk::ModuleArgs args{};
  args.base = iopk::AllocSysMemory(0, midi::kBlockSize, 0);
  midi::ModuleStart(&args);
  midi::SetChMsgResolver(nullptr, nullptr);
  const uint32_t t = iopk::AllocSysMemory(0, 256, 0);
  const uint32_t envs = iopk::AllocSysMemory(0, 4 * midi::kEnvSize, 0);
  const uint32_t bufs = iopk::AllocSysMemory(0, 4 * 1032, 0);
  put32(t, 2);
  put32(t + 4, t + 20);
  put32(t + 20, 8);
  put32(t + 24, t + 64);
  put32(t + 28, 4);
  put32(t + 32, t + 128);
  sqfile::Events ev;
  ev.delta(0).loop_start(0, 1);
  for (int k = 0; k < 64; ++k) ev.delta(1).on(k & 15, 40 + k, 100).delta(0).off(k & 15, 40 + k);
  ev.delta(0).loop_end(0, 1, 0).delta(1).eot();
  sqfile::Sq sq;
  sq.blocks.push_back({480, {}, ev.bytes()});
  const sqfile::Image im = sqfile::build(sq);
  const uint32_t file = iopk::AllocSysMemory(0, static_cast<uint32_t>(im.bytes.size()), 0);
  std::memcpy(iopk::Ram() + file, im.bytes.data(), im.bytes.size());
  for (uint32_t j = 0; j < 4; ++j) {
    put32(t + 64 + 16 * j + 4, file);
    put32(t + 64 + 16 * j + 12, envs + midi::kEnvSize * j);
    put32(t + 128 + 8 * j + 4, bufs + 1032 * j);
    put32(bufs + 1032 * j, 1032);
  }
  midi::Init(t, 4167);
  for (uint32_t j = 0; j < 4; ++j) {
    midi::SelectMidi(t, j, 0);
    midi::MidiPlaySwitch(t, j, 1);
  }
  for (auto _ : state) {
    midi::ATick(t);
    for (uint32_t j = 0; j < 4; ++j) put32(bufs + 1032 * j + 4, 0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MidiTickFourPorts);

}  // namespace
