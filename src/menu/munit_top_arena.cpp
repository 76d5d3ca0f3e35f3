// The top menu's arena page: rank and points.
#include "src/menu/munit.h"

#include "src/menu/munit_rows.h"
#include "src/menu/mtoprt.h"

stMobjManager munit_top_arena_mng[] = {
    {"string%d", nullptr, 17, MMNG_STRING, {}, 0, 0, 0, colour(MMNG_STRING), {}, 0, {}},
    {"position_under", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"position", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"koma0", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"koma1", nullptr, 0, MMNG_BLINK_UNIT, {}, 0, 0, 0, colour(MMNG_BLINK_UNIT), {}, 0, {}},
};

namespace {
const MUnitDef k_def{munit_top_arena_mng, int(std::size(munit_top_arena_mng)), 21, 1107, 0};
void play(stMobj* u) { munit_play_slides(u, k_def, MUNIT_SLIDE); }
}  // namespace

stMobj* MUnitTopArena_NewSystem(stMobj* parent) {
  return munit_new(parent, k_def, play, 0);
}
void MUnitTopArena_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, false);
}
void MUnitTopArena_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, true);
}
void MUnitTopArena_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitTopArena_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
