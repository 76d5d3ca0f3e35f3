// One row of the arena ranking list, 36 pixels a row.
#include "src/menu/munit.h"

#include "src/menu/munit_rows.h"

stMobjManager munit_ranker_name3_mng[] = {
    {"ita_ranker", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string_ranker%d", nullptr, 4, MMNG_STRING, {}, 0, 0, 0, colour(MMNG_STRING), {}, 0, {}},
    {"cursor", nullptr, 0, MMNG_BLINK_UNIT, {}, 0, 0, 0, colour(MMNG_BLINK_UNIT), {}, 0, {}},
    {"arrow%d", nullptr, 2, MMNG_BLINK_UNIT, {}, 0, 0, 0, colour(MMNG_BLINK_UNIT), {}, 0, {}},
};

namespace {
const MUnitDef k_def{munit_ranker_name3_mng, int(std::size(munit_ranker_name3_mng)), 8, 1121, 0};
void play(stMobj* u) { munit_play_rows(u, k_def, 36); }
}  // namespace

stMobj* MUnitRankerName3_NewSystem(stMobj* parent, int style) { return munit_new(parent, k_def, play, style); }
void MUnitRankerName3_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, false);
}
void MUnitRankerName3_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, true);
}
void MUnitRankerName3_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitRankerName3_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
