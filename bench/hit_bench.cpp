// The hit-test geometry's hot paths in tests per second: segment against triangle and the floor
// height inside an upright cylinder on random triangles, and a hit model's bound box in vertices
// per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/console_float.h"
#include "src/collision/hit.h"
#include "src/collision/hitgeo.h"
#include "src/stage/stage.h"
#include "tests/support/hit_world.h"

namespace {

// Times three pieces of hit geometry. The two polygon tests share one set of triangles, prepared
// once with its edges and normals so that the loops time the tests and not the setup. The bound
// box benchmark builds its own world with a single model. All three enter ConsoleFloatState after
// their input is ready and before the timed loop.
constexpr int kN = 1024;

// One triangle with the derived values the tests take as arguments, plus an unrelated segment
// given as start s and difference d.
struct Prepared {
  float a[4], b[4], n[4], e1[4], e2[4], e3[4];
  float s[4], d[4];
};

const std::vector<Prepared>& triangles() {
  // Built on the first call and reused afterwards. The fixed seeds 7 and 8 give the same input on
  // each run, which keeps results comparable.
  static const std::vector<Prepared> v = [] {
    const auto tris = hitfix::random_triangles(7, kN, 50.0f);
    const auto segs = hitfix::random_triangles(8, kN, 60.0f);
    std::vector<Prepared> out(kN);
    for (int i = 0; i < kN; ++i) {
      Prepared& p = out[i];
      CopyVector(p.a, tris[i].a);
      CopyVector(p.b, tris[i].b);
      SubVector(p.e1, tris[i].b, tris[i].a);
      SubVector(p.e2, tris[i].c, tris[i].a);
      SubVector(p.e3, tris[i].c, tris[i].b);
      // The normal comes from the edges e1 and e2, so both must be filled in first. The next step
      // scales it to unit length.
      OuterProduct(p.n, p.e1, p.e2);
      ScaleVector(p.n, p.n, 1.0f / __builtin_sqrtf(Dist2Vector(p.n)));
      CopyVector(p.s, segs[i].a);
      SubVector(p.d, segs[i].b, segs[i].a);
    }
    return out;
  }();
  return v;
}

void BM_GetHitRateLinePolygon(benchmark::State& state) {
  const std::vector<Prepared>& t = triangles();
  ConsoleFloatState fs;
  int hits = 0;
  for (auto _ : state) {
    for (const Prepared& p : t) {
      float r;
      // Summing the results gives DoNotOptimize a value that depends on the calls.
      hits += GetHitRateLinePolygon(p.s, p.d, p.a, p.e1, p.e2, &r);
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kN);
}
BENCHMARK(BM_GetHitRateLinePolygon);

void BM_GetHitYCylinderPolygonYuka(benchmark::State& state) {
  const std::vector<Prepared>& t = triangles();
  ConsoleFloatState fs;
  int hits = 0;
  for (auto _ : state) {
    for (const Prepared& p : t) {
      float y;
      hits += GetHitYCylinderPolygonYuka(p.s, 30.0f, 10.0f, p.a, p.b, p.n, p.e1, p.e2, p.e3, &y);
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kN);
}
BENCHMARK(BM_GetHitYCylinderPolygonYuka);

void BM_HitSpcGetHitModelBoundBox(benchmark::State& state) {
  hitfix::HitWorld world;
  mdlfix::Hmd h;
  for (int i = 0; i < 250; ++i) hitfix::add_floor(h, float(i), 0, float(i) + 1, 1, float(i % 7));
  hitfix::Place p;
  p.rot[1] = 0.5f;
  StModel* m = world.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h), p);
  ConsoleFloatState fs;
  for (auto _ : state) HitSpcGetHitModelBoundBox(m);
  // Scaled by the model's own vertex count, so the rate stays per vertex if the floor loop
  // changes.
  state.SetItemsProcessed(state.iterations() * m->hit_model->vertices);
}
BENCHMARK(BM_HitSpcGetHitModelBoundBox);

}  // namespace
