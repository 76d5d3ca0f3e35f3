// Stand-ins of the arena, versus and records screens not built yet.
#include <string>

#include "pending/pending.h"
#include "src/menu/marena.h"

// ---- the arena opponent's pilot data the arena starter writes ----
uint8_t g_nextPilotClass;
uint8_t g_nextPilotInfo[8];
uint8_t g_flagSearch[16];
uint8_t g_nextSearchFlag[16];

#include "src/menu/menu_parts.h"
#include "src/menu/mscene.h"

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
// ---- the top menu's base frame: its frame switch and name ----
#include "src/menu/mtoprt.h"
namespace {
PendingNames g_top_unit_names{"MUnitTopBase_ChangeFrame", "MUnitTopBase_SetData", "MArenaTop_NewSystem"};
}  // namespace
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
PendingNames g_record_tab_names{"MUnitTab_ChangeMode",
                                "MUnitTab_ChangeCursor",
                                "MUnitTabInfo_SetArrowState",
                                "MArenaResult_NewSystem",
                                "MArenaResult_IsMove",
                                "MArenaResult_FadeInItem",
                                "MArenaResult_FadeOutItem",
                                "MArenaResult_FadeInItemOne",
                                "MArenaResult_FadeOutItemOne",
                                "MArenaResult_InitPhaseCancel"};
// Calls with an argument are logged as "NAME value".
void call_with(const char* name, int value) { pending_call((std::string(name) + " " + std::to_string(value)).c_str()); }
struct ArenaResultStandIn {
  int32_t cancelled;
};
void arena_result_play(stMobj* page) {
  if (page->as<ArenaResultStandIn>()->cancelled) page->state = 5;
}
}  // namespace
void MUnitTab_ChangeMode(stMobj*, int mode) { call_with("MUnitTab_ChangeMode", mode); }
void MUnitTab_ChangeCursor(stMobj*, int cursor) { call_with("MUnitTab_ChangeCursor", cursor); }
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

// ---- the versus first wait screen the entry screen opens ----
#include "src/menu/mvse.h"
namespace {
PendingNames g_versus_lobby_names{"DF_MVSW_NewSystem"};
}  // namespace
stMobj* DF_MVSW_NewSystem(stMobj* parent, StPlayInfo*) { return pending_screen("DF_MVSW_NewSystem", parent, {}); }

// ---- the versus mech set-up and second wait screen the rules and team screens open ----
#include "src/menu/mvss.h"
namespace {
PendingNames g_versus_rules_children{"DF_MVSG_NewSystem", "DF_MVSW2_NewSystem"};
}  // namespace
stMobj* DF_MVSG_NewSystem(stMobj* parent, StPlayInfo*, void*) { return pending_screen("DF_MVSG_NewSystem", parent, {}); }
stMobj* DF_MVSW2_NewSystem(stMobj* parent, void*) { return pending_screen("DF_MVSW2_NewSystem", parent, {}); }
