// The top menu: cursor over four pages, their units and title models, the page screens it opens
// and what their exit states lead to.
#include "src/menu/mtoprt.h"

#include <cstring>
#include <initializer_list>

#include "src/main/gamedata.h"
#include "src/main/playerinfo.h"
#include "src/menu/m1help.h"
#include "src/menu/m_rk.h"
#include "src/menu/mback.h"
#include "src/menu/mbguide.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mfunc.h"
#include "src/menu/mgarage.h"
#include "src/menu/mgen.h"
#include "src/menu/mmd.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpad.h"
#include "src/menu/mpkt.h"
#include "src/menu/mstr.h"
#include "src/menu/mview.h"

// The training pages are not carried by this system.
extern "C" [[noreturn]] void MTrainingTop_NewSystem();

namespace {

constexpr float k_pi = 3.14159265358979f;
// Resting value of the fades. Anything at or below it counts as hidden, so the play and packet
// steps skip it.
constexpr float LOW = 0.01f;
constexpr float STEP = 0.2f;
constexpr int WAIT_FRAMES = 7;
constexpr int FIRST_VISIT_FRAMES = 30;
constexpr int KEY_GUIDE_PAGE = 77;
constexpr int HELP_TOP = 902002;
constexpr int HELP_ENTRY = 900010;
constexpr int MSG_INCOMPLETE = 200112;
constexpr int SE_MOVE = 1001, SE_DECIDE = 1002;
constexpr int LIGHT_SET = 15;
constexpr int VIEW_TOP = 1, VIEW_GARAGE = 10, VIEW_SYSTEM = 170;
constexpr int TITLE_MODEL = 1300, HIGHLIGHT_MODEL = 1310;

stMTopRT* work_of(stMobj* s) { return s->as<stMTopRT>(); }

void voice(int id) { g_menuSnd.voice_call(id, 127); }
const stMPad& pad() { return MPad[MPadUser & 1]; }
bool pressed(int button) { return pad().hold[button] == 1; }
// One bit per button, packed in bytes: button 10 is bit 2 of byte 1.
bool repeat(int button) { return pad().repeat[button / 8] & (1u << (button % 8)); }

stMenuRK* top_mech() { return M_RKp[0]; }

// Exit states 2 to 6 make the top menu close after a page ends; any other value brings the cursor
// back.
bool exit_leaves() { return MenuMng.exitState >= 2 && MenuMng.exitState <= 6; }

// Shows the help line of the entry under the cursor, for example 900012 for cursor 2. It stays
// silent while a directly requested page is pending (page not 0) and while the menu is leaving.
void help_entry(stMTopRT& w) {
  if (w.page == 0 && !exit_leaves())
    DF_M1HELP_SetString(DF_MSTR_GetInfo(MenuMng.language, 1, uint32_t(HELP_ENTRY + w.cursor)));
}

void base_frame(stMTopRT& w) { MUnitTopBase_ChangeFrame(w.base, w.cursor == MTOPRT_GARAGE ? 2 : 1); }

void show_mech_name(stMTopRT& w) {
  MUnitTopBase_SetData(w.base, PlayerInfo_GetRkName(0, PlayerInfo_GetCurrentRkNo(0)));
}

// Puts up the general help text; callers that want the entry's text call help_entry afterwards,
// which replaces it.
void help_fade_in() {
  DF_M1HELP_SetWindow();
  DF_M1HELP_SetString(DF_MSTR_GetInfo(MenuMng.language, 1, uint32_t(HELP_TOP)));
  DF_M1HELP_FadeIn();
}

// Loads the menu mech of the top menu unless it is being read or already loaded.
void load_mech(bool mark) {
  stMenuRK* m = top_mech();
  // Makes repeated calls harmless: a mech being read or already posed is left alone, so come_back
  // can call this whether or not the page released it.
  if (!m || (m->flags & (M_RK_READING | M_RK_POSE_SET))) return;
  DF_MMD_SetGeneralMMD();
  DF_M_RK_SetData(m);
  DF_M_RK_PartsRead(m);
  if (mark) m->flags |= M_RK_TURNING;
  DF_M_RK_SetFadeIn(m, 15, 0.0f);
  MenuMng.modelReadBusy = 0;
}

// Takes down what load_mech set up, the mech itself before the models and the general model data.
// The system page uses this, and come_back loads the mech again.
void release_mech() {
  stMenuRK* m = top_mech();
  if (!m) return;
  DF_M_RK_SetFadeOut(m, 5, 0.0f);
  DF_M_RK_Reset2(m);
  DF_MMD_DeleteMMDByKind(1);
  DF_MMD_ReleaseGeneralMMD();
  m->flags &= uint8_t(~M_RK_VISIBLE);
}

void page_garage_in(stMobj* s) { show_mech_name(*work_of(s)); }
void page_training_in(stMobj* s) {
  MUnitTopTraining_FadeInStart(work_of(s)->training, 17);
  work_of(s)->unitFlag = 0;
}
void page_arena_in(stMobj* s) {
  MUnitTopArena_FadeInStart(work_of(s)->arena, 17);
  work_of(s)->unitFlag = 0;
}
void page_system_in(stMobj* s) {
  MUnitTopSystem_FadeInStart(work_of(s)->system, 17);
  work_of(s)->unitFlag = 0;
}
// The garage has no unit of its own beyond the base, but the table still needs a function to call
// here.
void page_garage_out(stMobj*) {}
void page_training_out(stMobj* s) { MUnitTopTraining_FadeOutStart(work_of(s)->training, 18); }
void page_arena_out(stMobj* s) { MUnitTopArena_FadeOutStart(work_of(s)->arena, 18); }
void page_system_out(stMobj* s) { MUnitTopSystem_FadeOutStart(work_of(s)->system, 18); }

void new_models(stMTopRT& w) {
  const float pos[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  const float rot[4] = {0.0f, k_pi, 0.0f, 0.0f};
  const uint8_t colour[4] = {128, 128, 128, 128};
  for (int i = 0; i < MTOPRT_MODELS; ++i) {
    const bool title = i < MTOPRT_ENTRIES;
    // Entries come in two runs, titles from 1300 and then highlights from 1310, so i = 5 gives
    // model 1311, the highlight of entry 1. A failed model leaves a null slot that the users skip.
    _stMModel* m = DF_MGEN_NewModelEasy((title ? TITLE_MODEL : HIGHLIGHT_MODEL) + i % MTOPRT_ENTRIES, pos, rot,
                                        nullptr, colour);
    w.model[i] = m;
    if (!m) continue;
    m->alpha = title ? 0x44 : 0x48;
    m->test = title ? 0x70000 : 0x30000;
    m->param[2] = 1.0f;
  }
}

void come_back(stMobj* s) {
  stMTopRT& w = *work_of(s);
  load_mech(false);
  // Set here as well because load_mech returns early for a mech that is still loaded.
  if (stMenuRK* m = top_mech()) m->flags |= M_RK_TURNING;
  w.phase = MTOPRT_CHOOSE;
  s->state = MOBJ_FADE_IN;
  s->counter = 0;
  __MTopRT_FadeInItem(s, 5);
}

void leave(stMobj* s) {
  stMTopRT& w = *work_of(s);
  const int es = MenuMng.exitState;
  if (es == 5) {
    DF_M_RK_MissionTransStart();
    menu_leave_fades(6);
  } else if (es == 3) {
    DF_MBACK_PushSceneLabel(0);
    DF_MBGUIDE_Hide();
  }
  DF_MBACK_PushSceneLabel(0);
  // The units are cleaned up before their objects are handed over for deletion, and each pointer
  // is cleared so nothing reaches them afterwards.
  MUnitTopBase_Cleanup(w.base);
  MUnitTopTraining_Cleanup(w.training);
  MUnitTopSystem_Cleanup(w.system);
  MUnitTopArena_Cleanup(w.arena);
  for (gptr<stMobj>* u : {&w.base, &w.training, &w.system, &w.arena}) {
    if (*u) MobjRequestDelete(*u);
    *u = nullptr;
  }
  for (gptr<_stMModel>& m : w.model) {
    if (m) DF_MMODEL_DeleteModelAndMMD(m);
    m = nullptr;
  }
  // The object does not delete itself; it reports the finished state and stops being played, drawn
  // or sent.
  s->state = MOBJ_FINISHED;
  s->play = nullptr;
  s->draw = nullptr;
  s->packet = nullptr;
}

void open_page(stMobj* s) {
  stMTopRT& w = *work_of(s);
  switch (w.cursor) {
    case MTOPRT_GARAGE:
      // Set before the garage page is created and cleared in __MTopRT_Play once the page has
      // ended.
      mtoprt_garage_mech = M_RKp[0];
      DF_MVIEW_MotionStart(MViewp, VIEW_GARAGE);
      w.child = DF_MGARAGE_NewSystem(s, 0, 0, 0);
      w.page = 0;
      break;
    case MTOPRT_TRAINING:
      MTrainingTop_NewSystem();
    case MTOPRT_ARENA:
      w.child = MArenaTop_NewSystem(s);
      w.page = 0;
      break;
    default:
      g_gamedata[0].totalPoint = MUtil_GetTotalPoint();
      DF_MVIEW_MotionStart(MViewp, VIEW_SYSTEM);
      // The system page is handed the base and system units of this menu, which stay owned here
      // and are deleted in leave.
      w.child = DF_MSYS_NewSystem(s, 0, 0, w.base, w.system);
      break;
  }
}

// Cross on a page; false while it must wait.
void confirm(stMobj* s) {
  stMTopRT& w = *work_of(s);
  // A press while either unit is still moving is dropped, not remembered.
  if (MUnitTopTraining_IsMove(w.training) || MUnitTopSystem_IsMove(w.system)) return;
  switch (w.cursor) {
    case MTOPRT_ARENA:
      // The arena needs a mech that passes the compose check. Otherwise a dialog opens and the
      // phase stays on choosing.
      if (!DF_M_RK_CheckCompose(0, PlayerInfo_GetCurrentRkNo(0))) {
        DF_MDIALOG_Open(1, DF_MSTR_GetInfo(MenuMng.language, 1, MSG_INCOMPLETE), nullptr, 0, 0, 0, 0, 0);
        return;
      }
      break;
    case MTOPRT_GARAGE: {
      const stMenuRK* m = top_mech();
      // The garage shows the loaded mech, so the press has no effect until its pose is set.
      if (!m || !(m->flags & M_RK_POSE_SET)) {
        MenuMng.modelReadBusy = 0;
        return;
      }
      break;
    }
    case MTOPRT_SYSTEM:
      release_mech();
      break;
    default:
      break;
  }
  voice(SE_DECIDE);
  w.phase = MTOPRT_OPEN;
  s->counter = 0;
  mtoprt_page_fade_out(s, 23, 9);
}

void choose(stMobj* s) {
  stMTopRT& w = *work_of(s);
  if (s->state == MOBJ_FADE_IN && ++s->counter >= WAIT_FRAMES) s->state = MOBJ_STABLE;
  if (MUnitTopSystem_IsMove(w.system)) return;
  // On the first visit input is held back for 29 frames. The 30th call the dialog function, marks
  // the visit in the game data and carries on, so later visits skip this block.
  if (!g_gamedata[0].topVisited) {
    if (w.firstVisitStep == 0) w.firstVisitStep = 1;
    if (w.firstVisitStep == 1) {
      if (++w.firstVisitCount < FIRST_VISIT_FRAMES) return;
      DF_MDIALOG_SetBtnOff(0);
      w.firstVisitStep = 255;
      g_gamedata[0].topVisited = 1;
    }
  }
  // An open dialog or key guide keeps the input to itself; the cursor must not move beneath it.
  if (DF_MDIALOG_IsPlay() || MenuKeyGuide_IsShown()) return;
  if (pressed(MPAD_START)) {
    MenuKeyGuide_Show(KEY_GUIDE_PAGE);
    return;
  }
  if (repeat(MPAD_DOWN)) {
    voice(SE_MOVE);
    const int old = w.cursor;
    w.cursor = uint8_t((w.cursor + 1) % MTOPRT_ENTRIES);
    __MTopRT_ChangeCursor(s, w.cursor, old);
  }
  if (repeat(MPAD_UP)) {
    voice(SE_MOVE);
    const int old = w.cursor;
    // Adding the entry count first keeps the value positive: from 0 it gives 3, where a plain -1
    // would end up as 255 in the byte.
    w.cursor = uint8_t((w.cursor + MTOPRT_ENTRIES - 1) % MTOPRT_ENTRIES);
    __MTopRT_ChangeCursor(s, w.cursor, old);
  }
  // Cross is ignored on the training entry, so confirm is not reached with that cursor.
  if (pressed(MPAD_CROSS) && w.cursor != MTOPRT_TRAINING) confirm(s);
}

}  // namespace

gptr<stMenuRK> mtoprt_garage_mech;

// The first half holds what runs when an entry gains the cursor, the second what runs when it
// loses it. Both halves must follow the order of the cursor values, because __MTopRT_ChangeCursor
// indexes with them directly.
MTopRTPageFn* const MTopRT_PageFadeTbl[2 * MTOPRT_ENTRIES] = {
    page_garage_in,  page_training_in,  page_arena_in,  page_system_in,
    page_garage_out, page_training_out, page_arena_out, page_system_out,
};

stMobj* MTopRT_NewSystem(stMobj* parent, int page) {
  stMobj* s = DF_MOBJ_GetNewObject(parent);
  if (!s) return nullptr;
  std::memset(s->work, 0, sizeof(stMTopRT));
  stMTopRT& w = *work_of(s);
  w.page = page;
  // Starts hidden, so the titles appear by fading in, or not at all when a page is opened at once.
  w.fade = LOW;
  s->kind = MOBJ_SCREEN;
  s->state = MOBJ_FADE_IN;
  s->counter = 0;
  s->play = __MTopRT_Play;
  s->draw = __MTopRT_Draw;
  s->packet = __MTopRT_Pkt;
  DF_MBACK_PushSceneLabel(1);
  w.base = MUnitTopBase_NewSystem(s, 1);
  w.training = MUnitTopTraining_NewSystem(s);
  w.system = MUnitTopSystem_NewSystem(s, 1, 0);
  w.arena = MUnitTopArena_NewSystem(s);
  new_models(w);
  // State 4 lies in the range that closes the menu, so left in place it would suppress the entry
  // help and make the first finished page leave.
  if (MenuMng.exitState == 4) MenuMng.exitState = 0;
  if (page != 1 && page != 5) {
    DF_MENU_SetFadeOut(0);
    DF_MVIEW_MotionStart(MViewp, VIEW_TOP);
    DF_MBGUIDE_Show();
    DF_MBACK_SetFadeInQV();
    help_fade_in();
    Game_SetBgmVolume(0, Game_GetOptionValue(0, 1));
    Game_SetSeVolume(0, Game_GetOptionValue(0, 6));
    g_menuSnd.bgm_play();
  }
  DF_MGARAGE_SetMissionRk(0);
  switch (page) {
    // Pages 1, 3 and 5 skip choosing: the cursor is set to the matching entry and the phase starts
    // at opening, so __MTopRT_Play creates the page after the usual wait.
    case 1:
    case 3:
    case 5:
      w.phase = MTOPRT_OPEN;
      w.cursor = page == 1 ? MTOPRT_ARENA : page == 3 ? MTOPRT_GARAGE : MTOPRT_TRAINING;
      s->counter = 0;
      mtoprt_page_fade_out(s, 23, 9);
      if (page == 3) DF_MENU_SetFadeIn(6);
      break;
    default:
      load_mech(true);
      w.phase = MTOPRT_CHOOSE;
      s->state = MOBJ_FADE_IN;
      s->counter = 0;
      __MTopRT_FadeInItem(s, 1);
      DF_MENU_SetFadeIn(6);
      break;
  }
  return s;
}

// Choosing leads to opening, which gives the units seven frames to fade before the page is
// created. Running then waits for the page to finish, and its exit state decides between choosing
// again and leaving. The models' fade and highlights are stepped afterwards whatever the phase,
// except on the frame that leaves.
void __MTopRT_Play(stMobj* s) {
  stMTopRT& w = *work_of(s);
  switch (w.phase) {
    case MTOPRT_CHOOSE:
      choose(s);
      break;
    case MTOPRT_OPEN:
      if (++s->counter < WAIT_FRAMES) break;
      w.phase = MTOPRT_RUN;
      s->state = 3;
      open_page(s);
      break;
    case MTOPRT_RUN: {
      stMobj* c = w.child;
      // A null child counts as finished, so a page that could not be created falls through to the
      // exit handling and does not stall the menu.
      if (c && c->state != MOBJ_FINISHED) break;
      // The view must also have come to rest before the page is removed.
      if (!DF_MVIEW_MotionSync(MViewp)) break;
      if (c) MobjRequestDelete(c);
      w.child = nullptr;
      mtoprt_garage_mech = nullptr;
      if (exit_leaves()) {
        DF_MBACK_PushSceneLabel(0);
        w.phase = MTOPRT_LEAVE;
        s->counter = 0;
        mtoprt_page_fade_out(s, 13, 13);
      } else {
        come_back(s);
      }
      break;
    }
    case MTOPRT_LEAVE:
      // After leave the models are gone and play is null, so the fade step below is skipped.
      if (++s->counter < WAIT_FRAMES) break;
      leave(s);
      return;
    default:
      break;
  }
  // From 0.01 the fade reaches 1 in five frames: 0.21, 0.41, 0.61, 0.81, then 1.01 cut to 1. Going
  // down, a value below zero is put back to the resting 0.01.
  if (w.fadingOut) {
    w.fade -= STEP;
    if (w.fade < 0.0f) w.fade = LOW;
  } else {
    w.fade += STEP;
    if (w.fade > 1.0f) w.fade = 1.0f;
  }
  if (w.fade <= LOW) return;
  for (const gptr<_stMModel>& m : w.model)
    if (m) DF_MMODEL_Play(m);
  for (int i = 0; i < MTOPRT_ENTRIES; ++i) {
    // Each entry has its own highlight level, so after a cursor move the old one sinks while the
    // new one rises.
    float& h = w.highlight[i];
    if (i == w.cursor) {
      h += STEP;
      if (h > 1.0f) h = 1.0f;
    } else {
      h -= STEP;
      if (h < 0.0f) h = LOW;
    }
  }
}

// Empty because the models are sent from __MTopRT_Pkt.
void __MTopRT_Draw(stMobj*) {}

void __MTopRT_Pkt(stMobj* s) {
  stMTopRT& w = *work_of(s);
  if (w.fade <= LOW || !MPktCurrentp) return;
  // FLUSHA makes the VIF wait for running VU1 work and GIF transfers to end before the model data
  // follows.
  void* p = DF_MPKT_MakeVIFCode(MPktCurrentp, 0, 0, 0, 0x13000000);  // FLUSHA
  for (int i = 0; i < MTOPRT_ENTRIES; ++i) {
    _stMModel* title = w.model[i];
    _stMModel* high = w.model[MTOPRT_ENTRIES + i];
    const float h = w.highlight[i];
    if (title) {
      title->pos[2] = -h;
      // The 0.01 is added before scaling, so a full fade gives 129, which still fits the byte. A
      // highlight multiplies its level by the page fade and so disappears with the titles.
      DF_MMODEL_SetVertColor(title, 0, 0x00808080u | uint32_t(uint8_t(int((w.fade + LOW) * 128.0f))) << 24);
    }
    if (high) {
      high->pos[2] = -h;
      DF_MMODEL_SetVertColor(high, 0, 0x00808080u | uint32_t(uint8_t(int((h * w.fade + LOW) * 128.0f))) << 24);
    }
  }
  // Each call returns where the next packet begins. Titles go first and highlights after them, and
  // the final position must be stored back or later packets would overwrite these.
  for (int i = 0; i < MTOPRT_ENTRIES; ++i)
    if (_stMModel* m = w.model[i]) p = DF_MMODEL_MakeVu1PacketRK(p, m, nullptr, LIGHT_SET);
  for (int i = 0; i < MTOPRT_ENTRIES; ++i)
    if (_stMModel* m = w.model[MTOPRT_ENTRIES + i]; m && w.highlight[i] > LOW)
      p = DF_MMODEL_MakeVu1PacketRK(p, m, nullptr, LIGHT_SET);
  MPktCurrentp = p;
}

// The system entry uses code a for its unit and the base; the others use b for both. With 23 and 9
// the arena gets 9 twice and the system 23 twice. The garage fades just the base.
void mtoprt_page_fade_out(stMobj* s, int a, int b) {
  stMTopRT& w = *work_of(s);
  switch (w.cursor) {
    case MTOPRT_TRAINING:
      MUnitTopTraining_FadeOutStart(w.training, b);
      break;
    case MTOPRT_ARENA:
      MUnitTopArena_FadeOutStart(w.arena, b);
      break;
    case MTOPRT_SYSTEM:
      MUnitTopSystem_FadeOutStart(w.system, a);
      b = a;
      break;
    default:
      break;
  }
  MUnitTopBase_FadeOutStart(w.base, b);
  w.fadingOut = 1;
  base_frame(w);
  help_entry(w);
}

void __MTopRT_FadeInItem(stMobj* s, int code) {
  stMTopRT& w = *work_of(s);
  DF_MVIEW_MotionStart(MViewp, VIEW_TOP);
  DF_MBGUIDE_Show();
  DF_MBACK_SetFadeInQV();
  help_fade_in();
  base_frame(w);
  help_entry(w);
  switch (w.cursor) {
    case MTOPRT_GARAGE:
      show_mech_name(w);
      break;
    case MTOPRT_TRAINING:
      MUnitTopTraining_FadeInStart(w.training, code);
      break;
    case MTOPRT_ARENA:
      MUnitTopArena_FadeInStart(w.arena, code);
      break;
    default:
      // Coming back from a page passes 5, which the system unit takes as 25, while the base below
      // still gets 5.
      MUnitTopSystem_FadeInStart(w.system, code == 5 ? 25 : code);
      break;
  }
  MUnitTopBase_FadeInStart(w.base, code, w.cursor == MTOPRT_GARAGE ? 2 : 1);
  w.fadingOut = 0;
}

// The caller must already have stored the new cursor, since base_frame reads it from the work
// area. Moving from 0 to 1 runs table entries 1 and 4.
void __MTopRT_ChangeCursor(stMobj* s, int now, int old) {
  stMTopRT& w = *work_of(s);
  MTopRT_PageFadeTbl[now & 3](s);
  MTopRT_PageFadeTbl[MTOPRT_ENTRIES + (old & 3)](s);
  base_frame(w);
  if (w.page == 0 && !exit_leaves())
    DF_M1HELP_SetString(DF_MSTR_GetInfo(MenuMng.language, 1, uint32_t(HELP_ENTRY + now)));
}
