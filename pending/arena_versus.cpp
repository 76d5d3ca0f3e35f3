// Stand-ins of the arena, versus, records and link play not built yet: there is no network
// adaptor and no link, so each call has nothing to do.
#include "pending/pending.h"
#include "src/link/link.h"

namespace {
PendingNames g_link_names{"terminate_link", "Rk2_Mcf_Init"};
}  // namespace

void tqeth_PreparePowerOff() {}
void tqeth_RemovePowerOff() {}
void terminate_link() { pending_call("terminate_link"); }
int Rk2_Mcf_Init() {
  pending_call("Rk2_Mcf_Init");
  return 1;
}
