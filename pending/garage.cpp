// Stand-ins of the garage and mech editing not built yet.
#include <cstdint>
#include <cstring>
#include <string>

#include "pending/pending.h"
#include "src/menu/m_rk.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mgarage.h"

// ---- the name entry the menu manager asks for ----
namespace {
PendingNames g_garage_manager_names{"DF_MNAMEE2_NewSystem"};
}  // namespace
stMobj* DF_MNAMEE2_NewSystem(stMobj* parent, int a, int b, int c, int d, void*) {
  return pending_screen("DF_MNAMEE2_NewSystem", parent, {a, b, c, d});
}

// ---- the garage's name entry: ends on its first frame with its scripted exit state ----
namespace {
PendingNames g_garage_item_names{"DF_MNAMEE_NewSystem"};
}  // namespace
stMobj* DF_MNAMEE_NewSystem(stMobj* parent, int player) {
  return pending_screen("DF_MNAMEE_NewSystem", parent, {player});
}

// ---- the emblem editor's sub-screens: each ends on its first frame ----
#include "src/menu/membe.h"
#include "src/menu/mobj.h"
namespace {
PendingNames g_garage_emblem_sub_names{"__SetNewPaletteSystem", "__SetNewRGBSystemPrev", "__SetNewRGBSystem",
                                       "__SetNewGradSystem",    "__SetNewTextSystem",    "__SetNewRotSystem",
                                       "__SetNewClearSystem",   "__SetNewShiftSystem",   "__SetNewMirrorSystem"};
void emblem_sub_play(stMobj* obj) { DF_MOBJ_Finish(obj); }
stMobj* emblem_sub(const char* name, stMobj* parent) {
  stMobj* obj = pending_screen(name, parent, {});
  if (obj) obj->play = emblem_sub_play;
  return obj;
}
}  // namespace
stMobj* __SetNewPaletteSystem(stMobj* parent, EmbEditWork*) { return emblem_sub("__SetNewPaletteSystem", parent); }
stMobj* __SetNewRGBSystemPrev(stMobj* parent, EmbEditWork*) { return emblem_sub("__SetNewRGBSystemPrev", parent); }
stMobj* __SetNewRGBSystem(stMobj* parent, EmbEditWork*) { return emblem_sub("__SetNewRGBSystem", parent); }
stMobj* __SetNewGradSystem(stMobj* parent, EmbEditWork*) { return emblem_sub("__SetNewGradSystem", parent); }
stMobj* __SetNewTextSystem(stMobj* parent, EmbEditWork*) { return emblem_sub("__SetNewTextSystem", parent); }
stMobj* __SetNewRotSystem(stMobj* parent, EmbEditWork*) { return emblem_sub("__SetNewRotSystem", parent); }
stMobj* __SetNewClearSystem(stMobj* parent, EmbEditWork*) { return emblem_sub("__SetNewClearSystem", parent); }
stMobj* __SetNewShiftSystem(stMobj* parent, EmbEditWork*) { return emblem_sub("__SetNewShiftSystem", parent); }
stMobj* __SetNewMirrorSystem(stMobj* parent, EmbEditWork*) { return emblem_sub("__SetNewMirrorSystem", parent); }
