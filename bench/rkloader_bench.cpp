// The mech loader at a sortie start: four mechs of the synthetic assembly (every part file a
// stored-mode container) loaded one after another from the synthetic disc. The whole start must
// stay within a few frames of loading: under 100 ms for the four.
#include <benchmark/benchmark.h>

#include <cstring>

#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"
#include "tests/support/rq_fresh.h"
#include "tests/support/synthetic_mech.h"

namespace {

struct Env : GameKernelTest {
  void TestBody() override {}
  void up() { SetUp(); }
  void down() { TearDown(); }
};

void BM_LoadFourMechs(benchmark::State& state) {
  Env env;
  env.up();
  rq_fresh();
  SynthAssembly a;
  synth_assembly(&a);
  for (int k = 0; k < SORTIE_SLOTS; ++k) {
    std::memcpy(&g_nextstage.assembly[k], a.record, sizeof a.record);
    s_sortie.assembly[k] = &g_nextstage.assembly[k];
  }
  int loaded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Memm_AllocStageBuffer(0x40000);
    NowPlayerNum = 4;
    for (int m = 0; m < 4; ++m) RkCtrl_Init(m);
    RkLoader_Init();
    RkLoader_AllocRkBuffer();
    state.ResumeTiming();
    for (int m = 0; m < 4; ++m) loaded += RkLoader_LoadAndSetup(g_pbufRk[m], -1, m, 1);
  }
  state.counters["loaded"] = loaded;
  NowPlayerNum = 0;
  std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
  std::memset(static_cast<void*>(&g_nextstage), 0, sizeof g_nextstage);
  env.down();
}
BENCHMARK(BM_LoadFourMechs)->Unit(benchmark::kMillisecond);

}  // namespace
