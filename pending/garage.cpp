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

// ---- the menu mech as the model objects use it: no records, so nothing is read or drawn ----
#include "src/menu/mmodel.h"
namespace {
PendingNames g_garage_model_object_names{
    "DF_M_RK_Copy", "DF_M_RK_SetFadeIn", "DF_M_RK_SetFadeOut", "DF_M_RK_UpdateClut", "DF_M_RK_SetCamoPettern",
    "DF_M_RK_OneRKMakeVu1Packet", "DF_M_RK_ConnectPartByID", "DF_MPART_GetSubCategory", "MenuRK_IsReading",
    "MenuRK_IsAttached", "MenuRK_DeleteWeaponModels", "MenuRK_SetScale", "MenuRK_SetTurn", "MenuRK_SetPattern",
    "MenuRK_PlayFrame", "MenuRK_SlotModel"};
constexpr size_t MENU_RK_BYTES = 992;
}  // namespace
gptr<stMenuRK> M_RKp[6];
void DF_M_RK_Copy(stMenuRK* dst, const stMenuRK* src) {
  pending_call("DF_M_RK_Copy");
  std::memmove(static_cast<void*>(dst), static_cast<const void*>(src), MENU_RK_BYTES);
}
void DF_M_RK_SetFadeIn(stMenuRK*, int, float) { pending_call("DF_M_RK_SetFadeIn"); }
void DF_M_RK_SetFadeOut(stMenuRK*, int, float) { pending_call("DF_M_RK_SetFadeOut"); }
void DF_M_RK_UpdateClut(stMenuRK*, const MENU_RK_COLOR_ST*, int) { pending_call("DF_M_RK_UpdateClut"); }
void DF_M_RK_SetCamoPettern(stMenuRK*, _stMModel*, int) { pending_call("DF_M_RK_SetCamoPettern"); }
int DF_M_RK_OneRKMakeVu1Packet(stMenuRK*, int) {
  pending_call("DF_M_RK_OneRKMakeVu1Packet");
  return 0;
}
void DF_M_RK_ConnectPartByID(_stMModel*, _stMModel*, int) { pending_call("DF_M_RK_ConnectPartByID"); }
// Without the catalogue no part has a sub-category.
int DF_MPART_GetSubCategory(int) {
  pending_call("DF_MPART_GetSubCategory");
  return 0;
}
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
