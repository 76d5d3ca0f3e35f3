// The top menu's training page.
#include "src/menu/munit.h"

#include "src/menu/munit_rows.h"
#include "src/menu/mtoprt.h"

stMobjManager munit_top_training_mng[] = {
    {"string%d", nullptr, 18, MMNG_STRING, {}, 0, 0, 0, colour(MMNG_STRING), {}, 0, {}},
    {"class%d", nullptr, 4, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
};

namespace {
const MUnitDef k_def{munit_top_training_mng, int(std::size(munit_top_training_mng)), 22, 1110, 0};
void play(stMobj* u) { munit_play_slides(u, k_def, MUNIT_SLIDE); }
}  // namespace

stMobj* MUnitTopTraining_NewSystem(stMobj* parent) {
  return munit_new(parent, k_def, play, 0);
}
void MUnitTopTraining_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, false);
}
void MUnitTopTraining_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, true);
}
void MUnitTopTraining_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitTopTraining_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
