// Stand-ins of the garage and mech editing not built yet.
#include <cstdint>
#include <cstring>
#include <string>

#include "pending/pending.h"
#include "src/menu/m_rk.h"
#include "src/menu/menu_parts.h"

// ---- the name entry and the mech hand-over the menu manager asks for ----
namespace {
PendingNames g_garage_manager_names{"DF_MNAMEE2_NewSystem", "DF_MGARAGE_SetMissionRk"};
}  // namespace
stMobj* DF_MNAMEE2_NewSystem(stMobj* parent, int a, int b, int c, int d, void*) {
  return pending_screen("DF_MNAMEE2_NewSystem", parent, {a, b, c, d});
}
void DF_MGARAGE_SetMissionRk(int) { pending_call("DF_MGARAGE_SetMissionRk"); }

