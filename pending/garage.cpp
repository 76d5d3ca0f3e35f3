// Stand-ins of the garage and mech editing not built yet.
#include <cstdint>
#include <cstring>

#include "pending/pending.h"
#include "src/menu/emb.h"
#include "src/menu/m_rk.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mpart.h"

namespace {
PendingNames g_garage_names{"DF_EMB_Init", "DF_EMB_MakeTm2Header", "DF_EMB_MakeSmallEmblem",
                             "DF_MPART_ID2LsnID"};
}  // namespace

// No back-unit lists exist yet: nothing to correct.
void DF_MPART_CorrectPlayerParts(int) {}

// Without the parts catalogue a part's ID byte is taken to be its number within its category.
int DF_MPART_ID2LsnID(int part_id) {
  pending_call("DF_MPART_ID2LsnID");
  const int category = part_id / 1000;
  const int base = category >= 0 && category <= 13 ? 42100 + 300 * category : 42100;
  return base + part_id % 1000 - 1;
}

// Emblems without the editor: a blank emblem is all zeros; headers and small images are left.
void DF_EMB_Init(void* image, void* small) {
  pending_call("DF_EMB_Init");
  std::memset(image, 0, EMBLEM_IMAGE_BYTES);
  std::memset(small, 0, EMBLEM_SMALL_BYTES);
}
void DF_EMB_MakeTm2Header(void*, int, int, int) { pending_call("DF_EMB_MakeTm2Header"); }
void DF_EMB_MakeSmallEmblem(void*, const void*) { pending_call("DF_EMB_MakeSmallEmblem"); }

namespace {
PendingNames g_garage_boot_names{"DF_EMB_InitCLUT"};
}  // namespace
// No emblem palette without the editor.
void DF_EMB_InitCLUT() { pending_call("DF_EMB_InitCLUT"); }

namespace {
PendingNames g_garage_menu_rk_names{"DF_M_RK_Reset"};
}  // namespace
// No menu mechs yet: nothing to reset.
void DF_M_RK_Reset(stMenuRK*) { pending_call("DF_M_RK_Reset"); }
// ---- catalogue calls of the menus ----
namespace {
PendingNames g_garage_menu_names{"MPart_MpartToRkpeq"};
}  // namespace
// The fixed equip slot of each catalogue category; -1 outside 0 to 13.
int MPart_MpartToRkpeq(int category) {
  pending_call("MPart_MpartToRkpeq");
  static const int8_t slot[14] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 16};
  return category >= 0 && category < 14 ? slot[category] : -1;
}

// ---- the menu mechs and the catalogue as the menu loop and boot use them: nothing to show ----
namespace {
PendingNames g_garage_loop_names{"DF_M_RK_Init", "DF_M_RK_InitWork", "DF_M_RK_SetAll", "DF_M_RK_Play",
                                 "DF_M_RK_MakeVu1Packet", "DF_M_RK_MakeEmbPacket", "DF_M_RK_DrawShadow",
                                 "DF_MPART_Init", "DF_MPART_Remap", "DF_MPART_SetAsmDefault",
                                 "DF_MPART_SetShopDefault", "DF_MPART_ExtPartsDispose"};
}  // namespace
void DF_M_RK_Init(void*) { pending_call("DF_M_RK_Init"); }
void* DF_M_RK_InitWork(void* address) {
  pending_call("DF_M_RK_InitWork");
  return address;
}
void DF_M_RK_SetAll() { pending_call("DF_M_RK_SetAll"); }
void DF_M_RK_Play() { pending_call("DF_M_RK_Play"); }
void DF_M_RK_MakeVu1Packet() { pending_call("DF_M_RK_MakeVu1Packet"); }
void DF_M_RK_MakeEmbPacket() { pending_call("DF_M_RK_MakeEmbPacket"); }
void DF_M_RK_DrawShadow() { pending_call("DF_M_RK_DrawShadow"); }
void DF_MPART_Init() { pending_call("DF_MPART_Init"); }
// No index is built: the ID maps' 3,570 bytes after the table are still taken.
void* DF_MPART_Remap(void*, void* address) {
  pending_call("DF_MPART_Remap");
  return static_cast<uint8_t*>(address) + 14 * 255;
}
void DF_MPART_SetAsmDefault() { pending_call("DF_MPART_SetAsmDefault"); }
void DF_MPART_SetShopDefault() { pending_call("DF_MPART_SetShopDefault"); }
void DF_MPART_ExtPartsDispose() { pending_call("DF_MPART_ExtPartsDispose"); }

// ---- the catalogue and the menu mech as the model instances read them ----
namespace {
PendingNames g_garage_model_names{"DF_MPART_GetCategory", "DF_MPART_Index2TrueID", "MenuRK_DrawFactor",
                                  "MenuRK_SecondTexSet"};
}  // namespace
// Without the catalogue no part has a type code.
int DF_MPART_GetCategory(int) {
  pending_call("DF_MPART_GetCategory");
  return 0;
}
// Without the catalogue a part's ID byte is its row (as DF_MPART_ID2LsnID takes it).
int DF_MPART_Index2TrueID(int, int index) {
  pending_call("DF_MPART_Index2TrueID");
  return index % 1000;
}
// A mech without its record is fully shown with its first texture set.
float MenuRK_DrawFactor(const stMenuRK*) {
  pending_call("MenuRK_DrawFactor");
  return 1.0f;
}
int MenuRK_SecondTexSet(const stMenuRK*, int) {
  pending_call("MenuRK_SecondTexSet");
  return 0;
}

// ---- the name entry and the mech hand-over the menu manager asks for ----
namespace {
PendingNames g_garage_manager_names{"DF_MNAMEE2_NewSystem", "DF_MGARAGE_SetMissionRk", "DF_M_RK_MissionTransStart",
                                    "DF_M_RK_MissionTransSync", "DF_M_RK_MissionTransForceEnd"};
}  // namespace
stMobj* DF_MNAMEE2_NewSystem(stMobj* parent, int a, int b, int c, int d, void*) {
  return pending_screen("DF_MNAMEE2_NewSystem", parent, {a, b, c, d});
}
void DF_MGARAGE_SetMissionRk(int) { pending_call("DF_MGARAGE_SetMissionRk"); }
void DF_M_RK_MissionTransStart() { pending_call("DF_M_RK_MissionTransStart"); }
// "DF_M_RK_MissionTransSync" answers done (1) unless a test holds it up.
int DF_M_RK_MissionTransSync() {
  pending_call("DF_M_RK_MissionTransSync");
  return int(pending_answer("DF_M_RK_MissionTransSync", 1));
}
void DF_M_RK_MissionTransForceEnd() { pending_call("DF_M_RK_MissionTransForceEnd"); }

// ---- the shop and the menu mechs as a sale or purchase in the message dialog uses them ----
// Each call is logged by name and then with its arguments, "NAME(a, b, ...)". Answers are scripted
// per mech as "NAME.<entry>" (entry of M_RKp); unscripted, no mech carries anything.
#include <string>
namespace {
PendingNames g_garage_shop_names{"DF_MPART_BuyQv", "DF_MPART_SellQv", "DF_MPART_GetPartCountQv",
                                 "DF_M_RK_IsEquipPart3", "DF_M_RK_RemovePart", "MenuRK_WeaponBack",
                                 "MenuRK_BackPart", "MenuRK_Slot"};
alignas(16) uint8_t g_standin_rk[MENU_RK_ENTRIES][16];
int shop_call(const char* name, std::initializer_list<int64_t> args, const std::string& key, int64_t dflt) {
  pending_call(name);
  std::string full = std::string(name) + "(";
  for (int64_t a : args) full += (full.back() == '(' ? "" : ", ") + std::to_string(a);
  full += ")";
  pending_call(full.c_str());
  return int(pending_answer(key, dflt));
}
int rk_entry(const stMenuRK* mech) {
  for (int i = 0; i < MENU_RK_ENTRIES; ++i)
    if (reinterpret_cast<const uint8_t*>(mech) == g_standin_rk[i]) return i;
  return -1;
}
std::string per_mech(const char* name, const stMenuRK* mech) { return std::string(name) + "." + std::to_string(rk_entry(mech)); }
}  // namespace
gptr<stMenuRK> M_RKp[MENU_RK_ENTRIES] = {
    reinterpret_cast<stMenuRK*>(g_standin_rk[0]), reinterpret_cast<stMenuRK*>(g_standin_rk[1]),
    reinterpret_cast<stMenuRK*>(g_standin_rk[2]), reinterpret_cast<stMenuRK*>(g_standin_rk[3]),
    reinterpret_cast<stMenuRK*>(g_standin_rk[4]), reinterpret_cast<stMenuRK*>(g_standin_rk[5])};
int DF_MPART_BuyQv(int player, int part, int slot, int count) {
  return shop_call("DF_MPART_BuyQv", {player, part, slot, count}, "DF_MPART_BuyQv", 0);
}
void DF_MPART_SellQv(int player, int part, int slot) {
  shop_call("DF_MPART_SellQv", {player, part, slot}, "DF_MPART_SellQv", 0);
}
int DF_MPART_GetPartCountQv(int shop, int player, int part, int slot) {
  return shop_call("DF_MPART_GetPartCountQv", {shop, player, part, slot}, "DF_MPART_GetPartCountQv", 0);
}
int DF_M_RK_IsEquipPart3(stMenuRK* mech, int part) {
  return shop_call("DF_M_RK_IsEquipPart3", {rk_entry(mech), part}, per_mech("DF_M_RK_IsEquipPart3", mech), 0);
}
int DF_M_RK_RemovePart(stMenuRK* mech, int part, int alternative) {
  return shop_call("DF_M_RK_RemovePart", {rk_entry(mech), part, alternative}, per_mech("DF_M_RK_RemovePart", mech), 0);
}
int MenuRK_WeaponBack(const stMenuRK* mech) {
  return shop_call("MenuRK_WeaponBack", {rk_entry(mech)}, per_mech("MenuRK_WeaponBack", mech), 0);
}
int MenuRK_BackPart(const stMenuRK* mech, int left) {
  return shop_call("MenuRK_BackPart", {rk_entry(mech), left},
                   per_mech("MenuRK_BackPart", mech) + "." + std::to_string(left), 0);
}
int MenuRK_Slot(const stMenuRK* mech) {
  const int e = rk_entry(mech);
  return shop_call("MenuRK_Slot", {e}, per_mech("MenuRK_Slot", mech), e < 0 ? 0 : e % 3);
}
