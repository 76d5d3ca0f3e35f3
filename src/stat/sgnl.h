// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
// A size marked "provisional" is not fixed by any description yet; the module that
// gives the table its type settles it.
#pragma once
#include <cstdint>

extern uint8_t lose_spr__S__src_stat_sgnl[256];  // provisional
extern uint8_t ready_spr__S__src_stat_sgnl[256];  // provisional
extern uint8_t win_spr__S__src_stat_sgnl[256];  // provisional
