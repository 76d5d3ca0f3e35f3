// Menu helper functions.
#pragma once
#include <cstdint>

constexpr int COCKPIT_COLORS = 8;
extern const uint32_t s_tblCockpitColor[COCKPIT_COLORS];

// The cockpit colour (RGBA, red in the low byte) of option value c, written to out and returned.
// c of 8 or more is first reduced modulo 7; a negative c reads colour 0.
uint32_t DF_MFUNC_GetCockpitColor(uint32_t* out, int c);
