// The lock sight's data tables, which the boot fills from the disc (data/elfdata.tsv), and their
// record layouts.
//
// Sizes: an animated sprite set holds one record per animated part of its family (3 or 2), a
// fixed set four records, a key table 16 keys.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

// One sight sprite: colour (128 = full), texture corners, the two corner offsets from the point it
// is placed at (screen units) and its TEX0 value.
struct SightSprSt {
  int32_t col[4];
  int32_t uv[4];
  int32_t xy0[2];
  uint8_t pad24[8];
  int32_t xy1[2];
  uint8_t pad40[8];
  uint64_t tex0;
  uint8_t pad56[8];
};
static_assert(sizeof(SightSprSt) == 80);

// Keys of a part's position and alpha tracks; next counts from the part's first key, -1 ends.
struct SightPosKeySt {
  int16_t x0, y0, x1, y1;
  uint16_t duration;
  uint8_t pad10;
  int8_t next;
  uint8_t pad12[4];
};
struct SightAlphaKeySt {
  float a0, a1;
  uint16_t duration;
  uint8_t pad10;
  int8_t next;
  uint8_t pad12[4];
};
static_assert(sizeof(SightPosKeySt) == 16 && sizeof(SightAlphaKeySt) == 16);
constexpr int SIGHT_KEYS = 16;

// A sprite set of sight_company: its records and their count.
struct SightSetSt {
  gptr<SightSprSt> spr;
  int32_t count;
};
static_assert(sizeof(SightSetSt) == 8);

// A digit of sight_numb_fnt.
struct SightGlyphSt {
  int32_t uv[4];
  uint64_t tex0;
  uint8_t pad[8];
};
static_assert(sizeof(SightGlyphSt) == 32);

constexpr int SIGHT_TYPES = 3, SIGHT_FAMILIES = 6, SIGHT_COLOURS = 5, MIS_SPR_RECORDS = 12;

extern uint8_t can_alphaA[256];
extern uint8_t can_alphaB[256];
extern uint8_t can_alphaC[256];
extern uint8_t can_animA[256];
extern uint8_t can_animB[256];
extern uint8_t can_animC[256];
extern uint8_t can_texA__S__src_stat_lkdat[240];
extern uint8_t can_texB__S__src_stat_lkdat[240];
extern uint8_t can_texC__S__src_stat_lkdat[240];
extern uint8_t dist_offsetA[48];
extern uint8_t dist_offsetB[48];
extern uint8_t dist_offsetC[48];
extern uint8_t gun_alphaA[256];
extern uint8_t gun_alphaB[256];
extern uint8_t gun_alphaC[256];
extern uint8_t gun_animA[256];
extern uint8_t gun_animB[256];
extern uint8_t gun_animC[256];
extern uint8_t gun_dif_texA__S__src_stat_lkdat[160];
extern uint8_t gun_dif_texB__S__src_stat_lkdat[160];
extern uint8_t gun_dif_texC__S__src_stat_lkdat[160];
extern uint8_t gun_texA__S__src_stat_lkdat[240];
extern uint8_t gun_texB__S__src_stat_lkdat[240];
extern uint8_t gun_texC__S__src_stat_lkdat[240];
extern uint8_t gundif_alphaA[256];
extern uint8_t gundif_alphaB[256];
extern uint8_t gundif_alphaC[256];
extern uint8_t gundif_animA[256];
extern uint8_t gundif_animB[256];
extern uint8_t gundif_animC[256];
extern uint8_t lcan_texA__S__src_stat_lkdat[320];
extern uint8_t lcan_texB__S__src_stat_lkdat[320];
extern uint8_t lcan_texC__S__src_stat_lkdat[320];
extern uint8_t leftgun_alphaA[256];
extern uint8_t leftgun_alphaB[256];
extern uint8_t leftgun_alphaC[256];
extern uint8_t leftgun_animA[256];
extern uint8_t leftgun_animB[256];
extern uint8_t leftgun_animC[256];
extern uint8_t leftgun_dif_texA__S__src_stat_lkdat[160];
extern uint8_t leftgun_dif_texB__S__src_stat_lkdat[160];
extern uint8_t leftgun_dif_texC__S__src_stat_lkdat[160];
extern uint8_t leftgun_texA__S__src_stat_lkdat[240];
extern uint8_t leftgun_texB__S__src_stat_lkdat[240];
extern uint8_t leftgun_texC__S__src_stat_lkdat[240];
extern uint8_t leftgundif_alphaA[256];
extern uint8_t leftgundif_alphaB[256];
extern uint8_t leftgundif_alphaC[256];
extern uint8_t leftgundif_animA[256];
extern uint8_t leftgundif_animB[256];
extern uint8_t leftgundif_animC[256];
extern uint8_t lgun_texA__S__src_stat_lkdat[320];
extern uint8_t lgun_texB__S__src_stat_lkdat[320];
extern uint8_t lgun_texC__S__src_stat_lkdat[320];
extern uint8_t lleftgun_texA__S__src_stat_lkdat[320];
extern uint8_t lleftgun_texB__S__src_stat_lkdat[320];
extern uint8_t lleftgun_texC__S__src_stat_lkdat[320];
extern uint8_t lmis_texA__S__src_stat_lkdat[320];
extern uint8_t lmis_texB__S__src_stat_lkdat[320];
extern uint8_t lmis_texC__S__src_stat_lkdat[320];
extern uint8_t mis_alphaA[256];
extern uint8_t mis_alphaB[256];
extern uint8_t mis_alphaC[256];
extern uint8_t mis_animA[256];
extern uint8_t mis_animB[256];
extern uint8_t mis_animC[256];
extern uint8_t mis_spr[960];
extern uint8_t mis_texA__S__src_stat_lkdat[160];
extern uint8_t mis_texB__S__src_stat_lkdat[160];
extern uint8_t mis_texC__S__src_stat_lkdat[160];
extern uint8_t seeker_texA__S__src_stat_lkdat[80];
extern uint8_t seeker_texB__S__src_stat_lkdat[80];
extern uint8_t seeker_texC__S__src_stat_lkdat[80];
extern uint8_t sight_anim_max[18];
extern uint8_t sight_col[80];
extern uint8_t sight_company[288];
extern uint8_t sight_lock_speed[36];
extern uint8_t sight_numb_fnt[320];
