// The console's scratchpad: 16 KB of fast memory that game code and the maker's libraries use as
// a work area. Here an ordinary block; nothing keeps data in it between calls.
#pragma once
#include <cstdint>

constexpr uint32_t PS2_SPR_SIZE = 16 * 1024;

// 16-byte aligned and, as a non-PIE global, below 2 GB: game code stores addresses into it.
extern "C" {
extern uint8_t g_ps2_spr[PS2_SPR_SIZE];
}
