// The line query over every hit model of the synthetic city, in queries per second: 500-unit
// segments as the octree's benchmark casts them, and floor-probe fallbacks straight down, with
// the octree the stage start builds and, for comparison, before it (the whole lists).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/city.h"
#include "bench/console_float.h"
#include "src/collision/het.h"
#include "src/collision/hitline.h"

namespace {

using benchcity::City;
using benchcity::Segment;
using benchcity::segments;

void run(benchmark::State& state, bool down, float length, bool octree = true) {
  City city;
  if (octree) hitfix::build_map_octree();
  const auto segs = segments(256, 5, down);
  ConsoleFloatState fs;
  float out[4];
  for (auto _ : state)
    for (const Segment& s : segs) benchmark::DoNotOptimize(DF_HIT_HitProc_Line(s.start, s.dir, length, out));
  state.SetItemsProcessed(state.iterations() * int64_t(segs.size()));
  HetReset();
}

void BM_DF_HIT_HitProc_Line500(benchmark::State& state) { run(state, false, 500.0f); }
BENCHMARK(BM_DF_HIT_HitProc_Line500);

void BM_DF_HIT_HitProc_LineDown(benchmark::State& state) { run(state, true, 100000.0f); }
BENCHMARK(BM_DF_HIT_HitProc_LineDown);

void BM_DF_HIT_HitProc_Line500Lists(benchmark::State& state) { run(state, false, 500.0f, false); }
BENCHMARK(BM_DF_HIT_HitProc_Line500Lists);

}  // namespace
