#include "src/menu/comdata.h"
#include "runtime/disc/elfdata.h"

YRBO_OVL_DATA(OLMENU) alignas(16) uint8_t ComData[40960];
