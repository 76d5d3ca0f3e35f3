#include "runtime/boot/elfdata.h"
#include "src/rk/rkparam.h"

YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t RK_SEparam[296];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t RK_TempParam[256];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t RK_TempParam_I[256];
