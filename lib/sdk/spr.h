// The console's 16 KB scratchpad, as one low, aligned block that every subsystem shares. Users
// overwrite their own areas of it and keep nothing there across calls into another user.
#pragma once
#include <cstdint>

constexpr uint32_t PS2_SPR_SIZE = 16 * 1024;

// A non-PIE global, so below 2 GB: game code stores addresses into it.
extern "C" {
extern uint8_t g_ps2_spr[PS2_SPR_SIZE];
}
