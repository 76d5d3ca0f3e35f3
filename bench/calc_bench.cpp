// Angle and matrix routines of the game kernel in calls per second, beside the host's sinf.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/console_float.h"
#include "lib/tqmath/tqmath.h"
#include "lib/vu0/vu0.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/lib/dfvu0.h"

namespace {

// Must stay a power of two, because run() wraps its index with kN - 1 as a mask.
constexpr int kN = 1024;

// Angles of a few turns either way, as cameras and mechs hand them in.
const std::vector<float>& angles() {
  // The fixed seed and the single static vector give every benchmark here the same angles.
  static const std::vector<float> a = [] {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-10.0f, 10.0f);
    std::vector<float> v(kN);
    for (float& x : v) x = d(rng);
    return v;
  }();
  return a;
}

template <class F>
void run(benchmark::State& state, F f) {
  // Fetched before the float mode changes, so building the table on first use happens in the
  // host's mode and outside the timed loop. The second argument of f is the next angle; after the
  // last one the index wraps, (1023 + 1) & 1023 = 0.
  const std::vector<float>& a = angles();
  ConsoleFloatState fs;
  for (auto _ : state)
    for (int i = 0; i < kN; ++i) f(a[i], a[(i + 1) & (kN - 1)]);
  state.SetItemsProcessed(state.iterations() * kN);
}

void BM_TqSinVU0(benchmark::State& s) {
  run(s, [](float x, float) { benchmark::DoNotOptimize(tqmath_SinVU0(x)); });
}
void BM_TqCosVU0(benchmark::State& s) {
  run(s, [](float x, float) { benchmark::DoNotOptimize(tqmath_CosVU0(x)); });
}
void BM_HostSinf(benchmark::State& s) {
  // x is a float, so this picks the single-precision overload of std::sin.
  run(s, [](float x, float) { benchmark::DoNotOptimize(std::sin(x)); });
}
void BM_Ang2vec2(benchmark::State& s) {
  run(s, [](float x, float y) {
    alignas(16) float v[4];
    ang2vec2(v, x, y);
    benchmark::DoNotOptimize(v);
  });
}
void BM_GoAngf(benchmark::State& s) {
  run(s, [](float x, float y) { benchmark::DoNotOptimize(go_angf(x, y, 0.1f)); });
}
void BM_RkMulMatrix(benchmark::State& s) {
  alignas(16) float a[4][4], b[4][4];
  sceVu0RotMatrixY(a, IdentityMtx, 0.3f);
  sceVu0RotMatrixX(b, IdentityMtx, 0.7f);
  // a is passed twice and not reset, so each call starts from what the last one left there. Both
  // matrices begin as rotations, and a product of rotations is again a rotation, so the entries do
  // not grow over millions of calls.
  run(s, [&](float, float) {
    rkvu0_MulMatrix(a, a, b);
    benchmark::DoNotOptimize(a);
  });
}

StModel g_model;  // a global: low, as game records are

void BM_MakeModelLocalMatrix(benchmark::State& s) {
  const float pos[4] = {1, 2, 3, 1}, scale[4] = {1, 1, 1, 1};
  run(s, [&](float x, float y) {
    // The third angle also changes with each call and can reach 20 either way.
    const float ang[4] = {x, y, x - y, 0};
    DF_MakeModelLocalMatrix_Model(&g_model, pos, ang, scale);
    benchmark::DoNotOptimize(g_model.mtx);
  });
}

}  // namespace

BENCHMARK(BM_TqSinVU0);
BENCHMARK(BM_TqCosVU0);
BENCHMARK(BM_HostSinf);
BENCHMARK(BM_Ang2vec2);
BENCHMARK(BM_GoAngf);
BENCHMARK(BM_RkMulMatrix);
BENCHMARK(BM_MakeModelLocalMatrix);
