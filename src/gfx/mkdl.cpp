#include "src/gfx/mkdl.h"

alignas(16) uint8_t AlphaBlendPaturn[64];
alignas(16) uint8_t mkdl_effect_vu1_const[64];
alignas(16) uint8_t tex0_gif__F____SubMakeReplacedOpcDl__src_gfx_mkdl[256];
alignas(16) uint8_t viewport1__S__src_gfx_mkdl[256];
alignas(16) uint8_t viewport2__S__src_gfx_mkdl[256];
alignas(16) uint8_t viewport4__S__src_gfx_mkdl[256];

// The display list built in the previous frame (console address, possibly with the uncached bit),
// or null; Draw_KickDmaDl kicks and clears it.
void* MapKickP;
