#include "runtime/boot/elfdata.h"
#include "src/sfx/weth.h"

YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t RainRGBA[32];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t rain_xyz__S__src_sfx_weth[256];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t tex0__S__src_sfx_weth[256];
