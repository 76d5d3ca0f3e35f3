// The arena menu's three entries: they slide in and out one after the other, 320 pixels each.
#include "src/menu/munit.h"

#include "src/main/gamedata.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/munit_rows.h"
#include "src/menu/unitsprite.h"

// Slides three menu entries in a stagger, each made of a board, a mark and a caption that move and
// fade together. The fade calls only store a slide code; play turns it into a running code, and
// stagger then advances a mover per entry against a shared frame counter. The cursor is kept out
// of the slide: it fades in once the entries have arrived and fades out as soon as they start to
// leave.
stMobjManager munit_arena_top_mng[] = {
    {"ita_arena%d", nullptr, 3, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"mark%d", nullptr, 3, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string_menu%d", nullptr, 3, MMNG_STRING, {}, 0, 900500, 0, colour(MMNG_STRING), {}, 0, {}},
    {"cursor%d", nullptr, 1, MMNG_BLINK_UNIT, {}, 0, 0, 0, colour(MMNG_BLINK_UNIT), {}, 0, {}},
};

namespace {
// The table holds three groups of three, so item i of group k is slot 3k + i and the cursor
// follows at 9. The caption of entry 1 is slot 7.
constexpr int k_entries = 3, k_cursor = 9, k_distance = 320, k_stagger = 2, k_pitch = 28;
struct Own {
  // One mover per entry, since they start on different frames.
  MoveMng move[k_entries];
  int32_t frame;
};
const MUnitDef k_def{munit_arena_top_mng, int(std::size(munit_arena_top_mng)), 10, 1097, sizeof(Own)};

// Entry i: its board, mark and caption.
stMobj* part(stMobj* u, int i, int k) { return munit_item(u, k_def, k * k_entries + i); }
// The third part is a string, which needs the other move function of the table: index 1 instead of
// 0.
void move_entry(stMobj* u, int i, int dx) {
  for (int k = 0; k < 3; ++k)
    if (stMobj* o = part(u, i, k)) MOBJManager_KindFuncTbl.move[k == 2 ? 1 : 0](o, dx, 0, 0);
}
void fade_entry(stMobj* u, int i, bool out) {
  for (int k = 0; k < 3; ++k) {
    stMobj* o = part(u, i, k);
    if (!o) continue;
    // Needed only on the way in: a part hidden earlier would otherwise fade in unseen. On the way
    // out the part stays enabled so that its fade can show.
    if (!out) DF_MOBJ_SetDrawEnable(o, 1);
    if (k == 2) out ? DF_MOBJ_SetFadeOut(o) : DF_MOBJ_SetFadeIn(o);
    else out ? UnitSprite_SetFadeOut(o) : UnitSprite_SetFadeIn(o);
  }
}
void fade_cursor(stMobj* u, bool out) {
  stMobj* c = munit_item(u, k_def, k_cursor);
  if (!c) return;
  if (!out) DF_MOBJ_SetDrawEnable(c, 1);
  out ? UnitSprite_SetFadeOut(c) : UnitSprite_SetFadeIn(c);
}

// The rank-match entry is dimmed while neither official entry holds an opponent.
void dim_official(stMobj* u) {
  static const uint32_t dim = MUNIT_DIMMED;
  const StGameData& g = g_gamedata[0];
  // One opponent in either place is enough to keep the entry bright. The test runs at creation
  // only, so a later change does not alter the colours.
  if (g.official[0].asmIndex != 0 || g.official[1].asmIndex != 0) return;
  if (stMobj* mark = part(u, 1, 1)) UnitSprite_SetMultiply(mark, &dim);
  if (stMobj* caption = part(u, 1, 2)) DF_MOBJ_SetStringColor(caption, &dim);
}

// One frame of the staggered slide: entry i starts 2i frames after the first (fading as it
// starts); true once the last has arrived.
bool stagger(stMobj* u, Own* o, int distance, bool out) {
  bool done = true;
  for (int i = 0; i < k_entries; ++i) {
    const int start = k_stagger * i;
    // Starts fall on frames 0, 2 and 4. A waiting entry must clear done, or the slide could end
    // before the last one has begun.
    if (o->frame < start) {
      done = false;
      continue;
    }
    // Equality, not >=, so that the fade starts once per slide. This relies on frame growing by
    // exactly one per call.
    if (o->frame == start) fade_entry(u, i, out);
    // The mover gives this frame's share of the distance, which is added to the entry's present
    // position.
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
      // The items go home before being shifted 320 to the left; the +320 slide then ends exactly
      // at home. Without the reset, a shift left from an earlier slide would add up.
      munit_reset(u, k_def);
      for (int i = 0; i < k_entries; ++i) move_entry(u, i, -k_distance);
      [[fallthrough]];
    case MUNIT_OUT_LEFT:
    case MUNIT_OUT_RIGHT:
      // Ways in and out both need fresh movers and frame 0, as stagger compares frame with the
      // start times.
      for (MoveMng& m : o->move) MoveMng_Init(&m);
      o->frame = 0;
      // The running code is the start code plus one. The second switch sees it at once, so the
      // first step happens in this same frame.
      ++h->slide;
      break;
    default:
      break;
  }
  switch (h->slide) {
    case MUNIT_IN_RIGHT + 1:
    case MUNIT_IN_LEFT + 1:
      if (stagger(u, o, k_distance, false)) {
        fade_cursor(u, false);
        h->slide = MUNIT_REST;
      }
      break;
    case MUNIT_OUT_LEFT + 1:
    case MUNIT_OUT_RIGHT + 1:
      if (stagger(u, o, -k_distance, true)) {
        // Once out, the items are put back home, ready for the next entrance.
        munit_reset(u, k_def);
        h->slide = MUNIT_REST;
      }
      break;
    default:
      h->slide = MUNIT_REST;
      break;
  }
}
}  // namespace

stMobj* MUnitArenaTop_NewSystem(stMobj* parent) {
  stMobj* u = munit_new(parent, k_def, play, 0);
  if (u) dim_official(u);
  return u;
}
// The entries fade as they start; the cursor goes out at once.
void MUnitArenaTop_FadeInStart(stMobj* unit, int code) {
  // No fade here: stagger fades an entry in on its own start frame.
  if (unit) munit_head(unit, k_def)->slide = uint8_t(code);
}
void MUnitArenaTop_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  fade_cursor(unit, true);
}
void MUnitArenaTop_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitArenaTop_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
void MUnitArenaTop_ChangeCursor(stMobj* unit, int n) {
  if (!unit) return;
  munit_head(unit, k_def)->cursor = int8_t(n);
  // Row n lies 28n below the cursor's layout place: entry 2 gives y = 56.
  const stMenuIVec2 p{0, k_pitch * n};
  if (stMobj* c = munit_item(unit, k_def, k_cursor)) UnitSprite_SetPosition(c, &p);
}
