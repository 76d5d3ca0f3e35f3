// Point lights: the per-frame step of 127 tracking lights that wander over a synthetic city of
// 936 map blocks, lighting models and the four mechs.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/console_float.h"
#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/gfx/model.h"
#include "src/gfx/plit.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkloader.h"
#include "src/stage/stage.h"
#include "tests/support/hit_world.h"

namespace {

// Times DF_PointLightProc while its lights keep moving. The setup places 936 copies of one floor
// pad as map models, resets the hit structures, spreads four mechs along x and puts 127 tracking
// lights over the area. The timed loop shifts the lights and runs the step; afterwards the touched
// globals are put back or cleared.
void BM_PointLightProc127(benchmark::State& state) {
  hitfix::HitWorld world{1024};
  mdlfix::Hmd pad;
  hitfix::add_floor(pad, -40, -40, 40, 40, 0);
  pad = hitfix::hmd_with_flags(pad);
  for (int i = 0; i < 936; ++i) {
    hitfix::Place p;
    // A grid of 36 columns by 26 rows, 100 units apart: 36 * 26 = 936.
    p.pos[0] = 100.0f * float(i % 36);
    p.pos[2] = 100.0f * float(i / 36);
    world.add(MODEL_KIND_MAP, pad, p);
  }
  STAGE_ModelNum[MODEL_KIND_MAP] = 936;
  world.alloc_lists();
  DF_HIT_HitInit();
  HitSpcInit();
  HitBoxInit();
  const int players = NowPlayerNum;
  NowPlayerNum = 4;
  for (int i = 0; i < 4; ++i) {
    MyRK[i].pos[0] = 500.0f * float(i);
    MyRK[i].light_count = 0;
  }
  PLIT_Reset();
  for (int i = 0; i < 127; ++i) {
    const float pos[4] = {27.0f * float(i), -10.0f, 19.0f * float(i % 64), 1.0f};
    DF_PutPointLight(PLIT_TARGET_MODELS | PLIT_TARGET_MECHS, PLIT_TYPE_TRACK, pos, 60.0f, 2, 1, 1, 1);
  }
  ConsoleFloatState fs;
  // One step runs untimed, so first-time work on the new lights stays out of the measurement.
  DF_PointLightProc();
  float step = 7.0f;
  int frame = 0;
  for (auto _ : state) {
    // Reversing every 200 frames bounds the drift: 199 steps of 7 reach +1393, then 200 steps back
    // end at -7.
    if (++frame % 200 == 0) step = -step;
    for (int i = 1; i < PLIGHT_SLOTS; ++i) PLight[i].pos[0] += step;
    DF_PointLightProc();
  }
  state.SetItemsProcessed(state.iterations());
  PLIT_Reset();
  NowPlayerNum = players;
  STAGE_ModelNum[MODEL_KIND_MAP] = 0;
  s_pHitBoxHead = nullptr;
  s_pHitBoxUpdateList = nullptr;
}
BENCHMARK(BM_PointLightProc127);

}  // namespace
