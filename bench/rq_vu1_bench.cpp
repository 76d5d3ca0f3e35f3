// VU1 native programs: mmodel on 1,000 objects of four 80-vertex batches, lit by the three
// directional lights and the ambient term and by 0 or 3 point lights (the argument), the program
// alone and through the dispatcher and GIF path 1 into the record list; the other five programs
// alone beside it.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <bit>
#include <cstring>
#include <vector>

#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "tests/support/dma_chain.h"
#include "tests/support/gif_packet.h"
#include "tests/support/vu1_forge.h"

namespace {

constexpr uint32_t kObjects = 1000, kBatches = 4, kVerts = 80;
constexpr uint32_t kTops[2] = {96, 512};

RqQw qf(float x, float y, float z, float w) {
  return RqQw{{std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z),
               std::bit_cast<uint32_t>(w)}};
}

// What the game's UNPACKs of a batch leave at TOPS t: the batch and its register list.
void unpack(Rq* rq, const std::vector<RqQw>& batch, uint32_t t) {
  std::memcpy(&rq->vu1_mem[t], batch.data(), batch.size() * 16);
  std::vector<RqQw> ad = gif::ad_packet({{0x42, 0x44}}, true);
  rq->vu1_mem[t + 256] = ad[0], rq->vu1_mem[t + 257] = ad[1];
}

// One object's constant block and its four batches (inputs only, as the game's UNPACKs leave
// them), in VU1 memory order from TOPS.
struct Scene {
  RqQw block[82];
  std::vector<RqQw> batch[kBatches];

  Scene() {
    std::memset(block, 0, sizeof block);
    block[0] = qf(300, 0, 0, 0), block[1] = qf(0, -300, 0, 0);
    block[2] = qf(2048, 2048, 1000, 1), block[3] = qf(0, 0, -500, 0);
    block[4] = qf(0.8f, 0, -0.6f, 0), block[5] = qf(0, 1, 0, 0);
    block[6] = qf(0.6f, 0, 0.8f, 0), block[7] = qf(0.5f, -1, 20, 1);
    block[12] = qf(0.5f, -0.7f, 0.2f, 0), block[13] = qf(0.3f, 0.6f, -0.9f, 0);
    block[14] = qf(-0.8f, 0.2f, 0.4f, 0);
    block[16] = qf(0.5f, 0.4f, 0.3f, 0), block[17] = qf(0.2f, 0.6f, 0.1f, 0);
    block[18] = qf(0.1f, 0.1f, 0.7f, 0), block[19] = qf(0.2f, 0.2f, 0.2f, 0);
    block[20] = qf(0, 0, 300, -2000);
    std::vector<RqQw> ad = gif::ad_packet({{0x47, 0x3000F}}, true);
    block[21] = ad[0], block[22] = ad[1];
    block[28] = qf(0.5f, 0, 0, 0), block[29] = qf(0, 0.5f, 0, 0), block[30] = qf(0, 0, 0.5f, 0);
    block[31] = qf(0, 0, 0, 1);
    block[64] = qf(0.5f, 0.5f, 0.5f, 0);  // point-light count set per run
    block[65] = qf(2, 1, 18, 0.01f), block[66] = qf(-3, 0, 22, 0.02f), block[67] = qf(0, 4, 19, 0.05f);
    block[69] = qf(120, 40, 10, 0), block[70] = qf(10, 90, 40, 0), block[71] = qf(30, 30, 150, 0);
    uint32_t seed = 1;
    auto rnd = [&](float lo, float hi) {
      seed = seed * 1103515245u + 12345u;
      return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    const uint64_t regs = gif::D_ST | gif::D_RGBAQ << 4 | gif::D_XYZF2 << 8;
    for (auto& b : batch) {
      b.assign(2 + 4 * kVerts, RqQw{});
      b[0] = gif::tag(kVerts, true, gif::PACKED, 3, regs, 4);
      b[1] = gif::tag(kVerts, true, gif::PACKED, 3, regs, 4);
      for (uint32_t v = 0; v < kVerts; v++) {
        b[2 + 4 * v] = qf(rnd(-3, 3), rnd(-3, 3), rnd(-3, 3), 1);
        b[3 + 4 * v] = qf(rnd(-0.7f, 0.7f), rnd(-0.7f, 0.7f), rnd(-0.7f, 0.7f), 0);
        b[4 + 4 * v] = qf(rnd(0, 1), rnd(0, 1), 1, 0);
        b[5 + 4 * v] = qf(rnd(0, 255), rnd(0, 255), rnd(0, 255), 128);
      }
    }
  }
  void load(Rq* rq, uint32_t b, uint32_t t) const { unpack(rq, batch[b], t); }
};

void no_kick(RqVu1Ctx*, uint32_t, int32_t) {}

void load_block(Rq* rq, const Scene& scene, int64_t point_lights) {
  std::memcpy(rq->vu1_mem, scene.block, sizeof scene.block);
  rq->vu1_mem[64].w[3] = static_cast<uint32_t>(point_lights);
}

// A program alone on kObjects objects of kBatches batches: the init for the first batch of an
// object, the batch entry for the others, the two buffers in turn, the packets going nowhere.
template <class S>
void run_alone(benchmark::State& state, Rq* rq, const S& scene, void (*init)(RqVu1Ctx*),
               void (*batch)(RqVu1Ctx*), uint32_t verts) {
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
        (b ? batch : init)(&c);
      }
    benchmark::ClobberMemory();
  }
  _mm_setcsr(csr);
  state.SetItemsProcessed(state.iterations() * kObjects * kBatches * verts);
}

void BM_Vu1MmodelProgram(benchmark::State& state) {
  static const Scene scene;
  RqOptions o{};
  Rq* rq = rq_create(&o);
  load_block(rq, scene, state.range(0));
  run_alone(state, rq, scene, mm_init, mm_batch, kVerts);
  state.SetLabel("vertices");
  rq_destroy(rq);
}
BENCHMARK(BM_Vu1MmodelProgram)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond);

// MSCAL and MSCNT through the dispatcher, the packets through GIF path 1 into the record list,
// cleared after every object.
void BM_Vu1MmodelToRecords(benchmark::State& state) {
  static const Scene scene;
  RqOptions o{};
  Rq* rq = rq_create(&o);
  std::vector<uint32_t> up = vu1_forge_program(0);
  up.push_back(vif::base(kTops[0]));
  up.push_back(vif::offset(kTops[1] - kTops[0]));
  rqp_vif_write(rq, up.data(), static_cast<uint32_t>(up.size()));
  load_block(rq, scene, state.range(0));
  const uint32_t start[2] = {vif::mscal(0x200), vif::mscnt()};
  for (auto _ : state) {
    for (uint32_t obj = 0; obj < kObjects; obj++) {
      for (uint32_t b = 0; b < kBatches; b++) {
        scene.load(rq, b, rq->vif_tops);
        rqp_vif_write(rq, &start[b ? 1 : 0], 1);
      }
      rqr_clear(rq->rec);
    }
  }
  state.SetItemsProcessed(state.iterations() * kObjects * kBatches * kVerts);
  state.SetLabel("vertices");
  rq_destroy(rq);
}
BENCHMARK(BM_Vu1MmodelToRecords)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond);

// The small programs unlit_a, unlit_b, proj, fogunlit and amap (the argument is the program's
// row), alone, as BM_Vu1MmodelProgram runs mmodel, on 1,000 objects of four 64-vertex batches
// (64 vertices fit the input area of each program's layout, which ends where its output begins).
constexpr uint32_t kSmallVerts = 64;

// A constant block that every program reads its part of, and the batches of one program's
// layout (three quadwords a vertex for fogunlit, four for the others).
struct SmallScene {
  RqQw block[82] = {};
  std::vector<RqQw> batch[kBatches];

  explicit SmallScene(int row) {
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
      b.assign(first + stride * kSmallVerts, RqQw{});
      b[0] = gif::tag(kSmallVerts, true, gif::PACKED, 3, regs, 4);
      b[0].w[1] |= 0x8000;  // amap: the game's own tag word
      for (uint32_t v = 0; v < kSmallVerts; v++) {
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
  void load(Rq* rq, uint32_t b, uint32_t t) const { unpack(rq, batch[b], t); }
};

void BM_Vu1Program(benchmark::State& state) {
  const int row = static_cast<int>(state.range(0));
  const SmallScene scene(row);
  const RqVu1Prog& p = rq_vu1_progs[row];
  RqOptions o{};
  Rq* rq = rq_create(&o);
  std::memcpy(rq->vu1_mem, scene.block, sizeof scene.block);
  run_alone(state, rq, scene, p.init, p.batch, kSmallVerts);
  state.SetLabel(p.name);
  rq_destroy(rq);
}
BENCHMARK(BM_Vu1Program)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);

}  // namespace
