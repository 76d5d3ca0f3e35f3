// Software clipping: 64-vertex strips cut by one plane through their middle, in input vertices
// per second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/console_float.h"
#include "src/gfx/clip.h"
#include "tests/support/strip_packet.h"

namespace {

void BM_ClipModel64(benchmark::State& state) {
  constexpr int kPackets = 16, kVerts = 64;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-10.0f, 10.0f);
  std::vector<std::vector<uint8_t>> pk;
  for (int p = 0; p < kPackets; ++p) {
    std::vector<stripfix::Vtx> v(kVerts);
    // Makes a zigzag strip: x grows by 0.5 a vertex and y alternates between 0 and 1. The random z
    // lies on either side of 0, so the plane z = 0 cuts the strip in many places.
    for (int i = 0; i < kVerts; ++i) {
      v[i].pos[0] = float(i) * 0.5f;
      v[i].pos[1] = float(i % 2);
      v[i].pos[2] = u(rng);
    }
    pk.push_back(stripfix::packet(v));
  }
  const auto in = stripfix::concat(pk);
  std::vector<uint8_t> out(1 << 20);
  const float plane[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  ConsoleFloatState fs;
  for (auto _ : state) {
    // The call gets the address of this cursor and may move it, so each iteration starts it again
    // at the front of the buffer.
    uint32_t* c = reinterpret_cast<uint32_t*>(out.data());
    benchmark::DoNotOptimize(DF_MkDL_ClipModel(&c, in.data(), kPackets, plane, 1, out.data() + out.size()));
  }
  state.SetItemsProcessed(state.iterations() * kPackets * kVerts);
}
BENCHMARK(BM_ClipModel64);

}  // namespace
