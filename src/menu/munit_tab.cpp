// The tab bar of the record and trend screens (shared slot 6), 124 pixels per tab.
#include "src/menu/munit.h"

#include "src/menu/mobj_kinds.h"
#include "src/menu/munit_rows.h"
#include "src/menu/unitsprite.h"

// Draws two tabs with captions, a cursor and two arrows, in a normal layout and a shifted one for
// mode 2. ChangeMode stores the mode and moves the items; FadeInStart then chooses the captions,
// and ChangeCursor works out the cursor's place, both from that stored mode. The mode therefore
// has to be set before either of them is called.
stMobjManager munit_tab_mng[] = {
    {"tab%d", nullptr, 2, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string_tab%d", nullptr, 2, MMNG_STRING, {}, 0, 900300, 0, colour(MMNG_STRING), {}, 0, {}},
    {"cursor", nullptr, 0, MMNG_BLINK_UNIT, {}, 0, 0, 0, colour(MMNG_BLINK_UNIT), {}, 0, {}},
    {"arrow%d", nullptr, 2, MMNG_BLINK_UNIT, {}, 0, 0, 0, colour(MMNG_BLINK_UNIT), {}, 0, {}},
};

namespace {
using Own = MUnitTabOwn;
const MUnitDef k_def{munit_tab_mng, int(std::size(munit_tab_mng)), 7, 1089, sizeof(Own)};
// Slots 0 and 1 are the tabs, 2 and 3 the captions, 4 the cursor, 5 and 6 the arrows.
constexpr int k_captions = 2, k_cursor = 4;
// Mode 2 sits 20 pixels left and 6 down, with captions of its own.
constexpr int k_mode2 = 2, k_mode2_dx = -20, k_mode2_dy = 6;
// Its fades count as moving for one frame.
void play(stMobj* u) { munit_play_phases(u, k_def); }

void set_captions(stMobj* u) {
  const bool two = munit_own<Own>(u, k_def)->mode == k_mode2;
  const int ids[2] = {two ? 900190 : 900150, two ? 900191 : 900151};
  // The first caption follows the shift of mode 2 (82 - 20 = 62), but the second does not (212 -
  // 20 would be 192, not 168), so both places are written out.
  const int xs[2] = {two ? 62 : 82, two ? 168 : 212};
  for (int i = 0; i < 2; ++i) {
    stMobj* c = munit_item(u, k_def, k_captions + i);
    if (!c) continue;
    DF_MOBJ_SetStringID(c, 0, ids[i], 0);
    DF_MOBJ_SetStringPos(c, xs[i], two ? 83 : 77);
  }
}
}  // namespace

stMobj* MUnitTab_NewSystem(stMobj* parent) { return munit_new(parent, k_def, play, 0); }
void MUnitTab_FadeInStart(stMobj* unit) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = MUNIT_STOP_FILL;
  set_captions(unit);
  munit_fade(unit, k_def, false);
}
void MUnitTab_FadeOutStart(stMobj* unit) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = MUNIT_STOP;
  munit_fade(unit, k_def, true);
}
void MUnitTab_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitTab_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
// The pointer leads into the unit's own data, so it must not be used after the unit is gone.
MUnitTabOwn* MUnitTab_Own(stMobj* unit) { return unit ? munit_own<Own>(unit, k_def) : nullptr; }

void MUnitTab_ChangeMode(stMobj* unit, int mode) {
  if (!unit) return;
  munit_own<Own>(unit, k_def)->mode = mode;
  // Back to the layout places first, so that choosing mode 2 twice still shifts the bar by 20
  // pixels and not by 40.
  munit_reset(unit, k_def);
  if (mode == k_mode2) munit_move(unit, k_def, k_mode2_dx, k_mode2_dy);
}

void MUnitTab_ChangeCursor(stMobj* unit, int n) {
  if (!unit) return;
  Own* o = munit_own<Own>(unit, k_def);
  o->cursor = n;
  munit_head(unit, k_def)->cursor = int8_t(n);
  const bool two = o->mode == k_mode2;
  // The position is set outright, so the shift of mode 2 has to be added again: at 124 pixels per
  // tab, tab 1 lies at x = 104, y = 6.
  const stMenuIVec2 p{MUNIT_TAB_PITCH * n + (two ? k_mode2_dx : 0), two ? k_mode2_dy : 0};
  if (stMobj* c = munit_item(unit, k_def, k_cursor)) UnitSprite_SetPosition(c, &p);
}
