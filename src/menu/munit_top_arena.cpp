// The top menu's arena page: player 0's rank, battles and points.
#include "src/menu/munit.h"

#include <cstdio>

#include "src/main/gamedata.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/munit_rows.h"
#include "src/menu/mtoprt.h"

// Builds a page of figures from the first game record, with fixed captions and a position display
// beside them. Creation does all the text work: it right-aligns the number strings and then fills
// them in. The fade calls only store a slide code and start the fade, and play leaves the movement
// to the shared slide code.
stMobjManager munit_top_arena_mng[] = {
    {"string%d", nullptr, 17, MMNG_STRING, {}, 0, 0, 0, colour(MMNG_STRING), {}, 0, {}},
    {"position_under", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"position", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"koma0", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"koma1", nullptr, 0, MMNG_BLINK_UNIT, {}, 0, 0, 0, colour(MMNG_BLINK_UNIT), {}, 0, {}},
};

namespace {
// The 21 items are 17 strings and four sprites, matching the table's counts.
const MUnitDef k_def{munit_top_arena_mng, int(std::size(munit_top_arena_mng)), 21, 1107, 0};
// Strings: the rank (number, suffix, class label, letter), battles, wins, losses, draws and points,
// then the fixed captions and the points' unit.
constexpr int k_rank[4] = {0, 1, 2, 3};
// Strings 4 to 7 are the four counts, 8 the points, 9 to 15 the seven captions and 16 the unit,
// which uses up all 17.
constexpr int k_counts = 4, k_points = 8, k_captions = 9, k_unit = 16;
constexpr int k_caption_ids[] = {902100, 902101, 902010, 902102, 902103, 902104, 902105};
void play(stMobj* u) { munit_play_slides(u, k_def, MUNIT_SLIDE); }

// Called only at creation, so the page keeps the values of that moment; a later change to the
// record shows once the unit is made anew.
void fill(stMobj* u) {
  const StGameData& g = g_gamedata[0];
  munit_show_rank(u, k_def, g.arenaRank, k_rank);
  // The order must follow the slots from k_counts on; the fifth value, the points, lands in slot
  // 8, which is k_points.
  const int values[] = {g.arenaBattles, g.arenaWins, g.arenaLosses, g.arenaDraws, g.arenaPoint};
  for (int i = 0; i < 5; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", values[i]);
    munit_set_text(u, k_def, k_counts + i, text);
  }
  // An eighth caption id would run into slot 16, where the unit text goes.
  for (int i = 0; i < int(std::size(k_caption_ids)); ++i)
    if (stMobj* o = munit_item(u, k_def, k_captions + i)) DF_MOBJ_SetStringID(o, 0, k_caption_ids[i], 0);
  if (stMobj* o = munit_item(u, k_def, k_unit)) DF_MOBJ_SetStringID(o, 0, 900015, 0);
}
}  // namespace

stMobj* MUnitTopArena_NewSystem(stMobj* parent) {
  stMobj* u = munit_new(parent, k_def, play, 0);
  if (!u) return nullptr;
  // Only the figures are aligned this way, so that 7 and 1250 end at the same right edge. The
  // ordinal, class label and letter are left as the layout has them.
  for (int slot : {k_rank[0], k_counts, k_counts + 1, k_counts + 2, k_counts + 3, k_points})
    munit_right_align(u, k_def, slot);
  fill(u);
  return u;
}
void MUnitTopArena_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  // The code is only stored here; play picks it up when it next runs.
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, false);
}
void MUnitTopArena_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, true);
}
void MUnitTopArena_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitTopArena_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
