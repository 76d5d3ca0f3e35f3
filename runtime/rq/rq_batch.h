// One draw call for the backend: a range of vertices in the backend's ring and the GS drawing
// state they are drawn with, already resolved into targets and a texture.
#pragma once
#include <cstdint>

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
