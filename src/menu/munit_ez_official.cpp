// The arena top page's two official opponent cards: one card table made twice, the second card
// 146 pixels below the first. Its 72 items outgrow the object's work area, so the item array
// lives here, one for the one card panel a screen shows.
#include "src/menu/munit.h"

#include <cstdio>
#include <cstring>

#include "src/lib/layout.h"
#include "src/main/gamedata.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/munit_rank.h"
#include "src/menu/munit_rows.h"
#include "src/menu/unitsprite.h"

// Two opponent cards are run as one object. munit_new builds the first card, munit_create adds the
// second, and the slide code, move state and offset sit in the one head reached through k_card[0].
// A fade call only stores the code and starts the fades; play then acts on it, placing, filling
// and sliding the cards. Placing comes before filling, because placing hides the marks and
// restores the rank position that the fill reads back. The fill itself takes bare item pointers,
// so another card unit can use it with its own slots.
stMobjManager munit_ez_official_mng[] = {
    {"kage%d", nullptr, 4, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string%d", nullptr, 13, MMNG_STRING, {}, 0, 900530, 0, colour(MMNG_STRING), {}, 0, {}},
    {"element%d", nullptr, 18, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"new", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
};

namespace {
void show(stMobj* o, bool on) {
  if (!o) return;
  if (!on) {
    DF_MOBJ_SetDrawEnable(o, 0);
    return;
  }
  // Drawing is switched on before the fade starts; strings and sprites have separate fade
  // routines, so the item's kind picks one.
  DF_MOBJ_SetDrawEnable(o, 1);
  o->kind == MOBJ_STRING ? DF_MOBJ_SetFadeIn(o) : UnitSprite_SetFadeIn(o);
}
void put_number(stMobj* o, int n, uint32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", n);
  DF_MOBJ_SetStringCopy(o, text);
  munit_tint_string(o, c);
}
}  // namespace

void munit_card_fill(const MUnitCard& c, const StArenaOfficial& e) {
  static const uint32_t dimmed = MUNIT_DIMMED, normal = MUNIT_COLOUR;
  // All marks go dark first, so none from the previous opponent survives, even on the early return
  // for an empty entry.
  for (int m = 0; m < MUNIT_CARD_MARKS; ++m) show(c.marks[m], false);
  show(c.newMark, false);
  // The rank keeps the x it has now and the ordinal is laid out from it, so the item must already
  // stand in its place when the fill runs.
  const int x = c.rank ? c.rank->as<stMobjString>()->x : 0;
  // Index 0 marks an entry with no opponent: dashes in the dimmed colour, no ordinal and no marks.
  if (e.asmIndex == 0) {
    DF_MOBJ_SetStringCopy(c.rank, "--");
    munit_tint_string(c.rank, dimmed);
    DF_MOBJ_SetStringCopy(c.ordinal, "");
    DF_MOBJ_SetStringCopy(c.name, "--------");
    munit_tint_string(c.name, dimmed);
    for (stMobj* o : {c.win, c.loss}) {
      DF_MOBJ_SetStringCopy(o, "-----");
      munit_tint_string(o, dimmed);
    }
    return;
  }
  const uint8_t* f = e.flag;
  if (f[0] != 0) {
    // Class flags 1, 2 and 4 are the classes A, B and C.
    munit_rank_put(c.rank, c.ordinal, MUNIT_RANK_CLASS + (f[0] >> 1), x);
    // Flags 1, 2 and 4 shift to 0, 1 and 2, which are the marks' indexes. The mask keeps the index
    // inside the array for larger flags, and the second argument then leaves that mark hidden.
    show(c.marks[f[0] >> 1 & 3], f[0] >> 1 < 3);
  } else {
    const int shown = munit_rank_shown(f[1]);
    munit_rank_put(c.rank, c.ordinal, shown, x);
    // Bracket marks follow the three class marks, and both ends of a range count. The test uses
    // the rank as shown, not the stored one.
    for (int b = 0; b < 4; ++b)
      if (shown >= g_aRankRangeTable[b][0] && shown <= g_aRankRangeTable[b][1]) show(c.marks[3 + b], true);
  }
  munit_tint_string(c.rank, normal);
  munit_tint_string(c.ordinal, normal);
  // The criteria of rows 2-4: elements 7-11, 12-14 and 15-17.
  static const int first[3] = {7, 12, 15}, bits[3] = {5, 3, 3};
  for (int r = 0; r < 3; ++r)
    for (int b = 0; b < bits[r]; ++b)
      if (f[2 + r] >> b & 1) show(c.marks[first[r] + b], true);
  show(c.newMark, e.isNew != 0);
  // The extra zeroed byte ends the string even when the name fills all its bytes.
  char name[ARENA_NAME_BYTES + 1] = {};
  std::memcpy(name, e.pilotName, ARENA_NAME_BYTES);
  DF_MOBJ_SetStringCopy(c.name, name);
  munit_tint_string(c.name, normal);
  // Points are signed 16-bit values, low byte first: bytes 0x2C, 0x01 give 300, and 0xFF, 0xFF
  // give -1.
  put_number(c.win, int16_t(f[6] | f[7] << 8), normal);
  put_number(c.loss, int16_t(f[8] | f[9] << 8), normal);
}

namespace {
// Slots follow the row table's order: 4 shadows, 13 strings, 18 elements and the new mark, 36 in
// all. A change to the table must be matched here and in the slot constants below.
constexpr int k_card_items = 4 + 13 + 18 + 1;
constexpr int k_cards = 2;
constexpr int k_items = k_card_items * k_cards;
constexpr int k_card_pitch = 146;
constexpr int k_elements = 4 + 13;  // slot of a card's element0
constexpr int k_element_count = 18;
// Card c's strings: its rank pair, the pilot name and the win and loss points.
constexpr int k_rank = 4, k_ordinal = 5, k_name = 6, k_win = 7, k_loss = 8, k_new = k_card_items - 1;

gptr<stMobj> s_items[k_items];

constexpr int k_table = int(std::size(munit_ez_official_mng));
// Both definitions use the same rows and item array; the second starts at slot 36.
const MUnitDef k_card[k_cards] = {{munit_ez_official_mng, k_table, k_items, 1100, 0, 0, s_items},
                                  {munit_ez_official_mng, k_table, k_items, 1100, 0, k_card_items, s_items}};

// The mark group each search element shows in: the class and bracket marks, then the three
// criteria rows.
int element_group(int element) {
  if (element < 7) return 0;
  if (element < 12) return 1;
  if (element < 15) return 2;
  return 3;
}

// Card c back at its layout place, its marks hidden on their group positions, to be shown by
// the card's fill.
void place_card(stMobj* u, int c) {
  const MUnitDef& d = k_card[c];
  munit_bind(d);
  MOBJManager_ResetPos(d.rows, d.rowCount, munit_table_items(u, d));
  // Moves are relative, so the pitch is added only after the reset; otherwise each placing would
  // push the second card further down.
  if (c > 0) MOBJManager_Move(d.rows, d.rowCount, munit_table_items(u, d), 0, k_card_pitch * c, 0);
  // The reset also takes the ordinal back to its layout place, so it is set after the number
  // again.
  munit_rank_follow(munit_table_items(u, d)[k_rank], munit_table_items(u, d)[k_ordinal]);
  const _LO_HEADER* layout = d.rows[0].layout;
  LoLayoutData group[4];
  bool known[4];
  char name[32];
  for (int g = 0; g < 4; ++g) {
    std::snprintf(name, sizeof name, "dummy_element%d", g);
    known[g] = layout && DF_LO_GetLayoutData(layout, name, 0, &group[g]);
  }
  for (int e = 0; e < k_element_count; ++e) {
    stMobj* mark = munit_table_items(u, d)[k_elements + e];
    if (!mark) continue;
    DF_MOBJ_SetDrawEnable(mark, 0);
    LoLayoutData own;
    std::snprintf(name, sizeof name, "element%d", e);
    const int g = element_group(e);
    // Without its group's position or its own, a mark stays where the reset put it.
    if (!known[g] || !DF_LO_GetLayoutData(layout, name, 0, &own)) continue;
    // Sprite positions are offsets from the item's own layout place.
    const stMenuIVec2 p{group[g].x - own.x, group[g].y - own.y + k_card_pitch * c};
    UnitSprite_SetPosition(mark, &p);
  }
}

void place(stMobj* u) {
  for (int c = 0; c < k_cards; ++c) place_card(u, c);
  // Both cards are home again, so the shared offset restarts at zero.
  munit_head(u, k_card[0])->offset = 0;
}

// Both cards move; the offset is kept for what the panel draws by hand.
void move(stMobj* u, int dx) {
  munit_move(u, k_card[0], dx, 0);
  // The second card goes straight through the manager, so the shared offset counts dx once and not
  // twice.
  munit_bind(k_card[1]);
  MOBJManager_Move(k_card[1].rows, k_card[1].rowCount, munit_table_items(u, k_card[1]), dx, 0, 0);
}


void fill(stMobj* u) {
  for (int c = 0; c < k_cards; ++c) {
    gptr<stMobj>* items = munit_table_items(u, k_card[c]);
    stMobj* marks[MUNIT_CARD_MARKS];
    for (int m = 0; m < MUNIT_CARD_MARKS; ++m) marks[m] = items[k_elements + m];
    const MUnitCard card{items[k_rank], items[k_ordinal], items[k_name], items[k_win], items[k_loss], marks,
                         items[k_new]};
    munit_card_fill(card, g_gamedata[0].official[c]);
  }
}

void play(stMobj* u) {
  MUnitHead* h = munit_head(u, k_card[0]);
  switch (h->slide) {
    case MUNIT_REST:
      return;
    case MUNIT_IN_LEFT:
    case MUNIT_STOP_FILL:
      place(u);
      fill(u);
      h->slide = MUNIT_REST;
      return;
    case MUNIT_OUT_LEFT:
      place(u);
      h->slide = MUNIT_REST;
      return;
    case MUNIT_IN_RIGHT:
      // The cards are placed and filled at home, then shifted out by the full slide. The
      // fallthrough takes the first step back in the same frame, so they don't rest a frame at the
      // far position.
      place(u);
      fill(u);
      move(u, MUNIT_SLIDE);
      MoveMng_Init(&h->move);
      h->slide = MUNIT_IN_RIGHT + 1;
      [[fallthrough]];
    case MUNIT_IN_RIGHT + 1: {
      const int v = MoveMng_GetNextMoveValue(&h->move, -MUNIT_SLIDE, MUNIT_SLIDE_FRAMES, 1);
      if (v == MOVEMNG_DONE) h->slide = MUNIT_REST;
      else move(u, v);
      return;
    }
    case MUNIT_OUT_RIGHT:
      place(u);
      MoveMng_Init(&h->move);
      h->slide = MUNIT_OUT_RIGHT + 1;
      [[fallthrough]];
    case MUNIT_OUT_RIGHT + 1: {
      const int v = MoveMng_GetNextMoveValue(&h->move, MUNIT_SLIDE, MUNIT_SLIDE_FRAMES, 1);
      if (v != MOVEMNG_DONE) {
        move(u, v);
        return;
      }
      // Once out, the cards return to their layout place, which clears the offset for the next
      // slide.
      place(u);
      h->slide = MUNIT_REST;
      return;
    }
    default:
      h->slide = MUNIT_REST;
      return;
  }
}
}  // namespace

stMobj* MUnitEzOfficial_NewSystem(stMobj* parent) {
  stMobj* u = munit_new(parent, k_card[0], play, 0);
  if (!u) return nullptr;
  munit_create(u, k_card[1]);
  // Placing waits until both cards' items exist, since it walks all 72 slots.
  place(u);
  return u;
}
void MUnitEzOfficial_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  // Only the code is stored here; the texts change when play next runs and sees it.
  munit_head(unit, k_card[0])->slide = uint8_t(code);
  for (const MUnitDef& d : k_card) munit_fade(unit, d, false);
}
void MUnitEzOfficial_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_card[0])->slide = uint8_t(code);
  for (const MUnitDef& d : k_card) munit_fade(unit, d, true);
}
void MUnitEzOfficial_Cleanup(stMobj* unit) {
  for (const MUnitDef& d : k_card) munit_cleanup(unit, d);
}
// The slide state of both cards is in the first card's head, so one query covers them.
int MUnitEzOfficial_IsMove(stMobj* unit) { return munit_is_move(unit, k_card[0]); }
// Slots run on across both cards: 4 is the first card's rank and 40 the second's.
stMobj* MUnitEzOfficial_Item(stMobj* unit, int slot) { return munit_item(unit, k_card[0], slot); }
