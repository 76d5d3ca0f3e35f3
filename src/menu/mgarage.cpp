// The garage top screen: turntable, item column, entry checks, children, test run and leaving.
#include "src/menu/mgarage.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "runtime/boot/hooks.h"
#include "src/lib/cdvd.h"
#include "src/lib/layout.h"
#include "src/main/gamedata.h"
#include "src/main/playerinfo.h"
#include "src/main/sortie.h"
#include "src/menu/m1help.h"
#include "src/menu/m_rk.h"
#include "src/menu/mback.h"
#include "src/menu/mbguide.h"
#include "src/menu/mdialog.h"
#include "src/menu/mdraw.h"
#include "src/menu/menu.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mhelp.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mpart.h"
#include "src/menu/mstr.h"
#include "src/menu/mview.h"
#include "src/menu/mvs.h"
#include "src/menu/unitsprite.h"

const uint32_t mgarage_draw_strid[MGARAGE_CAPTIONS] = {103831, 103852, 103834, 103833,
                                                       103835, 103845, 103842, 103848};
// Seven boards, seven marks, seven strings, then the cursor. The code finds them by arithmetic
// (the mark of item i at i + 7, its string at i + 14), so the order of the groups must not change.
const char* const sGarageTopLayout[3 * MGARAGE_ITEMS + 1] = {
    "ita_garage0",  "ita_garage1",  "ita_garage2",  "ita_garage3",  "ita_garage4",  "ita_garage5",  "ita_garage6",
    "mark0",        "mark1",        "mark2",        "mark3",        "mark4",        "mark5",        "mark6",
    "string_menu0", "string_menu1", "string_menu2", "string_menu3", "string_menu4", "string_menu5", "string_menu6",
    "cursor"};
// Set by the last step of the leaving sequence and read by DF_MGARAGE_NewSystem, which then
// rebuilds the garage in the object passed as parent and clears the flag.
uint8_t f_versus_mcload;

namespace {

constexpr float k_pi = 3.14159265358979f;
constexpr int CAMERA_MOTION = 10;
constexpr int SCENE_LABEL = 30;
// The distance a row travels: offsets run from -SLIDE (out) to 0 (in place).
constexpr int SLIDE = 320;
constexpr int SLIDE_STEPS = 8;
constexpr int CURSOR_FADE = 6;
constexpr int STAND = 7;  // the stand operations take a 7.0 they never read
constexpr uint32_t LABEL_COLOUR = 0x80808080u;
constexpr uint32_t DIMMED = 0x40404040u;

// Sounds.
constexpr int SND_MOVE = 1001, SND_DECIDE = 1002, SND_BACK = 1003, SND_TURN = 1006;

// These view an object's work area as the given type without checking, so each must be used only
// on the object that was set up with it.
stGarageSys* sys(stMobj* g) { return g->as<stGarageSys>(); }
stGarageSub* sub(stMobj* s) { return s->as<stGarageSub>(); }
stGarageTop* top(stMobj* t) { return t->as<stGarageTop>(); }

void voice(int id) { g_menuSnd.voice_call(id, 127); }
const stMPad& pad(int player) { return MPad[player & 1]; }
// A hold value of 1 counts as a fresh press, while held accepts any value but 0.
bool pressed(int player, int button) { return pad(player).hold[button] == 1; }
// The repeat flags are packed eight buttons to a byte: button 11 is bit 3 of byte 1.
bool repeat(int player, int button) { return pad(player).repeat[button / 8] & (1u << (button % 8)); }
bool held(int player, int button) { return pad(player).hold[button] != 0; }

// The shown slot's byte lies at index 32 of reserved4C for player 0 and 16 further on for player
// 1.
uint8_t& shown_byte(int player) { return MenuMng.reserved4C[0x6C - 0x4C + 16 * (player & 1)]; }
uint8_t& garage_player_byte() { return MenuMng.reserved94[0x97 - 0x94]; }

// k is the place on the turntable, not the slot number: place 0 is treated as the shown mech, and
// DF_M_RK_Select is called whenever another slot comes to the front. The pointer can be null, so
// it is tested before use.
stMenuRK* mech_of(int player, int k) { return M_RKp[M_RK_SLOTS * (player & 1) + k]; }

// A slot a card may have stored: anything outside 0-2 is slot 0.
int checked_slot(int slot, int player, const char* what) {
  if (slot >= 0 && slot < M_RK_SLOTS) return slot;
  std::fprintf(stderr, "mgarage: %s slot %d of player %d is outside 0-2, slot 0 taken\n", what, slot, player);
  return 0;
}

// The menu's byte and the player info have to name the same slot, so both are written together.
void set_shown_slot(int player, int slot) {
  shown_byte(player) = uint8_t(slot);
  PlayerInfo_SetCurrentRkNo(player, slot);
}

int help_id(int mode, int item) { return (mode == 1 ? 904040 : 904000) + item; }
const char* info_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 0, uint32_t(id)); }

// A message of the garage: a dialog of kind with the text's info line.
void open_message(stMobj* g, int kind, int id, int cursor) {
  // The dialog flag makes __PlayGarageSysDispatch wait for the dialog to close; the caller still
  // has to switch play to a function that polls it.
  DF_MDIALOG_Open(kind, DF_MSTR_GetInfo(MenuMng.language, 1, uint32_t(id)), nullptr, 0, 0, 0, cursor, 0);
  sys(g)->dialog = 1;
}

// ---- the item column ----

void __MenuGarageTop_Init(stMobj* t);
void __MenuGarageTop_Play(stMobj* t);
void __MenuGarageTop_FadeOut(stMobj* t);
void __MenuGarageTop_DeleteCursor(stMobj* o);

// Board and mark sprites take the bare offset as their position, while a string takes its own
// layout x plus the offset.
void place_rows(stGarageTop* T) {
  for (int i = 0; i < MGARAGE_ITEMS; ++i) {
    const stMenuIVec2 at{T->offset[i], 0};
    for (int k : {i, i + MGARAGE_ITEMS})
      if (stMobj* s = T->sprite[k]) UnitSprite_SetPosition(s, &at);
    if (stMobj* s = T->string[i]) {
      stMobjString* ss = s->as<stMobjString>();
      DF_MOBJ_SetStringPos(s, T->stringX[i] + T->offset[i], ss->y);
    }
  }
}

// One frame of the slide: the first row moves, every other row takes the offset the row above
// had last frame, so the rows follow one another one frame apart.
void slide(stGarageTop* T, int distance, int limit) {
  int step = MoveMng_GetNextMoveValue(&T->move, distance, SLIDE_STEPS, 1);
  // The end marker is a large negative number and would throw the rows far off if it were added.
  if (step == MOVEMNG_DONE) step = 0;
  T->offset[0] += step;
  if (distance < 0 && T->offset[0] < limit) T->offset[0] = limit;
  if (distance > 0 && T->offset[0] > limit) T->offset[0] = limit;
  // The rows below read last frame's offsets, so the copy has to come after this loop. On the way
  // in row 0 goes -320, -209, -127 while row 1 is at -320, -320, -209. Row 0 arrives after 8
  // frames and row 6 after 14.
  for (int i = 1; i < MGARAGE_ITEMS; ++i) T->offset[i] = T->lastOffset[i - 1];
  std::memcpy(T->lastOffset, T->offset, sizeof T->offset);
  place_rows(T);
  ++T->frame;
}

void show_cursor_at(stGarageTop* T, int row) {
  if (stMobj* c = T->cursor) {
    const stMenuIVec2 at{0, row * MGARAGE_ROW_STEP};
    UnitSprite_SetPosition(c, &at);
    DF_MOBJ_SetDrawEnable(c, 1);
  }
  T->shownRow = int8_t(row);
}

void __MenuGarageTop_Init(stMobj* t) {
  stGarageTop* T = top(t);
  slide(T, SLIDE, 0);
  // The last row is the latest to arrive, so its offset decides. Setting slid is what lets the
  // sub-menu leave its fade-in and take input.
  if (T->frame >= SLIDE_STEPS + 1 && T->offset[MGARAGE_ITEMS - 1] == 0) {
    show_cursor_at(T, T->cursorRow);
    UnitSprite_SetFadeIn(T->cursor);
    T->slid = 1;
    t->play = __MenuGarageTop_Play;
  }
}

// Runs on a small helper object whose only task is to count out the fade of the old cursor, then
// delete the sprite and itself.
void __MenuGarageTop_DeleteCursor(stMobj* o) {
  if (++o->counter < CURSOR_FADE) return;
  if (stMobj* c = o->as<stGarageCursorDel>()->cursor) UnitSprite_Delete(c);
  MobjRequestDelete(o);
}

void __MenuGarageTop_Play(stMobj* t) {
  stGarageTop* T = top(t);
  // The sub-menu writes cursorRow; a difference from shownRow is the only signal that the cursor
  // has to move.
  if (T->cursorRow == T->shownRow) return;
  // The old cursor fades out and goes after its fade; a new one fades in at the new row.
  if (stMobj* old = T->cursor) {
    UnitSprite_SetFadeOut(old);
    if (stMobj* del = DF_MOBJ_GetNewObject(t)) {
      del->as<stGarageCursorDel>()->cursor = old;
      del->play = __MenuGarageTop_DeleteCursor;
    } else {
      // With no object left to count the fade, the old cursor is deleted at once so that it cannot
      // stay on screen.
      UnitSprite_Delete(old);
    }
  }
  T->cursor = UnitSpriteBlink_New(t, LAYOUT_GetLayoutData(MGARAGE_LAYOUT), sGarageTopLayout[3 * MGARAGE_ITEMS]);
  show_cursor_at(T, T->cursorRow);
  UnitSprite_SetFadeIn(T->cursor);
}

void delete_top_items(stGarageTop* T) {
  for (auto& s : T->sprite)
    if (stMobj* o = s) UnitSprite_Delete(o);
  for (auto& s : T->string)
    if (stMobj* o = s) MobjRequestDelete(o);
  if (stMobj* c = T->cursor) UnitSprite_Delete(c);
}

void __MenuGarageTop_FadeOut(stMobj* t) {
  stGarageTop* T = top(t);
  slide(T, -SLIDE, -SLIDE);
  if (T->frame >= SLIDE_STEPS && T->offset[MGARAGE_ITEMS - 1] <= -SLIDE) {
    delete_top_items(T);
    // Clears the sprite and string pointers, so nothing can reach the deleted objects through this
    // record.
    std::memset(T, 0, sizeof *T);
    MobjRequestDelete(t);
  }
}

void start_top_fade_out(stMobj* t) {
  stGarageTop* T = top(t);
  // The generator and frame count were used up by the slide in, so they start afresh. Copying the
  // present offsets makes the lower rows wait where they are until the row above has moved.
  MoveMng_Init(&T->move);
  T->frame = 0;
  std::memcpy(T->lastOffset, T->offset, sizeof T->offset);
  if (stMobj* c = T->cursor) UnitSprite_SetFadeOut(c);
  for (auto& s : T->sprite)
    if (stMobj* o = s) UnitSprite_SetFadeOut(o);
  for (auto& s : T->string)
    if (stMobj* o = s) DF_MOBJ_SetFadeOut(o);
  t->play = __MenuGarageTop_FadeOut;
}

stMobj* new_top_items(stMobj* parent, int mode, int cursor) {
  if (hook_garage_top_create_item) hook_garage_top_create_item(1);
  stMobj* t = DF_MOBJ_GetNewObject(parent);
  if (t) {
    t->kind = MOBJ_SCREEN;
    stGarageTop* T = top(t);
    const _LO_HEADER* layout = LAYOUT_GetLayoutData(MGARAGE_LAYOUT);
    for (int k = 0; k < 2 * MGARAGE_ITEMS; ++k) {
      T->sprite[k] = UnitSprite_New(t, layout, sGarageTopLayout[k]);
      if (stMobj* s = T->sprite[k]) UnitSprite_SetFadeIn(s);
    }
    for (int i = 0; i < MGARAGE_ITEMS; ++i) {
      stMobj* s = DF_MOBJ_NewStringFromLayoutName(t, 0, help_id(mode, i), 0, layout,
                                                  sGarageTopLayout[2 * MGARAGE_ITEMS + i], &LABEL_COLOUR, 0, 0);
      T->string[i] = s;
      if (s) {
        T->stringX[i] = s->as<stMobjString>()->x;
        DF_MOBJ_SetFadeIn(s);
      }
    }
    if (mode == 1) {
      // Paint and name entry cannot be used in the versus set-up.
      for (int i : {3, 5}) {
        if (stMobj* m = T->sprite[MGARAGE_ITEMS + i]) UnitSprite_SetMultiply(m, &DIMMED);
        if (stMobj* s = T->string[i]) DF_MOBJ_SetStringColor(s, &DIMMED);
      }
    }
    T->cursor = UnitSpriteBlink_New(t, layout, sGarageTopLayout[3 * MGARAGE_ITEMS]);
    if (stMobj* c = T->cursor) DF_MOBJ_SetDrawEnable(c, 0);
    // All rows are put out of view before the first frame, so they never show at their layout
    // positions. shownRow starts equal to cursorRow so that no second cursor is made once the
    // slide ends.
    for (int i = 0; i < MGARAGE_ITEMS; ++i) T->offset[i] = T->lastOffset[i] = -SLIDE;
    MoveMng_Init(&T->move);
    T->cursorRow = T->shownRow = int8_t(cursor);
    place_rows(T);
    t->play = __MenuGarageTop_Init;
  }
  if (hook_garage_top_create_item) hook_garage_top_create_item(0);
  return t;
}

// ---- the sub-menu ----

void __PlaySubSysDefFadeIn(stMobj* s);
void __PlaySubSysDef(stMobj* s);
void __PlaySubSysDefRotateRK(stMobj* s);
void __PlaySubSysDefFadeOut(stMobj* s);

// Only the low two bits count: bit 0 must be set and bit 1 clear.
bool visible_and_idle(const stMenuRK* m) { return (m->flags & 3) == 1; }

// With returning 0 the mechs are selected and their parts read; with 1, after a child screen, they
// are kept as they stand. The cursor comes from the garage's item, so it is on the same row as
// before.
stMobj* __NewSubSysDef(stMobj* g, int returning) {
  stGarageSys& G = *sys(g);
  stMobj* s = DF_MOBJ_GetNewObject(g);
  if (!s) return nullptr;
  s->kind = MOBJ_SCREEN;
  stGarageSub& S = *sub(s);
  S.garage = g;
  S.cursor = G.item;
  S.count = MGARAGE_ITEMS;
  S.dir = 1;
  S.slot = int8_t(mgarage_shown_slot(G.player));
  for (float& f : S.stand) f = 7.0f;
  S.returning = uint8_t(returning);
  if (!returning) {
    DF_M_RK_Select(G.player, S.slot);
    for (int k = 0; k < M_RK_SLOTS; ++k) {
      stMenuRK* m = mech_of(G.player, k);
      // Outside mode 1 a mech that is already on show is not read again. In mode 1 every mech is.
      if (!m || (G.mode != 1 && visible_and_idle(m))) continue;
      DF_M_RK_SetData(m);
      DF_M_RK_PartsRead(m);
      m->bright = 0;
    }
  }
  S.top = new_top_items(s, G.mode, S.cursor);
  for (int i = 0; i < MGARAGE_ITEMS; ++i) S.help[i] = help_id(G.mode, i);
  DF_M1HELP_SetString(info_text(S.help[S.cursor]));
  DF_M1HELP_FadeIn();
  stMenuRK* shown = mech_of(G.player, 0);
  // The shown mech's angle is taken before the mechs are placed and put back afterwards when
  // returning, so placing them cannot change the way it faces.
  const float angle = shown ? shown->rot[1] : 0.0f;
  for (int k = 0; k < M_RK_SLOTS; ++k)
    if (stMenuRK* m = mech_of(G.player, k)) DF_M_RK_SetCirclePos(m, k, STAND, 0.0f);
  if (returning && shown) shown->rot[1] = angle;
  s->state = MOBJ_FADE_IN;
  s->play = __PlaySubSysDefFadeIn;
  if (hook_garage_new_sub_sys_def) hook_garage_new_sub_sys_def(&S);
  return s;
}

void __PlaySubSysDefFadeIn(stMobj* s) {
  stGarageSub& S = *sub(s);
  if (s->counter < 5) ++s->counter;
  stMobj* t = S.top;
  // Waits at least five frames and for the rows to be in place. Without a top object only the five
  // frames count, so the menu cannot hang here.
  if (s->counter >= 5 && (!t || top(t)->slid)) {
    s->state = MOBJ_STABLE;
    s->play = __PlaySubSysDef;
  }
}

// Places the three mechs for turn frame f and runs that frame's fades.
void turn_frame(stGarageSub& S, int player, int f) {
  for (int k = 0; k < M_RK_SLOTS; ++k)
    if (stMenuRK* m = mech_of(player, k))
      DF_M_RK_QVSetCirclePos(m, k, STAND, float(f * S.dir) / float(MGARAGE_TURN_FRAMES), f >= 7 ? 1 : 0);
  // The angle runs from where the turn began toward pi by the shorter way. The last frame leaves
  // it alone.
  if (f < MGARAGE_TURN_FRAMES)
    if (stMenuRK* shown = mech_of(player, 0)) shown->rot[1] = DF_MFUNC_CalcInterAng(S.turnStart, k_pi, f, MGARAGE_TURN_FRAMES);
  // The mech that crosses the back is faded out from frame 1 and in again from frame 7. It is the
  // one at place 2 for a positive direction and at place 0 for a negative one.
  stMenuRK* leaving = mech_of(player, S.dir > 0 ? 2 : 0);
  if (!leaving) return;
  if (f == 1) DF_M_RK_SetFadeOut(leaving, 7, 0.0f);
  if (f == 7) DF_M_RK_SetFadeInNatural(leaving, 7, 0.0f);
}

void next_slot(stGarageSub& S, int player) {
  // A positive direction steps down (0, 2, 1, 0), a negative one up (0, 1, 2, 0). Adding
  // M_RK_SLOTS - 1 avoids a negative remainder.
  S.slot = int8_t(S.dir > 0 ? (S.slot + M_RK_SLOTS - 1) % M_RK_SLOTS : (S.slot + 1) % M_RK_SLOTS);
  set_shown_slot(player, S.slot);
}

void __PlaySubSysDefRotateRK(stMobj* s) {
  stGarageSub& S = *sub(s);
  const int player = sys(S.garage)->player;
  ++S.frame;
  turn_frame(S, player, S.frame);
  if (S.frame < MGARAGE_TURN_FRAMES) return;
  for (int k = 0; k < M_RK_SLOTS; ++k)
    if (stMenuRK* m = mech_of(player, k)) m->bright = 128;
  // The new slot was stored when the turn began, but the mechs change places only now, because the
  // turn is drawn with the old order.
  DF_M_RK_Select(player, S.slot);
  const bool more = S.dir > 0 ? held(player, MPAD_L1) : held(player, MPAD_R1);
  if (more) {
    voice(SND_TURN);
    next_slot(S, player);
    // While the button is held the next turn follows without a pause. It starts from pi, the angle
    // the finished one was heading for, and draws its frame 1 at once.
    S.turnStart = k_pi;
    S.frame = 1;
    turn_frame(S, player, 1);
    return;
  }
  for (int k = 0; k < M_RK_SLOTS; ++k)
    if (stMenuRK* m = mech_of(player, k)) DF_M_RK_SetCirclePos(m, k, STAND, 0.0f);
  if (stMenuRK* shown = mech_of(player, 0)) shown->flags |= M_RK_TURNING;
  s->state = MOBJ_STABLE;
  s->play = __PlaySubSysDef;
}

void __PlaySubSysDef(stMobj* s) {
  stGarageSub& S = *sub(s);
  const int player = sys(S.garage)->player;
  // Input is left alone while help, a dialog or the key guide is up, and after the garage has set
  // inputOff on accepting an item.
  if (S.inputOff || MenuMng.helpMode || DlgMng.kind || MenuKeyGuide_IsShown() || pressed(player, MPAD_SELECT)) return;
  MPadUser = player;
  const int before = S.cursor;
  if (repeat(player, MPAD_UP)) {
    voice(SND_MOVE);
    S.cursor = int8_t((S.cursor + MGARAGE_ITEMS - 1) % MGARAGE_ITEMS);
  } else if (repeat(player, MPAD_DOWN)) {
    voice(SND_MOVE);
    S.cursor = int8_t((S.cursor + 1) % MGARAGE_ITEMS);
  }
  const int slot = S.slot;
  if (repeat(player, MPAD_L1)) {
    voice(SND_TURN);
    S.dir = 1;
    next_slot(S, player);
  } else if (repeat(player, MPAD_R1)) {
    voice(SND_TURN);
    S.dir = -1;
    next_slot(S, player);
  }
  if (S.cursor != before) DF_M1HELP_ChangeString(info_text(S.help[S.cursor]));
  stMenuRK* shown = mech_of(player, 0);
  // Without a turn the new row goes to the item column. If the cursor and the slot change in the
  // same frame, the column gets the row only when this function runs again after the turn.
  if (S.slot == slot) {
    if (shown) shown->flags |= M_RK_TURNING;
    if (stMobj* t = S.top) top(t)->cursorRow = S.cursor;
    return;
  }
  S.turnStart = shown ? shown->rot[1] : k_pi;
  S.frame = 0;
  s->state = MOBJ_MOVING;
  s->play = __PlaySubSysDefRotateRK;
}

void __PlaySubSysDefFadeOut(stMobj* s) {
  stGarageSub& S = *sub(s);
  stMobj* t = S.top;
  // Waits until the item column has deleted itself. MOBJ_FINISHED is then what the garage looks
  // for before it deletes the sub-menu.
  if (t && (t->flags & MOBJ_USED) && !(t->flags & MOBJ_DELETE)) return;
  S.top = nullptr;
  s->state = MOBJ_FINISHED;
}

void sub_fade_out(stMobj* s) {
  if (!s) return;
  stGarageSub& S = *sub(s);
  S.inputOff = 1;
  if (stMobj* t = S.top) start_top_fade_out(t);
  s->state = MOBJ_FADE_OUT;
  s->play = __PlaySubSysDefFadeOut;
}

// ---- the garage ----

void __PlaySystemFadeIn(stMobj* g);
void __PlayGarageSys(stMobj* g);
void __PlayGarageSys_PadCheckWait(stMobj* g);
void __PlayGarageSys_PadCheckWait2(stMobj* g);
void __PlayGarageSysDispatch(stMobj* g);
void __GarageSys_PlayRkTestDlg(stMobj* g);
void __PlayGarageSysFadeOut(stMobj* g);
void __DrawGarageSystem(stMobj* g);
void __MakeVu1PacketGarage(stMobj*) {}

// Undoes the input lock set when cross was accepted and resumes normal play; used after a refusal,
// a closed dialog or a cancelled check.
void input_back(stMobj* g) {
  if (stMobj* s = sys(g)->menu) sub(s)->inputOff = 0;
  g->play = __PlayGarageSys;
}

void __SetGarageSysFadeOut(stMobj* g) {
  stGarageSys& G = *sys(g);
  DF_MGARAGE_SetMissionRk(G.player);
  sub_fade_out(G.menu);
  // Outside mode 1 the fade begins at place 1, so the shown mech stays visible after the garage
  // has gone.
  for (int k = G.mode == 1 ? 0 : 1; k < M_RK_SLOTS; ++k)
    if (stMenuRK* m = mech_of(G.player, k)) DF_M_RK_SetFadeOut(m, 5, 0.0f);
  DF_M1HELP_FadeOut();
  DF_MBACK_SetSpotLightFadeOut();
  g->state = MOBJ_FADE_OUT;
  G.step = 0;
  g->play = __PlayGarageSysFadeOut;
}

// Runs in steps over several frames: wait for the sub-menu and hide the faded mechs, then reset
// them and restore the shared state, and in one case start the garage over.
void __PlayGarageSysFadeOut(stMobj* g) {
  stGarageSys& G = *sys(g);
  const int first = G.mode == 1 ? 0 : 1;
  if (G.step == 0) {
    stMobj* s = G.menu;
    if (s && s->state != MOBJ_FINISHED) return;
    if (s) MobjRequestDelete(s);
    G.menu = nullptr;
    for (int k = first; k < M_RK_SLOTS; ++k)
      if (stMenuRK* m = mech_of(G.player, k)) m->flags &= uint8_t(~M_RK_VISIBLE);
    G.step = 1;
    return;
  }
  if (G.step == 1) {
    for (int k = 0; k < M_RK_SLOTS; ++k) {
      stMenuRK* m = mech_of(G.player, k);
      // The shown mech is also reset if its parts are still being read.
      if (m && (k >= first || (m->flags & M_RK_READING))) DF_M_RK_Reset(m);
    }
    if (G.mode == 1) {
      DF_MMD_DeleteMMDByKind(1);
      DF_MMD_ReleaseGeneralMMD();
    }
    MenuWorkp = G.savedWorkp;
    MenuMng.modelReadBusy = 0;
    // The options may have changed with the loaded game, so both volumes are set again from them.
    // In mode 1 the garage is not finished but goes on to step 2.
    if (MenuMng.exitState == MGARAGE_EXIT_CARD_LOAD) {
      Game_SetBgmVolume(G.player, Game_GetOptionValue(G.player, 1));
      Game_SetSeVolume(G.player, Game_GetOptionValue(G.player, 6));
      if (G.mode == 1) {
        G.step = 2;
        return;
      }
    }
    DF_MBACK_PopSceneLabel();
    DF_MOBJ_Finish(g);
    g->play = nullptr;
    return;
  }
  // A game loaded from the card in the versus set-up: the garage starts again in its own object.
  f_versus_mcload = 1;
  DF_MBACK_PopSceneLabel();
  DF_MGARAGE_NewSystem(g, G.mode, G.player, G.argument);
}

void __PlaySystemFadeIn(stMobj* g) {
  stGarageSys& G = *sys(g);
  switch (G.phase) {
    case 0:
      // Nothing is built while the disc is still busy.
      if (Cdvd_CdSync() == 1) return;
      if (MenuMng.errorFlags & 1) {
        // Parts of a stored assembly were missing and replaced: say so before anything shows.
        G.savedPadUser = MPadUser;
        MPadUser = G.player;
        open_message(g, 1, 202001, 1);
        // Clears bits 0 and 2 so that the message comes up once. The phase stays 0, so after the
        // dialog this function passes the check and carries on.
        MenuMng.errorFlags &= uint8_t(~5);
        G.backToFadeIn = 1;
        g->play = __PlayGarageSysDispatch;
        return;
      }
      G.phase = 1;
      return;
    case 1:
      G.menu = __NewSubSysDef(g, 0);
      for (int k = 0; k < M_RK_SLOTS; ++k) {
        stMenuRK* m = mech_of(G.player, k);
        if (m && !visible_and_idle(m)) DF_M_RK_SetFadeIn(m, 15, 0.0f);
      }
      DF_MBACK_SetSpotLightFadeIn();
      G.phase = 2;
      G.wait = 0;
      return;
    default:
      if (++G.wait >= 5) g->play = __PlayGarageSys;
      return;
  }
}

void __PlayGarageSys(stMobj* g) {
  stGarageSys& G = *sys(g);
  stMobj* s = G.menu;
  // The sub-menu is stable only when neither fading nor turning, so no item can be entered halfway
  // through a turn.
  if (MenuMng.helpMode || !DF_MBGUIDE_Sync(0) || !s || s->state != MOBJ_STABLE) return;
  MPadUser = G.player;
  if (MenuMng.exitState == MGARAGE_EXIT_READ_ERROR) {
    __SetGarageSysFadeOut(g);
    return;
  }
  if (MenuKeyGuide_IsShown()) return;
  const int p = G.player;
  if (pressed(p, MPAD_START)) MenuKeyGuide_Show(G.mode == 1 ? 60 : Rk_GetDiscType() == 1 ? 15 : 16);
  const bool cross = pressed(p, MPAD_CROSS), circle = pressed(p, MPAD_CIRCLE);
  // The choice of mech is stored before either leaving or entering an item, so whatever comes next
  // sees the slot now shown.
  if (cross || circle) DF_MGARAGE_SetMissionRk(p);
  if (circle) {
    voice(SND_BACK);
    __SetGarageSysFadeOut(g);
    return;
  }
  if (g->state == MOBJ_FADE_IN) g->state = MOBJ_STABLE;
  // While any of the player's mechs is still being read, cross is ignored without a message.
  if (cross && g->state == MOBJ_STABLE && !DF_M_RK_AllCheckReading(p)) {
    G.item = sub(s)->cursor;
    sub(s)->inputOff = 1;
    g->play = __PlayGarageSys_PadCheckWait;
  }
}

// The last three digits number the part within its kind, and 000 means none is fitted: 2000 counts
// as empty, 2005 as fitted.
bool has_core(const stMenuRK* m) { return m->partNo[M_RK_CORE] % 1000 != 0; }
bool lacks_mandatory(const stMenuRK* m) { return m->eqFlags & 0x10; }

// Whether the player owns any part of kind in the garage (a list block from menu memory 1).
bool owns_any(int player, int kind) {
  MPartIDTable local;
  void* block = DF_MMM_Alloc(1, 1040);
  // If menu memory has no room the table goes on the stack, and then there is no block to give
  // back.
  MPartIDTable* t = block ? static_cast<MPartIDTable*>(block) : &local;
  DF_MPART_MakeIDTable(t, 0, player, kind, 0);
  const bool any = t->count > 0;
  if (block) DF_MMM_Free(1, block);
  return any;
}

// The garage's state stays MOBJ_STABLE, so once the dialog is closed the dispatcher falls through
// to giving input back.
void refuse(stMobj* g, int kind, int id) {
  open_message(g, kind, id, 1);
  g->play = __PlayGarageSysDispatch;
}

void pass(stMobj* g) {
  stGarageSys& G = *sys(g);
  voice(SND_DECIDE);
  sub_fade_out(G.menu);
  if (G.item == 6 && G.mode == 1) {
    for (int k = 0; k < M_RK_SLOTS; ++k)
      if (stMenuRK* m = mech_of(G.player, k)) DF_M_RK_SetFadeOut(m, 5, 0.0f);
    DF_MBACK_SetSpotLightFadeOut();
  }
  // MOBJ_FADE_OUT tells the dispatcher that a child screen is being entered, not merely a dialog
  // closed.
  g->state = MOBJ_FADE_OUT;
  G.wait = 0;
  g->play = __PlayGarageSys_PadCheckWait2;
}

// Each case either refuses with a message, passes, gives input back, or returns unchanged to try
// again on the next frame.
void __PlayGarageSys_PadCheckWait(stMobj* g) {
  stGarageSys& G = *sys(g);
  if (hook_garage_item_mode) G.item = int8_t(hook_garage_item_mode(g->state, G.item));
  const int p = G.player;
  const stMenuRK* m = mech_of(p, 0);
  if (!m || G.item < 0 || G.item >= MGARAGE_ITEMS) {
    input_back(g);
    return;
  }
  const bool reading = m->flags & M_RK_READING;
  switch (G.item) {
    case 0:
      // An empty mech is let in as long as the garage holds at least one part of kind 1 to start
      // from.
      if (!has_core(m) && !owns_any(p, 1)) return refuse(g, 1, 200128);
      return pass(g);
    case 1:
      // This case waits for the reading to end and then goes on by itself, while items 2 and 6
      // hand input back and need another press.
      if (DF_M_RK_AllCheckReading(p)) return;
      if (lacks_mandatory(m)) return refuse(g, 1, 200112);
      return pass(g);
    case 2:
      if (reading) return input_back(g);
      if (!has_core(m)) return refuse(g, 1, 200113);
      if (!owns_any(p, 13)) return refuse(g, 1, 200115);
      return pass(g);
    case 3:
    case 5:
      if (G.mode == 1) return refuse(g, 5, 211081);
      return pass(g);
    case 4: {
      const _stMModel* head = m->drawModel[M_RK_HEAD];
      // Item 4 needs a head part whose model is loaded and has a name.
      if (!head || !DF_MMODEL_GetPartsName(head)) return refuse(g, 4, 200197);
      return pass(g);
    }
    default:
      if (G.mode == 1) return pass(g);
      if (reading) return input_back(g);
      if (lacks_mandatory(m)) return refuse(g, 1, 200112);
      // The test run is asked about first, with the dialog's cursor argument at 0 where the
      // refusals pass 1.
      open_message(g, 2, 200141, 0);
      g->play = __GarageSys_PlayRkTestDlg;
      return;
  }
}

stMobj* new_child(stMobj* g) {
  stGarageSys& G = *sys(g);
  const int p = G.player;
  switch (G.item) {
    case 0: return DF_MASM_NewSystem(g, 0, p);
    case 1: return DF_MPERF_NewSystem(g, 0, p, mech_of(p, 0));
    case 2: return DF_MOP_NewSystem(g, p);
    case 3: return DF_MPAINT_NewSystem(g, p, nullptr);
    case 4: return DF_MCOCKPIT_NewSystem(g, p, G.mode == 1 && play_info.split == 1 ? 1 : 0);
    case 5: return DF_MNAMEE_NewSystem(g, p);
    default: return DF_MSYS_NewSystem(g, 1, p, nullptr, nullptr);
  }
}

void __PlayGarageSys_PadCheckWait2(stMobj* g) {
  stGarageSys& G = *sys(g);
  // Gives the fades five frames before the child screen is made. If it cannot be made, the
  // dispatcher finds no child to wait for and returns to the garage.
  if (++G.wait < 5) return;
  if (G.item >= 3) DF_M1HELP_FadeOut();
  G.child = new_child(g);
  if (!G.child)
    std::fprintf(stderr, "mgarage: the screen of item %d could not be made (object pool full)\n", int(G.item));
  g->play = __PlayGarageSysDispatch;
}

void child_returned(stMobj* g) {
  stGarageSys& G = *sys(g);
  G.menu = __NewSubSysDef(g, 1);
  g->state = MOBJ_FADE_IN;
  g->play = __PlayGarageSys;
  if (!G.keepView) DF_MVIEW_MotionStart(MViewp, G.cameraMotion);
  stMenuRK* shown = mech_of(G.player, 0);
  if (shown) shown->flags |= M_RK_TURNING;
  for (int k = 1; k < M_RK_SLOTS; ++k)
    if (stMenuRK* m = mech_of(G.player, k)) DF_M_RK_SetFadeIn(m, 15, 0.0f);
  G.caption = 1;
  DF_MBGUIDE_Show();
  // Items 2 and 4, and 6 in mode 1, also bring back the shown mech and the spotlight. keepView
  // skips this and the camera motion for one return only, as it is cleared below.
  if (!G.keepView && (G.item == 2 || G.item == 4 || (G.item == 6 && G.mode == 1))) {
    if (shown) DF_M_RK_SetFadeIn(shown, 15, 0.0f);
    DF_MBACK_SetSpotLightFadeIn();
  }
  G.keepView = 0;
}

// Handles what follows an item in order: first an open dialog, then the sub-menu's fade, then the
// child screen. State 3 is used only here and means that the sub-menu is gone and the child is
// running.
void __PlayGarageSysDispatch(stMobj* g) {
  stGarageSys& G = *sys(g);
  if (G.dialog) {
    if (!(DF_MDIALOG_Sync() & MDLG_CLOSED)) return;
    G.dialog = 0;
    if (MenuMng.exitState == MGARAGE_EXIT_READ_ERROR) {
      G.backToFadeIn = 0;
      __SetGarageSysFadeOut(g);
      return;
    }
    if (G.backToFadeIn) {
      G.backToFadeIn = 0;
      MPadUser = G.savedPadUser;
      g->play = __PlaySystemFadeIn;
      return;
    }
  }
  if (g->state == MOBJ_FADE_OUT) {
    stMobj* s = G.menu;
    if (s && s->state != MOBJ_FINISHED) return;
    if (s) MobjRequestDelete(s);
    G.menu = nullptr;
    g->state = 3;
    return;
  }
  if (g->state == 3) {
    stMobj* c = G.child;
    if (c && c->state != MOBJ_FINISHED) return;
    if (c) MobjRequestDelete(c);
    G.child = nullptr;
    // A child asks to leave the garage altogether by setting exitState; with 0 the garage is built
    // up again.
    if (MenuMng.exitState) {
      __SetGarageSysFadeOut(g);
      return;
    }
    child_returned(g);
    return;
  }
  input_back(g);
}

// This question is polled here and not by the dispatcher, so the dialog flag has to be cleared
// here too.
void __GarageSys_PlayRkTestDlg(stMobj* g) {
  const int r = DF_MDIALOG_Sync();
  if (!(r & MDLG_CLOSED)) return;
  sys(g)->dialog = 0;
  if (!(r & MDLG_CONFIRMED)) {
    input_back(g);
    return;
  }
  MenuMng.exitState = MGARAGE_EXIT_TEST_RUN;
  g_nextstage.stage = MGARAGE_TEST_STAGE;
  g_nextstage.flag = 1;
  g_nextstage.flagCopy[0] = 1;
  g_nextstage.flagCopy[1] = 1;
  g_nextstage.type = 1;
  __SetGarageSysFadeOut(g);
  g_menuSnd.bgm_fade_out_start();
}

void __DrawGarageSystem(stMobj* g) {
  stGarageSys& G = *sys(g);
  // The captions are rendered only on request, after the garage is made and after each return from
  // a child. The ids are copied because mode 1 replaces some of them.
  if (!G.caption) return;
  uint32_t ids[MGARAGE_CAPTIONS];
  std::memcpy(ids, mgarage_draw_strid, sizeof ids);
  if (G.mode == 1) {
    ids[3] = ids[4] = ids[6] = 101017;
    ids[7] = 103870;
  }
  MenuUtil_RenderTexStringAll(ids, MGARAGE_CAPTIONS);
  G.caption = 0;
}

}  // namespace

int mgarage_shown_slot(int player) {
  // Read as signed, so a stored 0xFF is -1 and gives slot 0.
  const int s = int8_t(shown_byte(player));
  return s >= 0 && s < M_RK_SLOTS ? s : 0;
}

stMobj* DF_MGARAGE_NewSystem(stMobj* parent, int mode, int player, int argument) {
  stMobj* g;
  int8_t item = 0;
  if (f_versus_mcload == 1 && parent) {
    g = parent;
    // The chosen item is saved before the work area is wiped, so the cursor returns to the same
    // row after a card load.
    item = sys(g)->item;
    std::memset(g->work, 0, sizeof g->work);
    g->counter = 0;
  } else {
    g = DF_MOBJ_GetNewObject(parent);
  }
  if (!g) return nullptr;
  stGarageSys& G = *sys(g);
  G.item = item;
  g->kind = MOBJ_SCREEN;
  g->state = MOBJ_FADE_IN;
  G.mode = uint8_t(mode);
  G.player = uint8_t(player & 1);
  G.argument = argument;
  // Saved here and put back when the garage leaves.
  G.savedWorkp = MenuWorkp;
  garage_player_byte() = G.player;
  MenuMng.exitState = 0;
  DF_MMD_SetGeneralMMD();
  // Replaces an invalid slot in the byte itself, so that later direct readers also find 0-2.
  shown_byte(G.player) = uint8_t(checked_slot(int8_t(shown_byte(G.player)), G.player, "shown"));
  G.cameraMotion = CAMERA_MOTION;
  DF_MVIEW_MotionStart(MViewp, CAMERA_MOTION);
  DF_MBACK_PushSceneLabel(SCENE_LABEL);
  DF_MBACK_SetSpotLightFadeIn();
  f_versus_mcload = 0;
  G.phase = 0;
  g->play = __PlaySystemFadeIn;
  g->draw = __DrawGarageSystem;
  g->packet = __MakeVu1PacketGarage;
  G.caption = 1;
  return g;
}

void mgarage_set_mission_rk(int p) {
  if (p < 0 || p >= M_RK_PLAYERS || !M_RKTable[p]) return;
  const int slot = checked_slot(PlayerInfo_GetCurrentRkNo(p), p, "stored");
  // M_RKTable is indexed by the stored slot number, unlike M_RKp, which goes by place on the
  // turntable.
  stMenuRK* rk = M_RKTable[p].get() + slot;
  M_RK_GetTuneStatFromPlayerInfoByPartId(rk->tuneEquip, rk, p);
  DF_M_RK_SetMissRK(p, rk);
  for (int s = 0; s < M_RK_SLOTS; ++s) DF_M_RK_SetPlayerInfo(p, s);
  // Written last, so that the stored number agrees with the slot on show whatever the calls above
  // did to it.
  PlayerInfo_SetCurrentRkNo(p, mgarage_shown_slot(p));
}

void DF_MGARAGE_SetMissionRk(int player) { mgarage_set_mission_rk(player); }
