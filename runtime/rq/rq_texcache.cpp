// Textures and colour tables: the GS's CLUT buffer filled by deferred CLUT loads, and the
// texture of a textured batch resolved into a backend texture, either the render surface that
// holds its pixels or an RGBA8 decode of GS memory cached in 512 entries and refreshed, block by
// block where it can be, when the pages under it are written.
#include <cstring>

#include "runtime/rq/rq_tex_int.h"

namespace {

constexpr uint32_t FNV_BASIS = 0x811C9DC5u;
constexpr uint32_t FNV_PRIME = 16777619u;

const RqBackend& be(Rq* rq) { return *rq->be; }

// Formats outside the table decode as 4-bit storage.
uint32_t storage_psm(uint32_t psm) {
  Lay l;
  return lay_of(psm, &l) ? psm : PSMT4;
}

bool table32(uint32_t cpsm) { return cpsm == PSMCT32 || cpsm == PSMCT24; }
uint32_t entries_of(uint32_t psm) { return psm == PSMT8 || psm == PSMT8H ? 256 : 16; }
bool half_width(uint32_t psm) { return psm == PSMT8 || psm == PSMT4; }

// A CLUT load's fields from its TEX0-shaped pair.
struct ClutFields {
  uint32_t psm, cbp, cpsm, csm, csa, cbw, cou, cov;
};

ClutFields fields_of(const ClutLoad& l) {
  ClutFields f;
  f.psm = (l.tex0[0] >> 20) & 0x3F;
  f.cbp = l.cbp;
  f.cpsm = (l.tex0[1] >> 19) & 0xF;
  f.csm = (l.tex0[1] >> 23) & 1;
  f.csa = (l.tex0[1] >> 24) & 0x1F;
  f.cbw = static_cast<uint32_t>(l.texclut & 0x3F);
  f.cou = static_cast<uint32_t>((l.texclut >> 6) & 0x3F);
  f.cov = static_cast<uint32_t>((l.texclut >> 12) & 0x3FF);
  return f;
}

// A table image's entries in load order: the 256-entry image has index bits 3 and 4 exchanged.
void image_entries(const uint32_t* img, uint32_t n, uint32_t cpsm, uint32_t* pal) {
  const uint32_t mask = cpsm == PSMCT24 ? 0xFFFFFFu : 0xFFFFFFFFu;
  for (uint32_t j = 0; j < n; j++)
    pal[j] = (n == 16 ? img[j] : img[(j & ~0x18u) | ((j & 0x08u) << 1) | ((j & 0x10u) >> 1)]) & mask;
}

// Frees the grabs that neither a waiting load nor a cell of the CLUT buffer refers to.
void grab_collect(Rq* rq) {
  RqTex* t = rq->tex;
  uint32_t used = 0;
  for (uint32_t i = 0; i < t->clut_count; i++)
    if (t->clut_load[i].grab) used |= 1u << (t->clut_load[i].grab - 1);
  for (uint32_t c : t->clut_src)
    if (c) used |= 1u << ((c >> 16) - 1);
  for (int k = 0; k < RQT_GRABS; k++) {
    ClutGrab& g = t->grab[k];
    if (!g.handle || (used >> k & 1)) continue;
    be(rq).grab_free(rq->be_state, g.handle);
    g.handle = 0;
  }
}

// A CSM1 table that lies in pixels only one render target holds is copied on the GPU rather than
// taken down with its band: most tables loaded are replaced before a texture reads them.
bool clut_grab(Rq* rq, ClutLoad* l, const ClutFields& f, uint32_t n, uint32_t first, uint32_t end) {
  RqTex* t = rq->tex;
  if (!be(rq).grab_take || f.csm || !table32(f.cpsm)) return false;
  Surface* s = nullptr;
  for (Surface& c : t->surf) {
    if (!c.valid || !c.gpu_dirty || !(surf_bands(&c, first, end) & c.gpu_dirty)) continue;
    if (s) return false;  // two targets hold pixels there: GS memory decides
    s = &c;
  }
  if (!s || s->depth || s->fbw == 0 || f.cbp < s->base) return false;
  // A 24-bit target holds no top bytes: while it has not drawn any, GS memory's are current.
  const bool c24 = s->psm == PSMCT24 && !s->alpha_dirty;
  if (s->psm != PSMCT32 && !c24) return false;
  // 16 entries are the first 8 x 2 pixels of one block; 256 fill the 2 x 2 blocks from CBP,
  // which sit together in the target only from a multiple of four blocks.
  const int32_t w = n == 16 ? 8 : 16, h = n == 16 ? 2 : 16;
  if (n == 256 && (f.cbp - s->base) % 4) return false;
  int32_t x, y, bw, bh;
  rqs_block_rect(s->psm, s->base, s->fbw, f.cbp, &x, &y, &bw, &bh);
  const int32_t band = y / surf_band_rows(s);
  if (band >= 64 || !(s->gpu_dirty >> band & 1) || x + w > surf_row_width(s) || y + h > s->height)
    return false;
  uint8_t top[256] = {};
  if (c24) {
    uint32_t words[256];
    rqs_read_rect(t->mem, PSMCT32, s->base, s->fbw, x, y, w, h, words, w);
    for (int32_t i = 0; i < w * h; i++) top[i] = static_cast<uint8_t>(words[i] >> 24);
  }
  // A table loaded again from a target that has not changed since shares the grab.
  const uint32_t si = static_cast<uint32_t>(s - t->surf), serial = t->surf_serial[si];
  for (int k = 0; k < RQT_GRABS; k++) {
    const ClutGrab& g = t->grab[k];
    if (g.handle && g.surf == si && g.serial == serial && g.x == x && g.y == y && g.npal == n &&
        g.cpsm == f.cpsm && g.top24 == (c24 ? 1u : 0u) &&
        (!c24 || std::memcmp(g.top, top, static_cast<size_t>(w * h)) == 0)) {
      l->grab = static_cast<uint32_t>(k) + 1;
      return true;
    }
  }
  int slot = -1;
  for (int pass = 0; pass < 2 && slot < 0; pass++) {
    if (pass) grab_collect(rq);
    for (int k = 0; k < RQT_GRABS && slot < 0; k++)
      if (!t->grab[k].handle) slot = k;
  }
  if (slot < 0) return false;
  const uint32_t handle = be(rq).grab_take(rq->be_state, s->target, x, y, w, h);
  if (!handle) return false;
  ClutGrab& g = t->grab[slot];
  g.handle = handle;
  g.fetched = 0;
  g.npal = n;
  g.cpsm = f.cpsm;
  g.surf = si;
  g.serial = serial;
  g.x = x;
  g.y = y;
  g.top24 = c24 ? 1 : 0;
  std::memcpy(g.top, top, sizeof top);
  l->grab = static_cast<uint32_t>(slot) + 1;
  t->grabs_taken++;
  return true;
}

// The entries of a grab, read back the first time a palette needs them.
const uint32_t* grab_entries(Rq* rq, uint32_t slot) {
  RqTex* t = rq->tex;
  ClutGrab& g = t->grab[slot];
  if (!g.fetched) {
    uint32_t img[256];
    be(rq).grab_read(rq->be_state, g.handle, img);
    if (g.top24)
      for (uint32_t i = 0; i < g.npal; i++) img[i] = (img[i] & 0xFFFFFFu) | uint32_t{g.top[i]} << 24;
    image_entries(img, g.npal, g.cpsm, g.pal);
    g.fetched = 1;
    t->grabs_read++;
  }
  return g.pal;
}

// Reads a load's table entries from GS memory as they are now. CSM1 keeps its table in the
// 16 x 16 (or 8 x 2) image at CBP, the 256-entry one with index bits 3 and 4 exchanged; CSM2
// reads one row of a CBW-wide buffer from (COU x 16, COV).
void clut_take(Rq* rq, ClutLoad* l) {
  RqTex* t = rq->tex;
  const ClutFields f = fields_of(*l);
  std::memset(l->pal, 0, sizeof l->pal);
  if (!psm_indexed(f.psm)) return;
  const uint32_t n = entries_of(f.psm);
  const int32_t x0 = static_cast<int32_t>(f.cou * 16);
  uint32_t first = f.cbp, end = f.cbp + 32;
  if (f.csm)  // the row may lie well beyond CBP's page
    rqs_block_range(f.cbp, f.cbw, f.cpsm, static_cast<int32_t>(f.cov),
                    static_cast<int32_t>(f.cov) + 1, x0 + static_cast<int32_t>(n), &first, &end);
  const uint32_t why = t->why;
  t->why = RQT_WHY_CLUT;
  if (pending_overlaps(rq, first, end)) flush(rq);
  if (clut_grab(rq, l, f, n, first, end)) {
    t->why = why;
    return;
  }
  sync_vram(rq, first, end, psm_bytes(f.cpsm));
  t->why = why;
  if (f.csm) {
    rqs_read_rect(t->mem, f.cpsm, f.cbp, f.cbw, x0, static_cast<int32_t>(f.cov),
                  static_cast<int32_t>(n), 1, l->pal, static_cast<int32_t>(n));
    return;
  }
  uint32_t img[256] = {};
  if (n == 16) {
    rqs_read_rect(t->mem, f.cpsm, f.cbp, 1, 0, 0, 8, 2, img, 8);
  } else {
    rqs_read_rect(t->mem, f.cpsm, f.cbp, 1, 0, 0, 16, 16, img, 16);
  }
  image_entries(img, n, f.cpsm == PSMCT24 ? PSMCT32 : f.cpsm, l->pal);
}

// Writes a load into the CLUT buffer; the cells of a grabbed table only name their entry.
void clut_apply(RqTex* t, const ClutLoad& l) {
  uint16_t* clut = t->clut;
  const ClutFields f = fields_of(l);
  if (!psm_indexed(f.psm)) return;
  const uint32_t n = entries_of(f.psm);
  const uint32_t off = n == 256 ? 0 : table32(f.cpsm) ? (f.csa & 15) * 16 : (f.csa & 31) * 16;
  for (uint32_t j = 0; j < n; j++) {
    const uint32_t v = l.grab ? 0 : l.pal[j];
    const uint32_t src = l.grab ? (l.grab << 16 | j << 1) : 0;
    if (!f.csm && table32(f.cpsm)) {
      const uint32_t c = (j + off) & 0xFF;
      clut[c] = static_cast<uint16_t>(v);
      clut[c + 256] = static_cast<uint16_t>(v >> 16);
      t->clut_src[c] = src;
      t->clut_src[c + 256] = src ? src | 1 : 0;
    } else {
      clut[(j + off) & 0x1FF] = static_cast<uint16_t>(v);
      t->clut_src[(j + off) & 0x1FF] = src;
    }
  }
}

// The cells a palette reads (as `palette` walks them) that still lie in grabs get their values.
void clut_resolve(Rq* rq, uint32_t psm, uint32_t cpsm, uint32_t csa) {
  RqTex* t = rq->tex;
  const uint32_t n = entries_of(psm);
  const uint32_t base = n == 256 ? 0 : csa * 16;
  auto resolve = [&](uint32_t c) {
    const uint32_t src = t->clut_src[c];
    if (!src) return;
    const uint32_t v = grab_entries(rq, (src >> 16) - 1)[(src >> 1) & 0xFF];
    t->clut[c] = static_cast<uint16_t>(src & 1 ? v >> 16 : v);
    t->clut_src[c] = 0;
  };
  for (uint32_t k = 0; k < n; k++) {
    if (table32(cpsm)) {
      const uint32_t c = (base + k) & 0xFF;
      resolve(c);
      resolve(c + 256);
    } else {
      resolve((base + k) & 0x1FF);
    }
  }
}

// The palette of an indexed texture from the CLUT buffer, and its hash.
uint32_t palette(const RqTex* t, uint32_t psm, uint32_t cpsm, uint32_t csa, uint32_t* pal) {
  const uint32_t n = entries_of(psm);
  const uint32_t base = n == 256 ? 0 : csa * 16;
  uint32_t h = FNV_BASIS;
  for (uint32_t k = 0; k < n; k++) {
    uint32_t v;
    if (table32(cpsm)) {
      const uint32_t c = (base + k) & 0xFF;
      v = t->clut[c] | static_cast<uint32_t>(t->clut[c + 256]) << 16;
    } else {
      v = rqt_rgba16(t->clut[(base + k) & 0x1FF]);
    }
    pal[k] = v;
    h = (h ^ v) * FNV_PRIME;
  }
  return h;
}

// The newest write under a block range: the largest page stamp of the format's byte lanes.
uint32_t newest_write(const RqTex* t, uint32_t first, uint32_t end, uint32_t lanes) {
  uint32_t p0 = first / 32, npages = (end + 31) / 32 - p0, newest = 0;
  if (npages > RQS_PAGES) npages = RQS_PAGES;
  for (uint32_t set = 0; set < 2; set++) {
    if (!(lanes & (1u << set))) continue;
    for (uint32_t i = 0; i < npages; i++) {
      const uint32_t s = t->page_stamp[set][(p0 + i) % RQS_PAGES];
      if (s > newest) newest = s;
    }
  }
  return newest;
}

uint32_t block_stamp(const RqTex* t, uint32_t block, uint32_t lanes) {
  block %= RQS_BLOCKS;
  uint32_t s = 0;
  if (lanes & RQT_LANE_LOW) s = t->block_stamp[0][block];
  if ((lanes & RQT_LANE_TOP) && t->block_stamp[1][block] > s) s = t->block_stamp[1][block];
  return s;
}

struct TexKey {
  uint32_t tbp0, tbw, psm, log_w, log_h, cpsm, csa;
  int32_t width, height;
};

// The texture's pages a batch can read, in page rows [r0, r1) and columns [c0, c1) of its page
// grid, and the block ranges that hold them (one per page row, or the whole coarse range).
struct TexPages {
  int32_t r0, r1, c0, c1;
  uint32_t n;
  uint32_t first[64], end[64];
};

TexPages pages_in(const TexKey& k, int32_t r0, int32_t r1, int32_t c0, int32_t c1);

TexPages pages_of(const TexKey& k, const RqTexRect* need) {
  Lay l;
  lay_of(storage_psm(k.psm), &l);
  const int32_t pw = static_cast<int32_t>(l.page_w), ph = static_cast<int32_t>(l.page_h);
  int32_t u0 = 0, u1 = k.width, v0 = 0, v1 = k.height;
  if (need && need->u0 < need->u1 && need->v0 < need->v1) {
    u0 = need->u0 > 0 ? need->u0 : 0;
    u1 = need->u1 < k.width ? need->u1 : k.width;
    v0 = need->v0 > 0 ? need->v0 : 0;
    v1 = need->v1 < k.height ? need->v1 : k.height;
    if (u0 >= u1 || v0 >= v1) u0 = 0, u1 = k.width, v0 = 0, v1 = k.height;
  }
  return pages_in(k, v0 / ph, (v1 + ph - 1) / ph, u0 / pw, (u1 + pw - 1) / pw);
}

TexPages pages_in(const TexKey& k, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
  Lay l;
  lay_of(storage_psm(k.psm), &l);
  TexPages p{};
  p.r0 = r0;
  p.r1 = r1;
  p.c0 = c0;
  p.c1 = c1;
  // Page rows step by the buffer width; columns past it run on into the next rows' pages.
  const uint32_t stride = l.half_width ? k.tbw / 2 : k.tbw;
  for (int32_t r = p.r0; r < p.r1 && p.n < 64; r++) {
    const uint32_t f = (k.tbp0 + 32 * (stride * static_cast<uint32_t>(r) + static_cast<uint32_t>(p.c0))) %
                       RQS_BLOCKS;
    uint32_t len = 32 * static_cast<uint32_t>(p.c1 - p.c0);
    if (len > RQS_BLOCKS) len = RQS_BLOCKS;
    p.first[p.n] = f;
    p.end[p.n] = f + len;
    p.n++;
  }
  return p;
}

// Brings a cached texture up to date block by block: only the blocks of the ranges written since
// its last refresh are decoded again. Returns false when a full decode costs no more (or cannot
// be avoided: a buffer narrower than the texture, or one that wraps around all of GS memory).
bool refresh_blocks(Rq* rq, RqTexEntry* e, const TexKey& k, const TexPages& r, const uint32_t* pal,
                    uint32_t npal) {
  RqTex* t = rq->tex;
  const uint32_t sp = storage_psm(k.psm);
  const bool half = half_width(sp);
  const uint32_t ppr = half ? k.tbw / 2 : k.tbw;
  const uint32_t pw = half ? 128 : 64;
  if (ppr == 0 || ppr * pw < static_cast<uint32_t>(k.width)) return false;
  const uint32_t lanes = psm_bytes(k.psm);
  uint32_t changed = 0;
  for (uint32_t i = 0; i < r.n; i++) {
    if (r.end[i] - r.first[i] >= RQS_BLOCKS) return false;
    for (uint32_t b = r.first[i]; b < r.end[i]; b++) changed += block_stamp(t, b, lanes) > e->write_stamp;
  }
  Lay l;
  lay_of(sp, &l);
  if (static_cast<uint64_t>(changed) * l.block_w * l.block_h >=
      static_cast<uint64_t>(k.width) * static_cast<uint32_t>(k.height))
    return false;
  for (uint32_t i = 0; i < r.n; i++)
    for (uint32_t b = r.first[i]; b < r.end[i]; b++) {
      if (block_stamp(t, b, lanes) <= e->write_stamp) continue;
      int32_t x, y, bw, bh;
      rqs_block_rect(sp, k.tbp0, k.tbw, b, &x, &y, &bw, &bh);
      if (x >= k.width || y >= k.height) continue;
      if (bw > k.width - x) bw = k.width - x;
      if (bh > k.height - y) bh = k.height - y;
      read_rgba(k.psm, t->mem, k.tbp0, k.tbw, x, y, bw, bh, pal, npal, t->pixels);
      be(rq).tex_update(rq->be_state, e->tex, x, y, bw, bh, t->pixels, bw);
    }
  e->write_stamp = t->write_gen;
  t->n.partial++;
  t->epoch++;
  return true;
}

void decode_full(Rq* rq, RqTexEntry* e, const TexKey& k, uint32_t hash, const uint32_t* pal,
                 uint32_t npal) {
  RqTex* t = rq->tex;
  if (e->valid && (e->log_w != k.log_w || e->log_h != k.log_h)) {
    be(rq).tex_destroy(rq->be_state, e->tex);
    e->valid = 0;
  }
  t->n.decodes++;
  read_rgba(k.psm, t->mem, k.tbp0, k.tbw, 0, 0, k.width, k.height, pal, npal, t->pixels);
  if (!e->valid) e->tex = be(rq).tex_create(rq->be_state, k.width, k.height);
  be(rq).tex_update(rq->be_state, e->tex, 0, 0, k.width, k.height, t->pixels, k.width);
  e->valid = 1;
  e->tbp0 = k.tbp0;
  e->tbw = k.tbw;
  e->psm = k.psm;
  e->log_w = k.log_w;
  e->log_h = k.log_h;
  e->pal_hash = hash;
  e->cpsm = npal ? k.cpsm : 0;
  e->write_stamp = t->write_gen;
  t->epoch++;
}

// A texture that starts at a page inside a drawn colour surface of its layout and buffer width,
// and stays within the surface's columns and rows, is the surface's pixels shifted: a GPU copy
// of them rather than a download into GS memory and a decode.
bool offset_texture(Rq* rq, const TexKey& k, const RqTexRect* need, RqTexUse* out) {
  RqTex* t = rq->tex;
  // 32-bit pixels only: a 16-bit frame's target keeps more colour than GS memory would, and the
  // decode shows what memory holds.
  if (!be(rq).target_region || k.tbw == 0 || rqs_bits(k.psm) != 32) return false;
  const uint32_t layout = rqs_layout(k.psm);
  uint32_t first, end;
  rqs_block_range(k.tbp0, k.tbw, k.psm, 0, k.height, k.width, &first, &end);
  int32_t u0 = 0, u1 = k.width, v0 = 0, v1 = k.height;
  if (need) {
    u0 = need->u0 > 0 ? need->u0 : 0;
    u1 = need->u1 < k.width ? need->u1 : k.width;
    v0 = need->v0 > 0 ? need->v0 : 0;
    v1 = need->v1 < k.height ? need->v1 : k.height;
  }
  if (u0 >= u1 || v0 >= v1) return false;
  for (Surface& c : t->surf) {
    if (!c.valid || c.depth || c.fbw != k.tbw || rqs_layout(c.psm) != layout ||
        k.tbp0 <= c.base || (k.tbp0 - c.base) % 32 || !(surf_bands(&c, first, end) & c.gpu_dirty))
      continue;
    // Pages are 64 pixels wide in every direct format.
    const uint32_t pages = (k.tbp0 - c.base) / 32;
    const int32_t ph = surf_band_rows(&c), row_w = surf_row_width(&c);
    const int32_t ox = static_cast<int32_t>(pages % c.fbw) * 64;
    const int32_t oy = static_cast<int32_t>(pages / c.fbw) * ph;
    // Texels right of the buffer's last page lie a page row further down in GS memory.
    if (ox + u1 > row_w || oy + v1 > c.height) return false;
    const int32_t w = k.width < row_w - ox ? k.width : row_w - ox;
    const int32_t h = k.height < c.height - oy ? k.height : c.height - oy;
    if (oy + v1 > c.used_height) c.used_height = oy + v1;
    const uint32_t b0 = static_cast<uint32_t>((oy + v0) / ph);
    const uint32_t b1 = static_cast<uint32_t>((oy + v1 + ph - 1) / ph);
    uint64_t bands = b1 >= 64 ? ~0ull : (1ull << b1) - 1;
    bands &= ~((1ull << b0) - 1);
    surf_make_current(rq, &c, bands);
    const uint32_t tex = be(rq).target_region(rq->be_state, c.target, ox, oy, w, h);
    if (!tex) return false;
    c.use = ++t->use_clock;
    t->n.rt_tex++;
    t->n.snapshots++;
    out->tex = tex;
    out->live = 0;
    out->amode = amode_for(k.psm);
    out->width = w;
    out->height = h;
    out->scale = t->scale;
    return true;
  }
  return false;
}

// A render surface holding the texture's pixels, sampled without a trip through GS memory.
bool surface_texture(Rq* rq, const TexKey& k, const Surface* colour, const RqTexRect* need,
                     RqTexUse* out) {
  RqTex* t = rq->tex;
  const uint32_t layout = rqs_layout(k.psm);
  Surface* s = nullptr;
  for (Surface& c : t->surf)
    if (c.valid && !c.depth && c.base == k.tbp0 && c.fbw == k.tbw && rqs_layout(c.psm) == layout) {
      s = &c;
      break;
    }
  if (!s) return offset_texture(rq, k, need, out);
  if (s->used_height <= 0) return false;
  // Rows below the drawn ones must show GS memory, not whatever the target held: the target is
  // made current in the rows the batch can read (the whole texture when that is not known), and
  // those rows count as used from now on so that later writes to them mark the target stale.
  // Rows it cannot read stay as they are: often another buffer's memory that is being drawn.
  const bool snapshot = s == colour;
  int32_t v0 = 0, v1 = k.height;
  if (need && !snapshot) {
    v0 = need->v0 > 0 ? need->v0 : 0;
    v1 = need->v1 < k.height ? need->v1 : k.height;
  }
  if (v1 > s->height) v1 = s->height;
  const int32_t ph = surf_band_rows(s);
  if (v0 < v1) {
    if (v1 > s->used_height) s->used_height = v1;
    uint32_t b0 = static_cast<uint32_t>(v0 / ph), b1 = static_cast<uint32_t>((v1 + ph - 1) / ph);
    if (b1 > 64) b1 = 64;
    uint64_t bands = b1 >= 64 ? ~0ull : (1ull << b1) - 1;
    bands &= ~((1ull << b0) - 1);
    // A snapshot copies every used row: those must be current too.
    if (snapshot) {
      const int32_t nb = (s->used_height + ph - 1) / ph;
      bands = nb >= 64 ? ~0ull : (1ull << nb) - 1;
    }
    surf_make_current(rq, s, bands);
  }
  s->use = ++t->use_clock;
  if (snapshot) {
    // The GPU cannot sample the target it draws into.
    out->tex = be(rq).target_snapshot(rq->be_state, s->target, s->width, s->used_height);
    out->live = 0;
    t->n.snapshots++;
  } else {
    out->tex = static_cast<uint32_t>(s->target);
    out->live = 1;
  }
  t->n.rt_tex++;
  out->amode = amode_for(k.psm);
  out->width = s->width;
  out->height = s->height;
  out->scale = t->scale;
  return true;
}

// Whether a render surface still holds pixels newer than GS memory over a block range, as
// sync_vram would see them.
bool gpu_only_under(const RqTex* t, uint32_t first, uint32_t end, uint32_t lanes) {
  for (int i = 0; i < RQT_SURFACES; i++) {
    const Surface* s = &t->surf[i];
    if (!s->valid || !s->gpu_dirty) continue;
    if (lanes == RQT_LANE_TOP && !s->alpha_dirty) continue;
    uint64_t bands = surf_bands(s, first, end) & s->gpu_dirty;
    if (t->whole_page) bands &= ~t->skip[i];
    if (bands) return true;
  }
  return false;
}

// Whether a block of GS memory holds texels of the texture (a TexKey).
bool reads_texel_block(const void* ctx, uint32_t block) {
  const TexKey& k = *static_cast<const TexKey*>(ctx);
  int32_t x, y, w, h;
  rqs_block_rect(storage_psm(k.psm), k.tbp0, k.tbw, block, &x, &y, &w, &h);
  return x < k.width && y < k.height;
}

void decoded_texture(Rq* rq, const TexKey& k, RqTexUse* out, const RqTexRect* need) {
  RqTex* t = rq->tex;
  const uint32_t lanes = psm_bytes(k.psm);
  uint32_t first, end;
  rqs_block_range(k.tbp0, k.tbw, k.psm, 0, k.height, k.width, &first, &end);
  // GS memory is made current only under the pages the batch can read: a render target drawing
  // elsewhere under the texture's coarse range (a buffer wider than the texture, rows it never
  // reaches) keeps its pixels on the GPU. The decode is then good only on those pages.
  TexPages read = pages_of(k, need);
  bool part = false;
  // The decode reads the texture's own blocks only: of its pages' blocks, those whose pixels lie
  // inside it, when its buffer is at least as wide as it so that its rows do not run on (or, for
  // a buffer narrower than a page, when it fits in one page).
  Lay l;
  lay_of(storage_psm(k.psm), &l);
  const uint32_t ppr = l.half_width ? k.tbw / 2 : k.tbw;
  const uint32_t tw = static_cast<uint32_t>(k.width), th = static_cast<uint32_t>(k.height);
  const bool own = ppr ? ppr * l.page_w >= tw : tw <= l.page_w && th <= l.page_h;
  auto make_current = [&] {
    for (uint32_t i = 0; i < read.n; i++)
      sync_vram(rq, read.first[i], read.end[i], lanes, own ? reads_texel_block : nullptr, &k);
    part = gpu_only_under(t, first, end, lanes);
    if (!part) {
      read.n = 1;
      read.first[0] = first;
      read.end[0] = end;
    }
  };
  make_current();

  uint32_t pal[256];
  uint32_t npal = 0, hash = 0;
  const bool indexed = psm_indexed(k.psm);
  if (indexed) {
    npal = entries_of(k.psm);
    clut_resolve(rq, k.psm, k.cpsm, k.csa);
    hash = palette(t, k.psm, k.cpsm, k.csa, pal);
  }
  auto newest_under = [&] {
    uint32_t newest = 0;
    for (uint32_t i = 0; i < read.n; i++) {
      const uint32_t w = newest_write(t, read.first[i], read.end[i], lanes);
      if (w > newest) newest = w;
    }
    return newest;
  };

  RqTexEntry* match = nullptr;
  RqTexEntry* cand = nullptr;
  bool cand_free = false;
  for (RqTexEntry& e : t->entry) {
    if (!e.valid) {
      if (!cand_free) {
        cand = &e;
        cand_free = true;
      }
      continue;
    }
    if (e.tbp0 == k.tbp0 && e.tbw == k.tbw && e.psm == k.psm && e.log_w == k.log_w &&
        e.log_h == k.log_h && (!indexed || (e.pal_hash == hash && e.cpsm == k.cpsm))) {
      match = &e;
      break;
    }
    if (!cand_free && (!cand || e.use_stamp < cand->use_stamp)) cand = &e;
  }

  RqTexEntry* e = match;
  // An entry good on some pages only is kept good on all the pages batches have read from it,
  // so that batches reading different parts of one sheet do not take turns decoding it.
  if (match && match->part && part) {
    const int32_t r0 = read.r0 < match->r0 ? read.r0 : match->r0;
    const int32_t r1 = read.r1 > match->r1 ? read.r1 : match->r1;
    const int32_t c0 = read.c0 < match->c0 ? read.c0 : match->c0;
    const int32_t c1 = read.c1 > match->c1 ? read.c1 : match->c1;
    if (r0 != read.r0 || r1 != read.r1 || c0 != read.c0 || c1 != read.c1) {
      read = pages_in(k, r0, r1, c0, c1);
      make_current();
    }
  }
  const uint32_t newest = newest_under();
  // An entry decoded while part of it was only on the GPU serves only the pages it had current;
  // the rest reaches GS memory later without a write stamp, so only a full decode mends it.
  const bool covered = match && (!match->part || (part && read.r0 >= match->r0 && read.r1 <= match->r1 &&
                                                  read.c0 >= match->c0 && read.c1 <= match->c1));
  const bool current = covered && match->write_stamp >= newest;
  if (!current) {
    if (!covered || !refresh_blocks(rq, match, k, read, indexed ? pal : nullptr, npal)) {
      if (!e) e = cand;
      decode_full(rq, e, k, hash, indexed ? pal : nullptr, npal);
    }
    e->part = part;
    e->r0 = read.r0;
    e->r1 = read.r1;
    e->c0 = read.c0;
    e->c1 = read.c1;
  }
  e->use_stamp = ++t->use_clock;
  out->tex = e->tex;
  out->live = 0;
  out->scale = 1;
  out->width = k.width;
  out->height = k.height;
  out->amode = !indexed ? amode_for(k.psm) : k.cpsm == PSMCT32 ? 0 : k.cpsm == PSMCT24 ? 1 : 2;
}

}  // namespace

bool psm_indexed(uint32_t psm) {
  return psm == PSMT8 || psm == PSMT8H || psm == PSMT4 || psm == PSMT4HL || psm == PSMT4HH;
}

void rqt_expand16(uint32_t* px, size_t n) {
  for (size_t i = 0; i < n; i++) px[i] = rqt_rgba16(px[i]);
}

void clut_queue(Rq* rq, uint32_t psm, uint32_t cbp, uint32_t cpsm, uint32_t csm, uint32_t csa,
                uint64_t texclut) {
  RqTex* t = rq->tex;
  psm &= 0x3F;
  cpsm &= 0xF;
  csm &= 1;
  // A whole 256-entry 32-bit table rewrites every cell: what waits before it no longer matters.
  if ((psm == PSMT8 || psm == PSMT8H) && table32(cpsm) && csm == 0) t->clut_count = 0;
  if (t->clut_count >= RQT_CLUT_LOADS) clut_run_pending(rq);
  ClutLoad* l = &t->clut_load[t->clut_count++];
  l->tex0[0] = psm << 20;
  l->tex0[1] = (cbp & 0x3FFF) << 5 | cpsm << 19 | csm << 23 | (csa & 0x1F) << 24;
  l->texclut = texclut;
  l->cbp = cbp & 0x3FFF;
  l->grab = 0;
  clut_take(rq, l);
}

void clut_run_pending(Rq* rq) {
  RqTex* t = rq->tex;
  if (!t->clut_count) return;
  const uint32_t n = t->clut_count;
  t->clut_count = 0;
  const uint32_t why = t->why;
  t->why = RQT_WHY_CLUT;
  uint16_t old[512];
  uint32_t old_src[512];
  std::memcpy(old, t->clut, sizeof old);
  std::memcpy(old_src, t->clut_src, sizeof old_src);
  // A grabbed table is not compared: it counts as a change.
  bool grabbed = false;
  for (uint32_t i = 0; i < n; i++) {
    clut_apply(t, t->clut_load[i]);
    grabbed = grabbed || t->clut_load[i].grab;
  }
  if (grabbed || std::memcmp(old, t->clut, sizeof old) != 0 ||
      std::memcmp(old_src, t->clut_src, sizeof old_src) != 0) {
    // The pending batch was recorded before these loads and decodes with the old table.
    uint16_t now[512];
    uint32_t now_src[512];
    std::memcpy(now, t->clut, sizeof now);
    std::memcpy(now_src, t->clut_src, sizeof now_src);
    std::memcpy(t->clut, old, sizeof old);
    std::memcpy(t->clut_src, old_src, sizeof old_src);
    flush(rq);
    std::memcpy(t->clut, now, sizeof now);
    std::memcpy(t->clut_src, now_src, sizeof now_src);
    t->clut_gen++;
  }
  t->why = why;
}

void read_rgba(uint32_t psm, const uint8_t* mem, uint32_t tbp0, uint32_t tbw, int32_t x,
               int32_t y, int32_t w, int32_t h, const uint32_t* palette, uint32_t npal,
               uint32_t* out) {
  if (w <= 0 || h <= 0) return;
  const uint32_t sp = storage_psm(psm);
  rqs_read_rect(mem, sp, tbp0, tbw, x, y, w, h, out, w);
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (palette && npal) {
    const uint32_t mask = npal - 1;
    for (size_t i = 0; i < n; i++) out[i] = palette[out[i] & mask];
  } else if (rqs_bits(sp) == 16) {
    rqt_expand16(out, n);
  }
}

void tex_lookup(Rq* rq, uint64_t tex0, const Surface* colour, RqTexUse* out,
                const RqTexRect* need) {
  RqTex* t = rq->tex;
  const uint32_t why = t->why;
  t->why = RQT_WHY_TEX;
  TexKey k;
  k.tbp0 = static_cast<uint32_t>(tex0 & 0x3FFF);
  k.tbw = static_cast<uint32_t>((tex0 >> 14) & 0x3F);
  k.psm = static_cast<uint32_t>((tex0 >> 20) & 0x3F);
  k.log_w = static_cast<uint32_t>((tex0 >> 26) & 0xF);
  k.log_h = static_cast<uint32_t>((tex0 >> 30) & 0xF);
  if (k.log_w > 10) k.log_w = 10;
  if (k.log_h > 10) k.log_h = 10;
  k.width = 1 << k.log_w;
  k.height = 1 << k.log_h;
  k.cpsm = static_cast<uint32_t>((tex0 >> 51) & 0xF);
  k.csa = static_cast<uint32_t>((tex0 >> 56) & 0x1F);
  if (psm_indexed(k.psm) || !surface_texture(rq, k, colour, need, out)) decoded_texture(rq, k, out, need);
  t->why = why;
}
