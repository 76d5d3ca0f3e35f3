// One frame of the menu main loop (its seventeen steps) over 1,000 live objects whose functions
// do nothing: the sound calls do nothing and the flip is a counter. The loop's own cost must stay
// well under a 30 frames-a-second menu frame.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/plat/lowmem.h"
#include "src/menu/mdraw.h"
#include "src/menu/menu.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj.h"
#include "tests/support/vsync_offline.h"

namespace {

constexpr uint32_t kArena = 0x160A000;
int g_flips = 0;

void nothing(stMobj*) {}

void BM_MenuLoopFrame1000(benchmark::State& state) {
  sp_vsync_set_deps(vsync_counting_deps());
  uint8_t* arena = static_cast<uint8_t*>(plat_low_alloc(kArena));
  MenuSndCalls snd = g_menuSnd;
  snd.semenu_setting = [](void*, uint32_t) {};
  snd.semenu_remove = [] {};
  snd.bgm_register_seq = [](int, void*) { return 1; };
  snd.bgm_remove_seq = [] {};
  snd.snd_exec = [] { return 0; };
  snd.ads_exec = [] {};
  g_menuSnd = snd;
  g_menuLoop.flip = [] { ++g_flips; };
  g_menuLoop.pads = [] {};
  DF_MENU_Init();
  MenuBuffTopp = arena;
  MenuBuffSize = int32_t(kArena);
  DF_MENU_Reset();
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
  for (auto _ : state) benchmark::DoNotOptimize(__MENU_Frame());
  MenuObjTopp = nullptr;
  MenuObjEndp = nullptr;
  DF_MDRAW_Reset();  // its buffers lay in the arena
  DF_MMM_Init();
  DF_MENU_Init();
  menu_snd_defaults();
  menu_loop_defaults();
  plat_low_free(arena, kArena);
  sp_vsync_set_deps(nullptr);
}
BENCHMARK(BM_MenuLoopFrame1000)->Unit(benchmark::kMicrosecond);

}  // namespace
