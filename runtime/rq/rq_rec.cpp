// The frame's record list: building records, merging draws, uploads, hashing, comparison, dumps.
#include "runtime/rq/rq_rec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/rq/rq_int.h"

namespace {

// Parameters of 64-bit FNV-1a. Both upload data hashes and frame hashes depend on them, so
// changing either value makes hashes saved earlier incomparable.
constexpr uint64_t FNV_BASIS = 0xcbf29ce484222325ull;
constexpr uint64_t FNV_PRIME = 0x100000001b3ull;

struct TypeInfo {
  const char* name;
  uint16_t nfields;
  // How many leading fields take part in hashing and comparison. UPLOAD leaves out its last one,
  // the offset into the data buffer, because data_hash already stands for the contents.
  uint16_t hashed;
  const char* const* fields;
};

const char* const DRAW_FIELDS[] = {
    "key.attr",     "key.frame",    "key.zbuf",   "key.test",    "key.alpha",   "key.pabe",
    "key.fba",      "key.tex0",     "key.tex1",   "key.clamp",   "key.texa",    "key.miptbp1",
    "key.miptbp2",  "key.fogcol",   "key.scissor", "key.colclamp", "key.dthe",  "key.dimx",
    "nprim",        "nvert",        "vu_in"};
const char* const UPLOAD_FIELDS[] = {"dbp",   "dbw",  "dpsm",   "dsax",    "dsay",
                                     "rrw",   "rrh",  "total",  "skip",    "nbytes",
                                     "partial", "data_hash", "data"};
const char* const COPY_FIELDS[] = {"sbp",  "sbw",  "spsm", "ssax", "ssay", "dbp", "dbw",
                                   "dpsm", "dsax", "dsay", "dir",  "rrw",  "rrh"};
const char* const CLUT_FIELDS[] = {"psm", "cbp", "cpsm", "csm", "csa", "cld", "texclut"};
const char* const READBACK_FIELDS[] = {"sbp", "sbw", "spsm", "ssax",
                                       "ssay", "rrw", "rrh", "delivered_qwc"};
const char* const DISPLAY_FIELDS[] = {"pmode",    "smode2",  "dispfb1", "display1",
                                      "dispfb2", "display2", "bgcolor"};

const TypeInfo TYPES[] = {
    {"?", 0, 0, nullptr},
    {"DRAW", 21, 21, DRAW_FIELDS},
    {"UPLOAD", 13, 12, UPLOAD_FIELDS},
    {"COPY", 13, 13, COPY_FIELDS},
    {"CLUT", 7, 7, CLUT_FIELDS},
    {"READBACK", 8, 8, READBACK_FIELDS},
    {"DISPLAY", 7, 7, DISPLAY_FIELDS},
};
constexpr uint32_t NTYPES = sizeof TYPES / sizeof TYPES[0];

const char* const CLASS_NAMES[] = {"POINT", "LINE", "TRI", "SPRITE", "NONE"};
constexpr uint8_t CLS_NONE = 4;

// UPLOAD field slots.
enum { UP_TOTAL = 7, UP_SKIP, UP_NBYTES, UP_PARTIAL, UP_HASH, UP_DATA };
// DRAW field slots after the key.
enum { DRAW_NPRIM = 18, DRAW_NVERT };

const TypeInfo& type_info(uint8_t t) { return TYPES[t < NTYPES ? t : 0]; }

// The pointer is good only until the next header is appended, because growing the buffer may move
// it. The same holds for the fields, verts and runs accessors, which is why callers keep indices
// and offsets and look pointers up again.
RqRecHeader* hdr(RqRecList* l, uint32_t i) {
  return reinterpret_cast<RqRecHeader*>(l->headers.data) + i;
}
uint64_t* fields(RqRecList* l, const RqRecHeader* h) {
  return reinterpret_cast<uint64_t*>(l->fields.data + h->field_offset);
}
RqVert* verts(RqRecList* l) { return reinterpret_cast<RqVert*>(l->verts.data); }
RqTagRun* runs(RqRecList* l) { return reinterpret_cast<RqTagRun*>(l->runs.data); }
uint32_t nverts_total(const RqRecList* l) { return l->verts.used / sizeof(RqVert); }

uint64_t w64(uint32_t lo, uint32_t hi) { return static_cast<uint64_t>(hi) << 32 | lo; }

uint64_t fnv(uint64_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * FNV_PRIME;
  return h;
}
// Feeds the low byte first whatever the host's byte order, so it gives the same result as fnv over
// the value's little-endian bytes.
uint64_t fnv_u64(uint64_t h, uint64_t v) {
  for (int i = 0; i < 8; i++) h = (h ^ ((v >> (i * 8)) & 0xFF)) * FNV_PRIME;
  return h;
}

// Appends a record of the given type; returns its index.
uint32_t new_record(RqRecList* l, uint8_t type, uint8_t cls) {
  const TypeInfo& ti = type_info(type);
  uint32_t idx = l->count;
  uint32_t foff = rq_buf_alloc(&l->fields, ti.nfields * 8u);
  rq_buf_alloc(&l->headers, sizeof(RqRecHeader));
  // Taken only after both allocations, which may move their buffers. The new header and fields are
  // zeroed, so callers need to store only nonzero values.
  RqRecHeader* h = hdr(l, idx);
  h->type = type;
  h->cls = type == RQ_REC_DRAW ? cls : CLS_NONE;
  h->nfields = ti.nfields;
  h->number = idx;
  h->tag = l->tag;
  h->field_offset = foff;
  l->count++;
  return idx;
}

// An upload still waiting for data is cut off here; further data continue it in a new record.
void close_upload(RqRecList* l) {
  // Does nothing for a finished upload. Otherwise the byte count so far is stored and the rest is
  // left to a continuation: if 40 of 100 bytes came before a draw, this record gets nbytes 40 and
  // partial 1, and the next data open a record with skip 40.
  if (!l->up_open || l->up_received >= l->up_expected) return;
  uint64_t* f = fields(l, hdr(l, l->up_index));
  f[UP_NBYTES] = l->up_rec_bytes;
  f[UP_PARTIAL] = 1;
  f[UP_HASH] = 0;
  l->partial++;
  l->up_cont = 1;
  l->up_open = 0;
}

// Transfer fields of the source and destination halves.
struct Xfer {
  uint64_t sbp, sbw, spsm, ssax, ssay, dbp, dbw, dpsm, dsax, dsay, dir, rrw, rrh;
};
Xfer xfer(const uint32_t w[6]) {
  Xfer x;
  x.sbp = w[0] & 0x3FFF;
  x.sbw = (w[0] >> 16) & 0x3F;
  x.spsm = (w[0] >> 24) & 0x3F;
  x.dbp = w[1] & 0x3FFF;
  x.dbw = (w[1] >> 16) & 0x3F;
  x.dpsm = (w[1] >> 24) & 0x3F;
  x.ssax = w[2] & 0x7FF;
  x.ssay = (w[2] >> 16) & 0x7FF;
  x.dsax = w[3] & 0x7FF;
  x.dsay = (w[3] >> 16) & 0x7FF;
  // The direction sits in bits 59-60 of TRXPOS, which are bits 27-28 of its upper word.
  x.dir = (w[3] >> 27) & 3;
  x.rrw = w[4] & 0xFFF;
  x.rrh = w[5] & 0xFFF;
  return x;
}


// Builds the record from the saved transfer words, so that a continuation repeats the whole
// rectangle and differs only in skip and its own data. The data offset is the buffer's current
// end; an upload's bytes stay contiguous because any other record closes it first.
uint32_t open_upload_record(RqRecList* l, uint32_t skip) {
  Xfer x = xfer(l->up_words);
  uint32_t i = new_record(l, RQ_REC_UPLOAD, CLS_NONE);
  uint64_t* f = fields(l, hdr(l, i));
  f[0] = x.dbp;
  f[1] = x.dbw;
  f[2] = x.dpsm;
  f[3] = x.dsax;
  f[4] = x.dsay;
  f[5] = x.rrw;
  f[6] = x.rrh;
  f[UP_TOTAL] = l->up_expected;
  f[UP_SKIP] = skip;
  f[UP_DATA] = l->data.used;
  l->up_index = i;
  l->up_open = 1;
  l->up_rec_bytes = 0;
  return i;
}

// Upload data are hashed once, after their record is complete.
void hash_uploads(RqRecList* l) {
  uint32_t i = l->first_unhashed;
  for (; i < l->count; i++) {
    RqRecHeader* h = hdr(l, i);
    if (h->type != RQ_REC_UPLOAD) continue;
    // The open upload has no final byte count yet. Stopping here leaves first_unhashed on it, so a
    // later call picks it up, while records before it are not hashed twice.
    if (l->up_open && i == l->up_index) break;
    uint64_t* f = fields(l, h);
    f[UP_HASH] = fnv(FNV_BASIS, l->data.data + f[UP_DATA], static_cast<size_t>(f[UP_NBYTES]));
  }
  l->first_unhashed = i;
}

bool is_indexed(uint32_t psm) {
  return psm == 0x13 || psm == 0x1B || psm == 0x14 || psm == 0x24 || psm == 0x2C;
}

}  // namespace

namespace {

// Room for length more bytes, left as they are; returns their offset.
uint32_t buf_extend(RqBuf* buf, uint32_t length) {
  uint32_t need = buf->used + length;
  if (need > buf->cap) {
    // Capacity starts at 4096 and doubles until the request fits: with 4000 bytes used, 1000 more
    // need 5000 and the buffer grows to 8192. Growth may move the data, so callers hold on to the
    // returned offset.
    uint32_t cap = buf->cap ? buf->cap : 4096;
    while (cap < need) cap *= 2;
    buf->data = static_cast<uint8_t*>(std::realloc(buf->data, cap));
    buf->cap = cap;
  }
  uint32_t off = buf->used;
  buf->used = need;
  return off;
}

}  // namespace

uint32_t rq_buf_alloc(RqBuf* buf, uint32_t length) {
  uint32_t off = buf_extend(buf, length);
  // Zeroing matters for results, not just tidiness: unused fields, skipped vertex members and
  // padding must be equal in two lists for their hashes to agree.
  std::memset(buf->data + off, 0, length);
  return off;
}

void rq_buf_free(RqBuf* buf) {
  std::free(buf->data);
  buf->data = nullptr;
  buf->used = buf->cap = 0;
}

RqRecList* rq_rec_create() {
  RqRecList* l = static_cast<RqRecList*>(std::calloc(1, sizeof(RqRecList)));
  if (l) {
    // 0 is a valid record index, so -1 stands for no readback in this frame.
    l->last_readback = -1;
    l->keep_data = 1;
  }
  return l;
}

void rq_rec_destroy(RqRecList* list) {
  if (!list) return;
  for (RqBuf* b : {&list->headers, &list->fields, &list->verts, &list->data, &list->runs,
                   &list->repro})
    rq_buf_free(b);
  std::free(list);
}

uint32_t rq_rec_count(const RqRecList* list) { return list->count; }

// Reduces the GS state to what can affect the primitive, with everything irrelevant left at zero.
// Draws that differ only in ignored register bits then get equal keys and merge in rq_rec_prim.
// The flags and zlimit lie outside the compared words and tell rq_rec_prim which vertex members to
// keep.
void rq_key_build(RqKey* key, uint32_t attr, uint32_t attr_hi, const RqGsCtx* ctx,
                  const uint64_t env[6]) {
  (void)attr_hi;  // the key keeps none of the attribute register's upper half
  std::memset(key, 0, sizeof *key);
  // Primitive type to class: strips and fans fold into their base shape, so types 3, 4 and 5 are
  // all triangles (2), and the reserved type 7 becomes NONE (4).
  static const uint8_t CLS[8] = {0, 1, 1, 2, 2, 2, 3, 4};
  key->cls = CLS[attr & 7];
  const uint64_t texa = env[0], fogcol = env[1], pabe = env[2], dimx = env[3], dthe = env[4],
                 colclamp = env[5];
  const bool tme = attr & 0x10, fge = attr & 0x20, abe = attr & 0x40, aa1 = attr & 0x80,
             fst = attr & 0x100;
  uint64_t* k = key->w;
  // Drops the primitive type, which the class replaces, and the context bit 9, so identical state
  // set through either context gives the same key.
  k[0] = attr & 0x5F8;
  k[1] = (ctx->frame & 0x3F3F01FFull) | (ctx->frame & 0xFFFFFFFF00000000ull);

  uint32_t test = static_cast<uint32_t>(ctx->test);
  bool zte = test & 0x10000;
  uint32_t ztst = (test >> 17) & 3;
  bool zmsk = (ctx->zbuf >> 32) & 1;
  uint64_t zlo = 0;
  // The Z buffer matters only if the test reads it (GEQUAL or GREATER) or depth is written. With
  // ztst 1 (ALWAYS) and ZMSK set, its address and format stay out of the key and zlimit stays 0.
  if (zte && (ztst >= 2 || !zmsk)) {
    zlo = ctx->zbuf & 0x0F0001FF;
    uint32_t zpsm = (ctx->zbuf >> 24) & 0xF;
    // Largest depth the Z format holds: 32, 24 or 16 bits. rq_rec_prim clamps vertex depths to it.
    key->zlimit = zpsm == 0 ? 0xFFFFFFFFu : zpsm == 1 ? 0xFFFFFFu : 0xFFFFu;
  }
  k[2] = zlo | static_cast<uint64_t>(zmsk) << 32;

  // Without the alpha test its settings are dropped; without the destination alpha test DATM goes,
  // and without the depth test ZTST goes. For example, 0x58002 has bit 0 clear and becomes
  // 0x58000, then loses 0x8000 because bit 14 is clear, leaving 0x50000.
  uint32_t t = test & ((test & 1) ? 0x7FFFFu : 0x7C000u);
  if (!(t & 0x4000)) t &= ~0x8000u;
  if (!(t & 0x10000)) t &= ~0x60000u;
  k[3] = t;

  // Blending settings count when alpha blending or antialiasing is on; otherwise both words stay
  // zero.
  if (abe || aa1) {
    k[4] = (ctx->alpha & 0xFF) | (ctx->alpha & 0xFF00000000ull);
    k[5] = pabe & 1;
  }
  k[6] = ctx->fba & 1;
  if (tme) {
    uint32_t psm = (ctx->tex0 >> 20) & 0x3F;
    // The upper half of TEX0 holds the palette fields from bit 37 up. Only indexed formats use
    // them; other formats keep just bits 32-36, the rest of the texture height, TCC and the
    // texture function.
    uint64_t hi_mask = is_indexed(psm) ? 0x1FFFFFFFull : 0x1Full;
    k[7] = (ctx->tex0 & 0xFFFFFFFFull) | (ctx->tex0 & (hi_mask << 32));
    k[8] = (ctx->tex1 & 0x1803FDull) | (ctx->tex1 & 0xFFF00000000ull);
    k[9] = (ctx->clamp & 0xFFFFFFFFull) | (ctx->clamp & 0xFFF00000000ull);
    k[10] = (texa & 0x80FFull) | (texa & 0xFF00000000ull);
    // Mipmap addresses are relevant only when the maximum mip level is above 0.
    if ((ctx->tex1 >> 2) & 7) {
      k[11] = (ctx->miptbp1 & 0xFFFFFFFFull) | (ctx->miptbp1 & 0x0FFFFFFF00000000ull);
      k[12] = (ctx->miptbp2 & 0xFFFFFFFFull) | (ctx->miptbp2 & 0x0FFFFFFF00000000ull);
    }
    // Texture coordinates come as UV (2) or as STQ (1), never both.
    key->flags |= fst ? 2u : 1u;
  }
  if (fge) {
    k[13] = fogcol & 0xFFFFFF;
    key->flags |= 4;
  }
  k[14] = ctx->scissor & 0x07FF07FF07FF07FFull;
  k[15] = colclamp & 1;
  k[16] = dthe & 1;
  // The dither matrix joins the key only while dithering is enabled.
  if (dthe & 1) k[17] = dimx & 0x7777777777777777ull;
}

// Appends one primitive of count vertices. It extends the last record when class and key are
// equal, and starts a new DRAW otherwise. Only the last record is ever extended, which keeps
// drawing order intact and each record's vertices contiguous.
void rq_rec_prim(RqRecList* list, const RqKey* key, const RqVert* vin, uint32_t count) {
  close_upload(list);
  uint32_t idx;
  RqRecHeader* h = list->count ? hdr(list, list->count - 1) : nullptr;
  if (h && h->type == RQ_REC_DRAW && h->cls == key->cls &&
      std::memcmp(fields(list, h), key->w, sizeof key->w) == 0) {
    idx = list->count - 1;
    // The tag in force at the record's end is that of its newest run, or the header's own when
    // there are no runs. A new run is added only when the tag changes; merging would otherwise
    // lose where the later primitives came from.
    const RqKickTag& last = h->nruns ? runs(list)[h->first_run + h->nruns - 1].tag : h->tag;
    if (std::memcmp(&last, &list->tag, sizeof last) != 0) {
      uint32_t off = rq_buf_alloc(&list->runs, sizeof(RqTagRun));
      h = hdr(list, idx);
      RqTagRun* r = reinterpret_cast<RqTagRun*>(list->runs.data + off);
      // Index within the record, not the list, of the first vertex the new tag covers. If 6
      // vertices are already there, the run starts at 6.
      r->vert = h->nverts;
      r->tag = list->tag;
      if (!h->nruns) h->first_run = off / sizeof(RqTagRun);
      h->nruns++;
    }
  } else {
    idx = new_record(list, RQ_REC_DRAW, static_cast<uint8_t>(key->cls));
    h = hdr(list, idx);
    std::memcpy(fields(list, h), key->w, sizeof key->w);
    h->first_vert = nverts_total(list);
  }
  uint32_t off = rq_buf_alloc(&list->verts, count * static_cast<uint32_t>(sizeof(RqVert)));
  RqVert* out = reinterpret_cast<RqVert*>(list->verts.data + off);
  const bool stq = key->flags & 1, uv = key->flags & 2, fog = key->flags & 4;
  for (uint32_t i = 0; i < count; i++) {
    const RqVert& s = vin[i];
    RqVert& d = out[i];
    d.x = s.x;
    d.y = s.y;
    d.r = s.r;
    d.g = s.g;
    d.b = s.b;
    d.a = s.a;
    // Clamping to the format's range makes depths that would be stored alike compare alike. When
    // depth doesn't matter, z becomes 0, so differences in it can't show up as mismatches.
    d.z = key->zlimit ? std::min(s.z, key->zlimit) : 0;
    if (stq) {
      d.s = s.s;
      d.t = s.t;
      d.q = s.q;
    }
    if (uv) {
      d.u = s.u & 0x3FFF;
      d.v = s.v & 0x3FFF;
    }
    if (fog) d.f = s.f;
  }
  h = hdr(list, idx);
  h->nverts += count;
  uint64_t* f = fields(list, h);
  // One call is one primitive, however many vertices it brings.
  f[DRAW_NPRIM] += 1;
  f[DRAW_NVERT] += count;
}

void rq_rec_upload_begin(RqRecList* list, uint32_t bitbltbuf_lo, uint32_t bitbltbuf_hi,
                         uint32_t trxpos_lo, uint32_t trxpos_hi, uint32_t trxreg_lo,
                         uint32_t trxreg_hi) {
  close_upload(list);
  // A new transfer replaces the old one for good, so the continuation that close_upload may just
  // have allowed is cancelled.
  list->up_open = 0;
  list->up_cont = 0;
  uint32_t w[6] = {bitbltbuf_lo, bitbltbuf_hi, trxpos_lo, trxpos_hi, trxreg_lo, trxreg_hi};
  Xfer x = xfer(w);
  uint64_t bits = x.rrw * x.rrh * rq_psm_bits(static_cast<uint32_t>(x.dpsm));
  // Transfers under one byte, such as a single 4-bit pixel, make no record. With both upload flags
  // cleared above, their data are ignored too.
  if (bits < 8) return;
  std::memcpy(list->up_words, w, sizeof w);
  // The GS takes the image in 64-bit units: an odd count of 4-bit pixels still ends in a whole
  // byte holding the last one.
  list->up_expected = static_cast<uint32_t>((bits + 7) / 8);
  list->up_received = 0;
  open_upload_record(list, 0);
}

void rq_rec_upload_data(RqRecList* list, const uint8_t* bytes, uint32_t length) {
  // Data with no open record either resume an upload that was cut off or belong to no known
  // transfer and are dropped. An empty call doesn't open a continuation.
  if (!list->up_open) {
    if (!list->up_cont || !length) return;
    list->up_cont = 0;
    open_upload_record(list, list->up_received);
  }
  // Bytes past the end of the image are discarded. A 3x3 upload of 4-bit pixels is 36 bits, so 5
  // bytes are expected, and one 16-byte quadword completes it with 11 bytes ignored.
  uint32_t n = std::min(length, list->up_expected - list->up_received);
  if (n) {
    // Image data are copied in at once: zeroing them first would only cost a pass.
    uint32_t off = buf_extend(&list->data, n);
    if (list->keep_data) std::memcpy(list->data.data + off, bytes, n);
  }
  list->up_received += n;
  list->up_rec_bytes += n;
  if (list->up_received >= list->up_expected) {
    uint64_t* f = fields(list, hdr(list, list->up_index));
    f[UP_NBYTES] = list->up_rec_bytes;
    f[UP_PARTIAL] = 0;
    list->up_open = 0;
  }
}

void rq_rec_copy(RqRecList* list, uint32_t bitbltbuf_lo, uint32_t bitbltbuf_hi,
                 uint32_t trxpos_lo, uint32_t trxpos_hi, uint32_t trxreg_lo, uint32_t trxreg_hi) {
  close_upload(list);
  uint32_t w[6] = {bitbltbuf_lo, bitbltbuf_hi, trxpos_lo, trxpos_hi, trxreg_lo, trxreg_hi};
  Xfer x = xfer(w);
  uint32_t i = new_record(list, RQ_REC_COPY, CLS_NONE);
  uint64_t* f = fields(list, hdr(list, i));
  const uint64_t v[13] = {x.sbp,  x.sbw,  x.spsm, x.ssax, x.ssay, x.dbp, x.dbw,
                          x.dpsm, x.dsax, x.dsay, x.dir,  x.rrw,  x.rrh};
  std::memcpy(f, v, sizeof v);
}

void rq_rec_readback(RqRecList* list, uint32_t bitbltbuf_lo, uint32_t bitbltbuf_hi,
                     uint32_t trxpos_lo, uint32_t trxpos_hi, uint32_t trxreg_lo,
                     uint32_t trxreg_hi) {
  close_upload(list);
  uint32_t w[6] = {bitbltbuf_lo, bitbltbuf_hi, trxpos_lo, trxpos_hi, trxreg_lo, trxreg_hi};
  Xfer x = xfer(w);
  uint32_t i = new_record(list, RQ_REC_READBACK, CLS_NONE);
  uint64_t* f = fields(list, hdr(list, i));
  const uint64_t v[7] = {x.sbp, x.sbw, x.spsm, x.ssax, x.ssay, x.rrw, x.rrh};
  std::memcpy(f, v, sizeof v);
  // Remembered so that rq_rec_readback_data can credit quadwords to this record even after others
  // have followed it.
  list->last_readback = static_cast<int32_t>(i);
}

void rq_rec_readback_data(RqRecList* list, uint32_t quadwords) {
  // No readback has been recorded since the list was last cleared, so there is no record to
  // credit.
  if (list->last_readback < 0) return;
  fields(list, hdr(list, static_cast<uint32_t>(list->last_readback)))[7] += quadwords;
}

void rq_rec_clut(RqRecList* list, uint32_t tex0_lo, uint32_t tex0_hi, uint32_t texclut_lo,
                 uint32_t texclut_hi) {
  (void)texclut_hi;
  close_upload(list);
  uint64_t tex0 = w64(tex0_lo, tex0_hi);
  uint32_t i = new_record(list, RQ_REC_CLUT, CLS_NONE);
  uint64_t* f = fields(list, hdr(list, i));
  f[0] = (tex0 >> 20) & 0x3F;
  f[1] = (tex0 >> 37) & 0x3FFF;
  f[2] = (tex0 >> 51) & 0xF;
  f[3] = (tex0 >> 55) & 1;
  f[4] = (tex0 >> 56) & 0x1F;
  f[5] = (tex0 >> 61) & 7;
  // TEXCLUT takes effect only in CSM2 mode; in CSM1 it is stored as 0 so leftover register values
  // don't count as differences.
  f[6] = f[3] ? (texclut_lo & 0x3FFFFF) : 0;
}

void rq_rec_display(RqRecList* list, const uint32_t regs[38]) {
  close_upload(list);
  // regs holds 64-bit registers as low and high words, so register r occupies entries 2r and 2r +
  // 1.
  auto lo = [&](int r) { return regs[r * 2]; };
  auto hi = [&](int r) { return regs[r * 2 + 1]; };
  uint32_t i = new_record(list, RQ_REC_DISPLAY, CLS_NONE);
  uint64_t* f = fields(list, hdr(list, i));
  uint32_t pmode = lo(0);
  f[0] = pmode & 0xFFE3;
  f[1] = lo(2) & 3;
  for (int c = 0; c < 2; c++) {
    // PMODE bits 0 and 1 enable the two read circuits. A disabled circuit's fields stay zero, so
    // its stale registers don't affect hashes or comparisons.
    if (!(pmode & (1u << c))) continue;
    int fb = c ? 9 : 7, disp = c ? 10 : 8;
    f[2 + c * 2] = w64(lo(fb) & 0xFFFFF, hi(fb) & 0x3FFFFF);
    f[3 + c * 2] = w64(lo(disp) & 0x1FFFFFFF, hi(disp) & 0x7FFFFF);
  }
  f[6] = lo(14) & 0xFFFFFF;
}

void rqr_close_frame(RqRecList* list) { close_upload(list); }

// Hashes record types, classes, hashed fields and vertices in list order. Kick tags are left out,
// so the same drawing from different sources hashes alike. Vertices go in as raw bytes, so a
// change to the layout of RqVert changes the result.
uint64_t rqr_hash(RqRecList* list) {
  hash_uploads(list);
  uint64_t h = FNV_BASIS;
  const RqVert* vb = reinterpret_cast<const RqVert*>(list->verts.data);
  for (uint32_t i = 0; i < list->count; i++) {
    const RqRecHeader* r = hdr(list, i);
    h = (h ^ r->type) * FNV_PRIME;
    h = (h ^ r->cls) * FNV_PRIME;
    if (!r->type) continue;
    const uint64_t* f = fields(list, r);
    for (uint32_t k = 0; k < type_info(r->type).hashed; k++) h = fnv_u64(h, f[k]);
    if (r->type == RQ_REC_DRAW && r->nverts)
      h = fnv(h, reinterpret_cast<const uint8_t*>(vb + r->first_vert),
              static_cast<size_t>(r->nverts) * sizeof(RqVert));
  }
  return h;
}

// Returns 1 with the first difference in result, or 0 when the lists agree, in which case result
// is not written. Like the hash, it ignores kick tags.
int32_t rqr_compare(RqRecList* reference, RqRecList* list, RqFrameResult* result) {
  hash_uploads(reference);
  hash_uploads(list);
  auto differ = [&](uint32_t rec, uint64_t a, uint64_t b, const char* fmt, const char* s1,
                    const char* s2) {
    result->record = rec;
    std::snprintf(result->field, sizeof result->field, fmt, s1, s2);
    result->ref_value = a;
    result->rq_value = b;
    return 1;
  };
  uint32_t n = std::min(reference->count, list->count);
  for (uint32_t i = 0; i < n; i++) {
    const RqRecHeader* a = hdr(reference, i);
    const RqRecHeader* b = hdr(list, i);
    if (a->type != b->type) return differ(i, a->type, b->type, "%s%s", "type", "");
    const TypeInfo& ti = type_info(a->type);
    if (a->cls != b->cls) return differ(i, a->cls, b->cls, "%s.%s", ti.name, "cls");
    const uint64_t* fa = fields(reference, a);
    const uint64_t* fb = fields(list, b);
    for (uint32_t k = 0; k < ti.hashed; k++)
      if (fa[k] != fb[k]) return differ(i, fa[k], fb[k], "%s.%s", ti.name, ti.fields[k]);
    if (a->type != RQ_REC_DRAW) continue;
    const RqVert* va = verts(reference) + a->first_vert;
    const RqVert* vb = verts(list) + b->first_vert;
    // The nvert fields already matched above, so a differing vertex count has been reported by
    // then and this loop covers both records' vertices.
    uint32_t nv = std::min(a->nverts, b->nverts);
    for (uint32_t v = 0; v < nv; v++) {
      static const char* const NAMES[13] = {"x", "y", "z", "s", "t", "q", "u",
                                            "v", "r", "g", "b", "a", "f"};
      auto elems = [](const RqVert& x, uint64_t* e) {
        const uint64_t vals[13] = {static_cast<uint32_t>(x.x), static_cast<uint32_t>(x.y),
                                   x.z, x.s, x.t, x.q, x.u, x.v, x.r, x.g, x.b, x.a, x.f};
        std::memcpy(e, vals, sizeof vals);
      };
      uint64_t ea[13], eb[13];
      elems(va[v], ea);
      elems(vb[v], eb);
      for (int e = 0; e < 13; e++) {
        if (ea[e] == eb[e]) continue;
        result->record = i;
        std::snprintf(result->field, sizeof result->field, "DRAW.v[%u].%s", v, NAMES[e]);
        result->ref_value = ea[e];
        result->rq_value = eb[e];
        return 1;
      }
    }
  }
  // Reached only when all common records match. With 5 reference records against 4, the result
  // names record 4 by type as missing and gives the two counts as values.
  if (reference->count != list->count) {
    bool missing = reference->count > list->count;
    const RqRecHeader* extra = missing ? hdr(reference, n) : hdr(list, n);
    return differ(n, reference->count, list->count, "%s %s", type_info(extra->type).name,
                  missing ? "missing" : "extra");
  }
  return 0;
}

void rqr_dump(RqRecList* list, const char* path) {
  // Fills in data_hash before the fields are printed.
  hash_uploads(list);
  FILE* f = std::fopen(path, "w");
  if (!f) {
    rq_log("rq: cannot write %s", path);
    return;
  }
  using ull = unsigned long long;
  auto tagtext = [](const RqKickTag& t, char* out, size_t n) {
    std::snprintf(out, n, "tag=%u:%llx:%u", t.kind,
                  static_cast<ull>(static_cast<uint64_t>(t.group) << 32 | t.id), t.detail);
  };
  char tag[64];
  for (uint32_t i = 0; i < list->count; i++) {
    const RqRecHeader* r = hdr(list, i);
    const TypeInfo& ti = type_info(r->type);
    std::fprintf(f, "#%u %s", r->number, ti.name);
    if (r->type == RQ_REC_DRAW) std::fprintf(f, " %s", CLASS_NAMES[r->cls < 5 ? r->cls : 4]);
    tagtext(r->tag, tag, sizeof tag);
    std::fprintf(f, " %s", tag);
    // The header's own tag covers the first vertices, so the number of tagged stretches is one
    // more than the runs stored.
    if (r->type == RQ_REC_DRAW && r->nruns) std::fprintf(f, " tagruns=%u", r->nruns + 1);
    const uint64_t* fv = fields(list, r);
    for (uint32_t k = 0; k < ti.nfields; k++)
      std::fprintf(f, " %s=%llx", ti.fields[k], static_cast<ull>(fv[k]));
    std::fputc('\n', f);
    if (r->type != RQ_REC_DRAW) continue;
    const RqVert* vb = verts(list) + r->first_vert;
    const RqTagRun* rb = runs(list) + r->first_run;
    uint32_t run = 0;
    for (uint32_t v = 0; v < r->nverts; v++) {
      // Runs are stored in vertex order, so one cursor suffices: each tag is printed just before
      // the first vertex it applies to.
      if (run < r->nruns && rb[run].vert == v) {
        tagtext(rb[run].tag, tag, sizeof tag);
        std::fprintf(f, "  %s\n", tag);
        run++;
      }
      const RqVert& x = vb[v];
      std::fprintf(f, "  x=%d y=%d z=%x s=%x t=%x q=%x u=%x v=%x rgba=%02x%02x%02x%02x f=%x\n",
                   x.x, x.y, x.z, x.s, x.t, x.q, x.u, x.v, x.r, x.g, x.b, x.a, x.f);
    }
  }
  std::fclose(f);
}

// Empties the list but keeps the buffers' memory for the next frame. The continuation flag, saved
// transfer words and received count survive on purpose: an upload cut off by rqr_close_frame goes
// on in the next frame as a record with the right skip.
void rqr_clear(RqRecList* list) {
  for (RqBuf* b : {&list->headers, &list->fields, &list->verts, &list->data, &list->runs,
                   &list->repro})
    b->used = 0;
  list->count = 0;
  list->first_unhashed = 0;
  list->last_readback = -1;
  list->up_open = 0;
}
