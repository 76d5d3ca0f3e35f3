// Steps 15 to 18 of one mech's frame (collision, landing, surface damage, settling) on the
// synthetic city, the mech walking a circle over the blocks' floors: microseconds per frame.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/city.h"
#include "bench/console_float.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkact.h"
#include "src/rk/rkcoll.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkloader.h"
#include "tests/support/rk_rig.h"

namespace {

void BM_RkCollisionSteps(benchmark::State& state) {
  benchcity::City city;
  static RkRig rig;
  rig.init();
  NowPlayerNum = 1;
  MyRK[0] = rig.body;
  RkPlayerSt* m = rig.m;
  m->body = &MyRK[0];
  m->height = MyRK[0].height = 20.0f;
  m->radius = MyRK[0].radius = 5.0f;
  m->pos[0] = 1000.0f;
  m->pos[2] = 1000.0f;
  RK_SetAction(m, RKACT_STOP);
  ConsoleFloatState fs;
  float a = 0.0f;
  for (auto _ : state) {
    a += 0.01f;
    m->velocity[0] = 2.0f * std::cos(a);
    m->velocity[2] = 2.0f * std::sin(a);
    rkctrl_Collision(m);
    rkctrl_Landing(m);
    rkctrl_SurfaceDamage(m);
    rkctrl_VerticalSettle(m);
  }
  NowPlayerNum = 0;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RkCollisionSteps)->Unit(benchmark::kMicrosecond);

}  // namespace
