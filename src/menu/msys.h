// The memory-card screen's shared state.
#pragma once
#include <cstdint>

// Per player: 1 once game data was loaded from a card.
extern uint8_t gLoadCheckF[4];
