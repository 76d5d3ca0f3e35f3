// The system menu's entries (style 1 normal with six, 2 versus with three): they slide in and out
// one after the other, 320 pixels each, and a cursor 28 pixels per entry.
#include "src/menu/munit.h"

#include "src/menu/mobj_kinds.h"
#include "src/menu/munit_rows.h"
#include "src/menu/unitsprite.h"

stMobjManager munit_system_mng[] = {
    {"ita_system%d", nullptr, 7, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"mark%d", nullptr, 7, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string%d", nullptr, 7, MMNG_STRING, {}, 0, 0, 0, colour(MMNG_STRING), {}, 0, {}},
    {"cursor", nullptr, 0, MMNG_BLINK_UNIT, {}, 0, 0, 0, colour(MMNG_BLINK_UNIT), {}, 0, {}},
};

namespace {
constexpr int k_slots = 7, k_cursor = 21, k_distance = 320;
constexpr int k_normal[] = {103141, 103142, 103143, 103144, 103145, 103146};
constexpr int k_versus[] = {103141, 103142, 103145};
struct Own {
  MoveMng move[k_slots];
  int32_t frame;
  int32_t entries;
};
const MUnitDef k_def{munit_system_mng, int(std::size(munit_system_mng)), 22, 1116, sizeof(Own)};

// Entry i: its board, mark and caption, moved and faded together.
stMobj* part(stMobj* u, int i, int k) { return munit_item(u, k_def, k * k_slots + i); }
void move_entry(stMobj* u, int i, int dx) {
  for (int k = 0; k < 3; ++k)
    if (stMobj* o = part(u, i, k)) MOBJManager_KindFuncTbl.move[k == 2 ? 1 : 0](o, dx, 0, 0);
}
void fade_entry(stMobj* u, int i, bool out) {
  for (int k = 0; k < 3; ++k) {
    stMobj* o = part(u, i, k);
    if (!o) continue;
    if (!out) DF_MOBJ_SetDrawEnable(o, 1);
    if (k == 2) out ? DF_MOBJ_SetFadeOut(o) : DF_MOBJ_SetFadeIn(o);
    else out ? UnitSprite_SetFadeOut(o) : UnitSprite_SetFadeIn(o);
  }
}
void place_cursor(stMobj* u) {
  const stMenuIVec2 p{0, MUNIT_SYSTEM_PITCH * munit_head(u, k_def)->cursor};
  if (stMobj* c = munit_item(u, k_def, k_cursor)) UnitSprite_SetPosition(c, &p);
}
// Every item at its layout place, the cursor on its entry.
void home(stMobj* u) {
  munit_reset(u, k_def);
  place_cursor(u);
}

// One frame of the staggered slide: entry i starts on frame i; true once every started entry has
// taken its steps.
bool stagger(stMobj* u, Own* o, int distance, bool out) {
  bool done = true;
  for (int i = 0; i < o->entries; ++i) {
    if (o->frame < i) {
      done = false;
      continue;
    }
    if (o->frame == i) fade_entry(u, i, out);
    const int v = MoveMng_GetNextMoveValue(&o->move[i], distance, MUNIT_SLIDE_FRAMES, 1);
    if (v == MOVEMNG_DONE) continue;
    move_entry(u, i, v);
    done = false;
  }
  ++o->frame;
  return done;
}

void play(stMobj* u) {
  MUnitHead* h = munit_head(u, k_def);
  Own* o = munit_own<Own>(u, k_def);
  switch (h->slide) {
    case MUNIT_IN_RIGHT:
    case MUNIT_IN_LEFT:
      home(u);
      for (int i = 0; i < o->entries; ++i) move_entry(u, i, -k_distance);
      DF_MOBJ_SetDrawEnable(munit_item(u, k_def, k_cursor), 0);
      for (MoveMng& m : o->move) MoveMng_Init(&m);
      o->frame = 0;
      ++h->slide;
      break;
    case MUNIT_OUT_LEFT:
    case MUNIT_OUT_RIGHT:
      home(u);
      if (stMobj* c = munit_item(u, k_def, k_cursor)) UnitSprite_SetFadeOut(c);
      for (MoveMng& m : o->move) MoveMng_Init(&m);
      o->frame = 0;
      ++h->slide;
      break;
    default:
      break;
  }
  switch (h->slide) {
    case MUNIT_IN_RIGHT + 1:
    case MUNIT_IN_LEFT + 1:
      if (stagger(u, o, k_distance, false)) {
        home(u);
        if (stMobj* c = munit_item(u, k_def, k_cursor)) {
          DF_MOBJ_SetDrawEnable(c, 1);
          UnitSprite_SetFadeIn(c);
        }
        h->slide = MUNIT_REST;
      }
      break;
    case MUNIT_OUT_LEFT + 1:
    case MUNIT_OUT_RIGHT + 1: {
      // The slide ends on the frame the last entry starts; the fades run on.
      const bool last = o->frame >= o->entries - 1;
      stagger(u, o, -k_distance, true);
      if (last) h->slide = MUNIT_REST;
      break;
    }
    default:
      h->slide = MUNIT_REST;
      break;
  }
}
}  // namespace

stMobj* MUnitSystem_NewSystem(stMobj* parent, int style) {
  stMobj* u = munit_new(parent, k_def, play, style);
  if (!u) return nullptr;
  const bool versus = style == 2;
  const int* ids = versus ? k_versus : k_normal;
  Own* o = munit_own<Own>(u, k_def);
  o->entries = versus ? int(std::size(k_versus)) : int(std::size(k_normal));
  for (int i = 0; i < o->entries; ++i)
    if (stMobj* s = part(u, i, 2)) DF_MOBJ_SetStringID(s, 0, ids[i], 0);
  return u;
}
// The entries fade as they start.
void MUnitSystem_FadeInStart(stMobj* unit, int code) {
  if (unit) munit_head(unit, k_def)->slide = uint8_t(code);
}
void MUnitSystem_FadeOutStart(stMobj* unit, int code) {
  if (unit) munit_head(unit, k_def)->slide = uint8_t(code);
}
void MUnitSystem_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitSystem_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
int MUnitSystem_GetEntries(stMobj* unit) { return unit ? munit_own<Own>(unit, k_def)->entries : 0; }
void MUnitSystem_ChangeCursor(stMobj* unit, int n) {
  if (!unit) return;
  munit_head(unit, k_def)->cursor = int8_t(n);
  place_cursor(unit);
}
