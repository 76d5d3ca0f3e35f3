#include "runtime/boot/elfdata.h"
#include "src/rk/parts/4leg.h"

YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t dir2animid_tab__F__leg4rk_act_stop2walk__src_rk_parts_4leg[256];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t dir2animid_tab__F__leg4rk_act_walk__src_rk_parts_4leg[256];
