#include "src/main/amap.h"

alignas(16) uint8_t stage_cam_dist__S__src_main_amap[256];
