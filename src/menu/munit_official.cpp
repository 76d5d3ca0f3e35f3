// One official opponent card of the official screen (style: the card index 0 or 1): the cards
// stand 190 pixels apart and slide in one after the other, each filled from its official entry as
// it starts.
#include "src/menu/munit.h"

#include "src/main/gamedata.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/munit_rows.h"
#include "src/menu/unitsprite.h"

// Each unit is one row of a two-row list: the shared list code does its placing, delay, slide and
// fades, and munit_card_fill writes the part of the card common to other screens. This code adds
// the title, its label, the map and the cursor. The unit's style serves as row number, as index of
// the official entry and as the number the cursor is compared with. The map stays hidden after a
// fade-in until it is faded in by its own call.
stMobjManager munit_official_mng[] = {
    {"ita_arena_official", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"kage%d", nullptr, 4, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"element%d", nullptr, 18, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string%d", nullptr, 14, MMNG_STRING, {}, 0, 900280, 0, colour(MMNG_STRING), {}, 0, {}},
    {"amap", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"new", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"cursor", nullptr, 0, MMNG_BLINK_UNIT, {}, 0, 0, 0, colour(MMNG_BLINK_UNIT), {}, 0, {}},
};

namespace {
// The delay is row times stagger: card 0 starts at once and card 1 two frames later.
constexpr int k_pitch = 190, k_stagger = 2;
// Slots add up in table order: 1 plate and 4 shadows put the elements at 5, 18 elements put the
// strings at 23, and 14 strings put the map at 37.
constexpr int k_element = 5, k_string = 23, k_map = 37, k_new = 38, k_cursor = 39;
// The card's strings: rank pair, pilot name, win and loss points, the ranker's title and its label.
constexpr int k_rank = 0, k_ordinal = 1, k_name = 2, k_win = 3, k_loss = 4, k_title = 5, k_label = 6;
const MUnitDef k_def{munit_official_mng, int(std::size(munit_official_mng)), 40, 1106, sizeof(MUnitListRow)};
MUnitListRow* own(stMobj* u) { return munit_own<MUnitListRow>(u, k_def); }
stMobj* string_item(stMobj* u, int n) { return munit_item(u, k_def, k_string + n); }
// Two rows are visible, and with no filter a row scroll fades each item the card has.
void play(stMobj* u) { munit_list_play(u, k_def, own(u), k_pitch, k_stagger, 2, nullptr); }

void fill(stMobj* u) {
  const int card = munit_head(u, k_def)->style & 1;
  const StArenaOfficial& e = g_gamedata[0].official[card];
  stMobj* marks[MUNIT_CARD_MARKS];
  for (int m = 0; m < MUNIT_CARD_MARKS; ++m) marks[m] = munit_item(u, k_def, k_element + m);
  const MUnitCard c{string_item(u, k_rank), string_item(u, k_ordinal), string_item(u, k_name), string_item(u, k_win),
                    string_item(u, k_loss), marks, munit_item(u, k_def, k_new)};
  munit_card_fill(c, e);
  static const uint32_t dimmed = MUNIT_DIMMED, normal = MUNIT_COLOUR;
  stMobj* title = string_item(u, k_title);
  stMobj* label = string_item(u, k_label);
  if (e.asmIndex == 0) {
    DF_MOBJ_SetStringCopy(title, "--------");
    munit_tint_string(title, dimmed);
    DF_MOBJ_SetStringCopy(label, "");
    return;
  }
  // A zero class flag means a numbered rank, which chooses the label and whether there is a title.
  const bool numbered = e.flag[0] == 0;
  DF_MOBJ_SetStringID(label, 0, numbered ? 900562 : 900561, MSTR_SRC_NAME);
  munit_tint_string(title, normal);
  // Titles are looked up by the stored rank, not the shifted one the card displays: rank 1 takes
  // string 500200.
  if (numbered) DF_MOBJ_SetStringID(title, 0, 500199 + e.flag[1], MSTR_SRC_NAME);
  else DF_MOBJ_SetStringCopy(title, "");
}
}  // namespace

stMobj* MUnitOfficial_NewSystem(stMobj* parent, int style) {
  stMobj* u = munit_new(parent, k_def, play, style);
  if (!u) return nullptr;
  // A style of 0 or 1 gives an id that is not negative; munit_list_fade would hide the items of a
  // row with a negative id.
  own(u)->id = style;
  munit_list_set_pos(u, k_def, own(u), style, k_pitch);
  return u;
}
void MUnitOfficial_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_list_fade(unit, k_def, own(unit), code, false);
  // This has to follow the list fade, which would otherwise leave the map and cursor fading in.
  for (int slot : {k_map, k_cursor})
    if (stMobj* o = munit_item(unit, k_def, slot)) DF_MOBJ_SetDrawEnable(o, 0);
  // Only a slide in from the right rewrites the card; other codes keep its texts and marks.
  if (code == MUNIT_IN_RIGHT) fill(unit);
}
void MUnitOfficial_FadeOutStart(stMobj* unit, int code) {
  if (unit) munit_list_fade(unit, k_def, own(unit), code, true);
}
void MUnitOfficial_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitOfficial_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }

void MUnitOfficial_SetArenaMapID(stMobj* unit, int texture) {
  if (stMobj* map = munit_item(unit, k_def, k_map)) UnitSprite_SetTexIdAll(map, texture);
}
void MUnitOfficial_SetArenaMapFadeIn(stMobj* unit) {
  if (stMobj* map = munit_item(unit, k_def, k_map)) {
    DF_MOBJ_SetDrawEnable(map, 1);
    UnitSprite_SetFadeIn(map);
  }
}
// The cursor stands on card n: shown on that card, hidden on the other.
void MUnitOfficial_ChangeCursor(stMobj* unit, int n) {
  stMobj* c = munit_item(unit, k_def, k_cursor);
  if (!c) return;
  munit_head(unit, k_def)->cursor = int8_t(n);
  // Each card is given the same n and compares it with its own style, so a cursor move must be
  // sent to both cards.
  const bool on = n == munit_head(unit, k_def)->style;
  DF_MOBJ_SetDrawEnable(c, on ? 1 : 0);
  if (on) UnitSprite_SetFadeIn(c);
}
