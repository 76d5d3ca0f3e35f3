// Eye glows: four records sampling the eye's place every frame and drawing it, and a fading trail
// along its recent path, as additive strips projected on the CPU.
#include "src/sfx/eye.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "lib/vu0/vu0.h"
#include "runtime/plat/bytes.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"
#include "src/camera/cam.h"
#include "src/gfx/dfunc.h"
#include "src/gfx/model.h"
#include "src/gfx/pkt_words.h"
#include "src/lib/dfvu0.h"
#include "src/main/loopsortie.h"
#include "src/main/sortie.h"
#include "src/rk/rkwep.h"

EyeSt emng[EYE_RECORDS];
gptr<EyeSt> eye2Free;
gptr<EyeSt> eye2List;

namespace {

// The display-list builder calls with this much room; the glows never write past it.
constexpr uint32_t ROOM_QW = 2048;
constexpr int KEY_STEP = 100;
constexpr float NEAR_SAMPLE = 0.05f;
constexpr float TRAIL_FADE = 0.8f;

// TP2 layout: object count at +8, 80-byte part records from +16; per part the strip lists (count
// +48, offset +52), the vertex table (count +56, offset +60) and a third table (+64, +68).
constexpr uint32_t TP2_HEAD = 16, TP2_PART = 80;
constexpr uint32_t STRIP_HEAD = 32, STRIP_VERTEX = 16;

// GS registers, GIF descriptors and PRIM bits.
constexpr uint64_t R_TEX0_1 = 0x06, R_CLAMP_1 = 0x08, R_TEX1_1 = 0x14, R_TEXFLUSH = 0x3F, R_ALPHA_1 = 0x42,
                   R_TEST_1 = 0x47;
constexpr uint64_t D_AD = 0xE, D_RGBAQ = 0x1, D_ST = 0x2, D_XYZ2 = 0x5;
constexpr uint64_t GIF_EOP = 1ull << 15;
constexpr uint64_t PRIM_GLOW = 0x04 | 0x08 | 0x10 | 0x40;  // strip, Gouraud, textured, blended
constexpr uint32_t ADC = 1u << 15;
constexpr uint32_t VIF_DIRECTHL = 0x51000000u;
// Additive blending, clamped texture, colour only with the depth test greater-or-equal, and the
// palette load of a 4-bit texture before the record's own TEX0.
constexpr uint64_t ALPHA_ADD = 0x48, CLAMP_BOTH = 5, TEST_GLOW = 0x51001, TEX0_CLUT_LOAD = 0x8000000001400000ull;
constexpr uint32_t TAG_EYE = 0xE20000;
constexpr uint16_t TEX_UPLOAD_ID = 20;

uint64_t rd64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
float rdf(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }


uint32_t part_count(const uint8_t* model) { return rd32(model + 8) & 0xFFFF; }
uint8_t* part_at(uint8_t* model, uint32_t i) { return model + TP2_HEAD + TP2_PART * i; }
uint32_t strip_bytes(const uint8_t* strip) { return STRIP_HEAD + 32u * rd16(strip); }
uint32_t strip_vertices(const uint8_t* strip) { return rd16(strip) & 0x7FFFu; }

void relocate(uint8_t* model) {
  const uint32_t base = gaddr(model);
  for (uint32_t i = 0, n = part_count(model); i < n; ++i) {
    uint8_t* r = part_at(model, i);
    for (uint32_t at : {52u, 60u, 68u}) wr32(r + at, rd32(r + at) + base);
  }
}

void link_keys(EyeKeySt (&keys)[EYE_KEYS]) {
  for (int k = 0; k < EYE_KEYS; ++k) {
    MotionKeySt& m = keys[k].key;
    m.frame = KEY_STEP * k;
    m.t = 1.0f, m.c = 0.0f, m.b = 0.0f, m.linear = 7;
    m.prev = k > 0 ? &keys[k - 1].key : nullptr;
    m.next = k + 1 < EYE_KEYS ? &keys[k + 1].key : nullptr;
  }
}

void shift_in(EyeKeySt (&keys)[EYE_KEYS], const float v[4]) {
  for (int k = EYE_KEYS - 1; k > 0; --k) std::memcpy(keys[k].key.value, keys[k - 1].key.value, 16);
  std::memcpy(keys[0].key.value, v, 16);
}

// The history evaluated at time f, from the key whose time is at or below it.
void history_at(float out[4], const EyeKeySt (&keys)[EYE_KEYS], int f) {
  int k = f / KEY_STEP;
  if (k < 0) k = 0;
  if (k > EYE_KEYS - 1) k = EYE_KEYS - 1;
  out[3] = keys[k].key.value[3];
  DF_CALC_MotionStep(out, &keys[k].key, f);
}

bool skipped(const EyeSt& e, int view) {
  const StModel* m = e.mech.get();
  const ObjectSt* h = e.head.get();
  if (!m || (m->disp_flags & MODEL_DISP_HIDDEN)) return true;
  if (!h || h->hidden == 1) return true;
  return view >= 0 && view < 8 && (h->draw_mask >> view & 1);
}

// A vertex that no triangle may use: behind the eye point or off the drawable pixel range.
bool off_screen(const int32_t s[4], float q) {
  constexpr int32_t LO = 1024 * 16, HI = 3072 * 16;
  return q < 0.0f || s[0] < LO || s[0] > HI || s[1] < LO || s[1] > HI;
}

// One strip of one sample; false when it would not fit before `end`.
bool emit_strip(uint32_t*& c, const uint32_t* end, uint32_t*& lastGif, const uint8_t* part, const uint8_t* strip,
                const int32_t colour[4], int32_t alpha) {
  const uint32_t n = strip_vertices(strip);
  if (c + 4 * (1 + 3 * size_t{n}) > end) return false;
  lastGif = c;
  qw64(c, uint64_t(n) | 1ull << 46 | PRIM_GLOW << 47 | 3ull << 60, D_ST | D_RGBAQ << 4 | D_XYZ2 << 8);
  const uint8_t* verts = reinterpret_cast<const uint8_t*>(uintptr_t(rd32(part + 60)));
  const uint32_t count = rd16(part + 56);
  bool bad1 = false, bad2 = false;
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t* e = strip + STRIP_HEAD + STRIP_VERTEX * k;
    const uint32_t index = rd16(e);
    int32_t s[4] = {0, 0, 0, 0};
    float p[4] = {0, 0, 0, -1.0f};
    if (index < count && verts) {
      const uint8_t* v = verts + 16 * index;
      const float in[4] = {rdf(v), rdf(v + 4), rdf(v + 8), 1.0f};
      gfxvu0_RotTransPers(s, p, in);
    }
    const bool bad = index >= count || !verts || off_screen(s, p[3]);
    const float q = p[3];
    qw(c, std::bit_cast<uint32_t>(rdf(e + 8) * q), std::bit_cast<uint32_t>(rdf(e + 12) * q), std::bit_cast<uint32_t>(q),
       0);
    qw(c, uint32_t(colour[0]), uint32_t(colour[1]), uint32_t(colour[2]), uint32_t(alpha));
    const bool noKick = k >= 2 && (bad || bad1 || bad2);
    qw(c, uint32_t(s[0]) & 0xFFFF, uint32_t(s[1]) & 0xFFFF, uint32_t(s[2]), noKick ? ADC : 0);
    bad2 = bad1;
    bad1 = bad;
  }
  return true;
}

// Every strip of every part at the screen matrix in the VU0 macro registers; false when out of room.
bool emit_sample(uint32_t*& c, const uint32_t* end, uint32_t*& lastGif, const EyeSt& e, int32_t alpha) {
  uint8_t* model = e.model.get();
  for (uint32_t i = 0, n = part_count(model); i < n; ++i) {
    const uint8_t* r = part_at(model, i);
    const uint8_t* strip = reinterpret_cast<const uint8_t*>(uintptr_t(rd32(r + 52)));
    for (uint32_t l = 0, lists = rd16(r + 48); strip && l < lists; ++l, strip += strip_bytes(strip))
      if (!emit_strip(c, end, lastGif, r, strip, e.colour, alpha)) return false;
  }
  return true;
}

void draw_record(uint32_t*& c, const uint32_t* end, const EyeSt& e, int index, int view) {
  if (const uint8_t* tex = e.texture.get()) {
    const int base = int(e.tex0 & 0x3FFF);
    const int w = 1 << (e.tex0 >> 26 & 0xF), h = 1 << (e.tex0 >> 30 & 0xF);
    const int cbp = int(e.tex0 >> 37 & 0x3FFF);
    yrbo_rq_tag(0, gaddr(c), RQ_TAG_UPLOAD, uint16_t(base), TEX_UPLOAD_ID, 9);
    GL_LoadImage4b(&c, tex + 0x20, base, w, h, tex + 0x20 + rd32(tex + 4), cbp);
  }
  // The eye's own record is the detail; the effect code marker travels with the view in the id.
  yrbo_rq_tag(0, gaddr(c), RQ_TAG_EFFECT, uint16_t(index), TAG_EYE | uint32_t(view), 6);
  uint32_t* dma = c;
  c += 8;  // the cnt tag and the DIRECTHL quadword, filled in at the end
  uint32_t* lastGif = c;
  qw64(c, 7 | 1ull << 60, D_AD);
  qw64(c, 0, R_TEXFLUSH);
  qw64(c, ALPHA_ADD, R_ALPHA_1);
  qw64(c, CLAMP_BOTH, R_CLAMP_1);
  qw64(c, TEST_GLOW, R_TEST_1);
  qw64(c, TEX0_CLUT_LOAD, R_TEX0_1);
  qw64(c, e.tex0, R_TEX0_1);
  qw64(c, e.tex1, R_TEX1_1);

  alignas(16) float a[4] = {0, 0, 0, 1};
  DF_CALC_MotionStep(a, &e.rot[0].key, 0);
  alignas(16) float R[4][4];
  sceVu0UnitMatrix(R);
  sceVu0RotMatrixX(R, R, a[0]);
  sceVu0RotMatrixZ(R, R, a[2]);
  sceVu0RotMatrixY(R, R, a[1]);

  const int max = e.max > 0 ? e.max : 1;
  float last[4] = {};
  for (int k = 0; k < e.count; ++k) {
    float t = float(max - k) / float(max);
    alignas(16) float pos[4] = {0, 0, 0, 1};
    if (k == 0) {
      DF_CALC_MotionStep(pos, &e.pos[0].key, 0);
    } else {
      history_at(pos, e.pos, k * 2 * KEY_STEP / max);
      const float dx = pos[0] - last[0], dy = pos[1] - last[1], dz = pos[2] - last[2];
      if (std::sqrt(dx * dx + dy * dy + dz * dz) < NEAR_SAMPLE) continue;
      t *= TRAIL_FADE;
    }
    alignas(16) float M[4][4];
    std::memcpy(M, R, sizeof M);
    M[3][0] = pos[0], M[3][1] = pos[1], M[3][2] = pos[2], M[3][3] = 1.0f;
    sceVu0MulMatrix(g_vu0_macro.vf + VU0_MACRO_MATRIX, WORLD_SCREEN_MATRIX, M);
    const int32_t alpha = int32_t(float(e.colour[3]) * (t * t * t));
    if (!emit_sample(c, end, lastGif, e, alpha)) break;
    std::memcpy(last, pos, sizeof last);
    if (int32_t(float(e.colour[3]) * t) == 0) break;
  }
  lastGif[0] |= uint32_t(GIF_EOP);
  const uint32_t direct = uint32_t(c - dma) / 4 - 2;
  uint32_t* h = dma;
  qw(h, uint32_t(DMA_CNT) << 28 | (direct + 1), 0, 0, 0);
  qw(h, 0, 0, 0, VIF_DIRECTHL | direct);
}

}  // namespace

void DF_EYE2_Init(int maximum) {
  std::memset(emng, 0, sizeof emng);
  for (int i = 0; i < EYE_RECORDS; ++i) {
    emng[i].max = uint8_t(maximum);
    emng[i].prev = i > 0 ? &emng[i - 1] : nullptr;
    emng[i].next = i + 1 < EYE_RECORDS ? &emng[i + 1] : nullptr;
  }
  eye2Free = &emng[0];
  eye2List = nullptr;
}

int DF_EYE2_AppearEye(void* model, void* texture, StModel* mech, ObjectSt* head, ObjCMatSt* attach,
                      const int32_t colour[4]) {
  EyeSt* e = eye2Free.get();
  if (!e || !model) return EYE_NONE;
  eye2Free = e->next;
  if (EyeSt* f = eye2Free.get()) f->prev = nullptr;
  e->attach = attach;
  e->model = static_cast<uint8_t*>(model);
  e->texture = static_cast<uint8_t*>(texture);
  e->mech = mech;
  e->head = head;
  std::memcpy(e->colour, colour, sizeof e->colour);
  e->next = nullptr;
  e->count = 0;
  link_keys(e->pos);
  link_keys(e->rot);
  uint8_t* m = e->model.get();
  if (part_count(m) > 0) {
    const uint8_t* strip = reinterpret_cast<const uint8_t*>(uintptr_t(rd32(part_at(m, 0) + 52)));
    e->tex0 = rd64(strip + 8);
    e->tex1 = rd64(strip + 0x18);
  }
  EyeSt* tail = eye2List.get();
  while (tail && tail->next) tail = tail->next.get();
  e->prev = tail;
  if (tail) tail->next = e;
  else eye2List = e;
  return int(e - emng);
}

void DF_EYE2_ChangeColor(int index, const int* colour) {
  if (index < 0 || index >= EYE_RECORDS) return;
  std::memcpy(emng[index].colour, colour, sizeof emng[index].colour);
}

void DF_EYE2_Proc() {
  alignas(16) float W[4][4] = {};
  for (EyeSt* e = eye2List.get(); e; e = e->next.get()) {
    const ObjCMatSt* a = e->attach.get();
    if (a && a->source) {
      alignas(16) float part[4][4];
      std::memcpy(part, a->source.get(), sizeof part);
      sceVu0MulMatrix(W, part, a->local);
    }
    alignas(16) float t[4] = {0, 0, 0, 1}, r[4] = {0, 0, 0, 1};
    DF_GetSRTXZY(W, t, r, nullptr);
    shift_in(e->pos, t);
    shift_in(e->rot, r);
    if (e->count < e->max) ++e->count;
  }
}

void DF_EYE2_MkDL(uint32_t** cursor, int view) {
  uint32_t* c = *cursor;
  const uint32_t* end = c + 4 * ROOM_QW;
  const StSortieCtrl* ctrl = g_sortie.ctrl.get();
  const int cam = view >= 0 && view < SORTIE_VIEWS ? ViewCamID[view] : -1;
  const bool extra = cam == 4 || cam == 5;
  if (!extra || (ctrl && ctrl->halt)) {
    for (EyeSt* e = eye2List.get(); e; e = e->next.get()) {
      if (skipped(*e, view)) continue;
      // The header, two uploads and the register writes need this much before any strip.
      if (c + 4 * 32 > end) break;
      draw_record(c, end, *e, int(e - emng), view);
    }
  }
  yrbo_rq_tag(0, gaddr(c), RQ_TAG_NONE, 0, 0, 0);
  *cursor = c;
}

// ---- the part loader's checks of the eye data ----

bool DF_EYE2_LoadModel(void* block, uint32_t bytes) {
  auto* b = static_cast<uint8_t*>(block);
  if (!b || bytes < TP2_HEAD) return false;
  const uint64_t n = part_count(b);
  if (TP2_HEAD + TP2_PART * n > bytes) return false;
  const auto inside = [&](uint64_t at, uint64_t len) { return at <= bytes && len <= bytes - at; };
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t* r = b + TP2_HEAD + TP2_PART * i;
    const uint32_t vertices = rd16(r + 56);
    if (!inside(rd32(r + 60), 16ull * vertices) || !inside(rd32(r + 68), 16ull * rd16(r + 64))) return false;
    uint64_t at = rd32(r + 52);
    // The first strip list gives the texture registers, even when the part lists none.
    if (i == 0 && !inside(at, STRIP_HEAD)) return false;
    for (uint32_t l = 0, lists = rd16(r + 48); l < lists; ++l) {
      if (!inside(at, STRIP_HEAD)) return false;
      const uint32_t size = strip_bytes(b + at);
      if (!inside(at, size)) return false;
      for (uint32_t k = 0, nv = strip_vertices(b + at); k < nv; ++k)
        if (rd16(b + at + STRIP_HEAD + STRIP_VERTEX * k) >= vertices) return false;
      at += size;
    }
  }
  relocate(b);
  return true;
}

bool DF_EYE2_TextureFits(const void* block, uint32_t bytes) {
  const auto* b = static_cast<const uint8_t*>(block);
  constexpr uint32_t IMAGE = 0x20, PALETTE = 64;
  if (!b || bytes < IMAGE) return false;
  const uint64_t size = rd32(b + 4);
  if (IMAGE + size + PALETTE > bytes) return false;
  const uint64_t tex0 = rd64(b + 0x10);
  const uint32_t tw = tex0 >> 26 & 0xF, th = tex0 >> 30 & 0xF;
  if (tw > 10 || th > 10) return false;
  return (uint64_t{1} << tw) * (uint64_t{1} << th) / 2 <= size;
}
