// One frame of one walking mech (RkCtrl_Exec). Items are mech frames.
#include <benchmark/benchmark.h>

#include <cstring>

#include "src/main/myinfo.h"
#include "src/rk/rkact.h"
#include "src/rk/rkctrl_frame.h"
#include "src/stage/stage.h"
#include "tests/support/rk_rig.h"

namespace {

RkRig rig;

void BM_RkCtrlExecWalking(benchmark::State& state) {
  std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
  std::memset(CopyOfSysInfo, 0, sizeof CopyOfSysInfo);
  rig.init();
  rig.objects[14].motion = 1;
  RK_SetAction(rig.m, RKACT_WALK);
  uint32_t word = pad_word(K(0));  // forward held
  for (auto _ : state) {
    RkCtrl_Exec(0, &word);
    benchmark::DoNotOptimize(rig.m->pos[2]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RkCtrlExecWalking);

}  // namespace
