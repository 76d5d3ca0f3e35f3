// The sortie frame loop's own cost per pass, with the flip's wait for the vertical blank a counter
// (the flip itself is real). A 59.94 Hz frame lasts 16.7 ms.
#include <benchmark/benchmark.h>

#include <cstring>

#include "lib/tqlibpad/tqpad.h"
#include "runtime/boot/hooks.h"
#include "runtime/input/ps2pad.h"
#include "src/event/evterm.h"
#include "src/gfx/draw.h"
#include "src/lib/pad.h"
#include "src/main/game_main.h"
#include "src/main/loop.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/main/rplay.h"
#include "src/main/sinfo.h"
#include "src/main/sortie.h"
#include "tests/support/vsync_offline.h"

namespace {

// A versus sortie of two mechs on one screen with the HUD, recording its replay.
void BM_LoopSortiePass(benchmark::State& state) {
  constexpr int kPasses = 1000;
  ps2pad_reset();
  tqpad_reset();
  Pad_Init();
  Memm_InitGeneralBuffer();
  Memm_AllocStageBuffer(0x10000);  // the sortie layout, with its replay buffer
  Info_Reset();
  // The flip's vertical-blank wait only counts.
  sp_vsync_set_deps(vsync_counting_deps());
  Draw_SetLastDrawFunc(LoopSortie_DrawIndicator);
  // Main's follow-up ends the sortie after its last frame; its battle time never runs out.
  hook_sortie_frame_end = [](int frame, void*, void*) {
    if (frame >= kPasses) MyI.followUp = 2;
  };
  vsync_counted_blanks() = 0;
  for (auto _ : state) {
    LoopSortie_Reset();
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    MyI.linkedConsoles = 1;
    MyI.replayRun = 1;
    MyI.hudOn = 1;
    s_sortie.type = SORTIE_VERSUS;
    NowPlayerNum = NowUserPlayerNum = 2;
    FRAME = 0;
    RK_VS_RESTTIME = 10 * kPasses;
    EvTerm_Reset();
    DF_RPLAY_Init(0, 2, Memm_GetReplayBuff(), Memm_GetReplayBuffSize() - 128);
    LoopSortie_Do();
  }
  state.counters["pass"] = benchmark::Counter(double(vsync_counted_blanks()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  Draw_SetLastDrawFunc(nullptr);
  sp_vsync_set_deps(nullptr);
  hook_sortie_frame_end = nullptr;
}
BENCHMARK(BM_LoopSortiePass)->Unit(benchmark::kMillisecond);

}  // namespace
