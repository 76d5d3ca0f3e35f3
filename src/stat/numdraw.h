// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
#pragma once
#include <cstdint>

extern uint8_t s_tblAbcStrToUvwh__S__src_stat_numdraw[456];
extern uint8_t s_tblNumStrToUvwh__S__src_stat_numdraw[4096];
