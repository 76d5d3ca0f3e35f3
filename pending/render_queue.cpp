// Stand-ins of the render queue not built yet.
#include <cstdio>
#include <cstdlib>

#include "pending/pending.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_tex.h"
#include "runtime/rq/rq_tex_int.h"

// Texture side: the object, GS memory and the surfaces exist; until records are consumed a
// windowed run goes on as a headless one does: frames are recorded, nothing is drawn, readbacks
// deliver nothing and the window shows its background.
void rqt_consume(Rq*) {}
void rqt_kick_done(Rq*) {}
void rqt_frame_end(Rq*) {}
void rqt_readback_deliver(Rq*, uint32_t, uint32_t) {}
void rqt_fifo_read(Rq*, uint8_t*) {}
int32_t rqt_fifo_pending(Rq*) { return 0; }
void rqt_frame_stats(Rq*, RqFrameStats*) {}
int32_t rqt_output(Rq*, int32_t* width, int32_t* height) {
  if (width) *width = 0;
  if (height) *height = 0;
  return 0;
}
int32_t rqt_summary(Rq*, char*, int32_t) { return 0; }

// Widescreen placement belongs to the texture side: without one there is nothing to place.
extern "C" RqWidescreen* rq_set_widescreen(Rq*, float, float, uint32_t, uint32_t) { return nullptr; }
