// Stand-ins of the game kernel not built yet.
#include <cstdint>
#include <cstring>

#include "pending/game_kernel.h"
#include "pending/pending.h"
#include "runtime/kernel/vsync.h"
#include "src/lib/file.h"
#include "src/main/amap.h"
#include "src/main/loop.h"
#include "src/main/myinfo.h"
#include "src/main/nowload.h"

// ---- NPC table: nothing to empty until it exists ----
namespace {
PendingNames g_kernel_names{"DF_NPCTAB_Reset"};
}  // namespace
void DF_NPCTAB_Reset() { pending_call("DF_NPCTAB_Reset"); }

// ---- the sortie and the start-up calls of later modules ----
namespace {
PendingNames g_kernel_main_names{"LoopSortie_Begin", "LoopSortie_Do", "LoopSortie_End", "DF_AMAP_ReadData"};
}  // namespace

// A sortie that starts (or fails with the scripted "LoopSortie_Begin"); a mech failure (-3) has
// run LoopSortie_End already, as the real start does.
int LoopSortie_Begin() {
  pending_call("LoopSortie_Begin");
  const int r = int(pending_answer("LoopSortie_Begin", 0));
  if (r == -3) LoopSortie_End();
  return r;
}

// 60 vertical blanks ("LoopSortie_Do.frames"), then back to the menu (follow-up 2, or
// "LoopSortie_Do.followUp").
void LoopSortie_Do() {
  pending_call("LoopSortie_Do");
  const int frames = int(pending_answer("LoopSortie_Do.frames", 60));
  for (int i = 0; i < frames; ++i) ps2_vsync_wait();
  MyI.followUp = uint8_t(pending_answer("LoopSortie_Do.followUp", 2));
}

void LoopSortie_End() { pending_call("LoopSortie_End"); }

void DF_AMAP_ReadData() { pending_call("DF_AMAP_ReadData"); }
