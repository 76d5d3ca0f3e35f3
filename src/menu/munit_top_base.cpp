// The top menu's base frame: two frame sprites and a mech name.
#include "src/menu/munit.h"

#include <cstring>

#include "src/main/playerinfo.h"
#include "src/menu/munit_rows.h"
#include "src/menu/mtoprt.h"
#include "src/menu/unitsprite.h"

stMobjManager munit_top_base_mng[] = {
    {"waku%d", nullptr, 2, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string_rk", nullptr, 0, MMNG_STRING, {}, 0, 0, 0, colour(MMNG_STRING), {}, 0, {}},
};

namespace {
using Own = MUnitTopBaseOwn;
static_assert(sizeof(Own::name) == PLAYERINFO_NAME_BYTES + 1);
const MUnitDef k_def{munit_top_base_mng, int(std::size(munit_top_base_mng)), 3, 1108, sizeof(Own)};
constexpr int k_name = 2;
void play(stMobj* u) { munit_play_top(u, k_def); }

// The items of frame f: its sprite, and the name with frame 2.
void fade_frame(stMobj* u, int f, bool out) {
  for (int slot : {f == 2 ? 1 : 0, f == 2 ? k_name : -1}) {
    stMobj* o = munit_item(u, k_def, slot);
    if (!o) continue;
    if (!out) DF_MOBJ_SetDrawEnable(o, 1);
    if (slot == k_name) out ? DF_MOBJ_SetFadeOut(o) : DF_MOBJ_SetFadeIn(o);
    else out ? UnitSprite_SetFadeOut(o) : UnitSprite_SetFadeIn(o);
  }
}
}  // namespace

stMobj* MUnitTopBase_NewSystem(stMobj* parent, int style) {
  stMobj* u = munit_new(parent, k_def, play, style);
  if (!u) return nullptr;
  munit_own<Own>(u, k_def)->frame = 1;
  // The versus style starts shifted as if code 23 had run.
  if (style == 2) munit_move(u, k_def, -MUNIT_TOP_SHIFT, 0);
  return u;
}
void MUnitTopBase_FadeInStart(stMobj* unit, int code, int frame) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_own<Own>(unit, k_def)->frame = frame;
  if (code == MUNIT_SHIFT_LEFT || code == MUNIT_SHIFT_RIGHT) return;
  fade_frame(unit, frame, false);
}
void MUnitTopBase_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  if (code == MUNIT_SHIFT_LEFT || code == MUNIT_SHIFT_RIGHT) return;
  munit_fade(unit, k_def, true);
}
void MUnitTopBase_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitTopBase_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
MUnitTopBaseOwn* MUnitTopBase_Own(stMobj* unit) { return unit ? munit_own<Own>(unit, k_def) : nullptr; }

// Cross-fades from the frame shown to the other one.
void MUnitTopBase_ChangeFrame(stMobj* unit, int frame) {
  if (!unit || (frame != 1 && frame != 2)) return;
  Own* o = munit_own<Own>(unit, k_def);
  if (o->frame == frame) return;
  fade_frame(unit, o->frame, true);
  fade_frame(unit, frame, false);
  o->frame = frame;
}

// The name is a mech name field, read no further than its 48 bytes.
void MUnitTopBase_SetData(stMobj* unit, const char* name) {
  if (!unit) return;
  Own* o = munit_own<Own>(unit, k_def);
  std::memset(o->name, 0, sizeof o->name);
  if (name) std::memcpy(o->name, name, strnlen(name, PLAYERINFO_NAME_BYTES));
  munit_set_text(unit, k_def, k_name, o->name);
}
