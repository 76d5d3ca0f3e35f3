// Stand-ins of the game kernel not built yet.
#include <cstdint>
#include <cstring>

#include "lib/font/font.h"
#include "pending/pending.h"
#include "runtime/kernel/vsync.h"
#include "src/lib/file.h"
#include "src/main/game_main.h"
#include "src/main/nowload.h"
#include "src/main/playerinfo.h"

// Waits for vblanks until the host ends the run (window closed or --exit-after).
int game_main() {
  for (;;) ps2_vsync_wait();
}

// ---- player records: only the parts states' garage field ----
namespace {
uint32_t g_pending_parts[4][PLAYERINFO_PART_KINDS][PLAYERINFO_PART_IDS];
constexpr uint32_t PARTS_STATE_MASK = 3u << 20;
bool pending_part_ok(int n, int kind, int id) {
  return n >= 0 && n < 4 && kind >= 0 && kind < PLAYERINFO_PART_KINDS && id >= 0 && id < PLAYERINFO_PART_IDS;
}
}  // namespace
int PlayerInfo_Init() {
  std::memset(g_pending_parts, 0, sizeof g_pending_parts);
  return 1;
}
int PlayerInfo_IsExistPartsGarage(int n, int kind, int id) {
  return pending_part_ok(n, kind, id) && (g_pending_parts[n][kind][id] & PARTS_STATE_MASK) == 1u << 20;
}
void PlayerInfo_SetExistPartsGarage(int n, int kind, int id, int f) {
  if (!pending_part_ok(n, kind, id)) return;
  uint32_t& w = g_pending_parts[n][kind][id];
  w = (w & ~PARTS_STATE_MASK) | (f ? 1u << 20 : 0u);
}

// ---- font packets: the default draw callback draws nothing ----
int fontlib_00100b40(const GlyphDrawRecord*) { return 0; }
