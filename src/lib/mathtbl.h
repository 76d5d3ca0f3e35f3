// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
#pragma once
#include <cstdint>

// Boot-time random floats, indexed by the low byte of a frame counter.
extern float GiziRand[256];

// Sine table: 4096 steps per turn plus a quarter turn, entry i = sin(i * 2pi / 4096), so entry
// i + 1024 is the cosine of step i.
constexpr int SINTABLE_STEPS = 4096;
constexpr int SINTABLE_SIZE = SINTABLE_STEPS + SINTABLE_STEPS / 4;
extern float Sintable[SINTABLE_SIZE];
