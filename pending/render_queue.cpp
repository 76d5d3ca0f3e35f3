// Stand-ins of the render queue not built yet.
#include <cstdio>
#include <cstdlib>

#include "pending/pending.h"
#include "runtime/rq/rq_gif.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_tex.h"

// GIF paths: the data is taken and dropped.
uint32_t rqp_gif_transfer(Rq*, int32_t, const RqQw*, uint32_t count) { return count; }

// Record list: stays empty, so it hashes and dumps as an empty list.
RqRecList* rq_rec_create() {
  RqRecList* l = static_cast<RqRecList*>(std::calloc(1, sizeof(RqRecList)));
  l->last_readback = -1;
  return l;
}
void rq_rec_destroy(RqRecList* list) { std::free(list); }
uint32_t rq_rec_count(const RqRecList* list) { return list->count; }
void rq_rec_readback_data(RqRecList*, uint32_t) {}
void rq_rec_display(RqRecList*, const uint32_t*) {}
void rqr_close_frame(RqRecList*) {}
uint64_t rqr_hash(RqRecList*) { return 0xcbf29ce484222325ull; }
int32_t rqr_compare(RqRecList*, RqRecList*, RqFrameResult*) { return 0; }
void rqr_dump(RqRecList*, const char* path) {
  FILE* f = std::fopen(path, "w");
  if (!f) {
    rq_log("rq: cannot write %s", path);
    return;
  }
  std::fclose(f);
}
void rqr_clear(RqRecList* list) { list->count = 0; }

// Kick tags: labels only; nothing depends on them yet.
void rq_tag_packet(Rq*, uint32_t, const RqKickTag*) {}
void rq_tag_scope(Rq*, const RqKickTag*) {}
void rq_tag_end(Rq*) {}
void rqk_visit(Rq*, uint32_t) {}
void rqk_kick_end(Rq*) {}
void rqk_frame(Rq*) {}
void rqk_create(Rq*) {}
void rqk_destroy(Rq*) {}
int32_t rqk_summary(const Rq*, char*, int32_t) { return 0; }

// VU1 programs: no program is known, so every start is the "no program" case.
void rqv_micro_written(Rq* rq) { rq->vu1_dirty = 1; }
void rqv_exec(Rq* rq, uint32_t address) {
  rq->vu1_missing++;
  rq->events |= RQ_EV_VU1_MISSING;
  if (rq->vu1_missing <= 5)
    rq_log("rq: vu1 entry %04x has no HLE program (skipped, %u so far)", address / 8,
           rq->vu1_missing);
}

// Texture side: only the OpenGL backend makes one.
RqTex* rqt_create(Rq*) { YRBO_PENDING("rqt_create"); }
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

// OpenGL backend.
namespace {
int32_t gl_init(void*, const RqOptions*) { YRBO_PENDING("rq_backend_gl"); }
}  // namespace
const RqBackend rq_backend_gl = {gl_init, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, 0};
// Widescreen placement belongs to the texture side: without one there is nothing to place.
extern "C" RqWidescreen* rq_set_widescreen(Rq*, float, float, uint32_t, uint32_t) { return nullptr; }
