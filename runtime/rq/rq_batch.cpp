// Primitive batches, the parts that depend only on a DRAW record's key and vertices: primitive and
// scale kinds, the post-processing fix-ups, vertex emission per class, the rows a batch touches and
// the batch record handed to the backend's draw slot.
#include "runtime/rq/rq_batch.h"

#include <bit>

#include "runtime/rq/rq.h"
#include "runtime/rq/rq_rec.h"
#include "runtime/rq/rq_tag.h"
#include "runtime/rq/rq_tex_int.h"

namespace {

// The shift comes before the cut to 32 bits, so a field may start anywhere in the 64-bit word; n
// must stay below 32, since 1u << 32 is undefined.
uint32_t bits(uint64_t v, int lo, int n) { return static_cast<uint32_t>(v >> lo) & ((1u << n) - 1); }

constexpr uint64_t ATTR_IIP = 0x8, ATTR_TME = 0x10, ATTR_FGE = 0x20, ATTR_ABE = 0x40, ATTR_FST = 0x100;

// Texture coordinates of a vertex: texels with FST, else S, T, Q as recorded.
void coords(const RqVert& v, uint32_t fst, float* s, float* t, float* q) {
  // U and V count sixteenths of a texel, so u = 24 gives 1.5; Q = 1 makes a later division by Q
  // harmless. S, T and Q are stored as raw float bits and must be reinterpreted, not converted.
  if (fst) {
    *s = static_cast<float>(v.u) / 16.0f;
    *t = static_cast<float>(v.v) / 16.0f;
    *q = 1.0f;
  } else {
    *s = std::bit_cast<float>(v.s);
    *t = std::bit_cast<float>(v.t);
    *q = std::bit_cast<float>(v.q);
  }
}

RqVert at(const RqVert& v, int32_t x, int32_t y) {
  RqVert p = v;
  p.x = x;
  p.y = y;
  return p;
}

}  // namespace

uint32_t rqb_prim_kind(uint32_t cls, uint32_t scale) {
  if (cls == RQ_CLS_POINT) return RQ_PRIM_POINTS;
  // This must agree with rqb_emit, which turns a line into two vertices below scale 2 and into six
  // from there on; a mismatch would make the backend read the vertex range as the wrong primitive.
  if (cls == RQ_CLS_LINE && scale < 2) return RQ_PRIM_LINES;
  return RQ_PRIM_TRIANGLES;
}

uint32_t rqb_scale_kind(const RqOptions* o, uint32_t scale, const RqKickTag* tag, uint32_t cls) {
  if (!o->layout_2d || scale < 2) return 0;
  switch (tag->kind) {
    case RQ_TAG_SPRITE2D:
    case RQ_TAG_HUD:
    case RQ_TAG_TEXT:
      return scale;
    case RQ_TAG_MENU:
      // Within a menu kick only sprites snap; other classes keep their exact positions.
      return cls == RQ_CLS_SPRITE ? scale : 0;
    default:
      return 0;
  }
}

// do_draw calls this on its own copy of the key before comparing it with the pending batch, so a
// rewritten ALPHA word also decides whether the batch is flushed.
int32_t rqb_post_fix(uint64_t key[RQK_WORDS], const RqKickTag* tag, uint32_t cls) {
  if (!(key[RQK_ATTR] & ATTR_ABE) || tag->kind != RQ_TAG_POST) return 0;
  if ((tag->detail >= 256 && tag->id == 5 && tag->group == 0) ||
      (tag->detail == 3 && tag->id == 0 && tag->group == 0)) {
    // A = B = D = Cd, C kept: the blend leaves the colour as it is.
    const uint64_t low = key[RQK_ALPHA] & 0xFF;
    // 0x45 sets the selectors A, B and D to 1 (Cd), and 0x30 keeps C: a low byte of 0x68 becomes
    // 0x65. As A equals B, the product is zero whatever C holds, and only D remains. FIX in the
    // upper word survives.
    key[RQK_ALPHA] = (key[RQK_ALPHA] & ~0xFFull) | (low & 0x30) | 0x45;
    return 0;
  }
  if (tag->detail == 0 && tag->id == 0x1180 && tag->group == 9 && cls == RQ_CLS_SPRITE &&
      (key[RQK_ATTR] & ATTR_TME) && bits(key[RQK_TEX0], 0, 14) == 0x1180) {
    // A plain copy: Cs x 1.0 + Cd - Cd x 1.0.
    key[RQK_ALPHA] = 0x64 | (0x80ull << 32);
    // Only FST sprites carry U and V in texels, the unit rqb_post_move compares with positions;
    // with S, T, Q the blend is still rewritten but nothing moves.
    return (key[RQK_ATTR] & ATTR_FST) ? 1 : 0;
  }
  return 0;
}

// Positions and texels both count sixteenths, so 8 is half a pixel. With u = 648 and x = 600, dx
// is 40 and x becomes 640. Both vertices shift by the first one's distance, which keeps the
// sprite's size, and U and V stay as they are.
void rqb_post_move(RqVert v[2]) {
  const int32_t dx = static_cast<int32_t>(v[0].u) - v[0].x - 8;
  const int32_t dy = static_cast<int32_t>(v[0].v) - v[0].y - 8;
  for (int i = 0; i < 2; i++) {
    v[i].x += dx;
    v[i].y += dy;
  }
}

// There is no capacity check here: the caller must have room for the whole primitive, which
// do_draw ensures by flushing when fewer than six vertices are left.
void rqb_put(const RqVtxOut& out, const RqVert& pos, const RqVert& attr, float s, float t, float q,
             const float* offset) {
  float x = static_cast<float>(pos.x) / 16.0f, y = static_cast<float>(pos.y) / 16.0f;
  if (offset) {
    x += offset[0];
    y += offset[1];
  }
  // The anchor stays in place and distances from it are scaled: anchor 320, scale 0.75 and x = 400
  // give 380. The offset was added earlier, so it is scaled too.
  if (out.xf && out.xf->x_on) x = out.xf->x_anchor + (x - out.xf->x_anchor) * out.xf->x_scale;
  if (out.xf && out.xf->y_on) y = out.xf->y_anchor + (y - out.xf->y_anchor) * out.xf->y_scale;
  RqGpuVert& g = out.v[(*out.n)++];
  g.x = x;
  g.y = y;
  g.z = attr.z;
  g.s = s;
  g.t = t;
  g.q = q;
  g.r = attr.r;
  g.g = attr.g;
  g.b = attr.b;
  g.a = attr.a;
  g.fog = static_cast<float>(attr.f);
  // The box grows from final positions, after offset and transform, because rqb_rows later derives
  // the touched rows from it. It must start inverted (do_draw uses 1e9 and -1e9) for the first
  // vertex to set all four sides.
  if (x < out.bb[0]) out.bb[0] = x;
  if (y < out.bb[1]) out.bb[1] = y;
  if (x > out.bb[2]) out.bb[2] = x;
  if (y > out.bb[3]) out.bb[3] = y;
}

void rqb_emit(const RqVtxOut& out, uint32_t cls, uint32_t scale, uint32_t fst, const RqVert* v,
              const float* repro) {
  float s0, t0, q0, s1, t1, q1;
  switch (cls) {
    case RQ_CLS_POINT:
      coords(v[0], fst, &s0, &t0, &q0);
      rqb_put(out, v[0], v[0], s0, t0, q0, nullptr);
      return;
    case RQ_CLS_LINE: {
      coords(v[0], fst, &s0, &t0, &q0);
      coords(v[1], fst, &s1, &t1, &q1);
      if (scale < 2) {
        rqb_put(out, v[0], v[0], s0, t0, q0, nullptr);
        rqb_put(out, v[1], v[1], s1, t1, q1, nullptr);
        return;
      }
      // A quad one GS pixel wide across the line's longer axis.
      const int32_t x0 = v[0].x, y0 = v[0].y, x1 = v[1].x, y1 = v[1].y;
      const int32_t dx0 = x0 - x1 < 0 ? x1 - x0 : x0 - x1, dy0 = y0 - y1 < 0 ? y1 - y0 : y0 - y1;
      // A line from (0, 0) to (160, 32) is longer in X, so it widens in Y by 8 sixteenths to each
      // side, one pixel in total. Equal lengths also widen in Y.
      const bool wide_x = dx0 < dy0;
      const int32_t wx = wide_x ? 8 : 0, wy = wide_x ? 0 : 8;
      const RqVert p0m = at(v[0], x0 - wx, y0 - wy), p0p = at(v[0], x0 + wx, y0 + wy);
      const RqVert p1p = at(v[1], x1 + wx, y1 + wy), p1m = at(v[1], x1 - wx, y1 - wy);
      // Two triangles share the diagonal from p0m to p1p. Both corners of an end carry that end's
      // attributes, so colour and texture vary only along the line.
      rqb_put(out, p0m, v[0], s0, t0, q0, nullptr);
      rqb_put(out, p0p, v[0], s0, t0, q0, nullptr);
      rqb_put(out, p1p, v[1], s1, t1, q1, nullptr);
      rqb_put(out, p0m, v[0], s0, t0, q0, nullptr);
      rqb_put(out, p1p, v[1], s1, t1, q1, nullptr);
      rqb_put(out, p1m, v[1], s1, t1, q1, nullptr);
      return;
    }
    case RQ_CLS_TRI:
      for (int i = 0; i < 3; i++) {
        coords(v[i], fst, &s0, &t0, &q0);
        rqb_put(out, v[i], v[i], s0, t0, q0, repro ? repro + 2 * i : nullptr);
      }
      return;
    case RQ_CLS_SPRITE: {
      coords(v[0], fst, &s0, &t0, &q0);
      coords(v[1], fst, &s1, &t1, &q1);
      const int32_t x0 = v[0].x, y0 = v[0].y, x1 = v[1].x, y1 = v[1].y;
      // The corners run (x0, y0), (x1, y0), (x0, y1), then (x1, y0), (x1, y1), (x0, y1).
      // cover_rows in the pending-batch code recognises a full-width rectangle by exactly this
      // order, so changing it would stop that detection.
      const int32_t cx[6] = {x0, x1, x0, x1, x1, x0}, cy[6] = {y0, y0, y1, y0, y1, y1};
      const float cs[6] = {s0, s1, s0, s1, s1, s0}, ct[6] = {t0, t0, t1, t0, t1, t1};
      // Colour, Z, fog and Q come from the second vertex for all six corners, which makes the
      // sprite flat; only position, S and T differ between corners.
      for (int i = 0; i < 6; i++) rqb_put(out, at(v[1], cx[i], cy[i]), v[1], cs[i], ct[i], q1, nullptr);
      return;
    }
    default:
      return;
  }
}

int32_t rqb_rows(const uint64_t key[RQK_WORDS], const float bb[4], int32_t* y0, int32_t* y1) {
  const uint64_t sc = key[RQK_SCISSOR];
  const int32_t scax0 = static_cast<int32_t>(bits(sc, 0, 11)), scax1 = static_cast<int32_t>(bits(sc, 16, 11));
  const int32_t scay0 = static_cast<int32_t>(bits(sc, 32, 11)), scay1 = static_cast<int32_t>(bits(sc, 48, 11));
  // The casts cut toward zero, and the margins make up for the lost fractions: a box from 10.5 to
  // 20.25 gives rows [9, 22) before the scissor, whose inclusive last row becomes an exclusive
  // end.
  const int32_t lo = static_cast<int32_t>(bb[1]) - 1, hi = static_cast<int32_t>(bb[3]) + 2;
  *y0 = scay0 > lo ? scay0 : lo;
  *y1 = hi < scay1 + 1 ? hi : scay1 + 1;
  const uint64_t test = key[RQK_TEST];
  const bool never = (test & 0x10000) && bits(test, 17, 2) == 0;
  return *y1 > *y0 && scax1 >= scax0 && !never;
}

void rqb_channels(const uint64_t key[RQK_WORDS], uint32_t out[4]) {
  const uint32_t fbmsk = static_cast<uint32_t>(key[RQK_FRAME] >> 32);
  const uint32_t psm = bits(key[RQK_FRAME], 24, 6);
  // A set FBMSK bit protects that bit, so a channel is off only when its whole byte is masked:
  // 0x0000FF0F still writes red in part, drops green and writes blue.
  for (int i = 0; i < 3; i++) out[i] = ((fbmsk >> (8 * i)) & 0xFF) != 0xFF;
  // The 16-bit formats hold alpha in one bit, so only mask bit 31 decides. The 24-bit formats 0x01
  // and 0x31 have no alpha to write.
  const bool c16 = psm == 0x02 || psm == 0x0A || psm == 0x32 || psm == 0x3A;
  if (c16)
    out[3] = !(fbmsk & 0x80000000u);
  else
    out[3] = psm != 0x01 && psm != 0x31 && fbmsk < 0xFF000000u;
}

int32_t rqb_depth_used(const uint64_t key[RQK_WORDS]) {
  const uint64_t test = key[RQK_TEST];
  if (!(test & 0x10000)) return 0;
  // ZTST 2 and 3 compare with stored depth, so they need the target even when ZMSK blocks writes;
  // the other two modes need it only for writing.
  return bits(test, 17, 2) >= 2 || !(key[RQK_ZBUF] >> 32 & 1);
}

void rqb_fill(RqBatch* b, const uint64_t key[RQK_WORDS], uint32_t prim_kind, uint32_t scale_kind,
              uint32_t sprite_filter, const RqOptions* o, int32_t color, int32_t depth, int32_t width,
              int32_t height, const RqTexUse* tex, uint32_t first, uint32_t count) {
  *b = RqBatch{};
  const uint64_t attr = key[RQK_ATTR], sc = key[RQK_SCISSOR], test = key[RQK_TEST];
  b->color = color;
  b->depth = depth;
  b->width = width;
  b->height = height;
  b->scax0 = static_cast<int32_t>(bits(sc, 0, 11));
  b->scax1 = static_cast<int32_t>(bits(sc, 16, 11));
  b->scay0 = static_cast<int32_t>(bits(sc, 32, 11));
  b->scay1 = static_cast<int32_t>(bits(sc, 48, 11));
  b->prim = prim_kind;
  b->first = first;
  b->count = count;
  b->tme = (attr & ATTR_TME) != 0;
  b->fst = (attr & ATTR_FST) != 0;
  b->iip = (attr & ATTR_IIP) != 0;
  b->fge = (attr & ATTR_FGE) != 0;
  if (b->tme && tex) {
    const uint64_t t0 = key[RQK_TEX0], cl = key[RQK_CLAMP], ta = key[RQK_TEXA];
    b->tex = tex->tex;
    b->live = tex->live;
    b->amode = tex->amode;
    b->tex_w = static_cast<uint32_t>(tex->width);
    b->tex_h = static_cast<uint32_t>(tex->height);
    b->texel_scale = tex->scale;
    b->tfx = bits(t0, 35, 2);
    b->tcc = bits(t0, 34, 1);
    const uint32_t tw = bits(t0, 26, 4), th = bits(t0, 30, 4);
    // Sizes are capped at 1024 texels, the same cap sampled_rect applies when it works out which
    // texels are needed.
    b->tw = 1u << (tw > 10 ? 10 : tw);
    b->th = 1u << (th > 10 ? 10 : th);
    b->wms = bits(cl, 0, 2);
    b->wmt = bits(cl, 2, 2);
    b->minu = bits(cl, 4, 10);
    b->maxu = bits(cl, 14, 10);
    b->minv = bits(cl, 24, 10);
    b->maxv = bits(cl, 34, 10);
    b->ta0 = bits(ta, 0, 8);
    b->aem = bits(ta, 15, 1);
    b->ta1 = bits(ta, 32, 8);
    b->bilinear = bits(key[RQK_TEX1], 5, 1);
    // The filter options leave live render targets with the filter TEX1 asks for. The tap limit
    // below depends on the final bilinear value, so it has to be set after both overrides.
    if (!tex->live && o->tex_filter == 1) b->bilinear = 0;
    if (!tex->live && o->tex_filter == 2 && !sprite_filter) b->bilinear = 1;
    if (b->bilinear && !tex->live && prim_kind == RQ_PRIM_TRIANGLES && !sprite_filter)
      b->sample = static_cast<uint32_t>(o->tex_sample);
  }
  b->fogcol = static_cast<uint32_t>(key[RQK_FOGCOL]);
  b->abe = (attr & ATTR_ABE) != 0;
  const uint64_t al = key[RQK_ALPHA];
  b->a = bits(al, 0, 2);
  b->b = bits(al, 2, 2);
  b->c = bits(al, 4, 2);
  b->d = bits(al, 6, 2);
  b->fix = bits(al, 32, 8);
  b->fba = key[RQK_FBA] & 1;
  b->atst = bits(test, 1, 3);
  // A test that passes everything counts as off, so the backend sees ate = 0 for ATST 1.
  b->ate = (test & 1) && b->atst != 1;
  b->aref = bits(test, 4, 8);
  b->afail = bits(test, 12, 2);
  b->zte = bits(test, 16, 1);
  b->ztst = b->zte ? bits(test, 17, 2) : 1;
  b->zmsk = bits(key[RQK_ZBUF], 32, 1);
  const uint32_t zpsm = bits(key[RQK_ZBUF], 24, 4);
  // The depth mask follows the Z format: 32 bits for 0, 24 bits for 1 and 16 bits for the rest.
  b->zmax = zpsm == 0 ? 0xFFFFFFFFu : (zpsm == 1 ? 0xFFFFFFu : 0xFFFFu);
  uint32_t ch[4];
  rqb_channels(key, ch);
  b->wr = ch[0];
  b->wg = ch[1];
  b->wb = ch[2];
  b->wa = ch[3];
  b->scale_kind = scale_kind;
}
