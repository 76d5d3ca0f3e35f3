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

// ---- the garage's name entry: ends on its first frame with its scripted exit state ----
namespace {
PendingNames g_garage_item_names{"DF_MNAMEE_NewSystem"};
}  // namespace
stMobj* DF_MNAMEE_NewSystem(stMobj* parent, int player) {
  return pending_screen("DF_MNAMEE_NewSystem", parent, {player});
}
