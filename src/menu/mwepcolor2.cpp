// The weapon colour screen: the colour list of one weapon position through the scroll list, the
// choice shown at once on the mech, the preview and the colour cube, kept or put back on leaving.
#include "src/menu/mwepcolor2.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "src/lib/layout.h"
#include "src/menu/m1help.h"
#include "src/menu/m_rk.h"
#include "src/menu/menu.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mgen.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mpkt.h"
#include "src/menu/mstr.h"
#include "src/menu/unitsprite.h"
#include "src/menu/windowex.h"

namespace {

// Runs a colour list as a small state machine and edits a private copy of the mech's colour
// record. The constructor copies the record twice: work takes the edits, open stays as it was at
// entry. The scroll list reports its changes through callbacks that fill, shift and drop label
// objects. Each cursor move writes the choice into work and pushes it to the mech, the preview and
// the cube. Play goes from fade-in to stable, through a short moving state after a scroll, and on
// leaving to a fade-out that ends in finish, which commits work or restores the mech and then
// frees both records.
constexpr int HELP_COLOURS = 101034, STR_CHOICES = 103720, GUIDE = 63;
constexpr int MODEL_CUBE = 460, MODEL_SHADOW = 461;
constexpr uint32_t SHADOW_COLOUR = 0x40808080u, TEXT_COLOUR = 0x80808080u;
// LEAVE_WAIT and CURSOR_HIDE are one frame longer than the six-frame fades and glides they wait
// for, so raise them along with FADE and MOVE_FRAMES.
constexpr int FADE = 6, LEAVE_WAIT = 7, CURSOR_HIDE = 7, MOVE_FRAMES = 6;
constexpr int LABEL_X = 99, LABEL_Y = 273, LABEL_STEP = 28, TEXT_DX = 17, TEXT_DY = 5;
constexpr int RECORD = sizeof(MENU_RK_COLOR_ST);
constexpr int SND_MOVE = 1001, SND_DECIDE = 1002, SND_BACK = 1003;
constexpr uint8_t LEAVING = 1;

stMenuWepColorSelColor* col_of(stMobj* o) { return o->as<stMenuWepColorSelColor>(); }
stWepColorLabel* label_of(stMobj* o) { return o->as<stWepColorLabel>(); }

void voice(int id) { g_menuSnd.voice_call(id, 127); }
bool pressed(int player, int button) { return MPad[player & 1].hold[button] == 1; }
// The repeat flags are a bit array: button 10 is bit 2 of byte 1.
bool repeat(int player, int button) { return MPad[player & 1].repeat[button / 8] & (1u << (button % 8)); }

// Packs red into the lowest byte and 0x80 into the highest. The choice passes through
// wepcolor_choice first, so the table index cannot go above 5.
uint32_t cube_colour(int choice) {
  const uint8_t* c = HAKOMDL_COLOR[wepcolor_choice(uint8_t(choice))];
  return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | 0x80000000u;
}

// The menu mech of a whole-mech preview (null for a part preview).
stMenuRK* preview_mech(stMobj* preview) {
  // The kind is tested before the object is viewed as a model, because other kinds of preview have
  // a different layout behind as<>.
  if (!preview || (preview->kind != MOBJ_MODEL && preview->kind != MOBJ_MODEL2)) return nullptr;
  stMobjModel* v = preview->as<stMobjModel>();
  return v->modelType == MOBJ_MODEL_MECH ? v->mechCopy.get() : nullptr;
}

// A weapon preview takes a colour row (both models of a back weapon that takes both slots).
void preview_row(stMobj* preview, const uint8_t* row) {
  if (!preview || (preview->kind != MOBJ_MODEL && preview->kind != MOBJ_MODEL2)) return;
  stMobjModel* v = preview->as<stMobjModel>();
  // A whole mech is left alone here, since its weapons are coloured from a full record through
  // DF_M_RK_UpdateWepColor.
  if (v->modelType == MOBJ_MODEL_MECH) return;
  DF_MMODEL_SetWepColor(v->model, row);
  for (int i = 0; i < v->childCount && i < 3; ++i) DF_MMODEL_SetWepColor(v->children[i], row);
}

// ---- labels ----

void place_label(stWepColorLabel& L) {
  // The banner takes the point as an offset added to its layout position, while the text is placed
  // at the point plus (17, 5). In row 0 that puts the text at (116, 278).
  const stMenuIVec2 at = L.mover.pos;
  if (stMobj* b = L.banner) UnitSprite_SetPosition(b, &at);
  if (stMobj* t = L.text) DF_MOBJ_SetStringPos(t, at.x + TEXT_DX, at.y + TEXT_DY);
}

// Rows 0-3 give y 273, 301, 329 and 357. Rows -1 (245) and 4 (385) are valid too: labels leave to
// them and enter from them.
stMenuIVec2 row_point(int row) { return {LABEL_X, LABEL_Y + LABEL_STEP * row}; }

// Clears the banner and text pointers, which place_label tests, but not the screen's label slot:
// the caller has to overwrite that itself.
void label_delete(stMobj* o) {
  stWepColorLabel& L = *label_of(o);
  if (stMobj* b = L.banner) UnitSprite_Delete(b);
  if (stMobj* t = L.text) MobjRequestDelete(t);
  L.banner = L.text = nullptr;
  MobjRequestDelete(o);
}

// __SelLabel_Play: the label follows its mover.
void __SelLabel_Play(stMobj* o) {
  stWepColorLabel& L = *label_of(o);
  Mover_Update(&L.mover);
  place_label(L);
}

// The choice picks the string (choice 2 is text 103722) and row is the slot on the page, so the
// two differ once the list has scrolled.
stMobj* label_make(stMobj* parent, int choice, int row) {
  stMobj* o = DF_MOBJ_GetNewObject(parent);
  if (!o) return nullptr;
  o->kind = MOBJ_SCREEN;
  stWepColorLabel& L = *label_of(o);
  L.choice = choice;
  L.banner = UnitSprite_New(o, LAYOUT_GetLayoutData(WEPCOLOR_LAYOUT2), "banner_0");
  UnitSprite_SetFadeIn(L.banner);
  const stMenuIVec2 at = row_point(row);
  L.text = DF_MOBJ_NewString(o, 0, STR_CHOICES + choice, 0, 0, at.x + TEXT_DX, at.y + TEXT_DY, &TEXT_COLOUR, 0, 0);
  DF_MOBJ_SetFadeIn(L.text);
  // The mover needs its point before place_label, which reads the position from it.
  Mover_SetPos(&L.mover, &at);
  place_label(L);
  o->play = __SelLabel_Play;
  return o;
}

// Only starts the fade. The label keeps playing, and so moving, until label_delete; null is
// accepted because page slots can be empty.
void label_fade_out(stMobj* o) {
  if (!o) return;
  stWepColorLabel& L = *label_of(o);
  UnitSprite_SetFadeOut(L.banner);
  DF_MOBJ_SetFadeOut(L.text);
}

// ---- the scroll list's callbacks (context: the colour screen) ----

stMenuWepColorSelColor& screen(void* ctx) { return *col_of(static_cast<stMobj*>(ctx)); }

// Here row is the index in the whole list and becomes the label's choice, while slot is the place
// on the page. A label still in the slot is deleted first.
void __WepColor_OnCreateItem(void* ctx, int row, int slot) {
  stMenuWepColorSelColor& C = screen(ctx);
  if (slot < 0 || slot >= WEPCOLOR_PAGE) return;
  if (stMobj* old = C.label[slot]) label_delete(old);
  C.label[slot] = label_make(static_cast<stMobj*>(ctx), row, slot);
}

// The target slot is overwritten without deleting what it holds, so it must have been emptied
// before, and from and to must differ or the label is dropped from the table.
void __WepColor_OnMoveItem(void* ctx, int from, int to) {
  stMenuWepColorSelColor& C = screen(ctx);
  if (from < 0 || from >= WEPCOLOR_PAGE || to < 0 || to >= WEPCOLOR_PAGE) return;
  C.label[to] = C.label[from];
  C.label[from] = nullptr;
  if (stMobj* o = C.label[to]) {
    const stMenuIVec2 at = row_point(to);
    Mover_Move(&label_of(o)->mover, &at, MOVE_FRAMES);
  }
}

// The label about to be overwritten takes the fifth place and fades out while it moves on.
void __WepColor_OnMoveItemFadeOut(void* ctx, int slot, int dir) {
  stMenuWepColorSelColor& C = screen(ctx);
  if (slot < 0 || slot >= WEPCOLOR_PAGE) return;
  // The fifth place may still hold the label of the previous scroll, which has to go before the
  // next one takes over.
  if (stMobj* old = C.label[WEPCOLOR_PAGE]) label_delete(old);
  stMobj* o = C.label[slot];
  C.label[WEPCOLOR_PAGE] = o;
  C.label[slot] = nullptr;
  if (!o) return;
  // A label in slot 0 with a negative dir glides up to y 245; one in slot 3 with any other dir
  // glides down to y 385.
  const stMenuIVec2 at = row_point(dir < 0 ? slot - 1 : slot + 1);
  Mover_Move(&label_of(o)->mover, &at, MOVE_FRAMES);
  label_of(o)->leaving = LEAVING;
  label_fade_out(o);
}

// A label that scrolled in starts one row away (where `from` says) and moves in while fading in.
void __WepColor_OnMoveItemFadeIn(void* ctx, int slot, int from) {
  stMenuWepColorSelColor& C = screen(ctx);
  if (slot < 0 || slot >= WEPCOLOR_PAGE) return;
  stMobj* o = C.label[slot];
  if (!o) return;
  stWepColorLabel& L = *label_of(o);
  const stMenuIVec2 start = row_point(from), at = row_point(slot);
  Mover_SetPos(&L.mover, &start);
  Mover_Move(&L.mover, &at, MOVE_FRAMES);
  // Placed at once, so that the label does not show at its final row before its first play.
  place_label(L);
}

// The cursor is replaced rather than moved: each slot has its own layout part, parts10_0 to
// parts10_3, and style 0 takes the window style from that part.
void cursor_at(stMobj* s, int slot) {
  stMenuWepColorSelColor& C = *col_of(s);
  if (stMobj* c = C.cursor) WindowEx_Delete(c);
  char name[24];
  std::snprintf(name, sizeof name, "parts10_%d", slot);
  C.cursor = WindowEx_NewFromLayout(s, 0, LAYOUT_GetLayoutData(WEPCOLOR_LAYOUT), name);
  WindowEx_BlinkBegin(C.cursor);
  WindowEx_SetFadeIn(C.cursor);
}

void __WepColor_OnMoveCursor(void* ctx, int slot) { cursor_at(static_cast<stMobj*>(ctx), slot); }

// __WepColor_CheckYaji: the up arrow while rows lie above the page, the down arrow while rows lie
// below it.
void __WepColor_CheckYaji(stMenuWepColorSelColor& C) {
  C.pageUp = uint8_t(MenuScroll_IsPageUpEnable(&C.scroll));
  C.pageDown = uint8_t(MenuScroll_IsPageDownEnable(&C.scroll));
  DF_MOBJ_SetDrawEnable(C.arrow[0], C.pageUp);
  DF_MOBJ_SetDrawEnable(C.arrow[1], C.pageDown);
}

// ---- choices ----

void apply_choice(stMenuWepColorSelColor& C, stMobj* preview) {
  // Byte 15 of a weapon row holds the choice. The last argument of DF_M_RK_UpdateWepColor is 0 for
  // changes made while the screen is open and 1 in finish.
  MENU_RK_COLOR_ST& w = *C.work;
  stMenuRK* m = C.mech;
  if (C.code == 0) {
    for (int r = 5; r <= 10; ++r) w.row[r][15] = uint8_t(C.choice);
    DF_M_RK_UpdateWepColor(m, C.work, 0);
    // A whole-mech preview has its own mech copy, so updating the real mech does not reach it.
    if (stMenuRK* pm = preview_mech(preview)) DF_M_RK_UpdateWepColor(pm, C.work, 0);
  } else {
    // Just this row changes and the others keep their values from entry. Code 7 edits row 9, code
    // 1 row 5.
    const int r = wepcolor_row_of(C.code);
    w.row[r][15] = uint8_t(C.choice);
    DF_M_RK_UpdateWepColor(m, C.work, 0);
    preview_row(preview, w.row[r]);
  }
  if (_stMModel* cube = C.cube) DF_MMODEL_SetVertColor(cube, 0, cube_colour(C.choice));
}

void __WepColor_Play(stMobj* s);

// Starts all the fades together and stores the result, but the mech is not settled until finish
// runs, on the seventh play after this.
void wc_leave(stMobj* s, int result) {
  stMenuWepColorSelColor& C = *col_of(s);
  for (auto& l : C.label) label_fade_out(l);
  WindowEx_SetFadeOut(C.title);
  WindowEx_SetFadeOut(C.cursor);
  for (auto& a : C.arrow) UnitSprite_SetFadeOut(a);
  MoverI_Move(&C.bright, 0, FADE);
  DF_M1HELP_FadeOut();
  C.result = uint8_t(result);
  C.counter = 0;
  s->state = MOBJ_FADE_OUT;
}

void finish(stMobj* s) {
  stMenuWepColorSelColor& C = *col_of(s);
  stMobj* preview = col_of(s)->preview;
  for (auto& l : C.label)
    if (stMobj* o = l) label_delete(o);
  if (stMobj* t = C.title) WindowEx_Delete(t);
  if (stMobj* c = C.cursor) WindowEx_Delete(c);
  for (auto& a : C.arrow)
    if (stMobj* o = a) UnitSprite_Delete(o);
  for (_stMModel* m : {C.cube.get(), C.shadow.get()})
    if (m) DF_MMODEL_DeleteModel(m);
  C.cube = C.shadow = nullptr;
  stMenuRK* m = C.mech;
  // On a decision work is passed with a final 1; on cancel a null record is passed instead.
  if (C.result) {
    DF_M_RK_UpdateWepColor(m, C.work, 1);
    if (C.code == 0)
      if (stMenuRK* pm = preview_mech(preview)) DF_M_RK_UpdateWepColor(pm, C.work, 1);
  } else {
    DF_M_RK_UpdateWepColor(m, nullptr, 1);
    if (C.code == 0) {
      if (stMenuRK* pm = preview_mech(preview)) DF_M_RK_UpdateWepColor(pm, nullptr, 1);
    } else {
      // A weapon preview takes a bare row, so cancelling hands it the row from open. This has to
      // happen before open is freed below.
      preview_row(preview, C.open->row[wepcolor_row_of(C.code)]);
    }
  }
  DF_MMM_Free(0, C.work.get());
  DF_MMM_Free(0, C.open.get());
  C.work = C.open = nullptr;
  // Play and packet are unhooked so that neither runs again on the freed records and models. The
  // screen object itself is left in the finished state and not deleted here.
  s->play = nullptr;
  s->packet = nullptr;
  s->state = MOBJ_FINISHED;
}

// Maps the fade value 0-128 to a model alpha of 0-1, so 64 gives 0.5.
void models_alpha(stMenuWepColorSelColor& C) {
  const float a = float(C.bright.value) / 128.0f;
  for (_stMModel* m : {C.cube.get(), C.shadow.get()})
    if (m) {
      m->param[2] = a;
      DF_MMODEL_Play(m);
    }
}

void __WepColor_Play(stMobj* s) {
  stMenuWepColorSelColor& C = *col_of(s);
  MoverI_Update(&C.bright);
  // Done ahead of the state switch, so the cube and shadow keep fading and playing while input is
  // locked or the key guide is up.
  models_alpha(C);
  switch (s->state) {
    case MOBJ_FADE_IN:
      if (++C.counter >= FADE) s->state = MOBJ_STABLE;
      return;
    case MOBJ_MOVING:
      // Input stays ignored until the labels have finished gliding; then the cursor is built again
      // at its slot.
      if (++C.counter < CURSOR_HIDE) return;
      cursor_at(s, MenuScroll_GetCurIndexInPage(&C.scroll));
      s->state = MOBJ_STABLE;
      return;
    case MOBJ_FADE_OUT:
      if (++C.counter >= LEAVE_WAIT) finish(s);
      return;
    case MOBJ_STABLE:
      break;
    default:
      return;
  }
  const int p = MPadUser;
  if (MenuKeyGuide_IsShown()) return;
  if (pressed(p, MPAD_START)) {
    MenuKeyGuide_Show(GUIDE);
    return;
  }
  if (pressed(p, MPAD_CROSS) || pressed(p, MPAD_CIRCLE)) {
    // Cross is tested alone here, so pressing both buttons in one frame counts as deciding.
    const bool decided = pressed(p, MPAD_CROSS);
    voice(decided ? SND_DECIDE : SND_BACK);
    wc_leave(s, decided ? 1 : 0);
    return;
  }
  int r = 0;
  if (repeat(p, MPAD_UP)) r = MenuScroll_MoveUp(&C.scroll);
  else if (repeat(p, MPAD_DOWN)) r = MenuScroll_MoveDown(&C.scroll);
  if (!r) return;
  voice(SND_MOVE);
  // The scroll cursor is an index in the whole list, not on the page, so it serves directly as the
  // choice 0-5.
  C.choice = C.scroll.cursor;
  apply_choice(C, C.preview);
  // A result of 2 hides the old cursor and holds input in the moving state, which creates a new
  // one. Any other non-zero result leaves the screen stable, ready for the next press.
  if (r == 2) {
    WindowEx_SetFadeOut(C.cursor);
    C.counter = 0;
    s->state = MOBJ_MOVING;
  }
  __WepColor_CheckYaji(C);
}

// __WepColor_Pkt: the cube, then its shadow.
void __WepColor_Pkt(stMobj* s) {
  stMenuWepColorSelColor& C = *col_of(s);
  if (!MPktCurrentp) return;
  // Each call returns the new write position, which must go back into MPktCurrentp or the next
  // packet would overwrite this one.
  if (_stMModel* m = C.cube) MPktCurrentp = DF_MMODEL_MakeVu1PacketRK(MPktCurrentp, m, nullptr, 6);
  if (_stMModel* m = C.shadow) MPktCurrentp = DF_MMODEL_MakeVu1PacketRK(MPktCurrentp, m, nullptr, 2);
}

// The bytes are copied in memory order, which on a little-endian machine gives red, green, blue,
// alpha as cube_colour packs them.
_stMModel* new_model(int number, const float* pos, uint32_t colour) {
  uint8_t rgba[4];
  std::memcpy(rgba, &colour, 4);
  return DF_MGEN_NewModelEasy(number, pos, nullptr, nullptr, rgba);
}

}  // namespace

// Returns null for a missing mech, a code outside 0-7, or when the object or either record cannot
// be allocated. The preview may be null.
stMobj* MenuWepColorSelColor_New(stMobj* parent, int code, stMenuRK* mech, stMobj* preview) {
  if (!mech || code < 0 || code >= WEPCOLOR_CODES) return nullptr;
  stMobj* s = DF_MOBJ_GetNewObject(parent);
  if (!s) return nullptr;
  stMenuWepColorSelColor& C = *col_of(s);
  C.work = static_cast<MENU_RK_COLOR_ST*>(DF_MMM_Alloc(0, RECORD));
  C.open = static_cast<MENU_RK_COLOR_ST*>(DF_MMM_Alloc(0, RECORD));
  // One allocation may have succeeded alone, so each is tested and freed separately before giving
  // up.
  if (!C.work || !C.open) {
    std::fprintf(stderr, "mwepcolor: no menu memory for the colour records\n");
    if (C.work) DF_MMM_Free(0, C.work.get());
    if (C.open) DF_MMM_Free(0, C.open.get());
    MobjRequestDelete(s);
    return nullptr;
  }
  s->kind = MOBJ_SCREEN;
  s->state = MOBJ_FADE_IN;
  std::memcpy(C.work.get(), &mech->color, RECORD);
  std::memcpy(C.open.get(), &mech->color, RECORD);
  C.mech = mech;
  C.code = uint8_t(code);
  C.preview = preview;
  DF_M_RK_UpdateWepColor(mech, C.work, 0);
  // A stored choice above 5 is shown and edited as 5.
  C.choice = wepcolor_choice(C.work->row[wepcolor_row_of(code)][15]);
  if (code == 0) {
    // With all weapons chosen, row 5 decides the starting choice and the other rows follow it at
    // once: with 2 in row 5 and 4 in row 8, row 8 shows 2 as soon as the screen opens.
    for (int r = 5; r <= 10; ++r) C.work->row[r][15] = uint8_t(C.choice);
    DF_M_RK_UpdateWepColor(mech, C.work, 0);
    if (stMenuRK* pm = preview_mech(preview)) DF_M_RK_UpdateWepColor(pm, C.work, 0);
  }
  DF_M1HELP_ChangeString(DF_MSTR_GetInfo(MenuMng.language, 0, HELP_COLOURS));
  MoverI_Init(&C.bright);
  MoverI_SetValue(&C.bright, 0);
  MoverI_Move(&C.bright, 128, FADE);
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(WEPCOLOR_LAYOUT2);
  C.title = WindowEx_NewFromLayout(s, 0, layout, "parts09_0");
  WindowEx_SetFadeIn(C.title);
  C.arrow[0] = UnitSprite_New(s, layout, "up_0");
  C.arrow[1] = UnitSprite_New(s, layout, "down_0");
  for (auto& a : C.arrow) UnitSprite_SetFadeIn(a);
  C.cube = new_model(MODEL_CUBE, HAKOMDL_POS, cube_colour(C.choice));
  C.shadow = new_model(MODEL_SHADOW, HAKOKAGEMDL_POS, SHADOW_COLOUR);
  MenuScroll& L = C.scroll;
  L.cursor = C.choice;
  L.top = 0;
  L.count = WEPCOLOR_CHOICES;
  L.page = WEPCOLOR_PAGE;
  L.setRow = __WepColor_OnCreateItem;
  L.moveRow = __WepColor_OnMoveItem;
  L.removeRow = __WepColor_OnMoveItemFadeOut;
  L.scrolled = __WepColor_OnMoveItemFadeIn;
  L.cursorMoved = __WepColor_OnMoveCursor;
  // The callbacks cast this back to stMobj*, so it must be the screen object and not the
  // stMenuWepColorSelColor.
  L.context = s;
  MenuScroll_Init(&L);
  // Comes after MenuScroll_Init because it asks the list for the cursor's slot on the page.
  cursor_at(s, MenuScroll_GetCurIndexInPage(&L));
  __WepColor_CheckYaji(C);
  // Gives the new models alpha 0 right away, so they do not appear at full strength before the
  // first play.
  models_alpha(C);
  s->play = __WepColor_Play;
  s->packet = __WepColor_Pkt;
  return s;
}
