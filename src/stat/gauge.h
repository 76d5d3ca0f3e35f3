// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
// A size marked "provisional" is not fixed by any description yet; the module that
// gives the table its type settles it.
#pragma once
#include <cstdint>

extern uint8_t STA2_RGBA[320];
extern uint8_t STA2_TEXTURE[128];
extern uint8_t rkstat_anim__S__src_stat_gauge[112];
extern uint8_t draw_stat_a[256];  // provisional
extern uint8_t draw_stat_aco1[256];  // provisional
extern uint8_t draw_stat_b[256];  // provisional
extern uint8_t draw_stat_bco1[256];  // provisional
extern uint8_t draw_stat_s[256];  // provisional
extern uint8_t syserr_anim__S__src_stat_gauge[176];
