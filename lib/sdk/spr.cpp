/*
 * Gives the shared scratchpad its zero-filled storage, aligned to 64 bytes.
 */
#include "lib/sdk/spr.h"

extern "C" {
alignas(64) uint8_t g_ps2_spr[PS2_SPR_SIZE];
}
