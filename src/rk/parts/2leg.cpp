#include "runtime/boot/elfdata.h"
#include "src/rk/parts/2leg.h"

YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t dir2animid_tab__F__leg2rk_act_stop2walk__src_rk_parts_2leg[256];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t dir2animid_tab__F__leg2rk_act_walk__src_rk_parts_2leg[256];
