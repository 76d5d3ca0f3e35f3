/*
 * Runs the screen where the player picks one of three kinds of versus play, then hands over to the
 * entry screen as its child. MenuVsr_NewSystem builds the objects hidden, and play_info.lobbyState
 * decides whether the choice is shown or skipped. From then on __MenuVsr_Play runs one step per
 * frame according to the mode. A link choice made with no lobby stores lobby state 1 or 2 and ends
 * the screen; when the screen is created again it finds that state and carries on from there.
 */
#include "src/menu/mvsr.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "lib/sdk/gs.h"
#include "lib/sdk/sif.h"
#include "src/lib/layout.h"
#include "src/lib/pad.h"
#include "src/link/link.h"
#include "src/link/tqlink.h"
#include "src/main/iop.h"
#include "src/menu/m1help.h"
#include "src/menu/mback.h"
#include "src/menu/mbguide.h"
#include "src/menu/mcf.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mobj.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mstr.h"
#include "src/menu/mview.h"
#include "src/menu/mvs.h"
#include "src/menu/mvse.h"
#include "src/menu/unitsprite.h"
#include "src/menu/windowex.h"

uint8_t __ILINKMNG[ILINKMNG_BYTES];
uint8_t __ILINKSYNC[ILINKSYNC_BYTES];

namespace {

constexpr int FADE_FRAMES = 6;
constexpr int CURSOR_STYLE = 11;
constexpr int SCENE_NAME = 103880;
constexpr int PLATE_TEXTURE = 1004;
constexpr int PLATE_W = 84, PLATE_H = 14;
// Has to cover the whole of StMvsr: the zeroed bytes give null object pointers, no pending flags
// and no fade to wait for.
constexpr int WORK_CLEARED = 60;

StMvsr* work(stMobj* o) { return o->as<StMvsr>(); }
const _LO_HEADER* layout() { return LAYOUT_GetLayoutData(MVSR_LAYOUT); }
void voice(int id) { g_menuSnd.voice_call(id, 127); }
// The mask keeps the index at 0 or 1.
const stMPad& pad() { return MPad[MPadUser & 1]; }
// Only a hold value of exactly 1 counts as a press, so a button kept down does not repeat.
bool pressed(int button) { return pad().hold[button] == 1; }

void cursor_name(char* out, size_t n, int choice) { std::snprintf(out, n, "parts10_%d", choice); }

void build(stMobj* o, StMvsr& w) {
  const _LO_HEADER* lo = layout();
  char name[24];
  for (int i = 0; i < 3; ++i) {
    std::snprintf(name, sizeof name, "ita_%d", i);
    w.item[i] = UnitSprite_New(o, lo, name);
  }
  for (int i = 0; i < 2; ++i) {
    std::snprintf(name, sizeof name, "parts20b_%d", i);
    w.text[i] = DF_MOBJ_NewStringFromLayoutName(o, 0, MVSR_HELP_CHOICE + i, MSTR_SRC_NAME, lo, name, nullptr, 0, 0);
  }
  w.cursor = WindowEx_NewFromLayout(o, CURSOR_STYLE, lo, "parts10_0");
  w.scene = MenuUtil_NewSceneNameString(o, SCENE_NAME);
  LoLayoutData d{};
  DF_LO_GetLayoutData(LAYOUT_GetLayoutData(MVSR_PLATE_LAYOUT), "parts20b_2", 0, &d);
  const uint32_t white = 0x80808080u;
  for (int k = 0; k < 2; ++k) {
    const int shift = k == 0 ? 1 : 0;  // the first plate is the shadow of the second
    const stMenuRect rect{d.x + shift, d.y + shift, PLATE_W, PLATE_H};
    const stMenuRect uv{d.uv[0], d.uv[1], PLATE_W, PLATE_H};
    w.plate[k] = DF_MOBJ_QVNewSprite(o, PLATE_TEXTURE, &rect, &uv, &white, 1, 0, 0, 0);
  }
  // Everything starts hidden because a resumed lobby skips the choice; fade_items is what turns
  // the drawing on.
  for (stMobj* x : {w.item[0].get(), w.item[1].get(), w.item[2].get(), w.text[0].get(), w.text[1].get(),
                    w.cursor.get(), w.scene.get(), w.plate[0].get(), w.plate[1].get()})
    DF_MOBJ_SetDrawEnable(x, 0);
}

void fade_items(StMvsr& w, bool out) {
  for (const gptr<stMobj>& u : w.item) {
    DF_MOBJ_SetDrawEnable(u, 1);
    out ? UnitSprite_SetFadeOut(u) : UnitSprite_SetFadeIn(u);
  }
  for (stMobj* x : {w.text[0].get(), w.text[1].get(), w.scene.get(), w.plate[0].get(), w.plate[1].get()}) {
    DF_MOBJ_SetDrawEnable(x, 1);
    out ? DF_MOBJ_SetFadeOut(x) : DF_MOBJ_SetFadeIn(x);
  }
  DF_MOBJ_SetDrawEnable(w.cursor, 1);
  if (out) {
    WindowEx_SetFadeOut(w.cursor);
    DF_M1HELP_FadeOut();
  } else {
    WindowEx_SetFadeIn(w.cursor);
    WindowEx_BlinkBegin(w.cursor);
    DF_M1HELP_FadeIn();
  }
}

void delete_objects(StMvsr& w) {
  for (gptr<stMobj>& u : w.item) {
    UnitSprite_Delete(u);
    u = nullptr;
  }
  for (gptr<stMobj>* x : {&w.text[0], &w.text[1], &w.scene, &w.plate[0], &w.plate[1]}) {
    if (stMobj* p = *x) MobjRequestDelete(p);
    *x = nullptr;
  }
  WindowEx_Delete(w.cursor);
  w.cursor = nullptr;
}

void delete_child(StMvsr& w) {
  if (stMobj* c = w.child) MobjRequestDelete(c);
  w.child = nullptr;
}

void open_entry(stMobj* o, StMvsr& w, int resume) { w.child = DF_MVSE_NewSystem(o, resume); }

// Used when a lobby starts afresh (state 0 for one console, 1 for the console link, 6 for the
// adapter). Resuming state 3, 4 or 7 skips it, so the running lobby keeps its records.
void clear_link_records() {
  std::memset(__ILINKMNG, 0, sizeof __ILINKMNG);
  std::memset(__ILINKSYNC, 0, sizeof __ILINKSYNC);
  // The layer's own records too: nothing of an earlier lobby (a forced connection, a leader's
  // player count) may carry over.
  link_records_clear(link_current());
}

// Leaves the choice so that the menu manager restarts the processor with the link's modules.
void leave_for_link(stMobj* o, StMvsr& w, int flags, int lobby) {
  tqlnk_InitLinkMode();
  g_menuSnd.bgm_fade_out_start();
  DF_MBGUIDE_Hide();
  w.pendingFlags = flags;
  play_info.lobbyState = uint8_t(lobby);
  // Replaces the child mode that __MenuVsr_PlayProceed has just set.
  w.mode = MVSR_LEAVING;
  o->counter = 0;
}

// Proceeds in the same call instead of the next frame; waitFade is 0 here, as no items are on
// show.
void start_proceed(stMobj* o, StMvsr& w, uint8_t choice) {
  w.choice = choice;
  w.mode = MVSR_PROCEED;
  __MenuVsr_PlayProceed(o);
}

void play_choosing(stMobj* o, StMvsr& w) {
  if (o->state == MOBJ_FADE_IN) {
    // The first five frames take no input; on the sixth the counter reaches 6 and the buttons are
    // read at once.
    if (++o->counter < FADE_FRAMES) return;
    o->state = MOBJ_STABLE;
  }
  if (MenuKeyGuide_IsShown()) return;
  if (pressed(MPAD_START)) {
    MenuKeyGuide_Show(MVSR_KEY_GUIDE_PAGE);
    return;
  }
  int next = w.choice;
  // Wraps both ways: down from 2 gives 3 % 3 = 0, up from 0 gives 2 % 3 = 2.
  if (pressed(MPAD_DOWN)) next = (w.choice + 1) % 3;
  else if (pressed(MPAD_UP)) next = (w.choice + 2) % 3;
  // A direction pressed while the cursor is still moving is dropped, not queued.
  if (next != w.choice && !WindowEx_IsMoving(w.cursor)) {
    voice(1001);
    w.choice = uint8_t(next);
    char name[24];
    cursor_name(name, sizeof name, w.choice);
    WindowEx_MoveToLayout(w.cursor, layout(), name, FADE_FRAMES);
    DF_M1HELP_ChangeStringId(MVSR_HELP_CHOICE + w.choice);
    return;
  }
  if (pressed(MPAD_CROSS)) {
    voice(1002);
    w.mode = MVSR_PROCEED;
    // Makes the proceed step count six frames first, so that the items are gone before the child
    // opens.
    w.waitFade = 1;
    o->counter = 0;
    fade_items(w, true);
  } else if (pressed(MPAD_CIRCLE)) {
    voice(1003);
    w.mode = MVSR_LEAVING;
    o->counter = 0;
    fade_items(w, true);
    if (play_info.state == 0) {
      DF_MBACK_SetFadeOutQV();
      g_menuSnd.bgm_fade_out_start();
      DF_MBGUIDE_Hide();
    }
  }
}

void play_child(stMobj* o, StMvsr& w) {
  stMobj* c = w.child;
  // A null child counts as ended, so a lobby state for which the proceed step opened nothing does
  // not leave the screen stuck.
  if (c && c->state != MOBJ_FINISHED) return;
  // Tested first, so a non-zero state ends this screen whatever the lobby state says.
  if (play_info.state != 0) {
    delete_child(w);
    w.mode = MVSR_LEAVING;
    o->counter = 0;
    return;
  }
  // State 6 leads on to the adapter's entry screen; the proceed step turns it into 7.
  if (play_info.lobbyState == 6) {
    delete_child(w);
    start_proceed(o, w, MVSR_ADAPTER);
    return;
  }
  // The ended child is kept until the view has stopped moving; without a view there is no wait.
  if (MViewp && !DF_MVIEW_MotionSync(MViewp)) return;
  DF_MBGUIDE_Show();
  play_info.lobbyState = 0;
  delete_child(w);
  mvsr_main_enter(o, &w);
}

void play_leaving(stMobj* o, StMvsr& w) {
  // The counter stops at 6 and can stay there for as long as the background still needs.
  if (o->counter < FADE_FRAMES) ++o->counter;
  if (o->counter < FADE_FRAMES || !DF_MBACK_Sync()) return;
  // Sound is shut down before the processor restarts and set up again after it, once the IOP heap
  // is initialised. Bit 0 is added to the flags, so 2048 becomes 2049.
  if (w.pendingFlags) {
    g_menuSnd.snd_cleanup();
    Iop_Init(w.pendingFlags | 1);
    sceSifInitIopHeap();
    g_menuSnd.snd_init();
    Rk2_Mcf_Init();
    Pad_Init();
    sceGsSyncV(0);
    w.pendingFlags = 0;
  }
  delete_objects(w);
  o->state = MOBJ_FINISHED;
}

void nothing(stMobj*) {}

}  // namespace

stMobj* MenuVsr_NewSystem(stMobj* parent, int resume) {
  stMobj* o = DF_MOBJ_GetNewObject(parent);
  if (!o) return nullptr;
  std::memset(o->work, 0, WORK_CLEARED);
  o->state = MOBJ_FADE_IN;
  StMvsr& w = *work(o);
  o->play = __MenuVsr_Play;
  o->draw = __MenuVsr_Draw;
  o->packet = __MenuVsr_Pkt;
  build(o, w);
  const uint8_t lobby = play_info.lobbyState;
  // This help text lasts only where the choice is skipped, since mvsr_main_enter sets its own.
  DF_M1HELP_SetStringId(resume == 1 || lobby == 1 || lobby == 2 ? MVSR_HELP_RESUME : MVSR_HELP_CHOICE);
  // Back from a battle: straight into the lobby again.
  if (resume == 1 && (lobby == 3 || lobby == 7 || lobby == 4)) {
    // The lobby state is left as it is, so the proceed step opens the entry screen with resume 1
    // and keeps the link records.
    start_proceed(o, w, lobby == 3 ? MVSR_ONE_CONSOLE : lobby == 7 ? MVSR_ADAPTER : MVSR_CONSOLE_LINK);
    return o;
  }
  // A return code of a lobby that is no longer running: back to the choice.
  if ((resume == 2 || resume == 3) && lobby >= 3 && lobby <= 7) play_info.lobbyState = 0;
  switch (play_info.lobbyState) {
    case 2:
      DF_MBGUIDE_Show();
      // If this check fails, a message is shown instead, and the dialog mode leads back to the
      // choice.
      if (Iop_IsLoadDev9()) {
        start_proceed(o, w, MVSR_ADAPTER);
      } else {
        w.mode = MVSR_DIALOG;
        DF_MDIALOG_Open(5, DF_MSTR_GetInfo(MenuMng.language, 1, MVSR_MSG_NO_ADAPTER), nullptr, 0, 0, 0, 0, 0);
      }
      break;
    case 1:
      DF_MBGUIDE_Show();
      start_proceed(o, w, MVSR_CONSOLE_LINK);
      break;
    case 0:
      DF_MBGUIDE_Show();
      mvsr_main_enter(o, &w);
      break;
    default:
      break;
  }
  return o;
}

void mvsr_main_enter(stMobj* o, StMvsr* w) {
  o->state = MOBJ_FADE_IN;
  o->counter = 0;
  w->mode = MVSR_CHOOSING;
  // The last choice is not remembered: the cursor goes back to the first entry.
  w->choice = 0;
  char name[24];
  cursor_name(name, sizeof name, 0);
  WindowEx_MoveToLayout(w->cursor, layout(), name, 0);
  g_menuSnd.bgm_play();
  DF_M1HELP_SetStringId(MVSR_HELP_CHOICE + w->choice);
  fade_items(*w, false);
}

// Called every frame in the proceed mode and directly by start_proceed. The choice and the lobby
// state together pick the step; pairs not listed here open nothing.
void __MenuVsr_PlayProceed(stMobj* o) {
  StMvsr& w = *work(o);
  if (w.waitFade) {
    if (o->counter < FADE_FRAMES) {
      ++o->counter;
      return;
    }
    w.waitFade = 0;
  }
  o->state = MOBJ_FADE_OUT;
  // Set before the switch, because leave_for_link has to be able to overwrite it.
  w.mode = MVSR_CHILD;
  const uint8_t lobby = play_info.lobbyState;
  switch (w.choice) {
    case MVSR_ONE_CONSOLE:
      if (lobby == 3) {
        open_entry(o, w, 1);
      } else if (lobby == 0) {
        tqlnk_InitLinkMode();
        clear_link_records();
        play_info.lobbyState = 3;
        open_entry(o, w, 0);
      }
      break;
    case MVSR_ADAPTER:
      if (lobby == 0) {
        // If the adapter flag is already among the init flags, 0 is passed and play_leaving ends
        // the screen without a restart.
        leave_for_link(o, w, Iop_GetInitFlag() & MVSR_FLAGS_ADAPTER ? 0 : MVSR_FLAGS_ADAPTER, 2);
      } else if (lobby == 2) {
        // The state is stored first because MenuEth_NewSystem does not return.
        play_info.lobbyState = 5;
        MenuEth_NewSystem();
      } else if (lobby == 6) {
        clear_link_records();
        play_info.lobbyState = 7;
        open_entry(o, w, 0);
      } else if (lobby == 7) {
        open_entry(o, w, 1);
      }
      break;
    case MVSR_CONSOLE_LINK:
      play_info.linkKind = 0;
      if (lobby == 4) {
        open_entry(o, w, 1);
      } else if (lobby == 1) {
        clear_link_records();
        play_info.lobbyState = 4;
        open_entry(o, w, 0);
      } else if (lobby == 0) {
        leave_for_link(o, w, MVSR_FLAGS_CONSOLE_LINK, 1);
      }
      break;
  }
}

void __MenuVsr_Play(stMobj* o) {
  StMvsr& w = *work(o);
  switch (w.mode) {
    case MVSR_CHOOSING:
      play_choosing(o, w);
      break;
    case MVSR_PROCEED:
      __MenuVsr_PlayProceed(o);
      break;
    case MVSR_LEAVING:
      play_leaving(o, w);
      break;
    case MVSR_CHILD:
      play_child(o, w);
      break;
    case MVSR_DIALOG:
      // Value 4 in the result marks the dialog as over. Clearing the lobby state stops the failed
      // adapter attempt from being taken up again.
      if (DF_MDIALOG_Sync() & 4) {
        play_info.lobbyState = 0;
        mvsr_main_enter(o, &w);
      }
      break;
  }
}

void __MenuVsr_Draw(stMobj* o) { nothing(o); }
void __MenuVsr_Pkt(stMobj* o) { nothing(o); }
