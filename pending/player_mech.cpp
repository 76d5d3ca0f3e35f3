// Stand-ins of the player mech not built yet: the combat record and training tables only note
// their calls, and the mech records answer from the fake table of pending.h.
#include <cstdio>

#include "pending/pending.h"
#include "src/rk/combat.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkctrl.h"

namespace {
PendingNames g_mech_names{"CombatRecord_Init", "CombatRecord_OnSortie", "CombatRecord_OnWin(0)",
                          "CombatRecord_OnWin(1)", "CombatRecord_Save", "TrainingRecordReset",
                          "TrainingTrendInit", "Map_JconData", "AsmParam_Load",
                          "RkAsm_LoadLoadageRatioTable"};
void* g_jcon = nullptr;
}  // namespace
uint8_t RkOptFlag[4];
namespace {
int32_t g_combat_record[8];

PendingMech* mech(const RkPlayerSt* m) { return reinterpret_cast<PendingMech*>(const_cast<RkPlayerSt*>(m)); }
const PendingAmmo* ammo(const void* p) { return static_cast<const PendingAmmo*>(p); }
template <class T>
T* as(PendingAmmo* a) { return reinterpret_cast<T*>(a); }
}  // namespace

void CombatRecord_Init() { pending_call("CombatRecord_Init"); }
void CombatRecord_OnSortie() { pending_call("CombatRecord_OnSortie"); }
void CombatRecord_OnWin(int won) { pending_call(won ? "CombatRecord_OnWin(1)" : "CombatRecord_OnWin(0)"); }
void CombatRecord_Save() { pending_call("CombatRecord_Save"); }
const int32_t* CombatRecord_GetRecord() {
  g_combat_record[COMBAT_RECORD_TIME_WORD] = int32_t(pending_answer("CombatRecord.time", 0));
  return g_combat_record;
}
void TrainingRecordReset() { pending_call("TrainingRecordReset"); }
void TrainingTrendInit() { pending_call("TrainingTrendInit"); }

RkPlayerSt* RkCtrl_GetPlayer(int slot) { return reinterpret_cast<RkPlayerSt*>(pending_mech(slot)); }
// No assembled mechs yet: the height a test scripted, else 0.
float RkCtrl_GetHeight(const RkPlayerSt*) { return static_cast<float>(pending_answer("RkCtrl_GetHeight", 0)); }
int32_t RkCtrl_GetAP(const RkPlayerSt* m) { return m ? mech(m)->ap : 0; }
int32_t RkCtrl_GetMaxAP(const RkPlayerSt* m) { return m ? mech(m)->max_ap : 0; }
int RkCtrl_GetWeaponNum(const RkPlayerSt* m) { return m ? PENDING_MECH_WEAPONS : 0; }
RkWeaponSt* RkCtrl_GetWeapon(const RkPlayerSt* m, int i) {
  if (!m || i < 0 || i >= PENDING_MECH_WEAPONS || !mech(m)->weapon_on[i]) return nullptr;
  return as<RkWeaponSt>(&mech(m)->weapon[i]);
}
RkLgunSt* RkCtrl_GetPartsLgun(RkPlayerSt* m) {
  return m && mech(m)->lgun_on ? reinterpret_cast<RkLgunSt*>(mech(m)) : nullptr;
}
RkExtSt* RkCtrl_GetPartsExt(RkPlayerSt* m) { return m && mech(m)->ext_on ? as<RkExtSt>(&mech(m)->ext) : nullptr; }
RkEoSt* RkCtrl_GetPartsEo(RkPlayerSt* m) { return m && mech(m)->eo_on ? reinterpret_cast<RkEoSt*>(mech(m)) : nullptr; }
int RkLgun_GetType(const RkLgunSt* l) { return reinterpret_cast<const PendingMech*>(l)->lgun_type; }
RkWeaponSt* RkLgun_GetWeaponCtrl(RkLgunSt* l) {
  PendingMech* m = reinterpret_cast<PendingMech*>(l);
  return m->lgun_weapon_on ? as<RkWeaponSt>(&m->lgun_weapon) : nullptr;
}
int rkeo_IsShellType(RkEoSt* eo) { return reinterpret_cast<PendingMech*>(eo)->eo_shell ? 1 : 0; }
RkWeaponSt* rkeo_GetWeapon(RkEoSt* eo) { return as<RkWeaponSt>(&reinterpret_cast<PendingMech*>(eo)->eo_weapon); }
int RkWep_GetKind(const RkWeaponSt* w) { return ammo(w)->kind; }
uint32_t RkWep_GetFlags(const RkWeaponSt* w) { return ammo(w)->flags; }
int32_t RkWep_GetPrice(const RkWeaponSt* w) { return ammo(w)->price; }
int32_t RkWep_GetCapacity(const RkWeaponSt* w) { return ammo(w)->capacity; }
int32_t RkWep_GetRemaining(const RkWeaponSt* w) { return ammo(w)->remaining; }
int RkExt_GetKind(const RkExtSt* e) { return ammo(e)->kind; }
uint32_t RkExt_GetFlags(const RkExtSt* e) { return ammo(e)->flags; }
int32_t RkExt_GetPrice(const RkExtSt* e) { return ammo(e)->price; }
int32_t RkExt_GetCapacity(const RkExtSt* e) { return ammo(e)->capacity; }
int32_t RkExt_GetRemaining(const RkExtSt* e) { return ammo(e)->remaining; }

// No mech models: a voice only when a test scripted one.
int RkCtrl_GetPilotVoice(int* kind, int* variant) {
  if (!pending_answer("RkCtrl_GetPilotVoice", 0)) return 0;
  *kind = int(pending_answer("RkCtrl_GetPilotVoice.kind", 0));
  *variant = int(pending_answer("RkCtrl_GetPilotVoice.variant", 0));
  return 1;
}

// No joint control without the mech code: the block is only kept for tests.
void Map_JconData(void* block) {
  pending_call("Map_JconData");
  g_jcon = block;
}
void* pending_jcon_block() { return g_jcon; }
int AsmParam_Load() {
  pending_call("AsmParam_Load");
  return 1;
}
int RkAsm_LoadLoadageRatioTable() {
  pending_call("RkAsm_LoadLoadageRatioTable");
  return 1;
}

// ---- sortie set-up and end: mechs that load and set up without models ----
#include "pending/sortie_probe.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
namespace {
PendingNames g_mech_sortie_names{"RkLoader_Init", "RkLoader_AllocRkBuffer", "RkLoader_LoadAndSetup",
                                 "RkCtrl_Init", "RkCtrl_BootupStage", "DF_PLAY_InitLocation", "DF_PLAY_ResetCF",
                                 "RkCtrl_SetNoDeestroyParts", "RkCtrl_SetPlacement",
                                 "CopyCombatRecordToTrainingTrend"};
bool mech_slot(int m) { return m >= 0 && m < RK_SLOTS; }
}  // namespace
void RkLoader_Init() { pending_call("RkLoader_Init"); }
// A small distinct buffer per slot, so that a test can tell which one a load was handed.
void RkLoader_AllocRkBuffer() {
  pending_call("RkLoader_AllocRkBuffer");
  for (uint8_t*& b : g_pbufRk) b = static_cast<uint8_t*>(Memm_Alloc(1, 16, 16));
}
// Success unless a test scripted "RkLoader_LoadAndSetup" 0.
int RkLoader_LoadAndSetup(uint8_t* buffer, int mech, int slot, int mode) {
  pending_call("RkLoader_LoadAndSetup");
  int index = -1;
  for (int i = 0; i < RK_SLOTS; ++i)
    if (buffer && buffer == g_pbufRk[i]) index = i;
  pending_sortie_probe().loads.push_back({index, mech, slot, mode});
  return int(pending_answer("RkLoader_LoadAndSetup", 1));
}
void RkCtrl_Init(int) { pending_call("RkCtrl_Init"); }
void RkCtrl_BootupStage(int slot) {
  pending_call("RkCtrl_BootupStage");
  if (mech_slot(slot)) ++pending_sortie_probe().bootup[slot];
}
void DF_PLAY_InitLocation(int, const float*, float) { pending_call("DF_PLAY_InitLocation"); }
void DF_PLAY_ResetCF(int slot, int group) {
  pending_call("DF_PLAY_ResetCF");
  if (mech_slot(slot)) pending_sortie_probe().group[slot] = group;
}
void RkCtrl_SetNoDeestroyParts(int mech, int on) {
  pending_call("RkCtrl_SetNoDeestroyParts");
  if (mech_slot(mech)) pending_sortie_probe().noDestroy[mech] = on;
}
void CopyCombatRecordToTrainingTrend() { pending_call("CopyCombatRecordToTrainingTrend"); }
StModel* RkCtrl_GetBodyModel(int) { return nullptr; }
int RkCtrl_GetCockpitKind(int) { return 0; }
void RkCtrl_SetPlacement(int, const uint8_t*) { pending_call("RkCtrl_SetPlacement"); }

// ---- the sortie frame: mechs that take their pads without moving ----
namespace {
PendingNames g_mech_frame_names{"RkCtrl_Exec", "RkCtrl_UpdateMatrix", "RkWep_ReleaseWeapon", "RkCtrl_ClearRbladeStage",
                                "SetTrainingTrendWeapon", "SetTrainingTrendInitAP", "CombatRecord_OnFrameMove",
                                "Vibra_StopAll"};
}  // namespace
RkLoopInfo* RkCtrl_GetLoopInfo(int slot) { return mech_slot(slot) ? &pending_sortie_probe().rk[slot] : nullptr; }
// The pad each mech ran from is noted with the frame it ran in.
void RkCtrl_Exec(int slot, uint32_t* pad) {
  pending_call("RkCtrl_Exec");
  pending_sortie_probe().execPads.push_back({slot, *pad, FRAME});
}
void RkCtrl_UpdateMatrix(int) { pending_call("RkCtrl_UpdateMatrix"); }
void RkWep_ReleaseWeapon(int, int) { pending_call("RkWep_ReleaseWeapon"); }
void RkCtrl_ClearRbladeStage(int) { pending_call("RkCtrl_ClearRbladeStage"); }
void SetTrainingTrendWeapon(int) { pending_call("SetTrainingTrendWeapon"); }
void SetTrainingTrendInitAP(int) { pending_call("SetTrainingTrendInitAP"); }
void CombatRecord_OnFrameMove(int) { pending_call("CombatRecord_OnFrameMove"); }
void Vibra_StopAll() { pending_call("Vibra_StopAll"); }
int RkCtrl_GetDmgForEnemy(int) { return int(pending_answer("RkCtrl_GetDmgForEnemy", 0)); }
int RkCtrl_GetDmgForRk(int, int) { return int(pending_answer("RkCtrl_GetDmgForRk", 0)); }
int RkCtrl_IsArriveDmy(int, int, int) { return int(pending_answer("RkCtrl_IsArriveDmy", 0)); }

// ---- the cockpit view's hide masks of a mech's own pieces ----
namespace {
PendingNames g_mech_view_names{"RkCtrl_SetPartsViewMask", "RkCtrl_EnumHideBooster"};
// The booster effects a mech is taken to have: as many as the answer "RkCtrl_EnumHideBooster" says.
constexpr int HIDE_BOOSTERS_MAX = 8;
alignas(16) uint8_t g_hide_boosters[HIDE_BOOSTERS_MAX][16];
}  // namespace
void RkCtrl_SetPartsViewMask(int slot, int viewBit, uint32_t mask) {
  char line[64];
  std::snprintf(line, sizeof line, "RkCtrl_SetPartsViewMask %d %d %#x", slot, viewBit, mask);
  pending_call(line);
}
int RkCtrl_EnumHideBooster(const RkLoopInfo*, int* cursor, void** effect) {
  pending_call("RkCtrl_EnumHideBooster");
  const int64_t n = pending_answer("RkCtrl_EnumHideBooster", 0);
  if (*cursor < 0 || *cursor >= n || *cursor >= HIDE_BOOSTERS_MAX) return 0;
  *effect = g_hide_boosters[(*cursor)++];
  return 1;
}
