// Ordinal and class ranks for the arena units.
#include "src/menu/munit_rank.h"

#include <cstdio>

#include "src/main/gamedata.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mstr.h"

// Turns a rank into two neighbouring strings, a number with its ordinal or a class caption with
// its letter. Texts and fonts are set first, because the second string's x comes from the measured
// width of the first. munit_rank_put and munit_rank_put_centred write and place the pair, while
// munit_rank_follow only places the second string again after the first has moved.
const char* munit_rank_suffix(int rank) {
  switch (rank) {
    case 1:
    case 21:
      return "ST";
    case 2:
    case 22:
      return "ND";
    case 3:
    case 23:
      return "RD";
    default:
      return "TH";
  }
}

int munit_rank_shown(int rank) {
  const int player = g_gamedata[0].arenaRank;
  // A numbered player takes up a place, so ranks from there on move down one: with the player at
  // 10, rank 9 stays 9 and rank 10 shows as 11. Class ranks on either side leave the rank
  // unchanged.
  if (player >= MUNIT_RANK_CLASS || rank >= MUNIT_RANK_CLASS) return rank;
  return rank >= player ? rank + 1 : rank;
}

namespace {

int width(stMobj* o) {
  if (!o || o->kind != MOBJ_STRING) return 0;
  const stMobjString* s = o->as<stMobjString>();
  // The text is found by the string's source: its own copy, the name table or the info table. A
  // missing text measures 0.
  const char* text = s->source == MSTR_SRC_TEXT ? s->text.get()
                     : s->source == MSTR_SRC_NAME ? DF_MSTR_GetName(MenuMng.language, s->tableKind, uint32_t(s->id))
                                                  : DF_MSTR_GetInfo(MenuMng.language, s->tableKind, uint32_t(s->id));
  return text ? DF_MFONT_GetStringWSize(text, s->fontAttr, uint32_t(s->textFlags)) : 0;
}

void set_font(stMobj* o, int font) {
  if (o && o->kind == MOBJ_STRING) o->as<stMobjString>()->fontAttr = uint8_t(font);
}

int y_of(stMobj* o) { return o && o->kind == MOBJ_STRING ? o->as<stMobjString>()->y : 0; }

// Texts and fonts of the pair; the class caption leads, its letter follows.
void fill(stMobj* first, stMobj* second, int rank) {
  if (rank >= MUNIT_RANK_CLASS) {
    DF_MOBJ_SetStringID(first, 0, MUNIT_RANK_CAPTION, MSTR_SRC_NAME);
    set_font(first, MUNIT_RANK_SUFFIX_FONT);
    // Class ranks start at 100, and 100 - 35 = 65 is the character A; 101 and 102 give B and C.
    const char letter[2] = {char(rank - 35), '\0'};
    DF_MOBJ_SetStringCopy(second, letter);
    set_font(second, MUNIT_RANK_NUMBER_FONT);
    return;
  }
  char number[16];
  std::snprintf(number, sizeof number, "%d", rank);
  DF_MOBJ_SetStringCopy(first, number);
  set_font(first, MUNIT_RANK_NUMBER_FONT);
  DF_MOBJ_SetStringCopy(second, munit_rank_suffix(rank));
  set_font(second, MUNIT_RANK_SUFFIX_FONT);
}

}  // namespace

void munit_rank_put(stMobj* first, stMobj* second, int rank, int x) {
  fill(first, second, rank);
  DF_MOBJ_SetStringPos(first, x, y_of(first));
  DF_MOBJ_SetStringPos(second, x + width(first), y_of(second));
}

void munit_rank_follow(stMobj* first, stMobj* second) {
  if (!first || first->kind != MOBJ_STRING) return;
  DF_MOBJ_SetStringPos(second, first->as<stMobjString>()->x + width(first), y_of(second));
}

void munit_rank_put_centred(stMobj* first, stMobj* second, int rank, int cx, int y) {
  fill(first, second, rank);
  // Widths 40 and 20 around centre 200 give x = 200 - 30 = 170, with the second string at 210.
  const int x = cx - (width(first) + width(second)) / 2;
  const bool letter = rank >= MUNIT_RANK_CLASS;
  // The drop goes to whichever string has the suffix font: the caption for a class, the ordinal
  // for a number.
  DF_MOBJ_SetStringPos(first, x, letter ? y + MUNIT_RANK_SUFFIX_DROP : y);
  DF_MOBJ_SetStringPos(second, x + width(first), letter ? y : y + MUNIT_RANK_SUFFIX_DROP);
}
