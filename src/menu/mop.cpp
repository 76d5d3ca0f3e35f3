// The option parts screen: the owned option list, the part model, the slot gauge and the toggles
// of the shown mech's option mask.
#include "src/menu/mop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "src/lib/layout.h"
#include "src/menu/m1help.h"
#include "src/menu/m_rk.h"
#include "src/menu/masmd.h"
#include "src/menu/mback.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mgarage.h"
#include "src/menu/mhelp.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj2.h"
#include "src/menu/mpad.h"
#include "src/menu/mpart.h"
#include "src/menu/mstr.h"
#include "src/menu/mview.h"
#include "src/menu/unitsprite.h"
#include "src/menu/windowex.h"

namespace {

constexpr int LIST_LAYOUT = 1052, VIEW_LAYOUT = 1062;
constexpr int OPTION_KIND = 13;
constexpr int CAMERA_MOTION = 144;
constexpr int SCENE_LABEL = 34;
constexpr int KEY_GUIDE_PAGE = 19;
constexpr int LEAVE_FRAMES = 7;
constexpr int SLIDE_FRAMES = 6;
// The key press sets the slide going and zeroes the counter, and the scroll step ends on its fifth
// call after that. reset_rows then puts the windows on exact places whatever the slide has
// reached.
constexpr int SLIDE_END = 5;
constexpr int MECH_FADE = 5;
constexpr int FONT = 7;
constexpr int MSG_NO_SLOTS = 200114;
constexpr int SND_DECIDE = 1002, SND_BACK = 1003, SND_OPEN = 1004, SND_MOVE = 1006, SND_CLEAR = 1008,
              SND_REFUSED = 1009;
constexpr uint32_t TEXT_COLOUR = 0x80808080u;
constexpr uint32_t ROW_ON = 2;
// A cyclic list longer than a page runs over this many rounds of itself, starting in the middle.
constexpr int ROUNDS = 1 << 20;

stMopSys* sys(stMobj* o) { return o->as<stMopSys>(); }
void voice(int id) { g_menuSnd.voice_call(id, 127); }
const stMPad& pad(int player) { return MPad[player & 1]; }
// A hold count of 1 exists only in the update where the press is first seen, so holding the button
// doesn't fire again.
bool pressed(int player, int b) { return pad(player).hold[b] == 1; }
// The repeat flags are packed eight to a byte: button 10 is bit 2 of byte 1. They come on at the
// press and again at intervals while it is held.
bool repeat(int player, int b) { return pad(player).repeat[b / 8] & (1u << (b % 8)); }
const _LO_HEADER* layout(int id) { return LAYOUT_GetLayoutData(uint16_t(id)); }

// out must hold MOP_NAME bytes. At most 14 are copied into the zeroed buffer, so the text ends in
// a zero even when the source has no terminator, and a null name gives an empty text.
void row_name(char* out, int index) {
  std::memset(out, 0, MOP_NAME);
  if (const char* n = DF_MPART_GetNamePointer(index)) std::memcpy(out, n, strnlen(n, MOP_NAME - 2));
}

int list_count(const MPartIDTable* t) { return t ? std::max<int>(t->count, 0) : 0; }
int entry_index(const MPartIDTable* t, int e) { return t->entry[e].index; }

// The option mask bit of a list entry; -1 when its row cannot be carried by the mask.
int mask_bit(const MPartIDTable* t, int e) {
  // The last three decimal digits pick the bit: an index ending in 001 gives bit 0 and one ending
  // in 032 gives bit 31. Endings such as 000 or 033 give -1, which keeps the shifts by this value
  // within 32 bits.
  const int row = entry_index(t, e) % 1000;
  return row >= 1 && row <= 32 ? row - 1 : -1;
}
// Without a mech, or for an entry the mask cannot carry, the answer is off.
bool entry_on(const stMenuRK* m, const MPartIDTable* t, int e) {
  const int b = m ? mask_bit(t, e) : -1;
  return b >= 0 && ((m->optMask >> b) & 1u);
}

// ---- the list view ----
int top_entry(const stMopListView& L) {
  if (L.entries <= 0) return 0;
  // The second modulo brings a negative remainder back into range: with 20 entries a top of -1
  // gives 19, and a top of 43 gives 3.
  return int(((int64_t(L.scroll.top) % L.entries) + L.entries) % L.entries);
}
int cursor_row(const stMopListView& L) { return L.scroll.cursor - L.scroll.top; }
// Rows past the end of the list go on at its start: with 20 entries, top entry 15 and row 7, the
// result is 22 % 20 = 2.
int entry_at(const stMopListView& L, int row) { return L.entries > 0 ? (top_entry(L) + row) % L.entries : 0; }

void row_place(char* out, size_t n, int slot) { std::snprintf(out, n, "parts13_%d", slot); }

// Each window is paired with its own text buffer in the list view, so callers must pass the buffer
// that belongs to win.
void set_row_text(stMobj* o, stMobj* win, char* buffer, int e) {
  const stMopSys& S = *sys(o);
  row_name(buffer, entry_index(S.list, e));
  WindowEx_SetString(win, buffer);
}

// The scroll's callbacks: while sliding they move the windows; otherwise set row fills a row.
void cb_set_row(void* ctx, int index, int slot) {
  stMobj* o = static_cast<stMobj*>(ctx);
  stMopListView& L = *sys(o)->listView;
  // index counts along the long run of rounds, so it is folded back to a list entry here in the
  // same way as in top_entry.
  const int e = L.entries > 0 ? int(((int64_t(index) % L.entries) + L.entries) % L.entries) : 0;
  if (!L.sliding) {
    if (slot >= 0 && slot < MOP_ROWS) set_row_text(o, L.row[slot], L.name[slot], e);
    return;
  }
  // The entering row comes from the spare on its side.
  const int k = slot == 0 ? 1 : 0;
  set_row_text(o, L.spare[k], L.spareName[k], e);
  // Spares are hidden between slides, so the one coming in has to be switched on before its fade
  // can show.
  DF_MOBJ_SetDrawEnable(L.spare[k], 1);
  WindowEx_SetFadeIn(L.spare[k]);
  char place[24];
  row_place(place, sizeof place, slot);
  WindowEx_MoveToLayout(L.spare[k], layout(LIST_LAYOUT), place, SLIDE_FRAMES);
}
// Only the window moves; L.row keeps its order. During the slide row[i] is therefore not at place
// i, until reset_rows sends it home.
void cb_move_row(void* ctx, int from, int to) {
  stMopListView& L = *sys(static_cast<stMobj*>(ctx))->listView;
  if (!L.sliding || from < 0 || from >= MOP_ROWS) return;
  char place[24];
  row_place(place, sizeof place, to);
  WindowEx_MoveToLayout(L.row[from], layout(LIST_LAYOUT), place, SLIDE_FRAMES);
}
void cb_remove_row(void* ctx, int slot, int direction) {
  stMopListView& L = *sys(static_cast<stMobj*>(ctx))->listView;
  if (!L.sliding || slot < 0 || slot >= MOP_ROWS) return;
  // Leaving at the top goes to the spare place above, at the bottom to the one below.
  WindowEx_MoveToLayout(L.row[slot], layout(LIST_LAYOUT), direction < 0 ? "parts13_13" : "parts13_12", SLIDE_FRAMES);
  WindowEx_SetFadeOut(L.row[slot]);
  // reset_rows needs this slot to fade the same window back in, as the window is reused for the
  // new page.
  L.removed = int8_t(slot);
}
void cb_scrolled(void*, int, int) {}
void cb_cursor_moved(void*, int) {}

void place_cursor(stMopListView& L) {
  char place[24];
  std::snprintf(place, sizeof place, "parts10_%d", cursor_row(L));
  WindowEx_MoveToLayout(L.cursorWin, layout(VIEW_LAYOUT), place, 1);
}

// Rebuilds each visible row from the scroll position and the option mask, so it can be called
// after either has changed. It takes row[i] to stand at place i, which after a slide is true only
// once reset_rows has run.
void __UpdatePartsListItem(stMobj* o) {
  stMopSys& S = *sys(o);
  stMopListView& L = *S.listView;
  for (int i = 0; i < L.visible; ++i) {
    const int e = entry_at(L, i);
    stMobj* w = L.row[i];
    if (entry_on(S.mech, S.list, e)) WindowEx_SetFlag(w, ROW_ON);
    else WindowEx_SetFlag(w, WindowEx_GetFlag(w) & ~ROW_ON);
    set_row_text(o, w, L.name[i], e);
  }
  place_cursor(L);
}

// Rows and spares back to their layout places after a slide.
void reset_rows(stMopListView& L) {
  const _LO_HEADER* lay = layout(LIST_LAYOUT);
  char place[24];
  for (int i = 0; i < L.visible; ++i) {
    row_place(place, sizeof place, i);
    WindowEx_MoveToLayout(L.row[i], lay, place, 0);
  }
  // Only the row that left was faded out.
  if (L.removed >= 0 && L.removed < L.visible) WindowEx_SetFadeIn(L.row[L.removed]);
  L.removed = -1;
  for (int k = 0; k < 2; ++k) {
    // A move over 0 frames is used to place a window without a slide. Spare 0 waits below the page
    // and spare 1 above it, the sides cb_set_row expects.
    WindowEx_MoveToLayout(L.spare[k], lay, k == 0 ? "parts13_12" : "parts13_13", 0);
    DF_MOBJ_SetDrawEnable(L.spare[k], 0);
  }
}

// ---- the slot and info views ----
void __UpdateSlotWindow(stMobj* o) {
  // The sum is taken afresh from the mask on each call, so no running total has to be kept in step
  // with the toggles.
  stMopSys& S = *sys(o);
  stMopSlotView& V = *S.slots;
  const int used = mop_used_slots(S.mech, S.list);
  mop_gauge_text(V.gaugeText, sizeof V.gaugeText, used, mop_core_slots(S.mech));
  DF_MOBJ_SetStringDirect(V.gauge, V.gaugeText);
  // With 3 slots used, windows 0 to 2 are lit and the others cleared. The loop stops at the
  // windows that exist, so a larger sum simply lights them all.
  for (int j = 0; j < V.windows; ++j) {
    stMobj* w = V.window[j];
    if (j < used) WindowEx_SetFlag(w, ROW_ON);
    else WindowEx_SetFlag(w, WindowEx_GetFlag(w) & ~ROW_ON);
  }
  DF_MOBJ_SetStringID(V.label, 0, used < 2 ? 103004 : 103003, 0);
}

// Fades just the parts that depend on the entry under the cursor. The window, the plates and the
// model are left alone, so the frame stays up while the next part is read.
void info_fade(stMopInfoView& I, bool out) {
  for (stMobj* s : {I.name.get(), I.slot.get(), I.slotLabel.get(), I.slotUnit.get(), I.extra.get()})
    if (s) out ? DF_MOBJ_SetFadeOut(s) : DF_MOBJ_SetFadeIn(s);
  for (auto& g : I.company)
    if (stMobj* s = g) out ? UnitSprite_SetFadeOut(s) : UnitSprite_SetFadeIn(s);
  if (stMobj* s = I.equipped) out ? UnitSprite_SetFadeOut(s) : UnitSprite_SetFadeIn(s);
}

void equipped_mark(stMobj* o) {
  stMopSys& S = *sys(o);
  stMopInfoView& I = *S.info;
  if (!I.equipped) return;
  // The count is tested first because mop_cursor_entry gives 0 for an empty list too, which would
  // otherwise be taken for a real entry.
  const bool on = S.list->count > 0 && entry_on(S.mech, S.list, mop_cursor_entry(&S));
  DF_MOBJ_SetDrawEnable(I.equipped, on ? 1 : 0);
  if (on) UnitSprite_SetFadeIn(I.equipped);
}

// Call this after optMask has changed: all three views work out their state from the mask.
void mop_after_equip(stMobj* o) {
  __UpdatePartsListItem(o);
  equipped_mark(o);
  __UpdateSlotWindow(o);
}

// The model window's part record (zeros where it holds nothing).
void model_record(stMopInfoView& I, uint8_t* out, uint32_t size) {
  stMobj* m = DF_MOBJ2_GetModelObjFromQuvelNewMdlWin(I.model);
  const _stMModel* model = m ? m->as<stMobjModel>()->model.get() : nullptr;
  MASMD_CopyRecord(out, size, model ? DF_MMODEL_GetPartsName(model) : nullptr);
}

// Runs once the model window has finished reading, since the company and the help line come from
// the record of the model it holds. The name and slot count come from the catalogue index instead.
void show_info(stMobj* o) {
  stMopSys& S = *sys(o);
  stMopInfoView& I = *S.info;
  const int e = mop_cursor_entry(&S);
  const int index = S.list->count > 0 ? entry_index(S.list, e) : 0;
  row_name(I.nameText, index);
  DF_MOBJ_SetStringDirect(I.name, I.nameText);
  const int slots = DF_MPART_GetOPSlot(index);
  // Single digits get a leading blank so that the number keeps two columns: 3 becomes " 3", while
  // 12 stays "12".
  std::snprintf(I.slotText, sizeof I.slotText, slots >= -9 && slots <= 9 ? " %d" : "%d", slots);
  DF_MOBJ_SetStringDirect(I.slot, I.slotText);
  DF_MOBJ_SetStringID(I.slotLabel, 0, slots < 2 ? 102997 : 102998, 0);
  info_fade(I, false);
  // This must follow info_fade, which fades the mark in whether or not the part is on; the draw
  // switch set here decides if it is seen.
  equipped_mark(o);
  constexpr int LANGS = 4;
  // Room for 41 bytes, four language texts of 73 bytes each and a closing zero, 334 bytes in all.
  // The record copy is limited to the first 333.
  alignas(16) uint8_t rec[41 + 73 * LANGS + 1];
  model_record(I, rec, sizeof rec - 1);
  rec[sizeof rec - 1] = 0;
  // Byte 40 selects one of the three company sprites; a value above 2 hides them all.
  for (int c = 0; c < 3; ++c) DF_MOBJ_SetDrawEnable(I.company[c], rec[40] == c ? 1 : 0);
  const int lang = std::clamp<int>(MenuMng.language, 0, LANGS - 1);
  char line[74];
  // Each language has a fixed field of 73 bytes: language 2 starts at 41 + 146 = 187. The field
  // may be full, so the zero is added in the copy. The clamp on lang keeps the read inside rec.
  std::memcpy(line, rec + 41 + 73 * lang, 73);
  line[73] = 0;
  DF_M1HELP_ChangeString(line);
}

// ---- creation ----
void make_list_view(stMobj* o, stMopListView& L) {
  const _LO_HEADER* lay = layout(LIST_LAYOUT);
  char place[24];
  for (int i = 0; i < L.visible; ++i) {
    row_place(place, sizeof place, i);
    L.row[i] = WindowEx_NewFromLayout(o, 0, lay, place);
  }
  for (int k = 0; k < 2; ++k) {
    L.spare[k] = WindowEx_NewFromLayout(o, 0, lay, k == 0 ? "parts13_12" : "parts13_13");
    DF_MOBJ_SetDrawEnable(L.spare[k], 0);
  }
  L.cursorWin = WindowEx_NewFromLayout(o, 0, layout(VIEW_LAYOUT), "parts10_0");
  // A list that fits on the page gets no arrows. Their pointers stay null from the cleared view,
  // and each_object skips them.
  if (L.entries > MOP_ROWS) {
    L.arrow[0] = DF_MOBJ2_NewBlinkSpriteFromLayoutName(o, layout(VIEW_LAYOUT), "up_0", 0, 0);
    L.arrow[1] = DF_MOBJ2_NewBlinkSpriteFromLayoutName(o, layout(VIEW_LAYOUT), "down_0", 0, 0);
  }
  MenuScroll& s = L.scroll;
  std::memset(&s, 0, sizeof s);
  s.page = L.visible;
  if (L.entries > MOP_ROWS) {
    s.count = L.entries * ROUNDS;
    // The start is a whole number of rounds, so the first row shows entry 0. With 40 entries the
    // run has 41,943,040 rows and starts at 20,971,520, leaving half of it free in both
    // directions. The product must fit in 32 bits, which holds for up to 2047 entries.
    s.top = s.cursor = L.entries * (ROUNDS / 2);
  } else {
    s.count = L.entries;
  }
  s.setRow = cb_set_row;
  s.moveRow = cb_move_row;
  s.removeRow = cb_remove_row;
  s.scrolled = cb_scrolled;
  s.cursorMoved = cb_cursor_moved;
  s.context = o;
  L.sliding = 0;
  L.removed = -1;
  // The callbacks find the view through the object, so S.listView, the row windows and the fields
  // above must be set before the scroll is started.
  MenuScroll_Init(&s);
}

stMobj* string_at(stMobj* o, int id, const char* name) {
  return DF_MOBJ_NewStringFromLayoutName(o, 0, id, 0, layout(VIEW_LAYOUT), name, &TEXT_COLOUR, 0, 0);
}
stMobj* text_at(stMobj* o, const char* name) {
  return DF_MOBJ_NewStringBaseFromLayoutName(o, layout(VIEW_LAYOUT), name, &TEXT_COLOUR, 0, 0);
}

// Needs the scroll that make_list_view sets up, because the model window opens on the entry under
// the cursor. help may be null, in which case no help entries are added.
void make_info_view(stMobj* o, stMopInfoView& I, MHelpList* help) {
  const _LO_HEADER* lay = layout(VIEW_LAYOUT);
  I.window = WindowEx_NewFromLayout(o, 0, lay, "parts03_0");
  const char* const companies[3] = {"kigyou_mir_0", "kigyou_cre_0", "kigyou_kis_0"};
  for (int c = 0; c < 3; ++c) I.company[c] = UnitSprite_New(o, lay, companies[c]);
  I.equipped = UnitSprite_New(o, lay, "equipped_0");
  I.plate[0] = UnitSprite_New(o, lay, "parts04_0");
  I.plate[1] = UnitSprite_New(o, lay, "parts04_1");
  I.name = text_at(o, "parts20c_13");
  I.slot = text_at(o, "parts20b_0");
  I.slotLabel = string_at(o, 102997, "parts20d_0");
  I.slotUnit = string_at(o, 102999, "parts20d_1");
  I.extra = text_at(o, "parts20b_1");
  const stMenuRect rect{352, 88, 256, 162};
  I.model = DF_MOBJ2_QuvelNewMdlWin(o, 0, nullptr, &rect, nullptr, nullptr, nullptr, MOBJ_MODEL_PART,
                                    entry_index(sys(o)->list, mop_cursor_entry(sys(o))), 0, nullptr, -1, 0, 0, 0,
                                    0.0f, 0.0f, 0, 1.0f);
  if (help) {
    DF_MHELP_AddParamToList(help, DF_MHELP_NewParam(0, 101001, I.name));
    DF_MHELP_AddParamToList(help, DF_MHELP_NewParam(0, 103040, I.slot));
  }
}

void make_slot_view(stMobj* o, stMopSlotView& V, int coreSlots, MHelpList* help) {
  const _LO_HEADER* lay = layout(VIEW_LAYOUT);
  V.sprite = UnitSprite_New(o, lay, "slot_0");
  // A core may claim any number: windows only exist for the places of the layout.
  V.windows = std::clamp(coreSlots, 0, MOP_SLOT_WINDOWS);
  for (int j = 0; j < V.windows; ++j) {
    char place[24];
    // The layout numbers run against the index: window 0 is "parts14_19" and window 19 is
    // "parts14_0". The gauge therefore fills from the highest number down.
    std::snprintf(place, sizeof place, "parts14_%d", 19 - j);
    V.window[j] = WindowEx_NewFromLayout(o, 0, lay, place);
  }
  V.caption = string_at(o, 103002, "parts20e_0");
  V.label = string_at(o, 103004, "parts20d_2");
  V.gauge = text_at(o, "parts20c_12");
  if (help) DF_MHELP_AddParamToList(help, DF_MHELP_NewParam(0, 103041, V.gauge));
}

// Every object of the views, with what to do with it.
template <class Fn>
void each_object(stMopSys& S, Fn fn) {
  // The letter passed to fn tells which family of functions handles the object: 'w' for WindowEx,
  // 'u' for UnitSprite, 'm' for the model window and 'o' for the rest. An object given the wrong
  // letter would be faded and deleted by the wrong functions.
  auto win = [&](gptr<stMobj>& g) {
    if (stMobj* s = g) fn(s, 'w');
  };
  auto unit = [&](gptr<stMobj>& g) {
    if (stMobj* s = g) fn(s, 'u');
  };
  auto obj = [&](gptr<stMobj>& g) {
    if (stMobj* s = g) fn(s, 'o');
  };
  // Null views and null members are skipped, so rows beyond the visible count need no special
  // case.
  if (stMopListView* L = S.listView) {
    for (auto& g : L->row) win(g);
    for (auto& g : L->spare) win(g);
    win(L->cursorWin);
    for (auto& g : L->arrow) obj(g);
  }
  if (stMopInfoView* I = S.info) {
    win(I->window);
    for (auto& g : I->company) unit(g);
    unit(I->equipped);
    for (auto& g : I->plate) unit(g);
    for (gptr<stMobj>* g : {&I->name, &I->slot, &I->slotLabel, &I->slotUnit, &I->extra}) obj(*g);
    if (stMobj* m = I->model) fn(m, 'm');
  }
  if (stMopSlotView* V = S.slots) {
    unit(V->sprite);
    for (auto& g : V->window) win(g);
    for (gptr<stMobj>* g : {&V->caption, &V->label, &V->gauge}) obj(*g);
  }
}

void fade_all(stMopSys& S, bool out) {
  each_object(S, [out](stMobj* s, char k) {
    switch (k) {
      case 'w': out ? WindowEx_SetFadeOut(s) : WindowEx_SetFadeIn(s); break;
      case 'u': out ? UnitSprite_SetFadeOut(s) : UnitSprite_SetFadeIn(s); break;
      case 'm': out ? DF_MOBJ2_SetMdlWinFadeOut(s) : DF_MOBJ2_SetMdlWinFadeIn(s); break;
      default:
        // Arrows and strings share the letter 'o'. The play function tells a blinking arrow from a
        // string, as the two need different fade calls.
        if (s->play == __PlayBlinkSprite) out ? DF_MOBJ2_SetBlinkSpriteFadeOut(s) : DF_MOBJ2_SetBlinkSpriteFadeIn(s);
        else out ? DF_MOBJ_SetFadeOut(s) : DF_MOBJ_SetFadeIn(s);
        break;
    }
  });
}

// The pointers in the views are left as they were, so the views must not be walked again after
// this.
void delete_all(stMopSys& S) {
  each_object(S, [](stMobj* s, char k) {
    switch (k) {
      case 'w': WindowEx_Delete(s); break;
      case 'u': UnitSprite_Delete(s); break;
      case 'm': DF_MOBJ2_DeleteMdlWin(s); break;
      default: MobjRequestDelete(s); break;
    }
  });
}

// ---- steps ----
void __ProcInit(stMobj* o) {
  stMopSys& S = *sys(o);
  fade_all(S, false);
  // M_RKp holds M_RK_SLOTS entries for each player in a row. All of this player's mechs are faded
  // out, not just the shown one.
  for (int k = 0; k < M_RK_SLOTS; ++k)
    if (stMenuRK* m = M_RKp[M_RK_SLOTS * (S.player & 1) + k]) DF_M_RK_SetFadeOut(m, MECH_FADE, 0.0f);
  DF_MVIEW_MotionStart(MViewp, CAMERA_MOTION);
  DF_MBACK_PushSceneLabel(SCENE_LABEL);
  DF_M1HELP_ChangeString("");
  voice(SND_OPEN);
  o->state = MOBJ_STABLE;
  // The model window was opened at creation, so the first part's details wait for its read just as
  // they do after a cursor move.
  S.step = MOP_STEP_WAIT_READ;
}

void __ProcExit(stMobj* o) {
  stMopSys& S = *sys(o);
  // frame must be 0 when this step is entered. The first call starts the fades, the next five only
  // count, and the seventh deletes everything.
  if (S.frame++ == 0) {
    voice(SND_BACK);
    fade_all(S, true);
    DF_M1HELP_ChangeString("");
    DF_MBACK_PopSceneLabel();
    o->state = MOBJ_FADE_OUT;
  }
  if (S.frame < LEAVE_FRAMES) return;
  // The objects go before the memory below is freed, because the walk over them reads the views.
  delete_all(S);
  if (MHelpList* h = S.help) DF_MHELP_DeleteList(h);
  // Last in, first out.
  for (void* b : {static_cast<void*>(S.slots.get()), static_cast<void*>(S.info.get()),
                  static_cast<void*>(S.listView.get()), static_cast<void*>(S.list.get())})
    if (b) DF_MMM_Free(0, b);
  S.slots = nullptr;
  S.info = nullptr;
  S.listView = nullptr;
  S.list = nullptr;
  S.help = nullptr;
  DF_MOBJ_Finish(o);
}

// Switching a part off needs no check; switching it on must fit the core. With 5 slots offered and
// 4 used, a part of 1 fits exactly and a part of 2 is refused.
void toggle(stMobj* o) {
  stMopSys& S = *sys(o);
  if (S.list->count <= 0) return;
  const int e = mop_cursor_entry(&S);
  const int bit = mask_bit(S.list, e);
  if (bit < 0) return;
  stMenuRK* m = S.mech;
  if (!m) return;
  if (entry_on(m, S.list, e)) {
    m->optMask &= ~(1u << bit);
  } else if (mop_core_slots(m) < DF_MPART_GetOPSlot(entry_index(S.list, e)) + mop_used_slots(m, S.list)) {
    DF_MDIALOG_Open(4, DF_MSTR_GetInfo(MenuMng.language, 1, MSG_NO_SLOTS), nullptr, 0, 0, 0, 0, 0);
    voice(SND_REFUSED);
    // The mask is untouched on this path, so the views need no refresh. __ProcDialog goes back to
    // the main step once the dialog has closed.
    S.step = MOP_STEP_DIALOG;
    return;
  } else {
    m->optMask |= 1u << bit;
  }
  mop_after_equip(o);
  voice(SND_DECIDE);
}

// Moves the cursor first, then starts reading the model of the new entry and fades out the old
// details. show_info brings the details back when the read is done.
void move_cursor(stMobj* o, int up) {
  stMopSys& S = *sys(o);
  stMopListView& L = *S.listView;
  if (L.entries <= 0) return;
  const int topBefore = L.scroll.top;
  if (L.entries <= MOP_ROWS) {
    // A short list: the cursor wraps within the rows.
    const int row = (cursor_row(L) + (up ? L.visible - 1 : 1)) % L.visible;
    L.scroll.cursor = L.scroll.top + row;
  } else {
    // The flag is set only around the scroll call. It makes the callbacks slide windows instead of
    // rewriting the texts in place.
    L.sliding = 1;
    if (up) MenuScroll_MoveUp(&L.scroll);
    else MenuScroll_MoveDown(&L.scroll);
    L.sliding = 0;
  }
  DF_MOBJ2_SetMdlWinChange(S.info->model, MOBJ_MODEL_PART, entry_index(S.list, mop_cursor_entry(&S)), nullptr,
                           nullptr, 0, up ? MDLWIN_DOWN : MDLWIN_UP, 0, nullptr);
  info_fade(*S.info, true);
  __UpdateSlotWindow(o);
  DF_M1HELP_ChangeString("");
  voice(SND_MOVE);
  // A changed top means the windows are now sliding, so refreshing the rows is left to the scroll
  // step. If only the cursor moved, they can be refreshed at once.
  if (L.scroll.top != topBefore) {
    L.frame = 0;
    S.step = MOP_STEP_SCROLL;
  } else {
    __UpdatePartsListItem(o);
    S.step = MOP_STEP_WAIT_READ;
  }
}

// Handles at most one action a frame, in the order of the tests. Deciding, clearing and leaving
// react to a new press only, while up and down also follow the key repeat.
void __ProcMain(stMobj* o) {
  stMopSys& S = *sys(o);
  const int p = S.player;
  if (pressed(p, MPAD_CROSS)) {
    toggle(o);
    return;
  }
  // Without a mech this test fails and the later buttons are still looked at.
  if (pressed(p, MPAD_SQUARE) && S.mech) {
    S.mech->optMask = 0;
    mop_after_equip(o);
    voice(SND_CLEAR);
    return;
  }
  if (pressed(p, MPAD_CIRCLE)) {
    S.step = MOP_STEP_EXIT;
    // __ProcExit starts its fades only when the count is 0.
    S.frame = 0;
    return;
  }
  if (repeat(p, MPAD_UP)) {
    move_cursor(o, 1);
    return;
  }
  if (repeat(p, MPAD_DOWN)) {
    move_cursor(o, 0);
    return;
  }
  if (pressed(p, MPAD_START)) {
    MenuKeyGuide_Show(KEY_GUIDE_PAGE);
    S.step = MOP_STEP_KEY_GUIDE;
  } else if (pressed(p, MPAD_SELECT)) {
    DF_MHELP_Mode(1);
    S.step = MOP_STEP_HELP;
  }
}

void __ProcDialog(stMobj* o) {
  if (DF_MDIALOG_Sync() == MDLG_CLOSED) sys(o)->step = MOP_STEP_MAIN;
}
void __ProcHelp(stMobj* o) {
  if (!MenuMng.helpMode) sys(o)->step = MOP_STEP_MAIN;
}
void __ProcKeyGuide(stMobj* o) {
  if (!MenuKeyGuide_IsShown()) sys(o)->step = MOP_STEP_MAIN;
}

void __ProcWaitReadData(stMobj* o) {
  stMopSys& S = *sys(o);
  // Input is not read in this step, so the cursor can't move on before the part's details are
  // shown.
  if (!DF_MOBJ2_MdlWinReadSync(S.info->model)) return;
  show_info(o);
  S.step = MOP_STEP_MAIN;
}

void __ProcPartsListScroll(stMobj* o) {
  stMopSys& S = *sys(o);
  stMopListView& L = *S.listView;
  if (++L.frame < SLIDE_END) return;
  // The windows go home before they get new texts. After a step down, row 3 has slid to place 2;
  // it returns to place 3 and takes the text of the entry now there, so the page looks unchanged.
  reset_rows(L);
  __UpdatePartsListItem(o);
  S.step = MOP_STEP_WAIT_READ;
}

void __Play(stMobj* o) {
  // Indexed by S.step, so the order must match the MOP_STEP values.
  static MobjFunc* const steps[] = {__ProcInit,   __ProcExit,     __ProcMain,         __ProcDialog,
                                    __ProcHelp,   __ProcKeyGuide, __ProcWaitReadData, __ProcPartsListScroll};
  stMopSys& S = *sys(o);
  // A read error forces the leaving step from any other step. If the screen is already leaving,
  // the test keeps the frame count from being set back to 0.
  if (MenuMng.exitState == MGARAGE_EXIT_READ_ERROR && S.step != MOP_STEP_EXIT) {
    S.step = MOP_STEP_EXIT;
    S.frame = 0;
  }
  if (S.step < 0 || S.step > MOP_STEP_SCROLL) return;
  steps[S.step](o);
}

void __Draw(stMobj*) {}

}  // namespace

int mop_core_slots(const stMenuRK* mech) {
  if (!mech) return 0;
  const _stMModel* core = mech->model[M_RK_CORE];
  // The buffer is just long enough to cover the byte at 0x10C.
  alignas(16) uint8_t rec[0x110];
  MASMD_CopyRecord(rec, sizeof rec, core ? DF_MMODEL_GetPartsName(core) : nullptr);
  return rec[0x10C];
}

// Goes over the whole list, not just the visible page. A mask bit with no matching entry in the
// list adds nothing.
int mop_used_slots(const stMenuRK* mech, const MPartIDTable* list) {
  if (!mech || !list) return 0;
  int used = 0;
  for (int e = 0; e < list_count(list); ++e)
    if (entry_on(mech, list, e)) used += DF_MPART_GetOPSlot(entry_index(list, e));
  return used;
}

void mop_gauge_text(char* out, size_t size, int used, int core) {
  char first[16];
  std::snprintf(first, sizeof first, used >= -9 && used <= 9 ? " %d/" : "%d/", used);
  // The slash belongs to the first number: 3 of 8 gives " 3/ 8" and 12 of 20 gives "12/20". size
  // limits what is written to out.
  std::snprintf(out, size, core < 10 ? "%s %d" : "%s%d", first, core);
}

int mop_cursor_entry(const stMopSys* S) {
  const stMopListView* L = S->listView;
  return L ? entry_at(*L, cursor_row(*L)) : 0;
}

int mop_cursor_row(const stMopSys* S) {
  const stMopListView* L = S->listView;
  return L ? cursor_row(*L) : 0;
}

stMobj* DF_MOP_NewSystem(stMobj* garage, int player) {
  stMobj* o = DF_MOBJ_GetNewObject(garage);
  if (!o) return nullptr;
  // Each block is asked for only if the one before it was obtained, so testing V alone covers all
  // four. On failure the blocks that do exist are freed in reverse order.
  auto* list = static_cast<MPartIDTable*>(DF_MMM_Alloc(0, MOP_LIST_BYTES));
  auto* L = static_cast<stMopListView*>(list ? DF_MMM_Alloc(0, sizeof(stMopListView)) : nullptr);
  auto* I = static_cast<stMopInfoView*>(L ? DF_MMM_Alloc(0, sizeof(stMopInfoView)) : nullptr);
  auto* V = static_cast<stMopSlotView*>(I ? DF_MMM_Alloc(0, sizeof(stMopSlotView)) : nullptr);
  if (!V) {
    std::fprintf(stderr, "mop: no menu memory for the screen's lists\n");
    for (void* b : {static_cast<void*>(I), static_cast<void*>(L), static_cast<void*>(list)})
      if (b) DF_MMM_Free(0, b);
    MobjRequestDelete(o);
    return nullptr;
  }
  std::memset(list, 0, MOP_LIST_BYTES);
  // Cleared memory matters here: null pointers are how the fade and delete walks recognise objects
  // that were not made.
  std::memset(L, 0, sizeof *L);
  std::memset(I, 0, sizeof *I);
  std::memset(V, 0, sizeof *V);
  o->kind = MOBJ_SCREEN;
  o->state = MOBJ_FADE_IN;
  stMopSys& S = *sys(o);
  S.player = player & 1;
  // The screen works on the first of the player's mech slots. It may be null, which is why the
  // later steps test it.
  S.mech = M_RKp[M_RK_SLOTS * S.player];
  S.step = MOP_STEP_INIT;
  S.list = list;
  S.listView = L;
  S.info = I;
  S.slots = V;
  // The list has to be built before the views, as its count sets the number of rows and the form
  // of the scroll.
  DF_MPART_MakeIDTable(list, 0, S.player, OPTION_KIND, -1);
  L->entries = list_count(list);
  L->visible = std::min(L->entries, MOP_ROWS);
  S.help = DF_MHELP_NewList(0);
  // The order counts: the info view asks for the cursor entry, which depends on the scroll set up
  // by the list view.
  make_list_view(o, *L);
  make_info_view(o, *I, S.help);
  make_slot_view(o, *V, mop_core_slots(S.mech), S.help);
  if (S.mech) mop_after_equip(o);
  o->play = __Play;
  o->draw = __Draw;
  return o;
}
