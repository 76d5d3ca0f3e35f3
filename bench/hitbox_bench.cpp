// The box grid on a synthetic city of 1,000 hit models of 100 triangles, 64 of them moving: the
// per-frame re-filing, and the wall, floor and line queries in queries per second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/city.h"
#include "bench/console_float.h"
#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/gfx/model.h"
#include "src/stage/stage.h"
#include "tests/support/hit_world.h"

namespace {

using benchcity::City;

// Times the box grid's update and its floor, wall and line queries. Each benchmark builds its own
// City, and the query benchmarks draw 256 points from a fixed seed, spread over 3500 by 2500 units
// at height 5, before timing starts. One pass of a query loop runs through all the points, so
// items are queries, while for the update an item is one whole pass.
std::vector<std::vector<float>> points(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> x(0.0f, 3500.0f), z(0.0f, 2500.0f);
  std::vector<std::vector<float>> out;
  for (int i = 0; i < n; ++i) out.push_back({x(rng), 5.0f, z(rng), 1.0f});
  return out;
}

void BM_HitBoxUpdateProc(benchmark::State& state) {
  City city;
  ConsoleFloatState fs;
  float step = 3.0f;
  int frame = 0;
  for (auto _ : state) {
    // Turning back every 100 frames keeps the movers near their start. Frames 1 to 99 add 297,
    // frames 100 to 199 take off 300, and the offset then swings between -3 and 297.
    if (++frame % 100 == 0) step = -step;
    for (StModel* m : city.movers) m->body->ref_point[0] += step;
    HitBoxUpdateProc();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HitBoxUpdateProc);

void BM_HitBoxHitProcYuka(benchmark::State& state) {
  City city;
  const auto p = points(256, 1);
  static StModel mech;
  ConsoleFloatState fs;
  float y;
  for (auto _ : state)
    for (const auto& q : p) benchmark::DoNotOptimize(HitBoxHitProcYuka(&mech, q.data(), 20.0f, 5.0f, &y));
  state.SetItemsProcessed(state.iterations() * int64_t(p.size()));
}
BENCHMARK(BM_HitBoxHitProcYuka);

void BM_HitBoxHitProcKabe(benchmark::State& state) {
  City city;
  const auto p = points(256, 2);
  ConsoleFloatState fs;
  float out[4];
  for (auto _ : state)
    for (const auto& q : p) benchmark::DoNotOptimize(HitBoxHitProcKabe(nullptr, q.data(), 20.0f, 5.0f, out));
  state.SetItemsProcessed(state.iterations() * int64_t(p.size()));
}
BENCHMARK(BM_HitBoxHitProcKabe);

void BM_HitBoxHitProcLine300(benchmark::State& state) {
  City city;
  const auto p = points(256, 3);
  // A unit vector, since 0.36 + 0.64 = 1, so the 300 passed below is the segment's length in world
  // units.
  const float dir[4] = {0.6f, 0.0f, 0.8f, 0.0f};
  ConsoleFloatState fs;
  for (auto _ : state)
    for (const auto& q : p) {
      // Takes just x and z from the point and starts at height -10 instead of 5. The direction has
      // no y part, so the segment stays at that height.
      const float start[4] = {q[0], -10.0f, q[2], 1.0f};
      benchmark::DoNotOptimize(HitBoxHitProcLine(start, dir, 300.0f, 0, 0));
    }
  state.SetItemsProcessed(state.iterations() * int64_t(p.size()));
}
BENCHMARK(BM_HitBoxHitProcLine300);

}  // namespace
