// The collision octree and the moving collision objects on the synthetic city: 500-unit line
// queries through the octree in queries per second, and one frame of 256 active segment objects
// against four mechs, 32 characters and the map.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/city.h"
#include "bench/console_float.h"
#include "src/collision/coll.h"
#include "src/collision/het.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkloader.h"
#include "src/stage/stage.h"

namespace {

using benchcity::City;

using benchcity::OctCity;
using benchcity::Segment;
using benchcity::segments;

void BM_HetProcLine500(benchmark::State& state) {
  // The city and its octree are built once, outside the timed loop. The float mode is set only
  // after that, so it covers the queries and not the building.
  OctCity city;
  const auto segs = segments(256, 5);
  ConsoleFloatState fs;
  float out[4];
  for (auto _ : state)
    for (const Segment& s : segs) benchmark::DoNotOptimize(HetProcLine(s.start, s.dir, 500.0f, out, 0));
  state.SetItemsProcessed(state.iterations() * int64_t(segs.size()));
}
BENCHMARK(BM_HetProcLine500);

// Does no work, so the benchmark times the update rather than what a hit would set off.
int on_hit(void*, void*, int32_t) { return 0; }

StModel g_chr[32];

void BM_DF_COLL_Update(benchmark::State& state) {
  City city;
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> x(0.0f, 3500.0f), z(0.0f, 2500.0f);
  // Puts a cleared model at a random spot over the blocks. All calls draw from one seeded
  // generator, so changing their number or order moves the models placed later.
  const auto place = [&](StModel& m) {
    m = StModel{};
    m.pos[0] = x(rng), m.pos[1] = 0.0f, m.pos[2] = z(rng), m.pos[3] = 1.0f;
    m.height = 20.0f;
    m.radius = 6.0f;
  };
  for (int i = 0; i < 4; ++i) place(MyRK[i]);
  for (StModel& m : g_chr) place(m);
  StModel* saved_chr = Chr;
  Chr = g_chr;
  // The two counts have to match what was filled above: 4 mechs in MyRK and 32 characters in
  // g_chr.
  NowPlayerNum = 4;
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = 32;
  DF_COLL_Create();
  static int user;
  // One segment for each object, so segs[i] stays in range in the loop below.
  const auto segs = segments(COLL_OBJECTS, 11);
  for (int i = 0; i < COLL_OBJECTS; ++i) {
    const int id = DF_COLL_AddList(&user, on_hit, 1);
    DF_COLL_SetPos(id, segs[static_cast<size_t>(i)].start);
    DF_COLL_SetVel(id, segs[static_cast<size_t>(i)].dir, 30.0f);
    DF_COLL_SetSelf(id, 2, i);
  }
  ConsoleFloatState fs;
  for (auto _ : state) benchmark::DoNotOptimize(DF_COLL_Update());
  // An item is one whole update, not one object.
  state.SetItemsProcessed(state.iterations());
  // Puts the shared game state back, so that a later benchmark does not meet these objects, mechs
  // and characters.
  DF_COLL_Reset();
  Chr = saved_chr;
  NowPlayerNum = 0;
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = 0;
  for (int i = 0; i < 4; ++i) MyRK[i] = StModel{};
}
BENCHMARK(BM_DF_COLL_Update)->Unit(benchmark::kMicrosecond);

}  // namespace
