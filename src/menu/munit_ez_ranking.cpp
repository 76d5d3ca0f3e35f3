// The player's arena rank on the rank board, the points to the next rank and the matches left:
// one unit over two tables (the board of layout 1101 and the rank marks of layout 1107).
#include "src/menu/munit.h"

#include "src/menu/munit_rows.h"

stMobjManager munit_ez_ranking_mng1[] = {
    {"string%d", nullptr, 4, MMNG_STRING, {}, 0, 900550, 0, colour(MMNG_STRING), {}, 0, {}},
};
stMobjManager munit_ez_ranking_mng2[] = {
    {"string%d", nullptr, 3, MMNG_STRING, {}, 0, 0, 0, colour(MMNG_STRING), {}, 0, {}},
    {"string15", nullptr, 0, MMNG_STRING, {}, 0, 0, 0, colour(MMNG_STRING), {}, 0, {}},
    {"string16", nullptr, 0, MMNG_STRING, {}, 0, 0, 0, colour(MMNG_STRING), {}, 0, {}},
    {"position_under", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"position", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"koma0", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"koma1", nullptr, 0, MMNG_BLINK_UNIT, {}, 0, 0, 0, colour(MMNG_BLINK_UNIT), {}, 0, {}},
};

namespace {
constexpr int k_items = 13;
const MUnitDef k_def1{munit_ez_ranking_mng1, int(std::size(munit_ez_ranking_mng1)), k_items, 1101, 0, 0};
const MUnitDef k_def2{munit_ez_ranking_mng2, int(std::size(munit_ez_ranking_mng2)), k_items, 1107, 0, 4};

// The second table follows the first one's slide without touching the unit's offset.
void reset2(stMobj* u) {
  munit_bind(k_def2);
  MOBJManager_ResetPos(k_def2.rows, k_def2.rowCount, munit_table_items(u, k_def2));
}
void move2(stMobj* u, int dx) {
  munit_bind(k_def2);
  MOBJManager_Move(k_def2.rows, k_def2.rowCount, munit_table_items(u, k_def2), dx, 0, 0);
}

void play(stMobj* u) {
  MUnitHead* h = munit_head(u, k_def1);
  const int before = h->offset;
  const uint8_t code = h->slide;
  munit_play_slides(u, k_def1, MUNIT_SLIDE);
  if (code == MUNIT_IN_RIGHT || code == MUNIT_IN_LEFT) {
    reset2(u);
    move2(u, h->offset);
  } else if (h->slide == MUNIT_REST && h->offset == 0 && before != 0) {
    reset2(u);
  } else if (h->offset != before) {
    move2(u, h->offset - before);
  }
}
}  // namespace

stMobj* MUnitEzRanking_NewSystem(stMobj* parent) {
  stMobj* u = munit_new(parent, k_def1, play, 0);
  if (u) munit_create(u, k_def2);
  return u;
}
void MUnitEzRanking_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def1)->slide = uint8_t(code);
  munit_fade(unit, k_def1, false);
  munit_fade(unit, k_def2, false);
}
void MUnitEzRanking_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def1)->slide = uint8_t(code);
  munit_fade(unit, k_def1, true);
  munit_fade(unit, k_def2, true);
}
void MUnitEzRanking_Cleanup(stMobj* unit) {
  munit_cleanup(unit, k_def1);
  munit_cleanup(unit, k_def2);
}
int MUnitEzRanking_IsMove(stMobj* unit) { return munit_is_move(unit, k_def1); }
