// The arena's search-criteria grid.
#include "src/menu/munit.h"

#include "src/menu/munit_rows.h"

stMobjManager munit_arena_search_mng[] = {
    {"ita_arena_search", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"kage%d", nullptr, 19, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"element%d", nullptr, 19, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"null_%d", nullptr, 1, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string%d", nullptr, 6, MMNG_STRING, {}, 0, 900560, 0, colour(MMNG_STRING), {}, 0, {}},
    {"cursor%d", nullptr, 2, MMNG_BLINK_UNIT, {}, 0, 0, 0, colour(MMNG_BLINK_UNIT), {}, 0, {}},
    {"dot%d", nullptr, 8, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
};

namespace {
const MUnitDef k_def{munit_arena_search_mng, int(std::size(munit_arena_search_mng)), 56, 1102, 0};
void play(stMobj* u) { munit_play_slides(u, k_def, MUNIT_SLIDE); }
}  // namespace

stMobj* MUnitArenaSearch_NewSystem(stMobj* parent) { return munit_new(parent, k_def, play, 0); }
void MUnitArenaSearch_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, false);
}
void MUnitArenaSearch_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, true);
}
void MUnitArenaSearch_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitArenaSearch_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
