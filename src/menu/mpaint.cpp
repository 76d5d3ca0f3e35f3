// The paint screen: top level, the colour and emblem levels, their label rows and the children.
#include "src/menu/mpaint.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "src/lib/cdvd.h"
#include "src/lib/file.h"
#include "src/lib/layout.h"
#include "src/menu/m1help.h"
#include "src/menu/m_rk.h"
#include "src/menu/mback.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mbguide.h"
#include "src/menu/mcolor.h"
#include "src/menu/mdata.h"
#include "src/menu/mdialog.h"
#include "src/menu/mdraw.h"
#include "src/menu/menu.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mstr.h"
#include "src/menu/mview.h"
#include "src/menu/mwepcolor1.h"
#include "src/menu/unitsprite.h"

// Order matters: labels_make takes one plate name per row, then one mark per row, then one string
// per row, and cursor_name reads the last entry. A row added to one group needs its partner in the
// other two.
const char* const sGaragePaint3Layout[10] = {"ita_paint0", "ita_paint1", "ita_paint2", "mark0",   "mark1",
                                             "mark2",      "string0",    "string1",    "string2", "cursor"};
const char* const sGaragePaint2Layout[7] = {"ita_paint0", "ita_paint1", "mark0", "mark1", "string0", "string1",
                                            "cursor"};

namespace {

constexpr int LAYOUT_THREE = 1115, LAYOUT_TWO = 1114;
constexpr int CAMERA_MOTION = 33;
constexpr int LABEL_TOP = 35, LABEL_COLOURS = 37, LABEL_EMBLEM = 39;
constexpr int GUIDE_TOP = 25, GUIDE_COLOURS = 26, GUIDE_EMBLEM = 33;
constexpr int HELP_TOP = 100370, HELP_COLOURS = 103700, HELP_EMBLEM = 100365;
constexpr int MSG_NO_WEAPON = 200143, MSG_PART_MISSING = 200112;
constexpr int SLIDE = 320, SLIDE_STEPS = 8, CURSOR_FADE = 6, SUB_WAIT = 15;
constexpr uint32_t LABEL_COLOUR = 0x80808080u;
constexpr uint8_t EQ_MANDATORY_MISSING = 0x10;
constexpr int SND_MOVE = 1001, SND_DECIDE = 1002, SND_BACK = 1003;

// Label strings and the texture strings rendered once, by level.
constexpr uint32_t k_label_ids[3][3] = {{904010, 904011, 904012}, {904020, 904021, 904022}, {904030, 904031, 0}};
constexpr uint32_t k_tex_ids[3][3] = {{103837, 103839, 103836}, {103700, 103838, 103702}, {100365, 100366, 100367}};

stPaintSys* sys(stMobj* o) { return o->as<stPaintSys>(); }
stPaintSub* sub(stMobj* o) { return o->as<stPaintSub>(); }
stPaintLabels* lab(stMobj* o) { return o->as<stPaintLabels>(); }

void voice(int id) { g_menuSnd.voice_call(id, 127); }
bool pressed(int player, int button) { return MPad[player & 1].hold[button] == 1; }
// Bits follow the hold order, eight to a byte: MPAD_DOWN is 1, so byte 0 mask 2; MPAD_L1 is 8, so
// byte 1 mask 1.
bool repeat(int player, int button) { return MPad[player & 1].repeat[button / 8] & (1u << (button % 8)); }
// -1 for Up, 1 for Down (Up first), 0 for neither, with key repeat.
int up_down(int player) { return repeat(player, MPAD_UP) ? -1 : repeat(player, MPAD_DOWN) ? 1 : 0; }
const char* info_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 0, uint32_t(id)); }

stMenuRK* current_mech(int player) { return M_RKp[M_RK_SLOTS * (player & 1)]; }

// ---- label rows ----

void labels_play_in(stMobj* t);
void labels_play(stMobj* t);
void labels_play_out(stMobj* t);

// Applies the row offsets. Sprites take the offset alone, while a string takes a full x, so the x
// from the layout is kept in stringX and added. Plate i and mark i + rows move together; pieces
// that could not be made are skipped.
void place_rows(stPaintLabels* L) {
  for (int i = 0; i < L->rows; ++i) {
    const stMenuIVec2 at{L->offset[i], 0};
    for (int k : {i, i + L->rows})
      if (stMobj* s = L->sprite[k]) UnitSprite_SetPosition(s, &at);
    if (stMobj* s = L->string[i]) DF_MOBJ_SetStringPos(s, L->stringX[i] + L->offset[i], s->as<stMobjString>()->y);
  }
}

// One frame of the slide: the first row moves by the eased step, each other row takes the offset
// the row above had the frame before, so that row k follows row 0 k frames late.
void slide(stPaintLabels* L, int distance, int limit) {
  int step = MoveMng_GetNextMoveValue(&L->move, distance, SLIDE_STEPS, 1);
  if (step == MOVEMNG_DONE) step = 0;
  L->offset[0] += step;
  if ((distance < 0 && L->offset[0] < limit) || (distance > 0 && L->offset[0] > limit)) L->offset[0] = limit;
  // The lower rows must read lastOffset before it is overwritten below. If row 0 has gone -320,
  // -250, -190 on successive frames, row 1 now gets -250 and row 2 gets -320.
  for (int i = 1; i < L->rows; ++i) L->offset[i] = L->lastOffset[i - 1];
  std::memcpy(L->lastOffset, L->offset, sizeof L->offset);
  place_rows(L);
  ++L->frame;
}

const char* cursor_name(const stPaintLabels* L) {
  return L->level == MPAINT_EMBLEM ? sGaragePaint2Layout[6] : sGaragePaint3Layout[9];
}
const _LO_HEADER* layout_of(const stPaintLabels* L) {
  return LAYOUT_GetLayoutData(L->level == MPAINT_EMBLEM ? LAYOUT_TWO : LAYOUT_THREE);
}

// Row 2 puts the cursor at y 112. shownRow is updated even when there is no cursor, so labels_play
// does not try again on the next frame.
void show_cursor(stPaintLabels* L) {
  if (stMobj* c = L->cursor) {
    const stMenuIVec2 at{0, L->cursorRow * MPAINT_ROW_STEP};
    UnitSprite_SetPosition(c, &at);
    DF_MOBJ_SetDrawEnable(c, 1);
    UnitSprite_SetFadeIn(c);
  }
  L->shownRow = L->cursorRow;
}

// The rows start with equal offsets, so comparing the last row with the first would end the slide
// at once; the frame count holds the test back until row 0 has had its eight steps. Setting slid
// is what lets the owner's fade-in move on to taking input.
void labels_play_in(stMobj* t) {
  stPaintLabels* L = lab(t);
  slide(L, SLIDE, 0);
  if (L->frame > SLIDE_STEPS && L->offset[L->rows - 1] == L->offset[0]) {
    show_cursor(L);
    L->slid = 1;
    t->state = MOBJ_STABLE;
    t->play = labels_play;
  }
}

// Waits for the fade to run: with the counter starting at 0, five calls return and the sixth
// deletes the cursor and then this helper.
void delete_cursor_later(stMobj* o) {
  if (++o->counter < CURSOR_FADE) return;
  if (stMobj* c = o->as<stPaintCursorDel>()->cursor) UnitSprite_Delete(c);
  MobjRequestDelete(o);
}

// mpaint_cursor_play: the old cursor fades and goes; a new blinking one fades in at the new row.
void labels_play(stMobj* t) {
  stPaintLabels* L = lab(t);
  if (L->cursorRow == L->shownRow) return;
  // L->cursor is about to be overwritten, so a helper object takes over the old cursor until its
  // fade is done. With no free object the old cursor goes at once, without waiting for the fade.
  if (stMobj* old = L->cursor) {
    UnitSprite_SetFadeOut(old);
    if (stMobj* del = DF_MOBJ_GetNewObject(t)) {
      del->as<stPaintCursorDel>()->cursor = old;
      del->play = delete_cursor_later;
    } else {
      UnitSprite_Delete(old);
    }
  }
  L->cursor = UnitSpriteBlink_New(t, layout_of(L), cursor_name(L));
  show_cursor(L);
}

void labels_delete(stPaintLabels* L) {
  for (auto& s : L->sprite)
    if (stMobj* o = s) UnitSprite_Delete(o);
  for (auto& s : L->string)
    if (stMobj* o = s) MobjRequestDelete(o);
  if (stMobj* c = L->cursor) UnitSprite_Delete(c);
}

// Mirrors labels_play_in. Once the last row has caught up with the first, the parts are deleted
// before the work is cleared, as the clearing loses the handles to them. The delete request is
// what labels_gone later sees.
void labels_play_out(stMobj* t) {
  stPaintLabels* L = lab(t);
  slide(L, -SLIDE, -SLIDE);
  if (L->frame >= SLIDE_STEPS && L->offset[L->rows - 1] == L->offset[0]) {
    labels_delete(L);
    std::memset(L, 0, sizeof *L);
    t->play = nullptr;
    t->state = MOBJ_FINISHED;
    MobjRequestDelete(t);
  }
}

// __MenuGaragePaint3LabelMake: the rows of a level placed off screen, sliding in from the left.
stMobj* labels_make(stMobj* parent, int level, int choice) {
  // A null result is allowed for: the fade-ins do not wait for it, labels_gone counts it as gone
  // and set_cursor ignores it, so the screen still runs without labels.
  stMobj* t = DF_MOBJ_GetNewObject(parent);
  if (!t) return nullptr;
  t->kind = MOBJ_SCREEN;
  t->state = MOBJ_FADE_IN;
  stPaintLabels* L = lab(t);
  L->level = uint8_t(level);
  L->rows = uint8_t(level == MPAINT_EMBLEM ? 2 : 3);
  const char* const* names = level == MPAINT_EMBLEM ? sGaragePaint2Layout : sGaragePaint3Layout;
  const _LO_HEADER* layout = layout_of(L);
  for (int k = 0; k < 2 * L->rows; ++k)
    if ((L->sprite[k] = UnitSprite_New(t, layout, names[k]))) UnitSprite_SetFadeIn(L->sprite[k]);
  for (int i = 0; i < L->rows; ++i) {
    stMobj* s = DF_MOBJ_NewStringFromLayoutName(t, 0, int(k_label_ids[level][i]), 0, layout, names[2 * L->rows + i],
                                                &LABEL_COLOUR, 0, 0);
    L->string[i] = s;
    if (s) {
      L->stringX[i] = s->as<stMobjString>()->x;
      DF_MOBJ_SetFadeIn(s);
    }
  }
  L->cursor = UnitSpriteBlink_New(t, layout, cursor_name(L));
  DF_MOBJ_SetDrawEnable(L->cursor, 0);
  // lastOffset starts off screen too, as the lower rows copy from it on the first frame of the
  // slide.
  for (int i = 0; i < L->rows; ++i) L->offset[i] = L->lastOffset[i] = -SLIDE;
  MoveMng_Init(&L->move);
  L->cursorRow = L->shownRow = int8_t(choice);
  place_rows(L);
  t->play = labels_play_in;
  return t;
}

// __MenuGarage_Paint3FadeOut: the rows slide back out and the object deletes itself.
void labels_fade_out(stMobj* t) {
  if (!t) return;
  stPaintLabels* L = lab(t);
  MoveMng_Init(&L->move);
  L->frame = 0;
  std::memcpy(L->lastOffset, L->offset, sizeof L->offset);
  if (stMobj* c = L->cursor) UnitSprite_SetFadeOut(c);
  for (auto& s : L->sprite)
    if (stMobj* o = s) UnitSprite_SetFadeOut(o);
  for (auto& s : L->string)
    if (stMobj* o = s) DF_MOBJ_SetFadeOut(o);
  t->state = MOBJ_FADE_OUT;
  t->play = labels_play_out;
}

bool labels_gone(stMobj* t) { return !t || !(t->flags & MOBJ_USED) || (t->flags & MOBJ_DELETE); }

void set_cursor(stMobj* labels, int row) {
  if (labels) lab(labels)->cursorRow = int8_t(row);
}

void render_texts(int level) {
  MenuUtil_RenderTexStringAll(k_tex_ids[level], 3);
}

// ---- the second levels ----

void __PlayPaintSubSystemFadeIn(stMobj* s);
void __PlayPaintSubSystem(stMobj* s);
void __PlayPaintSubSystemFadeOut(stMobj* s);
void __PlayPaintSubSystemDispatch(stMobj* s);

int sub_choices(const stPaintSub& S) { return S.kind == 0 ? 3 : 2; }
int sub_level(const stPaintSub& S) { return S.kind == 0 ? MPAINT_COLOURS : MPAINT_EMBLEM; }

void __DrawPaintSubSystem(stMobj* s) {
  stPaintSub& S = *sub(s);
  if (!S.relabel) return;
  render_texts(sub_level(S));
  S.relabel = 0;
}

// Step 0 waits and then makes the rows, step 1 waits until they have slid in. A new level,
// counting from 0, makes them on the 15th call; on return from a child the counter already stands
// at 15, so the first call does.
void __PlayPaintSubSystemFadeIn(stMobj* s) {
  stPaintSub& S = *sub(s);
  if (S.step == 0) {
    if (++S.counter < SUB_WAIT) return;
    S.labels = labels_make(s, sub_level(S), S.choice);
    DF_M1HELP_SetString(info_text(S.helpBase + S.choice));
    DF_M1HELP_FadeIn();
    S.step = 1;
    return;
  }
  stMobj* t = S.labels;
  if (t && !lab(t)->slid) return;
  s->state = MOBJ_STABLE;
  s->play = __PlayPaintSubSystem;
}

void __SetPaintSubSystemFadeOut(stMobj* s, int decided) {
  stPaintSub& S = *sub(s);
  S.decided = uint8_t(decided);
  labels_fade_out(S.labels);
  DF_M1HELP_FadeOut();
  s->state = MOBJ_FADE_OUT;
  s->play = __PlayPaintSubSystemFadeOut;
}

void __PlayPaintSubSystem(stMobj* s) {
  stPaintSub& S = *sub(s);
  const int p = S.player;
  // The key guide gets the input first. After that Circle is tested before Cross, so going back
  // wins when both are pressed on the same frame, and a direction counts when neither is.
  if (MenuKeyGuide_TakeInput(p, S.kind == 0 ? GUIDE_COLOURS : GUIDE_EMBLEM)) return;
  const int n = sub_choices(S);
  if (pressed(p, MPAD_CIRCLE)) {
    voice(SND_BACK);
    __SetPaintSubSystemFadeOut(s, 0);
    return;
  }
  if (pressed(p, MPAD_CROSS)) {
    voice(SND_DECIDE);
    __SetPaintSubSystemFadeOut(s, 1);
    return;
  }
  const int step = up_down(p);
  if (!step) return;
  voice(SND_MOVE);
  // Adding n keeps the left side of % from going negative: Up from choice 0 of 3 gives (0 + 3 - 1)
  // % 3 = 2, the last row.
  S.choice = int8_t((S.choice + n + step) % n);
  DF_M1HELP_ChangeString(info_text(S.helpBase + S.choice));
  set_cursor(S.labels, S.choice);
}

stMobj* open_chosen(stMobj* s) {
  stPaintSub& S = *sub(s);
  stMenuRK* m = S.mech;
  // The two edit choices open the same screen and differ in one argument. S.mech is handed on as
  // it came, so null still means the player's current mech.
  if (S.kind == 0) {
    switch (S.choice) {
      case 0: return DF_MCOLOR_NewSmplColSystem(s, S.player, m);
      case 1: return DF_MCOLOR_NewEditColSystem(s, S.player, 0, m);
      default: return DF_MCOLOR_NewEditColSystem(s, S.player, 1, m);
    }
  }
  return S.choice == 0 ? DF_MSEMB_NewSystem(s, S.player, m) : DF_MEMBE_NewSystem(s, S.player, m);
}

void __PlayPaintSubSystemFadeOut(stMobj* s) {
  stPaintSub& S = *sub(s);
  // Nothing follows until the rows are gone and the camera motion has ended. A cancel pops the
  // scene label pushed in __NewPaintSubSystem; a decision leaves it, since this level comes back
  // after the child.
  if (!labels_gone(S.labels) || !DF_MVIEW_MotionSync(MViewp)) return;
  S.labels = nullptr;
  if (!S.decided) {
    DF_MBACK_PopSceneLabel();
    DF_MOBJ_Finish(s);
    return;
  }
  S.child = open_chosen(s);
  if (!S.child) std::fprintf(stderr, "mpaint: the screen of choice %d could not be made (object pool full)\n", S.choice);
  s->state = 3;
  s->play = __PlayPaintSubSystemDispatch;
}

// A child that could not be made is treated like one that has finished, so the level simply comes
// back. choice is left alone, which puts the cursor on the row it was on.
void __PlayPaintSubSystemDispatch(stMobj* s) {
  stPaintSub& S = *sub(s);
  stMobj* c = S.child;
  if (c && c->state != MOBJ_FINISHED) return;
  if (c) MobjRequestDelete(c);
  S.child = nullptr;
  S.step = 0;
  S.counter = SUB_WAIT;
  S.relabel = 1;
  s->state = MOBJ_FADE_IN;
  s->play = __PlayPaintSubSystemFadeIn;
}

stMobj* __NewPaintSubSystem(stMobj* parent, int player, stMenuRK* mech, int kind) {
  stMobj* s = DF_MOBJ_GetNewObject(parent);
  if (!s) return nullptr;
  s->kind = MOBJ_SCREEN;
  s->state = MOBJ_FADE_IN;
  stPaintSub& S = *sub(s);
  S.mech = mech;
  S.kind = uint8_t(kind);
  S.player = uint8_t(player);
  S.helpBase = kind == 0 ? HELP_COLOURS : HELP_EMBLEM;
  S.relabel = 1;
  DF_MBACK_PushSceneLabel(kind == 0 ? LABEL_COLOURS : LABEL_EMBLEM);
  s->play = __PlayPaintSubSystemFadeIn;
  s->draw = __DrawPaintSubSystem;
  return s;
}

// ---- the top level ----

void __PlayPaintSystemFadeIn(stMobj* g);
void __PlayPaintSystem(stMobj* g);
void __PlayPaintSystemDispatch(stMobj* g);
void __PlayPaintSystemFadeOut(stMobj* g);

uint8_t* arena_end() { return MenuBuffTopp.get() + (MenuBuffSize > 0 ? MenuBuffSize : 0); }

bool model_queue_idle() { return !MenuMng.modelReadBusy && !File_IsAsyncBusy() && Cdvd_CdSync() != 1; }

void __DrawPaintSystem(stMobj* g) {
  stPaintSys& G = *sys(g);
  if (!G.relabel) return;
  render_texts(MPAINT_TOP);
  G.relabel = 0;
}

// Reads file 3005 raw at the work pointer (aligned to 64) without waiting.
void start_read(stPaintSys& G) {
  // Saved before the alignment, so that leaving the screen gives back the padding as well as the
  // block.
  G.savedWorkp = MenuWorkp;
  uint8_t* at = reinterpret_cast<uint8_t*>(DF_MFUNC_Aligned(reinterpret_cast<uintptr_t>(MenuWorkp.get()), 64));
  MenuWorkp = at;
  // An aligned address at or past the end gives 0 room instead of wrapping to a huge unsigned
  // value.
  const uint32_t room = at < arena_end() ? uint32_t(arena_end() - at) : 0;
  if (Cdvd_GetSizeByte(MPAINT_FILE) < 0 || !File_ReadFit(MPAINT_FILE, at, room, 0))
    std::fprintf(stderr, "mpaint: file %d could not be read; its block stays empty\n", MPAINT_FILE);
}

// Relocates the block read and moves the work pointer past it; a block that did not arrive or
// whose size word does not fit the file stays an empty header.
void take_block() {
  uint8_t* at = MenuWorkp;
  MDataHead* h = reinterpret_cast<MDataHead*>(at);
  const int64_t file = Cdvd_GetSizeByte(MPAINT_FILE);
  // The read result is tested first, so size is looked at when the read succeeded and the file can
  // hold a header. After a failure the zeroed header still takes up its own space.
  if (!File_GetResult() || file < int64_t(sizeof(MDataHead)) || h->size < int32_t(sizeof(MDataHead)) ||
      h->size > file) {
    std::memset(h, 0, sizeof *h);
    MenuWorkp = at + sizeof(MDataHead);
    return;
  }
  const int64_t n = DF_MDATA_Remap(at);
  MenuWorkp = at + (n < int64_t(sizeof(MDataHead)) ? int64_t(sizeof(MDataHead)) : n > file ? file : n);
}

// Steps 0 and 1 wait for earlier reads and then for this one; step 2 counts to 30 by twos, and
// step 3 waits for the rows. From 0 the rows come on the 15th call. A return from a sub-screen
// enters at step 2 with 15, so they come on the 8th, when the counter is 31, and the file is not
// read twice.
void __PlayPaintSystemFadeIn(stMobj* g) {
  stPaintSys& G = *sys(g);
  switch (G.step) {
    case 0:
      if (!model_queue_idle()) return;
      start_read(G);
      G.step = 1;
      return;
    case 1:
      if (File_IsAsyncBusy() || Cdvd_CdSync() == 1) return;
      take_block();
      G.counter = 0;
      G.step = 2;
      return;
    case 2:
      G.counter += 2;
      if (G.counter < MPAINT_LABEL_COUNT) return;
      G.labels = labels_make(g, MPAINT_TOP, G.choice);
      DF_M1HELP_SetString(info_text(HELP_TOP + G.choice));
      DF_M1HELP_FadeIn();
      G.step = 3;
      return;
    default: {
      stMobj* t = G.labels;
      if (t && !lab(t)->slid) return;
      g->state = MOBJ_STABLE;
      g->play = __PlayPaintSystem;
      return;
    }
  }
}

// mpaint_sys_fade_out
void mpaint_sys_fade_out(stMobj* g) {
  // Runs both on leaving and on opening a sub-screen, so G.sub must be set before the call. The
  // help stays up when the weapon colour screen follows.
  stPaintSys& G = *sys(g);
  labels_fade_out(G.labels);
  const bool weapons = G.sub && G.choice == 2;
  if (!weapons) DF_M1HELP_FadeOut();
  if (!G.sub && !G.mech) DF_MBGUIDE_Change();
  DF_MVIEW_MotionStart(MViewp, CAMERA_MOTION);
  g->state = MOBJ_FADE_OUT;
  g->play = __PlayPaintSystemFadeOut;
}

void refuse(stMobj* g, int id) {
  DF_MDIALOG_Open(1, DF_MSTR_GetInfo(MenuMng.language, 1, uint32_t(id)), nullptr, 0, 0, 0, 1, 0);
  sys(g)->dialog = 1;
  g->state = 3;
  g->play = __PlayPaintSystemDispatch;
}

void __PlayPaintSystem(stMobj* g) {
  stPaintSys& G = *sys(g);
  const int p = G.player;
  if (MenuKeyGuide_TakeInput(p, GUIDE_TOP)) return;
  if (pressed(p, MPAD_CIRCLE)) {
    voice(SND_BACK);
    mpaint_sys_fade_out(g);
    return;
  }
  if (pressed(p, MPAD_CROSS)) {
    voice(SND_DECIDE);
    stMenuRK* m = G.mech ? G.mech.get() : current_mech(p);
    if (G.choice == 2) {
      if (!DF_M_RK_IsEquipColorChangableWep(m)) return refuse(g, MSG_NO_WEAPON);
      // Weapon colours always edit the player's current mech.
      G.sub = MenuWepColorSelPos_New(g, current_mech(p), p);
    } else {
      // The colour level is refused when the mech's flags report a mandatory part missing; with no
      // mech at all the test is passed over.
      if (G.choice == 0 && m && (m->eqFlags & EQ_MANDATORY_MISSING)) return refuse(g, MSG_PART_MISSING);
      G.sub = __NewPaintSubSystem(g, p, G.mech, G.choice);
    }
    if (!G.sub) std::fprintf(stderr, "mpaint: the screen of choice %d could not be made (object pool full)\n", G.choice);
    mpaint_sys_fade_out(g);
    return;
  }
  const int step = up_down(p);
  if (!step) return;
  voice(SND_MOVE);
  G.choice = int8_t((G.choice + 3 + step) % 3);
  DF_M1HELP_ChangeString(info_text(HELP_TOP + G.choice));
  set_cursor(G.labels, G.choice);
}

// G.sub decides what follows the fade: with a sub-screen the object waits for it, without one the
// screen ends.
void __PlayPaintSystemFadeOut(stMobj* g) {
  stPaintSys& G = *sys(g);
  if (!labels_gone(G.labels) || !DF_MVIEW_MotionSync(MViewp)) return;
  G.labels = nullptr;
  if (G.sub) {
    g->state = 3;
    g->play = __PlayPaintSystemDispatch;
    return;
  }
  DF_MBACK_PopSceneLabel();
  // Gives back the memory of file 3005 together with whatever was taken above it, so no sub-screen
  // may still be using it.
  MenuWorkp = G.savedWorkp;
  DF_MOBJ_Finish(g);
}

// Serves two waits. After a refusal the rows are still in place, so input resumes directly; after
// a sub-screen they are gone, so the fade-in runs again from step 2 with the texture strings
// rendered anew.
void __PlayPaintSystemDispatch(stMobj* g) {
  stPaintSys& G = *sys(g);
  if (G.dialog) {
    if (!(DF_MDIALOG_Sync() & MDLG_CLOSED)) return;
    G.dialog = 0;
    g->state = MOBJ_STABLE;
    g->play = __PlayPaintSystem;
    return;
  }
  stMobj* c = G.sub;
  if (c && c->state != MOBJ_FINISHED) return;
  if (c) MobjRequestDelete(c);
  G.sub = nullptr;
  G.step = 2;
  G.counter = MPAINT_RELABEL_COUNT;
  G.relabel = 1;
  DF_MVIEW_MotionStart(MViewp, CAMERA_MOTION);
  g->state = MOBJ_FADE_IN;
  g->play = __PlayPaintSystemFadeIn;
}

}  // namespace

stMobj* DF_MPAINT_NewSystem(stMobj* parent, int player, void* mech) {
  stMobj* g = DF_MOBJ_GetNewObject(parent);
  if (!g) return nullptr;
  g->kind = MOBJ_SCREEN;
  g->state = MOBJ_FADE_IN;
  stPaintSys& G = *sys(g);
  G.player = uint8_t(player & 1);
  G.mech = static_cast<stMenuRK*>(mech);
  G.savedWorkp = MenuWorkp;
  G.relabel = 1;
  // Opened for the current mech, the screen keeps slot 0 and fades out the player's other slots.
  if (!mech)
    for (int k = 1; k < M_RK_SLOTS; ++k)
      if (stMenuRK* m = M_RKp[M_RK_SLOTS * G.player + k]) DF_M_RK_SetFadeOut(m, 5, 0.0f);
  DF_MBGUIDE_Change();
  DF_MVIEW_MotionStart(MViewp, CAMERA_MOTION);
  DF_MBACK_PushSceneLabel(LABEL_TOP);
  g->play = __PlayPaintSystemFadeIn;
  g->draw = __DrawPaintSystem;
  return g;
}
