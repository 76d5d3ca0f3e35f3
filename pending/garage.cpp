// Stand-ins of the garage and mech editing not built yet.
#include <cstdint>
#include <cstring>
#include <string>

#include "pending/pending.h"
#include "src/main/playerinfo.h"
#include "src/main/sortie.h"
#include "src/menu/emb.h"
#include "src/menu/m_rk.h"
#include "src/menu/menu_parts.h"

namespace {
PendingNames g_garage_names{"DF_EMB_Init", "DF_EMB_MakeTm2Header", "DF_EMB_MakeSmallEmblem"};
}  // namespace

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

// ---- the menu mechs' frame as the menu loop uses it: nothing to show ----
namespace {
PendingNames g_garage_loop_names{"DF_M_RK_Play", "DF_M_RK_MakeVu1Packet", "DF_M_RK_MakeEmbPacket",
                                 "DF_M_RK_DrawShadow"};
}  // namespace
void DF_M_RK_Play() { pending_call("DF_M_RK_Play"); }
void DF_M_RK_MakeVu1Packet() { pending_call("DF_M_RK_MakeVu1Packet"); }
void DF_M_RK_MakeEmbPacket() { pending_call("DF_M_RK_MakeEmbPacket"); }
void DF_M_RK_DrawShadow() { pending_call("DF_M_RK_DrawShadow"); }

// ---- the menu mech as the model instances read them ----
namespace {
PendingNames g_garage_model_names{"MenuRK_DrawFactor", "MenuRK_SecondTexSet"};
}  // namespace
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
// Battle mech 0 gets player 0's first mech, so that a sortie started from the menus carries the
// player's parts: each equip slot's ID byte becomes the part identifier the sortie's loader reads
// (kind x 1000 + ID byte); the rest of the record is taken as it stands.
void DF_M_RK_MissionTransStart() {
  pending_call("DF_M_RK_MissionTransStart");
  const StAssemblyInfo* from = PlayerInfo_GetAssemblyInfo(0, 0);
  if (!from) return;
  static constexpr int kKind[ASSEMBLY_PART_SLOTS] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 11, 12, 11, 12};
  StAssemblyInfo& to = g_nextstage.assembly[0];
  to = *from;
  for (int e = 0; e < ASSEMBLY_PART_SLOTS; ++e) {
    const int id = int16_t(from->parts[e]);
    to.parts[e] = uint16_t(id > 0 && id < 256 ? kKind[e] * 1000 + id : 0);
  }
}
// "DF_M_RK_MissionTransSync" answers done (1) unless a test holds it up.
int DF_M_RK_MissionTransSync() {
  pending_call("DF_M_RK_MissionTransSync");
  return int(pending_answer("DF_M_RK_MissionTransSync", 1));
}
void DF_M_RK_MissionTransForceEnd() { pending_call("DF_M_RK_MissionTransForceEnd"); }

// ---- the menu mech's model reads, frames and mission entry ----
namespace {
PendingNames g_garage_mech_model_names{"__OneRK_ReadAll", "__OneRK_ReadAll_SetAllParts", "__OneRK_PlayBasic",
                                       "__OneRK_SetPartsTable", "DF_M_RK_SetMissRK"};
}  // namespace
// Without the model reads a full read ends at once and binds no model.
int __OneRK_ReadAll(stMenuRK* mech) {
  pending_call("__OneRK_ReadAll");
  return __OneRK_ReadAll_SetAllParts(mech);
}
int __OneRK_ReadAll_SetAllParts(stMenuRK* mech) {
  pending_call("__OneRK_ReadAll_SetAllParts");
  if (!mech) return 1;
  mech->flags = uint8_t(mech->flags & ~M_RK_READING);
  mech->stepFn = nullptr;
  return 1;
}
void __OneRK_PlayBasic(stMenuRK*) { pending_call("__OneRK_PlayBasic"); }
// Only a mech's frame runs it, and the frame is a stand-in above.
void __OneRK_PlayFade(stMenuRK*) { YRBO_PENDING("__OneRK_PlayFade"); }
// No trial part can be read yet: the drawn table is the equipped one.
void __OneRK_SetPartsTable(stMenuRK* mech, gptr<_stMModel>* table) {
  pending_call("__OneRK_SetPartsTable");
  for (int i = 0; i < M_RK_PARTS; ++i) table[i] = mech->model[i];
}
void DF_M_RK_SetMissRK(int, const stMenuRK*) { pending_call("DF_M_RK_SetMissRK"); }

// ---- the menu mech as the model objects use it: no models are read or drawn yet ----
#include "src/menu/mmodel.h"
namespace {
PendingNames g_garage_model_object_names{
    "DF_M_RK_UpdateClut", "DF_M_RK_SetCamoPettern",    "DF_M_RK_OneRKMakeVu1Packet", "DF_M_RK_ConnectPartByID",
    "MenuRK_IsReading",   "MenuRK_IsAttached",         "MenuRK_DeleteWeaponModels",  "MenuRK_SetScale",
    "MenuRK_SetTurn",     "MenuRK_SetPattern",         "MenuRK_PlayFrame",           "MenuRK_SlotModel"};
}  // namespace
void DF_M_RK_UpdateClut(stMenuRK*, const MENU_RK_COLOR_ST*, int) { pending_call("DF_M_RK_UpdateClut"); }
void DF_M_RK_SetCamoPettern(stMenuRK*, _stMModel*, int) { pending_call("DF_M_RK_SetCamoPettern"); }
int DF_M_RK_OneRKMakeVu1Packet(stMenuRK*, int) {
  pending_call("DF_M_RK_OneRKMakeVu1Packet");
  return 0;
}
void DF_M_RK_ConnectPartByID(_stMModel*, _stMModel*, int) { pending_call("DF_M_RK_ConnectPartByID"); }
// "MenuRK_IsReading" and "MenuRK_IsAttached" answer 0 unless a test sets them.
int MenuRK_IsReading(const stMenuRK*) {
  pending_call("MenuRK_IsReading");
  return int(pending_answer("MenuRK_IsReading", 0));
}
int MenuRK_IsAttached(const stMenuRK*) {
  pending_call("MenuRK_IsAttached");
  return int(pending_answer("MenuRK_IsAttached", 0));
}
void MenuRK_DeleteWeaponModels(stMenuRK*) { pending_call("MenuRK_DeleteWeaponModels"); }
void MenuRK_SetScale(stMenuRK*, const float*) { pending_call("MenuRK_SetScale"); }
void MenuRK_SetTurn(stMenuRK*, float) { pending_call("MenuRK_SetTurn"); }
void MenuRK_SetPattern(stMenuRK*, int, int) { pending_call("MenuRK_SetPattern"); }
void MenuRK_PlayFrame(stMenuRK*) { pending_call("MenuRK_PlayFrame"); }
_stMModel* MenuRK_SlotModel(stMenuRK*, int) {
  pending_call("MenuRK_SlotModel");
  return nullptr;
}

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
