#include "src/stat/gauge.h"

alignas(16) uint8_t STA2_RGBA[320];
alignas(16) uint8_t STA2_TEXTURE[128];
alignas(16) uint8_t rkstat_anim__S__src_stat_gauge[112];
alignas(16) uint8_t draw_stat_a[256];
alignas(16) uint8_t draw_stat_aco1[256];
alignas(16) uint8_t draw_stat_b[256];
alignas(16) uint8_t draw_stat_bco1[256];
alignas(16) uint8_t draw_stat_s[256];
alignas(16) uint8_t syserr_anim__S__src_stat_gauge[176];
