// A fresh headless render queue with the GS and DMA entry points at their start-up state, for
// tests and benchmarks that look at what reaches the queue.
#pragma once
#include <cstdlib>

#include "lib/sdk/dma.h"
#include "lib/sdk/gs.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"

inline void rq_fresh() {
  unsetenv("YRBO_RQ_HASH");
  unsetenv("YRBO_RQ_DUMP");
  yrbo_rq_reset();
  // What reaches the queue includes the upload bytes, which a headless queue with no reader of
  // them (no hash, no dump) would not keep.
  yrbo_rq()->rec->keep_data = 1;
  sdk_gs_init();
  sdk_dma_init();
}
