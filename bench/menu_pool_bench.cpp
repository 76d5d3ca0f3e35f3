// One menu frame of the object pool: the play pass, both packet passes and both draw passes
// (with their priority rounds) over 1,000 live objects whose functions do nothing.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "src/menu/mobj.h"

namespace {

alignas(64) uint8_t g_pool[sizeof(stMobj) * MOBJ_SLOTS];

void nothing(stMobj*) {}

void BM_MenuPoolFrame1000(benchmark::State& state) {
  DF_MOBJ_Init(g_pool);
  const uint8_t kinds[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10};
  stMobj* prev = nullptr;
  for (int i = 0; i < 1000; ++i) {
    stMobj* o = DF_MOBJ_GetNewObject(prev);
    o->kind = kinds[i % 10];
    o->play = nothing;
    o->draw = nothing;
    o->packet = nothing;
    DF_MOBJ_SetDrawPrio(o, i % 4);
    prev = o;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(DF_MOBJ_Play());
    DF_MOBJ_MakeVu1Paket();
    DF_MOBJ_Draw();
    DF_MOBJ_MakeVu1Paket2ND();
    DF_MOBJ_Draw_2ND();
  }
  MenuObjTopp = nullptr;
  MenuObjEndp = nullptr;
}
BENCHMARK(BM_MenuPoolFrame1000)->Unit(benchmark::kMicrosecond);

}  // namespace
