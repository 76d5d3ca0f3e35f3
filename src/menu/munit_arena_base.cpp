// The arena page frame and its caption.
#include "src/menu/munit.h"

#include "src/menu/mobj_kinds.h"
#include "src/menu/munit_rows.h"

// Runs the arena page frame, one sprite and one caption string, by handing the shared munit
// functions its own definition. A start function stores the slide code and fades the items; play
// then slides them by 304 pixels until the code is at rest.
stMobjManager munit_arena_base_mng[] = {
    {"waku_arena_base", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string_arena_base", nullptr, 0, MMNG_STRING, {}, 0, 900510, 0, colour(MMNG_STRING), {}, 0, {}},
};

namespace {
const MUnitDef k_def{munit_arena_base_mng, int(std::size(munit_arena_base_mng)), 2, 1098, 0};
constexpr int k_caption = 1;
void play(stMobj* u) { munit_play_slides(u, k_def, MUNIT_SLIDE); }
}  // namespace

stMobj* MUnitArenaBase_NewSystem(stMobj* parent) { return munit_new(parent, k_def, play, 0); }
void MUnitArenaBase_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, false);
}
void MUnitArenaBase_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, true);
}
void MUnitArenaBase_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitArenaBase_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
void MUnitArenaBase_ChangeCursor(stMobj* unit, int n) {
  stMobj* caption = munit_item(unit, k_def, k_caption);
  if (!caption) return;
  // n counts from string 900510, so n = 2 shows 900512. Enabling and fading in again make the new
  // caption appear even if it was hidden.
  DF_MOBJ_SetStringID(caption, 0, 900510 + n, 0);
  DF_MOBJ_SetDrawEnable(caption, 1);
  DF_MOBJ_SetFadeIn(caption);
}
