// The opponent frame of the arena screens.
#include "src/menu/munit.h"

#include "src/menu/munit_rows.h"

stMobjManager munit_arena_frame_mng[] = {
    {"waku%d", nullptr, 6, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string%d", nullptr, 7, MMNG_STRING, {}, 0, 900280, 0, colour(MMNG_STRING), {}, 0, {}},
};

namespace {
const MUnitDef k_def{munit_arena_frame_mng, int(std::size(munit_arena_frame_mng)), 13, 1105, 0};
void play(stMobj* u) { munit_play_phases(u, k_def); }
}  // namespace

stMobj* MUnitArenaFrame_NewSystem(stMobj* parent) { return munit_new(parent, k_def, play, 0); }
void MUnitArenaFrame_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, false);
}
void MUnitArenaFrame_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, true);
}
void MUnitArenaFrame_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitArenaFrame_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
