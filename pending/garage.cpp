// Stand-ins of the garage and mech editing not built yet.
#include <cstdint>
#include <cstring>
#include <string>

#include "pending/pending.h"
#include "src/menu/m_rk.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mgarage.h"

// ---- the name entry the menu manager asks for ----
namespace {
PendingNames g_garage_manager_names{"DF_MNAMEE2_NewSystem"};
}  // namespace
stMobj* DF_MNAMEE2_NewSystem(stMobj* parent, int a, int b, int c, int d, void*) {
  return pending_screen("DF_MNAMEE2_NewSystem", parent, {a, b, c, d});
}

// ---- the garage's item screens: each ends on its first frame with its scripted exit state ----
namespace {
PendingNames g_garage_item_names{"DF_MPERF_NewSystem", "DF_MOP_NewSystem", "DF_MPAINT_NewSystem",
                                 "DF_MCOCKPIT_NewSystem", "DF_MNAMEE_NewSystem"};
}  // namespace
stMobj* DF_MPERF_NewSystem(stMobj* parent, int a, int player, stMenuRK* mech) {
  return pending_screen("DF_MPERF_NewSystem", parent, {a, player, mech ? mech->slot : -1});
}
stMobj* DF_MOP_NewSystem(stMobj* parent, int player) { return pending_screen("DF_MOP_NewSystem", parent, {player}); }
stMobj* DF_MPAINT_NewSystem(stMobj* parent, int player, void* p) {
  return pending_screen("DF_MPAINT_NewSystem", parent, {player, p ? 1 : 0});
}
stMobj* DF_MCOCKPIT_NewSystem(stMobj* parent, int player, int split) {
  return pending_screen("DF_MCOCKPIT_NewSystem", parent, {player, split});
}
stMobj* DF_MNAMEE_NewSystem(stMobj* parent, int player) {
  return pending_screen("DF_MNAMEE_NewSystem", parent, {player});
}
