// Stand-ins of the game kernel not built yet.
#include <cstdint>
#include <cstring>

#include "pending/game_kernel.h"
#include "pending/pending.h"
#include "pending/sortie_probe.h"
#include "runtime/kernel/vsync.h"
#include "src/lib/file.h"
#include "src/main/amap.h"
#include "src/main/loop.h"
#include "src/main/myinfo.h"
#include "src/main/nowload.h"
#include "src/main/sortie.h"

// ---- the sortie and the start-up calls of later modules ----
namespace {
PendingNames g_kernel_main_names{"LoopSortie_Do", "DF_AMAP_ReadData"};
}  // namespace

// 60 vertical blanks ("LoopSortie_Do.frames"), then back to the menu (follow-up 2, or
// "LoopSortie_Do.followUp"). What the battle's menus and events leave for main can be scripted:
// the result choice, the link error and the control record's menu byte.
void LoopSortie_Do() {
  pending_call("LoopSortie_Do");
  const int frames = int(pending_answer("LoopSortie_Do.frames", 60));
  for (int i = 0; i < frames; ++i) ps2_vsync_wait();
  MyI.followUp = uint8_t(pending_answer("LoopSortie_Do.followUp", 2));
  MyI.resultChoice = uint8_t(pending_answer("LoopSortie_Do.resultChoice", MyI.resultChoice));
  MyI.linkError = uint8_t(pending_answer("LoopSortie_Do.linkError", MyI.linkError));
  s_sortie.ctrl.menuByte = uint8_t(pending_answer("LoopSortie_Do.menuByte", s_sortie.ctrl.menuByte));
}

void DF_AMAP_ReadData() { pending_call("DF_AMAP_ReadData"); }

// ---- later parts of the sortie that its start calls ----
namespace {
PendingNames g_kernel_sortie_names{"DF_RPLAY_Init", "AbVal_Init", "DF_AMAP_Init", "ViewMode_UseCockpit",
                                   "ViewMode_CheckAll"};
}  // namespace
// Only the sortie flip calls it, and that flip is not built yet.
void LoopSortie_DrawIndicator() { YRBO_PENDING("LoopSortie_DrawIndicator"); }
void DF_RPLAY_Init(int mode, int players, void*, int size) {
  pending_call("DF_RPLAY_Init");
  PendingSortieProbe& p = pending_sortie_probe();
  p.replayMode = mode;
  p.replayPlayers = players;
  p.replaySize = size;
}
void AbVal_Init(int) { pending_call("AbVal_Init"); }
void DF_AMAP_Init() { pending_call("DF_AMAP_Init"); }
void ViewMode_UseCockpit(int) { pending_call("ViewMode_UseCockpit"); }
void ViewMode_CheckAll(int) { pending_call("ViewMode_CheckAll"); }
