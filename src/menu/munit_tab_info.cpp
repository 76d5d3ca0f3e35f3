// Tab information window with left and right arrows (shared slot 7).
#include "src/menu/munit.h"

#include "src/menu/munit_rows.h"

stMobjManager munit_tab_info_mng[] = {
    {"win_tab_into", nullptr, 0, 3, {}, 0, 0, 0, colour(3), {}, 0, {}},
    {"arrow%d", nullptr, 2, 4, {}, 0, 0, 0, colour(4), {}, 0, {}},
};

namespace {
const MUnitDef k_def{munit_tab_info_mng, int(std::size(munit_tab_info_mng)), 3, 1090, 0};
void play(stMobj* u) { munit_play_slides(u, k_def, MUNIT_SLIDE); }
}  // namespace

stMobj* MUnitTabInfo_NewSystem(stMobj* parent) { return munit_new(parent, k_def, play, 0); }
void MUnitTabInfo_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, false);
}
void MUnitTabInfo_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, true);
}
void MUnitTabInfo_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitTabInfo_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
