// Display-list packet words and the two VU0-style helpers.
#include "src/gfx/dfunc.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "lib/sdk/gs.h"
#include "lib/vu0/vu0.h"
#include "src/gfx/pkt_words.h"

namespace {

// VIF codes.
constexpr uint32_t VIF_FLUSH = 0x11000000u;
// The low 16 bits take the number of GIF quadwords that follow, so each user ORs its own count in.
// The count leaves out the quadword holding the code itself.
constexpr uint32_t VIF_DIRECTHL = 0x51000000u;
constexpr uint32_t VIF_UNPACK_V4_32 = 0x6C000000u;

// GIF tag bits and register descriptors.
constexpr uint64_t GIF_EOP = 1ull << 15;
// With this bit set, the GIF writes the tag's bits 47 to 57 to the PRIM register before the data.
constexpr uint64_t GIF_PRE = 1ull << 46;
constexpr uint64_t GIF_IMAGE = 2ull << 58;
// An A+D quadword holds a 64-bit value in its low half and the GS register number in its high
// half.
constexpr uint64_t GIF_AD = 0xE;
constexpr uint64_t DESC_RGBAQ = 0x1, DESC_UV = 0x3, DESC_XYZF2 = 0x4;
constexpr uint64_t PRIM_SPRITE = 6, PRIM_TME = 0x10, PRIM_FST = 0x100;

// GS registers.
constexpr uint64_t R_BITBLTBUF = 0x50, R_TRXPOS = 0x51, R_TRXREG = 0x52, R_TRXDIR = 0x53;
constexpr uint64_t PSMCT32 = 0, PSMT4 = 0x14;

// 2D vertices sit at the far depth with fog 16.
constexpr uint32_t FAR_Z = 0xFFFFFF, FOG = 16;

// NREG is a four-bit field in which 0 means 16, so n = 16 wraps to the right encoding.
uint64_t nreg(uint64_t n) { return (n & 0xF) << 60; }
uint64_t pre(uint64_t prim) { return GIF_PRE | (prim & 0x7FF) << 47; }

// qwc counts the data quadwords and leaves out the tag itself. The upper two words stay zero
// because VIF1 is not sent the tag.
void tag(uint32_t*& c, int id, uint32_t qwc, const void* addr = nullptr) {
  qw(c, uint32_t(id & 7) << 28 | (qwc & 0xFFFF), addr ? gaddr(addr) : 0u, 0, 0);
}
// The first data quadword of a block: three NOPs and the block's VIF code.
void vif(uint32_t*& c, uint32_t code) { qw(c, 0, 0, 0, code); }
// The count sits in bits 16 to 23, where 0 stands for 256. The address is in quadwords, and the
// flag bits above its ten stay clear, so it is absolute and not relative to a double buffer.
uint32_t unpack(int addr, uint32_t count) { return VIF_UNPACK_V4_32 | (count & 0xFF) << 16 | (uint32_t(addr) & 0x3FF); }

// Packed XYZF2 data of a vertex: Z and F shifted into their fields.
void xyzf(uint32_t*& c, int32_t x, int32_t y, uint32_t z, uint32_t f) {
  // F fills bits 4 to 11 of the last word. Bit 15, which would suppress the drawing kick,
  // therefore stays clear.
  qw(c, uint32_t(x), uint32_t(y), (z & 0xFFFFFF) << 4, (f & 0xFF) << 4);
}

// The image-transfer registers (one A+D quadword each) of a host-to-local upload.
void transfer_regs(uint32_t*& c, uint64_t bitbltbuf, int w, int h) {
  qw64(c, bitbltbuf, R_BITBLTBUF);
  qw64(c, 0, R_TRXPOS);
  qw64(c, uint64_t(uint32_t(w) & 0xFFF) | uint64_t(uint32_t(h) & 0xFFF) << 32, R_TRXREG);
  // Writing TRXDIR starts the transfer, so it must come after the other three registers.
  qw64(c, 0, R_TRXDIR);
}

// One cnt 7 block uploading an image that a ref tag then points at.
void upload_block(uint32_t*& c, const void* image, uint64_t bitbltbuf, int w, int h, uint32_t qwc) {
  // Seven quadwords: the VIF code, a GIF tag, four registers and the IMAGE tag.
  tag(c, DMA_CNT, 7);
  // DIRECTHL also spans the referenced pixels: six quadwords here plus qwc, so the 4-quadword
  // palette gives 10.
  vif(c, VIF_DIRECTHL | ((qwc + 6) & 0xFFFF));
  // No EOP here, as the IMAGE tag below continues the same GIF packet and ends it.
  qw64(c, 4 | nreg(1), GIF_AD);
  transfer_regs(c, bitbltbuf, w, h);
  qw64(c, (qwc & 0x7FFF) | GIF_EOP | GIF_IMAGE, 0);
  // The pixels are not copied into the list, so the image must stay in place until the DMA has
  // read it.
  tag(c, DMA_REF, qwc, image);
}

// Length normalisation; a zero length scales by the largest float.
void normalise(float v[3]) {
  // A zero vector stays zero, because the finite factor multiplies zeros and yields no NaN.
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const float f = vu0_fdiv(1.0f, len);
  for (int i = 0; i < 3; ++i) v[i] = v[i] * f;
}
void cross(float out[3], const float a[3], const float b[3]) {
  // The result is complete before the copy, so out may be the same array as a or b.
  const float r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  std::memcpy(out, r, sizeof r);
}
float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

void GL_Sync(uint32_t** cursor) {
  uint32_t* c = *cursor;
  tag(c, DMA_CNT, 1);
  // FLUSH stalls VIF1 until the VU1 microprogram and the PATH1 and PATH2 transfers have finished.
  vif(c, VIF_FLUSH);
  *cursor = c;
}

uint32_t* GL_EndList(uint32_t** cursor) {
  uint32_t* c = *cursor;
  // ret resumes after the call tag that entered the list, so the list must be reached through a
  // call.
  tag(c, DMA_RET, 0);
  return *cursor = c;
}

void GL_SetRegister(uint32_t** cursor, uint32_t reg_lo, uint32_t reg_hi, uint32_t value_lo, uint32_t value_hi) {
  uint32_t* c = *cursor;
  tag(c, DMA_CNT, 3);
  vif(c, VIF_DIRECTHL | 2);
  qw64(c, 1 | GIF_EOP | nreg(1), GIF_AD);
  qw(c, value_lo, value_hi, reg_lo, reg_hi);
  *cursor = c;
}

void GL_SetRegisters(uint32_t** cursor, const uint64_t (*pairs)[2], int n) {
  uint32_t* c = *cursor;
  // A negative n counts as zero and still writes a well-formed block with an empty GIF tag. With n
  // = 3 the cnt is 5, DIRECTHL 4 and NLOOP 3.
  const uint32_t count = n > 0 ? uint32_t(n) : 0;
  tag(c, DMA_CNT, count + 2);
  vif(c, VIF_DIRECTHL | ((count + 1) & 0xFFFF));
  qw64(c, (count & 0x7FFF) | GIF_EOP | nreg(1), GIF_AD);
  for (uint32_t i = 0; i < count; ++i) qw64(c, pairs[i][0], pairs[i][1]);
  *cursor = c;
}

void GL_LoadVector(uint32_t** cursor, int addr, const void* p) {
  uint32_t* c = *cursor;
  tag(c, DMA_CNT, 1);
  vif(c, unpack(addr, 1));
  // The VIF stream runs on across DMA tags, so the referenced quadword becomes the data of the
  // UNPACK before it.
  tag(c, DMA_REF, 1, p);
  *cursor = c;
}

void GL_LoadVector2(uint32_t** cursor, int addr, const float v[4]) {
  uint32_t* c = *cursor;
  tag(c, DMA_CNT, 2);
  vif(c, unpack(addr, 1));
  // The vector is copied into the list, so v may change as soon as this returns.
  std::memcpy(c, v, 16);
  *cursor = c + 4;
}

void GL_LoadMatrix2(uint32_t** cursor, int addr, const float m[4][4]) {
  uint32_t* c = *cursor;
  tag(c, DMA_CNT, 5);
  vif(c, unpack(addr, 4));
  std::memcpy(c, m, 64);
  *cursor = c + 16;
}

void GL_LoadMatrices(uint32_t** cursor, int addr, const void* p, int n) {
  // Returns before writing, because an UNPACK count of 0 would mean 256 quadwords.
  if (n <= 0) return;
  uint32_t* c = *cursor;
  tag(c, DMA_CNT, 1);
  vif(c, unpack(addr, uint32_t(4 * n)));
  tag(c, DMA_REF, uint32_t(4 * n), p);
  *cursor = c;
}

void GL_LoadImage(uint32_t** cursor, const void* image, int block, int w, int h) {
  uint32_t* c = *cursor;
  // Buffer width in units of 64 pixels, rounded up: w = 100 gives 2.
  const uint64_t bbw = uint64_t((w + 63) / 64) & 0x3F;
  upload_block(c, image, uint64_t(uint32_t(block) & 0x3FFF) << 32 | bbw << 48 | PSMCT32 << 56 | PSMCT32 << 24, w, h,
               uint32_t(w * h / 4));
  *cursor = c;
}

void GL_LoadImage4b(uint32_t** cursor, const void* image, int block, int w, int h, const void* palette,
                    int palblock) {
  uint32_t* c = *cursor;
  // A 4-bit buffer is never narrower than 128 pixels.
  const int bw = (w + 63) / 64 > 2 ? (w + 63) / 64 : 2;
  // A quadword holds 32 four-bit pixels, so 128 x 128 takes 512.
  upload_block(c, image, uint64_t(uint32_t(block) & 0x3FFF) << 32 | uint64_t(bw & 0x3F) << 48 | PSMT4 << 56 | PSMT4 << 24,
               w, h, uint32_t(w * h / 32));
  upload_block(c, palette, uint64_t(uint32_t(palblock) & 0x3FFF) << 32 | 1ull << 48 | PSMCT32 << 56, 8, 2, 4);
  *cursor = c;
}

void GL_SetDrawEnv1(uint32_t** cursor, int w, int h, int psm, int block, const int32_t* clear) {
  uint32_t* c = *cursor;
  alignas(16) GsDrawEnv env{};  // the SDK set-up ORs into some fields
  sceGsSetDefDrawEnv(&env, psm, w, h, 0, 0);
  // The frame base counts in steps of 32 blocks, so block 64 becomes 2.
  env.frame1.data = uint64_t(uint32_t(block / 32) & 0x1FF) | uint64_t(uint32_t(w / 64) & 0x3F) << 16 |
                    uint64_t(uint32_t(psm) & 0x3F) << 24;
  // Scissor limits are inclusive, hence w - 1 and h - 1.
  env.scissor1.data = uint64_t(uint32_t(w - 1) & 0x7FF) << 16 | uint64_t(uint32_t(h - 1) & 0x7FF) << 48;
  tag(c, DMA_CNT, 10);
  vif(c, VIF_DIRECTHL | 9);
  qw64(c, 8 | GIF_EOP | nreg(1), GIF_AD);
  std::memcpy(c, &env, sizeof env);
  c += 4 * 8;
  if (clear) {
    tag(c, DMA_CNT, 6);
    vif(c, VIF_DIRECTHL | 5);
    qw64(c, 2 | pre(PRIM_SPRITE) | nreg(2), DESC_RGBAQ | DESC_XYZF2 << 4);
    // The corners on whole pixels.
    const int32_t x0 = (0x8000 - w * 8) & ~0xF, y0 = (0x8000 - h * 8) & ~0xF;
    // 0x8000 is 2048 pixels in 12.4 and w * 8 is half the width in sixteenths: w = 640 runs from
    // 0x6C00 to 0x9400.
    const int32_t x1 = (0x8000 + w * 8) & ~0xF, y1 = (0x8000 + h * 8) & ~0xF;
    const auto colour = [&] { qw(c, uint32_t(clear[0]), uint32_t(clear[1]), uint32_t(clear[2]), uint32_t(clear[3])); };
    colour();
    xyzf(c, x0, y0, 16, FOG);
    colour();
    xyzf(c, x1, y1, 16, FOG);
  }
  *cursor = c;
}

void GL_RectUV(uint32_t** cursor, const int32_t rect[4], const float uv[4], int prim) {
  uint32_t* c = *cursor;
  tag(c, DMA_CNT, 6);
  vif(c, VIF_DIRECTHL | 5);
  qw64(c, 2 | GIF_EOP | pre(PRIM_SPRITE | PRIM_TME | PRIM_FST | uint64_t(uint32_t(prim))) | nreg(2),
       DESC_UV | DESC_XYZF2 << 4);
  // UV is fixed point with four fraction bits, so texel 8.5 becomes 136.
  qw(c, uint32_t(vu0_ftoi(uv[0] * 16.0f)), uint32_t(vu0_ftoi(uv[1] * 16.0f)), 0, 0);
  xyzf(c, rect[0], rect[1], FAR_Z, FOG);
  qw(c, uint32_t(vu0_ftoi(uv[2] * 16.0f)), uint32_t(vu0_ftoi(uv[3] * 16.0f)), 0, 0);
  xyzf(c, rect[2], rect[3], FAR_Z, FOG);
  *cursor = c;
}

uint32_t* MakeDMA(uint32_t* q, int qwc, int id) {
  // The address word is left zero, so a ref or call tag needs it filled in by the caller.
  tag(q, id, uint32_t(qwc));
  return q;
}

uint32_t* MakeGIF(uint32_t* q, int nloop, int eop, int prim, int flg, int nreg_, uint32_t regs_lo, uint32_t regs_hi) {
  uint64_t lo = (uint64_t(uint32_t(nloop)) & 0x7FFF) | (eop ? GIF_EOP : 0) | (uint64_t(uint32_t(flg)) & 3) << 58 |
                nreg(uint64_t(uint32_t(nreg_)));
  // With prim 0 the PRE bit stays clear, and the GS keeps its current PRIM.
  if (prim != 0) lo |= pre(uint64_t(uint32_t(prim)));
  qw64(q, lo, uint64_t(regs_lo) | uint64_t(regs_hi) << 32);
  return q;
}

uint32_t* MakeREGS(uint32_t* q, uint32_t reg_lo, uint32_t reg_hi, uint32_t value_lo, uint32_t value_hi) {
  qw(q, value_lo, value_hi, reg_lo, reg_hi);
  return q;
}

uint32_t* MakePACKET(uint32_t* q, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  qw(q, w0, w1, w2, w3);
  return q;
}

void gfxvu0_RotTransPers(int32_t out[4], float vout[4], const float v[4]) {
  const float(*m)[4] = &g_vu0_macro.vf[VU0_MACRO_MATRIX];
  float t[4];
  for (int j = 0; j < 4; ++j) t[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j] + v[3] * m[3][j];
  // The eye plane (w' = 0) divides to the largest float, never to an infinity.
  const float q = vu0_fdiv(1.0f, t[3]);
  const float p[4] = {t[0] * q, t[1] * q, t[2] * q, q};
  // Each call overwrites the shared accumulator and Q with the undivided vector and 1 / w'.
  std::memcpy(g_vu0_macro.acc, t, sizeof t);
  g_vu0_macro.q = q;
  for (int j = 0; j < 4; ++j) out[j] = vu0_ftoi(p[j] * 16.0f);
  // p is finished before this copy, so vout may be the same array as v.
  std::memcpy(vout, p, sizeof p);
}

float (*gluLookAtF(float out[4][4], float ex, float ey, float ez, float tx, float ty, float tz, float ux, float uy,
                   float uz))[4] {
  const float eye[3] = {ex, ey, ez}, up[3] = {ux, uy, uz};
  float f[3] = {tx - ex, ty - ey, tz - ez}, s[3], u[3];
  normalise(f);
  // The operand order fixes the handedness. An up vector parallel to the view gives a zero s, and
  // then a zero u as well.
  cross(s, up, f);
  normalise(s);
  cross(u, f, s);
  normalise(u);
  const float m[4][4] = {{s[0], u[0], f[0], 0.0f},
                         {s[1], u[1], f[1], 0.0f},
                         {s[2], u[2], f[2], 0.0f},
                         {-dot(s, eye), -dot(u, eye), -dot(f, eye), 1.0f}};
  // The last row moves the eye to the origin. With the eye at (0, 0, -5), the target at the origin
  // and up (0, 1, 0), it is (0, 0, 5, 1), so the target lands at z = 5.
  std::memcpy(out, m, sizeof m);
  return out;
}
