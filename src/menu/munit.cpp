// The unit framework: creation, fades, slides and deletion over a unit's item table.
#include "src/menu/munit.h"
#include "src/menu/munit_rank.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/log/log.h"
#include "src/lib/layout.h"
#include "src/menu/mobj_kinds.h"

// Builds units from a MUnitDef and moves them frame by frame. In the object's work area the item
// array comes first, unless d.store holds it, then the MUnitHead, then the unit's own fields.
// munit_new lays this out and has munit_create make the items; later a slide code written into the
// head is worked off by one of the play functions until it is MUNIT_REST again. Head and items are
// located from the definition alone, so a unit must get the same item count and store in each
// call.
MUnitHead* munit_head(stMobj* u, const MUnitDef& d) {
  return reinterpret_cast<MUnitHead*>(u->work + (d.store ? 0 : sizeof(gptr<stMobj>) * size_t(d.items)));
}

void munit_empty(stMobj*) {}

void munit_bind(const MUnitDef& d) {
  if (d.rows) d.rows[0].layout = LAYOUT_GetLayoutData(d.layout);
}

stMobj* munit_new(stMobj* parent, const MUnitDef& d, MobjFunc* play, int style) {
  // With a store the item array takes no room here, so only the head and the own fields have to
  // fit.
  if ((d.store ? 0 : sizeof(gptr<stMobj>) * size_t(d.items)) + sizeof(MUnitHead) + size_t(d.ownBytes) > MOBJ_WORK) {
    // A table that does not fit its unit is a build fault, never data.
    plat_log("munit: unit of layout %d does not fit its object", d.layout);
    std::abort();
  }
  stMobj* u = DF_MOBJ_GetNewObject(parent);
  if (!u) return nullptr;
  u->kind = MOBJ_SCREEN;
  u->state = MOBJ_FADE_IN;
  u->counter = 0;
  std::memset(u->work, 0, sizeof u->work);
  // The store outlives the object, so pointers left by an earlier unit are dropped before new
  // items go in.
  if (d.store) std::memset(static_cast<void*>(d.store), 0, sizeof(gptr<stMobj>) * size_t(d.items));
  u->play = play;
  u->draw = munit_empty;
  u->packet = munit_empty;
  // Written after the memset, which would wipe it.
  munit_head(u, d)->style = uint8_t(style);
  munit_create(u, d);
  return u;
}

void munit_create(stMobj* u, const MUnitDef& d) {
  munit_bind(d);
  // Without its layout a unit has nothing to show: it stays an empty unit.
  if (d.rows && d.rows[0].layout) MOBJManager_Create(u, munit_table_items(u, d), d.rowCount, d.rows);
}

void munit_fade(stMobj* u, const MUnitDef& d, bool out) {
  if (!u) return;
  munit_bind(d);
  if (out) MOBJManager_FadeOut(munit_table_items(u, d), 0, d.rowCount, d.rows);
  else MOBJManager_FadeIn(munit_table_items(u, d), 0, d.rowCount, d.rows);
}

// Deletes the items and the children but not the unit object itself. The child pointers are
// cleared so that a second call does not request their deletion again.
void munit_cleanup(stMobj* u, const MUnitDef& d) {
  if (!u) return;
  munit_bind(d);
  MOBJManager_Delete(munit_table_items(u, d), d.rowCount, d.rows);
  MUnitHead* h = munit_head(u, d);
  for (gptr<stMobj>& c : h->child) {
    if (c) MobjRequestDelete(c);
    c = nullptr;
  }
}

void munit_reset(stMobj* u, const MUnitDef& d) {
  munit_bind(d);
  MOBJManager_ResetPos(d.rows, d.rowCount, munit_table_items(u, d));
  munit_head(u, d)->offset = 0;
}

// Only dx is gathered in the offset; a vertical move leaves no trace in the head.
void munit_move(stMobj* u, const MUnitDef& d, int dx, int dy) {
  munit_bind(d);
  MOBJManager_Move(d.rows, d.rowCount, munit_table_items(u, d), dx, dy, 0);
  munit_head(u, d)->offset += dx;
}

bool munit_slide(stMobj* u, const MUnitDef& d, MoveMng* move, int distance, int frames, int curve) {
  // The value is this frame's step, not a position. MOVEMNG_DONE is a marker, so it must be tested
  // before the value is used as a distance; the frame that returns true moves nothing.
  const int v = MoveMng_GetNextMoveValue(move, distance, frames, curve);
  if (v == MOVEMNG_DONE) return true;
  munit_move(u, d, v, 0);
  return false;
}

// The slot counts over the whole item array; d.first is not added, unlike in munit_table_items.
stMobj* munit_item(stMobj* u, const MUnitDef& d, int slot) {
  if (!u || slot < 0 || slot >= d.items) return nullptr;
  return (d.store ? d.store : munit_items(u))[slot];
}

int munit_is_move(stMobj* u, const MUnitDef& d) { return u && munit_head(u, d)->slide != MUNIT_REST ? 1 : 0; }

void munit_play_slides(stMobj* u, const MUnitDef& d, int distance) {
  MUnitHead* h = munit_head(u, d);
  // A movement starts and takes its first step in the same frame, so that it ends in place after
  // 8 frames and reports rest on the ninth.
  switch (h->slide) {
    case MUNIT_REST:
      return;
    case MUNIT_IN_RIGHT:
      // Going back to the layout place first keeps the rest of an interrupted movement from adding
      // up. With distance 304 the unit then jumps to +304 and the steps of -304 in all bring it
      // home.
      munit_reset(u, d);
      munit_move(u, d, distance, 0);
      MoveMng_Init(&h->move);
      h->slide = MUNIT_IN_RIGHT + 1;
      [[fallthrough]];
    case MUNIT_IN_RIGHT + 1:
      if (munit_slide(u, d, &h->move, -distance, MUNIT_SLIDE_FRAMES, 1)) h->slide = MUNIT_REST;
      return;
    case MUNIT_IN_LEFT:
      munit_reset(u, d);
      munit_move(u, d, -distance, 0);
      MoveMng_Init(&h->move);
      h->slide = MUNIT_IN_LEFT + 1;
      [[fallthrough]];
    case MUNIT_IN_LEFT + 1:
      if (munit_slide(u, d, &h->move, distance, MUNIT_SLIDE_FRAMES, 1)) h->slide = MUNIT_REST;
      return;
    case MUNIT_OUT_LEFT:
    case MUNIT_OUT_RIGHT:
      // A slide out starts from where the unit stands, without a reset. Codes 9 and 13 become 10
      // and 14, and the running code picks the sign below.
      MoveMng_Init(&h->move);
      ++h->slide;
      [[fallthrough]];
    case MUNIT_OUT_LEFT + 1:
    case MUNIT_OUT_RIGHT + 1:
      if (munit_slide(u, d, &h->move, h->slide == MUNIT_OUT_LEFT + 1 ? -distance : distance, MUNIT_SLIDE_FRAMES,
                      1)) {
        // Once out, the items return to their layout places and the offset to 0, ready for the
        // next movement.
        munit_reset(u, d);
        h->slide = MUNIT_REST;
      }
      return;
    default:
      h->slide = MUNIT_REST;
      return;
  }
}

void munit_play_phases(stMobj* u, const MUnitDef& d) { munit_head(u, d)->slide = MUNIT_REST; }

// Adds the two shifts to the common slides. A shift neither starts nor ends with a reset, so 23
// followed by 25 moves by -16 and then +16 and ends where it began.
void munit_play_top(stMobj* u, const MUnitDef& d) {
  MUnitHead* h = munit_head(u, d);
  switch (h->slide) {
    case MUNIT_SHIFT_LEFT:
    case MUNIT_SHIFT_RIGHT:
      MoveMng_Init(&h->move);
      ++h->slide;
      [[fallthrough]];
    case MUNIT_SHIFT_LEFT + 1:
    case MUNIT_SHIFT_RIGHT + 1: {
      // The kept offset survives the step: only the slides that go home clear it.
      const int v = MoveMng_GetNextMoveValue(&h->move, h->slide == MUNIT_SHIFT_LEFT + 1 ? -MUNIT_TOP_SHIFT
                                                                                       : MUNIT_TOP_SHIFT,
                                             MUNIT_SLIDE_FRAMES, 2);
      if (v == MOVEMNG_DONE) h->slide = MUNIT_REST;
      else munit_move(u, d, v, 0);
      return;
    }
    default:
      munit_play_slides(u, d, MUNIT_SLIDE);
      return;
  }
}

void munit_play_rows(stMobj* u, const MUnitDef& d, int pitch) {
  MUnitHead* h = munit_head(u, d);
  switch (h->slide) {
    // Caught here because munit_play_slides would run codes 5 and 9 as full horizontal slides.
    case MUNIT_IN_LEFT:
    case MUNIT_OUT_LEFT:
      h->slide = MUNIT_REST;
      return;
    case MUNIT_ROW_UP:
    case MUNIT_ROW_DOWN:
      MoveMng_Init(&h->move);
      ++h->slide;
      [[fallthrough]];
    case MUNIT_ROW_UP + 1:
    case MUNIT_ROW_DOWN + 1: {
      const int v = MoveMng_GetNextMoveValue(&h->move, h->slide == MUNIT_ROW_UP + 1 ? -pitch : pitch, 4, 2);
      if (v == MOVEMNG_DONE) {
        h->slide = MUNIT_REST;
      } else {
        // MOBJManager_Move works on the table directly, so the layout has to be bound first. The
        // scroll is vertical and leaves the head's offset alone.
        munit_bind(d);
        MOBJManager_Move(d.rows, d.rowCount, munit_table_items(u, d), 0, v, 0);
      }
      return;
    }
    default:
      munit_play_slides(u, d, MUNIT_SLIDE);
      return;
  }
}

void munit_right_align(stMobj* u, const MUnitDef& d, int slot) {
  stMobj* o = munit_item(u, d, slot);
  // The kind is checked first because only a string object's work area may be read as
  // stMobjString.
  if (o && o->kind == MOBJ_STRING) o->as<stMobjString>()->textFlags |= MOBJ_TEXT_RIGHT;
}

void munit_set_text(stMobj* u, const MUnitDef& d, int slot, const char* text) {
  if (stMobj* o = munit_item(u, d, slot)) DF_MOBJ_SetStringCopy(o, text ? text : " ");
}

void munit_set_field(stMobj* u, const MUnitDef& d, int slot, const char* field, int bytes) {
  char text[MOBJ_STRING_MAX + 1] = {};
  // The copy stops at the first zero, at the field's size or at MOBJ_STRING_MAX. The zeroed buffer
  // is one byte longer, so the text is terminated in each case. A null field or a size of 0 gives
  // an empty text, not the single space that munit_set_text puts in for null.
  if (field && bytes > 0) std::memcpy(text, field, strnlen(field, size_t(std::min(bytes, MOBJ_STRING_MAX))));
  munit_set_text(u, d, slot, text);
}

MUnitRankText munit_rank_text(int rank) {
  MUnitRankText t{};
  if (rank >= 100 && rank <= 102) {
    t.isClass = true;
    // 100 - 35 is 65, the letter A; 101 gives B and 102 gives C. The number and suffix stay empty
    // from the initialiser.
    std::snprintf(t.letter, sizeof t.letter, "%c", rank - 35);
    return t;
  }
  std::snprintf(t.number, sizeof t.number, "%d", rank);
  const char* suffix = munit_rank_suffix(rank);
  std::snprintf(t.suffix, sizeof t.suffix, "%s", suffix);
  return t;
}

void munit_show_rank(stMobj* u, const MUnitDef& d, int rank, const int slots[4]) {
  const MUnitRankText t = munit_rank_text(rank);
  // All four slots are written whichever form the rank takes, so a change from number to class
  // leaves no old text behind.
  munit_set_text(u, d, slots[0], t.isClass ? nullptr : t.number);
  munit_set_text(u, d, slots[1], t.isClass ? nullptr : t.suffix);
  if (stMobj* label = munit_item(u, d, slots[2])) {
    if (t.isClass) DF_MOBJ_SetStringID(label, 0, MUNIT_RANK_CAPTION, MSTR_SRC_NAME);
    else DF_MOBJ_SetStringCopy(label, " ");
  }
  munit_set_text(u, d, slots[3], t.isClass ? t.letter : nullptr);
}
