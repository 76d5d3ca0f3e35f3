// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
// A size marked "provisional" is not fixed by any description yet; the module that
// gives the table its type settles it.
#pragma once
#include <cstdint>

extern uint8_t stage_cam_dist__S__src_main_amap[256];  // provisional

// Reads the area map data (game file 21) at the system data step.
void DF_AMAP_ReadData();
