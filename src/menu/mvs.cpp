#include "src/menu/mvs.h"

StPlayInfo play_info;
StVsRkInfo vs_rk_info[4];
