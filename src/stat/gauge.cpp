/*
 * Defines the storage for the HUD tables and the two status records; all of it starts zeroed, and
 * the tables are quadword-aligned.
 */
#include "src/stat/gauge.h"

alignas(16) int32_t STA2_RGBA[20][4];
alignas(16) uint64_t STA2_TEXTURE[16];
alignas(16) uint8_t rkstat_anim__S__src_stat_gauge[112];
alignas(16) uint64_t draw_stat_a[DRAW_STAT_A_WORDS];
alignas(16) uint64_t draw_stat_aco1[DRAW_STAT_ACO1_WORDS];
alignas(16) uint64_t draw_stat_b[DRAW_STAT_B_WORDS];
alignas(16) uint64_t draw_stat_bco1[DRAW_STAT_BCO1_WORDS];
alignas(16) uint64_t draw_stat_s[DRAW_STAT_S_WORDS];
alignas(16) uint8_t syserr_anim__S__src_stat_gauge[176];

GaugeInfoSt ginfo[2];
