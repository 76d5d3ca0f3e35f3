// The arena top page's match summary.
#include "src/menu/munit.h"

#include "src/menu/munit_rows.h"

stMobjManager munit_ez_match_mng[] = {
    {"kage%d", nullptr, 18, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"element%d", nullptr, 18, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string%d", nullptr, 5, MMNG_STRING, {}, 0, 900520, 0, colour(MMNG_STRING), {}, 0, {}},
    {"null_%d", nullptr, 3, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
};

namespace {
const MUnitDef k_def{munit_ez_match_mng, int(std::size(munit_ez_match_mng)), 44, 1099, 0};
void play(stMobj* u) { munit_play_slides(u, k_def, MUNIT_SLIDE); }
}  // namespace

stMobj* MUnitEzMatch_NewSystem(stMobj* parent) { return munit_new(parent, k_def, play, 0); }
void MUnitEzMatch_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, false);
}
void MUnitEzMatch_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, true);
}
void MUnitEzMatch_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitEzMatch_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
