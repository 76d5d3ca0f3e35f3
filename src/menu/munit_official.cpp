// One official opponent card of the official screen (style: the card index).
#include "src/menu/munit.h"

#include "src/menu/munit_rows.h"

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
const MUnitDef k_def{munit_official_mng, int(std::size(munit_official_mng)), 40, 1106, 0};
void play(stMobj* u) { munit_play_rows(u, k_def, 0); }
}  // namespace

stMobj* MUnitOfficial_NewSystem(stMobj* parent, int style) { return munit_new(parent, k_def, play, style); }
void MUnitOfficial_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, false);
}
void MUnitOfficial_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, true);
}
void MUnitOfficial_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitOfficial_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
