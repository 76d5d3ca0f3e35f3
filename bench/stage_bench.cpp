// Stage_Load of a maximal synthetic stage read from a synthetic disc image (in the page cache):
// 1,024 map entries, 768 objects, 384 destroyable objects and 256 characters over 64 model ids.
#include <benchmark/benchmark.h>

#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/npctab.h"
#include "src/stage/stage.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"
#include "tests/support/synthetic_stage.h"

namespace {

// The game kernel's test environment outside a test.
class Env : public GameKernelTest {
 public:
  void TestBody() override {}
  void up(const NumberedFiles& files) {
    SetUp();
    open_game_disc(files);
  }
  void down() { TearDown(); }
};

stgfix::Stage maximal() {
  stgfix::Stage s;
  auto fill = [](std::vector<stgfix::Entry>& v, int n) {
    v.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      v[size_t(i)].id = uint32_t(1 + i % 64);
      v[size_t(i)].pos[0] = float(i);
    }
  };
  fill(s.map, STG_MAX_MAP);
  fill(s.obj, STG_MAX_OBJ);
  fill(s.dobj, STG_MAX_DOBJ);
  fill(s.chr, STG_MAX_CHR);
  return s;
}

void BM_StageLoadMaximal(benchmark::State& state) {
  Env env;
  LogCapture quiet;
  env.up(stgfix::files(maximal()));
  for (auto _ : state) {
    state.PauseTiming();
    Stage_Reset();
    LoopSortie_Reset();
    DF_NPCTAB_Reset();
    Memm_InitGeneralBuffer();
    // Matrices of every object of every model in regions 2 and 3.
    Memm_AllocStageBuffer(64 * 4 * (STG_MAX_MAP + STG_MAX_OBJ + STG_MAX_DOBJ + 2 * STG_MAX_CHR));
    state.ResumeTiming();
    if (!Stage_Load(0, 0x1000000)) state.SkipWithError("Stage_Load failed");
  }
  Stage_Reset();
  env.down();
}
BENCHMARK(BM_StageLoadMaximal)->Unit(benchmark::kMillisecond);

}  // namespace
