// The line query over every hit model of the synthetic city, in queries per second: 500-unit
// segments as the octree's benchmark casts them, and floor-probe fallbacks straight down, with
// the octree the stage start builds and, for comparison, before it (the whole lists).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bench/city.h"
#include "bench/console_float.h"
#include "src/collision/het.h"
#include "src/collision/hitline.h"

namespace {

using benchcity::City;

struct Segment {
  float start[4], dir[4];
};

std::vector<Segment> segments(int n, uint32_t seed, bool down) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> x(0.0f, 3500.0f), z(0.0f, 2500.0f), turn(0.0f, 6.2831853f),
      y(-40.0f, 10.0f);
  std::vector<Segment> out;
  for (int i = 0; i < n; ++i) {
    const float a = turn(rng);
    if (down) out.push_back({{x(rng), -60.0f, z(rng), 1.0f}, {0.0f, 1.0f, 0.0f, 0.0f}});
    else out.push_back({{x(rng), y(rng), z(rng), 1.0f}, {std::sin(a), 0.05f, std::cos(a), 0.0f}});
  }
  return out;
}

void run(benchmark::State& state, bool down, float length, bool octree = true) {
  City city;
  if (octree) {
    float lo[4], hi[4], c[4], half[4] = {0, 0, 0, 0};
    HitSpcGetMapBB(lo, hi);
    HitSpcGetCenter(c);
    for (int a = 0; a < 3; ++a) half[a] = std::max(160.0f, (hi[a] - lo[a]) * 0.5f);
    HetInit(c, half);
  }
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
