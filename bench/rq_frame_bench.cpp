// A whole synthetic frame through the render queue: 30 texture uploads, 300 textured sprites each
// in its own DRAW record, 10 CLUT loads and 2 readbacks of 64 x 64 pixels delivered by channel 1,
// then the present. On the CPU backend (the texture side's own cost) and the null backend
// (recording only).
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/plat/lowmem.h"
#include "runtime/rq/rq_int.h"
#include "tests/support/rq_cpu_backend.h"
#include "tests/support/rq_frame.h"

namespace {

using namespace rqf;

constexpr uint32_t READ_QW = 64 * 64 * 4 / 16;

uint64_t tex0_of(uint32_t tbp, uint32_t psm, uint32_t cbp, uint32_t cld) {
  return tbp | 1ull << 14 | static_cast<uint64_t>(psm) << 20 | 5ull << 26 | 5ull << 30 |
         static_cast<uint64_t>(cbp) << 37 | static_cast<uint64_t>(cld) << 61;
}

// The frame's packets in three parts, with a readback at the end of the first two.
std::vector<std::vector<RqQw>> frame_parts() {
  std::vector<std::vector<RqQw>> parts(3);
  std::vector<RqQw>& a = parts[0];
  gif::append(a, target_packet(0, 10, PSMCT32, 640, 448, 0x100, PSMZ24, 2));
  std::vector<uint8_t> texels(32 * 32 * 4);
  for (uint32_t i = 0; i < 30; i++) {
    for (size_t b = 0; b < texels.size(); b++) texels[b] = static_cast<uint8_t>(b * 7 + i);
    gif::append(a, upload_packet(0x2000 + i * 16, 1, PSMCT32, 0, 0, 32, 32, texels));
  }
  for (uint32_t d = 0; d < 300; d++) {
    std::vector<RqQw>& p = parts[d < 100 ? 0 : d < 200 ? 1 : 2];
    if (d % 30 == 0) {  // a CLUT load for an 8-bit texture drawn next
      gif::append(p, gif::ad_packet({{TEX0_1, tex0_of(0x2000, PSMT8, 0x2200 + d, 1)}}));
    } else {
      gif::append(p, gif::ad_packet({{TEX0_1, tex0_of(0x2000 + (d % 30) * 16, PSMCT32, 0, 0)}}));
    }
    const int32_t x = static_cast<int32_t>(d % 20) * 32, y = static_cast<int32_t>(d / 20) * 28;
    gif::append(p, sprite_packet(x, y, x + 32, y + 28, 0x80808080, d, true, 0, 0, 32, 32));
  }
  gif::append(parts[0], readback_packet(0, 10, PSMCT32, 0, 0, 64, 64));
  gif::append(parts[1], readback_packet(0, 10, PSMCT32, 64, 0, 64, 64));
  return parts;
}

void run_frames(benchmark::State& state, Rq* rq) {
  const std::vector<std::vector<RqQw>> parts = frame_parts();
  const size_t size = READ_QW * 16;
  uint8_t* mem = static_cast<uint8_t*>(plat_low_alloc(size));
  const uint32_t addr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mem));
  rq->opt.deliver_readbacks = 1;
  uint32_t vblank = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < parts.size(); i++) {
      send(rq, parts[i]);
      rqt_kick_done(rq);  // as at a kick's end: the backlog is consumed
      if (i < 2) rq_dma_kick(rq, 1, 0, addr, READ_QW, 0);
    }
    display(rq, 0, 10, PSMCT32, 640, 448);
    rq_present(rq, ++vblank, nullptr, nullptr);
    benchmark::DoNotOptimize(mem[0]);
  }
  RqFrameStats s{};
  rq_frame_stats(rq, &s);
  state.counters["records"] = s.records;
  state.counters["draws"] = s.draws;
  plat_low_free(mem, size);
  rq_destroy(rq);
}

void BM_RqFrameCpuBackend(benchmark::State& state) { run_frames(state, rq_cpu_queue(1)); }
BENCHMARK(BM_RqFrameCpuBackend)->Unit(benchmark::kMillisecond);

void BM_RqFrameNullBackend(benchmark::State& state) {
  RqOptions o{};
  run_frames(state, rq_create(&o));
}
BENCHMARK(BM_RqFrameNullBackend)->Unit(benchmark::kMillisecond);

}  // namespace
