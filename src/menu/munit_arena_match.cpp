// The cursor over the arena's opponent list, 58 pixels a row, with its two arrows.
#include "src/menu/munit.h"

#include "src/menu/munit_rows.h"
#include "src/menu/unitsprite.h"

// Drives three sprites, a cursor in slot 0 and arrows in slots 1 and 2, through the shared munit
// helpers. The fade calls store a slide code in the unit's head and start the fade; play then
// hands the unit to munit_play_phases. ChangeCursor moves the cursor independently of that.
stMobjManager munit_arena_match_mng[] = {
    {"cursor", nullptr, 0, MMNG_BLINK_UNIT, {}, 0, 0, 0, colour(MMNG_BLINK_UNIT), {}, 0, {}},
    {"arrow%d", nullptr, 2, MMNG_BLINK_UNIT, {}, 0, 0, 0, colour(MMNG_BLINK_UNIT), {}, 0, {}},
};

namespace {
constexpr int k_pitch = 58;
const MUnitDef k_def{munit_arena_match_mng, int(std::size(munit_arena_match_mng)), 3, 1104, 0};
void play(stMobj* u) { munit_play_phases(u, k_def); }
}  // namespace

stMobj* MUnitArenaMatch_NewSystem(stMobj* parent) { return munit_new(parent, k_def, play, 0); }
void MUnitArenaMatch_FadeInStart(stMobj* unit, int code, int arrows) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, false);
  // Runs after munit_fade so that the hide has the last word on the arrows' draw flag.
  if (!arrows)
    for (int i = 1; i <= 2; ++i) DF_MOBJ_SetDrawEnable(munit_item(unit, k_def, i), 0);
}
void MUnitArenaMatch_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, true);
}
void MUnitArenaMatch_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitArenaMatch_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
void MUnitArenaMatch_ChangeCursor(stMobj* unit, int n) {
  if (!unit) return;
  munit_head(unit, k_def)->cursor = int8_t(n);
  // Measured from the cursor's layout place: row 2 gives y = 116. n is not clamped.
  const stMenuIVec2 p{0, k_pitch * n};
  if (stMobj* c = munit_item(unit, k_def, 0)) UnitSprite_SetPosition(c, &p);
}
