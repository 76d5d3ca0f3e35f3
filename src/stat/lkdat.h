// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
// A size marked "provisional" is not fixed by any description yet; the module that
// gives the table its type settles it.
#pragma once
#include <cstdint>

extern uint8_t can_alphaA[256];  // provisional
extern uint8_t can_alphaB[256];  // provisional
extern uint8_t can_alphaC[256];  // provisional
extern uint8_t can_animA[256];  // provisional
extern uint8_t can_animB[256];  // provisional
extern uint8_t can_animC[256];  // provisional
extern uint8_t can_texA__S__src_stat_lkdat[256];  // provisional
extern uint8_t can_texB__S__src_stat_lkdat[256];  // provisional
extern uint8_t can_texC__S__src_stat_lkdat[256];  // provisional
extern uint8_t dist_offsetA[48];
extern uint8_t dist_offsetB[48];
extern uint8_t dist_offsetC[48];
extern uint8_t gun_alphaA[256];  // provisional
extern uint8_t gun_alphaB[256];  // provisional
extern uint8_t gun_alphaC[256];  // provisional
extern uint8_t gun_animA[256];  // provisional
extern uint8_t gun_animB[256];  // provisional
extern uint8_t gun_animC[256];  // provisional
extern uint8_t gun_dif_texA__S__src_stat_lkdat[256];  // provisional
extern uint8_t gun_dif_texB__S__src_stat_lkdat[256];  // provisional
extern uint8_t gun_dif_texC__S__src_stat_lkdat[256];  // provisional
extern uint8_t gun_texA__S__src_stat_lkdat[256];  // provisional
extern uint8_t gun_texB__S__src_stat_lkdat[256];  // provisional
extern uint8_t gun_texC__S__src_stat_lkdat[256];  // provisional
extern uint8_t gundif_alphaA[256];  // provisional
extern uint8_t gundif_alphaB[256];  // provisional
extern uint8_t gundif_alphaC[256];  // provisional
extern uint8_t gundif_animA[256];  // provisional
extern uint8_t gundif_animB[256];  // provisional
extern uint8_t gundif_animC[256];  // provisional
extern uint8_t lcan_texA__S__src_stat_lkdat[256];  // provisional
extern uint8_t lcan_texB__S__src_stat_lkdat[256];  // provisional
extern uint8_t lcan_texC__S__src_stat_lkdat[256];  // provisional
extern uint8_t leftgun_alphaA[256];  // provisional
extern uint8_t leftgun_alphaB[256];  // provisional
extern uint8_t leftgun_alphaC[256];  // provisional
extern uint8_t leftgun_animA[256];  // provisional
extern uint8_t leftgun_animB[256];  // provisional
extern uint8_t leftgun_animC[256];  // provisional
extern uint8_t leftgun_dif_texA__S__src_stat_lkdat[256];  // provisional
extern uint8_t leftgun_dif_texB__S__src_stat_lkdat[256];  // provisional
extern uint8_t leftgun_dif_texC__S__src_stat_lkdat[256];  // provisional
extern uint8_t leftgun_texA__S__src_stat_lkdat[256];  // provisional
extern uint8_t leftgun_texB__S__src_stat_lkdat[256];  // provisional
extern uint8_t leftgun_texC__S__src_stat_lkdat[256];  // provisional
extern uint8_t leftgundif_alphaA[256];  // provisional
extern uint8_t leftgundif_alphaB[256];  // provisional
extern uint8_t leftgundif_alphaC[256];  // provisional
extern uint8_t leftgundif_animA[256];  // provisional
extern uint8_t leftgundif_animB[256];  // provisional
extern uint8_t leftgundif_animC[256];  // provisional
extern uint8_t lgun_texA__S__src_stat_lkdat[256];  // provisional
extern uint8_t lgun_texB__S__src_stat_lkdat[256];  // provisional
extern uint8_t lgun_texC__S__src_stat_lkdat[256];  // provisional
extern uint8_t lleftgun_texA__S__src_stat_lkdat[256];  // provisional
extern uint8_t lleftgun_texB__S__src_stat_lkdat[256];  // provisional
extern uint8_t lleftgun_texC__S__src_stat_lkdat[256];  // provisional
extern uint8_t lmis_texA__S__src_stat_lkdat[256];  // provisional
extern uint8_t lmis_texB__S__src_stat_lkdat[256];  // provisional
extern uint8_t lmis_texC__S__src_stat_lkdat[256];  // provisional
extern uint8_t mis_alphaA[256];  // provisional
extern uint8_t mis_alphaB[256];  // provisional
extern uint8_t mis_alphaC[256];  // provisional
extern uint8_t mis_animA[256];  // provisional
extern uint8_t mis_animB[256];  // provisional
extern uint8_t mis_animC[256];  // provisional
extern uint8_t mis_spr[960];
extern uint8_t mis_texA__S__src_stat_lkdat[256];  // provisional
extern uint8_t mis_texB__S__src_stat_lkdat[256];  // provisional
extern uint8_t mis_texC__S__src_stat_lkdat[256];  // provisional
extern uint8_t seeker_texA__S__src_stat_lkdat[80];
extern uint8_t seeker_texB__S__src_stat_lkdat[80];
extern uint8_t seeker_texC__S__src_stat_lkdat[80];
extern uint8_t sight_anim_max[18];
extern uint8_t sight_col[80];
extern uint8_t sight_company[288];
extern uint8_t sight_lock_speed[36];
extern uint8_t sight_numb_fnt[320];
