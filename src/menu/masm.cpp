// The assembly screen's spec window, its alerts and the part sub-types.
#include "src/menu/masm.h"

#include <cstring>

#include "src/lib/layout.h"
#include "src/menu/m_rk.h"
#include "src/menu/mhelp.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj2.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mrkspec.h"
#include "src/menu/unitsprite.h"

// ---- sub-types ----

namespace {
// Supplies the assembly screen with layout variants for parts, a window of mech values and a set
// of warning sprites. The value window fills itself as soon as its mech has finished reading, and
// is refilled on request. __AsmSys_CheckAlart compares the browsed part and the mech's flags with
// what is shown, then creates alerts or starts their fade-out. The play functions advance the
// fades frame by frame. Windows and alerts are deleted through a deleteReq flag, which each
// object's own play function acts on at its next call. Missing records read as zeros here.
uint8_t byte_at(const void* rec, size_t off) { return rec ? static_cast<const uint8_t*>(rec)[off] : 0; }
}  // namespace

int DF_MASM_GetSubType(int kind, const void* p, const void* m) {
  // The weapon record adds to the variant number: 10 for bit 0x20 of byte 24, 100 for a nonzero
  // byte 2. A kind 10 part whose byte 0x101 is 3 thus becomes 113 when both apply.
  const int plus10 = (byte_at(m, 24) & 0x20) ? 10 : 0;
  const int plus100 = byte_at(m, 2) ? 100 : 0;
  switch (kind) {
    case 0: return byte_at(p, 0x10F) & 1;
    case 1: {
      const int b = byte_at(p, 0x114);
      // Values 0 and 1 trade places and all others become 2, so a null record gives 1 and not 0.
      return b == 1 ? 0 : b == 0 ? 1 : 2;
    }
    case 2: return byte_at(p, 0x108) + plus10;
    case 8: return byte_at(p, 0x100) + plus10;
    case 9: {
      const int b = byte_at(p, 0x100);
      // Only 2 and 3 take the extra 10: 3 becomes 13, while 4 stays 4 whatever the weapon record
      // says.
      if (b == 2 || b == 3) return b + plus10;
      if (b == 1 || b == 5 || b == 7) return 0;
      return b;
    }
    case 10: return byte_at(p, 0x101) + plus10 + plus100;
    case 11: return (byte_at(m, 0) == 4 ? 1 : 0) + plus10 + plus100;
    case 12: return byte_at(p, 0x100) + plus10 + plus100;
    default: return 0;
  }
}

// ---- spec window ----

const MasmSpecItem masm_spec_items[MASM_SPEC_ROWS] = {
    {101121, 1, 0, 5}, {101124, 2, 0, 5}, {101125, 2, 0, 5}, {101122, 1, 1, 5}, {101123, 2, 0, 5},
    {101146, 1, 1, 6}, {101140, 1, 1, 5}, {101141, 1, 1, 5}, {101144, 1, 0, 5}, {101132, 1, 1, 5},
    {101282, 1, 1, 5}, {101134, 3, 1, 5}, {101142, 1, 1, 5}, {101143, 1, 1, 5}, {101145, 1, 1, 5},
    {101324, 1, 1, 5}, {101503, 1, 1, 5},
};
// The normal form shows the rows marked 0, which are 0, 1, 2, 4 and 8. Window creation tests this
// array and not the detailOnly field of the items, so the two must be changed together.
const uint8_t masm_spec_info_detailonly[MASM_SPEC_ROWS] = {0, 0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1};
const stMenuRect masm_spec_rect[2] = {{336, 306, 276, 100}, {336, 90, 276, 100}};

namespace {
constexpr int SPEC_LAYOUT = 1010;
constexpr int SPEC_FADE_FRAMES = 6;
constexpr uint32_t CAPTION_COLOUR = 0x80656565u;
constexpr uint32_t UNDERLINE_COLOUR = 0x80494949u;
constexpr char k_underline[] = "________________________";
// 24 underscores and the terminator.
static_assert(sizeof k_underline == 25);

stMasmSpecWin* spec(stMobj* w) { return w->as<stMasmSpecWin>(); }

bool reading(const stMenuRK* mech) { return mech && (mech->flags & M_RK_READING); }

// The values by row: first and second (second only for the two-value rows).
void row_values(const stRkSpec& s, int row, int32_t& a, int32_t& b) {
  // Cleared first because the one-value rows set only the first value.
  b = 0;
  switch (row) {
    case 0: a = s.ap; break;
    case 1: a = s.arm_load_max, b = s.arm_load; break;
    case 2: a = s.leg_load_max, b = s.leg_load; break;
    case 3: a = s.weight; break;
    case 4: a = s.en_output, b = s.en_drain; break;
    case 5: a = s.en_capacity; break;
    case 6: a = s.en_surplus; break;
    case 7: a = s.boost_time; break;
    case 8: a = s.boost_speed; break;
    case 9: a = s.turn_speed; break;
    case 10: a = s.reaction; break;
    case 11: a = s.cooling_b, b = s.cooling_a; break;
    case 12: a = s.range_sum; break;
    case 13: a = s.firepower; break;
    case 14: a = s.lockon_proper; break;
    case 15: a = s.def_a; break;
    default: a = s.def_b; break;
  }
}

void delete_spec(stMobj* w) {
  // The parts go before the window, and the work is cleared so that no handle to them is left in
  // it.
  stMasmSpecWin* s = spec(w);
  if (s->caption) MobjRequestDelete(s->caption);
  if (s->underline) MobjRequestDelete(s->underline);
  for (auto& it : s->item)
    if (it) DF_MOBJ2_DeleteItem(it);
  if (s->help) DF_MHELP_DeleteList(s->help);
  std::memset(s, 0, sizeof *s);
  MobjRequestDelete(w);
}
}  // namespace

stMobj* __MASM_NewRKSpecWin(stMobj* parent, stMenuRK* mech, int form) {
  stMobj* w = DF_MOBJ_GetNewObject(parent);
  if (!w) return nullptr;
  w->kind = MOBJ_SCREEN;
  // Any form other than detail counts as normal, which keeps f a valid index into the two
  // rectangles.
  const int f = form == MASM_SPEC_FORM_DETAIL ? 1 : 0;
  stMasmSpecWin* s = spec(w);
  s->parent = parent;
  s->rect = masm_spec_rect[f];
  s->mech = mech;
  s->form = f;
  s->help = DF_MHELP_NewList(0);
  if (f == MASM_SPEC_FORM_NORMAL) {
    const _LO_HEADER* layout = LAYOUT_GetLayoutData(SPEC_LAYOUT);
    s->caption = DF_MOBJ_NewStringFromLayoutName(w, 0, 101120, 0, layout, "parts20e_2", &CAPTION_COLOUR, 0, 0);
    if (stMobj* c = s->caption) {
      const stMobjString* cs = c->as<stMobjString>();
      // The underline copies the caption's font and place, two pixels lower, so it exists only
      // when the caption does.
      s->underline =
          DF_MOBJ_NewStringDirect(w, k_underline, cs->fontAttr, cs->x, cs->y + 2, &UNDERLINE_COLOUR, 0, 0);
    }
  }
  stMenuRect at = s->rect;
  at.h = MASM_SPEC_STEP;
  for (int row = 0; row < MASM_SPEC_ROWS; ++row) {
    const MasmSpecItem& r = masm_spec_items[row];
    // A skipped row does not advance the position, so the shown rows close up: row 4 is the fourth
    // item, at 306 + 3 x 18 = 360.
    if (f == MASM_SPEC_FORM_NORMAL && masm_spec_info_detailonly[row]) continue;
    s->item[row] = DF_MOBJ2_NewItem(w, &at, r.form, 4, 7, r.label, r.digits, 0, 0, 1);
    at.y += MASM_SPEC_STEP;
    if (s->help) DF_MHELP_AddParamToList(s->help, DF_MHELP_NewParam(0, r.label, s->item[row]));
  }
  // A mech still being read has no values to show yet; the play function fills the window later,
  // and filled keeps it from doing so every frame.
  if (mech && !reading(mech)) {
    __MASM_SetRKSpecInfo(w);
    s->filled = 1;
  }
  w->play = __MASM_PlayRKSpecWin;
  w->packet = __MakeVu1PacketRkSpec;
  return w;
}

void __MASM_SetRKSpecInfo(stMobj* w) {
  if (!w) return;
  stMasmSpecWin* s = spec(w);
  if (!s->mech) return;
  // Scratch from the menu's short-lived memory; a full kind still fills the window.
  stRkSpec local{};
  // The size is a plain number while the clearing below uses the type's size, so it must grow with
  // stRkSpec.
  void* block = DF_MMM_Alloc(2, 156);
  stRkSpec* out = block ? static_cast<stRkSpec*>(block) : &local;
  std::memset(out, 0, sizeof *out);
  DF_MRKSPEC_Get(out, s->mech, 1);
  for (int row = 0; row < MASM_SPEC_ROWS; ++row) {
    if (!s->item[row]) continue;
    int32_t a, b;
    row_values(*out, row, a, b);
    const bool pair_warns = row == 1 || row == 2 || row == 4;
    // In these rows the first value is the limit and the second the use: a limit of 1000 with a
    // load of 1200 shows 1200 in the warning colour. An equal pair stays normal. Row 11 also has
    // two values but no limit between them.
    const uint32_t* second = pair_warns && a < b ? &MASM_SPEC_WARNING : &MASM_SPEC_NORMAL;
    DF_MOBJ2_ChangeItemParamEx(s->item[row], a, b, &MASM_SPEC_NORMAL, second);
  }
  // Null means the local copy was used, and there is nothing to give back.
  if (block) DF_MMM_Free(2, block);
}

void __MASM_PlayRKSpecWin(stMobj* w) {
  stMasmSpecWin* s = spec(w);
  if (s->deleteReq) {
    delete_spec(w);
    // The work has just been cleared, so nothing below may run.
    return;
  }
  if (!s->filled && s->mech && !reading(s->mech)) {
    __MASM_SetRKSpecInfo(w);
    s->filled = 1;
  }
  if (w->state == MOBJ_FADE_IN || w->state == MOBJ_FADE_OUT) {
    // The sixth frame ends the fade. A faded-out window only becomes finished; it stays until
    // deleteReq is set.
    if (++w->counter >= SPEC_FADE_FRAMES) {
      w->counter = 0;
      w->state = w->state == MOBJ_FADE_IN ? MOBJ_STABLE : MOBJ_FINISHED;
    }
  }
}

void __MakeVu1PacketRkSpec(stMobj*) {}

// ---- alerts ----

const char* const masm_alart_spr_name[MASM_ALERTS] = {"juryokata_0",        "wanbujuryo_0",   "syuturyokubusoku_0",
                                                      "equipped_0",         "soubifukanzen_0", "soubifuno_0"};

namespace {
constexpr int ALERT_FADE_FRAMES = 6;

stMasmAlartWin* alert_win(stMobj* w) { return w->as<stMasmAlartWin>(); }
stMasmAlart* alert(stMobj* a) { return a->as<stMasmAlart>(); }

void request_alert_delete(stMobj* a) {
  // Only marks the alert; __MASM_PlayAlartWin deletes the sprite and then the alert itself.
  if (a) alert(a)->deleteReq = 1;
}

bool alert_on(const stAsmSys& sys, const stMenuRK* mech, int n) {
  // Alert 5 comes from the screen's state, which __AsmSys_CheckAlart updates before asking. The
  // others test the bit of their own number, so alert 2 tests 0x04, in the trial's flags while a
  // trial is shown.
  if (n == 5) return sys.stateFlags & MASM_STATE_CANNOT_FIT;
  const uint8_t flags = (mech->flags & M_RK_TRIAL_SHOWN) ? mech->tmpFlags : mech->eqFlags;
  return flags & (1u << n);
}
}  // namespace

stMobj* __MASM_NewAlartWin(stMobj* parent) {
  stMobj* w = DF_MOBJ_GetNewObject(parent);
  if (!w) return nullptr;
  w->kind = MOBJ_SCREEN;
  w->play = __MASM_PlayAlartWinMng;
  return w;
}

void __MASM_PlayAlartWin(stMobj* a) {
  stMasmAlart* s = alert(a);
  if (s->deleteReq) {
    if (s->sprite) UnitSprite_Delete(s->sprite);
    s->sprite = nullptr;
    MobjRequestDelete(a);
    return;
  }
  if (a->state == MOBJ_FADE_IN || a->state == MOBJ_FADE_OUT) {
    if (++a->counter >= ALERT_FADE_FRAMES) {
      a->counter = 0;
      a->state = a->state == MOBJ_FADE_IN ? MOBJ_STABLE : MOBJ_FINISHED;
    }
  }
  // The drawn flag travels down from the window to the alert and from there to the sprite.
  if (stMobj* spr = s->sprite) DF_MOBJ_SetDrawEnable(spr, (a->flags & MOBJ_DRAWN) ? 1 : 0);
}

void __MASM_PlayAlartWinMng(stMobj* w) {
  stMasmAlartWin* s = alert_win(w);
  if (s->deleteReq) {
    for (int i = 0; i < MASM_ALERTS; ++i) {
      request_alert_delete(s->live[i]);
      request_alert_delete(s->fading[i]);
    }
    std::memset(s, 0, sizeof *s);
    MobjRequestDelete(w);
    return;
  }
  // Starts true, so a window without live alerts finishes its fade-out at once. Alerts in the
  // fading slots are not counted.
  bool all_finished = true, any_fading = false;
  for (auto& l : s->live) {
    stMobj* a = l;
    if (!a) continue;
    all_finished = all_finished && a->state == MOBJ_FINISHED;
    any_fading = any_fading || a->state == MOBJ_FADE_IN || a->state == MOBJ_FADE_OUT;
  }
  if (w->state == MOBJ_FADE_OUT && all_finished) {
    w->state = MOBJ_FINISHED;
    // Cleared before the loop below, which hides the live alerts in the same frame.
    w->flags &= uint8_t(~MOBJ_DRAWN);
  } else if (w->state == MOBJ_FADE_IN && !any_fading) {
    w->state = MOBJ_STABLE;
  }
  for (auto& l : s->live)
    if (stMobj* a = l) DF_MOBJ_SetDrawEnable(a, (w->flags & MOBJ_DRAWN) ? 1 : 0);
}

void __AsmSys_CheckAlart(stMobj* screen) {
  if (!screen) return;
  stAsmSys& sys = *screen->as<stAsmSys>();
  stMenuRK* mech = sys.mech;
  if (!mech) return;
  const int pos = sys.position;
  // 1. The equipped mark: a real part that is the one fitted at the position.
  const bool empty = sys.browsedPart % 1000 == 0;
  // A position outside the equip range gives -1, which counts as not fitted. The empty entry, such
  // as 3000, was ruled out above.
  const int index = pos >= 0 && pos < M_RK_EQUIPS ? DF_M_RK_EquipIDX2IDX(pos) : -1;
  const bool fitted = !empty && index >= 0 && mech->partNo[index] == sys.browsedPart;
  const bool was = sys.stateFlags & MASM_STATE_EQUIPPED;
  // Acts only on a change, so the mark's fade is not restarted at every check.
  if (fitted && !was) {
    sys.stateFlags |= MASM_STATE_EQUIPPED;
    if (!sys.detail && sys.equippedMark) UnitSprite_SetFadeIn(sys.equippedMark);
  } else if (!fitted && was) {
    sys.stateFlags &= uint8_t(~MASM_STATE_EQUIPPED);
    if (sys.equippedMark) UnitSprite_SetFadeOut(sys.equippedMark);
  }
  // 2. The cannot-fit flag from the trial's check, by position.
  bool cannot = mech->tmpFlags & 0x08;
  const uint32_t check = __CheckTmpEquipEnable(mech);
  // Each group of positions looks at its own bits of the check: a result of 0x10 blocks positions
  // 12 to 15 but not 8 or 9. Position 1 is never blocked, and positions not named here keep the
  // trial flag read above.
  if (pos == 1) cannot = false;
  else if (pos == 4) cannot = check & 0x08;
  else if (pos == 8 || pos == 9) cannot = check & 0x01;
  else if (pos >= 12 && pos <= 15) cannot = check & 0x73;
  // Must be settled before the loop below, because alert 5 reads this bit.
  sys.stateFlags = uint8_t(cannot ? sys.stateFlags | MASM_STATE_CANNOT_FIT : sys.stateFlags & ~MASM_STATE_CANNOT_FIT);
  // 3. The six alerts.
  stMobj* win = sys.alartWin;
  if (!win) return;
  stMasmAlartWin* w = alert_win(win);
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(SPEC_LAYOUT);
  for (int n = 0; n < MASM_ALERTS; ++n) {
    if (stMobj* f = w->fading[n]) {
      // A fade-out lasts at most until the next check, which empties the slot for an alert going
      // out now.
      request_alert_delete(f);
      w->fading[n] = nullptr;
    }
    const bool on = alert_on(sys, mech, n);
    if (on && !w->live[n]) {
      stMobj* a = DF_MOBJ_GetNewObject(win);
      // The live slot stays empty, so the next check tries again.
      if (!a) continue;
      a->kind = MOBJ_SCREEN;
      alert(a)->sprite = UnitSprite_New(a, layout, masm_alart_spr_name[n]);
      if (alert(a)->sprite) UnitSprite_SetFadeIn(alert(a)->sprite);
      a->play = __MASM_PlayAlartWin;
      a->state = MOBJ_FADE_IN;
      w->live[n] = a;
    } else if (!on && w->live[n]) {
      stMobj* a = w->live[n];
      // Moving it frees the live slot, so an alert that comes back gets a new object while the old
      // one goes.
      w->fading[n] = a;
      w->live[n] = nullptr;
      if (alert(a)->sprite) UnitSprite_SetFadeOut(alert(a)->sprite);
      a->state = MOBJ_FADE_OUT;
      // An alert stopped in the middle of its fade-in still holds a count, which would shorten the
      // fade-out.
      a->counter = 0;
    }
  }
}
