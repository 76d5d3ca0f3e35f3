// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
#pragma once
#include <cstdint>

extern uint8_t s_MapAtrbInfo__S__src_rk_mapatrb[792];
