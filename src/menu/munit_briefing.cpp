// The briefing window: in from the right, out to the right, or an 8-frame pause in place.
#include "src/menu/munit.h"

#include "src/menu/munit_rows.h"

// Runs a single window through a small state machine kept in the unit's head. The fade calls store
// a slide code and start the fade, and play acts on that code each frame, either by handing the
// slide to munit_play_slides or by counting frames with the window in place.
stMobjManager munit_briefing_mng[] = {
    {"win_briefing", nullptr, 0, MMNG_WINDOW, {}, 0, 0, 0, colour(MMNG_WINDOW), {}, 0, {}},
};

namespace {
const MUnitDef k_def{munit_briefing_mng, int(std::size(munit_briefing_mng)), 1, 1088, 0};
void play(stMobj* u) {
  MUnitHead* h = munit_head(u, k_def);
  switch (h->slide) {
    case MUNIT_IN_LEFT:
      // The count starts afresh and the fallthrough counts this frame as 1. The unit rests when
      // the count reaches MUNIT_SLIDE_FRAMES + 1.
      h->count = 0;
      h->slide = MUNIT_IN_LEFT + 1;
      [[fallthrough]];
    case MUNIT_IN_LEFT + 1:
      if (++h->count >= MUNIT_SLIDE_FRAMES + 1) h->slide = MUNIT_REST;
      return;
    case MUNIT_IN_RIGHT:
    case MUNIT_IN_RIGHT + 1:
    case MUNIT_OUT_RIGHT:
    case MUNIT_OUT_RIGHT + 1:
      munit_play_slides(u, k_def, MUNIT_SLIDE);
      return;
    default:
      // A code without a case, MUNIT_OUT_LEFT among them, comes to rest without movement; the fade
      // begun by FadeOutStart is separate.
      h->slide = MUNIT_REST;
      return;
  }
}
}  // namespace

stMobj* MUnitBriefing_NewSystem(stMobj* parent) { return munit_new(parent, k_def, play, 0); }
void MUnitBriefing_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, false);
}
void MUnitBriefing_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, true);
}
void MUnitBriefing_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitBriefing_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
