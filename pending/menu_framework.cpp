// Stand-ins of the menu framework not built yet.
#include "pending/pending.h"
#include "runtime/kernel/vsync.h"
#include "src/main/myinfo.h"
#include "src/main/playerinfo.h"
#include "src/main/sortie.h"
#include "src/menu/mdata.h"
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

// ---- the menu manager: one screen that applies this run's scripted outcome ----
namespace {
PendingNames g_menu_manager_names{"DF_MMANAGE_NewSystem"};
int g_manager_calls = 0;

// Outcome 1 the opening, 2 the ending, 3 a sortie of stage 0 and of type "DF_MMANAGE_NewSystem.type",
// 0 none, -1 stay for ever (idle menu frames). "DF_MMANAGE_NewSystem.resume" (when set) becomes
// the resume code; ".movie" and ".restart" are applied by the first manager after a reset only,
// so that the restarted menu hands over.
void manager_play(stMobj* obj) {
  const int call = obj->work[0];
  static constexpr int k_road[] = {1, 3, 2};
  const int outcome = int(pending_answer("DF_MMANAGE_NewSystem", call < 3 ? k_road[call] : -1));
  if (outcome == -1) return;
  switch (outcome) {
    case 1:
      MyI.openingRequest = 1;
      break;
    case 2:
      MyI.endingRequest = 1;
      break;
    case 3:
      g_nextstage.stage = 0;
      g_nextstage.type = uint8_t(pending_answer("DF_MMANAGE_NewSystem.type", SORTIE_TEST_RUN));
      break;
    default:
      break;
  }
  const int64_t resume = pending_answer("DF_MMANAGE_NewSystem.resume", -1);
  if (resume >= 0) MenuMng.resumeCode = uint8_t(resume);
  if (obj->work[1] == 0) {
    MenuMng.movieRequest = int8_t(pending_answer("DF_MMANAGE_NewSystem.movie", 0));
    MenuMng.restartRequest = uint8_t(pending_answer("DF_MMANAGE_NewSystem.restart", 0));
  }
  obj->play = nullptr;
  MobjRequestDelete(obj);
}
}  // namespace

stMobj* DF_MMANAGE_NewSystem() {
  pending_call("DF_MMANAGE_NewSystem");
  stMobj* obj = DF_MOBJ_GetNewObject(nullptr);
  if (!obj) return nullptr;
  obj->kind = MOBJ_SCREEN;
  obj->work[0] = uint8_t(g_manager_calls < 255 ? g_manager_calls : 255);
  obj->work[1] = uint8_t(g_manager_calls != 0);
  ++g_manager_calls;
  obj->play = manager_play;
  MenuMng.managerStarted = 1;
  return obj;
}

// The manager's script back to its start (tests).
void pending_menu_reset() { g_manager_calls = 0; }

// ---- 2D drawing and the object kinds' fades, for the object pool ----
namespace {
PendingNames g_menu_pool_names{"__MOBJ_SpriteFade", "__MOBJ_StringFade", "__MOBJ_NumberFade", "__MOBJ_WindowFade",
                                "__MOBJ_ModelFade"};
// Without the kinds' fades an object fades at once: in to stable, out to finished.
void fade_at_once(const char* name, stMobj* obj, int out) {
  pending_call(name);
  obj->state = out ? MOBJ_FINISHED : MOBJ_STABLE;
}
}  // namespace

void __MOBJ_SpriteFade(stMobj* obj, int out) { fade_at_once("__MOBJ_SpriteFade", obj, out); }
void __MOBJ_StringFade(stMobj* obj, int out) { fade_at_once("__MOBJ_StringFade", obj, out); }
void __MOBJ_NumberFade(stMobj* obj, int out) { fade_at_once("__MOBJ_NumberFade", obj, out); }
void __MOBJ_WindowFade(stMobj* obj, int out) { fade_at_once("__MOBJ_WindowFade", obj, out); }
void __MOBJ_ModelFade(stMobj* obj, int out) { fade_at_once("__MOBJ_ModelFade", obj, out); }

// ---- The parts the menu reset sets up: without them nothing is carved past their places ----
namespace {
PendingNames g_menu_reset_names{"DF_MDIALOG_Init", "DF_MBGUIDE_Init", "DF_MHELP_Init", "DF_M1HELP_Init"};
}  // namespace
void DF_MDIALOG_Init() { pending_call("DF_MDIALOG_Init"); }
void DF_MBGUIDE_Init() { pending_call("DF_MBGUIDE_Init"); }
void* DF_MHELP_Init(void* area) {
  pending_call("DF_MHELP_Init");
  return area;
}
void* DF_M1HELP_Init(void* area) {
  pending_call("DF_M1HELP_Init");
  return area;
}

// ---- the boot's modules: nothing set up ----
namespace {
PendingNames g_menu_boot_names{"DF_MVIEW_Init", "DF_MHELP_Reset", "DF_MENVBL_Init", "DF_MBACK_Init",
                               "MenuKeyGuide_Init", "MenuKeyGuide_Cleanup"};
}  // namespace
// The light sets live in the menu data (entry 6); the view module points at them.
gptr<uint8_t> MLightMng;
void DF_MVIEW_Init() {
  pending_call("DF_MVIEW_Init");
  MLightMng = static_cast<uint8_t*>(DF_MDATA_GetData(MenuMng.menuData, 6));
}
void DF_MHELP_Reset() { pending_call("DF_MHELP_Reset"); }
void* DF_MENVBL_Init(void* area) {
  pending_call("DF_MENVBL_Init");
  return area;
}
void DF_MBACK_Init(int, int) { pending_call("DF_MBACK_Init"); }
int MenuKeyGuide_Init() {
  pending_call("MenuKeyGuide_Init");
  return 1;
}
int MenuKeyGuide_Cleanup() {
  pending_call("MenuKeyGuide_Cleanup");
  return 1;
}

// ---- the frame's modules: nothing to play, pack or draw ----
namespace {
PendingNames g_menu_frame_names{
    "DF_M1HELP_Play", "DF_MVIEW_Play", "DF_MENVBL_Play",
    "DF_MBACK_Play", "DF_MHELP_Play", "DF_MDIALOG_Play", "DF_MBGUIDE_Play", "MenuKeyGuide_Update",
    "DF_MVIEW_MakeVU1Packet", "DF_MENVBL_MakeVu1Packet", "DF_MBACK_MakeVu1Packet", "DF_MDIALOG_MakeVu1Paket",
    "DF_MBACK_Draw", "DF_MHELP_DrawBack", "DF_MHELP_Draw", "DF_MDIALOG_Draw", "DF_MBGUIDE_Draw",
    "MenuKeyGuide_Draw"};
}  // namespace
void DF_M1HELP_Play() { pending_call("DF_M1HELP_Play"); }
void DF_MVIEW_Play() { pending_call("DF_MVIEW_Play"); }
void DF_MENVBL_Play() { pending_call("DF_MENVBL_Play"); }
void DF_MBACK_Play() { pending_call("DF_MBACK_Play"); }
void DF_MHELP_Play() { pending_call("DF_MHELP_Play"); }
void DF_MDIALOG_Play() { pending_call("DF_MDIALOG_Play"); }
void DF_MBGUIDE_Play() { pending_call("DF_MBGUIDE_Play"); }
void MenuKeyGuide_Update() { pending_call("MenuKeyGuide_Update"); }
void DF_MVIEW_MakeVU1Packet() { pending_call("DF_MVIEW_MakeVU1Packet"); }
void DF_MENVBL_MakeVu1Packet() { pending_call("DF_MENVBL_MakeVu1Packet"); }
void DF_MBACK_MakeVu1Packet() { pending_call("DF_MBACK_MakeVu1Packet"); }
void DF_MDIALOG_MakeVu1Paket() { pending_call("DF_MDIALOG_MakeVu1Paket"); }
void DF_MBACK_Draw() { pending_call("DF_MBACK_Draw"); }
void DF_MHELP_DrawBack() { pending_call("DF_MHELP_DrawBack"); }
void DF_MHELP_Draw() { pending_call("DF_MHELP_Draw"); }
void DF_MDIALOG_Draw() { pending_call("DF_MDIALOG_Draw"); }
void DF_MBGUIDE_Draw() { pending_call("DF_MBGUIDE_Draw"); }
void MenuKeyGuide_Draw() { pending_call("MenuKeyGuide_Draw"); }

// ---- the message dialog: opened and closed at once, unless a test holds it up ----
#include "src/menu/mdialog.h"
namespace {
PendingNames g_menu_dialog_names{"DF_MDIALOG_Open", "DF_MDIALOG_Sync"};
}  // namespace
int DF_MDIALOG_Open(int, const char*, const stMenuRect*, int, int, int, int, int) {
  pending_call("DF_MDIALOG_Open");
  return 1;
}
// "DF_MDIALOG_Sync" answers the state (closed, 4, unless set).
int DF_MDIALOG_Sync() {
  pending_call("DF_MDIALOG_Sync");
  return int(pending_answer("DF_MDIALOG_Sync", 4));
}

