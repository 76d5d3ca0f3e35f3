// A batch that draws every channel into a colour target of w x h: triangles, Gouraud colour, no
// depth target (depth test ALWAYS), no blending, scissor over the whole target.
#pragma once
#include <cstdint>

#include "runtime/rq/rq_batch.h"

inline RqBatch rq_plain_batch(int32_t color, int32_t w, int32_t h) {
  RqBatch b{};
  b.color = color;
  b.width = w;
  b.height = h;
  b.scax1 = w - 1;
  b.scay1 = h - 1;
  b.prim = RQ_PRIM_TRIANGLES;
  b.iip = 1;
  b.ztst = 1;
  b.zmax = 0xFFFFFFFF;
  b.wr = b.wg = b.wb = b.wa = 1;
  return b;
}
