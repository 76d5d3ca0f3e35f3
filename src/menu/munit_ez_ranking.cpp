// The player's arena rank on the rank board, the points to the next rank and the matches left:
// one unit over two tables (the board of layout 1101 and the rank marks of layout 1107).
#include "src/menu/munit.h"

#include <cstdio>

#include "src/lib/layout.h"
#include "src/main/gamedata.h"
#include "src/menu/marena.h"
#include "src/menu/menu.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mstr.h"
#include "src/menu/munit_rank.h"
#include "src/menu/munit_rows.h"
#include "src/menu/unitsprite.h"

stMobjManager munit_ez_ranking_mng1[] = {
    {"string%d", nullptr, 4, MMNG_STRING, {}, 0, 900550, 0, colour(MMNG_STRING), {}, 0, {}},
};
stMobjManager munit_ez_ranking_mng2[] = {
    {"string%d", nullptr, 3, MMNG_STRING, {}, 0, 0, 0, colour(MMNG_STRING), {}, 0, {}},
    {"string15", nullptr, 0, MMNG_STRING, {}, 0, 0, 0, colour(MMNG_STRING), {}, 0, {}},
    {"string16", nullptr, 0, MMNG_STRING, {}, 0, 0, 0, colour(MMNG_STRING), {}, 0, {}},
    {"position_under", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"position", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"koma0", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"koma1", nullptr, 0, MMNG_BLINK_UNIT, {}, 0, 0, 0, colour(MMNG_BLINK_UNIT), {}, 0, {}},
};

namespace {
constexpr int k_items = 13;
// Slots: the board's strings 0-3, then string0-2, string15, string16, position_under, position,
// koma0, koma1 of the rank table.
constexpr int k_needed = 1, k_left = 3, k_caption = 4, k_rank = 5, k_koma = 11;
constexpr int k_places = 33, k_koma_drop = 24;
// The rank board's places: ranks 1-30, then the classes 100-102. The release data holding them is
// not known here: every place reads (0, 0) until it is.
const int32_t g_aPosTable[k_places][2] = {};
const MUnitDef k_def1{munit_ez_ranking_mng1, int(std::size(munit_ez_ranking_mng1)), k_items, 1101, 0, 0};
const MUnitDef k_def2{munit_ez_ranking_mng2, int(std::size(munit_ez_ranking_mng2)), k_items, 1107, 0, 4};

// The second table follows the first one's slide without touching the unit's offset.
void reset2(stMobj* u) {
  munit_bind(k_def2);
  MOBJManager_ResetPos(k_def2.rows, k_def2.rowCount, munit_table_items(u, k_def2));
}
void move2(stMobj* u, int dx) {
  munit_bind(k_def2);
  MOBJManager_Move(k_def2.rows, k_def2.rowCount, munit_table_items(u, k_def2), dx, 0, 0);
}

int place_of(int rank) {
  if (rank >= 1 && rank <= 30) return rank - 1;
  if (rank >= MUNIT_RANK_CLASS && rank <= MUNIT_RANK_CLASS + 2) return 30 + rank - MUNIT_RANK_CLASS;
  return -1;
}

void put_koma(stMobj* u) {
  const int place = place_of(g_gamedata[0].arenaRank);
  if (place < 0) return;
  const stMenuIVec2 p{g_aPosTable[place][0] + munit_head(u, k_def1)->offset, g_aPosTable[place][1] + k_koma_drop};
  for (int k = 0; k < 2; ++k)
    if (stMobj* o = munit_item(u, k_def1, k_koma + k)) UnitSprite_SetPosition(o, &p);
}

void fill(stMobj* u) {
  const StGameData& g = g_gamedata[0];
  static const uint32_t caption = MUNIT_COLOUR;
  stMobj* first = munit_item(u, k_def1, k_caption);
  DF_MOBJ_SetStringID(first, 0, 902100, MSTR_SRC_NAME);
  munit_tint_string(first, caption);
  stMobj* number = munit_item(u, k_def1, k_rank);
  if (number) munit_rank_put(number, munit_item(u, k_def1, k_rank + 1), g.arenaRank, number->as<stMobjString>()->x);
  put_koma(u);

  char text[64] = "";
  if (const int32_t* thresholds = MArenaPointMng_GetArenaPoint()) {
    std::snprintf(text, sizeof text, "%d", MUnitEzRanking_PointsNeeded(thresholds));
  }
  DF_MOBJ_SetStringCopy(munit_item(u, k_def1, k_needed), text);

  text[0] = 0;
  const stArenaPointHead* head = MArenaPointMng_GetArenaPointHead();
  if (g.official[1].asmIndex == 0 && head) {
    const int limit = g.matchState == 1 ? head->afterLoss : g.matchState == 255 ? head->afterDraw : 0;
    const int left = limit - g.sinceRankCheck;
    if (left >= 1) {
      char number[16];
      std::snprintf(number, sizeof number, "%d", left);
      mstr_format_one(text, sizeof text, DF_MSTR_GetName(MenuMng.language, 0, 900553), 'd', number);
    }
  }
  DF_MOBJ_SetStringCopy(munit_item(u, k_def1, k_left), text);
}

void play(stMobj* u) {
  MUnitHead* h = munit_head(u, k_def1);
  const int before = h->offset;
  const uint8_t code = h->slide;
  munit_play_slides(u, k_def1, MUNIT_SLIDE);
  if (code == MUNIT_IN_RIGHT || code == MUNIT_IN_LEFT) {
    reset2(u);
    move2(u, h->offset);
  } else if (h->slide == MUNIT_REST && h->offset == 0 && before != 0) {
    reset2(u);
  } else if (h->offset != before) {
    move2(u, h->offset - before);
  }
  // The marks sit on the board by their own offset, and the rank's ordinal after its number:
  // a reset takes both back.
  if (code != MUNIT_REST) {
    put_koma(u);
    munit_rank_follow(munit_item(u, k_def1, k_rank), munit_item(u, k_def1, k_rank + 1));
  }
}
}  // namespace

int MUnitEzRanking_PointsNeeded(const int32_t* thresholds) {
  const StGameData& g = g_gamedata[0];
  int bracket = 8;
  for (int b = 0; b < 8; ++b)
    if (g.arenaRank >= g_aRankChackTable[b][0] && g.arenaRank <= g_aRankChackTable[b][1]) {
      bracket = b;
      break;
    }
  const int64_t need = int64_t(thresholds[bracket]) - g.arenaPoint;
  return need < 0 ? 0 : int(need);
}

stMobj* MUnitEzRanking_NewSystem(stMobj* parent) {
  stMobj* u = munit_new(parent, k_def1, play, 0);
  if (!u) return nullptr;
  munit_create(u, k_def2);
  fill(u);
  return u;
}
void MUnitEzRanking_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def1)->slide = uint8_t(code);
  fill(unit);
  munit_fade(unit, k_def1, false);
  munit_fade(unit, k_def2, false);
}
void MUnitEzRanking_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def1)->slide = uint8_t(code);
  munit_fade(unit, k_def1, true);
  munit_fade(unit, k_def2, true);
}
void MUnitEzRanking_Cleanup(stMobj* unit) {
  munit_cleanup(unit, k_def1);
  munit_cleanup(unit, k_def2);
}
int MUnitEzRanking_IsMove(stMobj* unit) { return munit_is_move(unit, k_def1); }
