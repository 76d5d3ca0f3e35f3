// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
// A size marked "provisional" is not fixed by any description yet; the module that
// gives the table its type settles it.
#pragma once
#include <cstdint>

extern uint8_t dir2xzvec__F__RkCtrl_Accel8Dir__src_rk_rkctrl[256];  // provisional
