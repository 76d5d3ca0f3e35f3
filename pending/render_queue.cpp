// Stand-ins of the render queue not built yet.
#include <cstdio>
#include <cstdlib>

#include "pending/pending.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_tex.h"

// VU1 programs not built yet: recognised, but a start of one is skipped like unknown microcode.
void ua_init(RqVu1Ctx* ctx) { rqv_unbuilt(ctx, rq_vu1_progs[1].entry_init); }
void ua_batch(RqVu1Ctx* ctx) { rqv_unbuilt(ctx, rq_vu1_progs[1].entry_batch); }
void ub_init(RqVu1Ctx* ctx) { rqv_unbuilt(ctx, rq_vu1_progs[2].entry_init); }
void ub_batch(RqVu1Ctx* ctx) { rqv_unbuilt(ctx, rq_vu1_progs[2].entry_batch); }
void pj_init(RqVu1Ctx* ctx) { rqv_unbuilt(ctx, rq_vu1_progs[3].entry_init); }
void pj_batch(RqVu1Ctx* ctx) { rqv_unbuilt(ctx, rq_vu1_progs[3].entry_batch); }
void fu_init(RqVu1Ctx* ctx) { rqv_unbuilt(ctx, rq_vu1_progs[4].entry_init); }
void fu_batch(RqVu1Ctx* ctx) { rqv_unbuilt(ctx, rq_vu1_progs[4].entry_batch); }
void am_init(RqVu1Ctx* ctx) { rqv_unbuilt(ctx, rq_vu1_progs[5].entry_init); }
void am_batch(RqVu1Ctx* ctx) { rqv_unbuilt(ctx, rq_vu1_progs[5].entry_batch); }

// Texture side: only the OpenGL backend makes one. Until it exists a windowed run goes on as a
// headless one does: frames are recorded, nothing is drawn, the window shows its background.
RqTex* rqt_create(Rq*) { return nullptr; }
void rqt_destroy(Rq* rq) {
  if (rq->tex) YRBO_PENDING("rqt_destroy");
}
void rqt_consume(Rq* rq) {
  if (rq->tex) YRBO_PENDING("rqt_consume");
}
void rqt_kick_done(Rq* rq) {
  if (rq->tex) YRBO_PENDING("rqt_kick_done");
}
void rqt_frame_end(Rq* rq) {
  if (rq->tex) YRBO_PENDING("rqt_frame_end");
}
void rqt_readback_deliver(Rq* rq, uint32_t, uint32_t) {
  if (rq->tex) YRBO_PENDING("rqt_readback_deliver");
}
void rqt_fifo_read(Rq* rq, uint8_t*) {
  if (rq->tex) YRBO_PENDING("rqt_fifo_read");
}
int32_t rqt_fifo_pending(Rq* rq) {
  if (rq->tex) YRBO_PENDING("rqt_fifo_pending");
  return 0;
}
void rqt_frame_stats(Rq* rq, RqFrameStats*) {
  if (rq->tex) YRBO_PENDING("rqt_frame_stats");
}
int32_t rqt_output(Rq* rq, int32_t*, int32_t*) {
  if (rq->tex) YRBO_PENDING("rqt_output");
  return 0;
}
int32_t rqt_summary(Rq* rq, char*, int32_t) {
  if (rq->tex) YRBO_PENDING("rqt_summary");
  return 0;
}

// Widescreen placement belongs to the texture side: without one there is nothing to place.
extern "C" RqWidescreen* rq_set_widescreen(Rq*, float, float, uint32_t, uint32_t) { return nullptr; }
