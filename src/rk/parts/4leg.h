// Data tables of this module that the boot fills from the disc (data/elfdata.tsv): the walk
// motions by direction, row 1 the slow row.
#pragma once
#include <cstdint>

extern uint8_t dir2animid_tab__F__leg4rk_act_stop2walk__src_rk_parts_4leg[2][9];
extern uint8_t dir2animid_tab__F__leg4rk_act_walk__src_rk_parts_4leg[2][9];
