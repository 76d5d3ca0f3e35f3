// Multi-texture screens: the layer table and its drawing into the display list.
#include "src/gfx/multx.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "runtime/plat/gptr.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"
#include "src/gfx/dfunc.h"
#include "src/gfx/draw.h"
#include "src/gfx/mkdl.h"
#include "src/gfx/pkt_words.h"
#include "src/main/game_main.h"
#include "src/stage/stage.h"

// Holds raw stage bytes after MultiTex_Init, so a layer may only be drawn when its block is
// non-zero and its s_layerOk flag is set.
MultxLayerSt s_tblMultx[MULTX_LAYERS];
// Indexed without a check in layer; MultiTex_Init keeps the three format indices below 9, the
// length of this table.
const uint8_t s_tblPsm[9] = {0x00, 0x01, 0x02, 0x0A, 0x13, 0x14, 0x1B, 0x24, 0x2C};

namespace {

enum : uint32_t {
  R_TEX0_1 = 0x06, R_CLAMP_1 = 0x08, R_TEX1_1 = 0x14, R_TEXFLUSH = 0x3F, R_ALPHA_1 = 0x42, R_TEST_1 = 0x47,
  R_ZBUF_1 = 0x4E,
};
constexpr uint32_t VIF_DIRECTHL = 0x51000000u;
constexpr uint64_t PRIM_QUAD = 0x154;  // textured, blended triangle strip with UV
constexpr uint64_t D_RGBAQ = 0x1, D_UV = 0x3, D_XYZF2 = 0x4;

// Layers that passed the checks of the last MultiTex_Init.
bool s_layerOk[MULTX_LAYERS];

bool pow2(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }


// Scroll offsets in 1/16 texel from a speed s (1/256 texel per frame) over a source size n.
int32_t forward(int s, int n) {
  // One full source size in 1/256 texel. Wrapping on it keeps the offset small however long the
  // game runs: with s = 64, n = 128 and FRAME = 1000, 64000 % 32768 = 31232, and the shift by 4
  // gives 1952, or 122 texels.
  const int64_t span = 256 * int64_t(n);
  // Widened to 64 bits so that the product with the speed cannot overflow.
  const int64_t f = FRAME;
  if (s > 0) return int32_t((span ? (f * s) % span : f * s) >> 4);
  // A remainder of 0 gives the whole span here instead of 0, which is the same place on a
  // repeating texture.
  if (s < 0) return int32_t((span - (span ? (-s * f) % span : -s * f)) >> 4);
  return 0;
}
// The same sum as forward with the signs exchanged, for an axis that runs against its speed after
// the quad is turned.
int32_t backward(int s, int n) {
  const int64_t span = 256 * int64_t(n);
  const int64_t f = FRAME;
  if (s < 0) return int32_t((span ? (-s * f) % span : -s * f) >> 4);
  if (s > 0) return int32_t((span - (span ? (s * f) % span : s * f)) >> 4);
  return 0;
}

// Without a period the alpha is constant. Otherwise a sine swings it between pulse_lo and
// pulse_hi: with 32 and 96 it starts at 64 and peaks a quarter period later.
int32_t colour_alpha(const MultxLayerSt& l) {
  if (!l.pulse_period) return l.colour[3];
  const int p = l.pulse_period;
  const float phase = float((l.pulse_phase + FRAME % p) % p) / float(p);
  const float s = std::sin(2.0f * 3.14159265358979f * phase);
  return l.pulse_lo + vu0_ftoi(float(l.pulse_hi - l.pulse_lo) * (s + 1.0f) * 0.5f);
}

// Gives the exponent of a power of two only, which is why MultiTex_Init rejects other source
// sizes.
uint32_t log2u(uint32_t v) { return uint32_t(std::countr_zero(v)); }

// Appends one layer at c and moves c on. The caller must have tested s_layerOk, since the lookups
// and shifts here trust the fields.
void layer(uint32_t*& c, int i, const MultxLayerSt& l) {
  yrbo_rq_tag(0, gaddr(c), RQ_TAG_ENV, l.block, uint32_t(i), 9);
  const uint64_t target[2][2] = {{0x1'31000000ull, R_ZBUF_1}, {0x50000, R_TEST_1}};
  GL_SetRegisters(&c, target, 2);
  GL_SetDrawEnv1(&c, l.width, l.height, s_tblPsm[l.psm], l.block, nullptr);
  uint64_t alpha;
  std::memcpy(&alpha, AlphaBlendPaturn + 8 * (l.blend % 8), 8);
  const uint64_t blend[2][2] = {{0, R_CLAMP_1}, {alpha, R_ALPHA_1}};
  GL_SetRegisters(&c, blend, 2);
  // Packs the source into one register value. The width goes in as units of 64 texels and both
  // sizes as exponents: 256 x 128 gives 4, 8 and 7.
  const uint64_t tex0 = uint64_t(l.src_block & 0x3FFF) | uint64_t((l.src_width / 64) & 0x3F) << 14 |
                        uint64_t(s_tblPsm[l.src_psm]) << 20 | uint64_t(log2u(l.src_width) & 0xF) << 26 |
                        uint64_t(log2u(l.src_height) & 0xF) << 30 | 1ull << 34 |
                        uint64_t(l.clut_block & 0x3FFF) << 37 | uint64_t(s_tblPsm[l.clut_psm] & 0xF) << 51 |
                        4ull << 61;
  const uint64_t tex[2][2] = {{tex0, R_TEX0_1}, {0x60, R_TEX1_1}};
  GL_SetRegisters(&c, tex, 2);

  // The quad: corners on whole pixels around the centre.
  const int32_t hw = (l.width * 8) & ~15, hh = (l.height / 2) * 16;
  // 0x8000 is pixel 2048 in 1/16 pixel units. A 256 wide target has hw = 2048 and runs from 0x7800
  // to 0x8800.
  const int32_t x0 = 0x8000 - hw, x1 = 0x8000 + hw, y0 = 0x8000 - hh, y1 = 0x8000 + hh;
  const int32_t corner[4][2] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};  // TL, BL, TR, BR
  enum { TL, BL, TR, BR };
  // Row orient names the corner that takes each uv entry, which turns the image by quarter turns
  // while the four points still form a valid strip.
  static constexpr int ORDER[4][4] = {{TL, BL, TR, BR}, {BL, BR, TL, TR}, {BR, TR, BL, TL}, {TR, TL, BR, BL}};
  const int w = l.src_width, h = l.src_height;
  int32_t u0, v0, du, dv;
  // The speeds stay tied to the target's axes, speed_u across and speed_v down, so the odd
  // orientations exchange them and an axis that now runs backwards uses backward.
  switch (l.orient) {
    case 0:
      u0 = forward(l.speed_u, w), v0 = forward(l.speed_v, h);
      du = vu0_ftoi(16.0f * float(w) * l.repeat_u), dv = vu0_ftoi(16.0f * float(h) * l.repeat_v);
      break;
    case 1:
      u0 = backward(l.speed_v, h), v0 = forward(l.speed_u, w);
      du = vu0_ftoi(16.0f * float(h) * l.repeat_u), dv = vu0_ftoi(16.0f * float(w) * l.repeat_v);
      break;
    case 2:
      u0 = backward(l.speed_u, w), v0 = backward(l.speed_v, h);
      du = vu0_ftoi(16.0f * float(w) * l.repeat_u), dv = vu0_ftoi(16.0f * float(h) * l.repeat_v);
      break;
    // Orientation 3, as larger values do not pass MultiTex_Init.
    default:
      u0 = forward(l.speed_v, h), v0 = backward(l.speed_u, w);
      du = vu0_ftoi(16.0f * float(h) * l.repeat_u), dv = vu0_ftoi(16.0f * float(w) * l.repeat_v);
      break;
  }
  const int32_t uv[4][2] = {{u0, v0}, {u0, v0 + dv}, {u0 + du, v0}, {u0 + du, v0 + dv}};
  // 11 quadwords follow: the VIF word's and the 10 it announces, made of the GIF tag, one colour
  // and four UV and position pairs.
  qw(c, uint32_t(DMA_CNT) << 28 | 11, 0, 0, 0);
  qw(c, 0, 0, 0, VIF_DIRECTHL | 10);
  uint64_t regs = D_RGBAQ;
  // Four bits per register: the colour once, then UV and position four times, which makes the 9
  // registers counted in the tag.
  for (int k = 0; k < 4; ++k) regs |= (D_UV | D_XYZF2 << 4) << (4 + 8 * k);
  qw64(c, 1 | 1ull << 46 | PRIM_QUAD << 47 | 9ull << 60, regs);
  qw(c, uint32_t(l.colour[0]), uint32_t(l.colour[1]), uint32_t(l.colour[2]), uint32_t(colour_alpha(l)));
  for (int k = 0; k < 4; ++k) {
    const int32_t* p = corner[ORDER[l.orient & 3][k]];
    qw(c, uint32_t(uv[k][0]), uint32_t(uv[k][1]), 0, 0);
    qw(c, uint32_t(p[0]), uint32_t(p[1]), 0xFFFFFFu << 4, 16u << 4);
  }
}

}  // namespace

// Has to run after the stage array is loaded; without one the table is cleared and nothing is
// drawn.
void MultiTex_Init() {
  if (Array) std::memcpy(s_tblMultx, reinterpret_cast<const uint8_t*>(Array) + MULTX_STAGE_OFFSET, sizeof s_tblMultx);
  else std::memset(s_tblMultx, 0, sizeof s_tblMultx);
  int bad = 0, first = -1;
  for (int i = 0; i < MULTX_LAYERS; ++i) {
    const MultxLayerSt& l = s_tblMultx[i];
    s_layerOk[i] = l.psm < 9 && l.src_psm < 9 && l.clut_psm < 9 && l.orient <= 3 && pow2(l.src_width) &&
                   pow2(l.src_height);
    // Unused layers usually fail the checks too, so they are not counted as damaged.
    if (l.block && !s_layerOk[i]) {
      if (first < 0) first = i;
      ++bad;
    }
  }
  if (bad)
    plat_log("multx: %d damaged layer(s) of the stage's table left out, the first %d", bad, first);
}

void MultiTex_Reset() {
  std::memset(s_tblMultx, 0, sizeof s_tblMultx);
  std::memset(s_layerOk, 0, sizeof s_layerOk);
}

// Works on a copy of the cursor and stores it back at the end. Table order is drawing order, so
// layers that share a target build up by index.
void MultiTex_Draw(uint32_t** cursor) {
  uint32_t* c = *cursor;
  GL_Sync(&c);
  const uint64_t lead[2][2] = {{0, R_TEXFLUSH}, {0x80000000'01400000ull, R_TEX0_1}};
  GL_SetRegisters(&c, lead, 2);
  for (int i = 0; i < MULTX_LAYERS; ++i)
    if (s_tblMultx[i].block && s_layerOk[i]) layer(c, i, s_tblMultx[i]);
  yrbo_rq_tag(0, gaddr(c), RQ_TAG_NONE, 0, 0, 0);
  GL_SetRegister(&c, R_ZBUF_1, 0, 0x3100008Cu, 0);
  // The layers leave their own target set, so the environment of the current buffer is written
  // back, its eight registers copied as value and address pairs.
  const GsDrawEnv& env = (BuffID & 1) ? DBUFF.draw1 : DBUFF.draw0;
  uint64_t pairs[8][2];
  std::memcpy(pairs, &env, sizeof pairs);
  GL_SetRegisters(&c, pairs, 8);
  *cursor = c;
}
