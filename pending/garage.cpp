// Stand-ins of the garage and mech editing not built yet.
#include <cstdint>
#include <cstring>
#include <string>

#include "pending/pending.h"
#include "src/menu/m_rk.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mgarage.h"

// ---- the emblem editor the paint screen opens ----
#include "src/menu/mpaint.h"
namespace {
PendingNames g_garage_emblem_names{"DF_MEMBE_NewSystem"};
}  // namespace
stMobj* DF_MEMBE_NewSystem(stMobj* parent, int player, stMenuRK* mech) {
  return pending_screen("DF_MEMBE_NewSystem", parent, {player, mech ? mech->slot : -1});
}
