// The top menu's system page: one player's summary.
#include "src/menu/munit.h"

#include "src/menu/munit_rows.h"
#include "src/menu/mtoprt.h"

stMobjManager munit_top_system_mng[] = {
    {"string%d", nullptr, 29, MMNG_STRING, {}, 0, 0, 0, colour(MMNG_STRING), {}, 0, {}},
};

namespace {
const MUnitDef k_def{munit_top_system_mng, int(std::size(munit_top_system_mng)), 29, 1109, 0};
void play(stMobj* u) { munit_play_top(u, k_def); }
}  // namespace

stMobj* MUnitTopSystem_NewSystem(stMobj* parent, int style, int player) {
  (void)player;  // the summary's fill reads it
  stMobj* u = munit_new(parent, k_def, play, style);
  // The versus style starts shifted as if code 23 had run.
  if (u && style == 2) munit_move(u, k_def, -MUNIT_TOP_SHIFT, 0);
  return u;
}
void MUnitTopSystem_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  if (code == MUNIT_SHIFT_LEFT || code == MUNIT_SHIFT_RIGHT) return;
  munit_fade(unit, k_def, false);
}
void MUnitTopSystem_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  if (code == MUNIT_SHIFT_LEFT || code == MUNIT_SHIFT_RIGHT) return;
  munit_fade(unit, k_def, true);
}
void MUnitTopSystem_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitTopSystem_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
