/*
 * Stands in for the menu manager with a pool object that writes the scripted requests into the
 * game's globals, then asks for its own deletion. The script and run counter are shared by the
 * whole file, so a new MenuHook restarts both, and set() also reaches a manager already built.
 */
#include "tests/support/menu_hook.h"

#include "runtime/boot/hooks.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/menu/menu.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mobj.h"

namespace {
MenuHookScript g_script;
int g_runs = 0;

void manager_play(stMobj* obj) {
  const MenuHookScript& s = g_script;
  // Returns before anything is written, so the object stays and tries again at its next play,
  // until set() gives another outcome.
  if (s.outcome == -1) return;
  if (s.outcome == 1) MyI.openingRequest = 1;
  if (s.outcome == 2) MyI.endingRequest = 1;
  if (s.outcome == 3) {
    g_nextstage.stage = 0;
    g_nextstage.type = SORTIE_TEST_RUN;
  }
  if (s.resume >= 0) MenuMng.resumeCode = uint8_t(s.resume);
  if (obj->work[0] == 0) {
    MenuMng.movieRequest = int8_t(s.movie);
    MenuMng.restartRequest = uint8_t(s.restart);
  }
  obj->play = nullptr;
  // A run ends as the manager ends it: the help bar's objects go with it.
  MobjRequestDelete(obj);
  DF_M1HELP_Finish();
}

void* new_manager() {
  stMobj* obj = DF_MOBJ_GetNewObject(nullptr);
  if (!obj) return nullptr;
  obj->kind = MOBJ_SCREEN;
  // 0 for the first manager and 1 for later ones, which keeps the movie and restart requests to
  // the first run.
  obj->work[0] = uint8_t(g_runs != 0);
  ++g_runs;
  obj->play = manager_play;
  MenuMng.managerStarted = 1;
  return obj;
}
}  // namespace

MenuHook::MenuHook(const MenuHookScript& script) {
  g_script = script;
  g_runs = 0;
  hook_mmanage_new_system = new_manager;
}
MenuHook::~MenuHook() { hook_mmanage_new_system = nullptr; }
void MenuHook::set(const MenuHookScript& script) { g_script = script; }
int MenuHook::runs() const { return g_runs; }
