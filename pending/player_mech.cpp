// Stand-ins of the player mech not built yet.
#include "src/rk/rkboot.h"

// No joint control without the mech code: the block is only taken.
void Map_JconData(void*) {}
int AsmParam_Load() { return 1; }
int RkAsm_LoadLoadageRatioTable() { return 1; }
