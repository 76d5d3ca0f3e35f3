// Timer 0 of the game: a free-running tick counter (bus clock / 16) for frame timing, started
// once at boot and cleared by the flips that time frames. It lives with the texture manager.
#pragma once
#include <cstdint>

constexpr uint32_t TIMER0_MODE = 0x1C1;  // bus clock / 16, zero return, count, compare interrupt
constexpr uint32_t TIMER0_COMP = 60000;

// Programs timer 0 and installs its compare handler; the wrap count starts at 0.
void init_timer0();
int timer0_handler();
// Ticks since the last clear: wraps x 60000 + COUNT.
uint32_t get_timer0();
void clear_timer0();
