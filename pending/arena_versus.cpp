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

// ---- the versus entry screen the mode select opens ----
#include "src/menu/mvsr.h"
namespace {
PendingNames g_versus_entry_names{"DF_MVSE_NewSystem"};
}  // namespace
stMobj* DF_MVSE_NewSystem(stMobj* parent, int resume) { return pending_screen("DF_MVSE_NewSystem", parent, {resume}); }
