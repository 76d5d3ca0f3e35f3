// The arena top page's match summary: the player's unlocked search elements, a mark of its
// group over every locked place, and three separator lines.
#include "src/menu/munit.h"

#include "src/lib/layout.h"
#include "src/menu/munit_rows.h"
#include "src/menu/unitsprite.h"

// Shows a read-only view of the search elements the player has unlocked. Locked elements are
// hidden when the panel fades in, and one child object stamps a mark over their places, using one
// of three null sprites according to the element's group. That child also draws the separator
// lines, fading them by its own step, while the panel itself slides through munit_play_slides.
stMobjManager munit_ez_match_mng[] = {
    {"kage%d", nullptr, 18, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"element%d", nullptr, 18, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string%d", nullptr, 5, MMNG_STRING, {}, 0, 900520, 0, colour(MMNG_STRING), {}, 0, {}},
    {"null_%d", nullptr, 3, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
};

// The mark group of each search element: the brackets, one criterion of row 2, and the rest.
const uint8_t muem_aStyle[18] = {1, 1, 1, 0, 0, 0, 0, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1};

namespace {
// Slots follow the table: 18 kage, elements at 18 to 35, five strings at 36 to 40, then the three
// null sprites at 41 to 43.
constexpr int k_elements = 18, k_element = 18, k_null = 41, k_groups = 3;
constexpr int k_alpha = 0x80, k_fade = 6;

struct Drawer {
  gptr<stMobj> unit;
  // step is the fade level, 0 to k_fade; dir is the change per frame, 1 or -1 once a fade has been
  // started.
  int8_t step, dir;
};

const MUnitDef k_def{munit_ez_match_mng, int(std::size(munit_ez_match_mng)), 44, 1099, 0};

Drawer* drawer(stMobj* c) { return reinterpret_cast<Drawer*>(c->work); }

void drawer_play(stMobj* c) {
  Drawer* d = drawer(c);
  // The out-of-range step is dropped rather than clamped, so the level holds at 0 or 6 until dir
  // changes.
  const int next = d->step + d->dir;
  if (next >= 0 && next <= k_fade) d->step = int8_t(next);
}

void draw(stMobj* c) {
  stMobj* u = drawer(c)->unit;
  // At step 0 neither marks nor lines are drawn, which keeps them off the screen before the fade
  // in and after the fade out.
  if (!u || drawer(c)->step == 0) return;
  const int dx = munit_head(u, k_def)->offset;
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(k_def.layout);
  for (int g = 0; g < k_groups; ++g) {
    int nx, ny;
    stMobj* mark = munit_item(u, k_def, k_null + g);
    // A missing sprite or layout entry skips its own group; the other groups and the lines are
    // still drawn.
    if (!mark || !munit_layout_pos(layout, "null_%d", g, &nx, &ny)) continue;
    for (int e = 0; e < k_elements; ++e) {
      int ex, ey;
      // An element passes in one group only: elements 3 to 6 in group 0, element 8 in group 2, the
      // rest in group 1. The unlock state is read from the game data each frame.
      if (muem_aStyle[e] != g || munit_search_unlocked(e) || !munit_layout_pos(layout, "element%d", e, &ex, &ey))
        continue;
      munit_draw_sprite_at(mark, ex - nx, ey - ny);  // the mark slides with the panel
    }
  }
  static const MUnitLine lines[] = {{332, 619, 188}, {332, 610, 268}, {332, 610, 324}};
  // The lines need dx, as they have no sprite to carry the slide. At step 3 the alpha is 128 * 3 /
  // 6 = 64.
  munit_draw_lines(lines, 3, dx, k_alpha * drawer(c)->step / k_fade);
}

void play(stMobj* u) { munit_play_slides(u, k_def, MUNIT_SLIDE); }
}  // namespace

stMobj* MUnitEzMatch_NewSystem(stMobj* parent) {
  stMobj* u = munit_new(parent, k_def, play, 0);
  if (!u) return nullptr;
  // The child is optional: if none can be had, the panel works without marks and lines, and the
  // fade calls check for it.
  if (stMobj* c = DF_MOBJ_GetNewObject(u)) {
    c->play = drawer_play;
    c->draw = draw;
    c->packet = munit_empty;
    drawer(c)->unit = u;
    munit_head(u, k_def)->child[0] = c;
  }
  return u;
}

void MUnitEzMatch_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  MUnitHead* h = munit_head(unit, k_def);
  h->slide = uint8_t(code);
  munit_fade(unit, k_def, false);
  // Must follow munit_fade, so that the locked elements end up hidden. The unlock state is sampled
  // here, whereas draw tests it again each frame.
  for (int e = 0; e < k_elements; ++e)
    if (!munit_search_unlocked(e))
      if (stMobj* o = munit_item(unit, k_def, k_element + e)) DF_MOBJ_SetDrawEnable(o, 0);
  // The group marks are drawn by hand over the locked places only.
  for (int g = 0; g < k_groups; ++g)
    if (stMobj* o = munit_item(unit, k_def, k_null + g)) DF_MOBJ_SetDrawEnable(o, 0);
  if (h->child[0]) drawer(h->child[0])->dir = 1;
}

void MUnitEzMatch_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  MUnitHead* h = munit_head(unit, k_def);
  h->slide = uint8_t(code);
  munit_fade(unit, k_def, true);
  // Counts down from the level reached, so leaving during the fade in does not jump to full
  // strength first.
  if (h->child[0]) drawer(h->child[0])->dir = -1;
}

void MUnitEzMatch_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitEzMatch_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
