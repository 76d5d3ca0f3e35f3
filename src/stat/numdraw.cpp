#include "src/stat/numdraw.h"

alignas(16) uint8_t s_tblAbcStrToUvwh__S__src_stat_numdraw[456];
alignas(16) uint8_t s_tblNumStrToUvwh__S__src_stat_numdraw[4096];
