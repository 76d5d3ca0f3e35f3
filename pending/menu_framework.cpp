// Stand-ins of the menu framework not built yet.
#include <string>
#include <vector>

#include "pending/pending.h"
#include "runtime/kernel/vsync.h"
#include "src/main/myinfo.h"
#include "src/main/playerinfo.h"
#include "src/main/sortie.h"
#include "src/menu/mdata.h"
#include "src/menu/mdraw.h"
#include "src/menu/menu_parts.h"
#include "src/menu/menu.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj.h"
#include "src/menu/mpad.h"
#include "src/menu/mscene.h"
#include "src/menu/mstr.h"
#include "src/menu/mtex.h"

// ---- stand-in screens: each ends on its first frame as scripted, or as the road goes ----
namespace {
struct ScreenScript {
  int32_t exit;    // -1 stays
  int32_t resume;  // -1 unchanged
  int32_t ending;
};
// The script is kept in the object's own work area, so it has to fit there.
static_assert(sizeof(ScreenScript) <= MOBJ_WORK);

struct RoadStep {
  const char* name;
  // Counts from 0: how many earlier requests of the same name g_screens holds.
  int call;
  ScreenScript script;
};
// The end-to-end run: the new-game dialog and the name entry go on; the arena top leaves the
// top menu with exit state 2.
constexpr RoadStep k_road[] = {
    {"MenuSysOption_NewGameDlg_New", 0, {2, -1, 0}},
    {"DF_MNAMEE2_NewSystem", 0, {2, -1, 0}},
    {"MArenaTop_NewSystem", 0, {2, -1, 0}},
};

std::vector<PendingScreenCall> g_screens;

// The object's play callback. A negative exit keeps the screen open; otherwise the results go into
// MenuMng and MyI before the object is finished.
void screen_play(stMobj* obj) {
  const ScreenScript& s = *obj->as<ScreenScript>();
  if (s.exit < 0) return;
  MenuMng.exitState = uint8_t(s.exit);
  if (s.resume >= 0) MenuMng.resumeCode = uint8_t(s.resume);
  if (s.ending) MyI.endingRequest = 1;
  DF_MOBJ_Finish(obj);
}
}  // namespace

// A road row matches by name and call number, then scripted answers under name, name.resume and
// name.ending override its fields one by one. With no answers set, the first "MArenaTop_NewSystem"
// finds 0 earlier calls and exits with state 2; a second finds 1, matches no row and stays open.
stMobj* pending_screen(const char* name, stMobj* parent, std::initializer_list<int64_t> args) {
  pending_call(name);
  int call = 0;
  for (const PendingScreenCall& c : g_screens) call += c.name == name;
  ScreenScript road{-1, -1, 0};
  for (const RoadStep& r : k_road)
    if (r.call == call && std::string(r.name) == name) road = r.script;
  const std::string key = name;
  stMobj* obj = DF_MOBJ_GetNewObject(parent);
  // Added only after the count above, or the first request would be number 1. It also precedes the
  // null check, so a request that got no object is still on record.
  g_screens.push_back({name, args, parent, obj});
  if (!obj) return nullptr;
  obj->kind = MOBJ_SCREEN;
  *obj->as<ScreenScript>() = {int32_t(pending_answer(key, road.exit)), int32_t(pending_answer(key + ".resume", road.resume)),
                              int32_t(pending_answer(key + ".ending", road.ending))};
  obj->play = screen_play;
  return obj;
}

const std::vector<PendingScreenCall>& pending_screens() { return g_screens; }

// Also restarts the call numbers, so the road's rows match again. pending_reset() leaves this list
// alone.
void pending_menu_reset() { g_screens.clear(); }

namespace {
PendingNames g_menu_screen_names{"MenuSysOption_NewGameDlg_New", "MenuSysOption_New", "MGenTab_NewSystem"};
}  // namespace
stMobj* MenuSysOption_NewGameDlg_New(stMobj* parent, int player, int mode, int origin) {
  return pending_screen("MenuSysOption_NewGameDlg_New", parent, {player, mode, origin});
}
stMobj* MenuSysOption_New(stMobj* parent, int player, int mode, int origin) {
  return pending_screen("MenuSysOption_New", parent, {player, mode, origin});
}
stMobj* MGenTab_NewSystem(stMobj* parent, int kind, int label) {
  return pending_screen("MGenTab_NewSystem", parent, {kind, label});
}

