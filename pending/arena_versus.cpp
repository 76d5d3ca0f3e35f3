// Stand-ins of the arena, versus, records and link play not built yet: there is no network
// adaptor and no link, so each call has nothing to do.
#include <string>

#include "pending/pending.h"
#include "src/link/link.h"
#include "src/menu/marena.h"

namespace {
PendingNames g_link_names{"terminate_link", "tqeth_PreparePowerOff", "tqeth_RemovePowerOff"};
}  // namespace

void tqeth_PreparePowerOff() { pending_call("tqeth_PreparePowerOff"); }
void tqeth_RemovePowerOff() { pending_call("tqeth_RemovePowerOff"); }
void terminate_link() { pending_call("terminate_link"); }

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
PendingNames g_arena_manager_names{"MenuVsr_NewSystem", "MUnitMng_Init", "MUnitMng_Cleanup", "tqlnk_LinkStop",
                                   "tqlnk_LinkTerm"};
}  // namespace
stMobj* MenuVsr_NewSystem(stMobj* parent, int mode) { return pending_screen("MenuVsr_NewSystem", parent, {mode}); }
void MUnitMng_Init(stMobj*) { pending_call("MUnitMng_Init"); }
void MUnitMng_Cleanup() { pending_call("MUnitMng_Cleanup"); }
void tqlnk_LinkStop() { pending_call("tqlnk_LinkStop"); }
void tqlnk_LinkTerm() { pending_call("tqlnk_LinkTerm"); }

// ---- the card screen's emblem load screen and emblem list ----
#include "src/menu/msys.h"
namespace {
PendingNames g_card_emblem_names{"__NewEmblemLoadSystem", "__NewMcEmbSystem"};
}  // namespace
stMobj* __NewEmblemLoadSystem(stMobj* parent, int player, int submode, void*, int value) {
  return pending_screen("__NewEmblemLoadSystem", parent, {player, submode, value});
}
stMobj* __NewMcEmbSystem(stMobj* owner, int type, int submode, int player, int port, McfCardSt*, void*, int value,
                         int save, int help) {
  return pending_screen("__NewMcEmbSystem", owner, {type, submode, player, port, value, save, help});
}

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
// ---- the top menu's units: pool objects that show nothing and never move ----
#include "src/menu/mobj.h"
#include "src/menu/mtoprt.h"
namespace {
PendingNames g_top_unit_names{"MUnitTopBase_NewSystem",       "MUnitTopTraining_NewSystem",
                              "MUnitTopSystem_NewSystem",     "MUnitTopArena_NewSystem",
                              "MUnitTopBase_FadeInStart",     "MUnitTopTraining_FadeInStart",
                              "MUnitTopSystem_FadeInStart",   "MUnitTopArena_FadeInStart",
                              "MUnitTopBase_FadeOutStart",    "MUnitTopTraining_FadeOutStart",
                              "MUnitTopSystem_FadeOutStart",  "MUnitTopArena_FadeOutStart",
                              "MUnitTopBase_Cleanup",         "MUnitTopTraining_Cleanup",
                              "MUnitTopSystem_Cleanup",       "MUnitTopArena_Cleanup",
                              "MUnitTopTraining_IsMove",      "MUnitTopSystem_IsMove",
                              "MUnitTopBase_ChangeFrame",     "MUnitTopBase_SetData",
                              "MArenaTop_NewSystem"};
stMobj* unit(const char* name, stMobj* parent) {
  pending_call(name);
  stMobj* u = DF_MOBJ_GetNewObject(parent);
  if (u) u->kind = MOBJ_SCREEN;
  return u;
}
}  // namespace
stMobj* MUnitTopBase_NewSystem(stMobj* parent, int) { return unit("MUnitTopBase_NewSystem", parent); }
stMobj* MUnitTopTraining_NewSystem(stMobj* parent) { return unit("MUnitTopTraining_NewSystem", parent); }
stMobj* MUnitTopSystem_NewSystem(stMobj* parent, int, int) { return unit("MUnitTopSystem_NewSystem", parent); }
stMobj* MUnitTopArena_NewSystem(stMobj* parent) { return unit("MUnitTopArena_NewSystem", parent); }
void MUnitTopBase_FadeInStart(stMobj*, int, int) { pending_call("MUnitTopBase_FadeInStart"); }
void MUnitTopTraining_FadeInStart(stMobj*, int) { pending_call("MUnitTopTraining_FadeInStart"); }
void MUnitTopSystem_FadeInStart(stMobj*, int) { pending_call("MUnitTopSystem_FadeInStart"); }
void MUnitTopArena_FadeInStart(stMobj*, int) { pending_call("MUnitTopArena_FadeInStart"); }
void MUnitTopBase_FadeOutStart(stMobj*, int) { pending_call("MUnitTopBase_FadeOutStart"); }
void MUnitTopTraining_FadeOutStart(stMobj*, int) { pending_call("MUnitTopTraining_FadeOutStart"); }
void MUnitTopSystem_FadeOutStart(stMobj*, int) { pending_call("MUnitTopSystem_FadeOutStart"); }
void MUnitTopArena_FadeOutStart(stMobj*, int) { pending_call("MUnitTopArena_FadeOutStart"); }
void MUnitTopBase_Cleanup(stMobj*) { pending_call("MUnitTopBase_Cleanup"); }
void MUnitTopTraining_Cleanup(stMobj*) { pending_call("MUnitTopTraining_Cleanup"); }
void MUnitTopSystem_Cleanup(stMobj*) { pending_call("MUnitTopSystem_Cleanup"); }
void MUnitTopArena_Cleanup(stMobj*) { pending_call("MUnitTopArena_Cleanup"); }
int MUnitTopTraining_IsMove(stMobj*) {
  pending_call("MUnitTopTraining_IsMove");
  return int(pending_answer("MUnitTopTraining_IsMove", 0));
}
int MUnitTopSystem_IsMove(stMobj*) {
  pending_call("MUnitTopSystem_IsMove");
  return int(pending_answer("MUnitTopSystem_IsMove", 0));
}
void MUnitTopBase_ChangeFrame(stMobj*, int) { pending_call("MUnitTopBase_ChangeFrame"); }
void MUnitTopBase_SetData(stMobj*, const char*) { pending_call("MUnitTopBase_SetData"); }

// ---- the arena top the top menu opens: a stand-in screen ----
stMobj* MArenaTop_NewSystem(stMobj* parent) { return pending_screen("MArenaTop_NewSystem", parent, {}); }

// ---- the record screen's tab bar, tab info and arena result page: units that show nothing and
// never move (or what a test scripted), and a result page that closes when asked ----
#include <string>

#include "src/menu/mgen_tab.h"
#include "src/menu/mobj.h"
namespace {
PendingNames g_record_tab_names{"MUnitMng_GetUnit",
                                "MUnitTab_ChangeMode",
                                "MUnitTab_ChangeCursor",
                                "MUnitTab_FadeInStart",
                                "MUnitTab_FadeOutStart",
                                "MUnitTab_IsMove",
                                "MUnitTabInfo_SetArrowState",
                                "MArenaResult_NewSystem",
                                "MArenaResult_IsMove",
                                "MArenaResult_FadeInItem",
                                "MArenaResult_FadeOutItem",
                                "MArenaResult_FadeInItemOne",
                                "MArenaResult_FadeOutItemOne",
                                "MArenaResult_InitPhaseCancel"};
constexpr int k_shared_units = 8;
stMobj g_shared_units[k_shared_units];
// Calls with an argument are logged as "NAME value".
void call_with(const char* name, int value) { pending_call((std::string(name) + " " + std::to_string(value)).c_str()); }
struct ArenaResultStandIn {
  int32_t cancelled;
};
void arena_result_play(stMobj* page) {
  if (page->as<ArenaResultStandIn>()->cancelled) page->state = 5;
}
}  // namespace
stMobj* MUnitMng_GetUnit(int number) {
  call_with("MUnitMng_GetUnit", number);
  return number >= 0 && number < k_shared_units ? &g_shared_units[number] : nullptr;
}
void MUnitTab_ChangeMode(stMobj*, int mode) { call_with("MUnitTab_ChangeMode", mode); }
void MUnitTab_ChangeCursor(stMobj*, int cursor) { call_with("MUnitTab_ChangeCursor", cursor); }
void MUnitTab_FadeInStart(stMobj*) { pending_call("MUnitTab_FadeInStart"); }
void MUnitTab_FadeOutStart(stMobj*) { pending_call("MUnitTab_FadeOutStart"); }
int MUnitTab_IsMove(stMobj*) { return int(pending_answer("MUnitTab_IsMove", 0)); }
void MUnitTabInfo_SetArrowState(stMobj*, int bits) { call_with("MUnitTabInfo_SetArrowState", bits); }
stMobj* MArenaResult_NewSystem(stMobj* parent) {
  pending_call("MArenaResult_NewSystem");
  stMobj* page = DF_MOBJ_GetNewObject(parent);
  if (!page) return nullptr;
  page->kind = MOBJ_SCREEN;
  page->play = arena_result_play;
  return page;
}
int MArenaResult_IsMove(stMobj*) { return int(pending_answer("MArenaResult_IsMove", 0)); }
void MArenaResult_FadeInItem(stMobj*) { pending_call("MArenaResult_FadeInItem"); }
void MArenaResult_FadeOutItem(stMobj*) { pending_call("MArenaResult_FadeOutItem"); }
void MArenaResult_FadeInItemOne(stMobj*) { pending_call("MArenaResult_FadeInItemOne"); }
void MArenaResult_FadeOutItemOne(stMobj*) { pending_call("MArenaResult_FadeOutItemOne"); }
void MArenaResult_InitPhaseCancel(stMobj* page) {
  pending_call("MArenaResult_InitPhaseCancel");
  if (page) page->as<ArenaResultStandIn>()->cancelled = 1;
}
