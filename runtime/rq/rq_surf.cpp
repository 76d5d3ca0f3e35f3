// Render surfaces: GS frame and depth buffers drawn on the GPU, kept coherent with GS memory band
// by band. GPU-dirty bands are downloaded before GS memory is read or partly written there; stale
// bands are uploaded before the GPU draws into or samples them.
#include <cstdlib>
#include <cstring>

#include "runtime/rq/rq_tex_int.h"

namespace {

constexpr uint64_t ALL_BANDS = ~0ull;

const RqBackend& be(Rq* rq) { return *rq->be; }

uint64_t band_span(uint32_t b0, uint32_t b1) {
  if (b1 > 64) b1 = 64;
  if (b0 >= b1) return 0;
  const uint64_t hi = b1 == 64 ? ALL_BANDS : (1ull << b1) - 1;
  return hi & ~((1ull << b0) - 1);
}

// Calls f(b0, b1) for every run of consecutive set bands.
template <class F>
void each_run(uint64_t bands, F&& f) {
  uint32_t b = 0;
  while (bands) {
    const uint32_t b0 = static_cast<uint32_t>(__builtin_ctzll(bands));
    const uint64_t shifted = bands >> b0;
    const uint32_t len = ~shifted ? static_cast<uint32_t>(__builtin_ctzll(~shifted)) : 64 - b0;
    b = b0 + len;
    f(b0, b);
    bands = b >= 64 ? 0 : bands & ~((1ull << b) - 1);
  }
}

// The band formula for one unwrapped block range.
uint64_t bands_linear(const Surface* s, int64_t first, int64_t end) {
  const int64_t base = s->base;
  if (end <= 0 || base >= end || s->used_height <= 0) return 0;
  const int64_t stride = s->fbw ? s->fbw : 1;
  const int64_t fb = (first > base ? (first - base) / 32 : 0) / stride;
  int64_t eb = (static_cast<int64_t>(s->fbw) + (end - base + 31) / 32 - (s->fbw ? 1 : 0)) / stride;
  if (eb > 64) eb = 64;
  const int32_t ph = surf_band_rows(s);
  int64_t live = (s->used_height + ph - 1) / ph;
  if (live > 64) live = 64;
  if (eb > live) eb = live;
  if (fb >= eb) return 0;
  return band_span(static_cast<uint32_t>(fb), static_cast<uint32_t>(eb));
}

void pack16(uint32_t* px, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const uint32_t c = px[i];
    px[i] = ((c >> 3) & 0x1F) | ((c >> 6) & 0x3E0) | ((c >> 9) & 0x7C00) | ((c >> 16) & 0x8000);
  }
}

bool is16_colour(const Surface* s) { return !s->depth && rqs_bits(s->psm) == 16; }
bool is24(const Surface* s) { return psm_bytes(s->psm) == 1; }

void drop_dirty(RqTex* t, Surface* s, uint64_t bands) {
  s->gpu_dirty &= ~bands;
  if (!s->gpu_dirty) s->alpha_dirty = 0;
  t->epoch++;
}

// Band range of rows [y0, y1) of a surface; the bands run from first to end - 1.
void rows_to_bands(const Surface* s, int32_t y0, int32_t y1, uint32_t* first, uint32_t* end) {
  const int32_t ph = surf_band_rows(s);
  if (y0 < 0) y0 = 0;
  int32_t e = y1 > 0 ? (y1 + ph - 1) / ph : 0;
  if (e > 64) e = 64;
  *first = static_cast<uint32_t>(y0 / ph);
  *end = static_cast<uint32_t>(e);
}

}  // namespace

const char* why_name(uint32_t why) {
  static const char* const names[RQT_NWHY] = {"other",    "tex",  "clut", "upload",
                                              "copy", "readback", "draw", "display"};
  return why < RQT_NWHY ? names[why] : "other";
}

int32_t surf_band_rows(const Surface* s) { return rqs_bits(s->psm) == 32 ? 32 : 64; }

int32_t surf_row_width(const Surface* s) {
  const int32_t w = s->fbw ? static_cast<int32_t>(s->fbw) * 64 : 64;
  return w < s->width ? w : s->width;
}

bool surf_exact_alias(const Surface* a, const Surface* b) {
  return a->base == b->base && a->fbw == b->fbw && rqs_layout(a->psm) == rqs_layout(b->psm);
}

uint64_t surf_bands(const Surface* s, uint32_t first, uint32_t end) {
  if (end <= first) return 0;
  // A range may pass the end of memory and a surface may too: look at the range as it is and
  // moved by one wrap either way.
  uint64_t bands = 0;
  for (int64_t k = -1; k <= 1; k++)
    bands |= bands_linear(s, static_cast<int64_t>(first) + k * RQS_BLOCKS,
                          static_cast<int64_t>(end) + k * RQS_BLOCKS);
  return bands;
}

void rqt_stamp(RqTex* t, uint32_t first, uint32_t end, uint32_t lanes) {
  const uint32_t gen = ++t->write_gen;
  if (end <= first) return;
  uint32_t nblocks = end - first;
  if (nblocks > RQS_BLOCKS) nblocks = RQS_BLOCKS;
  const uint32_t p0 = first / 32;
  uint32_t npages = (first + nblocks + 31) / 32 - p0;
  if (npages > RQS_PAGES) npages = RQS_PAGES;
  for (uint32_t set = 0; set < 2; set++) {
    if (!(lanes & (1u << set))) continue;
    for (uint32_t i = 0; i < npages; i++) t->page_stamp[set][(p0 + i) % RQS_PAGES] = gen;
    for (uint32_t i = 0; i < nblocks; i++) t->block_stamp[set][(first + i) % RQS_BLOCKS] = gen;
  }
}

Surface* surf_get(Rq* rq, uint32_t base, uint32_t fbw, uint32_t psm, uint32_t depth) {
  RqTex* t = rq->tex;
  const uint32_t layout = rqs_layout(psm);
  Surface* s = nullptr;
  for (Surface& c : t->surf)
    if (c.valid && c.base == base && c.depth == depth && c.fbw == fbw &&
        rqs_layout(c.psm) == layout) {
      s = &c;
      break;
    }
  if (!s) {
    for (Surface& c : t->surf)
      if (!c.valid) {
        s = &c;
        break;
      }
    if (!s) {
      s = &t->surf[0];
      for (Surface& c : t->surf)
        if (c.use < s->use) s = &c;
      surf_download(rq, s, ALL_BANDS);
      be(rq).target_destroy(rq->be_state, s->target);
      std::memset(s, 0, sizeof *s);
      t->epoch++;
    }
    s->valid = 1;
    s->depth = depth;
    s->base = base;
    s->fbw = fbw;
    s->psm = psm;
    const int32_t w = fbw ? static_cast<int32_t>(fbw) * 64 : 64;
    s->width = w < RQT_SURF_MAX_W ? w : RQT_SURF_MAX_W;
    s->height = RQT_SURF_H;
    s->used_height = 0;
    s->stale = ALL_BANDS;
    s->target = be(rq).target_create(rq->be_state, static_cast<int32_t>(depth), s->width, s->height);
    t->surf_serial[s - t->surf]++;
  }
  s->psm = psm;
  s->use = ++t->use_clock;
  return s;
}

namespace {

// The GPU's pixels of the bands into GS memory, as they are.
void download_bands(Rq* rq, Surface* s, uint64_t bands) {
  RqTex* t = rq->tex;
  if (!bands) return;
  drop_dirty(t, s, bands);
  t->n.surf_down++;
  t->dl_why[t->why < RQT_NWHY ? t->why : 0]++;
  const int32_t ph = surf_band_rows(s), width = surf_row_width(s);
  each_run(bands, [&](uint32_t b0, uint32_t b1) {
    const int32_t y0 = static_cast<int32_t>(b0) * ph;
    int32_t y1 = static_cast<int32_t>(b1) * ph;
    if (y1 > s->used_height) y1 = s->used_height;
    if (y1 > s->height) y1 = s->height;
    if (y0 >= y1) return;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(y1 - y0);
    const uint64_t t0 = rq_clock_ns();
    be(rq).target_download(rq->be_state, s->target, y0, y1, width, t->pixels);
    t->dl_ns += rq_clock_ns() - t0;
    t->dl_px += n;
    if (is16_colour(s)) pack16(t->pixels, n);
    rqs_write_rect(t->mem, s->psm, s->base, s->fbw, 0, y0, width, y1 - y0, t->pixels, width,
                   nullptr, nullptr);
  });
}

// Blocks [first, end) of band b of a surface: one page row, contiguous in memory.
void band_blocks(const Surface* s, uint32_t b, uint32_t* first, uint32_t* end) {
  const uint32_t stride = (s->fbw ? s->fbw : 1) * 32;
  *first = s->base + b * stride;
  *end = *first + stride;
}

}  // namespace

void surf_download(Rq* rq, Surface* s, uint64_t bands) {
  RqTex* t = rq->tex;
  bands &= s->gpu_dirty;
  if (!bands) return;
  // Bands of other surfaces drawn earlier over the same memory go first, and theirs before them.
  uint64_t want[RQT_SURFACES] = {};
  const int si = static_cast<int>(s - t->surf);
  want[si] = bands;
  bool more = false;
  for (bool changed = true; changed;) {
    changed = false;
    for (int x = 0; x < RQT_SURFACES; x++) {
      if (!want[x]) continue;
      const Surface* xs = &t->surf[x];
      const int32_t ph = surf_band_rows(xs);
      for (uint64_t rest = want[x]; rest; rest &= rest - 1) {
        const uint32_t j = static_cast<uint32_t>(__builtin_ctzll(rest));
        uint32_t first = 0, end = 0;
        for (int o = 0; o < RQT_SURFACES; o++) {
          const Surface* os = &t->surf[o];
          if (o == x || !os->valid || !(os->gpu_dirty & ~want[o])) continue;
          if (!end)
            rqs_block_range(xs->base, xs->fbw, xs->psm, static_cast<int32_t>(j) * ph,
                            static_cast<int32_t>(j + 1) * ph, 0, &first, &end);
          uint64_t ob = surf_bands(os, first, end) & os->gpu_dirty & ~want[o];
          for (; ob; ob &= ob - 1) {
            const uint32_t k = static_cast<uint32_t>(__builtin_ctzll(ob));
            if (os->seq[k] < xs->seq[j]) {
              want[o] |= 1ull << k;
              changed = more = true;
            }
          }
        }
      }
    }
  }
  if (!more) {
    download_bands(rq, s, bands);
    return;
  }
  // Oldest first, one band at a time.
  for (;;) {
    int best = -1;
    uint32_t band = 0;
    for (int x = 0; x < RQT_SURFACES; x++)
      for (uint64_t rest = want[x]; rest; rest &= rest - 1) {
        const uint32_t j = static_cast<uint32_t>(__builtin_ctzll(rest));
        if (best < 0 || t->surf[x].seq[j] < t->surf[best].seq[band]) {
          best = x;
          band = j;
        }
      }
    if (best < 0) break;
    want[best] &= ~(1ull << band);
    download_bands(rq, &t->surf[best], (1ull << band) & t->surf[best].gpu_dirty);
  }
}

void sync_vram(Rq* rq, uint32_t first, uint32_t end, uint32_t lanes,
               bool (*reads)(const void* ctx, uint32_t block), const void* ctx) {
  RqTex* t = rq->tex;
  for (int i = 0; i < RQT_SURFACES; i++) {
    Surface* s = &t->surf[i];
    if (!s->valid || !s->gpu_dirty) continue;
    if (lanes == RQT_LANE_TOP && !s->alpha_dirty) continue;
    uint64_t bands = surf_bands(s, first, end) & s->gpu_dirty;
    if (t->whole_page) bands &= ~t->skip[i];
    if (reads && end <= RQS_BLOCKS) {
      for (uint64_t rest = bands; rest; rest &= rest - 1) {
        const uint32_t k = static_cast<uint32_t>(__builtin_ctzll(rest));
        uint32_t f, e;
        band_blocks(s, k, &f, &e);
        // A band that meets the range only past the end of memory keeps the plain way.
        if (f < first) f = first;
        if (e > end) e = end;
        if (f >= e) continue;
        bool fresh = true;
        for (uint32_t b = f; b < e && fresh; b++)
          fresh = !reads(ctx, b) || t->whole_stamp[b] > s->drawn_gen[k];
        if (fresh) bands &= ~(1ull << k);
      }
    }
    surf_download(rq, s, bands);
  }
}

void surf_whole_written(Rq* rq, uint32_t dbp, uint32_t dbw, uint32_t psm, int32_t x, int32_t y,
                        int32_t w, int32_t h) {
  RqTex* t = rq->tex;
  switch (psm) {
    case PSMCT32: case PSMCT16: case PSMCT16S: case PSMT8: case PSMT4: case PSMZ32: case PSMZ16:
    case PSMZ16S: break;
    default: return;  // some bytes of every pixel kept, or a format read as another
  }
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 2048 || y + h > 2048) return;
  // A buffer narrower than a page puts every page row in one page: only a rectangle inside that
  // page has its blocks where they are looked for below.
  Lay l;
  if (!lay_of(psm, &l)) return;
  if ((l.half_width ? dbw / 2 : dbw) == 0 &&
      (x + w > static_cast<int32_t>(l.page_w) || y + h > static_cast<int32_t>(l.page_h)))
    return;
  uint32_t first, end;
  rqs_block_range(dbp, dbw, psm, y, y + h, x + w, &first, &end);
  if (end > RQS_BLOCKS) return;
  // A generation of its own: an upload that left memory as it was stamped nothing, yet its bytes
  // are newer than a band drawn before it.
  const uint32_t gen = ++t->write_gen;
  for (uint32_t b = first; b < end; b++) {
    int32_t bx, by, bw, bh;
    rqs_block_rect(psm, dbp, dbw, b, &bx, &by, &bw, &bh);
    if (bx >= x && by >= y && bx + bw <= x + w && by + bh <= y + h) t->whole_stamp[b] = gen;
  }
}

void vram_changed(Rq* rq, uint32_t first, uint32_t end, uint32_t psm) {
  RqTex* t = rq->tex;
  if (pending_overlaps(rq, first, end)) flush(rq);
  const uint32_t lanes = psm_bytes(psm);
  for (int i = 0; i < RQT_SURFACES; i++) {
    Surface* s = &t->surf[i];
    if (!s->valid) continue;
    // A write to the top byte cannot touch a 24-bit depth buffer.
    if (s->depth && is24(s) && lanes == RQT_LANE_TOP) continue;
    uint64_t bands = surf_bands(s, first, end);
    if (t->whole_page) bands &= ~t->skip[i];
    if (!bands) continue;
    surf_download(rq, s, bands);
    s->stale |= bands;
    t->epoch++;
  }
  rqt_stamp(t, first, end, lanes);
}

void surf_make_current(Rq* rq, Surface* s, uint64_t bands) {
  RqTex* t = rq->tex;
  bands &= s->stale;
  if (!bands) return;
  const int32_t ph = surf_band_rows(s), width = surf_row_width(s);
  const int32_t lo = __builtin_ctzll(bands), hi = 63 - __builtin_clzll(bands);
  uint32_t first, end;
  rqs_block_range(s->base, s->fbw, s->psm, lo * ph, (hi + 1) * ph, 0, &first, &end);
  // Its own GPU pixels that a later draw into another surface overwrote only in part: memory
  // takes them first, then the newer ones below.
  surf_download(rq, s, bands & s->gpu_dirty);

  Surface* aliases[RQT_SURFACES];
  int naliases = 0;
  uint64_t provided = 0;
  for (Surface& o : t->surf) {
    if (&o == s || !o.valid || !o.gpu_dirty) continue;
    const uint64_t ob = surf_bands(&o, first, end) & o.gpu_dirty;
    if (!ob) continue;
    if (!surf_exact_alias(&o, s) || (ob & o.stale)) {
      // An alias whose bands were partly drawn over since is no whole copy either.
      surf_download(rq, &o, ob);
      continue;
    }
    aliases[naliases++] = &o;
    // A 24-bit depth buffer holds no alpha for a colour view: those bands still come from memory.
    if (!(o.depth && is24(&o) && !s->depth)) provided |= ob & bands;
  }

  auto rows = [&](uint32_t b0, uint32_t b1, int32_t* y0, int32_t* y1) {
    *y0 = static_cast<int32_t>(b0) * ph;
    *y1 = static_cast<int32_t>(b1) * ph;
    if (*y1 > s->height) *y1 = s->height;
    return *y0 < *y1;
  };
  each_run(bands & ~provided, [&](uint32_t b0, uint32_t b1) {
    int32_t y0, y1;
    if (!rows(b0, b1, &y0, &y1)) return;
    t->n.surf_up++;
    t->ul_why[t->why < RQT_NWHY ? t->why : 0]++;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(y1 - y0);
    rqs_read_rect(t->mem, s->psm, s->base, s->fbw, 0, y0, width, y1 - y0, t->pixels, width);
    if (is16_colour(s)) rqt_expand16(t->pixels, n);
    const uint64_t t0 = rq_clock_ns();
    be(rq).target_upload(rq->be_state, s->target, 0, y0, y1, width, t->pixels);
    t->ul_ns += rq_clock_ns() - t0;
    t->ul_px += n;
  });

  t->surf_serial[s - t->surf]++;
  const uint32_t mask = is24(s) ? 0xFFFFFFu : 0xFFFFFFFFu;
  for (int i = 0; i < naliases; i++) {
    Surface* a = aliases[i];
    t->n.gpu_copies++;
    each_run(a->gpu_dirty & bands, [&](uint32_t b0, uint32_t b1) {
      int32_t y0, y1;
      if (!rows(b0, b1, &y0, &y1)) return;
      be(rq).target_copy(rq->be_state, s->target, a->target, y0, y1, width, mask, is24(a) ? 1 : 0);
    });
  }
  s->stale &= ~bands;
  t->epoch++;
}

void prepare_target(Rq* rq, Surface* s, int32_t y0, int32_t y1, uint32_t lanes, int32_t cover_y0,
                    int32_t cover_y1) {
  RqTex* t = rq->tex;
  const uint32_t why = t->why;
  t->why = RQT_WHY_DRAW;
  if (y1 > s->height) {
    if (!t->log_below++) rq_log("rq_tex: draw below row %d clipped", s->height);
    y1 = s->height;
  }
  if (y1 > s->used_height) s->used_height = y1;
  uint32_t fb, eb;
  rows_to_bands(s, y0, y1, &fb, &eb);
  const uint64_t bands = band_span(fb, eb);
  if (s->prep_epoch == t->epoch && !(bands & ~s->prep_bands) && !(lanes & ~s->prep_lanes)) {
    t->why = why;
    return;
  }
  const int32_t ph = surf_band_rows(s);
  // Bands the batch overwrites whole: what they held, here or in other surfaces, is dead.
  uint64_t covered = 0;
  uint32_t cover_first = 0, cover_end = 0;
  if (cover_y1 > s->height) cover_y1 = s->height;
  if (cover_y0 < cover_y1) {
    covered = band_span(static_cast<uint32_t>((cover_y0 + ph - 1) / ph),
                        static_cast<uint32_t>(cover_y1 / ph)) &
              bands;
    if (covered) {
      uint32_t e;
      band_blocks(s, static_cast<uint32_t>(__builtin_ctzll(covered)), &cover_first, &e);
      band_blocks(s, static_cast<uint32_t>(63 - __builtin_clzll(covered)), &e, &cover_end);
      if (cover_end > RQS_BLOCKS) covered = 0;  // the draw wraps memory: the plain way
    }
  }
  const uint32_t cover_lanes = is24(s) ? RQT_LANE_LOW : RQT_LANE_LOW | RQT_LANE_TOP;
  surf_make_current(rq, s, bands & ~covered);
  if (covered & s->stale) {
    s->stale &= ~covered;
    t->epoch++;
  }
  uint32_t first, end;
  rqs_block_range(s->base, s->fbw, s->psm, static_cast<int32_t>(fb) * ph,
                  static_cast<int32_t>(eb) * ph, 0, &first, &end);
  for (Surface& o : t->surf) {
    if (&o == s || !o.valid) continue;
    const uint64_t ob = surf_bands(&o, first, end);
    uint64_t od = ob & o.gpu_dirty;
    if (od && covered && !(psm_bytes(o.psm) & ~cover_lanes)) {
      // Its bands that lie inside the overwritten ones, in bytes this surface writes, are gone.
      uint64_t dead = 0;
      for (uint64_t rest = od; rest; rest &= rest - 1) {
        const uint32_t k = static_cast<uint32_t>(__builtin_ctzll(rest));
        uint32_t f, e;
        band_blocks(&o, k, &f, &e);
        // What earlier draws elsewhere left of it.
        if (o.live_lo[k] > f && o.live_lo[k] < e) f = o.live_lo[k];
        if (o.live_hi[k] > f && o.live_hi[k] < e) e = o.live_hi[k];
        if (f >= cover_first && e <= cover_end) {
          dead |= 1ull << k;
        } else if (cover_first <= f && cover_end > f) {
          o.live_lo[k] = cover_end;
          o.live_hi[k] = e;
        } else if (cover_first < e && cover_end >= e) {
          o.live_lo[k] = f;
          o.live_hi[k] = cover_first;
        }
      }
      if (dead) drop_dirty(t, &o, dead);
      od &= ~dead;
    }
    const bool alias = surf_exact_alias(&o, s);
    if (od && alias && (od & ~covered)) {
      // The exact alias's pixels are already in this surface (made current above, whole bands).
      // Its drawn rows may reach further down those bands than this surface's: they are this
      // surface's rows now, or the next download, which stops at the used height, loses them.
      const uint64_t copied = od & ~covered;
      const int32_t last = 63 - __builtin_clzll(copied);
      int32_t rows = (last + 1) * ph;
      if (rows > o.used_height) rows = o.used_height;
      if (rows > s->used_height) s->used_height = rows;
      drop_dirty(t, &o, copied);
      od &= covered;
    }
    if (od && covered) {
      // Overwritten only in part: they keep their GPU pixels outside, older than this surface's,
      // and this surface's next draw into them is newer: prepared again.
      t->epoch++;
    } else if (od) {
      surf_download(rq, &o, od);
    }
    if (ob & ~o.stale) {
      o.stale |= ob;
      t->epoch++;
    }
  }
  s->gpu_dirty |= bands;
  const uint32_t seq = ++t->draw_clock;
  for (uint64_t rest = bands; rest; rest &= rest - 1) {
    const uint32_t k = static_cast<uint32_t>(__builtin_ctzll(rest));
    s->seq[k] = seq;
    band_blocks(s, k, &s->live_lo[k], &s->live_hi[k]);
  }
  if (lanes >= RQT_LANE_TOP) s->alpha_dirty = 1;
  rqt_stamp(t, first, end, lanes);
  for (uint64_t rest = bands; rest; rest &= rest - 1) s->drawn_gen[__builtin_ctzll(rest)] = t->write_gen;
  if (s->prep_epoch == t->epoch) {
    s->prep_bands |= bands;
    s->prep_lanes |= lanes;
  } else {
    s->prep_epoch = t->epoch;
    s->prep_bands = bands;
    s->prep_lanes = lanes;
  }
  t->why = why;
}

bool surf_merge_plan(Rq* rq, uint32_t first, uint32_t end, uint32_t psm, uint32_t dbp,
                     uint32_t dbw, int32_t x, int32_t y, int32_t w, int32_t h) {
  RqTex* t = rq->tex;
  t->mg_n = 0;
  // Small uploads only: a large one overwrites whole pages, which the whole-page analysis spares.
  if (!be(rq).target_merge || end <= first || end - first > 64 || end > RQS_BLOCKS || x < 0 ||
      y < 0 || w <= 0 || h <= 0 || x + w > 2048 || y + h > 2048 ||
      static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > RQT_PIXELS)
    return false;
  uint64_t bands[RQT_SURFACES] = {};
  bool any = false;
  for (int i = 0; i < RQT_SURFACES; i++) {
    const Surface* s = &t->surf[i];
    if (!s->valid || !s->gpu_dirty) continue;
    bands[i] = surf_bands(s, first, end) & s->gpu_dirty;
    if (t->whole_page) bands[i] &= ~t->skip[i];
    if (!bands[i]) continue;
    // The merge works on the bits of 32-bit colour pixels as GS memory holds them.
    if (s->depth || s->psm != PSMCT32 || s->fbw == 0) return false;
    any = true;
  }
  if (!any) return false;
  if (!t->mg_mem) {
    t->mg_mem = static_cast<uint8_t*>(std::calloc(RQS_MEM_BYTES, 1));
    if (!t->mg_mem) return false;
  }
  // The upload's written bits, marked in the scratch twin.
  std::memset(t->mg_mem + static_cast<size_t>(first) * 256, 0, static_cast<size_t>(end - first) * 256);
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::memset(t->pixels, 0xFF, n * sizeof t->pixels[0]);
  rqs_write_rect(t->mg_mem, psm, dbp, dbw, x, y, w, h, t->pixels, w, nullptr, nullptr);
  uint32_t count = 0;
  for (uint32_t b = first; b < end; b++) {
    const uint8_t* m = t->mg_mem + static_cast<size_t>(b) * 256;
    bool written = false;
    for (int k = 0; k < 256 && !written; k++) written = m[k] != 0;
    if (!written) continue;
    for (int i = 0; i < RQT_SURFACES; i++) {
      const Surface* s = &t->surf[i];
      if (!bands[i] || b < s->base) continue;
      int32_t bx, by, bw, bh;
      rqs_block_rect(s->psm, s->base, s->fbw, b, &bx, &by, &bw, &bh);
      const int32_t band = by / surf_band_rows(s);
      if (band >= 64 || !(bands[i] >> band & 1)) continue;
      if (bx + bw > surf_row_width(s) || by + bh > s->height || count == RQT_MERGES) return false;
      t->mg_block[count] = static_cast<uint16_t>(b);
      t->mg_surf[count] = static_cast<uint8_t>(i);
      count++;
    }
  }
  // The bands stay GPU-dirty and current: neither downloaded before the write nor made stale by
  // it; the written bits reach the targets by surf_merge_run.
  if (!t->whole_page) {
    std::memset(t->skip, 0, sizeof t->skip);
    std::memset(t->reupload, 0, sizeof t->reupload);
    t->whole_page = 1;
  }
  for (int i = 0; i < RQT_SURFACES; i++) t->skip[i] |= bands[i];
  t->mg_n = count;
  return true;
}

void surf_merge_run(Rq* rq) {
  RqTex* t = rq->tex;
  uint32_t values[64], masks[64];
  for (uint32_t k = 0; k < t->mg_n; k++) {
    Surface* s = &t->surf[t->mg_surf[k]];
    int32_t bx, by, bw, bh;
    rqs_block_rect(s->psm, s->base, s->fbw, t->mg_block[k], &bx, &by, &bw, &bh);
    rqs_read_rect(t->mem, s->psm, s->base, s->fbw, bx, by, bw, bh, values, bw);
    rqs_read_rect(t->mg_mem, s->psm, s->base, s->fbw, bx, by, bw, bh, masks, bw);
    be(rq).target_merge(rq->be_state, s->target, bx, by, bw, bh, values, masks);
    t->surf_serial[t->mg_surf[k]]++;
    t->n.gpu_copies++;
  }
  t->mg_n = 0;
}
