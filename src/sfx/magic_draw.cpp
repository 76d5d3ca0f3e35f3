// Magic effect drawing: the effect model table read at boot, the screen matrix and translucent
// entry of every particle of a view, and the packet each particle sends to the VU1 effect program.
#include "src/sfx/magic_draw.h"

#include <cmath>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "runtime/plat/bytes.h"
#include "src/camera/cam.h"
#include "src/gfx/dfunc.h"
#include "src/gfx/mkdl.h"
#include "src/gfx/pkt_words.h"
#include "src/lib/cdvd.h"
#include "src/lib/dfvu0.h"
#include "src/main/sysdata.h"
#include "src/sfx/effects.h"
#include "src/sfx/magic.h"

// The entries point into the file buffer itself, so the table is valid for as long as that buffer
// holds the relocated file. Magic2_MakeModelTable clears it before filling it.
gptr<Magic2ModelSt> Magic2_tfm[MAGIC2_MODELS];
int32_t Magic2_Clip = 0;
gptr<uint8_t> NowFrameMagic2Matrix;
alignas(16) float foga0[2][2][4];
alignas(16) float fogb0[2][2][4];
// One loop, end of packet, one A+D register.
alignas(16) const uint64_t tex0_gif[2] = {1ull | 1ull << 15 | 1ull << 60, 0xE};
uint8_t Magic2MatrixSW;
uint8_t Magic2MatrixSC;

// Scratch matrices of the matrix pass.
alignas(16) float WSMAT_SPR[4][4];
alignas(16) float CMAT2_SPR[4][4];
alignas(16) float LWMAT_SPR[4][4];

namespace {

constexpr uint32_t ENTRY_HEAD = 16, PART_BYTES = 16, PARAM_BYTES = 64, BOUNDS_BYTES = 28;
constexpr uint16_t DF_NO_NEAR_CUT = 0x100, DF_COCKPIT_DIM = 0x400, DF_DRAW_TYPE = 0x78, DRAW_TYPE_MODEL = 0x40;
constexpr uint8_t BIT_CAMERA_FADE = 0x08;
constexpr float COCKPIT_DIM = 0.225f;
constexpr int VU_MATRIX = 0, VU_PARAMS = 4, VU_COLOUR = 11, VU_FOGA = 12, VU_FOGB = 13, VU_SCROLL = 14;
constexpr int VU_TEX_A = 0x180, VU_TEX_B = 0x340;
constexpr uint64_t R_TEX0_1 = 6, R_CLAMP_1 = 0x08, R_ALPHA_1 = 0x42, R_TEST_1 = 0x47;
constexpr uint32_t VIF_DIRECTHL = 0x51000000u;

// The colour and texture-scroll quadwords of each particle's packet, per matrix buffer: the
// packets reference them until the frame after next.
alignas(16) float s_drawVec[4][MAGIC2_SLOTS][2][4];
alignas(16) const uint32_t s_zeroQw[4] = {0, 0, 0, 0};

void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Bit 0 of Magic2MatrixSW picks the pair and bit 0 of Magic2MatrixSC the member, so the index
// stays in 0..3. With SW 1 and SC 0 it is 2.
int buffer_index() { return (Magic2MatrixSC & 1) + 2 * (Magic2MatrixSW & 1); }

// Whether entry n at offset `at` keeps its records, bounds, packets and textures inside the file;
// a one-line reason when not.
bool entry_fits(int n, const uint8_t* b, uint64_t size, uint64_t at) {
  // The length is compared with what is left after `from`, so a huge offset cannot wrap the sum
  // round. With size 110, from 100 and length 20, 20 exceeds the 10 left and the range is refused.
  const auto inside = [&](uint64_t from, uint64_t len) { return from <= size && len <= size - from; };
  const char* why = nullptr;
  if (at % 16 || !inside(at, ENTRY_HEAD)) {
    why = "its offset lies outside the file or off a quadword";
  } else {
    const uint64_t parts = rd32(b + at + 4);
    // The part count is bounded before it is multiplied or looped over. The checks go from header
    // to records to what the records point at, because each reads values that the one before has
    // shown to lie in the file.
    if (parts > MAGIC2_MODEL_PARTS_MAX) {
      why = "it has more parts than a packet can carry";
    } else if (!inside(at + ENTRY_HEAD, (PART_BYTES + PARAM_BYTES) * parts)) {
      why = "its part records run past the file";
    } else if (const uint32_t bo = rd32(b + at + 12); bo && ((at + bo) % 4 || !inside(at + bo, BOUNDS_BYTES))) {
      why = "its bounds lie outside the file";
    } else {
      for (uint64_t k = 0; k < parts && !why; ++k) {
        const uint8_t* r = b + at + ENTRY_HEAD + PART_BYTES * k;
        const uint64_t po = at + rd32(r), to = rd32(r + 8);
        if (po % 16 || !inside(po, 16)) why = "a part's packet lies outside the file";
        else if (to && ((at + to) % 8 || !inside(at + to, 8))) why = "a part's texture value lies outside the file";
      }
    }
  }
  if (why) plat_log("magic: effect model %d is left out: %s", n, why);
  return !why;
}

// The game-library form of a particle on a parent drawn in its space (flag 0x04).
void parent_space(float LW[4][4], const _magic2_st& p, const _magic2_data_st& d, const float parent[4][4],
                  bool model) {
  // Models turn about z, x and y. With an ori_mode other than 2 the whole result then goes through
  // the parent, so the particle turns with it. Mode 2 and the flat types send just the position
  // through the parent and keep their own orientation.
  if (model) {
    rkvu0_RotMatrixZ(LW, LW, p.angles[2]);
    rkvu0_RotMatrixX(LW, LW, -p.angles[0]);
    rkvu0_RotMatrixY(LW, LW, p.angles[1]);
    if (d.ori_mode != 2) {
      rkvu0_TransMatrix(LW, LW, p.pos);
      rkvu0_MulMatrix(LW, parent, LW);
      return;
    }
  } else {
    rkvu0_RotMatrixZ(LW, LW, p.angles[2]);
    rkvu0_MulMatrix(LW, CMAT2_SPR, LW);
  }
  alignas(16) float at[4] = {p.pos[0], p.pos[1], p.pos[2], 1.0f};
  rkvu0_ApplyMatrix(at, parent, at);
  rkvu0_TransMatrix(LW, LW, at);
}

// The console-rotation form of a particle drawn in world space.
void world_space(float LW[4][4], const _magic2_st& p, bool model) {
  sceVu0RotMatrixZ(LW, LW, p.angles[2]);
  if (model) {
    sceVu0RotMatrixX(LW, LW, -p.angles[0]);
    sceVu0RotMatrixY(LW, LW, p.angles[1]);
  } else {
    sceVu0MulMatrix(LW, CMAT2_SPR, LW);
  }
  sceVu0TransMatrix(LW, LW, p.pos);
}

// Whether the particle's bounds lie outside the view volume.
bool outside_view(const float LW[4][4], const float view[4][4], const _magic2_st& p, const float* bounds) {
  // The test uses a sphere round the bounds centre, whose radius is the largest scaled extent. The
  // factors 1.11803 and 1.06351 are sqrt(1 + slope * slope) for the side slopes 0.5 and 0.362,
  // which turns the radius into slack along x and y. At depth 100 with radius 10 the x limit is 50
  // + 11.18 = 61.18.
  alignas(16) float k[4] = {bounds[0], bounds[1], bounds[2], 1.0f}, v[4];
  sceVu0ApplyMatrix(k, LW, k);
  sceVu0ApplyMatrix(v, view, k);
  float r = 0.0f;
  for (int a = 0; a < 3; ++a) r = std::fmax(r, std::fabs(p.scale[a] * bounds[4 + a]));
  const float ex = 0.5f * v[2] + 1.11803f * r, ey = 0.362f * v[2] + 1.06351f * r;
  // The depth test has to come first: once v[2] is above -r, ex and ey are positive and comparing
  // squares is the same as comparing absolute values.
  if (v[2] <= -r || ex * ex < v[0] * v[0] || ey * ey < v[1] * v[1]) return true;
  if (1.0625f * r > v[2]) {
    const float ix = 0.5f * v[2] - 1.11803f * r, iy = 0.362f * v[2] - 1.06351f * r;
    if (r > v[2] || v[0] < -ix || v[0] > ix || v[1] < -iy || v[1] > iy) return true;
  }
  return false;
}

// The alpha rate of a particle turned away from the drawing camera: d^8 of the facing cosine.
float facing_rate(const _magic2_st& p, const float parent[4][4]) {
  // A camera number outside the records falls back to record 0. The facing direction is built from
  // the pitch and yaw of the parent followed by those of the particle; roll is left out because it
  // does not move the z axis.
  const CameraSt& cam = CAM[CUR_DRAW_CAM >= 0 && CUR_DRAW_CAM < CAM_RECORDS ? CUR_DRAW_CAM : 0];
  alignas(16) float e[4] = {cam.dir[0], cam.dir[1], cam.dir[2], 0.0f};
  sceVu0Normalize(e, e);
  alignas(16) float r[4];
  DF_GetSRTXZY(parent, nullptr, r, nullptr);
  alignas(16) float M[4][4];
  sceVu0UnitMatrix(M);
  sceVu0RotMatrixX(M, M, r[0]);
  sceVu0RotMatrixY(M, M, r[1]);
  sceVu0RotMatrixX(M, M, p.angles[0]);
  sceVu0RotMatrixY(M, M, p.angles[1]);
  alignas(16) float n[4] = {M[2][0], M[2][1], M[2][2], 0.0f};
  sceVu0Normalize(n, n);
  const float d = e[0] * n[0] + e[1] * n[1] + e[2] * n[2];
  // The eighth power is even, so without this test a particle facing the opposite way would come
  // out visible. A cosine of 0.9 gives about 0.43 and 0.5 gives about 0.004.
  if (d <= 0.0f) return 0.0f;
  const float d2 = d * d, d4 = d2 * d2;
  return d4 * d4;
}

void load(uint32_t*& c, int addr, const void* p) { GL_LoadVector(&c, addr, p); }

}  // namespace

int DF_MAGIC2_ReadTFM() {
  // The buffer is read afresh each time, so its offsets are relocated exactly once.
  auto* b = static_cast<uint8_t*>(SysData_ReadMagicModel());
  // A failed size query counts as an empty file, which leaves the table all null, and a size above
  // the buffer's is cut to the buffer.
  const int got = Cdvd_GetSizeByte(SYSDATA_FILE_TFM);
  Magic2_MakeModelTable(b, got < 0 ? 0 : uint32_t(got) > SYSDATA_TFM_SIZE ? SYSDATA_TFM_SIZE : uint32_t(got));
  return 1;
}

// The file starts with 512 offsets of four bytes, so anything under 2048 bytes holds no full
// table. Relocation overwrites offsets with addresses in place, so running this twice over the
// same bytes would add the base twice.
int Magic2_MakeModelTable(uint8_t* b, uint32_t size) {
  for (auto& m : Magic2_tfm) m = nullptr;
  if (size < 4 * MAGIC2_MODELS) {
    plat_log("magic: the effect model file holds no model table (%u bytes)", size);
    return 0;
  }
  int made = 0;
  for (int n = 0; n < MAGIC2_MODELS; ++n) {
    const uint32_t at = rd32(b + 4 * n);
    // A zero offset marks a number without a model. The whole entry is checked before its first
    // write, so an entry that is left out keeps its file contents.
    if (!at || !entry_fits(n, b, size, at)) continue;
    uint8_t* e = b + at;
    // Offsets inside an entry count from the entry, not from the file start: 0x40 in an entry at
    // address 0x1000 becomes 0x1040. Zero bounds and texture offsets are left at zero so that they
    // read as null pointers afterwards.
    const uint32_t base = gaddr(e);
    if (rd32(e + 12)) wr32(e + 12, rd32(e + 12) + base);
    for (uint32_t k = 0, parts = rd32(e + 4); k < parts; ++k) {
      uint8_t* r = e + ENTRY_HEAD + PART_BYTES * k;
      wr32(r, rd32(r) + base);
      if (rd32(r + 8)) wr32(r + 8, rd32(r + 8) + base);
    }
    Magic2_tfm[n] = reinterpret_cast<Magic2ModelSt*>(e);
    ++made;
  }
  return made;
}

void* Magic_GetModel(int n) { return n >= 0 && n < MAGIC2_MODELS ? Magic2_tfm[n].get() : nullptr; }

void* Magic2_ModelParams(void* model, uint32_t bytes) {
  auto* m = static_cast<Magic2ModelSt*>(model);
  // The product is taken in 64 bits so that a large part count cannot wrap. A request for 200
  // bytes needs four parts (256 bytes); three hold 192 and give null.
  if (!m || uint64_t{PARAM_BYTES} * m->parts < bytes) return nullptr;
  return magic2_params(m);
}

void DF_MAGIC2_SetFog(uint32_t** cursor, const float a[4], const float b[4]) {
  const int sw = Magic2MatrixSW & 1, view = Magic2MatrixSC & 1;
  // The vectors are copied into the slot of the current parity and view before the loads are given
  // its address, so the caller's arrays need not outlive the call.
  std::memcpy(foga0[sw][view], a, 16);
  std::memcpy(fogb0[sw][view], b, 16);
  GL_Sync(cursor);
  GL_LoadVector(cursor, VU_FOGA, foga0[sw][view]);
  GL_LoadVector(cursor, VU_FOGB, fogb0[sw][view]);
}

// Runs once for a view, after magic2_step has filled NowFrameMag2P. Matrix i belongs to list place
// i even when other places are skipped, and draw_index carries that number to mkdl_magic. At most
// 512 matrices of 64 bytes are written, which is exactly MAGIC2_MATRIX_BUFFER_BYTES.
void DF_Magic2MatrixUpdate(float viewMatrix[4][4], int cockpit) {
  std::memcpy(WSMAT_SPR, WORLD_SCREEN_MATRIX, sizeof WSMAT_SPR);
  std::memcpy(CMAT2_SPR, CAMERA_MATRIX2, sizeof CMAT2_SPR);
  NowFrameMagic2Matrix = Magic2MatrixBuf[buffer_index()];
  auto* out = reinterpret_cast<float(*)[4][4]>(NowFrameMagic2Matrix.get());
  if (!out) return;
  const int count = NowFrameMag2Num < 0 ? 0 : NowFrameMag2Num > MAGIC2_SLOTS ? MAGIC2_SLOTS : NowFrameMag2Num;
  float(&LW)[4][4] = LWMAT_SPR;
  for (int i = 0; i < count; ++i) {
    _magic2_st* p = NowFrameMag2P[i].get();
    if (!p || !p->model) continue;
    const _magic2_data_st* d = p->def.get();
    if (!d) continue;
    auto* model = static_cast<Magic2ModelSt*>(p->model.get());
    const float* bounds = model->bounds.get();
    const float(*parent)[4] = p->parent_mtx.get() ? reinterpret_cast<const float(*)[4]>(p->parent_mtx.get()) : nullptr;
    const bool isModel = (d->flags & DF_DRAW_TYPE) == DRAW_TYPE_MODEL;
    // Here the parent matrix stands in for the particle's own: its position, angles, scale and the
    // depth bias in the matrix play no part.
    if (parent && (p->flags & MAGIC2_F_PARENT_DRAW)) {
      sceVu0MulMatrix(out[i], WSMAT_SPR, parent);
      std::memcpy(LW, parent, sizeof LW);
    } else {
      sceVu0UnitMatrix(LW);
      LW[0][0] = p->scale[0] * p->scale_rate;
      LW[1][1] = p->scale[1] * p->scale_rate;
      if (isModel) LW[2][2] = p->scale[2] * p->scale_rate;
      if (parent && (p->flags & MAGIC2_F_PARENT_SPACE)) parent_space(LW, *p, *d, parent, isModel);
      else world_space(LW, *p, isModel);
      sceVu0MulMatrix(out[i], WSMAT_SPR, LW);
      // The bias goes into the z of the translation row alone, so it shifts depth while the x, y
      // and w results stay as they were.
      out[i][3][2] += d->depth_bias;
    }
    // The flag is worked out afresh for the view, since a particle outside one camera may be
    // inside another. A flagged particle still gets its translucent entry, and mkdl_magic drops it
    // when the entry is drawn.
    p->flags = uint16_t(p->flags & ~MAGIC2_F_OUTSIDE);
    if (Magic2_Clip && viewMatrix[3][3] != 0.0f && bounds && outside_view(LW, viewMatrix, *p, bounds))
      p->flags = uint16_t(p->flags | MAGIC2_F_OUTSIDE);
    float rate = p->alpha_rate;
    // The facing rate replaces alpha_rate and is not multiplied with it.
    if ((d->bits & BIT_CAMERA_FADE) && parent) rate = facing_rate(*p, parent);
    p->draw_index = uint16_t(i);
    alignas(16) float w[4] = {0, 0, 0, 1};
    if (bounds) w[0] = bounds[0], w[1] = bounds[1], w[2] = bounds[2];
    sceVu0ApplyMatrix(w, LW, w);
    alignas(16) float v[4];
    sceVu0ApplyMatrix(v, viewMatrix, w);
    const float z = v[2];
    if (!(d->flags & DF_NO_NEAR_CUT)) {
      // Up to the inner distance the particle gets no entry at all; up to the outer one its alpha
      // ramps. With distances 10 and 20 and s_rateMagCutAlpha at 0.1, a depth of 15 gives half the
      // rate.
      if (z <= g_distMagCutCmplt) continue;
      p->alpha_factor = z <= g_distMagCutStart ? (z - g_distMagCutCmplt) * rate * s_rateMagCutAlpha : rate;
    } else {
      p->alpha_factor = cockpit == 1 && (d->flags & DF_COCKPIT_DIM) ? rate * COCKPIT_DIM : rate;
    }
    DF_MkDL_RegistXLU(z - d->depth_bias, mkdl_magic, p);
  }
}

void mkdl_magic(uint32_t** cursor, void* particle, int view) {
  auto* p = static_cast<_magic2_st*>(particle);
  if (!p || (p->flags & MAGIC2_F_OUTSIDE)) return;
  auto* out = reinterpret_cast<const float(*)[4][4]>(NowFrameMagic2Matrix.get());
  if (!out || p->draw_index >= MAGIC2_SLOTS) return;
  *cursor = DF_MAGIC2_Draw(*cursor, p->model.get(), p, out[p->draw_index], view);
}

uint32_t* DF_MAGIC2_Draw(uint32_t* c, void* model, _magic2_st* p, const float (*screen)[4], int view) {
  auto* m = static_cast<Magic2ModelSt*>(model);
  // One bit of view_hide hides one view, so view 2 is tested with mask 4. A view number outside
  // 0..7 has no bit and is drawn.
  if (!m || !p || (view >= 0 && view < 8 && (p->view_hide >> view & 1))) return c;
  const _magic2_data_st* d = p->def.get();
  const int sw = Magic2MatrixSW & 1;
  const int slot = p->draw_index < MAGIC2_SLOTS ? p->draw_index : 0;
  float(&vec)[2][4] = s_drawVec[buffer_index()][slot];
  std::memcpy(vec[0], p->colour_buf[Magic2RgbaiSW & 1], 16);
  // The fade is applied to the copy, so colour_buf keeps the unfaded alpha for the next view that
  // draws the particle.
  vec[0][3] *= p->alpha_factor;
  vec[1][0] = p->scroll[0], vec[1][1] = p->scroll[1], vec[1][2] = 0.0f, vec[1][3] = 0.0f;

  // The five quadwords are the VIF code line, the GIF tag and three register writes; the DIRECTHL
  // count of 4 covers the last four. Adding a register means raising both counts and the loop
  // count in the tag.
  qw(c, uint32_t(DMA_CNT) << 28 | 5, 0, 0, 0);
  qw(c, 0, 0, 0, VIF_DIRECTHL | 4);
  qw64(c, 3 | 1ull << 15 | 1ull << 60, 0xE);
  qw64(c, d ? d->test_reg : 0, R_TEST_1);
  qw64(c, d ? d->alpha_reg : 0, R_ALPHA_1);
  qw64(c, 0, R_CLAMP_1);
  GL_Sync(&c);
  GL_LoadMatrices(&c, VU_MATRIX, screen, 1);
  load(c, VU_COLOUR, vec[0]);
  load(c, VU_SCROLL, vec[1]);

  const uint32_t parts = m->parts < MAGIC2_MODEL_PARTS_MAX ? m->parts : MAGIC2_MODEL_PARTS_MAX;
  Magic2PartSt* part = magic2_parts(m);
  const uint8_t* params = magic2_params(m);
  int loadedAt = -1;
  for (uint32_t k = 0; k < parts; ++k) {
    GL_LoadMatrices(&c, VU_PARAMS, params + PARAM_BYTES * k, 1);
    // The first part with a texture value loads it, and later parts do not load their own.
    if (loadedAt < 0 && (m->flags & 1) && part[k].tex0) {
      uint64_t value = *part[k].tex0.get();
      const int16_t first = int16_t(p->tex_first);
      // The animated bases go in only when the model's texture base equals the one the particle's
      // animation starts from; another texture passes through unchanged. In TEX0 the texture base
      // is bits 0-13 and the palette base bits 37-50.
      if (first >= 0 && (value & 0x3FFF) == uint64_t(first)) {
        value = (value & ~0x3FFFull) | (p->tex_now & 0x3FFFull);
        value = (value & ~(0x3FFFull << 37)) | uint64_t(p->pal_now & 0x3FFF) << 37;
      }
      p->tex_reg[sw][0] = value;
      p->tex_reg[sw][1] = R_TEX0_1;
      load(c, VU_TEX_A, tex0_gif);
      load(c, VU_TEX_B, tex0_gif);
      load(c, VU_TEX_A + 1, p->tex_reg[sw]);
      load(c, VU_TEX_B + 1, p->tex_reg[sw]);
      loadedAt = int(k);
    } else if (loadedAt >= 0 && int(k) == loadedAt + 1) {
      // The part after the textured one gets zeros in place of the TEX0 quadword at both
      // addresses, so that value is not sent again with the remaining parts.
      load(c, VU_TEX_A + 1, s_zeroQw);
      load(c, VU_TEX_B + 1, s_zeroQw);
    }
    qw(c, uint32_t(DMA_CALL) << 28, gaddr(part[k].packet.get()), 0, 0);
    GL_Sync(&c);
  }
  return c;
}
