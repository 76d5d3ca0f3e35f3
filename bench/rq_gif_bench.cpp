// GIF path 3 into the record list, and the frame hash of a full record list.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/rq/rq_gif.h"
#include "runtime/rq/rq_int.h"
#include "tests/support/gif_packet.h"

namespace {

using namespace gif;

// Times two costs around the record list: turning a GIF stream into records, and hashing a list
// that is already full. The first benchmark builds its packet stream once, sends the same
// quadwords on each pass and empties the list with the clock stopped, so records don't pile up
// from pass to pass. The second fills its list through rq_rec_prim before timing starts, and its
// loop does nothing but hash.
constexpr int STRIP_VERTS = 102;  // 100 triangles per strip
constexpr int STRIPS = 1000;      // 100,000 triangles per pass

// Gouraud strips, each its own GIF tag (PRE with TRISTRIP, RGBAQ + XYZ2 per vertex).
std::vector<RqQw> strip_stream() {
  std::vector<RqQw> v = ad_packet({{0x18, 0x8000ull | 0x8000ull << 32},
                                   {0x40, 639ull << 16 | 447ull << 48},
                                   {0x47, 0x30000},
                                   {0x4E, 0x8C}});
  for (int s = 0; s < STRIPS; s++) {
    v.push_back(tag(STRIP_VERTS, false, PACKED, 2, D_RGBAQ | D_XYZ2 << 4, 4 | 8));
    for (int i = 0; i < STRIP_VERTS; i++) {
      v.push_back(rgbaq(static_cast<uint32_t>(i), static_cast<uint32_t>(s), 0x80, 0x80));
      // Odd vertices sit 8 below even ones in y, which makes a zigzag band from x = -300 to 306.
      // The rows repeat through s % 50, so strip 50 lands on strip 0.
      v.push_back(xyz2(i * 6 - 300, (i & 1) * 8 + (s % 50) * 8 - 200, 0x1000 + i));
    }
  }
  return v;
}

void BM_RqGifStrips100k(benchmark::State& state) {
  RqOptions o{};
  Rq* rq = rq_create(&o);
  std::vector<RqQw> v = strip_stream();
  for (auto _ : state) {
    rqp_gif_transfer(rq, 3, v.data(), static_cast<uint32_t>(v.size()));
    benchmark::DoNotOptimize(rq->rec->count);
    state.PauseTiming();
    rqr_clear(rq->rec);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * STRIPS * (STRIP_VERTS - 2));
  state.SetLabel("triangles");
  rq_destroy(rq);
}
BENCHMARK(BM_RqGifStrips100k)->Unit(benchmark::kMillisecond);

// A frame of 200,000 vertices in 400 textured DRAW records, plus a few uploads.
void BM_RqRecHash200kVerts(benchmark::State& state) {
  RqRecList* l = rq_rec_create();
  std::vector<RqVert> tri(3);
  for (int r = 0; r < 400; r++) {
    RqKey k{};
    // Gives each r a key of its own, so neighbouring batches never share one.
    k.w[7] = static_cast<uint64_t>(r);
    k.cls = 2;
    k.flags = 1;
    k.zlimit = 0xFFFFFF;
    // 500 / 3 is 166 triangles, and the 134 values of r divisible by 3 add one more: 66,534
    // triangles, or 199,602 vertices handed in.
    for (int p = 0; p < 500 / 3 + (r % 3 == 0 ? 1 : 0); p++) {
      for (int i = 0; i < 3; i++) {
        RqVert& x = tri[static_cast<size_t>(i)];
        x.x = p * 16 + i;
        x.y = r * 16 - i;
        x.z = static_cast<uint32_t>(p * 977 + i);
        x.s = 0x3F000000u + static_cast<uint32_t>(p);
        x.t = 0x3E000000u + static_cast<uint32_t>(i);
        x.q = 0x3F800000u;
        x.r = x.g = x.b = static_cast<uint8_t>(p);
        x.a = 0x80;
      }
      rq_rec_prim(l, &k, tri.data(), 3);
    }
  }
  uint32_t verts = l->verts.used / sizeof(RqVert);
  for (auto _ : state) {
    benchmark::DoNotOptimize(rqr_hash(l));
  }
  state.counters["vertices"] = verts;
  state.SetBytesProcessed(state.iterations() * l->verts.used);
  rq_rec_destroy(l);
}
BENCHMARK(BM_RqRecHash200kVerts)->Unit(benchmark::kMillisecond);

}  // namespace
