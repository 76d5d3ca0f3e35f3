// The weapon panel of a status record: analog slot, left hand, current weapon, the compact list
// of the other weapons and the extension count, each with its ammunition and maximum.
#include <cstdint>

#include "src/gfx/libgs.h"
#include "src/lib/prtf.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkwep.h"
#include "src/stat/cmdlist.h"
#include "src/stat/gauge.h"
#include "src/stat/numdraw.h"
#include "src/stat/wepicon.h"

namespace {

// Values of left_hand_kind: a gun shows its ammunition, none draws no block, and the others get
// the endless sprite.
constexpr int LEFT_GUN = 3, LEFT_NONE = 4;
// KIND_EMPTY also stands for a slot with no weapon data, see kind_of; KIND_INSIDE is left out of
// the compact list in analog mode.
constexpr int KIND_EMPTY = 5, KIND_INSIDE = 3;
constexpr int COLOUR_LOADED = 12, COLOUR_EMPTY = 1;
constexpr int SPARE_SLOT_RIGHT = 12, SPARE_SLOT_LEFT = 13;

// Where the two panels put their pieces, relative to the panel's (x, y).
struct Layout {
  int colon, ammo, max, endless, spare;
  int listGlyph, listCount, listEndless, listMark;
  int extRight, extLeft, extY, extCount, extCountY;
  // Rows the current weapon takes up; the compact list starts below it.
  int currentHeight;
  bool split;
};
constexpr Layout SINGLE{452, 416, 461, 440, 354, 410, 461, 462, 398, 424, 396, 4, 470, 5, 54, false};
constexpr Layout SPLIT{100, 64, 109, 88, 25, 81, 109, 109, 69, 72, 44, 2, 118, 3, 21, true};

void tex0(int entry) { GS_SetTEX0_1(uint32_t(STA2_TEXTURE[entry]), uint32_t(STA2_TEXTURE[entry] >> 32)); }
void colour(const int32_t* c) { GS_SetRGBA(c[0], c[1], c[2], c[3]); }
const int32_t* ammo_colour(int ammo) { return STA2_RGBA[ammo > 0 ? COLOUR_LOADED : COLOUR_EMPTY]; }
// Sends what has been queued and leaves a fresh list open for the caller to fill and flush.
void new_block() {
  GS_FlushList();
  GS_NewList();
}

// The digit a weapon kind is shown with.
int kind_glyph(int kind) { return kind == 4 || kind == 5 ? 1 : kind == 6 ? 0 : kind; }

void text(int x, int y, const char* s, int style, int advance) {
  if (advance) DF_RKSTAT_DrawNumberOffset(x, y, s, style, advance);
  else DF_RKSTAT_DrawNumber(x, y, s, style);
}
void number(int x, int y, const char* format, int value, int style, int advance) {
  char s[16];
  Pf_SPrintf(s, format, value);
  text(x, y, s, style, advance);
}
// A number whose leading zeros are drawn in the colour's half alpha.
void dimmed(int x, int y, const char* format, int value, const int32_t* c) {
  // For 37 printed as 0037 the two leading zeros come out at half alpha. The setting outlives the
  // call, so it is put back to 1 afterwards or later text would be dimmed too.
  RKSTAT_SetDrawColor_AlphaDiv(1, c, 2);
  number(x, y, format, value, 4, 9);
  RKSTAT_SetDrawColor_AlphaDiv(0, nullptr, 1);
}

void sprite(int x, int y, int u, int v, int w, int h) { DF_RKSTAT_DrawSprite(x, y, float(u), float(v), w, h); }
void endless(int x, int y) { sprite(x, y, 160, 68, 58, 8); }
void spare_mark(int x, int y) { sprite(x, y, 132, 96, 12, 10); }

// ":" ammunition and maximum, or the endless sprite for a weapon that never runs out.
void ammo_line(const Layout& l, int x, int y, int ammo, int max, const int32_t* c, bool endlessAbove) {
  // Ammunition of 9999 and more counts as endless, but only for a caller that asks for it; the
  // analog and left-hand blocks print the number.
  if (endlessAbove && ammo > 9998) {
    endless(x + l.endless, y + 10);
    return;
  }
  text(x + l.colon, y + 10, ":", 4, 9);
  dimmed(x + l.ammo, y + 10, "%04d", ammo, c);
  dimmed(x + l.max, y + 10, "%04d", max, c);
}

// The mask wraps past the last slot, so current 3 plus 1 reads slot 0.
_weapon_st* weapon_of(RkPlayerSt* m, int slot) { return m->weapon[slot & 3].params.get(); }
int kind_of(const _weapon_st* w) { return w ? w->position : KIND_EMPTY; }

// One drawing of the panel. Blocks run from top to bottom, each taking its row offset r; those
// with another below return the next free one. The split screen draws twice, because the glyph
// column and the rest can need different textures. Both passes must advance r alike, or the column
// drifts from its numbers.
struct Panel {
  const Layout& l;
  GaugeInfoSt* rec;
  RkPlayerSt* m;
  int x, y;
  bool analog;
  int pass;  // split screen: 0 the glyph column, 1 the rest; single view: 1

  bool glyphs() const { return l.split && pass == 0; }
  bool rest() const { return !l.split || pass == 1; }

  // The first glyph of a block: style 7 beside the numbers, or the split screen's column.
  void first_glyph(int r, const char* s, bool fixed) {
    if (l.split) {
      if (glyphs()) text(x, y + r, s, 7, fixed ? 9 : 0);
    } else {
      text(x + 352, y + r, s, 7, 9);
    }
  }
  void second_glyph(int r, const char* s, bool fixed) {
    if (!rest()) return;
    if (l.split) text(x + 37, y + r + 9, s, 6, fixed ? 9 : 0);
    else text(x + 366, y + r + 9, s, 5, 9);
  }

  int analog_block(int r) {
    const int slot = m->weapon_sel[WEP_SEL_SECOND];
    // A missing analog weapon leaves no gap: r goes back unchanged and the next block moves up.
    if (!analog || slot == WEP_NO_SLOT) return r;
    const _weapon_st* w = weapon_of(m, slot);
    const int ammo = w ? w->ammo : 0, max = w ? w->magazine : 0;
    const int32_t* c = ammo_colour(ammo);
    new_block();
    colour(c);
    char s[16];
    Pf_SPrintf(s, "%d", kind_of(w));
    first_glyph(r, s, true);
    second_glyph(r, "3", true);
    if (rest()) ammo_line(l, x, y + r, ammo, max, c, false);
    return r + 26;
  }

  int left_block(int r) {
    const int kind = m->asmp.left_hand_kind;
    if (kind == LEFT_NONE) return r;
    new_block();
    if (kind == LEFT_GUN) {
      // The gun's control or its data may be absent; the block then shows 0000 and 0000 in the
      // empty colour.
      _rk_weaponctrl* wc = RkLgun_GetWeaponCtrl(RkCtrl_GetPartsLgun(m));
      const _weapon_st* w = wc ? wc->params.get() : nullptr;
      const int ammo = w ? w->ammo : 0, max = w ? w->magazine : 0;
      const int32_t* c = ammo_colour(ammo);
      colour(c);
      first_glyph(r, "4", false);
      if (rest()) {
        if (!l.split) sprite(x + 366, y + r + 9, 50, 86, 50, 10);
        ammo_line(l, x, y + r, ammo, max, c, false);
      }
    } else {
      colour(STA2_RGBA[COLOUR_LOADED]);
      first_glyph(r, "4", false);
      if (rest()) {
        if (!l.split) sprite(x + 366, y + r + 9, 50, 86, 50, 10);
        endless(x + l.endless, y + r + 10);
      }
    }
    if (rest() && RkCtrl_IsSpareWepFuncCore(m) && RkCtrl_IsExistSpareWep(m, SPARE_SLOT_LEFT))
      spare_mark(x + l.spare, y + r + 9);
    return r + 26;
  }

  bool spare_right() {
    if (!RkCtrl_IsSpareWepFuncCore(m)) return false;
    const int e = RkCtrl_IsExistSpareWep(m, SPARE_SLOT_RIGHT);
    // The split screen marks any nonzero answer, the single view only 1.
    return l.split ? e != 0 : e == 1;
  }

  int current_block(int r) {
    const int slot = m->weapon_sel[WEP_SEL_SELECTED] & 3;
    const _weapon_st* w = weapon_of(m, slot);
    const int kind = kind_of(w);
    // Past this return w is not null, since kind_of gives KIND_EMPTY for null. The split screen
    // still reserves the 21 rows, the single view closes up.
    if (kind == KIND_EMPTY) return l.split ? r + l.currentHeight : r;
    const int ammo = w->ammo;
    const int32_t* c = ammo_colour(ammo);
    new_block();
    colour(c);
    char s[16];
    Pf_SPrintf(s, "%d", kind_glyph(kind));
    // The large digit comes from texture entry 2; entry 5 must be back before the glyphs that
    // follow.
    if (!l.split) {
      tex0(2);
      text(x + 416, y + r + 20, s, 8, 9);
      tex0(5);
    }
    first_glyph(r, s, false);
    second_glyph(r, s, false);
    if (rest()) {
      ammo_line(l, x, y + r, ammo, w->magazine, c, true);
      if (kind == 0 && spare_right()) spare_mark(x + l.spare, y + r + 9);
    }
    return r + l.currentHeight;
  }

  int list_block(int r) {
    const int count = RkCtrl_GetWeaponNum(m);
    if (count <= 1) return r;
    const int current = m->weapon_sel[WEP_SEL_SELECTED] & 3;
    new_block();
    for (int i = 1; i < count; ++i) {
      // Runs on from the current slot and wraps: with slot 2 selected and four weapons it visits
      // 3, 0 and 1.
      const _weapon_st* w = weapon_of(m, current + i);
      const int kind = kind_of(w);
      // Skipped weapons take no row, so the ones that are shown stay 12 apart.
      if (kind == KIND_EMPTY || (analog && kind == KIND_INSIDE)) continue;
      const int ammo = w->ammo;
      const int32_t* c = ammo > 0 ? rec->mainColor : STA2_RGBA[COLOUR_EMPTY];
      colour(c);
      char s[16];
      Pf_SPrintf(s, "%d", kind_glyph(kind));
      if (l.split) text(x + l.listGlyph, y + r, s, 5, 0);
      else text(x + l.listGlyph, y + r, s, 5, 9);
      if (ammo > 9998) sprite(x + l.listEndless, y + r + 1, 218, 68, 36, 8);
      else dimmed(x + l.listCount, y + r + 1, "%04d", ammo, c);
      if (kind == 0 && spare_right()) spare_mark(x + l.listMark, y + r);
      r += 12;
    }
    return r;
  }

  void ext_block(int r) {
    if (rec->extCount == -2) return;
    new_block();
    if (!l.split) tex0(5);
    colour(rec->extColor);
    // The cast folds negative counts in with the large ones: -1 becomes 65535 and draws the sprite
    // without a number. -2 was turned away above.
    if (uint16_t(rec->extCount) > 9998) {
      sprite(x + l.extRight, y + r + l.extY, 82, 76, 74, 10);
    } else {
      sprite(x + l.extLeft, y + r + l.extY, 82, 76, 74, 10);
      dimmed(x + l.extCount, y + r + l.extCountY, "%03d", rec->extCount, rec->extColor);
    }
  }

  void draw() {
    int r = analog_block(0);
    r = left_block(r);
    r = current_block(r);
    if (rest()) {
      r = list_block(r);
      ext_block(r);
    }
  }
};

RkPlayerSt* mech_of(const GaugeInfoSt* record) {
  // The record's mech number is checked before it is used to fetch the mech; a null result makes
  // either panel draw nothing.
  if (!record || record->mech < 0 || record->mech >= RK_SLOTS_MAX) return nullptr;
  RkPlayerSt* m = RkCtrl_GetPlayer(record->mech);
  // A mech not set up yet has no pad to ask about analog mode.
  return m && m->inst && m->ctrl && m->ctrl->uidev ? m : nullptr;
}

void start_list() {
  new_block();
  GS_SetALPHA_1(0, 1, 0, 1, 0);
  // Alpha and depth tests are on but set to pass always, so the panel is not hidden by what was
  // drawn before.
  GS_SetTEST_1(1, 1, 0, 0, 0, 0, 1, 1);
}

}  // namespace

void DF_DrawWeapon(GaugeInfoSt* record, int x, int y) {
  RkPlayerSt* m = mech_of(record);
  if (!m) return;
  start_list();
  tex0(5);
  Panel p{SINGLE, record, m, x, y, RkCtrl_IsAnalog(m) != 0, 1};
  p.draw();
  GS_FlushList();
}

void DF_DrawWeapon_Split(GaugeInfoSt* record, int x, int y) {
  RkPlayerSt* m = mech_of(record);
  if (!m) return;
  const bool analog = RkCtrl_IsAnalog(m) != 0;
  start_list();
  // The glyph column takes its texture by odd or even mech, the second pass by the record's maker
  // code.
  tex0(record->mech & 1 ? 9 : 8);
  Panel first{SPLIT, record, m, x, y, analog, 0};
  first.draw();
  new_block();
  tex0(record->makerCode != 0 ? 9 : 8);
  Panel second{SPLIT, record, m, x, y, analog, 1};
  second.draw();
  GS_FlushList();
}
