// The tab bar of the record and trend screens (shared slot 6), 124 pixels per tab.
#include "src/menu/munit.h"

#include "src/menu/munit_rows.h"

stMobjManager munit_tab_mng[] = {
    {"tab%d", nullptr, 2, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string_tab%d", nullptr, 2, MMNG_STRING, {}, 0, 900300, 0, colour(MMNG_STRING), {}, 0, {}},
    {"cursor", nullptr, 0, MMNG_BLINK_UNIT, {}, 0, 0, 0, colour(MMNG_BLINK_UNIT), {}, 0, {}},
    {"arrow%d", nullptr, 2, MMNG_BLINK_UNIT, {}, 0, 0, 0, colour(MMNG_BLINK_UNIT), {}, 0, {}},
};

namespace {
const MUnitDef k_def{munit_tab_mng, int(std::size(munit_tab_mng)), 7, 1089, 0};
// Its fades count as moving for one frame.
void play(stMobj* u) { munit_play_phases(u, k_def); }
}  // namespace

stMobj* MUnitTab_NewSystem(stMobj* parent) { return munit_new(parent, k_def, play, 0); }
void MUnitTab_FadeInStart(stMobj* unit) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = MUNIT_STOP_FILL;
  munit_fade(unit, k_def, false);
}
void MUnitTab_FadeOutStart(stMobj* unit) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = MUNIT_STOP;
  munit_fade(unit, k_def, true);
}
void MUnitTab_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitTab_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
