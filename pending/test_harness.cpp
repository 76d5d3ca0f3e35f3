// Stand-ins of the test harness not built yet: no hashing.
#include <cstdint>

#include "pending/pending.h"
#include "runtime/harness/sbx.h"

void statehash_vblank(uint32_t) {}
