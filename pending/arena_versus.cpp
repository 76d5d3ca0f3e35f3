// Stand-ins of the arena, versus, records and link play not built yet: there is no network
// adaptor and no link, so each call has nothing to do.
#include "src/link/link.h"

void tqeth_PreparePowerOff() {}
void tqeth_RemovePowerOff() {}
void terminate_link() {}
int Rk2_Mcf_Init() { return 1; }
