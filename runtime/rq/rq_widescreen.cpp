// Widescreen placement: with the 4:3 picture stretched wider, the 3D picture is narrowed back
// around the centre while HUD elements keep their shape and stick to the left, centre or right,
// by blocks found from two frames of elements. Also the texture side's end of frame.
#include <cstdlib>
#include <cstring>

#include "runtime/rq/rq_batch.h"
#include "runtime/rq/rq_tex_int.h"

namespace {

// Sorts each draw into 3D picture, HUD or untouched, and writes into the RqTex the anchor and
// scale its coordinates are to be placed with. In mode 2 ws_place also records the pixel box of
// every HUD draw it has room for; at the end of the frame group_elements joins those boxes with
// the frame before, and the following frame's draws look up their anchor in the resulting groups.
// ws_place reads the widescreen block directly, so rq_set_widescreen must have created it first.
const char* const ANCHOR_NAMES[3] = {"left", "centre", "right"};

// 0 not moved, 1 and 2 HUD (2 grouped apart), 3 part of the 3D picture.
uint32_t placement_class(const RqWidescreen* ws, const RqKickTag& tag, uint32_t rec_cls) {
  if (tag.group == 9 || tag.kind > RQ_TAG_ENV) return 0;
  switch (tag.kind) {
    case RQ_TAG_NONE: return ws->value && rec_cls != RQ_CLS_SPRITE ? 3 : 0;
    case RQ_TAG_MODEL: case RQ_TAG_SHADOW: case RQ_TAG_EFFECT: case RQ_TAG_ENV: return 3;
    case RQ_TAG_SPRITE2D: return 1;
    case RQ_TAG_HUD:
      // Within group 7, ids 4 and 8 move with the 3D picture, id 7 stays put and the other ids are
      // ordinary HUD.
      if (tag.group != 7 || tag.id == 7) return 0;
      return tag.id == 4 || tag.id == 8 ? 3 : 1;
    case RQ_TAG_TEXT: return tag.group == 8 ? 2 : 1;
    case RQ_TAG_MENU: return 2;
    case RQ_TAG_POST: return tag.detail == 2 ? 3 : 0;
    default: return 0;
  }
}

// Left, centre or right by where the element's centre lies.
int8_t anchor_by_position(int32_t x0, int32_t x1, int32_t w) {
  // c is 200 times the centre, so the limits lie at 42% and 58% of the width without a division.
  // At w = 640 a centre below 268.8 is left and one above 371.2 is right. The 64-bit product
  // cannot overflow.
  const int64_t c = (static_cast<int64_t>(x0) + x1) * 100;
  if (c < static_cast<int64_t>(w) * 84) return 0;
  if (c > static_cast<int64_t>(w) * 116) return 2;
  return 1;
}

bool touches(const RqHudElem& a, const RqHudElem& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

void group_elements(Rq* rq, RqWidescreen* ws) {
  uint32_t n = ws->nprev + ws->ncur;
  std::memcpy(ws->work, ws->prev, ws->nprev * sizeof(RqHudElem));
  std::memcpy(ws->work + ws->nprev, ws->cur, ws->ncur * sizeof(RqHudElem));
  // The older frame has been copied to work by now, so prev can take the current one. The other
  // way round would lose the older boxes.
  std::memcpy(ws->prev, ws->cur, ws->ncur * sizeof(RqHudElem));
  ws->nprev = ws->ncur;
  ws->ncur = 0;
  // Sorting puts identical boxes side by side, which the duplicate removal below needs, and makes
  // the merge independent of draw order.
  std::qsort(ws->work, n, sizeof(RqHudElem), ws_cmp);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < n; i++)
    if (!kept || ws_cmp(&ws->work[i], &ws->work[kept - 1]) != 0) ws->work[kept++] = ws->work[i];
  n = kept;
  // A box that grew in one pass may now touch one it missed before, so passes repeat until none
  // merges anything.
  for (bool merged = true; merged;) {
    merged = false;
    for (uint32_t i = 0; i < n; i++) {
      RqHudElem& a = ws->work[i];
      for (uint32_t j = i + 1; j < n;) {
        const RqHudElem& b = ws->work[j];
        const int32_t ux0 = a.x0 < b.x0 ? a.x0 : b.x0, ux1 = a.x1 > b.x1 ? a.x1 : b.x1;
        // The joined box may span at most 45% of the width, 288 pixels of 640, so a chain of
        // touching boxes cannot grow across the screen and end up with a single anchor.
        if (a.cls == b.cls && a.w == b.w && touches(a, b) &&
            static_cast<int64_t>(ux1 - ux0) * 100 <= static_cast<int64_t>(a.w) * 45) {
          a.x0 = ux0;
          a.x1 = ux1;
          a.y0 = a.y0 < b.y0 ? a.y0 : b.y0;
          a.y1 = a.y1 > b.y1 ? a.y1 : b.y1;
          // The last box fills the gap and j stays where it is, because that box has not been
          // compared with a yet.
          ws->work[j] = ws->work[n - 1];
          n--;
          merged = true;
          continue;
        }
        j++;
      }
    }
  }
  ws->ngroups = n < RQ_HUD_GROUPS ? n : RQ_HUD_GROUPS;
  for (uint32_t g = 0; g < ws->ngroups; g++) {
    const RqHudElem& e = ws->work[g];
    ws->group[g] = e;
    ws->anchor[g] = anchor_by_position(e.x0, e.x1, e.w);
    if (ws->dump_vblank >= 0 && static_cast<uint32_t>(ws->dump_vblank) == rq->vblank)
      rq_log("rq hud: vblank %u element %d group %u: %d,%d-%d,%d of %d anchor %s", rq->vblank,
             static_cast<int32_t>(g), static_cast<uint32_t>(e.cls), e.x0, e.y0, e.x1, e.y1, e.w,
             ANCHOR_NAMES[ws->anchor[g]]);
  }
}

}  // namespace

// Bytewise order is not numeric order; sorting and duplicate removal need just a consistent one.
// Equal elements must have equal bytes, so any padding would have to be set too.
int ws_cmp(const void* a, const void* b) { return std::memcmp(a, b, sizeof(RqHudElem)); }

void ws_place(Rq* rq, const RqRecHeader* h, const uint64_t* fields, const RqKickTag& tag,
              const RqVert* v, uint32_t nvp) {
  RqTex* t = rq->tex;
  RqWidescreen* ws = t->ws;
  const uint32_t cls = placement_class(ws, tag, h->cls);
  const int32_t w = static_cast<int32_t>((fields[RQK_FRAME] >> 16) & 0x3F) * 64;
  if (!w || !cls) return;
  if (cls == 3) {
    if (static_cast<uint32_t>(w) != ws->display_w) return;
    t->wx_on = 1;
    t->wx_anchor = static_cast<float>(w) / 2.0f;
    // v enlarges both axes while h narrows x alone: h = 0.75 and v = 1.2 give 0.9 across and 1.2
    // down.
    t->wx_scale = ws->h * ws->v;
    if (ws->v != 1.0f) {
      const uint64_t sc = fields[RQK_SCISSOR];
      const int32_t y0 = static_cast<int32_t>((sc >> 32) & 0x7FF), y1 = static_cast<int32_t>((sc >> 48) & 0x7FF);
      t->wy_on = 1;
      t->wy_anchor = static_cast<float>(y0 + y1 + 1) / 2.0f;
      t->wy_scale = ws->v;
    }
    return;
  }
  int8_t anchor = 1;
  if (ws->mode == 0) return;
  if (ws->mode == 2) {
    int32_t mnx = v[0].x, mny = v[0].y, mxx = v[0].x, mxy = v[0].y;
    for (uint32_t i = 1; i < nvp; i++) {
      if (v[i].x < mnx) mnx = v[i].x;
      if (v[i].y < mny) mny = v[i].y;
      if (v[i].x > mxx) mxx = v[i].x;
      if (v[i].y > mxy) mxy = v[i].y;
    }
    // Vertices count sixteenths of a pixel. The low edge rounds down and the high edge up, so 165
    // becomes 10 as a minimum and 11 as a maximum.
    const RqHudElem e{mnx >> 4, mny >> 4, (mxx + 15) >> 4, (mxy + 15) >> 4, w,
                      static_cast<int32_t>(cls)};
    if (ws->ncur < RQ_HUD_ELEMS) ws->cur[ws->ncur++] = e;
    const int32_t cx = (e.x0 + e.x1) / 2, cy = (e.y0 + e.y1) / 2;
    anchor = -1;
    for (uint32_t g = 0; g < ws->ngroups && anchor < 0; g++) {
      const RqHudElem& gr = ws->group[g];
      if (gr.cls == e.cls && gr.w == w && cx >= gr.x0 && cx <= gr.x1 && cy >= gr.y0 && cy <= gr.y1)
        anchor = ws->anchor[g];
    }
    // No group holds the centre, as in the first frame or when the group limit was reached, so the
    // element's own position decides.
    if (anchor < 0) anchor = anchor_by_position(e.x0, e.x1, w);
  }
  t->wx_on = 1;
  t->wx_anchor = anchor == 0 ? 0.0f : anchor == 1 ? static_cast<float>(w) / 2.0f : static_cast<float>(w);
  t->wx_scale = ws->h;
}

extern "C" RqWidescreen* rq_set_widescreen(Rq* rq, float h, float v, uint32_t mode,
                                           uint32_t value) {
  RqTex* t = rq ? rq->tex : nullptr;
  if (!t) return nullptr;
  // The negated test also turns NaN into 1. Values within 1e-4 become exactly 1, which the later
  // comparisons with 1.0f rely on.
  if (!(v > 0.0f) || (v - 1.0f < 1e-4f && 1.0f - v < 1e-4f)) v = 1.0f;
  if (!(h > 0.0f && h < 0.999f)) h = 1.0f;
  RqWidescreen* ws = t->ws;
  if (h != 1.0f || v != 1.0f) {
    if (!ws) {
      ws = static_cast<RqWidescreen*>(std::calloc(1, sizeof(RqWidescreen)));
      if (!ws) return nullptr;
      const char* d = std::getenv("YRBO_HUD_DUMP");
      ws->dump_vblank = d ? static_cast<int32_t>(std::strtol(d, nullptr, 10)) : -1;
      t->ws = ws;
    }
    ws->h = h;
    ws->v = v;
    ws->mode = h < 1.0f ? mode : 0;
    ws->value = value;
    ws->active = 1;
  } else if (ws) {
    ws->h = ws->v = 1.0f;
    ws->mode = 0;
    ws->active = 0;
  }
  return ws;
}

void rqt_frame_end(Rq* rq) {
  RqTex* t = rq->tex;
  if (!t) return;
  RqWidescreen* ws = t->ws;
  if (ws) {
    // Other modes drop the boxes, so a return to mode 2 starts without stale groups. In mode 2 a
    // frame with no elements keeps the groups it had.
    if (ws->mode != 2)
      ws->ncur = ws->nprev = ws->ngroups = 0;
    else if (ws->ncur)
      group_elements(rq, ws);
  }
  t->pos = 0;
  t->resume = -1;
}
