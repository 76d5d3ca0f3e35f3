// Tab information window with left and right arrows (shared slot 7).
#include "src/menu/munit.h"

#include "src/menu/munit_rows.h"
#include "src/menu/unitsprite.h"

// Slides an information window in and out and shows an arrow on either side on request. The fade
// calls store a slide code and start the fade; play then acts on the code each time it runs until
// the unit is at rest. The arrows have a state of their own, kept as bits, which each fade-in
// clears, so SetArrowState has to be called after FadeInStart.
stMobjManager munit_tab_info_mng[] = {
    {"win_tab_into", nullptr, 0, 3, {}, 0, 0, 0, colour(3), {}, 0, {}},
    {"arrow%d", nullptr, 2, 4, {}, 0, 0, 0, colour(4), {}, 0, {}},
};

namespace {
struct Own {
  int32_t arrows;  // bit 0 left, bit 1 right: the arrows shown
};
const MUnitDef k_def{munit_tab_info_mng, int(std::size(munit_tab_info_mng)), 3, 1090, sizeof(Own)};
constexpr int k_arrow = 1;
constexpr int k_drop = 12;  // codes 17 and 18 place the window this far below its layout place

// The draw flags and the bits are cleared together; if the bits stayed set, SetArrowState would
// take the arrows as shown and not fade them in.
void hide_arrows(stMobj* u) {
  for (int i = 0; i < 2; ++i) DF_MOBJ_SetDrawEnable(munit_item(u, k_def, k_arrow + i), 0);
  munit_own<Own>(u, k_def)->arrows = 0;
}

void place_dropped(stMobj* u) {
  // Resetting first keeps the drop at 12 pixels however often it is applied.
  munit_reset(u, k_def);
  munit_move(u, k_def, 0, k_drop);
}

void play(stMobj* u) {
  MUnitHead* h = munit_head(u, k_def);
  switch (h->slide) {
    case MUNIT_IN_RIGHT:
      munit_reset(u, k_def);
      // Starts one slide distance to the left, so that moving the same distance right ends at the
      // layout place. The fall through takes the first step at once, so the window does not wait a
      // frame.
      munit_move(u, k_def, -MUNIT_SLIDE, 0);
      MoveMng_Init(&h->move);
      h->slide = MUNIT_IN_RIGHT + 1;
      [[fallthrough]];
    case MUNIT_IN_RIGHT + 1:
      if (munit_slide(u, k_def, &h->move, MUNIT_SLIDE, MUNIT_SLIDE_FRAMES, 1)) h->slide = MUNIT_REST;
      return;
    case MUNIT_OUT_RIGHT:
      // There is no reset on the way out: the window leaves from where it stands. The negative
      // distance takes it back to the left, the side it came in from.
      MoveMng_Init(&h->move);
      h->slide = MUNIT_OUT_RIGHT + 1;
      [[fallthrough]];
    case MUNIT_OUT_RIGHT + 1:
      if (munit_slide(u, k_def, &h->move, -MUNIT_SLIDE, MUNIT_SLIDE_FRAMES, 1)) h->slide = MUNIT_REST;
      return;
    case MUNIT_STOP_FILL:
    case MUNIT_STOP:
      place_dropped(u);
      h->slide = MUNIT_REST;
      return;
    default:
      munit_play_slides(u, k_def, MUNIT_SLIDE);
      return;
  }
}
}  // namespace

stMobj* MUnitTabInfo_NewSystem(stMobj* parent) { return munit_new(parent, k_def, play, 0); }
void MUnitTabInfo_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, false);
  // Has to follow the fade of the whole unit, which includes the arrow items.
  hide_arrows(unit);
}
void MUnitTabInfo_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, true);
}
void MUnitTabInfo_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitTabInfo_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }

// Each arrow fades only when its bit changes.
void MUnitTabInfo_SetArrowState(stMobj* unit, int bits) {
  if (!unit) return;
  Own* o = munit_own<Own>(unit, k_def);
  for (int i = 0; i < 2; ++i) {
    // Going from 1 to 2, the left arrow fades out and the right one in; going from 1 to 3, only
    // the right one is touched.
    const bool want = bits & (1 << i), shown = o->arrows & (1 << i);
    if (want == shown) continue;
    if (stMobj* a = munit_item(unit, k_def, k_arrow + i)) {
      if (want) {
        DF_MOBJ_SetDrawEnable(a, 1);
        UnitSprite_SetFadeIn(a);
      } else {
        UnitSprite_SetFadeOut(a);
      }
    }
  }
  // Only the two arrow bits are kept, so 7 is stored as 3.
  o->arrows = bits & 3;
}
int MUnitTabInfo_GetArrowState(stMobj* unit) { return unit ? munit_own<Own>(unit, k_def)->arrows : 0; }
