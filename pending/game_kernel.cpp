// Stand-ins of the game kernel not built yet.
#include <cstdint>
#include <cstring>

#include "lib/font/font.h"
#include "pending/game_kernel.h"
#include "pending/pending.h"
#include "runtime/kernel/vsync.h"
#include "src/lib/file.h"
#include "src/main/game_main.h"
#include "src/main/nowload.h"

// Waits for vblanks until the host ends the run (window closed or --exit-after).
int game_main() {
  for (;;) ps2_vsync_wait();
}

// ---- NPC table: nothing to empty until it exists ----
namespace {
PendingNames g_kernel_names{"DF_NPCTAB_Reset"};
}  // namespace
void DF_NPCTAB_Reset() { pending_call("DF_NPCTAB_Reset"); }

// ---- font packets: the default draw callback draws nothing ----
int fontlib_00100b40(const GlyphDrawRecord*) { return 0; }
