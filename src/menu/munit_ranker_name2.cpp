// One row of the arena match list, 58 pixels a row (style: the row index).
#include "src/menu/munit.h"

#include "src/menu/munit_rows.h"

stMobjManager munit_ranker_name2_mng[] = {
    {"ita", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string%d", nullptr, 9, MMNG_STRING, {}, 0, 900280, 0, colour(MMNG_STRING), {}, 0, {}},
};

namespace {
const MUnitDef k_def{munit_ranker_name2_mng, int(std::size(munit_ranker_name2_mng)), 10, 1103, 0};
void play(stMobj* u) { munit_play_rows(u, k_def, 58); }
}  // namespace

stMobj* MUnitRankerName2_NewSystem(stMobj* parent, int style) { return munit_new(parent, k_def, play, style); }
void MUnitRankerName2_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, false);
}
void MUnitRankerName2_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, true);
}
void MUnitRankerName2_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitRankerName2_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
