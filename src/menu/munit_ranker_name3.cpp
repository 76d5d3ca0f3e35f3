// One row of the arena ranking list, 36 pixels a row (style: the row index 0-10, 10 the row that
// enters during a scroll; -1 the unit that carries the list cursor and its arrows).
#include "src/menu/munit.h"

#include "src/menu/mobj_kinds.h"
#include "src/menu/munit_rank.h"
#include "src/menu/munit_rows.h"
#include "src/menu/unitsprite.h"

// One kind of unit plays two parts, chosen by its style: a list row with board and texts, or the
// cursor row with the cursor and its arrows. Both are made with the full set of items, and
// row_slot tells which of them belong to the part played. List rows get their place from the style
// and their texts from SetStrings, where the mode given at creation picks the layout. The cursor
// row takes only a slide code on fade-in, and its cursor is shown, moved and hidden by the three
// cursor calls at the end.
stMobjManager munit_ranker_name3_mng[] = {
    {"ita_ranker", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string_ranker%d", nullptr, 4, MMNG_STRING, {}, 0, 0, 0, colour(MMNG_STRING), {}, 0, {}},
    {"cursor", nullptr, 0, MMNG_BLINK_UNIT, {}, 0, 0, 0, colour(MMNG_BLINK_UNIT), {}, 0, {}},
    {"arrow%d", nullptr, 2, MMNG_BLINK_UNIT, {}, 0, 0, 0, colour(MMNG_BLINK_UNIT), {}, 0, {}},
};

namespace {
constexpr int k_pitch = 36, k_stagger = 1, k_visible = 10, k_strings = 4;
// Slot 0 is the board, 1 to 4 are the strings, 5 is the cursor, 6 and 7 are the arrows. row_slot
// relies on the cursor items coming last.
constexpr int k_cursor = 5, k_arrows = 6;
// As an unsigned byte -1 is 255. Both sides of the comparison in is_cursor_row widen to int, so a
// plain -1 here would not match a stored 255.
constexpr uint8_t k_cursor_row = 0xFF;  // style -1
const MUnitDef k_def{munit_ranker_name3_mng, int(std::size(munit_ranker_name3_mng)), 8, 1121, sizeof(MUnitListRow)};
MUnitListRow* own(stMobj* u) { return munit_own<MUnitListRow>(u, k_def); }
stMobj* string_item(stMobj* u, int n) { return munit_item(u, k_def, 1 + n); }
bool is_cursor_row(stMobj* u) { return munit_head(u, k_def)->style == k_cursor_row; }

// A list row shows its board and texts, the cursor row its cursor and arrows.
bool row_slot(stMobj* u, int slot) { return is_cursor_row(u) ? slot >= k_cursor : slot < k_cursor; }
// Switches off the items of the other part, for instance slots 5 to 7 on a list row.
void hide_others(stMobj* u) {
  for (int slot = 0; slot < k_def.items; ++slot)
    if (!row_slot(u, slot))
      if (stMobj* o = munit_item(u, k_def, slot)) DF_MOBJ_SetDrawEnable(o, 0);
}
void play(stMobj* u) { munit_list_play(u, k_def, own(u), k_pitch, k_stagger, k_visible, row_slot); }

void fade(stMobj* o, bool out) {
  if (!o) return;
  // Drawing has to be on for a fade-in to be seen, since the item may have been switched off
  // before. A fade-out leaves the flag alone so that the item can still be seen fading.
  if (!out) DF_MOBJ_SetDrawEnable(o, 1);
  out ? UnitSprite_SetFadeOut(o) : UnitSprite_SetFadeIn(o);
}
}  // namespace

stMobj* MUnitRankerName3_NewSystem(stMobj* parent, int style, int mode) {
  stMobj* u = munit_new(parent, k_def, play, style);
  if (!u) return nullptr;
  own(u)->id = -1;
  own(u)->mode = int8_t(mode);
  // The style doubles as the row index here. The cursor row's style is no index, so that unit
  // keeps its layout place.
  if (!is_cursor_row(u)) munit_list_set_pos(u, k_def, own(u), style, k_pitch);
  return u;
}
// The cursor row slides with the list; its cursor shows through MUnitRankerName3_FadeInCursor.
void MUnitRankerName3_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  if (is_cursor_row(unit)) {
    munit_head(unit, k_def)->slide = uint8_t(code);
    return;
  }
  munit_list_fade(unit, k_def, own(unit), code, false);
  // Comes after the list fade, which is given the whole unit, so that the cursor and arrows do not
  // appear on each list row.
  hide_others(unit);
}
void MUnitRankerName3_FadeOutStart(stMobj* unit, int code) {
  if (unit) munit_list_fade(unit, k_def, own(unit), code, true);
}
void MUnitRankerName3_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitRankerName3_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
void MUnitRankerName3_SetPos(stMobj* unit, int row) {
  if (!unit) return;
  munit_list_set_pos(unit, k_def, own(unit), row, k_pitch);
  munit_rank_follow(string_item(unit, 0), string_item(unit, 1));
}
void MUnitRankerName3_SetID(stMobj* unit, int id) {
  if (unit) own(unit)->id = id;
}
int MUnitRankerName3_GetID(stMobj* unit) { return unit ? own(unit)->id : -1; }

void MUnitRankerName3_SetStrings(stMobj* unit, int rank, const char* name) {
  if (!unit) return;
  // All four strings go off first, because the two layouts use different ones and a reused row
  // would otherwise keep its old rank or name on screen.
  for (int n = 0; n < k_strings; ++n)
    if (stMobj* s = string_item(unit, n)) DF_MOBJ_SetDrawEnable(s, 0);
  auto show = [&](int n) {
    if (stMobj* s = string_item(unit, n)) {
      DF_MOBJ_SetDrawEnable(s, 1);
      DF_MOBJ_SetFadeIn(s);
    }
  };
  // Outside mode 1 the name stands alone in string 3; in mode 1 it goes into string 2, after the
  // rank pair.
  if (own(unit)->mode != 1) {
    DF_MOBJ_SetStringCopy(string_item(unit, 3), name);
    show(3);
    return;
  }
  stMobj* number = string_item(unit, 0);
  // Rank 0 leaves the number and ordinal hidden and still shows the name. Other ranks are written
  // as given, so 21 becomes "21" and "ST".
  if (rank != 0 && number) {
    munit_rank_put(number, string_item(unit, 1), rank, number->as<stMobjString>()->x);
    show(0);
    show(1);
  }
  DF_MOBJ_SetStringCopy(string_item(unit, 2), name);
  show(2);
}

void MUnitRankerName3_FadeInCursor(stMobj* unit, int withArrows) {
  if (!unit) return;
  fade(munit_item(unit, k_def, k_cursor), false);
  if (withArrows)
    for (int a = 0; a < 2; ++a) fade(munit_item(unit, k_def, k_arrows + a), false);
}
void MUnitRankerName3_FadeOutCursor(stMobj* unit) {
  if (!unit) return;
  // Runs over slots 5, 6 and 7, so the arrows are included even if the cursor was shown without
  // them.
  for (int slot = k_cursor; slot < k_def.items; ++slot) fade(munit_item(unit, k_def, slot), true);
}
void MUnitRankerName3_ChangeCursor(stMobj* unit, int n) {
  if (!unit) return;
  munit_head(unit, k_def)->cursor = int8_t(n);
  // Row 3 puts the cursor at y = 108. The x comes from the unit's offset, because the position is
  // set outright and not added to the old one.
  const stMenuIVec2 p{munit_head(unit, k_def)->offset, k_pitch * n};
  if (stMobj* c = munit_item(unit, k_def, k_cursor)) UnitSprite_SetPosition(c, &p);
}
