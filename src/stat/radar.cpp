#include "src/stat/radar.h"

alignas(16) uint8_t RKSTAT_RADER__S__src_stat_radar[32];
alignas(16) uint8_t RADARcolor__S__src_stat_radar[256];
