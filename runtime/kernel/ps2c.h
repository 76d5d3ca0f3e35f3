// Console clock (EE cycles), timer 0 and the GS field.
#pragma once
#include <cstdint>

constexpr uint64_t PS2C_EE_PER_VBLANK = 4920115;
// INTC cause of timer 0.
constexpr int PS2C_TIMER0_CAUSE = 9;
// Timer-0 register offsets.
constexpr uint32_t PS2C_T0_COUNT = 0x00;
constexpr uint32_t PS2C_T0_MODE = 0x10;
constexpr uint32_t PS2C_T0_COMP = 0x20;

uint64_t ps2c_now();
// Moves the clock to target (never backwards), calling irq(9) for every timer-0 expiry on the way
// with the clock standing at its due time (single != 0: at most one, at the target; irq may be
// null). Returns the number of expiries.
int ps2c_advance_to(uint64_t target, int single, void (*irq)(int cause));
uint32_t ps2c_gs_field();
void ps2c_toggle_field();
void ps2c_reset();
uint32_t ps2c_timer0_read(uint32_t reg);
void ps2c_timer0_write(uint32_t reg, uint32_t value);
