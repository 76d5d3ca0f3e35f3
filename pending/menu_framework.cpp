// Stand-ins of the menu framework not built yet.
#include "pending/pending.h"
#include "runtime/kernel/vsync.h"
#include "src/main/myinfo.h"
#include "src/main/playerinfo.h"
#include "src/main/sortie.h"
#include "src/menu/mdbg.h"
#include "src/menu/mdraw.h"
#include "src/menu/menu_parts.h"
#include "src/menu/menu.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj.h"
#include "src/menu/mpad.h"
#include "src/menu/mstr.h"
#include "src/menu/mtex.h"

// Without the parts catalogue every part counts as a catalogue part.
void DF_MDBG_PartsAll() {
  for (int kind = 0; kind < PLAYERINFO_PART_KINDS; ++kind)
    for (int id = 0; id < PLAYERINFO_PART_IDS; ++id) PlayerInfo_SetExistPartsGarage(0, kind, id, 1);
}

namespace {
PendingNames g_menu_names{"DF_MENU_MainLoop"};
int g_menu_calls = 0;
}  // namespace

// Without the menus the run asks for the opening, then a test run of stage 0, then the ending,
// and afterwards stays in the "menu" until the host ends it. A test scripts one request with the
// answer "DF_MENU_MainLoop": 1 opening, 2 ending, 3 a sortie of type "DF_MENU_MainLoop.type",
// 0 none (return at once), -1 stay.
int DF_MENU_MainLoop(void*, int, int) {
  pending_call("DF_MENU_MainLoop");
  // What the menu reset already has of its own: the string table and the memory kinds cleared.
  DF_MSTR_Init();
  DF_MMM_Init();
  static constexpr int k_default[] = {1, 3, 2};
  const int n = g_menu_calls++;
  const int request = int(pending_answer("DF_MENU_MainLoop", n < 3 ? k_default[n] : -1));
  switch (request) {
    case 1:
      MyI.openingRequest = 1;
      break;
    case 2:
      MyI.endingRequest = 1;
      break;
    case 3:
      g_nextstage.stage = 0;
      g_nextstage.type = uint8_t(pending_answer("DF_MENU_MainLoop.type", SORTIE_TEST_RUN));
      break;
    case -1:
      for (;;) ps2_vsync_wait();
    default:
      break;
  }
  return 0;
}

// The menu's own state back to the start (tests).
void pending_menu_reset() { g_menu_calls = 0; }

// ---- Model instances, 2D drawing and the object kinds' fades, for the object pool ----
namespace {
PendingNames g_menu_pool_names{"DF_MMODEL_DeleteModel", "DF_MMODEL_DeleteModelAndMMD", "__MOBJ_SpriteFade",
                                "__MOBJ_StringFade", "__MOBJ_NumberFade", "__MOBJ_WindowFade", "__MOBJ_ModelFade"};
// Without the kinds' fades an object fades at once: in to stable, out to finished.
void fade_at_once(const char* name, stMobj* obj, int out) {
  pending_call(name);
  obj->state = out ? MOBJ_FINISHED : MOBJ_STABLE;
}
}  // namespace

void DF_MMODEL_DeleteModel(_stMModel*) { pending_call("DF_MMODEL_DeleteModel"); }
void DF_MMODEL_DeleteModelAndMMD(_stMModel*) { pending_call("DF_MMODEL_DeleteModelAndMMD"); }
void __MOBJ_SpriteFade(stMobj* obj, int out) { fade_at_once("__MOBJ_SpriteFade", obj, out); }
void __MOBJ_StringFade(stMobj* obj, int out) { fade_at_once("__MOBJ_StringFade", obj, out); }
void __MOBJ_NumberFade(stMobj* obj, int out) { fade_at_once("__MOBJ_NumberFade", obj, out); }
void __MOBJ_WindowFade(stMobj* obj, int out) { fade_at_once("__MOBJ_WindowFade", obj, out); }
void __MOBJ_ModelFade(stMobj* obj, int out) { fade_at_once("__MOBJ_ModelFade", obj, out); }

// ---- The parts the menu reset sets up: without them nothing is carved past their places ----
namespace {
PendingNames g_menu_reset_names{"DF_MFONT_Init", "DF_MDIALOG_Init", "DF_MBGUIDE_Init", "DF_MHELP_Init",
                                "DF_MMD_Init", "DF_MMODEL_Init", "DF_M1HELP_Init"};
}  // namespace
void DF_MFONT_Init() { pending_call("DF_MFONT_Init"); }
void DF_MDIALOG_Init() { pending_call("DF_MDIALOG_Init"); }
void DF_MBGUIDE_Init() { pending_call("DF_MBGUIDE_Init"); }
void* DF_MHELP_Init(void* area) {
  pending_call("DF_MHELP_Init");
  return area;
}
void* DF_MMD_Init(void* area) {
  pending_call("DF_MMD_Init");
  return area;
}
void* DF_MMODEL_Init(void* area) {
  pending_call("DF_MMODEL_Init");
  return area;
}
void* DF_M1HELP_Init(void* area) {
  pending_call("DF_M1HELP_Init");
  return area;
}

// ---- The message dialog, for the secret-parts notice ----
#include "src/menu/mdialog.h"
namespace {
PendingNames g_menu_dialog_names{"DF_MDIALOG_Open"};
}  // namespace
// No dialog yet: the request is only noted, and counts as opened.
int DF_MDIALOG_Open(int, const char*, const stMenuRect*, int, int, int, int, int) {
  pending_call("DF_MDIALOG_Open");
  return 1;
}
