// Console clock (EE cycles), timer 0 and the GS field.
#pragma once
#include <cstdint>

constexpr uint64_t PS2C_EE_PER_VBLANK = 4920115;

uint64_t ps2c_now();
// Moves the clock to target, calling irq(9) for every timer-0 expiry on the way (irq may be null).
int ps2c_advance_to(uint64_t target, int single, void (*irq)(int cause));
uint32_t ps2c_gs_field();
void ps2c_toggle_field();
void ps2c_reset();
uint32_t ps2c_timer0_read(uint32_t reg);
void ps2c_timer0_write(uint32_t reg, uint32_t value);
