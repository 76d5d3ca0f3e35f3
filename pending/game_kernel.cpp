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

// ---- the start-up calls of later modules ----
namespace {
PendingNames g_kernel_main_names{"DF_AMAP_ReadData"};
}  // namespace

void DF_AMAP_ReadData() { pending_call("DF_AMAP_ReadData"); }

// ---- later parts of the sortie: the area map ----
namespace {
PendingNames g_kernel_sortie_names{"DF_AMAP_Init", "DF_AMAP_MainLoop", "DF_AMAP_SearchModel"};
}  // namespace
void DF_AMAP_Init() { pending_call("DF_AMAP_Init"); }
// The area map closes at once with what a test scripted (1 quits the sortie).
int DF_AMAP_MainLoop(const float*, float, int) {
  pending_call("DF_AMAP_MainLoop");
  return int(pending_answer("DF_AMAP_MainLoop", 0));
}
void DF_AMAP_SearchModel(const float*, float, int) { pending_call("DF_AMAP_SearchModel"); }
