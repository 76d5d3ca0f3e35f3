// The system screen: the small menu of card items, options and leaving the game, opened from the
// top menu (normal mode) and from the versus garage (one player). Each item opens a child screen
// and the menu waits for it.
#include <cstdio>
#include <initializer_list>

#include "src/menu/m1help.h"
#include "src/menu/mback.h"
#include "src/menu/mbguide.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mgarage.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mmm.h"
#include "src/menu/mpad.h"
#include "src/menu/mstr.h"
#include "src/menu/msys.h"
#include "src/menu/msysoption.h"
#include "src/menu/mtoprt.h"
#include "src/menu/munit.h"
#include "src/menu/mview.h"

// The order must follow the actions, because one cursor indexes both: in normal mode
// msys_item_action returns the item number itself as the action. The versus list below matches
// that function's own table in the same way.
const int32_t msys_strid_normal[MSYS_ITEMS_NORMAL] = {103141, 103142, 103143, 103144, 103145, 103146};
const int32_t msys_strid_vs[MSYS_ITEMS_VERSUS] = {103141, 103142, 103145};

namespace {

constexpr int SND_MOVE = 1001, SND_DECIDE = 1002, SND_BACK = 1003;
constexpr int SCENE_LABEL = 70;
constexpr int VIEW_MOTION = 170;
constexpr int GUIDE_VERSUS = 61, GUIDE_NORMAL = 62;
constexpr int MSG_LOAD_FIRST = 200256, MSG_LEAVE_SAVE = 200248, MSG_LEAVE_NO_SAVE = 200249;
constexpr int WAIT_FRAMES = 5, LEAVE_FRAMES = 30;
constexpr int UNIT_NORMAL = 1, UNIT_VERSUS = 2;
constexpr int CODE_IN = 1;

stMsysSystem* sys(stMobj* s) { return s->as<stMsysSystem>(); }
void voice(int id) { g_menuSnd.voice_call(id, 127); }
const stMPad& pad_of(int player) { return MPad[player & 1]; }
bool pressed(int player, int b) { return pad_of(player).hold[b] == 1; }
bool repeat(int player, int b) { return pad_of(player).repeat[b / 8] & (1u << (b % 8)); }
const char* message_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 1, uint32_t(id)); }
const char* info_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 0, uint32_t(id)); }

// The modulo keeps the index inside the table of the current mode.
int help_of(const stMsysSystem& S) {
  return S.mode ? msys_strid_vs[S.cursor % MSYS_ITEMS_VERSUS] : msys_strid_normal[S.cursor % MSYS_ITEMS_NORMAL];
}

// A card screen of the system screen: its own ending, not the menu's.
stMobj* card_screen(stMobj* s, int type) {
  stMsysSystem& S = *sys(s);
  return __NewMcSystem(s, S.player, type, 0, nullptr, 0);
}

void back_to_menu(stMobj* s) {
  s->state = MOBJ_STABLE;
  s->play = __PlaySystem;
}

// Parks the menu on a dialog handler, which replaces __PlaySystem until the answer comes, so the
// menu does not read the pad meanwhile.
void wait_dialog(stMobj* s, MobjFunc* f) {
  s->state = 3;
  s->play = f;
}

// The screen ends as it began: label popped, data file freed when it was read here, the menu
// work pointer back.
void end_screen(stMobj* s) {
  stMsysSystem& S = *sys(s);
  DF_MBACK_PopSceneLabel();
  if (S.readFile) msys_FileFree(MSYS_FILE_SYSTEM);
  S.readFile = 0;
  MenuWorkp = S.savedWorkp;
  DF_MOBJ_Finish(s);
}

void __PlaySystemLeaveMenus(stMobj* s) {
  stMsysSystem& S = *sys(s);
  if (++S.frame < LEAVE_FRAMES) return;
  DF_MOBJ_Finish(s);
}

// The menus are left: the whole menu fades to black, 30 frames later the screen finishes.
void leave_menus(stMobj* s) {
  stMsysSystem& S = *sys(s);
  DF_MBGUIDE_Hide();
  // Drops the labels as a whole, so no single pop may follow on this path.
  DF_MBACK_ClearSceneLabel();
  DF_MENU_SetFadeOut(LEAVE_FRAMES);
  if (!S.mode) g_menuSnd.bgm_fade_out_start();
  S.frame = 0;
  s->state = MOBJ_FADE_OUT;
  s->play = __PlaySystemLeaveMenus;
}

void __DlgSystemMessage(stMobj* s) {
  if (!(DF_MDIALOG_Sync() & MDLG_CLOSED)) return;
  back_to_menu(s);
}

// The second question, asked when the player declined to save. Only the exact first answer leaves;
// another one returns to the menu.
void __DlgSystemLeaveNoSave(stMobj* s) {
  stMsysSystem& S = *sys(s);
  const int r = DF_MDIALOG_Sync();
  if (!(r & MDLG_CLOSED)) return;
  if (r != MDLG_FIRST) {
    back_to_menu(s);
    return;
  }
  MenuMng.exitState = 3;
  // No child exists on this path, so the flag is what tells __PlaySystemFadeOut to leave the menus
  // instead of just ending the screen.
  S.exitFlag = 1;
  __SetSystemFadeOut(s, MSYS_REASON_ITEM);
}

// The first answer opens the save screen; any other answer asks once more whether to leave without
// saving.
void __DlgSystemLeave(stMobj* s) {
  stMsysSystem& S = *sys(s);
  const int r = DF_MDIALOG_Sync();
  if (!(r & MDLG_CLOSED)) return;
  if (r == MDLG_FIRST) {
    // Saved first: the menus are left only once the save succeeded.
    S.exitSave = 1;
    S.child = card_screen(s, MSYS_SAVE_GAME);
    __SetSystemFadeOut(s, MSYS_REASON_ITEM);
    return;
  }
  DF_MDIALOG_Open(2, message_text(MSG_LEAVE_NO_SAVE), nullptr, 0, 0, 0, 1, 0);
  wait_dialog(s, __DlgSystemLeaveNoSave);
}

// Runs the item under the cursor. Items with a screen make the child at once and then fade the
// menu, which later waits in __PlaySystemDispatch; leaving the game and the refused versus save
// open a dialog and keep the menu up.
void choose(stMobj* s) {
  stMsysSystem& S = *sys(s);
  S.action = uint8_t(msys_item_action(S.mode, S.cursor));
  switch (S.action) {
    case MSYS_ACT_SAVE_GAME:
      // In versus mode a player must have the load flag set before saving; otherwise a message
      // sends them back to the menu.
      if (S.mode && !gLoadCheckF[S.player & 3]) {
        DF_MDIALOG_Open(5, message_text(MSG_LOAD_FIRST), nullptr, 0, 0, 0, 0, 0);
        wait_dialog(s, __DlgSystemMessage);
        return;
      }
      S.child = card_screen(s, MSYS_SAVE_GAME);
      break;
    case MSYS_ACT_LOAD_GAME: S.child = card_screen(s, MSYS_LOAD_GAME); break;
    case MSYS_ACT_SAVE_EMBLEM: S.child = card_screen(s, MSYS_SAVE_EMBLEM); break;
    case MSYS_ACT_LOAD_EMBLEM:
      // Made through another function than the other card items and left out of card_action, so no
      // label is popped for it when it returns.
      S.child = DF_MSYS_NewMcSystem(s, S.player, MSYS_LOAD_EMBLEM, 0, nullptr, 0);
      break;
    case MSYS_ACT_OPTIONS: S.child = MenuSysOption_New(s, S.player, S.mode, 0); break;
    default:
      DF_MDIALOG_Open(2, message_text(MSG_LEAVE_SAVE), nullptr, 0, 0, 0, 0, 0);
      wait_dialog(s, __DlgSystemLeave);
      return;
  }
  if (!S.child) std::fprintf(stderr, "msys: the screen of item %d could not be made (object pool full)\n", S.cursor);
  __SetSystemFadeOut(s, MSYS_REASON_ITEM);
}

// The actions whose card screen leaves a label for this screen to pop. Leaving is one of them
// because it may open the save screen.
bool card_action(int action) {
  return action == MSYS_ACT_SAVE_GAME || action == MSYS_ACT_LOAD_GAME || action == MSYS_ACT_SAVE_EMBLEM ||
         action == MSYS_ACT_LEAVE;
}

}  // namespace

// The double modulo also brings negative numbers into range: -1 becomes the last item. In normal
// mode the wrapped number is itself the action.
int msys_item_action(int mode, int n) {
  static const uint8_t versus[MSYS_ITEMS_VERSUS] = {MSYS_ACT_SAVE_GAME, MSYS_ACT_LOAD_GAME, MSYS_ACT_OPTIONS};
  if (mode) return versus[(n % MSYS_ITEMS_VERSUS + MSYS_ITEMS_VERSUS) % MSYS_ITEMS_VERSUS];
  return (n % MSYS_ITEMS_NORMAL + MSYS_ITEMS_NORMAL) % MSYS_ITEMS_NORMAL;
}

stMobj* DF_MSYS_NewSystem(stMobj* parent, int mode, int player, stMobj* topBase, stMobj* topSystem) {
  stMobj* s = DF_MOBJ_GetNewObject(parent);
  if (!s) return nullptr;
  s->kind = MOBJ_SCREEN;
  s->state = MOBJ_FADE_IN;
  stMsysSystem& S = *sys(s);
  // Kept so that end_screen can put the pointer back.
  S.savedWorkp = MenuWorkp;
  S.mode = uint8_t(mode ? 1 : 0);
  S.player = uint8_t(player & 3);
  S.count = uint8_t(S.mode ? MSYS_ITEMS_VERSUS : MSYS_ITEMS_NORMAL);
  S.guidePage = uint8_t(S.mode ? GUIDE_VERSUS : GUIDE_NORMAL);
  // Normal mode shows the top page's units; versus mode makes its own when it fades in.
  if (!S.mode) {
    S.topBase = topBase;
    S.topSystem = topSystem;
  }
  // Shared with the card screens: the emblem load screen reads it to decide whether it has to pop
  // a label left by its child.
  gMcMode = S.mode;
  // As in the emblem load screen, readFile records who read the file, so end_screen frees it only
  // if this screen loaded it.
  if (!s_msysFileMng.data) {
    msys_FileReadSync(MSYS_FILE_SYSTEM);
    S.readFile = 1;
  }
  DF_MBACK_PushSceneLabel(SCENE_LABEL);
  s->play = __PlaySystemFadeIn;
  return s;
}

// Used for the first opening and for each return from a child. The cursor is kept, so the menu
// comes back on the item that was chosen.
void __PlaySystemFadeIn(stMobj* s) {
  stMsysSystem& S = *sys(s);
  if (S.phase == 0) {
    if (++S.frame < WAIT_FRAMES) return;
    if (MViewp) DF_MVIEW_MotionStart(MViewp, VIEW_MOTION);
    DF_M1HELP_SetString(info_text(help_of(S)));
    DF_M1HELP_FadeIn();
    DF_MBGUIDE_Show();
    if (!S.unit) S.unit = MUnitSystem_NewSystem(s, S.mode ? UNIT_VERSUS : UNIT_NORMAL);
    MUnitSystem_FadeInStart(S.unit, CODE_IN);
    MUnitSystem_ChangeCursor(S.unit, S.cursor);
    if (S.mode) {
      S.topBase = MUnitTopBase_NewSystem(s, UNIT_VERSUS);
      S.topSystem = MUnitTopSystem_NewSystem(s, UNIT_VERSUS, S.player);
      MUnitTopBase_FadeInStart(S.topBase, CODE_IN, 1);
      MUnitTopSystem_FadeInStart(S.topSystem, CODE_IN);
    } else if (S.reason == MSYS_REASON_RETURN) {
      MUnitTopBase_FadeInStart(S.topBase, MSYS_REASON_RETURN, 1);
      MUnitTopSystem_FadeInStart(S.topSystem, MSYS_REASON_RETURN);
    }
    S.phase = 1;
    return;
  }
  if (MViewp && !DF_MVIEW_MotionSync(MViewp)) return;
  S.phase = 0;
  S.frame = 0;
  back_to_menu(s);
}

void __PlaySystem(stMobj* s) {
  stMsysSystem& S = *sys(s);
  const int p = S.player;
  if (MenuKeyGuide_TakeInput(p, S.guidePage)) return;
  if (DF_MDIALOG_IsPlay()) return;
  if (pressed(p, MPAD_CIRCLE)) {
    voice(SND_BACK);
    __SetSystemFadeOut(s, MSYS_REASON_CANCEL);
    return;
  }
  if (pressed(p, MPAD_CROSS)) {
    voice(SND_DECIDE);
    S.reason = MSYS_REASON_ITEM;
    choose(s);
    return;
  }
  int step = 0;
  if (repeat(p, MPAD_UP)) step = -1;
  else if (repeat(p, MPAD_DOWN)) step = 1;
  if (!step) return;
  // Adding the count before the modulo keeps the value positive: up from item 0 of 6 is (0 - 1 +
  // 6) % 6 = 5.
  S.cursor = int8_t((S.cursor + step + S.count) % S.count);
  MUnitSystem_ChangeCursor(S.unit, S.cursor);
  voice(SND_MOVE);
  DF_M1HELP_ChangeString(info_text(help_of(S)));
}

// Starts the way out for a cancel, an item or leaving. In versus mode the top units are this
// screen's own and go out with it; in normal mode they belong to the top page and leave only for
// an item, so a cancel keeps them on screen.
void __SetSystemFadeOut(stMobj* s, int reason) {
  stMsysSystem& S = *sys(s);
  S.reason = uint8_t(reason);
  MUnitSystem_FadeOutStart(S.unit, MUNIT_OUT_RIGHT);
  if (S.mode) {
    MUnitTopBase_FadeOutStart(S.topBase, MUNIT_OUT_RIGHT);
    MUnitTopSystem_FadeOutStart(S.topSystem, MUNIT_OUT_RIGHT);
  } else if (reason == MSYS_REASON_ITEM) {
    MUnitTopBase_FadeOutStart(S.topBase, MSYS_REASON_ITEM);
    MUnitTopSystem_FadeOutStart(S.topSystem, MSYS_REASON_ITEM);
  }
  DF_M1HELP_FadeOut();
  S.frame = 0;
  s->state = MOBJ_FADE_OUT;
  s->play = __PlaySystemFadeOut;
}

void __PlaySystemFadeOut(stMobj* s) {
  stMsysSystem& S = *sys(s);
  if (++S.frame < WAIT_FRAMES) return;
  // The fixed wait is only a minimum; the unit must also have stopped moving before it is deleted.
  if (S.unit && MUnitSystem_IsMove(S.unit)) return;
  MUnitSystem_Cleanup(S.unit);
  if (stMobj* u = S.unit) MobjRequestDelete(u);
  S.unit = nullptr;
  // Only versus mode made these units, so only there are they deleted; the next fade-in makes new
  // ones.
  if (S.mode) {
    MUnitTopBase_Cleanup(S.topBase);
    MUnitTopSystem_Cleanup(S.topSystem);
    for (gptr<stMobj>* u : {&S.topBase, &S.topSystem}) {
      if (stMobj* o = *u) MobjRequestDelete(o);
      *u = nullptr;
    }
  }
  // What follows was decided before the fade began: a child to wait for comes first, then leaving
  // the menus, and with neither the screen ends, as after a cancel.
  if (S.child) {
    s->state = 3;
    s->play = __PlaySystemDispatch;
    return;
  }
  if (S.exitFlag) {
    leave_menus(s);
    return;
  }
  end_screen(s);
}

void __PlaySystemDispatch(stMobj* s) {
  stMsysSystem& S = *sys(s);
  stMobj* c = S.child;
  if (c && c->state != MOBJ_FINISHED) return;
  if (c) MobjRequestDelete(c);
  S.child = nullptr;
  const bool loaded = MenuMng.exitState == 4;
  // A card screen of normal mode leaves its label to this screen.
  if (!S.mode && !loaded && card_action(S.action)) DF_MBACK_PopSceneLabel();
  // Versus mode only closes this screen after a load; normal mode leaves the menus altogether.
  if (loaded) {
    if (S.mode) end_screen(s);
    else leave_menus(s);
    return;
  }
  // Both are needed: an ordinary save also reports success but must return to the menu.
  if (S.exitSave && s_msysMcResult == 1) {
    MenuMng.exitState = 3;
    leave_menus(s);
    return;
  }
  // Cleared so that a later ordinary save is not taken for the one asked for on leaving.
  S.exitSave = 0;
  S.reason = MSYS_REASON_RETURN;
  S.phase = 0;
  S.frame = 0;
  s->state = MOBJ_FADE_IN;
  s->play = __PlaySystemFadeIn;
}
