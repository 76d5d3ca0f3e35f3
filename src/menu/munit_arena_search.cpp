// The arena's search-criteria grid: 18 elements in five rows and the confirm button, the flags
// the player ticks, the progress dots of a running search, and the locked places and separator
// lines it draws by hand.
#include "src/menu/munit.h"

#include <cstdio>
#include <cstring>

#include "src/lib/layout.h"
#include "src/main/gamedata.h"
#include "src/menu/mdraw.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/munit_rows.h"
#include "src/menu/unitsprite.h"

// Keeps a grid of tickable search criteria as one byte per row and one bit per column, and maps
// those cells to numbered sprites. The unit owns a heap block with the live flags, a copy of the
// unlock mask and the last saved flags; Select and ResetSearchFlag work on it and recolour the
// elements. Two child objects draw locked places and lines, fading by a step that the fade calls
// set in motion. Cleanup must run to release the block. The lookup and drawing helpers at the top
// are shared with other units.
stMobjManager munit_arena_search_mng[] = {
    {"ita_arena_search", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"kage%d", nullptr, 19, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"element%d", nullptr, 19, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"null_%d", nullptr, 1, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string%d", nullptr, 6, MMNG_STRING, {}, 0, 900560, 0, colour(MMNG_STRING), {}, 0, {}},
    {"cursor%d", nullptr, 2, MMNG_BLINK_UNIT, {}, 0, 0, 0, colour(MMNG_BLINK_UNIT), {}, 0, {}},
    {"dot%d", nullptr, 8, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
};

// Indexed by row, then column; -1 marks a cell without an element. Row 1, column 2 is element 5.
const int8_t g_aIndexToElementTable[MUNIT_SEARCH_ROWS][MUNIT_SEARCH_COLUMNS] = {
    {0, 1, 2, -1, -1}, {3, 4, 5, 6, -1}, {7, 8, 9, 10, 11}, {12, 13, 14, -1, -1}, {15, 16, 17, -1, -1}};
// Both ends are inclusive: rank 12 falls in the third pair, index 2.
const uint8_t g_aRankRangeTable[4][2] = {{1, 5}, {6, 10}, {11, 15}, {16, 30}};

// Gives -1 for a hole as well as for a cell outside the grid. The confirm row, MUNIT_SEARCH_ROWS,
// is outside too, so callers treat it separately.
int munit_search_element(int column, int row) {
  if (row < 0 || row >= MUNIT_SEARCH_ROWS || column < 0 || column >= MUNIT_SEARCH_COLUMNS) return -1;
  return g_aIndexToElementTable[row][column];
}

// Inverse of munit_search_element, by scanning the table: element 9 gives column 2, row 2. The
// test for element >= 0 keeps -1 from matching a hole. On false the outputs stay unset.
bool munit_search_place(int element, int* column, int* row) {
  for (int r = 0; r < MUNIT_SEARCH_ROWS; ++r)
    for (int c = 0; c < MUNIT_SEARCH_COLUMNS; ++c)
      if (g_aIndexToElementTable[r][c] == element && element >= 0) {
        *column = c;
        *row = r;
        return true;
      }
  return false;
}

// Reads the game data at the time of the call, unlike is_unlocked, which reads the grid's own
// copy. Element 9 tests bit 2 of byte 2.
bool munit_search_unlocked(int element) {
  int c, r;
  return munit_search_place(element, &c, &r) && (g_gamedata[0].unlockMask[r] >> c & 1);
}

// Fills in a default only while rows 0 and 1 are both empty, so a player's tick in either row
// wins. Rank 101 sets bit 1 of row 0; rank 12 sets bit 2 of row 1. A rank outside the four ranges
// and below 100 keeps bracket 4, hence bit 4 of row 1.
void munit_search_preset(uint8_t* flags) {
  if (flags[0] != 0 || flags[1] != 0) return;
  const int r = g_gamedata[0].arenaRank;
  if (r >= 100) {
    flags[0] = uint8_t(1u << (r - 100));
    return;
  }
  int bracket = 4;
  for (int i = 0; i < 4; ++i)
    if (r >= g_aRankRangeTable[i][0] && r <= g_aRankRangeTable[i][1]) {
      bracket = i;
      break;
    }
  flags[1] = uint8_t(1u << bracket);
}

// Looks up the layout entry named by pattern and n, such as "element7". x and y are written only
// on success, so callers must test the result before using them.
bool munit_layout_pos(const _LO_HEADER* layout, const char* pattern, int n, int* x, int* y) {
  char name[32];
  std::snprintf(name, sizeof name, pattern, n);
  LoLayoutData d;
  if (!layout || !DF_LO_GetLayoutData(layout, name, 0, &d)) return false;
  *x = d.x;
  *y = d.y;
  return true;
}

// Draws the sprite's parts a second time at a shifted place without changing its stored position,
// so one sprite can stamp many places in a frame.
void munit_draw_sprite_at(stMobj* sprite, int dx, int dy) {
  if (!sprite) return;
  stUnitSprite* s = sprite->as<stUnitSprite>();
  const stMenuIVec2 at{s->pos.pos.x + dx, s->pos.pos.y + dy};
  for (int i = 0; i < s->count && i < UNITSPRITE_MAX; ++i)
    if (stMobj* c = s->child[i]) DF_MOBJ_DrawSpriteOffset(c, &at, &s->multiply);
}

// Packs the colour with the alpha in the top byte, masked to 8 bits. Both ends share one y, so the
// lines are horizontal, and dx shifts them sideways only.
void munit_draw_lines(const MUnitLine* lines, int n, int dx, int alpha) {
  const uint32_t c = 68u | 78u << 8 | 78u << 16 | uint32_t(alpha & 0xFF) << 24;
  const uint32_t colours[2] = {c, c};
  for (int i = 0; i < n; ++i) {
    const MDrawPrimVertex v[2] = {{lines[i].x0 + dx, lines[i].y, 0, 0}, {lines[i].x1 + dx, lines[i].y, 0, 0}};
    DF_MDRAW_DrawPrim(2, 2, v, colours, 1.0f, 0);
  }
}

namespace {
// Slots follow the table's order: 1 board and 19 kage put element0 at 20, 19 elements put the null
// sprite at 39, 6 strings fill 40 to 45, then come 2 cursors and 8 dots, 56 in total.
constexpr int k_element = 20, k_null = 39, k_cursor = 46, k_dot = 48, k_dots = 8;
constexpr int k_confirm = 18;  // element18: the confirm button, row 5
constexpr uint32_t k_on = 0x80F8F8D0, k_off = 0x80808080;
constexpr int k_block = 320;
constexpr int k_alpha = 0x80, k_fade = 6;

struct Own {
  gptr<uint8_t> block;  // flags, unlocked elements, saved flags: 16 bytes each
};
// A drawing child: the grid it belongs to and its fade.
struct Drawer {
  gptr<stMobj> unit;
  // step runs from 0 (nothing drawn) to k_fade; dir is 1 to fade in, -1 to fade out.
  int8_t step, dir;
};

const MUnitDef k_def{munit_arena_search_mng, int(std::size(munit_arena_search_mng)), 56, 1102, sizeof(Own)};

// Null when the block could not be allocated; unlocked and saved then return null as well, so
// users of the three must check.
uint8_t* flags(stMobj* u) { return munit_own<Own>(u, k_def)->block.get(); }
uint8_t* unlocked(stMobj* u) { return flags(u) ? flags(u) + 16 : nullptr; }
uint8_t* saved(stMobj* u) { return flags(u) ? flags(u) + 32 : nullptr; }

// Without the block every place counts as locked.
bool is_unlocked(stMobj* u, int column, int row) {
  const uint8_t* m = unlocked(u);
  return m && (m[row] >> column & 1);
}

stMobj* element(stMobj* u, int e) { return munit_item(u, k_def, k_element + e); }

void colour_element(stMobj* u, int column, int row) {
  const int e = munit_search_element(column, row);
  const uint8_t* f = flags(u);
  if (e < 0 || !f) return;
  const uint32_t c = (f[row] >> column & 1) ? k_on : k_off;
  if (stMobj* o = element(u, e)) UnitSprite_SetMultiply(o, &c);
}

Drawer* drawer(stMobj* c) { return reinterpret_cast<Drawer*>(c->work); }
// A step past either end is refused, so the fade rests at 0 or 6. Turning round midway continues
// from the current step: 4 goes to 3, not back to 6.
void drawer_play(stMobj* c) {
  Drawer* d = drawer(c);
  const int next = d->step + d->dir;
  if (next >= 0 && next <= k_fade) d->step = int8_t(next);
}

// The locked places: the null sprite over each of them.
void draw_locked(stMobj* c) {
  stMobj* u = drawer(c)->unit;
  if (!u || drawer(c)->step == 0) return;
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(k_def.layout);
  stMobj* null = munit_item(u, k_def, k_null);
  int nx, ny;
  if (!null || !munit_layout_pos(layout, "null_%d", 0, &nx, &ny)) return;
  // The null sprite slides with the grid: its own offset carries the slide.
  for (int r = 0; r < MUNIT_SEARCH_ROWS; ++r)
    for (int col = 0; col < MUNIT_SEARCH_COLUMNS; ++col) {
      const int e = munit_search_element(col, r);
      int ex, ey;
      if (e < 0 || is_unlocked(u, col, r) || !munit_layout_pos(layout, "element%d", e, &ex, &ey)) continue;
      // The difference of the two layout places moves the stamp from the null sprite to the
      // element. With null at x 100, the element at 250 and a slide of 40, the shift is 150 + 40,
      // which lands at 290.
      munit_draw_sprite_at(null, ex - nx, ey - ny);
    }
}

void draw_separators(stMobj* c) {
  stMobj* u = drawer(c)->unit;
  if (!u || drawer(c)->step == 0) return;
  static const MUnitLine lines[] = {{29, 610, 88}, {29, 610, 184}, {29, 610, 236}, {29, 610, 288}, {29, 610, 340}};
  // The lines are not items of the unit, so the slide offset is passed in. Multiplying before
  // dividing keeps the in-between values: step 3 gives 128 * 3 / 6 = 64, while 3 / 6 alone would
  // be 0.
  munit_draw_lines(lines, 5, munit_head(u, k_def)->offset, k_alpha * drawer(c)->step / k_fade);
}

stMobj* new_drawer(stMobj* u, MobjFunc* draw) {
  stMobj* c = DF_MOBJ_GetNewObject(u);
  if (!c) return nullptr;
  c->play = drawer_play;
  c->draw = draw;
  c->packet = munit_empty;
  drawer(c)->unit = u;
  return c;
}

void play(stMobj* u) { munit_play_slides(u, k_def, MUNIT_SLIDE); }
}  // namespace

stMobj* MUnitArenaSearch_NewSystem(stMobj* parent) {
  stMobj* u = munit_new(parent, k_def, play, 0);
  if (!u) return nullptr;
  Own* o = munit_own<Own>(u, k_def);
  // Allocation may fail; the grid is still returned, but it then holds no ticks and Select does
  // nothing.
  o->block = static_cast<uint8_t*>(DF_MMM_Alloc(0, k_block));
  if (o->block) {
    std::memset(o->block.get(), 0, k_block);
    // A snapshot: a later change to the game data's mask does not reach this grid.
    std::memcpy(unlocked(u), g_gamedata[0].unlockMask, 16);
  }
  for (int r = 0; r < MUNIT_SEARCH_ROWS; ++r)
    for (int col = 0; col < MUNIT_SEARCH_COLUMNS; ++col) colour_element(u, col, r);
  // Both drawing children or none: the grid goes on without them when the pool is full.
  MUnitHead* h = munit_head(u, k_def);
  h->child[0] = new_drawer(u, draw_locked);
  h->child[1] = h->child[0] ? new_drawer(u, draw_separators) : nullptr;
  if (h->child[0] && !h->child[1]) {
    MobjRequestDelete(h->child[0]);
    h->child[0] = nullptr;
  }
  return u;
}

void MUnitArenaSearch_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  MUnitHead* h = munit_head(unit, k_def);
  h->slide = uint8_t(code);
  munit_fade(unit, k_def, false);
  for (int r = 0; r < MUNIT_SEARCH_ROWS; ++r)
    for (int col = 0; col < MUNIT_SEARCH_COLUMNS; ++col) {
      const int e = munit_search_element(col, r);
      // Comes after munit_fade, which works on the whole unit. The element is hidden because
      // draw_locked stamps the null sprite in its place.
      if (e >= 0 && !is_unlocked(unit, col, r))
        if (stMobj* o = element(unit, e)) DF_MOBJ_SetDrawEnable(o, 0);
    }
  // The null sprite is only drawn by hand; the second cursor and the dots wait for their calls.
  for (int slot : {k_null, k_cursor + 1})
    if (stMobj* o = munit_item(unit, k_def, slot)) DF_MOBJ_SetDrawEnable(o, 0);
  for (int n = 0; n < k_dots; ++n)
    if (stMobj* o = munit_item(unit, k_def, k_dot + n)) DF_MOBJ_SetDrawEnable(o, 0);
  for (gptr<stMobj>& c : h->child)
    if (c) drawer(c)->dir = 1;
}

void MUnitArenaSearch_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  MUnitHead* h = munit_head(unit, k_def);
  h->slide = uint8_t(code);
  munit_fade(unit, k_def, true);
  for (gptr<stMobj>& c : h->child)
    if (c) drawer(c)->dir = -1;
}

void MUnitArenaSearch_Cleanup(stMobj* unit) {
  if (!unit) return;
  Own* o = munit_own<Own>(unit, k_def);
  // The block goes first, while the unit that holds its pointer still exists; clearing the pointer
  // keeps flags from returning freed memory.
  if (o->block) DF_MMM_Free(0, o->block.get());
  o->block = nullptr;
  munit_cleanup(unit, k_def);
}

int MUnitArenaSearch_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }

void MUnitArenaSearch_GetSearchFlag(stMobj* unit, uint8_t* out) {
  if (!unit || !out) return;
  uint8_t* f = flags(unit);
  if (!f) {
    // Without its flag block the grid has no ticks: only the player's own class or bracket.
    std::memset(out, 0, 16);
    munit_search_preset(out);
    return;
  }
  // The preset goes into the live flags, without recolouring the grid or updating the saved copy.
  // ResetSearchFlag therefore drops it, unless a Select in between has saved it.
  munit_search_preset(f);
  std::memcpy(out, f, 16);
}

void MUnitArenaSearch_Select(stMobj* unit, int column, int row) {
  if (!unit || row == MUNIT_SEARCH_ROWS) return;
  const int e = munit_search_element(column, row);
  uint8_t* f = flags(unit);
  if (e < 0 || !f || !is_unlocked(unit, column, row)) return;
  // Toggles one bit, the shift binding before the xor: 5 with column 2 becomes 1, and 5 again on
  // the next call.
  f[row] = uint8_t(f[row] ^ 1u << column);
  colour_element(unit, column, row);
  // Each accepted toggle becomes the state that ResetSearchFlag returns to.
  std::memcpy(saved(unit), f, 16);
}

void MUnitArenaSearch_ResetSearchFlag(stMobj* unit) {
  if (!unit || !flags(unit)) return;
  std::memcpy(flags(unit), saved(unit), 16);
  for (int r = 0; r < MUNIT_SEARCH_ROWS; ++r)
    for (int col = 0; col < MUNIT_SEARCH_COLUMNS; ++col) colour_element(unit, col, r);
}

void MUnitArenaSearch_ChangeCursor(stMobj* unit, int column, int row) {
  if (!unit) return;
  MUnitHead* h = munit_head(unit, k_def);
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(k_def.layout);
  stMobj* grid = munit_item(unit, k_def, k_cursor);
  stMobj* confirm = munit_item(unit, k_def, k_cursor + 1);
  const bool on_confirm = row == MUNIT_SEARCH_ROWS;
  const int e = on_confirm ? k_confirm : munit_search_element(column, row);
  // A hole leaves both cursors as they were.
  if (e < 0) return;
  stMobj* cursor = on_confirm ? confirm : grid;
  int ex, ey, cx, cy;
  if (cursor && munit_layout_pos(layout, "element%d", e, &ex, &ey) &&
      munit_layout_pos(layout, "cursor%d", on_confirm ? 1 : 0, &cx, &cy)) {
    // Sprite positions count from the sprite's own layout place, so that place is subtracted. The
    // unit's offset is added to x to keep the cursor aligned while the grid is displaced.
    const stMenuIVec2 p{ex - cx + h->offset, ey - cy};
    UnitSprite_SetPosition(cursor, &p);
  }
  // Just one of the two cursors shows: the other is hidden even if the layout lookup failed.
  if (cursor) DF_MOBJ_SetDrawEnable(cursor, 1);
  if (stMobj* other = on_confirm ? grid : confirm) DF_MOBJ_SetDrawEnable(other, 0);
}

void MUnitArenaSearch_FadeInDot(stMobj* unit, int n) {
  if (!unit || n < 0 || n >= k_dots) return;
  if (stMobj* o = munit_item(unit, k_def, k_dot + n)) {
    DF_MOBJ_SetDrawEnable(o, 1);
    UnitSprite_SetFadeIn(o);
  }
}

// The live block, not a copy: the pointer is invalid after Cleanup, and null if the allocation
// failed.
const uint8_t* MUnitArenaSearch_Flags(stMobj* unit) { return unit ? flags(unit) : nullptr; }
