// The top menu's system page: one player's summary (pilot name, appellation, training levels and
// scores, arena rank and points).
#include "src/menu/munit.h"

#include <cstdio>
#include <cstring>

#include "src/main/gamedata.h"
#include "src/menu/marena.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/munit_rows.h"
#include "src/menu/mtoprt.h"
#include "src/rk/combat.h"

stMobjManager munit_top_system_mng[] = {
    {"string%d", nullptr, 29, MMNG_STRING, {}, 0, 0, 0, colour(MMNG_STRING), {}, 0, {}},
};

namespace {
struct Own {
  int32_t player;
};
const MUnitDef k_def{munit_top_system_mng, int(std::size(munit_top_system_mng)), 29, 1109, sizeof(Own)};
// Strings: pilot name, appellation, the captions 902000-902010, the counts of levels 3, 2 and 1
// each with its share, the training total, the rank (number, suffix, class label, letter), the
// arena points, the training total plus the points, and the three units.
constexpr int k_name = 0, k_appellation = 1, k_captions = 2, k_caption_count = 11, k_levels = 13,
              k_training = 19, k_points = 24, k_total = 25, k_units = 26;
constexpr int k_rank[4] = {20, 21, 22, 23};
constexpr int k_records = TRAINING_COURSES * TRAINING_STAGES * TRAINING_LEVELS;  // 150

void play(stMobj* u) { munit_play_top(u, k_def); }

void set_number(stMobj* u, int slot, long long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%lld", value);
  munit_set_text(u, k_def, slot, text);
}

// The level word of a training-trend record of the player's game record.
int32_t trend_level(const StGameData& g, int record) {
  int32_t level;
  std::memcpy(&level, reinterpret_cast<const uint8_t*>(&g) + TRAINING_TREND_OFFSET +
                          record * int(sizeof(StTrainingTrend)) + offsetof(StTrainingTrend, prize),
              sizeof level);
  return level;
}

void fill(stMobj* u) {
  const int player = munit_own<Own>(u, k_def)->player;
  if (player < 0 || player >= GAME_PLAYERS) return;
  const StGameData& g = g_gamedata[player];
  munit_set_field(u, k_def, k_name, g.name, GAME_NAME_BYTES);
  // The appellation is text, never a format.
  char appellation[APPELLATION_NAME_BYTES + 1];
  std::snprintf(appellation, sizeof appellation, "%s", MAppellationMng_GetAppellation(player));
  munit_set_text(u, k_def, k_appellation, appellation);
  for (int i = 0; i < k_caption_count; ++i)
    if (stMobj* o = munit_item(u, k_def, k_captions + i)) DF_MOBJ_SetStringID(o, 0, 902000 + i, 0);
  for (int i = 0; i < 3; ++i)
    if (stMobj* o = munit_item(u, k_def, k_units + i)) DF_MOBJ_SetStringID(o, 0, 900015, 0);

  int count[4] = {};
  for (int r = 0; r < k_records; ++r) {
    const int32_t level = trend_level(g, r);
    if (level >= 0 && level <= 3) ++count[level];
  }
  for (int i = 0; i < 3; ++i) {
    const int n = count[3 - i];
    set_number(u, k_levels + 2 * i, n);
    char share[24];
    std::snprintf(share, sizeof share, "(%s%d%%)", n == k_records ? "" : n >= 15 ? "  " : "    ", n * 100 / k_records);
    munit_set_text(u, k_def, k_levels + 2 * i + 1, share);
  }
  long long training = 0;
  for (const auto& category : g.table)
    for (const StGameTableEntry& stage : category) training += stage.score;
  set_number(u, k_training, training);
  munit_show_rank(u, k_def, g.arenaRank, k_rank);
  set_number(u, k_points, g.arenaPoint);
  set_number(u, k_total, training + g.arenaPoint);
}

bool shift(int code) { return code == MUNIT_SHIFT_LEFT || code == MUNIT_SHIFT_RIGHT; }
}  // namespace

stMobj* MUnitTopSystem_NewSystem(stMobj* parent, int style, int player) {
  stMobj* u = munit_new(parent, k_def, play, style);
  if (!u) return nullptr;
  munit_own<Own>(u, k_def)->player = player;
  for (int slot : {k_levels, k_levels + 2, k_levels + 4, k_training, k_rank[0], k_points, k_total})
    munit_right_align(u, k_def, slot);
  fill(u);
  // The versus style starts shifted as if code 23 had run.
  if (style == 2) munit_move(u, k_def, -MUNIT_TOP_SHIFT, 0);
  return u;
}
void MUnitTopSystem_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  if (shift(code)) return;
  fill(unit);
  munit_fade(unit, k_def, false);
}
void MUnitTopSystem_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  if (shift(code)) return;
  munit_fade(unit, k_def, true);
}
void MUnitTopSystem_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitTopSystem_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
