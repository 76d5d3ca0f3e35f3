// Stand-ins of the arena, versus and records screens not built yet.
#include <string>

#include "pending/pending.h"
#include "src/menu/marena.h"

#include "src/menu/menu_parts.h"
#include "src/menu/mscene.h"

// ---- the record screen's arena result page: a page that closes when asked ----
#include <string>

#include "src/menu/mgen_tab.h"
#include "src/menu/mobj.h"
namespace {
PendingNames g_record_tab_names{"MArenaResult_NewSystem",
                                "MArenaResult_IsMove",
                                "MArenaResult_FadeInItem",
                                "MArenaResult_FadeOutItem",
                                "MArenaResult_FadeInItemOne",
                                "MArenaResult_FadeOutItemOne",
                                "MArenaResult_InitPhaseCancel"};
struct ArenaResultStandIn {
  int32_t cancelled;
};
void arena_result_play(stMobj* page) {
  if (page->as<ArenaResultStandIn>()->cancelled) page->state = 5;
}
}  // namespace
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
