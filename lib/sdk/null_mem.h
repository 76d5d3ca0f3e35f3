// A read-only block of zeros that game code reads in place of a missing record, so that every
// field of the missing record reads as 0.
#pragma once
#include <cstdint>

// Large enough for every record read through it (the largest part parameter record is 368 bytes).
constexpr uint32_t PS2_NULL_MEM_SIZE = 1024;

// A non-PIE global, so below 2 GB: game records may hold its address.
extern "C" {
extern const uint8_t g_ps2_null_mem[PS2_NULL_MEM_SIZE];
}
