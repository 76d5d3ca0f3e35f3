// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
// A size marked "provisional" is not fixed by any description yet; the module that
// gives the table its type settles it.
#pragma once
#include <cstdint>

extern uint8_t AlphaBlendPaturn[64];
extern uint8_t mkdl_effect_vu1_const[64];
extern uint8_t tex0_gif__F____SubMakeReplacedOpcDl__src_gfx_mkdl[256];  // provisional
extern uint8_t viewport1__S__src_gfx_mkdl[256];  // provisional
extern uint8_t viewport2__S__src_gfx_mkdl[256];  // provisional
extern uint8_t viewport4__S__src_gfx_mkdl[256];  // provisional
