// Record consumption: the frame's records carried out, in order, on GS memory, the colour table,
// the texture cache, the render surfaces and the pending batch; the DISPLAY record hands the
// picture to the backend. Runs in passes that pick up where the previous one stopped.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/rq/rq_batch.h"
#include "runtime/rq/rq_tex_int.h"
#include "runtime/rq/rq_text.h"

namespace {

// rqt_kick_done starts a pass only when at least this many records wait past the current position,
// so shorter backlogs stay for a later pass.
constexpr uint32_t KICK_BACKLOG = 128;
constexpr int32_t WRAP = 2048;

// UPLOAD field slots.
enum { U_DBP, U_DBW, U_DPSM, U_DSAX, U_DSAY, U_RRW, U_RRH, U_TOTAL, U_SKIP, U_NBYTES, U_PARTIAL,
       // U_DATA is an offset into the record list's data buffer; rqt_consume adds it to the base
       // before calling on_upload.
       U_HASH, U_DATA };
// COPY field slots.
enum { C_SBP, C_SBW, C_SPSM, C_SSAX, C_SSAY, C_DBP, C_DBW, C_DPSM, C_DSAX, C_DSAY, C_DIR, C_RRW,
       C_RRH };

uint32_t lo32(uint64_t v) { return static_cast<uint32_t>(v); }
uint32_t hi32(uint64_t v) { return static_cast<uint32_t>(v >> 32); }

// Sets the sync reason for a handler's lifetime and puts the previous one back.
struct Why {
  RqTex* t;
  uint32_t old;
  // The old reason is saved in the initializer list, before the body overwrites it.
  Why(RqTex* tex, uint32_t why) : t(tex), old(tex->why) { t->why = why; }
  ~Why() { t->why = old; }
};

// Capacity is counted in elements and never shrinks. On failure the old buffer and capacity stay
// as they were, so the caller must check the result before writing.
template <class T>
bool grow(T** buf, uint32_t* cap, uint32_t need) {
  if (*cap >= need) return true;
  T* p = static_cast<T*>(std::realloc(*buf, static_cast<size_t>(need) * sizeof(T)));
  if (!p) return false;
  *buf = p;
  *cap = need;
  return true;
}

// The block ranges of a transfer rectangle whose coordinates wrap at 2048, one per piece.
void ranges_of(uint32_t bp, uint32_t bw, uint32_t psm, int32_t x, int32_t y, int32_t w, int32_t h,
               void (*f)(Rq*, uint32_t, uint32_t, uint32_t), Rq* rq, uint32_t arg) {
  // The left edge is not passed on: a piece's range comes from its rows and its right edge alone.
  // With y = 2040 and h = 16 the rows split into 2040..2047 and 0..7, giving f two separate
  // ranges.
  rq_wrapped(x, y, w, h, [&](int32_t px, int32_t py, int32_t pw, int32_t ph, int32_t, int32_t) {
    uint32_t first, end;
    rqs_block_range(bp, bw, psm, py, py + ph, px + pw, &first, &end);
    f(rq, first, end, arg);
  });
}

// The unused last parameter is there to fit the callback type ranges_of takes.
void flush_if_overlap(Rq* rq, uint32_t first, uint32_t end, uint32_t) {
  if (pending_overlaps(rq, first, end)) flush(rq);
}
// The batch is flushed before the sync, so that draws still waiting on this range are part of what
// gets synced.
void flush_and_sync(Rq* rq, uint32_t first, uint32_t end, uint32_t lanes) {
  if (pending_overlaps(rq, first, end)) flush(rq);
  sync_vram(rq, first, end, lanes);
}
// Here the extra argument is the pixel format, from which the lanes are derived. The change is
// reported before on_copy writes the pixels, not after.
void flush_sync_changed(Rq* rq, uint32_t first, uint32_t end, uint32_t psm) {
  flush_and_sync(rq, first, end, psm_bytes(psm));
  vram_changed(rq, first, end, psm);
}

// Page sets hold 64 pages per word: page 130 is bit 2 of word 2. Callers must keep the index at
// 511 or below.
bool bit(const uint64_t* set, uint32_t i) { return (set[i / 64] >> (i % 64)) & 1; }
void set_bit(uint64_t* set, uint32_t i) { set[i / 64] |= 1ull << (i % 64); }

// Bands an upload is about to overwrite entirely are not downloaded first: they become stale
// instead. Bands it writes only in part keep their GPU pixels outside the written pages, which
// are re-uploaded afterwards.
void whole_page_analysis(Rq* rq, uint32_t first, uint32_t end) {
  // The early returns leave whole_page untouched, and on_upload runs the merge and the reupload
  // only when it is set.
  RqTex* t = rq->tex;
  const uint32_t psm = t->up_dpsm;
  switch (psm) {
    case PSMCT32: case PSMCT16: case PSMCT16S: case PSMT8: case PSMT4: case PSMZ32: case PSMZ16:
    case PSMZ16S: break;
    default: return;
  }
  Lay l;
  if (!lay_of(psm, &l)) return;
  // Pages of the 8-bit and 4-bit layouts are 128 pixels wide while the buffer width counts units
  // of 64, so a width of 10 gives 5 pages per row.
  const bool half = psm == PSMT8 || psm == PSMT4;
  const uint32_t ppr = half ? t->up_dbw / 2 : t->up_dbw;
  const int64_t dsax = t->up_dsax, dsay = t->up_dsay, rrw = t->up_rrw, rrh = t->up_rrh;
  // The page arithmetic below needs a page-aligned base and a rectangle that neither wraps nor
  // runs past the buffer's right edge; otherwise a row's pages would not be consecutive. An odd
  // width in the half case has no whole number of pages per row.
  if (t->up_dbp % 32 || rrw < 1 || rrh < 1 || ppr == 0 || (half && t->up_dbw % 2) ||
      dsax + rrw > static_cast<int64_t>(ppr) * l.page_w || dsax + rrw > WRAP || dsay + rrh > WRAP)
    return;
  std::memset(t->up_touched, 0, sizeof t->up_touched);
  std::memset(t->up_full, 0, sizeof t->up_full);
  const int64_t pw = l.page_w, ph = l.page_h;
  // Touched means at least one pixel is written, full means the whole page is. With 64-pixel
  // pages, dsax 32 and rrw 96, column 0 is only touched, while column 1 (64..127) is also full if
  // its rows are covered.
  for (int64_t r = dsay / ph; r <= (dsay + rrh - 1) / ph; r++)
    for (int64_t c = dsax / pw; c <= (dsax + rrw - 1) / pw; c++) {
      const int64_t page = t->up_dbp / 32 + r * ppr + c;
      // Page numbers only rise in this loop, because c stays below ppr, so after the first one
      // past 511 nothing is left to mark and both loops can end.
      if (page > 511) goto marked;
      set_bit(t->up_touched, static_cast<uint32_t>(page));
      if (c * pw >= dsax && (c + 1) * pw <= dsax + rrw && r * ph >= dsay &&
          (r + 1) * ph <= dsay + rrh)
        set_bit(t->up_full, static_cast<uint32_t>(page));
    }
marked:
  for (int i = 0; i < RQT_SURFACES; i++) {
    Surface* s = &t->surf[i];
    // Cleared before the tests below, so a surface that is passed over keeps no bands from an
    // earlier upload.
    t->skip[i] = t->reupload[i] = 0;
    if (!s->valid || !s->gpu_dirty || s->base % 32) continue;
    const uint64_t bands = surf_bands(s, first, end) & s->gpu_dirty;
    const uint32_t wp = s->fbw ? s->fbw : 1;
    uint64_t over = 0;
    for (uint32_t b = 0; b < 64; b++) {
      if (!(bands >> b & 1)) continue;
      // Take a band on pages 8..11. If all four are full, it becomes stale; if only 8 and 9 are
      // full and the others untouched, it is skipped and reuploaded; if any page is written in
      // part, it is ordinary and goes through the normal sync.
      bool ordinary = false, all = true, any = false;
      for (uint32_t k = 0; k < wp && !ordinary; k++) {
        const uint32_t page = s->base / 32 + b * wp + k;
        if (page > 511) {
          ordinary = true;
        } else if (bit(t->up_touched, page)) {
          any = true;
          if (!bit(t->up_full, page)) ordinary = true;
        } else {
          all = false;
        }
      }
      if (ordinary) continue;
      if (all) {
        over |= 1ull << b;
      } else {
        // A band can lie inside the block range without having a page touched. It is then skipped
        // too, but needs no reupload.
        t->skip[i] |= 1ull << b;
        if (any) t->reupload[i] |= 1ull << b;
      }
    }
    // Overwritten bands lose their GPU-dirty mark here, before on_upload syncs the range. The
    // alpha mark goes only when no dirty band is left on the surface.
    if (over) {
      s->gpu_dirty &= ~over;
      if (!s->gpu_dirty) s->alpha_dirty = 0;
      s->stale |= over;
      t->epoch++;
    }
  }
  t->whole_page = 1;
}

// The written pages of a band that keeps its GPU-dirty mark go to the surface.
void reupload(Rq* rq) {
  // Must run after the upload's pixels are in GS memory, since it reads them back from there. It
  // relies on up_touched still holding the pages of the same upload.
  RqTex* t = rq->tex;
  for (int i = 0; i < RQT_SURFACES; i++) {
    uint64_t bands = t->reupload[i];
    // The mask is taken and cleared before the validity test, so nothing carries over to a later
    // upload.
    t->reupload[i] = 0;
    Surface* s = &t->surf[i];
    if (!bands || !s->valid) continue;
    const int32_t ph = surf_band_rows(s), width = surf_row_width(s);
    const uint32_t wp = s->fbw ? s->fbw : 1;
    // Pixels of 16-bit colour surfaces are expanded before they go to the target; depth surfaces
    // are passed as read.
    const bool c16 = !s->depth && rqs_bits(s->psm) == 16;
    for (uint32_t b = 0; b < 64; b++) {
      if (!(bands >> b & 1)) continue;
      const int32_t y0 = static_cast<int32_t>(b) * ph;
      const int32_t y1 = y0 + ph < s->height ? y0 + ph : s->height;
      if (y0 >= y1) continue;
      // Neighbouring touched pages are joined into one rectangle. With pages 1, 2 and 4 of a row
      // touched, the uploads cover x 64..191 and 256..319, and page 3 keeps its GPU pixels.
      for (uint32_t k0 = 0; k0 < wp;) {
        const uint32_t page = s->base / 32 + b * wp + k0;
        if (page > 511 || !bit(t->up_touched, page)) {
          k0++;
          continue;
        }
        uint32_t k1 = k0 + 1;
        while (k1 < wp && s->base / 32 + b * wp + k1 <= 511 &&
               bit(t->up_touched, s->base / 32 + b * wp + k1))
          k1++;
        const int32_t x0 = static_cast<int32_t>(64 * k0);
        // The last page can reach past the surface's width, so the right edge is cut there; a run
        // that starts beyond it is dropped below.
        const int32_t x1 = static_cast<int32_t>(64 * k1) < width ? static_cast<int32_t>(64 * k1) : width;
        k0 = k1;
        if (x0 >= x1) continue;
        const size_t n = static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0);
        rqs_read_rect(t->mem, s->psm, s->base, s->fbw, x0, y0, x1 - x0, y1 - y0, t->pixels, x1 - x0);
        if (c16) rqt_expand16(t->pixels, n);
        const uint64_t ns = rq_clock_ns();
        rq->be->target_upload(rq->be_state, s->target, x0, y0, y1, x1 - x0, t->pixels);
        t->surf_serial[i]++;
        t->ul_ns += rq_clock_ns() - ns;
        t->n.surf_up++;
        t->ul_why[RQT_WHY_UPLOAD]++;
        t->ul_px += n;
      }
    }
  }
}

// Rows go between transfer streams and GS memory in bands that start and end on multiples of
// 16 rows (whole blocks in every layout) and stay small enough for the cache, one u32 per pixel
// in the conversion buffer on the way (pieces are at most 2048 wide: RQT_CONV pixels at most).
int32_t band_rows(int32_t w) {
  // Width 100 gives 163, rounded down to 160 rows; width 2048 gives 8, which rounds to 0 and is
  // raised to 16. The width must not be zero.
  const int32_t rows = (16384 / w) & ~15;
  return rows > 16 ? rows : 16;
}

// The 32-bit paths read or write the byte stream through a uint32_t pointer, which needs this
// alignment.
bool is_aligned4(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 3) == 0; }

// A source format outside the table is read as the 4-bit layout, the reading textures give it
// and the size its transfers already carry, rather than left unread.
uint32_t source_psm(uint32_t psm) {
  Lay l;
  return lay_of(psm, &l) ? psm : PSMT4;
}

// Writes a rectangle of the open upload's stream (rows `stride` pixels apart, the first pixel at
// `first`) at (x, y); the blocks it changed widen [*lo, *hi).
void write_stream(RqTex* t, const uint8_t* stream, uint64_t first, uint32_t stride, int32_t x,
                  int32_t y, int32_t w, int32_t h, uint32_t* lo, uint32_t* hi) {
  // The caller's range widens only when the write reports success, so it stays as passed in if
  // nothing was written.
  auto put = [&](const uint32_t* px, int32_t py, int32_t ph, uint32_t row) {
    uint32_t f = 0, e = 0;
    if (rqs_write_rect(t->mem, t->up_dpsm, t->up_dbp, t->up_dbw, x, py, w, ph, px,
                       static_cast<int32_t>(row), &f, &e)) {
      if (f < *lo) *lo = f;
      if (e > *hi) *hi = e;
    }
  };
  // A 32-bit stream already has one u32 per pixel, so it is used in place. The other two ways are
  // a direct stream write where rqs_stream_direct allows it, and unpacking through up_conv.
  if (t->up_bits == 32 && is_aligned4(stream + first * 4)) {
    put(reinterpret_cast<const uint32_t*>(stream + first * 4), y, h, stride);
    return;
  }
  if (rqs_stream_direct(t->up_dpsm, x, first, stride)) {
    uint32_t f = 0, e = 0;
    if (rqs_write_stream(t->mem, t->up_dpsm, t->up_dbp, t->up_dbw, x, y, w, h, stream, first,
                         stride, &f, &e)) {
      if (f < *lo) *lo = f;
      if (e > *hi) *hi = e;
    }
    return;
  }
  const int32_t band = band_rows(w);
  for (int32_t y0 = y; y0 < y + h;) {
    // Bands end on multiples of the band height, not at fixed distances from y. With y = 5, h = 40
    // and a band of 16, the pieces are rows 5..15, 16..31 and 32..44.
    const int32_t y1 = std::min(y + h, (y0 / band + 1) * band);
    for (int32_t r = 0; r < y1 - y0; r++)
      rqs_unpack(stream, first + static_cast<uint64_t>(y0 - y + r) * stride,
                 static_cast<uint32_t>(w), t->up_bits, t->up_conv + static_cast<size_t>(r) * w);
    // The unpacked rows lie w apart in up_conv, whatever the stream's own stride was.
    put(t->up_conv, y0, y1 - y0, static_cast<uint32_t>(w));
    y0 = y1;
  }
}

// Reads a rectangle at (x, y) of the readback's source into its stream (rows `stride` pixels
// apart, the first pixel at `first`).
void read_stream(RqTex* t, uint32_t psm, int32_t x, int32_t y, int32_t w, int32_t h,
                 uint64_t first, uint32_t stride) {
  // Same choice of three ways as write_stream, in the other direction. No block range is kept, as
  // GS memory is only read.
  if (t->rb_bits == 32 && is_aligned4(t->rb_data + first * 4)) {
    rqs_read_rect(t->mem, psm, t->rb_sbp, t->rb_sbw, x, y, w, h,
                  reinterpret_cast<uint32_t*>(t->rb_data + first * 4), static_cast<int32_t>(stride));
    return;
  }
  if (rqs_stream_direct(psm, x, first, stride)) {
    rqs_read_stream(t->mem, psm, t->rb_sbp, t->rb_sbw, x, y, w, h, t->rb_data, first, stride);
    return;
  }
  const int32_t band = band_rows(w);
  for (int32_t y0 = y; y0 < y + h;) {
    const int32_t y1 = std::min(y + h, (y0 / band + 1) * band);
    // up_conv is shared with write_stream, so its contents do not outlast a call.
    rqs_read_rect(t->mem, psm, t->rb_sbp, t->rb_sbw, x, y0, w, y1 - y0, t->up_conv, w);
    for (int32_t r = 0; r < y1 - y0; r++)
      rqs_pack(t->up_conv + static_cast<size_t>(r) * w, static_cast<uint32_t>(w), t->rb_bits,
               t->rb_data, first + static_cast<uint64_t>(y0 - y + r) * stride);
    y0 = y1;
  }
}

// A transfer can be spread over several records. The one with skip 0 opens it and settles pending
// draws and surfaces for the whole destination; later ones add bytes, and rows are written to GS
// memory as soon as they are complete.
void on_upload(Rq* rq, const uint64_t* f, const uint8_t* data) {
  RqTex* t = rq->tex;
  Why why(t, RQT_WHY_UPLOAD);
  const uint32_t nbytes = lo32(f[U_NBYTES]), skip = lo32(f[U_SKIP]);
  t->n.upload_bytes += nbytes;
  if (skip == 0) {
    t->n.uploads++;
    t->up_dpsm = lo32(f[U_DPSM]);
    t->up_bits = tr_bits(t->up_dpsm);
    t->up_dbp = lo32(f[U_DBP]);
    t->up_dbw = lo32(f[U_DBW]);
    t->up_dsax = lo32(f[U_DSAX]);
    t->up_dsay = lo32(f[U_DSAY]);
    t->up_rrw = lo32(f[U_RRW]);
    t->up_rrh = lo32(f[U_RRH]);
    t->up_active = t->up_rrw && t->up_rrh;
    t->up_expected = lo32(f[U_TOTAL]);
    t->up_received = 0;
    t->up_rows = 0;
    // This also protects the row count below, which divides by up_rrw. Later records of an empty
    // transfer are turned away by up_active.
    if (!t->up_active) return;
    // A transfer that arrives whole is converted straight from its record.
    if (nbytes < t->up_expected &&
        !grow(&t->up_stage, &t->up_stage_cap, t->up_expected + 16)) {
      // Without a staging buffer the transfer is dropped as a whole, including the records that
      // follow it.
      t->up_active = 0;
      return;
    }
    const int32_t x = static_cast<int32_t>(t->up_dsax), y = static_cast<int32_t>(t->up_dsay);
    const int32_t w = static_cast<int32_t>(t->up_rrw), h = static_cast<int32_t>(t->up_rrh);
    // Queued CLUT loads come earlier in record order, so they must read GS memory before this
    // upload changes it.
    clut_run_pending(rq);
    ranges_of(t->up_dbp, t->up_dbw, t->up_dpsm, x, y, w, h, flush_if_overlap, rq, 0);
    // The analysis drops GPU pixels on the assumption that the new ones are written within this
    // call, so it is limited to transfers that arrive complete in one record.
    if (nbytes >= t->up_expected && !f[U_PARTIAL]) {
      uint32_t first, end;
      rqs_block_range(t->up_dbp, t->up_dbw, t->up_dpsm, y, y + h, x + w, &first, &end);
      whole_page_analysis(rq, first, end);
      // A small write into drawn bands goes to the GPU targets as well, instead of taking the
      // bands down into GS memory and back up.
      surf_merge_plan(rq, first, end, t->up_dpsm, t->up_dbp, t->up_dbw, x, y, w, h);
    }
    // Comes after the analysis, so bands about to be fully overwritten are no longer GPU-dirty
    // when the sync looks at them.
    ranges_of(t->up_dbp, t->up_dbw, t->up_dpsm, x, y, w, h, flush_and_sync, rq,
              psm_bytes(t->up_dpsm));
  } else if (!t->up_active || skip != t->up_received) {
    // A continuation must start exactly where the received bytes end: with 2048 received, a record
    // with skip 4096 is ignored.
    return;
  }
  // Bytes beyond the expected total are cut off, so up_received never passes up_expected and this
  // subtraction cannot wrap.
  const uint32_t room = t->up_expected - t->up_received;
  const uint32_t n = nbytes < room ? nbytes : room;
  const uint8_t* stream = data;
  // Split transfers are gathered in the staging buffer. Either way stream points at the first byte
  // of the transfer, so the pixel offsets below count from its start.
  if (skip != 0 || nbytes < t->up_expected) {
    if (n) std::memcpy(t->up_stage + t->up_received, data, n);
    stream = t->up_stage;
  }
  t->up_received += n;

  // Only complete rows count. At 4 bits and width 100, 1024 bytes are 2048 pixels, so 20 rows; the
  // 48 pixels left over wait for the next record.
  uint64_t rows = static_cast<uint64_t>(t->up_received) * 8 / t->up_bits / t->up_rrw;
  if (rows > t->up_rrh) rows = t->up_rrh;
  if (rows > t->up_rows) {
    const uint32_t add = static_cast<uint32_t>(rows) - t->up_rows;
    const int32_t y = static_cast<int32_t>(t->up_dsay + t->up_rows);
    rq_wrapped(static_cast<int32_t>(t->up_dsax), y, static_cast<int32_t>(t->up_rrw),
               static_cast<int32_t>(add),
               [&](int32_t px, int32_t py, int32_t pw, int32_t ph, int32_t ox, int32_t oy) {
                 uint32_t first = 0xFFFFFFFFu, end = 0;
                 // The offset is in pixels from the start of the transfer and uses the old
                 // up_rows, which is why that field advances only after the pieces are written.
                 const uint64_t at = static_cast<uint64_t>(t->up_rows + static_cast<uint32_t>(oy)) *
                                         t->up_rrw + static_cast<uint32_t>(ox);
                 write_stream(t, stream, at, t->up_rrw, px, py, pw, ph, &first, &end);
                 // end is still 0 when the piece changed no blocks, and then no change is
                 // reported.
                 if (end) vram_changed(rq, first, end, t->up_dpsm);
               });
    t->up_rows = static_cast<uint32_t>(rows);
  }
  // Both steps follow the GS memory write above. The flag is cleared here so that it applies to
  // this upload only.
  if (t->whole_page) {
    t->whole_page = 0;
    surf_merge_run(rq);
    reupload(rq);
    t->epoch++;
  }
  if (t->up_received >= t->up_expected) {
    t->up_active = 0;
    surf_whole_written(rq, t->up_dbp, t->up_dbw, t->up_dpsm, static_cast<int32_t>(t->up_dsax),
                       static_cast<int32_t>(t->up_dsay), static_cast<int32_t>(t->up_rrw),
                       static_cast<int32_t>(t->up_rrh));
  }
}

void on_copy(Rq* rq, const uint64_t* f) {
  RqTex* t = rq->tex;
  Why why(t, RQT_WHY_COPY);
  clut_run_pending(rq);
  const uint32_t sbp = lo32(f[C_SBP]), sbw = lo32(f[C_SBW]), spsm = lo32(f[C_SPSM]);
  const uint32_t dbp = lo32(f[C_DBP]), dbw = lo32(f[C_DBW]), dpsm = lo32(f[C_DPSM]);
  const int32_t ssax = static_cast<int32_t>(f[C_SSAX]), ssay = static_cast<int32_t>(f[C_SSAY]);
  const int32_t dsax = static_cast<int32_t>(f[C_DSAX]), dsay = static_cast<int32_t>(f[C_DSAY]);
  const int32_t rrw = static_cast<int32_t>(f[C_RRW]), rrh = static_cast<int32_t>(f[C_RRH]);
  const uint32_t dir = lo32(f[C_DIR]);
  ranges_of(sbp, sbw, spsm, ssax, ssay, rrw, rrh, flush_and_sync, rq, psm_bytes(spsm));
  ranges_of(dbp, dbw, dpsm, dsax, dsay, rrw, rrh, flush_sync_changed, rq, dpsm);
  // The right-hand and bottom limits are not enough for the buffer size below, which needs both
  // dimensions to be positive.
  if (rrw <= 0 || rrh <= 0) return;
  const uint32_t rpsm = source_psm(spsm);
  // Without wrapping, the source is read completely before the destination is written, so
  // overlapping rectangles come out right and the direction bits do not matter.
  if (dsax + rrw <= WRAP && ssax + rrw <= WRAP && ssay + rrh <= WRAP && dsay + rrh <= WRAP) {
    const uint32_t n = static_cast<uint32_t>(rrw) * static_cast<uint32_t>(rrh);
    if (!grow(&t->copy_buf, &t->copy_cap, n)) return;
    rqs_read_rect(t->mem, rpsm, sbp, sbw, ssax, ssay, rrw, rrh, t->copy_buf, rrw);
    rqs_write_rect(t->mem, dpsm, dbp, dbw, dsax, dsay, rrw, rrh, t->copy_buf, rrw, nullptr, nullptr);
    return;
  }
  // A wrapping copy goes pixel by pixel, so for overlapping areas the order counts: bit 0 of dir
  // runs right to left, bit 1 bottom to top. With dsax 2040, x = 10 lands on column 2.
  for (int32_t i = 0; i < rrh; i++) {
    const int32_t y = (dir & 2) ? rrh - 1 - i : i;
    for (int32_t j = 0; j < rrw; j++) {
      const int32_t x = (dir & 1) ? rrw - 1 - j : j;
      const uint32_t v = rqs_read_pixel(t->mem, rpsm, sbp, sbw, (ssax + x) % WRAP, (ssay + y) % WRAP);
      rqs_write_pixel(t->mem, dpsm, dbp, dbw, (dsax + x) % WRAP, (dsay + y) % WRAP, v);
    }
  }
}

// The whole rectangle is packed into rb_data at once, with rb_pos back at its start.
void on_readback(Rq* rq, const uint64_t* f) {
  RqTex* t = rq->tex;
  Why why(t, RQT_WHY_READBACK);
  t->rb_sbp = lo32(f[0]);
  t->rb_sbw = lo32(f[1]);
  t->rb_spsm = lo32(f[2]);
  t->rb_ssax = lo32(f[3]);
  t->rb_ssay = lo32(f[4]);
  t->rb_rrw = lo32(f[5]);
  t->rb_rrh = lo32(f[6]);
  const int32_t x = static_cast<int32_t>(t->rb_ssax), y = static_cast<int32_t>(t->rb_ssay);
  const int32_t w = static_cast<int32_t>(t->rb_rrw), h = static_cast<int32_t>(t->rb_rrh);
  ranges_of(t->rb_sbp, t->rb_sbw, t->rb_spsm, x, y, w, h, flush_and_sync, rq,
            psm_bytes(t->rb_spsm));
  t->rb_bits = tr_bits(t->rb_spsm);
  // Reset before the early return, so an empty rectangle or a failed allocation leaves a total of
  // zero.
  t->rb_pos = 0;
  t->rb_total = 0;
  // Rounded up to whole bytes: 5 pixels of 4 bits are 20 bits, so 3 bytes.
  const uint64_t total = (static_cast<uint64_t>(t->rb_rrw) * t->rb_rrh * t->rb_bits + 7) / 8;
  if (!total || !grow(&t->rb_data, &t->rb_cap, static_cast<uint32_t>(total))) return;
  t->rb_total = static_cast<uint32_t>(total);
  // An odd 4-bit count leaves the high nibble of the last byte: it is delivered as zero.
  t->rb_data[t->rb_total - 1] = 0;
  const uint32_t psm = source_psm(t->rb_spsm);
  rq_wrapped(x, y, w, h, [&](int32_t px, int32_t py, int32_t pw, int32_t ph, int32_t ox, int32_t oy) {
    read_stream(t, psm, px, py, pw, ph,
                static_cast<uint64_t>(oy) * t->rb_rrw + static_cast<uint32_t>(ox), t->rb_rrw);
  });
}

void on_display(Rq* rq, const uint64_t* f) {
  RqTex* t = rq->tex;
  Why why(t, RQT_WHY_DISPLAY);
  flush(rq);
  // Cleared first, so a record with both circuits off leaves no valid output for rqt_output.
  t->out_valid = 0;
  const uint32_t pmode = lo32(f[0]);
  RqDisplayIn in{};
  in.enabled[0] = pmode & 1;
  in.enabled[1] = (pmode >> 1) & 1;
  if (!in.enabled[0] && !in.enabled[1]) return;
  // With both low bits set, heights and vertical offsets are halved: a DISPLAY height field of 447
  // gives 224 rows instead of 448.
  const bool field = (f[1] & 3) == 3;
  int32_t cw[2] = {}, ch[2] = {}, cx[2] = {}, cy[2] = {};
  int32_t minx = 0x7FFFFFFF, miny = 0x7FFFFFFF;
  for (int c = 0; c < 2; c++) {
    // A disabled circuit's DISPLAY word is 0 in the record: its position is the origin.
    const uint64_t d = f[3 + 2 * c];
    const int32_t dx = static_cast<int32_t>(lo32(d) & 0xFFF), dy = static_cast<int32_t>((lo32(d) >> 12) & 0x7FF);
    // Horizontal values are divided by the magnification plus one: a width field of 2559 with magh
    // 3 gives 2560 / 4 = 640 pixels.
    const int32_t magh = static_cast<int32_t>((lo32(d) >> 23) & 0xF);
    cx[c] = dx / (magh + 1);
    cy[c] = dy;
    if (!in.enabled[c]) continue;
    const int32_t dw = static_cast<int32_t>(hi32(d) & 0xFFF), dh = static_cast<int32_t>((hi32(d) >> 12) & 0x7FF);
    cw[c] = (dw + 1) / (magh + 1);
    ch[c] = field ? (dh + 1) / 2 : dh + 1;
    // The test keeps a width that divides down to zero from being stored. With both circuits
    // enabled, the second one's width remains.
    if (t->ws && magh <= dw) t->ws->display_w = static_cast<uint32_t>(cw[c]);
    if (cw[c] > in.width) in.width = cw[c];
    if (ch[c] > in.height) in.height = ch[c];
    if (cx[c] < minx) minx = cx[c];
    if (cy[c] < miny) miny = cy[c];
  }
  if (in.width > 1024) in.width = 1024;
  if (in.height > 1024) in.height = 1024;
  in.mmod = (pmode >> 5) & 1;
  in.slbg = (pmode >> 7) & 1;
  in.alp = static_cast<int32_t>((pmode >> 8) & 0xFF);
  in.bgcolor = static_cast<int32_t>(lo32(f[6]));
  for (int c = 0; c < 2; c++) {
    // Every circuit carries its offset from the enabled circuits' origin, a disabled one too.
    RqDisplayCircuit& rc = in.circuit[c];
    // The minimum covers enabled circuits only, so a disabled circuit at the origin can get a
    // negative offset.
    rc.ox = cx[c] - minx;
    rc.oy = field ? (cy[c] - miny) / 2 : cy[c] - miny;
    if (!in.enabled[c]) continue;
    const uint64_t fb = f[2 + 2 * c];
    const uint32_t fbp = lo32(fb) & 0x1FF, fbw = (lo32(fb) >> 9) & 0x3F, psm = (lo32(fb) >> 15) & 0x1F;
    const int32_t dbx = static_cast<int32_t>(hi32(fb) & 0x7FF), dby = static_cast<int32_t>((hi32(fb) >> 11) & 0x7FF);
    rc.cls = psm == PSMCT24 ? 1 : rqs_bits(psm) == 16 ? 2 : 0;
    rc.sx = dbx;
    rc.sy = dby;
    Surface* s = nullptr;
    // A colour surface matches on base, width and layout, not on the exact format. fbp counts
    // pages, hence the 32 blocks per page.
    for (Surface& o : t->surf)
      if (o.valid && !o.depth && o.base == fbp * 32 && o.fbw == fbw &&
          rqs_layout(o.psm) == rqs_layout(psm)) {
        s = &o;
        break;
      }
    // The surface is shown directly only if its used rows reach the bottom of the displayed area;
    // otherwise the picture is read from GS memory.
    if (s && s->used_height >= dby + ch[c]) {
      const int32_t ph = surf_band_rows(s);
      const int32_t nb = (s->used_height + ph - 1) / ph;
      // One bit per band in use: 448 rows in bands of 32 make 14 bands, mask 0x3FFF. From 64 bands
      // on the mask is written out, since shifting a 64-bit value by 64 is undefined.
      surf_make_current(rq, s, nb >= 64 ? ~0ull : (1ull << nb) - 1);
      rc.target = s->target;
      rc.width = cw[c];
      rc.height = ch[c];
      continue;
    }
    const int32_t w = cw[c] < WRAP ? cw[c] : WRAP, h = ch[c] < 1024 ? ch[c] : 1024;
    if (w <= 0 || h <= 0) continue;
    uint32_t first, end;
    rqs_block_range(fbp * 32, fbw, psm, dby, dby + h, dbx + w, &first, &end);
    sync_vram(rq, first, end, 3);
    // Allocated on first use and kept for later frames, one buffer per circuit. If that fails, the
    // circuit goes to the backend without pixels or a size.
    if (!t->disp_buf[c]) {
      t->disp_buf[c] = static_cast<uint32_t*>(std::calloc(RQT_PIXELS, 4));
      if (!t->disp_buf[c]) continue;
    }
    rqs_read_rect(t->mem, psm, fbp * 32, fbw, dbx, dby, w, h, t->disp_buf[c], w);
    if (rqs_bits(psm) == 16) rqt_expand16(t->disp_buf[c], static_cast<size_t>(w) * static_cast<size_t>(h));
    rc.pixels = t->disp_buf[c];
    rc.width = w;
    rc.height = h;
  }
  int32_t ow = 0, oh = 0;
  t->out_valid = rq->be->display(rq->be_state, &in, &ow, &oh) ? 1 : 0;
  t->out_w = ow;
  t->out_h = oh;
}

void on_draw(Rq* rq, const RqRecHeader* h, const uint64_t* f, uint32_t p0) {
  RqTex* t = rq->tex;
  // Queued CLUT loads are forced only for a draw with attribute bit 0x10 set and an indexed format
  // in TEX0; other draws leave them queued.
  if (t->clut_count && (f[RQK_ATTR] & 0x10) && psm_indexed((lo32(f[RQK_TEX0]) >> 20) & 0x3F))
    clut_run_pending(rq);
  const RqVert* verts = reinterpret_cast<const RqVert*>(rq->rec->verts.data) + h->first_vert;
  do_draw(rq, h, f, verts, p0);
}

}  // namespace

void rqt_consume(Rq* rq) {
  RqTex* t = rq->tex;
  if (!t) return;
  RqRecList* l = rq->rec;
  // Returning before enter keeps an empty pass from switching to the backend or counting as a
  // sync.
  if (t->pos >= l->count) return;
  const uint64_t t0 = rq_clock_ns();
  rq->frame_syncs++;
  rq->be->enter(rq->be_state);
  while (t->pos < l->count) {
    const uint32_t i = t->pos;
    // The record of an upload that is still open is not consumed. The position stays on it, so the
    // next pass starts there.
    if (l->up_open && i == l->up_index) break;
    const RqRecHeader* h = reinterpret_cast<const RqRecHeader*>(l->headers.data) + i;
    const uint64_t* f = reinterpret_cast<const uint64_t*>(l->fields.data + h->field_offset);
    switch (h->type) {
      case RQ_REC_DRAW: {
        const uint32_t p0 = t->resume == static_cast<int32_t>(i) ? t->resume_prims : 0;
        on_draw(rq, h, f, p0);
        // The last draw in the list may still gain primitives, so pos stays on it and the count
        // already drawn is kept. If it had 40 and later has 55, the next pass hands do_draw 40 as
        // the first one to draw.
        if (i + 1 == l->count) {
          t->resume = static_cast<int32_t>(i);
          t->resume_prims = lo32(f[RQK_WORDS]);
          goto done;
        }
        break;
      }
      case RQ_REC_UPLOAD: on_upload(rq, f, l->data.data + f[U_DATA]); break;
      case RQ_REC_COPY: on_copy(rq, f); break;
      case RQ_REC_CLUT:
        clut_queue(rq, lo32(f[0]), lo32(f[1]), lo32(f[2]), lo32(f[3]), lo32(f[4]), f[6]);
        break;
      case RQ_REC_READBACK: on_readback(rq, f); break;
      case RQ_REC_DISPLAY: on_display(rq, f); break;
      // Record types not listed are stepped over.
      default: break;
    }
    t->pos++;
  }
done:
  rq->be->leave(rq->be_state);
  rq->frame_consume_ns += rq_clock_ns() - t0;
}

void rqt_kick_done(Rq* rq) {
  RqTex* t = rq->tex;
  if (t && rq->rec->count >= t->pos + KICK_BACKLOG) rqt_consume(rq);
}

int32_t rqt_output(Rq* rq, int32_t* width, int32_t* height) {
  const RqTex* t = rq->tex;
  const bool ok = t && t->out_valid;
  // Both pointers are optional; without a valid picture the size is reported as 0 by 0.
  if (width) *width = ok ? t->out_w : 0;
  if (height) *height = ok ? t->out_h : 0;
  return ok ? 1 : 0;
}

void rqt_frame_stats(Rq* rq, RqFrameStats* s) {
  RqTex* t = rq->tex;
  if (!t) return;
  const RqTexCounters& n = t->n;
  s->draws = n.draws;
  s->prims = n.prims;
  s->flushes = n.flushes;
  s->uploads = n.uploads;
  // Rounded up, so a single uploaded byte shows as 1 KB.
  s->upload_kb = static_cast<uint32_t>((static_cast<uint64_t>(n.upload_bytes) + 1023) / 1024);
  s->decodes = n.decodes;
  s->partial = n.partial;
  s->surf_up = n.surf_up;
  s->surf_down = n.surf_down;
  s->gpu_copies = n.gpu_copies;
  s->rt_tex = n.rt_tex;
  // The counters restart here, so each call reports what was counted since the previous one.
  std::memset(&t->n, 0, sizeof t->n);
}

int32_t rqt_summary(Rq* rq, char* buffer, int32_t size) {
  const RqTex* t = rq->tex;
  if (!t || !buffer || size <= 0) return 0;
  using ull = unsigned long long;
  // These totals are only read, so unlike the frame counters they keep growing from call to call.
  RqText a(buffer, size);
  a.add("rq surface syncs: down %llu px %.0f ms", static_cast<ull>(t->dl_px),
        static_cast<double>(t->dl_ns) * 1e-6);
  for (uint32_t w = 0; w < RQT_NWHY; w++)
    if (t->dl_why[w]) a.add(" %s %llu", why_name(w), static_cast<ull>(t->dl_why[w]));
  a.add(" | up %llu px %.0f ms", static_cast<ull>(t->ul_px), static_cast<double>(t->ul_ns) * 1e-6);
  for (uint32_t w = 0; w < RQT_NWHY; w++)
    if (t->ul_why[w]) a.add(" %s %llu", why_name(w), static_cast<ull>(t->ul_why[w]));
  if (t->grabs_taken)
    a.add(" | clut grabs %llu read %llu", static_cast<ull>(t->grabs_taken),
          static_cast<ull>(t->grabs_read));
  a.add("\n");
  return a.pos;
}
