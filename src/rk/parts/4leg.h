// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
// A size marked "provisional" is not fixed by any description yet; the module that
// gives the table its type settles it.
#pragma once
#include <cstdint>

extern uint8_t dir2animid_tab__F__leg4rk_act_stop2walk__src_rk_parts_4leg[256];  // provisional
extern uint8_t dir2animid_tab__F__leg4rk_act_walk__src_rk_parts_4leg[256];  // provisional
