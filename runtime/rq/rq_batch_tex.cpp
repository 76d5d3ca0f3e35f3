// The texture side's pending batch: the primitives of consecutive DRAW records with equal drawing
// state, collected as backend vertices and closed into one draw of the backend.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/rq/rq_batch.h"
#include "runtime/rq/rq_tex_int.h"

namespace {

constexpr uint32_t VTX_WANT = 60000;
constexpr uint32_t PRIM_VERTS_MAX = 6;  // the most one primitive emits
constexpr uint32_t NVP[4] = {1, 2, 3, 2};
constexpr uint64_t ATTR_TME = 0x10, ATTR_FST = 0x100;

uint32_t bits(uint64_t v, int lo, int n) { return static_cast<uint32_t>(v >> lo) & ((1u << n) - 1); }

// The kick tag in force at a vertex of a record: its last tag run starting at or before it, or
// the record's own tag.
RqKickTag tag_at(const Rq* rq, const RqRecHeader* h, uint32_t vert) {
  RqKickTag tag = h->tag;
  if (!h->nruns) return tag;
  const RqTagRun* runs = reinterpret_cast<const RqTagRun*>(rq->rec->runs.data) + h->first_run;
  for (uint32_t i = 0; i < h->nruns && runs[i].vert <= vert; i++) tag = runs[i].tag;
  return tag;
}

// Ranges may pass the end of GS memory, as its addresses wrap.
bool overlaps(uint32_t a, uint32_t b, uint32_t first, uint32_t end) {
  return rqs_ranges_overlap(a, b, first, end) != 0;
}

// The texels along one axis that coordinates between lo and hi can read through the wrap mode,
// [*a, *b) inside [0, size). Point sampling reads floor(c + 1/1024), bilinear filtering that of
// c - 1/2 and the next one. Fragments sample at pixel centres, inside the primitive, so the far
// extreme itself is not reached. False when it cannot be told (the whole axis then).
bool axis_reach(float lo, float hi, bool bilinear, int32_t size, uint32_t mode, int32_t rmin,
                int32_t rmax, int32_t* a, int32_t* b) {
  if (!(lo > -1e6f && hi < 1e6f)) return false;
  const float shift = bilinear ? -0.5f : 0.0f, bias = 1.0f / 1024.0f, inside = 1.0f / 256.0f;
  int32_t c0 = static_cast<int32_t>(std::floor(lo + shift + bias));
  int32_t c1 = static_cast<int32_t>(std::floor(hi + shift + bias - inside)) + (bilinear ? 2 : 1);
  if (c1 <= c0) c1 = c0 + 1;
  switch (mode) {
    case 0:  // repeat: only when nothing wraps
      if (c0 < 0 || c1 > size) return false;
      break;
    case 1:  // clamp
      c0 = std::clamp(c0, 0, size - 1);
      c1 = std::clamp(c1 - 1, 0, size - 1) + 1;
      break;
    case 2:  // region clamp
      if (rmin > rmax) return false;
      c0 = std::clamp(c0, rmin, rmax);
      c1 = std::clamp(c1 - 1, rmin, rmax) + 1;
      if (c1 > size) return false;
      break;
    default:  // region repeat: masks, anywhere
      return false;
  }
  *a = c0;
  *b = c1;
  return true;
}

// The texels the pending batch's vertices can read. Texture coordinates are interpolated between
// the vertices' (divided by Q, all of one sign), so their extremes bound them; snapped 2D layout
// and anisotropic taps reach past that, and then the whole texture counts.
RqTexRect sampled_rect(const RqTex* t, const RqOptions& o, uint32_t count) {
  const uint64_t* k = t->batch.key;
  const uint64_t t0 = k[RQK_TEX0], cl = k[RQK_CLAMP];
  const uint32_t tw = bits(t0, 26, 4), th = bits(t0, 30, 4);
  const int32_t w = 1 << (tw > 10 ? 10 : tw), h = 1 << (th > 10 ? 10 : th);
  RqTexRect r{0, 0, w, h};
  if (t->batch.scale_kind > 1 || o.tex_sample > 1) return r;
  const bool fst = (k[RQK_ATTR] & ATTR_FST) != 0;
  const bool bilinear = bits(k[RQK_TEX1], 5, 1) || o.tex_filter == 2;
  float u_lo = 1e30f, u_hi = -1e30f, v_lo = 1e30f, v_hi = -1e30f;
  bool pos = false, neg = false;
  for (uint32_t i = 0; i < count; i++) {
    const RqGpuVert& v = t->vtx[i];
    float u = v.s, vv = v.t;
    if (!fst) {
      if (!(v.q > 0.0f)) neg = true;
      if (!(v.q < 0.0f)) pos = true;
      u = v.s / v.q * static_cast<float>(w);
      vv = v.t / v.q * static_cast<float>(h);
    }
    u_lo = std::min(u_lo, u);
    u_hi = std::max(u_hi, u);
    v_lo = std::min(v_lo, vv);
    v_hi = std::max(v_hi, vv);
  }
  if (pos && neg) return r;
  int32_t a, b;
  if (axis_reach(u_lo, u_hi, bilinear, w, bits(cl, 0, 2), static_cast<int32_t>(bits(cl, 4, 10)),
                 static_cast<int32_t>(bits(cl, 14, 10)), &a, &b)) {
    r.u0 = a;
    r.u1 = b;
  }
  if (axis_reach(v_lo, v_hi, bilinear, h, bits(cl, 2, 2), static_cast<int32_t>(bits(cl, 24, 10)),
                 static_cast<int32_t>(bits(cl, 34, 10)), &a, &b)) {
    r.v0 = a;
    r.v1 = b;
  }
  return r;
}

// Rows [*y0, *y1) of the colour target (or, with `depth`, of the depth target) that the batch
// overwrites whole, in every byte the format holds, whatever they held before: its first six
// vertices are a rectangle of two triangles (a sprite) across the full width, and nothing in the
// batch keeps or reads the old pixels (blending, edge antialiasing, tests that can fail, write
// masks); what the batch draws after it lands on it. Vertices sit 255/512 of a scaled pixel after
// their position, so a rectangle from x0 to x1 lights every sample of the pixels from ceil(x0) to
// floor(x1) - 1.
bool cover_rows(const RqTex* t, uint32_t count, int32_t width, bool depth, int32_t* y0, int32_t* y1) {
  const uint64_t* k = t->batch.key;
  if (count < 6 || t->batch.prim_kind != RQ_PRIM_TRIANGLES) return false;
  if (k[RQK_ATTR] & 0xC0) return false;  // ABE, AA1
  const uint64_t test = k[RQK_TEST];
  if ((test & 1) && bits(test, 1, 3) != 1) return false;  // alpha test other than ALWAYS
  if (test & 0x4000) return false;                        // destination alpha test
  if (rqb_depth_used(k) && (test & 0x10000) && bits(test, 17, 2) != 1) return false;
  if (depth) {
    // Every pixel's depth is written: the test passes always and nothing masks the write.
    if (!rqb_depth_used(k) || (k[RQK_ZBUF] >> 32 & 1)) return false;
  } else {
    const uint32_t fbmsk = static_cast<uint32_t>(k[RQK_FRAME] >> 32);
    if (fbmsk & (psm_bytes(bits(k[RQK_FRAME], 24, 6)) == 1 ? 0xFFFFFFu : 0xFFFFFFFFu)) return false;
  }
  const RqGpuVert* v = t->vtx;
  const float a = v[0].x, b = v[0].y, c = v[1].x, d = v[2].y;
  const bool rect = v[1].y == b && v[2].x == a && v[3].x == c && v[3].y == b && v[4].x == c &&
                    v[4].y == d && v[5].x == a && v[5].y == d;
  if (!rect) return false;
  const float x0 = a < c ? a : c, x1 = a < c ? c : a;
  const float ya = b < d ? b : d, yb = b < d ? d : b;
  const uint64_t sc = k[RQK_SCISSOR];
  if (!(x0 <= 0.0f && x1 >= static_cast<float>(width)) || bits(sc, 0, 11) != 0 ||
      static_cast<int32_t>(bits(sc, 16, 11)) < width - 1 || !(ya > -4096.0f && yb < 4096.0f))
    return false;
  int32_t r0 = static_cast<int32_t>(std::ceil(ya)), r1 = static_cast<int32_t>(std::floor(yb));
  const int32_t s0 = static_cast<int32_t>(bits(sc, 32, 11)), s1 = static_cast<int32_t>(bits(sc, 48, 11)) + 1;
  if (r0 < s0) r0 = s0;
  if (r1 > s1) r1 = s1;
  if (r0 < 0) r0 = 0;
  *y0 = r0;
  *y1 = r1;
  return r0 < r1;
}

}  // namespace

void do_draw(Rq* rq, const RqRecHeader* h, const uint64_t* fields, const RqVert* verts, uint32_t p0) {
  RqTex* t = rq->tex;
  const uint32_t cls = h->cls;
  if (cls > RQ_CLS_SPRITE) return;
  const uint32_t nvp = NVP[cls];
  const uint32_t nprim = static_cast<uint32_t>(fields[RQK_WORDS]);
  const RqOptions& o = rq->opt;

  RqBatchState st{};
  std::memcpy(st.key, fields, sizeof st.key);
  const bool tme = st.key[RQK_ATTR] & ATTR_TME;
  st.clut_gen = tme ? t->clut_gen : 0;
  st.prim_kind = rqb_prim_kind(cls, t->scale);
  const RqKickTag tag0 = tag_at(rq, h, p0 * nvp);
  st.scale_kind = rqb_scale_kind(&o, t->scale, &tag0, cls);
  st.sprite_filter = cls == RQ_CLS_SPRITE && (o.tex_filter == 2 || o.tex_sample != 0);
  const int32_t move = o.post_fix ? rqb_post_fix(st.key, &tag0, cls) : 0;
  if (t->nvert && std::memcmp(&t->batch, &st, sizeof st) != 0) flush(rq);
  t->batch = st;

  const uint32_t fst = (st.key[RQK_ATTR] & ATTR_FST) != 0;
  const RqRecList* list = rq->rec;
  const bool repro = o.reproject && list->reproject &&
                     list->repro.used / 8 >= static_cast<uint64_t>(h->first_vert) + h->nverts;
  for (uint32_t p = p0; p < nprim; p++) {
    if (o.layout_2d) {
      const RqKickTag tag = tag_at(rq, h, p * nvp);
      const uint32_t sk = rqb_scale_kind(&o, t->scale, &tag, cls);
      if (sk != t->batch.scale_kind) {
        flush(rq);
        t->batch.scale_kind = sk;
      }
    }
    if (t->nvert && t->nvert + PRIM_VERTS_MAX > t->vtx_cap) flush(rq);
    if (!t->nvert) {
      t->vtx = rq->be->vtx_alloc(rq->be_state, VTX_WANT, &t->vtx_first, &t->vtx_cap);
      t->bb_min_x = t->bb_min_y = 1e9f;
      t->bb_max_x = t->bb_max_y = -1e9f;
      if (!t->vtx || t->vtx_cap < PRIM_VERTS_MAX) return;
    }
    RqVert pv[3];
    std::memcpy(pv, verts + p * nvp, nvp * sizeof(RqVert));
    if (move) rqb_post_move(pv);
    if (t->ws && t->ws->active) ws_place(rq, h, fields, tag_at(rq, h, p * nvp), verts + p * nvp, nvp);
    const RqXform xf{t->wx_on, t->wx_anchor, t->wx_scale, t->wy_on, t->wy_anchor, t->wy_scale};
    const RqVtxOut out{t->vtx, &t->nvert, &t->bb_min_x, &xf};
    const float* rp = repro && cls == RQ_CLS_TRI
                          ? reinterpret_cast<const float*>(list->repro.data) + 2 * (h->first_vert + p * nvp)
                          : nullptr;
    rqb_emit(out, cls, t->scale, fst, pv, rp);
    t->wx_on = t->wy_on = 0;
    t->n.prims++;
  }
}

int32_t pending_overlaps(Rq* rq, uint32_t first, uint32_t end) {
  const RqTex* t = rq->tex;
  if (!t->nvert) return 0;
  const uint64_t* k = t->batch.key;
  const int32_t rows = static_cast<int32_t>(t->bb_max_y) + 2;
  const uint32_t fbw = bits(k[RQK_FRAME], 16, 6);
  uint32_t a = 0, b = 0;
  rqs_block_range(bits(k[RQK_FRAME], 0, 9) * 32, fbw, bits(k[RQK_FRAME], 24, 6), 0, rows, 0, &a, &b);
  if (overlaps(a, b, first, end)) return 1;
  rqs_block_range(bits(k[RQK_ZBUF], 0, 9) * 32, fbw, bits(k[RQK_ZBUF], 24, 4) | 0x30, 0, rows, 0, &a, &b);
  if (overlaps(a, b, first, end)) return 1;
  if (k[RQK_ATTR] & ATTR_TME) {
    const uint64_t t0 = k[RQK_TEX0];
    const uint32_t tw = bits(t0, 26, 4), th = bits(t0, 30, 4);
    rqs_block_range(bits(t0, 0, 14), bits(t0, 14, 6), bits(t0, 20, 6), 0, 1 << (th > 10 ? 10 : th),
                    1 << (tw > 10 ? 10 : tw), &a, &b);
    if (overlaps(a, b, first, end)) return 1;
  }
  return 0;
}

void flush(Rq* rq) {
  RqTex* t = rq->tex;
  if (!t->nvert) return;
  // Taken first: surface and texture work below may ask for a flush again.
  const uint32_t count = t->nvert;
  t->nvert = 0;
  t->n.flushes++;
  const uint64_t* k = t->batch.key;
  const float bb[4] = {t->bb_min_x, t->bb_min_y, t->bb_max_x, t->bb_max_y};
  int32_t y0 = 0, y1 = 0;
  if (!rqb_rows(k, bb, &y0, &y1)) return;
  uint32_t ch[4];
  rqb_channels(k, ch);
  const uint32_t psm = bits(k[RQK_FRAME], 24, 6), fbw = bits(k[RQK_FRAME], 16, 6);
  const uint32_t zpsm = bits(k[RQK_ZBUF], 24, 4) | 0x30;
  Surface* cs = (ch[0] | ch[1] | ch[2] | ch[3])
                    ? surf_get(rq, bits(k[RQK_FRAME], 0, 9) * 32, fbw, psm, 0)
                    : nullptr;
  Surface* ds = rqb_depth_used(k) ? surf_get(rq, bits(k[RQK_ZBUF], 0, 9) * 32, fbw, zpsm, 1) : nullptr;
  if (!cs && !ds) return;
  const bool tme = k[RQK_ATTR] & ATTR_TME;
  RqTexUse tu{};
  if (tme) {
    const RqTexRect need = sampled_rect(t, rq->opt, count);
    tex_lookup(rq, k[RQK_TEX0], cs, &tu, &need);
  }
  if (cs) {
    int32_t c0 = 0, c1 = 0;
    if (!cover_rows(t, count, cs->width, false, &c0, &c1)) c0 = c1 = 0;
    prepare_target(rq, cs, y0, y1, (ch[3] && psm_bytes(psm) != 1) ? 3 : 1, c0, c1);
  }
  if (ds) {
    int32_t c0 = 0, c1 = 0;
    if (!cover_rows(t, count, ds->width, true, &c0, &c1)) c0 = c1 = 0;
    if (c0 < c1 && cs) {
      // A frame buffer in the depth buffer's memory: its pixels just drawn are not dead.
      uint32_t a0, a1, b0, b1;
      rqs_block_range(cs->base, cs->fbw, cs->psm, y0, y1, 0, &a0, &a1);
      rqs_block_range(ds->base, ds->fbw, ds->psm, y0, y1, 0, &b0, &b1);
      if (overlaps(a0, a1, b0, b1)) c0 = c1 = 0;
    }
    prepare_target(rq, ds, y0, y1, psm_bytes(zpsm), c0, c1);
  }
  const Surface* size = cs ? cs : ds;
  RqBatch b;
  rqb_fill(&b, k, t->batch.prim_kind, t->batch.scale_kind, t->batch.sprite_filter, &rq->opt,
           cs ? cs->target : 0, ds ? ds->target : 0, size->width, size->height, tme ? &tu : nullptr,
           t->vtx_first, count);
  rq->be->draw(rq->be_state, &b);
  if (cs) t->surf_serial[cs - t->surf]++;
  t->n.draws++;
}
