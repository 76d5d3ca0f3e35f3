// Frame with a mech name (shared slot 9).
#include "src/menu/munit.h"

#include "src/main/playerinfo.h"
#include "src/menu/munit_rows.h"

stMobjManager munit_ranking_frame_mng[] = {
    {"waku_rk", nullptr, 0, 1, {}, 0, 0, 0, colour(1), {}, 0, {}},
    {"string_rk_name", nullptr, 0, 2, {}, 0, 0, 0, colour(2), {}, 0, {}},
};

namespace {
const MUnitDef k_def{munit_ranking_frame_mng, int(std::size(munit_ranking_frame_mng)), 2, 1095, 0};
void play(stMobj* u) { munit_play_phases(u, k_def); }
}  // namespace

stMobj* MUnitRankingFrame_NewSystem(stMobj* parent) { return munit_new(parent, k_def, play, 0); }
void MUnitRankingFrame_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, false);
}
void MUnitRankingFrame_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, true);
}
void MUnitRankingFrame_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitRankingFrame_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
// A mech name field holds at most 48 bytes and need not end in a zero.
void MUnitRankingFrame_SetString(stMobj* unit, const char* text) {
  munit_set_field(unit, k_def, 1, text, PLAYERINFO_NAME_BYTES);
}
