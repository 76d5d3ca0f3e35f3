// The list rows of the arena's match and ranking lists: a row placed a number of pitches below its
// layout place, its staggered slide in and out, and its one-row scroll.
#include "src/menu/munit.h"

#include "src/menu/mobj_kinds.h"
#include "src/menu/unitsprite.h"

namespace {

void move_rows(stMobj* u, const MUnitDef& d, int dy) {
  munit_bind(d);
  MOBJManager_Move(d.rows, d.rowCount, munit_table_items(u, d), 0, dy, 0);
}

// Back to the layout place, then down to the row's own.
void place(stMobj* u, const MUnitDef& d, MUnitListRow* r, int pitch) {
  munit_reset(u, d);
  if (r->row != 0) move_rows(u, d, r->row * pitch);
}

}  // namespace

void munit_list_set_pos(stMobj* u, const MUnitDef& d, MUnitListRow* r, int row, int pitch) {
  r->row = int8_t(row);
  place(u, d, r, pitch);
}

void munit_list_play(stMobj* u, const MUnitDef& d, MUnitListRow* r, int pitch, int stagger, int visible,
                     bool (*shown)(stMobj*, int slot)) {
  MUnitHead* h = munit_head(u, d);
  switch (h->slide) {
    case MUNIT_REST:
      return;
    case MUNIT_IN_RIGHT:
      // Moves only, never a reset: what the row placed by hand stays in place.
      munit_move(u, d, MUNIT_SLIDE - h->offset, 0);
      [[fallthrough]];
    case MUNIT_OUT_RIGHT:
      MoveMng_Init(&h->move);
      h->delay = r->row > 0 ? r->row * stagger : 0;
      ++h->slide;
      [[fallthrough]];
    case MUNIT_IN_RIGHT + 1:
    case MUNIT_OUT_RIGHT + 1: {
      if (h->delay > 0) {
        --h->delay;
        return;
      }
      const bool in = h->slide == MUNIT_IN_RIGHT + 1;
      if (munit_slide(u, d, &h->move, in ? -MUNIT_SLIDE : MUNIT_SLIDE, MUNIT_SLIDE_FRAMES, 1)) {
        if (h->offset != 0) munit_move(u, d, -h->offset, 0);
        h->slide = MUNIT_REST;
      }
      return;
    }
    case MUNIT_ROW_UP:
    case MUNIT_ROW_DOWN: {
      // The row that leaves the window fades out, the one that enters it fades in.
      const bool up = h->slide == MUNIT_ROW_UP;
      const int leaving = up ? 0 : visible - 1, entering = up ? visible : -1;
      if (r->row == leaving || r->row == entering) {
        const bool out = r->row == leaving;
        for (int slot = 0; slot < d.items; ++slot) {
          stMobj* o = munit_item(u, d, slot);
          if (!o || (shown && !shown(u, slot))) continue;
          if (!out) DF_MOBJ_SetDrawEnable(o, 1);
          if (o->kind == MOBJ_STRING) out ? DF_MOBJ_SetFadeOut(o) : DF_MOBJ_SetFadeIn(o);
          else out ? UnitSprite_SetFadeOut(o) : UnitSprite_SetFadeIn(o);
        }
      }
      MoveMng_Init(&h->move);
      ++h->slide;
      [[fallthrough]];
    }
    case MUNIT_ROW_UP + 1:
    case MUNIT_ROW_DOWN + 1: {
      const bool up = h->slide == MUNIT_ROW_UP + 1;
      const int v = MoveMng_GetNextMoveValue(&h->move, up ? -pitch : pitch, 4, 2);
      if (v != MOVEMNG_DONE) {
        move_rows(u, d, v);
        return;
      }
      r->row = int8_t(r->row + (up ? -1 : 1));
      h->slide = MUNIT_REST;
      return;
    }
    default:
      // 5 and 9 are one-frame phases; 17 and 18 stop at once.
      h->slide = MUNIT_REST;
      return;
  }
}

void munit_list_fade(stMobj* u, const MUnitDef& d, MUnitListRow* r, int code, bool out) {
  munit_head(u, d)->slide = uint8_t(code);
  if (code == MUNIT_ROW_UP || code == MUNIT_ROW_DOWN) return;
  munit_fade(u, d, out);
  // A row whose place holds no entry stays hidden while the list slides in.
  if (!out && code == MUNIT_IN_RIGHT && r->id < 0)
    for (int slot = 0; slot < d.items; ++slot)
      if (stMobj* o = munit_item(u, d, slot)) DF_MOBJ_SetDrawEnable(o, 0);
}

void munit_tint_string(stMobj* o, uint32_t colour) {
  if (!o || o->kind != MOBJ_STRING) return;
  stMobjString* s = o->as<stMobjString>();
  const uint32_t rgb = colour & 0x00FFFFFFu;
  s->baseColour = colour;
  s->colour = (s->colour & 0xFF000000u) | rgb;
  s->startColour = (s->startColour & 0xFF000000u) | rgb;
  s->targetColour = o->state == MOBJ_FADE_IN ? colour : (s->targetColour & 0xFF000000u) | rgb;
}
