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

// ---- the menu mechs as a sale in the message dialog uses them ----
// Each call is logged by name and then with its arguments, "NAME(a, b, ...)". Answers are scripted
// per mech as "NAME.<entry>" (entry of M_RKp); unscripted, no mech carries anything.
namespace {
PendingNames g_garage_shop_names{"DF_M_RK_IsEquipPart3", "DF_M_RK_RemovePart"};
int shop_call(const char* name, std::initializer_list<int64_t> args, const std::string& key, int64_t dflt) {
  pending_call(name);
  std::string full = std::string(name) + "(";
  for (int64_t a : args) full += (full.back() == '(' ? "" : ", ") + std::to_string(a);
  full += ")";
  pending_call(full.c_str());
  return int(pending_answer(key, dflt));
}
int rk_entry(const stMenuRK* mech) {
  for (int i = 0; i < M_RK_PLAYERS * M_RK_SLOTS; ++i)
    if (mech && M_RKp[i].get() == mech) return i;
  return -1;
}
std::string per_mech(const char* name, const stMenuRK* mech) {
  return std::string(name) + "." + std::to_string(rk_entry(mech));
}
}  // namespace
int DF_M_RK_IsEquipPart3(const stMenuRK* mech, int partNo) {
  return shop_call("DF_M_RK_IsEquipPart3", {rk_entry(mech), partNo}, per_mech("DF_M_RK_IsEquipPart3", mech), 0);
}
int DF_M_RK_RemovePart(stMenuRK* mech, int partNo, int alternative) {
  return shop_call("DF_M_RK_RemovePart", {rk_entry(mech), partNo, alternative},
                   per_mech("DF_M_RK_RemovePart", mech), 0);
}
