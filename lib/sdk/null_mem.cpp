/*
 * Holds the shared zero block, constant and aligned to 64 bytes.
 */
#include "lib/sdk/null_mem.h"

extern "C" {
alignas(64) const uint8_t g_ps2_null_mem[PS2_NULL_MEM_SIZE] = {};
}
