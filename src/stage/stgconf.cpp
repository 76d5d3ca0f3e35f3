/*
 * Storage for the 64-byte stage settings table, aligned to 16 bytes.
 */
#include "src/stage/stgconf.h"

alignas(16) uint8_t StgConf[64];
