// The texture side's object: GS memory, write stamps, surfaces, texture entries and the buffers
// of the record handlers, made with a queue whose backend draws.
#include <cstdlib>

#include "runtime/rq/rq_tex_int.h"

RqTex* rqt_create(Rq* rq) {
  RqTex* t = static_cast<RqTex*>(std::calloc(1, sizeof(RqTex)));
  if (!t) {
    rq_log("rq_tex: no memory for the texture side");
    return nullptr;
  }
  t->write_gen = 1;
  t->epoch = 1;
  const int32_t scale = rq->opt.scale;
  t->scale = static_cast<uint32_t>(scale < 1 ? 1 : scale > 4 ? 4 : scale);
  t->resume = -1;
  rq->tex = t;
  return t;
}

void rqt_destroy(Rq* rq) {
  RqTex* t = rq->tex;
  if (!t) return;
  std::free(t->ws);
  std::free(t->up_stage);
  std::free(t->rb_data);
  std::free(t->rb_scratch);
  std::free(t->copy_buf);
  std::free(t->mg_mem);
  std::free(t->disp_buf[0]);
  std::free(t->disp_buf[1]);
  std::free(t);
  rq->tex = nullptr;
}
