// The system menu's entries (style 1 normal, 2 versus).
#include "src/menu/munit.h"

#include "src/menu/munit_rows.h"

stMobjManager munit_system_mng[] = {
    {"ita_system%d", nullptr, 7, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"mark%d", nullptr, 7, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string%d", nullptr, 7, MMNG_STRING, {}, 0, 0, 0, colour(MMNG_STRING), {}, 0, {}},
    {"cursor", nullptr, 0, MMNG_BLINK_UNIT, {}, 0, 0, 0, colour(MMNG_BLINK_UNIT), {}, 0, {}},
};

namespace {
const MUnitDef k_def{munit_system_mng, int(std::size(munit_system_mng)), 22, 1116, 0};
void play(stMobj* u) { munit_play_slides(u, k_def, MUNIT_SLIDE); }
}  // namespace

stMobj* MUnitSystem_NewSystem(stMobj* parent, int style) { return munit_new(parent, k_def, play, style); }
void MUnitSystem_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, false);
}
void MUnitSystem_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, true);
}
void MUnitSystem_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitSystem_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
