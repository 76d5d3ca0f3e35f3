// Stand-ins of the game kernel not built yet.
#include "pending/pending.h"
#include "runtime/kernel/vsync.h"
#include "src/main/game_main.h"

// Waits for vblanks until the host ends the run (window closed or --exit-after).
int game_main() {
  for (;;) ps2_vsync_wait();
}
