#include "src/stat/initckpt.h"

alignas(16) uint8_t panel_color__S__src_stat_initckpt[256];
alignas(16) uint8_t panel_mcolor__S__src_stat_initckpt[256];
alignas(16) uint8_t screen_color__S__src_stat_initckpt[256];
