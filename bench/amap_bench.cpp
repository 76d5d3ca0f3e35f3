// The area map's exploration pass, run every sortie frame: one frame's half-array of a full
// stage (1,024 map pieces, 768 objects, 384 destroyable objects), eight frames per iteration.
#include <benchmark/benchmark.h>

#include <vector>

#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/amap.h"
#include "src/main/game_main.h"
#include "src/stage/stage.h"

namespace {

// Lays n models on a grid 64 wide with 10 units between neighbours: i = 130 lands at x = 20, z =
// 20, since 130 % 64 and 130 / 64 are both 2. Each model keeps a pointer to its body record.
void fill(StModel* models, StageRecSt* bodies, int n, int kind) {
  for (int i = 0; i < n; ++i) {
    models[i] = StModel{};
    models[i].model_no = uint16_t(i);
    models[i].kind = uint8_t(kind);
    models[i].tracked_height[1] = 10.0f;
    bodies[i] = StageRecSt{};
    bodies[i].ref_point[0] = 10.0f * float(i % 64);
    bodies[i].ref_point[2] = 10.0f * float(i / 64);
    bodies[i].body_radius = 5.0f;
    models[i].body = &bodies[i];
  }
}

alignas(16) StModel g_map[1024], g_obj[768], g_dobj[384];
alignas(16) StageRecSt g_bodies[1024 + 768 + 384];
uint16_t g_array[64];

void BM_AmapSearchEightFrames(benchmark::State& state) {
  // The three sets share g_bodies without overlap: 0 to 1023, 1024 to 1791 and 1792 to 2175.
  fill(g_map, g_bodies, 1024, 1);
  fill(g_obj, g_bodies + 1024, 768, 2);
  fill(g_dobj, g_bodies + 1024 + 768, 384, 8);
  g_array[0] = 1024, g_array[1] = 768, g_array[63] = 384;
  Map = g_map, Obj = g_obj, Dobj = g_dobj, Array = g_array;
  DF_AMAP_Init();
  const float pos[4] = {100.0f, 5.0f, 100.0f, 1.0f};
  for (auto _ : state) {
    for (int f = 0; f < 8; ++f) {
      // Starts again at 0 in each iteration, so all iterations time the same eight frame numbers.
      FRAME = f;
      DF_AMAP_SearchModel(pos, CALC_PI, 0);
    }
    benchmark::DoNotOptimize(AmapRecNum);
  }
  // These globals are shared with the game code, so they must not keep pointing at this stage.
  Map = Obj = Dobj = nullptr;
  Array = nullptr;
}
BENCHMARK(BM_AmapSearchEightFrames);

}  // namespace
