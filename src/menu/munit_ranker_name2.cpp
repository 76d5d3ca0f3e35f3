// One row of the arena match list, 58 pixels a row (style: the row index, 6 the row that enters
// from below during a scroll).
#include "src/menu/munit.h"

#include <cstdio>

#include "src/menu/mobj_kinds.h"
#include "src/menu/munit_rank.h"
#include "src/menu/munit_rows.h"

// Shows one match of the list as a board with nine strings over it: the opponent's rank and name,
// then two groups of points. The table fixes the order of the items, and the helpers below reach
// them by slot number. New creates the row and places it by its style, SetStrings fills and fades
// in the texts, and the fade calls hand a slide code to the shared list code, which play carries
// on. The id is only stored here for the caller to read back.
stMobjManager munit_ranker_name2_mng[] = {
    {"ita", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string%d", nullptr, 9, MMNG_STRING, {}, 0, 900280, 0, colour(MMNG_STRING), {}, 0, {}},
};

namespace {
constexpr int k_pitch = 58, k_stagger = 2, k_visible = 6, k_strings = 9;
// Ten items, the board and nine strings; this count must agree with the counts in the table above.
const MUnitDef k_def{munit_ranker_name2_mng, int(std::size(munit_ranker_name2_mng)), 1 + k_strings, 1103,
                     sizeof(MUnitListRow)};
MUnitListRow* own(stMobj* u) { return munit_own<MUnitListRow>(u, k_def); }
// The board holds item 0, so string n is item n + 1.
stMobj* string_item(stMobj* u, int n) { return munit_item(u, k_def, 1 + n); }
void play(stMobj* u) { munit_list_play(u, k_def, own(u), k_pitch, k_stagger, k_visible, nullptr); }

// Fills three strings in a row: the number, its unit text and its label. With first = 3 these are
// strings 3, 4 and 5.
void put_points(stMobj* u, int first, int points, int label) {
  char text[16];
  // The longest int, -2147483648, takes 11 characters and the closing zero, so 16 bytes are
  // enough.
  std::snprintf(text, sizeof text, "%d", points);
  DF_MOBJ_SetStringCopy(string_item(u, first), text);
  DF_MOBJ_SetStringID(string_item(u, first + 1), 0, 900015, MSTR_SRC_NAME);
  DF_MOBJ_SetStringID(string_item(u, first + 2), 0, label, MSTR_SRC_NAME);
}
}  // namespace

stMobj* MUnitRankerName2_NewSystem(stMobj* parent, int style) {
  stMobj* u = munit_new(parent, k_def, play, style);
  if (!u) return nullptr;
  // Marks the row as having no id yet; GetID gives the same -1 for a null unit.
  own(u)->id = -1;
  munit_list_set_pos(u, k_def, own(u), int8_t(style), k_pitch);
  return u;
}
void MUnitRankerName2_FadeInStart(stMobj* unit, int code) {
  if (unit) munit_list_fade(unit, k_def, own(unit), code, false);
}
void MUnitRankerName2_FadeOutStart(stMobj* unit, int code) {
  if (unit) munit_list_fade(unit, k_def, own(unit), code, true);
}
void MUnitRankerName2_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitRankerName2_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
void MUnitRankerName2_SetPos(stMobj* unit, int row) {
  if (!unit) return;
  munit_list_set_pos(unit, k_def, own(unit), row, k_pitch);
  // The ordinal's place depends on the width of the number before it, so the pair is joined again
  // after the row is placed.
  munit_rank_follow(string_item(unit, 0), string_item(unit, 1));
}
void MUnitRankerName2_SetID(stMobj* unit, int id) {
  if (unit) own(unit)->id = id;
}
int MUnitRankerName2_GetID(stMobj* unit) { return unit ? own(unit)->id : -1; }

void MUnitRankerName2_SetStrings(stMobj* unit, int rank, const char* name, int winPoints, int lossPoints) {
  if (!unit) return;
  stMobj* number = string_item(unit, 0);
  // If the player holds place 5, a stored 4 stays 4 and a stored 5 is shown as 6.
  const int shown = munit_rank_shown(rank);
  // The number's present x is the pair's left edge. Without a number item there is no x to read,
  // so the rank is left out and the other texts still go in.
  if (number) munit_rank_put(number, string_item(unit, 1), shown, number->as<stMobjString>()->x);
  DF_MOBJ_SetStringCopy(string_item(unit, 2), name);
  put_points(unit, 3, winPoints, 900700);
  put_points(unit, 6, lossPoints, 900701);
  for (int n = 0; n < k_strings; ++n)
    if (stMobj* s = string_item(unit, n)) {
      DF_MOBJ_SetDrawEnable(s, 1);
      DF_MOBJ_SetFadeIn(s);
    }
}
