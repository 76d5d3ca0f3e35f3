// Stand-ins of the arena, versus, records and link play not built yet: there is no network
// adaptor and no link, so each call has nothing to do.
#include "pending/pending.h"
#include "src/link/link.h"
#include "src/menu/marena.h"

namespace {
PendingNames g_link_names{"terminate_link", "Rk2_Mcf_Init", "tqeth_PreparePowerOff", "tqeth_RemovePowerOff"};
}  // namespace

void tqeth_PreparePowerOff() { pending_call("tqeth_PreparePowerOff"); }
void tqeth_RemovePowerOff() { pending_call("tqeth_RemovePowerOff"); }
void terminate_link() { pending_call("terminate_link"); }
int Rk2_Mcf_Init() {
  pending_call("Rk2_Mcf_Init");
  return 1;
}

// ---- sortie set-up and end: one console, so the link start succeeds (or what a test scripted) ----
#include "src/menu/marena.h"
namespace {
PendingNames g_link_sortie_names{"sync_link", "tqlnk_SetCheckAlive", "tqlnk_LinkSyncStop", "tqlnk_LinkSyncTerm"};
}  // namespace
uint8_t g_nextPilotClass;
uint8_t g_nextPilotInfo[8];
int sync_link(int) {
  pending_call("sync_link");
  return int(pending_answer("sync_link", 0));
}
void tqlnk_SetCheckAlive(int) { pending_call("tqlnk_SetCheckAlive"); }
void tqlnk_LinkSyncStop() { pending_call("tqlnk_LinkSyncStop"); }
void tqlnk_LinkSyncTerm() { pending_call("tqlnk_LinkSyncTerm"); }

// ---- the sortie frame: a link that always delivers (or what a test scripted) ----
namespace {
PendingNames g_link_frame_names{"DF_SyncLink", "tqlnk_LinkSyncIndex"};
}  // namespace
uint32_t ilinkdata[4];
int DF_SyncLink() {
  pending_call("DF_SyncLink");
  return int(pending_answer("DF_SyncLink", 1));
}
int tqlnk_LinkSyncIndex() {
  pending_call("tqlnk_LinkSyncIndex");
  return int(pending_answer("tqlnk_LinkSyncIndex", 0));
}

// ---- the arena tables the menu start binds: none yet ----
namespace {
PendingNames g_arena_menu_names{"MAppellationMng_Init", "MRankMng_Init", "MArenaPointMng_Init",
                                "MArenaAsemMng_Init"};
}  // namespace
void MAppellationMng_Init() { pending_call("MAppellationMng_Init"); }
void MRankMng_Init() { pending_call("MRankMng_Init"); }
void MArenaPointMng_Init() { pending_call("MArenaPointMng_Init"); }
void MArenaAsemMng_Init() { pending_call("MArenaAsemMng_Init"); }

// ---- the card and versus screens, the top menu's shared units and the link's stop ----
#include "src/menu/menu_parts.h"
#include "src/menu/mscene.h"
namespace {
PendingNames g_arena_manager_names{"DF_MSYS_NewMcSystem", "DF_MSYS_NewMcSystemForSave", "MenuVsr_NewSystem",
                                   "MUnitMng_Init", "MUnitMng_Cleanup", "tqlnk_LinkStop", "tqlnk_LinkTerm"};
}  // namespace
stMobj* DF_MSYS_NewMcSystem(stMobj* parent, int a, int mode, void*, void*, int d) {
  return pending_screen("DF_MSYS_NewMcSystem", parent, {a, mode, d});
}
stMobj* DF_MSYS_NewMcSystemForSave(stMobj* parent, int a, int mode, void*, void*, int d) {
  return pending_screen("DF_MSYS_NewMcSystemForSave", parent, {a, mode, d});
}
stMobj* MenuVsr_NewSystem(stMobj* parent, int mode) { return pending_screen("MenuVsr_NewSystem", parent, {mode}); }
void MUnitMng_Init(stMobj*) { pending_call("MUnitMng_Init"); }
void MUnitMng_Cleanup() { pending_call("MUnitMng_Cleanup"); }
void tqlnk_LinkStop() { pending_call("tqlnk_LinkStop"); }
void tqlnk_LinkTerm() { pending_call("tqlnk_LinkTerm"); }

// ---- the versus system screen the garage opens ----
#include "src/menu/mgarage.h"
namespace {
PendingNames g_arena_system_names{"DF_MSYS_NewSystem"};
}  // namespace
stMobj* DF_MSYS_NewSystem(stMobj* parent, int a, int b, stMobj* c, stMobj* d) {
  return pending_screen("DF_MSYS_NewSystem", parent, {a, b, c ? 1 : 0, d ? 1 : 0});
}

// ---- the emblem selection the paint screen opens ----
#include "src/menu/m_rk.h"
#include "src/menu/mpaint.h"
namespace {
PendingNames g_arena_emblem_names{"DF_MSEMB_NewSystem"};
}  // namespace
stMobj* DF_MSEMB_NewSystem(stMobj* parent, int player, stMenuRK* mech) {
  return pending_screen("DF_MSEMB_NewSystem", parent, {player, mech ? mech->slot : -1});
}
