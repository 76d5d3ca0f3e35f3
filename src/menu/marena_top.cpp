// The arena top screen: a cursor over search, official opponents and ranking, the menu mech
// turning beside it, and the child screen each entry opens.
#include "src/menu/marena_top.h"

#include <cstring>
#include <initializer_list>

#include "src/autogen/autogen.h"
#include "src/main/gamedata.h"
#include "src/menu/m1help.h"
#include "src/menu/m_rk.h"
#include "src/menu/marena.h"
#include "src/menu/mback.h"
#include "src/menu/menu.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mmd.h"
#include "src/menu/mpad.h"
#include "src/menu/mranking.h"
#include "src/menu/mstr.h"
#include "src/menu/mtoprt.h"
#include "src/menu/munit.h"
#include "src/menu/mview.h"

namespace {

// Drives the arena's entry menu as a step machine that __MArenaTop_Play runs once per frame.
// Choosing moves the cursor and loads the turning mech; a decision slides the units out, waits,
// opens the child for the entry and then polls it until it finishes. After that the screen slides
// back in with the same cursor, or leaves if the child asked to leave the arena. The steps share
// the object's counter, so a step change goes through go, which clears it.
constexpr int k_scene_label = 9;
constexpr int k_fade_frames = 6;
constexpr int k_wait_frames = 6;
constexpr int k_camera = 82;
constexpr int k_key_guide = 70;
constexpr int k_help = 900500;
constexpr int k_snd_move = 1001, k_snd_decide = 1002, k_snd_back = 1003;
constexpr int k_mech_fade_in = 15, k_mech_fade_out = 5;

stMArenaTop& W(stMobj* s) { return *s->as<stMArenaTop>(); }

void voice(int id) { g_menuSnd.voice_call(id, 127); }
const stMPad& pad() { return MPad[MPadUser & 1]; }
bool pressed(int b) { return pad().hold[b] == 1; }
// The repeat bits are packed eight to a byte: button 10 is bit 2 of byte 1.
bool repeated(int b) { return (pad().repeat[b / 8] >> (b % 8)) & 1; }


// Text numbers follow the entry order, so cursor 2 shows 900502; reordering the entries means
// reordering the texts.
void help(int cursor) { DF_M1HELP_SetString(DF_MSTR_GetInfo(MenuMng.language, 0, uint32_t(k_help + cursor))); }

// The panels share the menu units' calls; one table row per entry.
struct PanelOps {
  void (*fadeIn)(stMobj*, int);
  void (*fadeOut)(stMobj*, int);
  void (*cleanup)(stMobj*);
};
// Indexed by the cursor and by the panel array alike, so the rows must stay in the order of the
// MARENA_TOP_ entries.
const PanelOps k_panel[MARENA_TOP_ENTRIES] = {
    {MUnitEzMatch_FadeInStart, MUnitEzMatch_FadeOutStart, MUnitEzMatch_Cleanup},
    {MUnitEzOfficial_FadeInStart, MUnitEzOfficial_FadeOutStart, MUnitEzOfficial_Cleanup},
    {MUnitEzRanking_FadeInStart, MUnitEzRanking_FadeOutStart, MUnitEzRanking_Cleanup},
};

void slide_in(stMArenaTop& w, int code) {
  MUnitArenaTop_FadeInStart(w.menu, code);
  MUnitArenaBase_FadeInStart(w.base, code);
  // Only the panel under the cursor comes in; the other two stay out until the cursor reaches
  // them.
  k_panel[w.cursor].fadeIn(w.panel[w.cursor], code);
}

// Every unit goes out: the hidden panels' slides end where they started.
void slide_out(stMArenaTop& w, int code) {
  MUnitArenaTop_FadeOutStart(w.menu, code);
  MUnitArenaBase_FadeOutStart(w.base, code);
  for (int i = 0; i < MARENA_TOP_ENTRIES; ++i) k_panel[i].fadeOut(w.panel[i], code);
}

void go(stMobj* s, uint8_t step) {
  W(s).step = step;
  // The waits count up from here; a count left from the previous step would cut them short.
  s->counter = 0;
}

// The fade-in of the choosing step: no input for its first frames.
void start_choosing(stMobj* s) {
  go(s, MARENA_TOP_CHOOSE);
  s->state = MOBJ_FADE_IN;
}

// The player's mech turns beside the menu once it has been read.
void set_up_mech() {
  stMenuRK* m = M_RKp[0];
  // choose calls this every frame, and this test keeps a mech that is being read or already posed
  // from being set up again.
  if (!m || (m->flags & (M_RK_READING | M_RK_POSE_SET))) return;
  DF_MMD_SetGeneralMMD();
  DF_M_RK_SetData(m);
  DF_M_RK_PartsRead(m);
  m->bright = 0;
  m->flags |= M_RK_TURNING;
  DF_M_RK_SetFadeIn(m, k_mech_fade_in, 0.0f);
}

void release_mech() {
  // Not tested for null here: choose calls this only after finding a mech that is posed and no
  // longer reading.
  stMenuRK* m = M_RKp[0];
  DF_M_RK_SetFadeOut(m, k_mech_fade_out, 0.0f);
  DF_M_RK_Reset2(m);
  DF_MMD_DeleteMMDByKind(1);
  DF_MMD_ReleaseGeneralMMD();
}

int moved(int cursor, int dir) {
  // Adding the entry count keeps the dividend from going negative: from 0 upwards, (0 - 1 + 3) % 3
  // gives 2.
  int c = (cursor + dir + MARENA_TOP_ENTRIES) % MARENA_TOP_ENTRIES;
  // One extra step is enough, since only the official entry can be closed: down from 0 lands on 1
  // and goes on to 2.
  if (c == MARENA_TOP_OFFICIAL && !MArenaTop_OfficialAvailable()) c = (c + dir + MARENA_TOP_ENTRIES) % MARENA_TOP_ENTRIES;
  return c;
}

void choose(stMobj* s) {
  stMArenaTop& w = W(s);
  if (s->state == MOBJ_FADE_IN) {
    // Five frames return here; the sixth turns stable and already takes input.
    if (++s->counter < k_fade_frames) return;
    s->state = MOBJ_STABLE;
  }
  set_up_mech();
  if (MenuKeyGuide_TakeInput(MPadUser, k_key_guide)) return;
  // Down wins when both directions repeat in the same frame.
  const int dir = repeated(MPAD_DOWN) ? 1 : repeated(MPAD_UP) ? -1 : 0;
  if (dir) {
    const int old = w.cursor;
    w.cursor = uint8_t(moved(old, dir));
    __MArenaTop_ChangeCursor(s, w.cursor, old);
  }
  if (pressed(MPAD_CROSS)) {
    // Only a mech whose parts have been read can be let go of.
    const stMenuRK* m = M_RKp[0];
    if (!m || (m->flags & (M_RK_POSE_SET | M_RK_READING)) != M_RK_POSE_SET) return;
    // The cursor is kept while a child runs, so it can still rest on the official entry after its
    // opponents are gone.
    if (w.cursor == MARENA_TOP_OFFICIAL && !MArenaTop_OfficialAvailable()) return;
    release_mech();
    voice(k_snd_decide);
    go(s, MARENA_TOP_OPEN);
    slide_out(w, MUNIT_OUT_LEFT);
  } else if (pressed(MPAD_CIRCLE)) {
    voice(k_snd_back);
    go(s, MARENA_TOP_LEAVE);
    slide_out(w, MUNIT_OUT_RIGHT);
  }
}

void open_child(stMobj* s) {
  stMArenaTop& w = W(s);
  switch (w.cursor) {
    case MARENA_TOP_SEARCH:
      w.child = MArenaSearch_NewSystem(s);
      break;
    case MARENA_TOP_OFFICIAL:
      w.child = MArenaOfficial_NewSystem(s);
      break;
    default:
      // A constructor that gives null leaves no child, which the run step treats as one that has
      // ended.
      w.child = MArenaRanking_NewSystem(s, MRANKING_MODE_ARENA, nullptr);
      break;
  }
}

// The child has ended (or was never made): back to the choice, or on out of the arena when the
// child left the menus.
void child_ended(stMobj* s) {
  stMArenaTop& w = W(s);
  if (w.child) MobjRequestDelete(w.child);
  w.child = nullptr;
  if (marena_leaving()) {
    go(s, MARENA_TOP_LEAVE);
    slide_out(w, MUNIT_OUT_RIGHT);
    return;
  }
  // The mech was released on the way out; choose sets it up again once this fade-in is over.
  start_choosing(s);
  slide_in(w, MUNIT_IN_LEFT);
  if (MViewp) DF_MVIEW_MotionStart(MViewp, k_camera);
  help(w.cursor);
}

void finish(stMobj* s) {
  stMArenaTop& w = W(s);
  MUnitArenaTop_Cleanup(w.menu);
  MUnitArenaBase_Cleanup(w.base);
  for (int i = 0; i < MARENA_TOP_ENTRIES; ++i) k_panel[i].cleanup(w.panel[i]);
  // The list holds addresses of the handles, so that the loop clears the ones in the work and not
  // copies.
  for (gptr<stMobj>* u : {&w.menu, &w.base, &w.panel[0], &w.panel[1], &w.panel[2]}) {
    if (*u) MobjRequestDelete(*u);
    *u = nullptr;
  }
  marena_screen_finish(s);
}

}  // namespace

bool MArenaTop_OfficialAvailable() {
  // Index 0 and indices from ASM_FLAG_ENTRIES up count as empty; one usable entry of the two opens
  // the screen.
  for (const StArenaOfficial& e : g_gamedata[0].official)
    if (e.asmIndex > 0 && e.asmIndex < ASM_FLAG_ENTRIES) return true;
  return false;
}

stMobj* MArenaTop_NewSystem(stMobj* parent) {
  stMobj* s = DF_MOBJ_GetNewObject(parent);
  if (!s) return nullptr;
  // Zeroed work puts the cursor on the free search, with no child.
  std::memset(s->work, 0, sizeof(stMArenaTop));
  stMArenaTop& w = W(s);
  s->kind = MOBJ_SCREEN;
  w.menu = MUnitArenaTop_NewSystem(s);
  w.base = MUnitArenaBase_NewSystem(s);
  w.panel[MARENA_TOP_SEARCH] = MUnitEzMatch_NewSystem(s);
  w.panel[MARENA_TOP_OFFICIAL] = MUnitEzOfficial_NewSystem(s);
  w.panel[MARENA_TOP_RANKING] = MUnitEzRanking_NewSystem(s);
  DF_MBACK_PushSceneLabel(k_scene_label);
  start_choosing(s);
  slide_in(w, MUNIT_IN_RIGHT);
  if (MViewp) DF_MVIEW_MotionStart(MViewp, k_camera);
  help(w.cursor);
  s->play = __MArenaTop_Play;
  return s;
}

void __MArenaTop_Play(stMobj* s) {
  stMArenaTop& w = W(s);
  switch (w.step) {
    case MARENA_TOP_CHOOSE:
      choose(s);
      break;
    case MARENA_TOP_OPEN:
      if (++s->counter < k_wait_frames) break;
      go(s, MARENA_TOP_RUN);
      open_child(s);
      break;
    case MARENA_TOP_RUN: {
      const stMobj* c = w.child;
      if (c && c->state != MOBJ_FINISHED) break;
      // Even a finished child is held until the camera motion has ended, so the next motion does
      // not start over a running one.
      if (MViewp && !DF_MVIEW_MotionSync(MViewp)) break;
      child_ended(s);
      break;
    }
    case MARENA_TOP_LEAVE:
      if (++s->counter < k_wait_frames) break;
      finish(s);
      break;
    default:
      break;
  }
}

void __MArenaTop_ChangeCursor(stMobj* s, int now, int old) {
  stMArenaTop& w = W(s);
  voice(k_snd_move);
  MUnitArenaTop_ChangeCursor(w.menu, now);
  MUnitArenaBase_ChangeCursor(w.base, now);
  // The two calls hit different panels, because moved never returns the cursor it was given.
  k_panel[now].fadeIn(w.panel[now], MUNIT_STOP_FILL);
  k_panel[old].fadeOut(w.panel[old], MUNIT_STOP);
  help(now);
}
