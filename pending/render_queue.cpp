// Stand-ins of the render queue not built yet.
#include "pending/pending.h"
#include "runtime/rq/rq.h"

// No queue yet: every caller accepts a null queue.
Rq* yrbo_rq() { return nullptr; }
