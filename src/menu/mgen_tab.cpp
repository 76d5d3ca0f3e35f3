// Tabbed record screen. Only the arena kind (3) is carried; the training kinds reach the training
// result and record pages, which this system does not carry.
#include "src/menu/mgen_tab.h"

#include <cstring>
#include <initializer_list>

#include "src/main/myinfo.h"
#include "src/menu/m1help.h"
#include "src/menu/mback.h"
#include "src/menu/mbguide.h"
#include "src/menu/menu.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mobj.h"
#include "src/menu/mpad.h"
#include "src/menu/mtrend.h"

// Unported: the training result and record pages.
extern "C" {
[[noreturn]] void MTrainingResult_NewSystem();
[[noreturn]] void MTrainingResult_FadeInItem();
[[noreturn]] void MTrainingResult_FadeOutItem();
[[noreturn]] void MTrainingRRecord_NewSystem();
[[noreturn]] void MTrainingRRecord_FadeInItem();
[[noreturn]] void MTrainingRRecord_FadeOutItem();
}

int32_t s_indexCursorTop;
int32_t s_indexCursorBottom;
const uint8_t s_mgentab_mode[4] = {1, 2, 0, 3};

namespace {

constexpr int WAIT_FRAMES = 7;
constexpr int SE_MOVE = 1001, SE_BACK = 1003;
constexpr int VEIL_FRAMES = 6;
constexpr uint8_t KIND_ARENA = 3;

stMGenTab* tab_of(stMobj* o) { return o->as<stMGenTab>(); }

// Masking MPadUser with 1 keeps the index inside the two pads.
const stMPad& pad() { return MPad[MPadUser & 1]; }
bool pressed(int button) { return pad().hold[button] == 1; }
// The repeat flags are packed eight buttons to a byte, so button 10 is bit 2 of byte 1.
bool repeat(int button) { return pad().repeat[button / 8] & (1u << (button % 8)); }

// A missing page counts as finished, so leave() does not wait for a page that was not built.
bool finished(stMobj* page) { return !page || page->state == MOBJ_FINISHED; }

// Moves the cursor by step and wraps at both ends of the tab range. With the range 0-1, a step of
// 1 from tab 1 gives 2, which is past the bottom and becomes 0; a step of -1 from tab 0 becomes 1.
// The old tab is kept aside because g->tab is overwritten before its page is faded out.
void change_tab(stMobj* s, int step) {
  stMGenTab* g = tab_of(s);
  g_menuSnd.voice_call(SE_MOVE, 127);
  const int old = g->tab;
  int tab = old + step;
  if (tab > s_indexCursorBottom) tab = s_indexCursorTop;
  if (tab < s_indexCursorTop) tab = s_indexCursorBottom;
  g->tab = int8_t(tab);
  MUnitTab_ChangeCursor(g->tabUnit, tab);
  __MGenTab_FadeInUnder(s, tab);
  __MGenTab_FadeOutUnder(s, old);
}

void close(stMobj* s) {
  stMGenTab* g = tab_of(s);
  // After this menu the game shows the ending: the whole menu fades out with the screen.
  if (MyI.endingRequest) {
    menu_leave_fades(VEIL_FRAMES);
    // leave() takes 2 to 6 as leaving the menus, so this value also keeps the scene label from
    // being popped.
    MenuMng.exitState = 2;
  }
  g_menuSnd.voice_call(SE_BACK, 127);
  g->phase = MGENTAB_CLOSING;
  // The counter also timed the fade-in; leave() needs it to start from zero to count its own wait.
  s->counter = 0;
  MUnitTab_FadeOutStart(g->tabUnit);
  if (g->kind == KIND_ARENA) {
    MArenaResult_FadeOutItemOne(g->result);
    MArenaResult_InitPhaseCancel(g->result);
    MTrainingTrend_InitPhaseCancel(g->stats);
  }
}

// The fade-in count runs before the early returns, so the screen becomes stable on time even while
// input is held back by the key guide, the tab bar or the result page.
void run(stMobj* s) {
  stMGenTab* g = tab_of(s);
  if (s->state == MOBJ_FADE_IN && ++s->counter >= WAIT_FRAMES) s->state = MOBJ_STABLE;
  if (MenuKeyGuide_IsShown() || MUnitTab_IsMove(g->tabUnit)) return;
  if (g->kind == KIND_ARENA && MArenaResult_IsMove(g->result)) return;
  if (repeat(MPAD_RIGHT) || repeat(MPAD_R1)) change_tab(s, 1);
  if (repeat(MPAD_LEFT) || repeat(MPAD_L1)) change_tab(s, -1);
  // Circle closes the screen for every kind, Cross only for kinds 2 and 3.
  if (pressed(MPAD_CIRCLE) || (pressed(MPAD_CROSS) && g->kind >= 2)) close(s);
}

// Runs once per call in the closing phase. Both conditions must hold before anything is deleted:
// at least WAIT_FRAMES calls have passed, and both pages have reported that they are finished.
void leave(stMobj* s) {
  stMGenTab* g = tab_of(s);
  if (++s->counter < WAIT_FRAMES) return;
  if (!finished(g->result) || !finished(g->stats)) return;
  for (gptr<stMobj>* page : {&g->result, &g->stats}) {
    if (stMobj* p = *page) MobjRequestDelete(p);
    *page = nullptr;
  }
  // Leaving the menus keeps the label pushed for the way out.
  const int es = MenuMng.exitState;
  if (!(es >= 2 && es <= 6) && g->label) DF_MBACK_PopSceneLabel();
  s->state = MOBJ_FINISHED;
  s->play = nullptr;
  s->draw = nullptr;
  s->packet = nullptr;
}

}  // namespace

stMobj* MGenTab_NewSystem(stMobj* parent, int kind, int label) {
  stMobj* s = DF_MOBJ_GetNewObject(parent);
  if (!s) return nullptr;
  // The cleared work area also sets the tab to 0, the page the screen opens on.
  std::memset(s->work, 0, MGENTAB_WORK_BYTES);
  stMGenTab* g = tab_of(s);
  g->kind = uint8_t(kind);
  g->label = uint8_t(label);
  s->kind = MOBJ_SCREEN;
  s->state = MOBJ_FADE_IN;
  s->counter = 0;
  s->play = __MGenTab_Play;
  s->draw = __MGenTab_Draw;
  s->packet = __MGenTab_Pkt;
  g->tabUnit = MUnitMng_GetUnit(6);
  if (label) DF_MBACK_PushSceneLabel(label);
  switch (kind) {
    case KIND_ARENA:
      g->result = MArenaResult_NewSystem(s);
      g->stats = MTrainingTrend_NewSystem(s, 3);
      s_indexCursorTop = 0;
      s_indexCursorBottom = 1;
      break;
    // This case needs no break, because the call is declared as never returning.
    case 1:
      MTrainingRRecord_NewSystem();
    default:  // 0 and 2
      MTrainingResult_NewSystem();
  }
  g->phase = MGENTAB_RUNNING;
  s->state = MOBJ_FADE_IN;
  s->counter = 0;
  // Must come last: it uses the tab unit, the kind and the pages set above.
  mgt_start(s);
  return s;
}

void __MGenTab_Play(stMobj* s) {
  switch (tab_of(s)->phase) {
    case MGENTAB_RUNNING:
      run(s);
      break;
    case MGENTAB_CLOSING:
      leave(s);
      break;
    default:
      break;
  }
}

void __MGenTab_Draw(stMobj*) {}
void __MGenTab_Pkt(stMobj*) {}

void mgt_start(stMobj* s) {
  stMGenTab* g = tab_of(s);
  MUnitTab_ChangeMode(g->tabUnit, s_mgentab_mode[g->kind & 3]);
  MUnitTab_ChangeCursor(g->tabUnit, g->tab);
  __MGenTab_FadeInUnder(s, g->tab);
  __MGenTab_FadeOutUnder(s, g->tab);
  MUnitTab_FadeInStart(g->tabUnit);
  // Asked again after the fade-out above, which went to the same tab, so that the page's last item
  // request is to appear.
  __MGenTab_FadeInUnder(s, g->tab);
  if (g->kind == KIND_ARENA) MArenaResult_FadeInItemOne(g->result);
}

void __MGenTab_FadeInUnder(stMobj* s, int tab) {
  stMGenTab* g = tab_of(s);
  if (g->kind == 1) MTrainingRRecord_FadeInItem();
  if (g->kind != KIND_ARENA) MTrainingResult_FadeInItem();
  // Only the arena kind gets this far, since the calls above do not return. Tab 0 is the result
  // page and tab 1 the statistics page; other numbers do nothing.
  if (tab == 0) MArenaResult_FadeInItem(g->result);
  else if (tab == 1) MTrainingTrend_FadeInItem(g->stats);
}

void __MGenTab_FadeOutUnder(stMobj* s, int tab) {
  stMGenTab* g = tab_of(s);
  if (g->kind == 1) MTrainingRRecord_FadeOutItem();
  if (g->kind != KIND_ARENA) MTrainingResult_FadeOutItem();
  if (tab == 0) MArenaResult_FadeOutItem(g->result);
  else if (tab == 1) MTrainingTrend_FadeOutItem(g->stats);
}
