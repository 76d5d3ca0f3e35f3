#include "src/stat/sgnl.h"

alignas(16) uint8_t lose_spr__S__src_stat_sgnl[256];
alignas(16) uint8_t ready_spr__S__src_stat_sgnl[256];
alignas(16) uint8_t win_spr__S__src_stat_sgnl[256];
