// The box grid on a synthetic city of 1,000 hit models of 100 triangles, 64 of them moving: the
// per-frame re-filing, and the wall, floor and line queries in queries per second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/console_float.h"
#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/gfx/model.h"
#include "src/stage/stage.h"
#include "tests/support/hit_world.h"

namespace {

constexpr int kBlocks = 936;  // 36 x 26 static blocks, 100 apart
constexpr int kMovers = 64;

// 100 triangles: three floor strips of ten quads and two wall strips of ten quads.
mdlfix::Hmd block() {
  mdlfix::Hmd h;
  for (int row = 0; row < 5; ++row) {
    mdlfix::HmdStrip strip;
    const bool wall = row >= 3;
    for (int k = 0; k <= 10; ++k) {
      const float x = -40.0f + 8.0f * k;
      for (int side = 0; side < 2; ++side) {
        strip.entries.push_back(hitfix::entry(static_cast<uint32_t>(h.vertices.size()),
                                              wall ? hitfix::Surface::Wall : hitfix::Surface::Floor));
        if (wall) {
          h.vertices.push_back({x, side ? 0.0f : -20.0f, row == 3 ? -30.0f : 30.0f});
        } else {
          h.vertices.push_back({x, 0.0f, -40.0f + 26.0f * row + 26.0f * side});
        }
      }
    }
    h.strips.push_back(strip);
  }
  return hitfix::hmd_with_flags(h);
}

struct City {
  hitfix::HitWorld world{1024};
  std::vector<StModel*> movers;
  City() {
    const mdlfix::Hmd b = block();
    for (int i = 0; i < kBlocks; ++i) {
      hitfix::Place p;
      p.pos[0] = 100.0f * (i % 36);
      p.pos[2] = 100.0f * (i / 36);
      world.add(MODEL_KIND_MAP, b, p);
    }
    for (int i = 0; i < kMovers; ++i) {
      hitfix::Place p;
      p.pos[0] = 50.0f + 400.0f * (i % 8);
      p.pos[1] = -30.0f;
      p.pos[2] = 50.0f + 300.0f * (i / 8);
      p.pflags = MODEL_PFLAG_MOVING_HIT;
      movers.push_back(world.add(MODEL_KIND_OBJECT, b, p));
    }
    world.alloc_lists();
    DF_HIT_HitInit();
    HitSpcInit();
    HitBoxInit();
  }
  ~City() {
    s_pHitBoxHead = nullptr;
    s_pHitBoxUpdateList = nullptr;
  }
};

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
  const float dir[4] = {0.6f, 0.0f, 0.8f, 0.0f};
  ConsoleFloatState fs;
  for (auto _ : state)
    for (const auto& q : p) {
      const float start[4] = {q[0], -10.0f, q[2], 1.0f};
      benchmark::DoNotOptimize(HitBoxHitProcLine(start, dir, 300.0f, 0, 0));
    }
  state.SetItemsProcessed(state.iterations() * int64_t(p.size()));
}
BENCHMARK(BM_HitBoxHitProcLine300);

}  // namespace
