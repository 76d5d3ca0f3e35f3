// Screen distortion spots (a copy of the screen under a world point drawn back through an
// animated alpha pattern) and the heat shimmer (the frame redrawn as jittered cells).
#include <cmath>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"
#include "src/camera/cam.h"
#include "src/gfx/draw.h"
#include "src/gfx/libgs.h"
#include "src/lib/cdvd.h"
#include "src/lib/mathtbl.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "src/main/nowload.h"
#include "src/sfx/magic.h"

// Draws two kinds of screen disturbance that share no state. Distortion spots live in a pool that
// DF_SHAKE_Init allocates; callers hold 1-based handles, and DF_SHAKE_Proc ages, projects and
// draws them. A visible spot goes through fixed steps: the screen under it is copied to block
// 0x3C40, its pattern is scaled into block 0x3BC0, the pattern's alpha is laid over the copy, and
// the result is blended back. Spots share those blocks, so one must finish before the next starts.
// The shimmer keeps its state in s_ShimMng, and SHIMMER_Draw both moves its amplitude and redraws
// the frame in cells.
gptr<ShakeSt> shake = nullptr;
int32_t ShakeStTop = 0;
uint32_t SHAKE_FRAME = 0;
gptr<uint8_t> bokashi[16];
// Patterns run from 0 to 15, so 255 matches none and makes the first spot drawn upload its
// pattern.
uint32_t before_texture = 255;
int32_t output_frame = -1;
int32_t sw = 0;
ShimMngSt s_ShimMng;

namespace {
constexpr uint32_t PATTERN_HEADER = 32, PATTERN_IMAGE = 128 * 64, PATTERN_PALETTE = 1024;
constexpr int BLOCK_PATTERN = 0x3B40, BLOCK_PALETTE = 0x3F80, BLOCK_TARGET = 0x3BC0, BLOCK_COPY = 0x3C40;
constexpr uint64_t R_PRIM = 0x00, R_RGBAQ = 0x01, R_UV = 0x03, R_XYZ2 = 0x05, R_TEX0_1 = 0x06, R_TEX0_2 = 0x07,
                   R_CLAMP_1 = 0x08, R_CLAMP_2 = 0x09, R_ALPHA_1 = 0x42, R_ALPHA_2 = 0x43, R_TEST_1 = 0x47,
                   R_TEST_2 = 0x48, R_ZBUF_1 = 0x4E, R_TEXFLUSH = 0x3F, R_BITBLTBUF = 0x50, R_TRXPOS = 0x51,
                   R_TRXREG = 0x52, R_TRXDIR = 0x53;
constexpr uint64_t GIF_EOP = 1ull << 15, GIF_PRE = 1ull << 46, GIF_AD = 0xE;
constexpr uint64_t PSMT8H = 0x1B;
constexpr uint64_t TEX0_PATTERN = 0x8007F0059D30BB40ull, TEX0_COPY = 0x000000059C00BC40ull;
constexpr uint64_t TEX0_PICTURE = 0x8000000624020700ull;
constexpr int PACKET_QW = 32;

// Whole sectors of the largest pattern file, so that the reader can take it.
alignas(64) uint8_t s_pattern_file[(SHAKE_FILE_BYTES + 2047) / 2048 * 2048];
alignas(16) uint64_t buffer0[2][PACKET_QW][2];
alignas(16) uint64_t s_copy[8][2];

int min_i(int a, int b) { return a < b ? a : b; }
int max_i(int a, int b) { return a > b ? a : b; }

// Handles are the slot index plus one, which leaves 0 for "no spot". A handle out of range, or a
// pool that could not be allocated, gives null, and the setters below then do nothing.
ShakeSt* record(int handle) {
  if (handle < 1 || handle > SHAKE_SPOTS || !shake) return nullptr;
  return &shake[handle - 1];
}

void ad(uint64_t (*&q)[2], uint64_t reg, uint64_t value) {
  (*q)[0] = value;
  (*q)[1] = reg;
  ++q;
}

uint64_t bitbltbuf(uint64_t sbp, uint64_t sbw, uint64_t spsm, uint64_t dbp, uint64_t dbw, uint64_t dpsm) {
  return (sbp & 0x3FFF) | (sbw & 0x3F) << 16 | (spsm & 0x3F) << 24 | (dbp & 0x3FFF) << 32 | (dbw & 0x3F) << 48 |
         (dpsm & 0x3F) << 56;
}
uint64_t trxpos(int sx, int sy, int dx, int dy) {
  return uint64_t(sx & 0x7FF) | uint64_t(sy & 0x7FF) << 16 | uint64_t(dx & 0x7FF) << 32 | uint64_t(dy & 0x7FF) << 48;
}
uint64_t trxreg(int w, int h) { return uint64_t(w & 0xFFF) | uint64_t(h & 0xFFF) << 32; }

// The screen area under a spot into block 0x3C40.
void copy_screen(int cl, int ct, int cr, int cb, int dx, int dy) {
  const GsDrawEnv* env = DF_GetCurDrawFrame();
  const uint64_t frame = env ? env->frame1.data : 0;
  const uint64_t fbp = frame & 0x1FF, fbw = (frame >> 16) & 0x3F;
  uint64_t(*q)[2] = s_copy;
  (*q)[0] = 5 | GIF_EOP | 1ull << 60;
  (*q)[1] = GIF_AD;
  ++q;
  ad(q, R_TEXFLUSH, 0);
  // The frame register counts its base in units of 2048 words and BITBLTBUF in units of 64, hence
  // the factor 32.
  ad(q, R_BITBLTBUF, bitbltbuf(fbp * 32, fbw, 0, BLOCK_COPY, 2, 0));
  ad(q, R_TRXPOS, trxpos(cl, ct, dx, dy));
  ad(q, R_TRXREG, trxreg(cr - cl, cb - ct));
  ad(q, R_TRXDIR, 2);
  yrbo_rq_tag(1, 0, RQ_TAG_POST, BLOCK_COPY, 0, 9);
  GifPath3KickMem(s_copy, int(q - s_copy));
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

void upload_pattern(uint32_t pattern) {
  // The caller must have checked that this entry is not null. After the 32-byte header come 8192
  // bytes of 8-bit image, then 256 palette colours of 4 bytes.
  const uint8_t* p = bokashi[pattern].get();
  GS_NewList();
  GS_SetTEXFLUSH();
  GS_FlushList();
  DF_LoadImageEx(p + PATTERN_HEADER, BLOCK_PATTERN, 2, 0x13, 0, 0, 128, 64);
  DF_LoadImageEx(p + PATTERN_HEADER + PATTERN_IMAGE, BLOCK_PALETTE, 1, 0, 0, 0, 16, 16);
}

void render_pattern(int v, int h) {
  yrbo_rq_tag(1, 0, RQ_TAG_POST, BLOCK_TARGET, 0, 9);
  // The depth test passes everywhere and bit 32 of ZBUF masks depth writes, so drawing into the
  // small target leaves the depth buffer alone. The mask has to be lifted again below.
  const uint64_t regs[3][2] = {{5, R_CLAMP_1}, {0x30000, R_TEST_1}, {0x13100008Cull, R_ZBUF_1}};
  GS_NewList();
  GS_SetRegisterS(regs, 3);
  GS_FlushList();
  const int32_t clear[4] = {0, 0, 0, 0};
  DF_SetFrameBufferForTex(128, 64, 0, BLOCK_TARGET, 1, clear);
  const int32_t colour[4] = {128, 128, 128, 128};
  const int32_t corners[8] = {1984 * 16, 2016 * 16, 0, 0, (1984 + v) * 16, (2016 + h) * 16, 0, 0};
  const int32_t uv[4] = {0, 0, 128 * 16, 64 * 16};
  DF_Draw2DSprite_UV(colour, corners, TEX0_PATTERN, uv, 0);
  const uint64_t zbuf[1][2] = {{0x3100008Cull, R_ZBUF_1}};
  GS_NewList();
  GS_SetRegisterS(zbuf, 1);
  GS_FlushList();
  DF_RepairFrameBuffer();
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

void composite(int l, int t, int r, int b, int v, int h, uint32_t depth) {
  uint64_t(*packet)[2] = buffer0[sw & 1];
  uint64_t(*q)[2] = packet;
  uint64_t(*head)[2] = q++;
  ad(q, R_TEXFLUSH, 0);
  // PSMT8H moves only the top 8 bits of each 32-bit pixel, so the pattern's alpha replaces that of
  // the screen copy while the copied colours stay.
  ad(q, R_BITBLTBUF, bitbltbuf(BLOCK_TARGET, 2, PSMT8H, BLOCK_COPY, 2, PSMT8H));
  ad(q, R_TRXPOS, 0);
  ad(q, R_TRXREG, trxreg(v, h));
  ad(q, R_TRXDIR, 2);
  ad(q, R_TEXFLUSH, 0);
  ad(q, R_CLAMP_2, 5);
  // The alpha test can't pass, and its failure mode writes the frame buffer only: pixels change
  // colour but not depth. The depth test still runs, so nearer surfaces hide the spot.
  ad(q, R_TEST_2, 0x71001);
  ad(q, R_ALPHA_2, 0x44);
  ad(q, R_RGBAQ, 128ull | 128ull << 8 | 128ull << 16 | 128ull << 24);
  (*head)[0] = uint64_t(q - head - 1) | 1ull << 60;
  (*head)[1] = GIF_AD;
  q += DF_SHAKE_SpriteDraw(&q[0][0], l, t, r, b, v, h, depth);
  yrbo_rq_tag(1, 0, RQ_TAG_POST, BLOCK_COPY, 1, 9);
  GifPath3KickMem(packet, int(q - packet));
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
  sw ^= 1;
}
}  // namespace

// ---- distortion spots ----
void DF_SHAKE_Init() {
  shake = static_cast<ShakeSt*>(Memm_Alloc(1, SHAKE_SPOTS * int(sizeof(ShakeSt)), 16));
  if (shake) std::memset(static_cast<void*>(shake.get()), 0, SHAKE_SPOTS * sizeof(ShakeSt));
  else plat_log("shake: region 1 has no room for the distortion spots: none this sortie");
  for (gptr<uint8_t>& b : bokashi) b = nullptr;
  std::memset(s_pattern_file, 0, sizeof s_pattern_file);
  const int size = Cdvd_GetSizeByte(SHAKE_FILE);
  if (size > int(SHAKE_FILE_BYTES)) {
    plat_log("shake: game file %d (%d bytes) is larger than the pattern buffer of %u bytes: no patterns", SHAKE_FILE,
             size, SHAKE_FILE_BYTES);
  } else if (size > 0 && NL_ReadFit(SHAKE_FILE, s_pattern_file, sizeof s_pattern_file, 1, "the distortion patterns", 0)) {
    int absent = 0;
    for (int i = 0; i < 16; ++i) {
      uint32_t off;
      // The file opens with 16 byte offsets, one per pattern. Zero means the pattern is absent;
      // its entry stays null and spots showing it are skipped.
      std::memcpy(&off, s_pattern_file + 4 * i, 4);
      if (off == 0) continue;
      // A pattern must lie wholly inside the file: header, image and palette.
      if (uint64_t(off) + PATTERN_HEADER + PATTERN_IMAGE + PATTERN_PALETTE > uint64_t(size)) {
        ++absent;
        continue;
      }
      bokashi[i] = s_pattern_file + off;
    }
    if (absent) plat_log("shake: %d pattern(s) of game file %d lie outside the file: left out", absent, SHAKE_FILE);
  }
  ShakeStTop = 0;
  SHAKE_FRAME = 0;
  output_frame = -1;
  before_texture = 255;
  sw = 0;
}

int DF_SHAKE_CheckFree(const ShakeSt* r) { return r && r->frames == 0; }

// Searches from the slot after the last one given out, wrapping once, and returns slot + 1, or 0
// when the pool is full or missing. The cleared record is switched off: until DF_SHAKE_SetSW turns
// it on it is neither drawn nor aged. A `frames` of -1 lasts until killed.
int DF_SHAKE_AppearShake(const float* position, int frames) {
  if (!shake) return 0;
  int start = ShakeStTop;
  if (start < 0 || start >= SHAKE_SPOTS) start = 0;
  int found = -1;
  for (int i = start; i < SHAKE_SPOTS && found < 0; ++i)
    if (DF_SHAKE_CheckFree(&shake[i])) found = i;
  for (int i = 0; i < start && found < 0; ++i)
    if (DF_SHAKE_CheckFree(&shake[i])) found = i;
  if (found < 0) return 0;
  ShakeStTop = found + 1 >= SHAKE_SPOTS ? 0 : found + 1;
  ShakeSt* r = &shake[found];
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  if (position) std::memcpy(r->pos, position, sizeof r->pos);
  r->frames = frames;
  return found + 1;
}

void DF_SHAKE_SetSW(int handle, int on) {
  if (ShakeSt* r = record(handle)) r->on = int8_t(on & 0xFF);
}
void DF_SHAKE_SetPos(int handle, const float* position) {
  ShakeSt* r = record(handle);
  if (r && position) std::memcpy(r->pos, position, sizeof r->pos);
}
void DF_SHAKE_ADDz(int handle, float offset) {
  ShakeSt* r = record(handle);
  // The offset is added to a depth already multiplied by 16, so 160 here shifts the spot by 10
  // depth units.
  if (r && r->frames != 0) r->depth_offset = vu0_ftoi(offset);
}
void DF_SHAKE_Kill(int handle) {
  if (ShakeSt* r = record(handle)) r->frames = 0;
}

// Writes 7 quadwords and returns that count. The sprite reaches 2 pixels past the area on each
// side, so a copy 64 texels wide is stretched over 68 pixels. When nothing would show, both
// vertices carry the no-draw bit and the packet keeps its size.
int DF_SHAKE_SpriteDraw(uint64_t* out, int l, int t, int r, int b, int v, int h, uint32_t depth) {
  auto* q = reinterpret_cast<uint64_t(*)[2]>(out);
  uint64_t(*start)[2] = q;
  (*q)[0] = 1 | 1ull << 60;
  (*q)[1] = GIF_AD;
  ++q;
  ad(q, R_TEX0_2, TEX0_COPY);
  const uint64_t prim = 6 | 0x10 | 0x40 | 0x100 | 0x200;  // sprite, textured, blended, UV, context 2
  (*q)[0] = 1 | GIF_EOP | GIF_PRE | prim << 47 | 4ull << 60;
  (*q)[1] = R_UV | R_XYZ2 << 4 | R_UV << 8 | R_XYZ2 << 12;
  ++q;
  const bool none = l == r || t == b || r < 0 || b < 0 || t > 222 || l > 510;
  const uint64_t adc = none ? 1ull << 47 : 0;
  const uint64_t z = uint64_t(depth) << 32;
  auto xy = [](int x, int y) { return uint64_t(uint32_t(x * 16) & 0xFFFF) | uint64_t(uint32_t(y * 16) & 0xFFFF) << 32; };
  (*q)[0] = 0;
  (*q)[1] = 0;
  ++q;
  (*q)[0] = xy(l + 1790, t + 1934);
  (*q)[1] = (z >> 32) | adc;
  ++q;
  (*q)[0] = uint64_t(uint32_t(v * 16)) | uint64_t(uint32_t(h * 16)) << 32;
  (*q)[1] = 0;
  ++q;
  (*q)[0] = xy(r + 1794, b + 1938);
  (*q)[1] = (z >> 32) | adc;
  ++q;
  return int(q - start);
}

void DF_SHAKE_Proc() {
  // Patterns advance on even frames only, and once per frame even if this runs twice, so the 16
  // patterns take 32 frames. The countdown below has no such guard and drops on each call.
  const bool advance = SHAKE_FRAME < uint32_t(FRAME) && (FRAME & 1) == 0;
  std::memcpy(g_vu0_macro.vf[VU0_MACRO_MATRIX], WORLD_SCREEN_MATRIX, sizeof WORLD_SCREEN_MATRIX);
  if (shake)
    for (int i = 0; i < SHAKE_SPOTS; ++i) {
      ShakeSt* s = &shake[i];
      if (s->frames == 0 || s->on == 0) continue;
      // Ageing comes before the visibility tests, so a spot off screen still runs out. A count of
      // 1 becomes 0 here, and the spot is drawn one last time.
      if (s->frames != -1) --s->frames;
      if (advance && ++s->pattern >= 16) s->pattern = 0;
      const float p[4] = {s->pos[0], s->pos[1], s->pos[2], 1.0f};
      float c[4];
      sceVu0ApplyMatrix(c, WORLD_SCREEN_MATRIX, p);
      const int32_t x = vu0_ftoi(vu0_fdiv(c[0], c[3]) * 16.0f);
      const int32_t y = vu0_ftoi(vu0_fdiv(c[1], c[3]) * 16.0f);
      const int32_t z = vu0_ftoi(vu0_fdiv(c[2], c[3]) * 16.0f);
      const int64_t d = int64_t(z) + s->depth_offset;
      if (d <= 0) continue;
      const int64_t m = d < 0xFFFFFF ? d : 0xFFFFFF;
      // The width grows with depth value up to 128, and the height is half of it: m = 1000000
      // gives 64 by 32. Below 15625 the width is 0 and nothing shows.
      const int v = int(min_i(128, int(m * 128 / 1999999)));
      const int h = v / 2;
      // Centres the area on the point and removes the drawing offset. With v = 64, a point at
      // (2048, 2048) gives L = 224 and T = 96, so the middle falls on (256, 112).
      const int L = (x >> 4) - h - 1792;
      const int T = (y >> 4) - v / 4 - 1936;
      const int R = L + v, B = T + h;
      if (L > 510 || T > 222 || R <= 0 || B <= 0) continue;
      // A damaged pattern table leaves the spot undrawn rather than reading outside the file.
      if (!bokashi[s->pattern & 15]) continue;
      const int cl = max_i(L, 0), ct = max_i(T, 0), cr = min_i(R, 510), cb = min_i(B, 222);
      // Only the on-screen part is copied, shifted by what was cut off so that it still lines up
      // with the pattern. With L = -10, screen column 0 lands in column 10 of the copy.
      if (cr != L && cb != T) copy_screen(cl, ct, cr, cb, -min_i(L, 0), -min_i(T, 0));
      // Spots showing the same pattern within a frame share one upload.
      if (uint32_t(output_frame) < uint32_t(FRAME) || s->pattern != before_texture) {
        before_texture = s->pattern;
        output_frame = FRAME;
        upload_pattern(s->pattern & 15);
      }
      render_pattern(v, h);
      composite(L, T, R, B, v, h, uint32_t(m >> 4));
    }
  SHAKE_FRAME = uint32_t(FRAME);
}

// ---- heat shimmer ----
void SHIMMER_Init() {
  s_ShimMng = ShimMngSt{};
  s_ShimMng.uv_mode = 1;
  s_ShimMng.columns = 16;
  s_ShimMng.rows = 14;
  s_ShimMng.cell_w = 32.0f;
  s_ShimMng.cell_h = 16.0f;
  s_ShimMng.target[0] = 3.0f;
  s_ShimMng.target[1] = 1.5f;
  s_ShimMng.rate[0] = s_ShimMng.rate[1] = 1.0f / 128.0f;
  s_ShimMng.depth = 0xFFFFFF;
}

// 1 eases the amplitude towards its target, 0 fades it out and -1 stops at once; other values
// change nothing.
void SHIMMER_Switch(int mode) {
  if (mode == 1) s_ShimMng.state = 1;
  else if (mode == 0) s_ShimMng.state = 3;
  else if (mode == -1) s_ShimMng.state = 0;
}

// Amplitude and target are set equal, so the next SHIMMER_Draw finds no difference and goes
// straight to the steady state 2.
void SHIMMER_SetAmp(float x, float y) {
  s_ShimMng.target[0] = s_ShimMng.amp[0] = x;
  s_ShimMng.target[1] = s_ShimMng.amp[1] = y;
  s_ShimMng.state = 1;
}

void SHIMMER_Draw() {
  ShimMngSt& s = s_ShimMng;
  switch (s.state) {
    case 1: {
      float diff[2];
      for (int a = 0; a < 2; ++a) {
        // Closes a fixed share of the remaining gap per draw. At 1/128, going from 0 to 3 takes
        // about 700 draws to come within 0.0125.
        s.amp[a] += (s.target[a] - s.amp[a]) * s.rate[a];
        diff[a] = std::fabs(s.target[a] - s.amp[a]);
      }
      if (diff[0] < 0.0125f && diff[1] < 0.0125f) s.state = 2;
      break;
    }
    case 3:
      for (int a = 0; a < 2; ++a) s.amp[a] = (1.0f - s.rate[a]) * s.amp[a];
      if (std::fabs(s.amp[0]) < 0.0125f && std::fabs(s.amp[1]) < 0.0125f) s.state = 0;
      break;
    case 2: break;
    default: return;
  }
  yrbo_rq_tag(1, 0, RQ_TAG_POST, 0, 4, 0);
  const uint64_t regs[2][2] = {{s.depth < 0xFFFFFF ? 0x70000ull : 0x30000ull, R_TEST_1}, {0x11, R_ALPHA_1}};
  GS_NewList();
  GS_SetRegisterS(regs, 2);
  GS_FlushList();
  const int32_t colour[4] = {128, 128, 128, 64};
  const int32_t f = g_odevCur == 0 ? 8 : 0;
  const int32_t z = int32_t((s.depth & 0xFFFFFF) << 4);
  for (int i = 0; i < s.columns; ++i)
    for (int j = 0; j < s.rows; ++j) {
      // Cells with equal 2 * i + j share a value, such as (0, 2) and (1, 0), and each frame moves
      // the lookup on by one entry. One value shifts both axes.
      const float g = GiziRand[uint32_t(2 * i + j + FRAME) & 255] - 0.5f;
      const float x0 = float(i) * s.cell_w, y0 = float(j) * s.cell_h;
      const int32_t dx = vu0_ftoi(x0) * 16 + 0x6FF8, dy = vu0_ftoi(y0) * 16 + 0x7900 - f;
      const int32_t corners[8] = {dx, dy, z, 0, dx + vu0_ftoi(s.cell_w * 16.0f), dy + vu0_ftoi(s.cell_h * 16.0f), z, 0};
      float l = x0 + s.amp[0] * g, t = y0 + s.amp[1] * g;
      float r = l + s.cell_w, b = t + s.cell_h;
      // The cell's place on screen is fixed; only its texture window moves. Cutting the window at
      // the picture's edge stretches what is left: a 32-pixel cell with 31 texels still fills 32
      // pixels.
      if (l < 0.0f) l = 0.0f;
      if (t < 0.0f) t = 0.0f;
      if (r > 512.0f) r = 512.0f;
      if (b > 224.0f) b = 224.0f;
      if (s.uv_mode == 1) {
        const int32_t uv[4] = {vu0_ftoi(l * 16.0f), vu0_ftoi(t * 16.0f), vu0_ftoi(r * 16.0f), vu0_ftoi(b * 16.0f)};
        DF_Draw2DSprite_UV(colour, corners, TEX0_PICTURE, uv, 0x40);
      } else {
        const float st[4] = {l / 1024.0f, t / 256.0f, r / 1024.0f, b / 256.0f};
        DF_Draw2DSprite_ST(colour, corners, TEX0_PICTURE, st, 0x40);
      }
    }
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}
