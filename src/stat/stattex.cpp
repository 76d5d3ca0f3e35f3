#include "src/stat/stattex.h"
#include "runtime/disc/elfdata.h"

YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t s_cnfLinear__S__src_stat_stattex[256];
