// Stand-ins of the render queue not built yet.
#include <cstring>

#include "pending/pending.h"
#include "runtime/rq/rq.h"

// No queue yet: every caller accepts a null queue.
Rq* yrbo_rq() { return nullptr; }

// A queue that presents nothing: an empty frame, no picture, no summary.
void rq_present(Rq*, uint32_t vblank, RqRecList*, RqFrameResult* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  out->vblank = vblank;
}
int rq_output(Rq*, int32_t* width, int32_t* height) {
  if (width) *width = 0;
  if (height) *height = 0;
  return 0;
}
int rq_read_output(Rq*, uint32_t*, int32_t, int32_t, int32_t) { return 0; }
int rq_blit_output(Rq*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  return 0;
}
int rq_summary(Rq*, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 0;
}
extern "C" RqWidescreen* rq_set_widescreen(Rq*, float, float, uint32_t, uint32_t) { return nullptr; }
