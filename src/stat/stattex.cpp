#include "runtime/boot/elfdata.h"
#include "src/stat/stattex.h"

YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t s_cnfLinear__S__src_stat_stattex[256];
