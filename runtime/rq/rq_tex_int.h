// The texture side's object and its render surfaces, shared by the texture side's modules.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/rq/rq_gsmem.h"
#include "runtime/rq/rq_int.h"

constexpr int RQT_SURFACES = 48;
constexpr int RQT_ENTRIES = 512;
constexpr int RQT_CLUT_LOADS = 16;
constexpr int32_t RQT_SURF_H = 1024;    // every surface's height in GS pixels
constexpr int32_t RQT_SURF_MAX_W = 2048;
constexpr uint32_t RQT_PIXELS = 2048u * 1024u;  // the pixel buffer, u32 each
constexpr uint32_t RQT_LANE_LOW = 1;  // byte lanes: the low three bytes
constexpr uint32_t RQT_LANE_TOP = 2;  // the top byte
constexpr uint32_t RQT_MERGES = 128;
constexpr int RQT_GRABS = 32;    // blocks of one upload merged on the GPU, at most
// A band of transfer rows converted at once: 16 rows of the widest piece (2048), or fewer rows
// of a narrower one.
constexpr uint32_t RQT_CONV = 16u * 2048u;

// Why a surface is being synchronised (counted per reason).
enum RqtWhy : uint32_t {
  RQT_WHY_OTHER,
  RQT_WHY_TEX,
  RQT_WHY_CLUT,
  RQT_WHY_UPLOAD,
  RQT_WHY_COPY,
  RQT_WHY_READBACK,
  RQT_WHY_DRAW,
  RQT_WHY_DISPLAY,
  RQT_NWHY
};
const char* why_name(uint32_t why);

// A GPU render target standing for one frame or depth buffer of GS memory, kept coherent with it
// band by band (a band is one page row of the buffer).
struct Surface {
  uint32_t valid;
  uint32_t depth;  // 0 colour target, 1 depth target
  uint32_t base;   // block
  uint32_t fbw;    // 64-pixel units
  uint32_t psm;    // as last requested
  int32_t width, height;
  int32_t used_height;  // largest row end ever prepared for drawing
  int32_t target;
  uint64_t gpu_dirty;  // bands whose newest pixels are only on the GPU
  uint64_t stale;      // bands whose GPU pixels are older than GS memory
  uint32_t alpha_dirty;
  uint32_t prep_epoch;
  uint64_t prep_bands;
  uint32_t prep_lanes;
  uint32_t use;
  // Per band: the draw clock when it was last prepared for drawing. Two surfaces may both hold
  // GPU-only pixels of the same memory when a draw overwrote the other's pixels there but not all
  // of its band; such bands reach GS memory oldest first.
  uint32_t seq[64];
  // Per GPU-dirty band: the blocks [live_lo, live_hi) where its pixels may still be the newest.
  // Draws into other buffers that overwrite whole bands of theirs over one end of it narrow it;
  // once nothing is left, the band's pixels are dead without any single draw covering it all.
  uint32_t live_lo[64], live_hi[64];
  // Per band: the write generation of its last preparation for drawing.
  uint32_t drawn_gen[64];
};

// One decoded texture.
struct RqTexEntry {
  uint32_t valid, tbp0, tbw, psm, log_w, log_h, pal_hash, cpsm, write_stamp, use_stamp, tex;
  // When part is set, only the texture's pages in rows [r0, r1) and columns [c0, c1) were current
  // in GS memory at the last decode (a render target held newer pixels elsewhere under it).
  uint32_t part;
  int32_t r0, r1, c0, c1;
};

// One waiting CLUT load.
struct ClutLoad {
  uint32_t tex0[2];  // PSM in the low word; CBP, CPSM, CSM, CSA in the high word
  uint64_t texclut;
  uint32_t cbp;
  // The table's entries as GS memory held them when the load was recorded: the load applies
  // later, and draws or transfers recorded after it must not change what it takes.
  uint32_t pal[256];
  uint32_t grab;  // 0, or 1 + the grab slot that holds the table instead of `pal`
};

// A colour table that was read from pixels only a render target held, kept on the GPU until a
// texture's palette needs one of its entries.
struct ClutGrab {
  uint32_t handle;   // backend grab, 0 = free slot
  uint32_t fetched;  // pal holds the entries
  uint32_t npal, cpsm;
  // What was grabbed: the surface, its pixel serial then, the rectangle.
  uint32_t surf, serial;
  int32_t x, y;
  uint32_t pal[256];
  // Taken from a 24-bit target: the top bytes are GS memory's, as they were when taken.
  uint32_t top24;
  uint8_t top[256];
};

// The drawing state of the pending batch, compared bytewise.
struct RqBatchState {
  uint64_t key[18];
  uint32_t clut_gen, prim_kind, scale_kind, sprite_filter;
};
static_assert(sizeof(RqBatchState) == 160);

struct RqTexCounters {
  uint32_t flushes, draws, prims, surf_up, surf_down, decodes, partial, rt_tex, snapshots,
      gpu_copies, uploads, upload_bytes;
};

struct RqTex {
  uint8_t mem[RQS_MEM_BYTES];  // GS local memory
  uint32_t page_stamp[2][RQS_PAGES];       // per byte-lane set: low three bytes, top byte
  uint32_t block_stamp[2][RQS_BLOCKS];
  uint32_t write_gen;
  // Per block: the write generation when a transfer last wrote every byte of it. A drawn band
  // keeps its target in step with such writes (merged, uploaded again or downloaded first), so GS
  // memory holds the newest bytes of a block written whole since the band was drawn.
  uint32_t whole_stamp[RQS_BLOCKS];
  Surface surf[RQT_SURFACES];
  uint32_t use_clock, epoch;
  uint32_t draw_clock;  // for Surface::seq
  RqTexEntry entry[RQT_ENTRIES];
  uint16_t clut[512];
  uint32_t clut_gen;
  ClutLoad clut_load[RQT_CLUT_LOADS];
  uint32_t clut_count;
  // Cells whose value still lies in a grab: 0 for a known cell, else (1 + slot) << 16 | the
  // entry << 1 | 1 for the high half of a 32-bit entry.
  uint32_t clut_src[512];
  ClutGrab grab[RQT_GRABS];
  // Per surface: raised whenever its target's pixels change (draws, uploads, copies, merges).
  uint32_t surf_serial[RQT_SURFACES];
  uint64_t grabs_taken, grabs_read;
  // The pending batch.
  RqBatchState batch;
  RqGpuVert* vtx;
  uint32_t vtx_first, vtx_cap, nvert;
  float bb_min_x, bb_min_y, bb_max_x, bb_max_y;
  uint32_t scale;  // 1-4
  uint32_t log_below, log_readback;
  RqWidescreen* ws;
  uint32_t wx_on;
  float wx_anchor, wx_scale;
  uint32_t wy_on;
  float wy_anchor, wy_scale;
  uint32_t pos;
  int32_t resume;
  uint32_t resume_prims;
  // UPLOAD records. The staging buffer gathers a transfer that arrives in several records; the
  // conversion buffer holds a band of rows as one u32 per pixel on its way into or out of GS
  // memory (uploads and readbacks). It is part of the object: a conversion that could fail after
  // an upload has decided which drawn bands it overwrites would leave those bands wrong.
  uint8_t* up_stage;
  uint32_t up_stage_cap, up_received, up_expected;
  uint32_t up_conv[RQT_CONV];
  int32_t up_active;
  uint32_t up_rows, up_dpsm, up_bits, up_rrw, up_rrh, up_dsax, up_dsay, up_dbp, up_dbw;
  // READBACK records: the pixels packed at the transfer's size when the record is consumed,
  // rb_total bytes of which rb_pos have been delivered.
  uint32_t rb_bits, rb_pos, rb_total, rb_cap;
  uint8_t* rb_data;
  uint32_t rb_sbp, rb_sbw, rb_spsm, rb_ssax, rb_ssay, rb_rrw, rb_rrh;
  uint8_t* rb_scratch;
  uint32_t rb_delivered, rb_scratch_cap;
  // COPY records.
  uint32_t* copy_buf;
  uint32_t copy_cap;
  uint32_t* disp_buf[2];
  int32_t out_valid, out_w, out_h;
  RqTexCounters n;  // this frame's
  uint32_t why;
  // Whole-page analysis of an upload.
  uint64_t up_touched[RQS_PAGES / 64], up_full[RQS_PAGES / 64];
  uint64_t skip[RQT_SURFACES], reupload[RQT_SURFACES];
  uint32_t whole_page;
  // Surface synchronisation totals.
  uint64_t dl_why[RQT_NWHY], ul_why[RQT_NWHY];
  uint64_t dl_px, ul_px, dl_ns, ul_ns;
  // An upload merged into the GPU-dirty bands of surfaces instead of going through a download:
  // the blocks to merge, with their surface, and GS memory's scratch twin in which the upload's
  // written bits are marked (made on first use).
  uint8_t* mg_mem;
  uint32_t mg_n;
  uint16_t mg_block[RQT_MERGES];
  uint8_t mg_surf[RQT_MERGES];
  uint32_t pixels[RQT_PIXELS];  // scratch for decodes, downloads and uploads
};

// --- render surfaces ----------------------------------------------------------------------------

Surface* surf_get(Rq* rq, uint32_t base, uint32_t fbw, uint32_t psm, uint32_t depth);
// Rows cover_y0 to cover_y1 - 1 are ones the batch overwrites whole, in every byte the surface
// holds, whatever they held: their bands need not be made current first.
void prepare_target(Rq* rq, Surface* s, int32_t y0, int32_t y1, uint32_t lanes,
                    int32_t cover_y0 = 0, int32_t cover_y1 = 0);
void surf_make_current(Rq* rq, Surface* s, uint64_t bands);
void surf_download(Rq* rq, Surface* s, uint64_t bands);
// With `reads`, the reader reads only the blocks of the range for which it says so: a drawn band
// none of whose blocks read holds pixels newer than GS memory is not downloaded.
void sync_vram(Rq* rq, uint32_t first, uint32_t end, uint32_t lanes,
               bool (*reads)(const void* ctx, uint32_t block) = nullptr, const void* ctx = nullptr);
// An upload has written the rectangle whole: its blocks written in every byte are stamped.
void surf_whole_written(Rq* rq, uint32_t dbp, uint32_t dbw, uint32_t psm, int32_t x, int32_t y,
                        int32_t w, int32_t h);
void vram_changed(Rq* rq, uint32_t first, uint32_t end, uint32_t psm);
// The surface's bands that overlap a block range (ranges as rqs_block_range gives them).
uint64_t surf_bands(const Surface* s, uint32_t first, uint32_t end);
// Rows per band of a surface's format.
int32_t surf_band_rows(const Surface* s);
// The pixel width that moves between a surface and GS memory.
int32_t surf_row_width(const Surface* s);
// Same base, FBW and layout: both surfaces show the same pixels.
bool surf_exact_alias(const Surface* a, const Surface* b);
// An upload about to write [first, end) (rectangle x, y, w, h of a buffer dbp, dbw in format psm)
// where surfaces hold GPU-only pixels: when every such surface can take the written bits on the
// GPU, their bands there are kept out of synchronisation until surf_merge_run, and true.
bool surf_merge_plan(Rq* rq, uint32_t first, uint32_t end, uint32_t psm, uint32_t dbp,
                     uint32_t dbw, int32_t x, int32_t y, int32_t w, int32_t h);
// The planned merge, once GS memory holds the upload.
void surf_merge_run(Rq* rq);
// Raises the write generation and stamps the pages and blocks of a range for the byte lanes.
void rqt_stamp(RqTex* t, uint32_t first, uint32_t end, uint32_t lanes);

// --- textures and colour tables ------------------------------------------------------------------

// A batch's texture as the backend samples it.
struct RqTexUse {
  uint32_t tex;    // texture handle, or the target's id when live
  uint32_t live;   // a render target sampled directly
  uint32_t amode;  // as amode_for: 0 own alpha, 1 none, 2 one bit
  int32_t width, height;  // GS texels
  uint32_t scale;  // texels per GS texel
};

// PSMT8, PSMT8H, PSMT4, PSMT4HL, PSMT4HH: pixels are colour-table indices.
bool psm_indexed(uint32_t psm);
// A 16-bit A1B5G5R5 value as RGBA8 with the GS alpha scale (0x80 when the A bit is set).
inline uint32_t rqt_rgba16(uint32_t v) {
  return ((v & 0x1F) << 3) | (((v >> 5) & 0x1F) << 11) | (((v >> 10) & 0x1F) << 19) |
         ((v & 0x8000) ? 0x80000000u : 0);
}
void rqt_expand16(uint32_t* px, size_t n);
// The CLUT record: queues a load (running the waiting ones first when 16 wait) and takes its
// table from GS memory as it is now. CBP is TEX0's block pointer, TEXCLUT as recorded.
void clut_queue(Rq* rq, uint32_t psm, uint32_t cbp, uint32_t cpsm, uint32_t csm, uint32_t csa,
                uint64_t texclut);
// Applies the waiting CLUT loads to the CLUT buffer; a changed buffer flushes the pending batch
// and raises the CLUT generation.
void clut_run_pending(Rq* rq);
// A rectangle of GS memory as RGBA8 pixels, w per row: indexed formats through a palette of
// npal entries (16 or 256), 16-bit formats expanded, unknown formats read as 4-bit storage.
void read_rgba(uint32_t psm, const uint8_t* mem, uint32_t tbp0, uint32_t tbw, int32_t x,
               int32_t y, int32_t w, int32_t h, const uint32_t* palette, uint32_t npal,
               uint32_t* out);
// The texels a batch can read, [u0, u1) x [v0, v1) in GS texels of its texture.
struct RqTexRect {
  int32_t u0, v0, u1, v1;
};
// The texture of a batch with TME, from its TEX0: a render surface sampled directly (or its
// snapshot when it is the batch's own colour target) or a cached decode from GS memory. With
// `need`, a surface sampled directly is made current only in the rows the batch can read.
void tex_lookup(Rq* rq, uint64_t tex0, const Surface* colour, RqTexUse* out,
                const RqTexRect* need = nullptr);

// --- the pending batch --------------------------------------------------------------------------

struct RqRecHeader;
struct RqVert;
// The DRAW record handler: the record's primitives from p0 on join the pending batch (a change of
// drawing state or a full vertex request flushes it first). `fields` are the record's 64-bit
// fields (the 18 key words, nprim, nvert, vu_in).
void do_draw(Rq* rq, const RqRecHeader* h, const uint64_t* fields, const RqVert* verts, uint32_t p0);
// Whether the pending batch reads or writes GS memory in [first, end).
int32_t pending_overlaps(Rq* rq, uint32_t first, uint32_t end);
// Closes the pending batch.
void flush(Rq* rq);

// --- transfers -----------------------------------------------------------------------------------

// Calls f(x, y, w, h, ox, oy) for every piece of a transfer rectangle whose coordinates wrap at
// 2048 as the GS's do; ox, oy are the piece's position inside the rectangle.
template <class F>
void rq_wrapped(int32_t x, int32_t y, int32_t w, int32_t h, F&& f) {
  constexpr int32_t wrap = 2048;
  for (int32_t oy = 0; oy < h;) {
    const int32_t py = (y + oy) % wrap;
    const int32_t ph = h - oy < wrap - py ? h - oy : wrap - py;
    for (int32_t ox = 0; ox < w;) {
      const int32_t px = (x + ox) % wrap;
      const int32_t pw = w - ox < wrap - px ? w - ox : wrap - px;
      f(px, py, pw, ph, ox, oy);
      ox += pw;
    }
    oy += ph;
  }
}

// --- widescreen placement -------------------------------------------------------------------------

constexpr int RQ_HUD_ELEMS = 4096;
constexpr int RQ_HUD_GROUPS = 256;

// A HUD element or group: its rectangle in pixels, the frame width it was drawn at and its class.
struct RqHudElem {
  int32_t x0, y0, x1, y1, w, cls;
};

struct RqWidescreen {
  float h, v;
  uint32_t mode;   // 0 HUD not moved, 1 HUD anchored at the centre, 2 by groups
  uint32_t value;  // untagged non-sprite draws count as 3D
  uint32_t active;
  uint32_t display_w;
  RqHudElem cur[RQ_HUD_ELEMS];
  RqHudElem prev[RQ_HUD_ELEMS];
  RqHudElem work[2 * RQ_HUD_ELEMS];
  RqHudElem group[RQ_HUD_GROUPS];
  int8_t anchor[RQ_HUD_GROUPS];
  uint32_t ncur, nprev, ngroups;
  int32_t dump_vblank;
};

// Sets the vertex transform of one primitive of a DRAW record (its first vertex is `v`, nvp
// vertices) when widescreen placement is active.
void ws_place(Rq* rq, const RqRecHeader* h, const uint64_t* fields, const RqKickTag& tag,
              const RqVert* v, uint32_t nvp);
// Bytewise order of two elements, for sorting.
int ws_cmp(const void* a, const void* b);

// The open readback's next `length` bytes, packed at its transfer size (zeros past its end).
void rd_pack(RqTex* t, uint8_t* buffer, uint32_t length);
