/*
 * Defines the ComData storage, placed through YRBO_OVL_DATA for OLMENU.
 */
#include "runtime/boot/elfdata.h"
#include "src/menu/comdata.h"

YRBO_OVL_DATA(OLMENU) alignas(16) uint8_t ComData[COMDATA_SLOTS][COMDATA_BYTES];
