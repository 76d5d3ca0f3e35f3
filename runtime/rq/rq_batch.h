// One draw call for the backend: a range of vertices in the backend's ring and the GS drawing
// state they are drawn with, already resolved into targets and a texture.
#pragma once
#include <cstdint>

#include "runtime/rq/rq_backend.h"

// Primitive kinds the backend rasterises.
enum : uint32_t { RQ_PRIM_POINTS = 0, RQ_PRIM_LINES = 1, RQ_PRIM_TRIANGLES = 2 };

struct RqBatch {
  int32_t color;   // colour target, 0 when no colour channel is written
  int32_t depth;   // depth target, 0 when depth is not used
  int32_t width, height;  // of the colour surface (else the depth surface), GS pixels
  int32_t scax0, scay0, scax1, scay1;  // SCISSOR, inclusive
  uint32_t prim;   // RQ_PRIM_*
  uint32_t first, count;  // vertex range in the ring
  uint32_t tme, fst, iip, fge;
  // Texture (all 0 without TME, sample included).
  uint32_t tex;         // texture handle, or target id when `live` is set
  uint32_t live;        // the texture is a render target sampled directly
  uint32_t amode;       // 0 own alpha, 1 none (TA0), 2 one bit (TA0/TA1)
  uint32_t tex_w, tex_h;  // GS texels; the GL texture holds texel_scale times as many each way
  uint32_t texel_scale;
  uint32_t tfx, tcc;
  uint32_t tw, th;      // 1 << TW, 1 << TH
  uint32_t wms, wmt;
  uint32_t minu, maxu, minv, maxv;
  uint32_t ta0, ta1, aem;
  uint32_t bilinear;
  uint32_t fogcol;      // 0x00BBGGRR
  uint32_t abe;
  uint32_t a, b, c, d;  // ALPHA selectors
  uint32_t fix;
  uint32_t fba;
  uint32_t ate;         // alpha test on (ATE and ATST not ALWAYS)
  uint32_t atst, aref, afail;
  uint32_t zte;
  uint32_t ztst;        // ZTST with ZTE, else 1 (ALWAYS)
  uint32_t zmsk;
  uint32_t zmax;        // depth value mask of the Z format
  uint32_t wr, wg, wb, wa;  // channels written
  uint32_t scale_kind;  // snap factor for 2D layout (0 or 1: off)
  uint32_t sample;      // anisotropic tap limit
};
static_assert(sizeof(RqBatch) == 57 * 4, "57 words");

// --- building batches (texture side) ----------------------------------------------------------

struct RqOptions;
struct RqKickTag;
struct RqVert;
struct RqTexUse;

// Indices of the 18 key words of a DRAW record.
enum : int {
  RQK_ATTR, RQK_FRAME, RQK_ZBUF, RQK_TEST, RQK_ALPHA, RQK_PABE, RQK_FBA, RQK_TEX0, RQK_TEX1,
  RQK_CLAMP, RQK_TEXA, RQK_MIPTBP1, RQK_MIPTBP2, RQK_FOGCOL, RQK_SCISSOR, RQK_COLCLAMP, RQK_DTHE,
  RQK_DIMX, RQK_WORDS
};
// Record classes of DRAW records.
enum : uint32_t { RQ_CLS_POINT, RQ_CLS_LINE, RQ_CLS_TRI, RQ_CLS_SPRITE, RQ_CLS_NONE };

// What the rasteriser draws for a record class: lines become quads at scale 2 and more.
uint32_t rqb_prim_kind(uint32_t cls, uint32_t scale);
// The snap factor of 2D layout for a primitive's kick tag (0 without 2D layout).
uint32_t rqb_scale_kind(const RqOptions* o, uint32_t scale, const RqKickTag* tag, uint32_t cls);
// The fix-ups of post-processing draws: may rewrite the key's ALPHA word. Returns 1 when the
// sprites' vertices are to be moved onto their texels (rqb_post_move).
int32_t rqb_post_fix(uint64_t key[RQK_WORDS], const RqKickTag* tag, uint32_t cls);
// Moves a sprite so that its first vertex sits half a pixel before its texel.
void rqb_post_move(RqVert v[2]);

// The widescreen vertex transform in force while a primitive is emitted.
struct RqXform {
  uint32_t x_on;
  float x_anchor, x_scale;
  uint32_t y_on;
  float y_anchor, y_scale;
};

// Vertices of the pending batch: where they go, how many there are, their bounding box.
struct RqVtxOut {
  RqGpuVert* v;
  uint32_t* n;
  float* bb;  // min x, min y, max x, max y
  const RqXform* xf;
};

// Appends one vertex at `pos`'s position (plus an offset in pixels when given) with the
// attributes of `attr`.
void rqb_put(const RqVtxOut& out, const RqVert& pos, const RqVert& attr, float s, float t, float q,
             const float* offset);
// Emits one primitive of a class (1 to 6 vertices); `repro` gives re-projected position offsets
// (two floats per vertex) for triangles, or null.
void rqb_emit(const RqVtxOut& out, uint32_t cls, uint32_t scale, uint32_t fst, const RqVert* v,
              const float* repro);

// Rows a batch touches: [y0, y1) from the scissor and the bounding box. 0 when the batch draws
// nothing (empty rows or scissor, or a NEVER depth test).
int32_t rqb_rows(const uint64_t key[RQK_WORDS], const float bb[4], int32_t* y0, int32_t* y1);
// Channels written (R, G, B, A) by FRAME's format and FBMSK.
void rqb_channels(const uint64_t key[RQK_WORDS], uint32_t out[4]);
// Whether the batch tests or writes depth.
int32_t rqb_depth_used(const uint64_t key[RQK_WORDS]);

// Fills a batch from its key, its targets and texture; vertex range and sizes as given.
void rqb_fill(RqBatch* b, const uint64_t key[RQK_WORDS], uint32_t prim_kind, uint32_t scale_kind,
              uint32_t sprite_filter, const RqOptions* o, int32_t color, int32_t depth, int32_t width,
              int32_t height, const RqTexUse* tex, uint32_t first, uint32_t count);
