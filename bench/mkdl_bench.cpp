// The display-list frame of a full stage: 1,000 map pieces of four objects each, four mechs with
// their part models, 64 translucent entries and two views; the kick is not counted.
#include <benchmark/benchmark.h>

#include "src/gfx/dfunc.h"
#include "src/gfx/mkdl.h"
#include "src/rk/rkloader.h"
#include "tests/support/dl_scene.h"

namespace {

void BM_MkDLFrame(benchmark::State& state) {
  dlscene::Scene s;
  for (int i = 0; i < 1000; ++i) {
    dlscene::ModelDesc m;
    m.kind = MODEL_KIND_MAP;
    m.pos[0] = float(i % 40) * 20.0f - 400.0f;
    m.pos[2] = 50.0f + float(i / 40) * 20.0f;
    m.objs.assign(4, dlscene::ObjSpec{});
    s.add(m);
  }
  for (int k = 0; k < 4; ++k) {
    dlscene::ModelDesc body;
    body.pos[2] = 60.0f + 10.0f * float(k);
    body.objs.assign(12, dlscene::ObjSpec{});
    s.mech(k, body);
    dlscene::ModelDesc part = body;
    part.kind = MODEL_KIND_PART;
    part.objs.assign(2, dlscene::ObjSpec{});
    for (StModel* a : {MyRCV, MyLCV, MyBST, MyEOB, MySLG, MyLBW, MyRBW}) s.part(a, k, part);
  }
  s.views(2);
  if (!s.build(0x200000)) {
    state.SkipWithError("no display-list memory");
    return;
  }
  mkdl_xlu_hook = [](int) {
    for (int i = 0; i < 32; ++i)
      DF_MkDL_RegistXLU(float((i * 7) % 13), [](uint32_t** c, void*, int) { GL_Sync(c); }, nullptr);
  };
  for (auto _ : state) {
    DF_MkDL_Frame();
    benchmark::DoNotOptimize(DLBufferLen);
  }
  state.counters["bytes"] = double(DLBufferLen);
  state.counters["drops"] = double(DLBufferDrops);
  mkdl_xlu_hook = nullptr;
}
BENCHMARK(BM_MkDLFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
