// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
#pragma once
#include <cstdint>

// The computer-pilot logic record of each computer slot.
constexpr int COMDATA_SLOTS = 4;
constexpr int COMDATA_BYTES = 10240;
extern uint8_t ComData[COMDATA_SLOTS][COMDATA_BYTES];
