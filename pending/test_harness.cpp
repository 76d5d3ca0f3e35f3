// Stand-ins of the test harness not built yet: nothing fails.
#include <cstdint>

#include "pending/pending.h"
#include "runtime/harness/sbx.h"

void sbx_vblank(uint32_t, uint32_t*) {}
int sbx_exit_code() { return 0; }
int sbx_replay_load(const char*) { YRBO_PENDING("sbx_replay_load"); }
int sbx_rec_start(std::FILE*, const char*) { return 0; }
