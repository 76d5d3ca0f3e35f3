#include "src/rk/rkctrl.h"

alignas(16) uint8_t dir2xzvec__F__RkCtrl_Accel8Dir__src_rk_rkctrl[256];
