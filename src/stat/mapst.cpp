#include "src/stat/mapst.h"

alignas(16) uint8_t AmapStrCol__S__src_stat_mapst[512];
