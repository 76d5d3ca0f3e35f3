// Arena ranks as the menu units write them: a numbered place 1-30 as its number and English
// ordinal ("1" "ST"), an entry class 100-102 as the class caption and its letter ("A" to "C").
#pragma once
#include "src/menu/mobj.h"

constexpr int MUNIT_RANK_CLASS = 100;         // ranks from here on are the entry classes
constexpr int MUNIT_RANK_CAPTION = 900016;    // the text before a class letter
constexpr int MUNIT_RANK_NUMBER_FONT = 7;     // the number, and a class letter
constexpr int MUNIT_RANK_SUFFIX_FONT = 8;     // the ordinal, and the class caption
constexpr int MUNIT_RANK_SUFFIX_DROP = 4;     // the smaller texts sit this much lower

// "ST" for 1 and 21, "ND" for 2 and 22, "RD" for 3 and 23, "TH" for every other number.
const char* munit_rank_suffix(int rank);
// Another pilot's stored rank as the player sees it: the player holds place r of the numbered
// ranks, so every numbered rank from r on is shown one place lower.
int munit_rank_shown(int rank);
// Writes rank into two strings whose left edge is x: the number (or the class caption) into
// `first`, the ordinal (or the letter) into `second` right after it; heights stay as they are.
// Either string may be missing.
void munit_rank_put(stMobj* first, stMobj* second, int rank, int x);
// Puts `second` back right after `first` (heights as they are), for a pair that a reset of its
// unit has put back to the layout places.
void munit_rank_follow(stMobj* first, stMobj* second);
// As munit_rank_put, the pair centred on cx: the number or letter at y, the ordinal or caption
// MUNIT_RANK_SUFFIX_DROP lower.
void munit_rank_put_centred(stMobj* first, stMobj* second, int rank, int cx, int y);
