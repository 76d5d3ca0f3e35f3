// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
// A size marked "provisional" is not fixed by any description yet; the module that
// gives the table its type settles it.
#pragma once
#include <cstdint>

extern uint8_t RainRGBA[32];
extern uint8_t rain_xyz__S__src_sfx_weth[256];  // provisional
extern uint8_t tex0__S__src_sfx_weth[256];  // provisional
