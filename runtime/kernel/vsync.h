// Vertical-blank step.
#pragma once
#include <cstdint>

void sp_vsync_init(int headless);
uint32_t sp_vblank();
const volatile uint32_t* sp_vblank_ptr();
// 1 while the step polls live pads (read by the orderly stop).
int sp_vsync_live();
