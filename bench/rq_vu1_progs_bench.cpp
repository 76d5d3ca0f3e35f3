// VU1 native programs unlit_a, unlit_b, proj, fogunlit and amap (the argument is the program's
// row), the program alone on 1,000 objects of four 64-vertex batches each, as BM_Vu1MmodelProgram
// runs mmodel: the init for the first batch of an object, the batch entry for the others, the
// inputs reloaded as the game's UNPACKs would leave them, the packets going nowhere.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <bit>
#include <cstring>
#include <vector>

#include "runtime/rq/rq_int.h"
#include "tests/support/gif_packet.h"

namespace {

constexpr uint32_t kObjects = 1000, kBatches = 4, kVerts = 64;
constexpr uint32_t kTops[2] = {96, 512};

RqQw qf(float x, float y, float z, float w) {
  return RqQw{{std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z),
               std::bit_cast<uint32_t>(w)}};
}

// A constant block that every program reads its part of, and the batches of one program's
// layout (three quadwords a vertex for fogunlit, four for the others).
struct Scene {
  RqQw block[82] = {};
  std::vector<RqQw> batch[kBatches];

  explicit Scene(int row) {
    block[0] = qf(300, 0, 0, 0), block[1] = qf(0, -300, 0, 0);
    block[2] = qf(2048, 2048, 1000, 1), block[3] = qf(0, 0, -500, 0);
    block[4] = qf(0.8f, 0, -0.6f, 0), block[5] = qf(0, 1, 0, 0);
    block[6] = qf(0.6f, 0, 0.8f, 0), block[7] = qf(0.5f, -1, 20, 1);
    block[11] = qf(1, 1, 1, 0.5f);
    block[12] = qf(0.5f, 0, 0, 300), block[13] = qf(0, 0.5f, 0, -2000);
    block[14] = qf(0.1f, 0.2f, 0, 0), block[15] = qf(0, 0, 0, 1);
    block[16] = qf(1, 0, 0, 0), block[17] = qf(0, 1, 0, 0), block[18] = qf(0, 0, 1, 0);
    block[19] = qf(0, 0, 0, 1);
    block[20] = qf(0, 0, 300, -2000);
    block[24] = qf(0.5f, 0, 0, 0), block[25] = qf(0, 0.5f, 0, 0), block[26] = qf(0, 0, 0.5f, 0);
    block[27] = RqQw{{128, 128, 128, 64}};
    block[65] = qf(2, 1, 18, 0), block[66] = qf(-3, 0, 22, 0);
    block[74] = qf(0, 0, 0, 1);
    block[76] = qf(4, 4, 4, 0.25f);  // proj: every vertex inside the box
    uint32_t seed = 1;
    auto rnd = [&](float lo, float hi) {
      seed = seed * 1103515245u + 12345u;
      return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    const uint64_t regs = gif::D_ST | gif::D_RGBAQ << 4 | gif::D_XYZF2 << 8;
    const uint32_t stride = row == 4 ? 3 : 4, first = row == 4 ? 1 : 2;
    for (auto& b : batch) {
      b.assign(first + stride * kVerts, RqQw{});
      b[0] = gif::tag(kVerts, true, gif::PACKED, 3, regs, 4);
      b[0].w[1] |= 0x8000;  // amap: the game's own tag word
      for (uint32_t v = 0; v < kVerts; v++) {
        RqQw* x = &b[first + stride * v];
        x[0] = qf(rnd(-3, 3), rnd(-3, 3), rnd(-3, 3), 1);
        if (row == 4) {
          x[1] = qf(rnd(0, 1), rnd(0, 1), 1, 0);
          x[2] = qf(rnd(0, 255), rnd(0, 255), rnd(0, 255), 128);
        } else {
          x[2] = qf(rnd(0, 1), rnd(0, 1), 1, 0);
          x[3] = qf(rnd(0, 255), rnd(0, 255), rnd(0, 255), 128);
        }
      }
    }
  }
  void load(Rq* rq, uint32_t b, uint32_t t) const {
    std::memcpy(&rq->vu1_mem[t], batch[b].data(), batch[b].size() * 16);
    std::vector<RqQw> ad = gif::ad_packet({{0x42, 0x44}}, true);
    rq->vu1_mem[t + 256] = ad[0], rq->vu1_mem[t + 257] = ad[1];
  }
};

void no_kick(RqVu1Ctx*, uint32_t, int32_t) {}

void BM_Vu1Program(benchmark::State& state) {
  const int row = static_cast<int>(state.range(0));
  const Scene scene(row);
  const RqVu1Prog& p = rq_vu1_progs[row];
  RqOptions o{};
  Rq* rq = rq_create(&o);
  std::memcpy(rq->vu1_mem, scene.block, sizeof scene.block);
  RqVu1Ctx c{};
  c.mem = rq->vu1_mem;
  c.regs = &rq->vu1_regs;
  c.kick = no_kick;
  c.rq = rq;
  const unsigned csr = _mm_getcsr();
  _mm_setcsr(0x1F80);
  for (auto _ : state) {
    for (uint32_t obj = 0; obj < kObjects; obj++)
      for (uint32_t b = 0; b < kBatches; b++) {
        c.tops = kTops[b & 1];
        scene.load(rq, b, c.tops);
        (b ? p.batch : p.init)(&c);
      }
    benchmark::ClobberMemory();
  }
  _mm_setcsr(csr);
  state.SetItemsProcessed(state.iterations() * kObjects * kBatches * kVerts);
  state.SetLabel(p.name);
  rq_destroy(rq);
}
BENCHMARK(BM_Vu1Program)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);

}  // namespace
