/*
 * Defines zero-initialised tables; RkSe_Param copies 32-bit integers out of the byte table.
 */
#include "src/rk/rkparam.h"

#include "runtime/boot/elfdata.h"

YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t RK_SEparam[296];
YRBO_OVL_DATA(OLSORTIE) alignas(16) float RK_TempParam[RK_TEMPPARAM_ENTRIES];
YRBO_OVL_DATA(OLSORTIE) alignas(16) int32_t RK_TempParam_I[RK_TEMPPARAM_ENTRIES];
