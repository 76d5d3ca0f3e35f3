// Model display lists: level of detail, frustum culling and the words of one model.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "lib/m/ps2math.h"
#include "lib/tqmath/tqmath.h"
#include "runtime/boot/hooks.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"
#include "src/camera/cam.h"
#include "src/gfx/clip.h"
#include "src/gfx/dfunc.h"
#include "src/gfx/mkdl.h"
#include "src/gfx/mkdl_int.h"
#include "src/gfx/model.h"
#include "src/gfx/pkt_words.h"
#include "src/gfx/plit.h"
#include "src/lib/dfvu0.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkloader.h"
#include "src/stage/stage.h"
#include "src/stage/stgconf.h"

// Writes the words of one model into the display list and decides beforehand what of it can be
// seen. set_frustum turns the drawn camera's screen distance into shared tangents and sines, so a
// camera has to be selected first. __Vfc tests a model's sphere against them and leaves a culled
// flag or clip bits in the model. __DrawModel then emits lights, the model block and up to two
// passes, and model_objects picks the object table through omd_switch and calls or clips each
// object's packets. Room is checked against the end of the current half before blocks are written,
// and a model that runs out is cut at a block boundary.
float s_aax, s_aay, s_bbx, s_bby, s_fovx, s_fovy;
float s_cos_fovx, s_sin_fovx, s_cos_fovy, s_sin_fovy;
// Widens the near zone in which __Vfc looks for crossed side planes: with radius 20, centres
// nearer than 21.25 are tested.
float s_xR = 1.0625f;

OmdSwitchFunc* omd_switch = omd_switch_dist;
OmdSwitchFunc* const functab[2] = {omd_switch_dist, omd_switch_plnum};

namespace {

constexpr uint32_t R_TEX0_1 = 0x06, R_FOGCOL = 0x3D, R_TEXFLUSH = 0x3F, R_ALPHA_1 = 0x42, R_ALPHA_2 = 0x43,
                   R_TEST_1 = 0x47;
// VU1 quadword addresses. The sizes given to unpack have to keep each block inside the gap before
// the next: the draw matrix takes 0x004 to 0x007, the pass block 0x014 to 0x018.
constexpr int VU1_DRAW_MATRIX = 0x004, VU1_LIGHT = 0x00C, VU1_LIGHT2 = 0x010, VU1_PASS = 0x014, VU1_MODEL = 0x040;
// The mech texture buffer: the 64 x 32 image, the packets by variant and the extra packet of
// variants 0, 5 and 6, the right and left weapon packets.
constexpr uint32_t RKTEX_IMAGE = 0x40000, RKTEX_PACKETS = 0x46080, RKTEX_PACKET_BYTES = 0xD0,
                   RKTEX_EXTRA = 0x467D0, RKTEX_RIGHT = 0x46150, RKTEX_LEFT = 0x46220;
// Comes to 0x750 / 0xD0 = 9, so the extra packet sits where slot 9 would be; the right and left
// weapon packets are slots 1 and 2.
constexpr uint32_t RKTEX_VARIANTS = (RKTEX_EXTRA - RKTEX_PACKETS) / RKTEX_PACKET_BYTES;
constexpr int RKTEX_BLOCK = 0x3D40;

// One GS address-and-data pair: the 64-bit value in the low half, the register number in the high
// half.
void ad(uint32_t*& c, uint64_t value, uint32_t reg) { qw(c, uint32_t(value), uint32_t(value >> 32), reg, 0); }
// A DMA call tag: the chain continues at p and comes back here through the return tag that ends
// the called packet.
void call(uint32_t*& c, const void* p) { qw(c, 5u << 28, gaddr(p), 0, 0); }
// VIF code that unpacks n quadwords of four 32-bit words to a VU1 address; unpack(0x004, 4) gives
// 0x6C040004. The data must follow directly in the DMA stream.
uint32_t unpack(int addr, uint32_t n) { return 0x6C000000u | (n & 0xFF) << 16 | (uint32_t(addr) & 0x3FF); }

// Where this list's output must end (the end of its display-list half, less its closing room).
const uint32_t* list_end(const uint32_t* c) { return static_cast<const uint32_t*>(mkdl_list_end(c)); }
// n counts quadwords, while the pointers count words. The order test comes first because a cursor
// past the end would give a negative difference, which reads as a huge unsigned room.
bool fits(const uint32_t* c, const uint32_t* end, uint32_t n) { return c <= end && uint32_t(end - c) / 4 >= n; }

bool far_model_kind(uint8_t kind) {
  return kind == MODEL_KIND_MAP || kind == MODEL_KIND_OBJECT || kind == MODEL_KIND_DESTRUCTIBLE;
}

float sysinfo_far_cull() {
  float f;
  std::memcpy(&f, CopyOfSysInfo + SYSINFO_FAR_CULL, 4);
  return f;
}

// Table entry drawn for object i: itself, or its node's OMD object in an animated model; -1 none.
int entry_of(const StModel* m, int i) {
  int e = i;
  // With a motion table the object index is a node index, and the node names the table entry. A
  // motion out of range or not loaded, or a node beyond the motion's count, draws nothing instead
  // of reading past the arrays.
  if ((m->anim_flags & MODEL_ANIM_ON) && m->motion_table) {
    const StMixAnimationTable* t = m->motion_table.get();
    if (t->cur >= t->count || t->cur >= MIX_MAX_MOTIONS || !t->nodes[t->cur] || !t->mi2[t->cur]) return -1;
    // The low 16 bits of the word at byte 8 of the motion data hold its node count.
    uint32_t nodes;
    std::memcpy(&nodes, t->mi2[t->cur].get() + 8, 4);
    if (uint32_t(i) >= (nodes & 0xFFFF)) return -1;
    e = t->nodes[t->cur].get()[i].omd_obj;
    if (e == MI2_NO_OBJECT) return -1;
  }
  return e < m->obj_table_num ? e : -1;
}

// Plane of clip bit `bit` in the object's space, xyz normalised.
void clip_plane(float out[4], int bit, const float T[4][4], const float M[4][4], const float o[4]) {
  float n[3];
  // Bit 0x10 is the near plane, at view depth 5. T is the transposed object-to-view matrix, so
  // T[2] is the view's depth axis expressed in object space.
  if (bit == 0x10) {
    for (int k = 0; k < 3; ++k) n[k] = T[2][k];
    out[3] = M[3][2] - 5.0f;
  } else {
    const bool x = bit <= 0x02;
    const float cs = x ? s_cos_fovx : s_cos_fovy, sn = x ? s_sin_fovx : s_sin_fovy;
    // Bits 0x01 and 0x04 are the negative x and y sides, 0x02 and 0x08 the positive ones. The
    // normal points into the frustum: for 0x01 it is cos * x + sin * z, which is zero on the plane
    // x = -z * tan.
    const float sign = (bit == 0x01 || bit == 0x04) ? 1.0f : -1.0f;
    const float* row = T[x ? 0 : 1];
    for (int k = 0; k < 3; ++k) n[k] = sign * cs * row[k] + sn * T[2][k];
    out[3] = n[0] * o[0] + n[1] * o[1] + n[2] * o[2];
  }
  const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // A zero normal stays zero this way; an infinite factor would turn it into NaN.
  const float f = len != 0.0f ? 1.0f / len : FLT_MAX;
  for (int k = 0; k < 3; ++k) out[k] = n[k] * f;
}

// The object's packets clipped against the crossed planes; the last plane writes into the list,
// never past `end`.
void clip_object(uint32_t*& c, const ObjectSt& obj, const OmdEntrySt& entry, int bits, const uint32_t* end) {
  if (!entry.packets || !obj.mtx) return;
  float M[4][4], T[4][4], o[4];
  rkvu0_MulMatrix(M, CAMERA_MATRIX1, *obj.mtx.get());
  DFvu0_TransposeMatrix(T, M);
  rkvu0_ApplyMatrix(o, T, M[3]);
  // At least one of the five bits must be set, which the caller ensures by masking with 0x1F and
  // testing for zero.
  int planes[5], n = 0;
  for (int bit : {0x01, 0x02, 0x04, 0x08, 0x10})
    if (bits & bit) planes[n++] = bit;
  uint8_t* src = entry.packet.get();
  int count = entry.packets;
  // Planes are applied one after another, the two work buffers alternating as output. With bits
  // 0x13 the first plane writes clip_buff[0], the second reads it and writes clip_buff[1], and the
  // third reads that and writes into the list.
  for (int k = 0; k < n; ++k) {
    float plane[4];
    clip_plane(plane, planes[k], T, M, o);
    const bool last = k == n - 1;
    uint32_t* out = last ? c : reinterpret_cast<uint32_t*>(clip_buff[k & 1]);
    const void* stop = last ? static_cast<const void*>(end) : clip_buff[k & 1] + CLIP_BUFF_BYTES;
    const int written = DF_MkDL_ClipModel(&out, src, count, plane, last ? 1 : 0, stop);
    // Nothing left after a plane, or a failure, ends the object here. The list cursor has not
    // moved yet, so no partial packet stays in the chain.
    if (written <= 0) return;
    if (last) c = out;
    src = clip_buff[k & 1];
    count = written;
  }
}

}  // namespace

// ---- level of detail ----

OmdEntrySt* omd_switch_dist(StModel* m) {
  // The table returned may be null, in which case model_objects draws nothing and still reports
  // the model as whole.
  if (far_model_kind(m->kind) && (m->disp_flags & MODEL_DISP_FAR)) return m->low_obj_table.get();
  return m->obj_table.get();
}

// Chooses by point lights instead of distance: a map piece, object or destructible that no light
// reaches uses its low table.
OmdEntrySt* omd_switch_plnum(StModel* m) {
  if (far_model_kind(m->kind) && m->light_count <= 0) return m->low_obj_table.get();
  return m->obj_table.get();
}

// ---- frustum ----

void set_frustum() {
  // Half the screen width, divided below by the screen distance to get the tangent of the half
  // angle; 224 is the vertical counterpart. The hook may change both values, so it has to run
  // before the divisions. A width of 320 at distance 640 gives a tangent of 0.5 and a factor s_bbx
  // of about 1.118.
  float w = 320.0f, d = mkdl_screen_distance();
  if (hook_cull_frustum) hook_cull_frustum(&w, &d);
  s_aax = d != 0.0f ? w / d : std::copysign(FLT_MAX, w);
  s_aay = d != 0.0f ? 224.0f / d : std::copysign(FLT_MAX, d);
  s_bbx = std::sqrt(std::fabs(s_aax * s_aax + 1.0f));
  s_bby = std::sqrt(std::fabs(s_aay * s_aay + 1.0f));
  s_fovx = ps2_atanf(s_aax);
  s_fovy = ps2_atanf(s_aay);
  s_cos_fovx = tqmath_CosVU0(s_fovx);
  s_sin_fovx = tqmath_SinVU0(s_fovx);
  s_cos_fovy = tqmath_CosVU0(s_fovy);
  s_sin_fovy = tqmath_SinVU0(s_fovy);
}

// Replaces only the factors that __Vfc uses. The angles and their sines stay as set_frustum left
// them, and clip_plane keeps reading those.
void DF_MkDL_SetVFCFactor(float tanx, float tany) {
  s_aax = tanx;
  s_aay = tany;
  s_bbx = std::sqrt(std::fabs(tanx * tanx + 1.0f));
  s_bby = std::sqrt(std::fabs(tany * tany + 1.0f));
}

// Sphere test with the centre in view space. The side plane x = aax * z, moved outwards by the
// radius, lies at aax * z + bbx * r, where bbx turns a distance along the normal into one along x.
// Flags and bits are only added here, so they stay from call to call until something else clears
// them.
void __Vfc(StModel* m, const float c[4]) {
  if (m->pflags & MODEL_PFLAG_NO_CULL) return;
  float r;
  if (m->kind == MODEL_KIND_CHARACTER) {
    r = std::max(m->radius, m->height);
  } else {
    const StageRecSt* rec = mkdl_light_record(m);
    r = rec ? rec->body_radius : m->radius;
  }
  const float x = c[0], y = c[1], z = c[2];
  const float sx = s_aax * z + s_bbx * r, sy = s_aay * z + s_bby * r;
  // Past the first test z is greater than -r, and since bbx exceeds aax, sx is then positive for a
  // positive radius and tangent. That is what lets the squares stand in for comparing with the
  // absolute value of x.
  if (z <= -r || ((m->pflags & MODEL_PFLAG_FAR_CULL) && z >= r + sysinfo_far_cull()) || sx * sx < x * x ||
      sy * sy < y * y) {
    m->disp_flags |= MODEL_DISP_CULLED;
    return;
  }
  uint8_t bits = m->clip_bits;
  // The sphere reaches behind the camera plane, so the near plane must be clipped as well.
  if (r > z) bits |= 0x10;
  // Side planes are examined only this close to the camera. With r = 20, z = 15 and a tangent of
  // 0.5, e is 7.5 - 22.36 = -14.86, so a centre at x = 0 crosses both sides and gets 0x01 and
  // 0x02.
  if (r * s_xR > z) {
    const float e = s_aax * z - s_bbx * r;
    if (e < x) bits |= 0x02;
    if (-e > x) bits |= 0x01;
    const float f = s_aay * z - s_bby * r;
    if (f < y) bits |= 0x08;
    if (-f > y) bits |= 0x04;
  }
  m->clip_bits = bits;
}

// ---- one model, one pass ----

namespace {

// The visible objects of one pass; false when the list's half had no room for the next object,
// which stops the model there.
bool model_objects(uint32_t*& c, StModel* m, int pass, int viewMask, const uint32_t* end) {
  OmdEntrySt* table = (omd_switch ? omd_switch : omd_switch_dist)(m);
  ObjectSt* objs = m->objects.get();
  // A model without a table or objects counts as complete, so it is not reported as cut.
  if (!table || !objs) return true;
  const bool noCall = StgConf[STGCONF_NO_CALL] != 0;
  const int clipBits = (StgConf[STGCONF_SOFT_CLIP] && !(m->pflags & MODEL_PFLAG_NO_CLIP)) ? m->clip_bits & 0x1F : 0;
  for (int i = 0; i < m->obj_num; ++i) {
    const ObjectSt& o = objs[i];
    // draw_mask lists the views an object is left out of, not those it appears in.
    if (o.hidden || (o.draw_mask & viewMask) || o.second_pass != uint8_t(pass)) continue;
    const int e = entry_of(m, i);
    if (e < 0) continue;
    const bool plainCall = !noCall && !clipBits && table[e].packet && table[e].packets;  // 0 packets: nothing to draw
    // Two quadwords for the unpack, one for the matrix reference and one for a call. Clipped
    // output is not counted, because clip_object is given the end itself.
    if (!fits(c, end, 3 + (plainCall ? 1 : 0))) {
      mkdl_model_cut(m);
      return false;
    }
    qw(c, 1u << 28 | 1, 0, 0, 0);
    qw(c, 0, 0, 0, unpack(VU1_DRAW_MATRIX, 4));
    // A reference tag: the DMA fetches the four matrix quadwords from where they lie, as the data
    // of the unpack just before. The matrix must therefore stay unchanged until the list has been
    // sent.
    qw(c, 3u << 28 | 4, o.draw_mtx.addr, 0, 0);
    if (noCall) continue;
    if (clipBits) clip_object(c, o, table[e], clipBits, end);
    else if (plainCall) call(c, table[e].packet.get());
  }
  return true;
}

// A mech body and its part models; false when the list's half ran out of room.
bool rk_parts(uint32_t*& c, StModel* body, int pass, int viewMask, const uint32_t* end) {
  const int o = body->owner;
  // Eight is the exact maximum: the body, five parts and two hand weapons. Another part needs a
  // larger array.
  StModel* parts[8] = {body};
  int n = 1;
  // An owner outside the mech slots has no entries in the part arrays, so just the body is drawn.
  if (o < RK_SLOTS) {
    for (StModel* p : {&MyRCV[o], &MyLCV[o], &MyBST[o], &MyEOB[o], &MySLG[o]}) parts[n++] = p;
    if (mkdl_hands_with_body(o)) parts[n++] = &MyRHW[o], parts[n++] = &MyLHW[o];
  }
  for (int k = 0; k < n; ++k) {
    // The tag number combines owner and part: part 3 of mech 2 is 515.
    yrbo_rq_tag(0, gaddr(c), RQ_TAG_MODEL, uint16_t(o * 256 + k), uint32_t(k), 2);
    if (!model_objects(c, parts[k], pass, viewMask, end)) return false;
  }
  return true;
}

}  // namespace

uint32_t* DF_MkDL_Model(uint32_t* c, StModel* m, int pass, int viewMask) {
  // Writes object blocks alone, without the light, model and pass blocks of __DrawModel. A cut is
  // not reported to the caller; the cursor then stands after the last object that fitted.
  model_objects(c, m, pass, viewMask, list_end(c));
  return c;
}

// ---- a mech ----

void rk_models(uint32_t** cursor, StModel* body, int pass, int viewMask) {
  // The body must not be null here; DF_MkDL_RKModel makes that check.
  rk_parts(*cursor, body, pass, viewMask, list_end(*cursor));
}

uint32_t* DF_MkDL_RKModel(uint32_t* cursor, StModel* body, int pass, int viewMask) {
  if (body) rk_models(&cursor, body, pass, viewMask);
  return cursor;
}

// ---- a whole model ----

namespace {

// Quadwords the mech texture block of a pass takes (the conditions of rk_texture below).
uint32_t rk_texture_qw(const StModel* m) {
  // Must be kept in step with rk_texture, since its result is the only room check made for that
  // block. It is asked again for each pass because the first pass changes the state: a new owner's
  // variant 0 needs 9 + 1 + 1 + 5 = 16 quadwords, and 7 in a second pass.
  const int o = m->owner;
  if ((m->kind != MODEL_KIND_MECH && m->kind != MODEL_KIND_PART) || o >= RK_SLOTS || !g_prktex[o]) return 0;
  const uint32_t v = m->model_no >> 10;
  constexpr uint32_t IMAGE = 9, CALL = 1, REGS = 2 + 3;
  if (RkOptFlag[0])
    return (CurRKTex != o ? IMAGE : 0) + (v < RKTEX_VARIANTS && v != 7 && v != 8 ? CALL : 0) +
           (v == 0 || v == 5 || v == 6 ? CALL : 0) + REGS;
  return (v == 1 && g_isSwTexTransR[o]) || (v == 2 && g_isSwTexTransL[o]) ? IMAGE + CALL : 0;
}

void rk_texture(uint32_t*& c, StModel* m) {
  if ((m->kind != MODEL_KIND_MECH && m->kind != MODEL_KIND_PART) || m->owner >= RK_SLOTS || !g_prktex[m->owner])
    return;
  const int o = m->owner;
  const uint32_t v = m->model_no >> 10;
  uint8_t* T = g_prktex[o];
  if (RkOptFlag[0]) {
    // In this mode the mechs share one texture block, so the image is sent again only when the
    // owner changes.
    if (CurRKTex != o) {
      GL_LoadImage(&c, T + RKTEX_IMAGE, RKTEX_BLOCK, 64, 32);
      CurRKTex = o;
    }
    // The loader fills the packet slots 0-6 and 9 only; an empty slot reads as an end tag, which
    // would end the whole list there.
    if (v < RKTEX_VARIANTS && v != 7 && v != 8) call(c, T + RKTEX_PACKETS + RKTEX_PACKET_BYTES * v);
    if (v == 0 || v == 5 || v == 6) call(c, T + RKTEX_EXTRA);
    // The flush follows the upload so that the GS does not sample texels it still holds from the
    // previous image.
    const uint64_t regs[2][2] = {{0, R_TEXFLUSH}, {0x8000000001400000ull, R_TEX0_1}};
    GL_SetRegisters(&c, regs, 2);
  } else if ((v == 1 && g_isSwTexTransR[o]) || (v == 2 && g_isSwTexTransL[o])) {
    // Here each mech has its own block, 32 apart: owner 3 uses 0x3D40 + 0x60 = 0x3DA0. The
    // transfer flag is cleared once the upload is in the list, so the upload happens once per
    // request.
    GL_LoadImage(&c, T + RKTEX_IMAGE, RKTEX_BLOCK + 32 * o, 64, 32);
    if (v == 1) {
      call(c, T + RKTEX_RIGHT);
      g_isSwTexTransR[o] = 0;
    } else {
      call(c, T + RKTEX_LEFT);
      g_isSwTexTransL[o] = 0;
    }
  }
}

}  // namespace

void __DrawModel(uint32_t** cursor, StModel* m, int view) {
  uint32_t* c = *cursor;
  // Taken once from the starting cursor, so the checks below share one limit.
  const uint32_t* const end = list_end(c);
  const bool rkKind = m->kind == MODEL_KIND_MECH || m->kind == MODEL_KIND_PART;
  const bool lit = rkKind || m->kind == MODEL_KIND_CHARACTER;
  if (rkKind) yrbo_rq_tag(0, gaddr(c), RQ_TAG_MODEL, uint16_t(m->owner * 256), m->kind, 2);
  else yrbo_rq_tag(0, gaddr(c), RQ_TAG_MODEL, m->model_no, m->kind, lit ? 3 : 1);

  // Pass 0 is opaque and pass 1 translucent. A translucent-only model runs just pass 1, one that
  // also has translucent parts runs both, and the rest run just pass 0.
  const int first = (m->pflags & MODEL_PFLAG_XLU_ONLY) ? 1 : 0;
  const int last = (m->pflags & (MODEL_PFLAG_XLU_ONLY | MODEL_PFLAG_HAS_XLU)) ? 1 : 0;
  const StageRecSt* rec = mkdl_light_record(m);
  if (!rec) mkdl_no_light_record(m);

  // The light matrices and the model block; every later block checks its own room.
  const uint32_t lightQw = lit ? 4 + (rec ? 2 * 6 : 0) : (rec && rec->light1 ? 3 : 0);
  // These counts have to match what the GL calls below write: a lit model with a record needs 16 +
  // 11 = 27 quadwords. On failure the caller's cursor is left alone, so nothing of the model
  // enters the list.
  if (!fits(c, end, lightQw + 11)) {
    mkdl_model_cut(m);
    yrbo_rq_tag(0, gaddr(c), RQ_TAG_NONE, 0, 0, 0);
    return;
  }
  if (lit) {
    GL_SetRegister(&c, R_ALPHA_2, 0, m->draw_param[0], m->draw_param[1]);
    if (rec) {
      alignas(16) float light[4][4], colour[4][4];
      DF_MakeModelLightMatrix_Chr(m, light, colour);
      GL_LoadMatrix2(&c, VU1_LIGHT, light);
      GL_LoadMatrix2(&c, VU1_LIGHT2, colour);
    }
  } else if (rec && rec->light1) {
    GL_LoadMatrices(&c, VU1_LIGHT, rec->light1.get(), 2);
  }

  // The model block: scroll, fade and light count, then four light positions and colours.
  qw(c, 1u << 28 | 10, 0, 0, 0);
  // Nine quadwords: one for the scroll data, four for positions from word 4 and four for colours
  // from word 20. The tag above counts ten, as it includes this one.
  qw(c, 0, 0, 0, unpack(VU1_MODEL, 9));
  std::memcpy(c, m->tex_scroll, 16);
  // Keeps the copies inside the block whatever the model says: a count of 6 is treated as 4, a
  // negative one as 0.
  const int lights = std::clamp(m->light_count, 0, 4);
  for (int k = 0; k < lights; ++k) {
    const StPointLight& l = PLight[m->light_slot[k] & (PLIGHT_SLOTS - 1)];
    std::memcpy(c + 4 + 4 * k, &l, 16);
    std::memcpy(c + 20 + 4 * k, reinterpret_cast<const uint8_t*>(&l) + 16, 16);
  }
  c += 4 * 9;

  // The pass blocks and the objects.
  const auto* fog = rec && rec->fog ? static_cast<const uint8_t*>(rec->fog.get()) : nullptr;
  uint32_t rgb[3] = {0, 0, 0};
  if (fog) std::memcpy(rgb, fog, 12);
  // Red in the lowest byte: 0x80, 0x40, 0x20 gives 0x204080. Without a fog record the colour is
  // black and the fog vector zero.
  const uint64_t fogcol = (rgb[0] & 0xFF) | (rgb[1] & 0xFF) << 8 | (rgb[2] & 0xFF) << 16;
  for (int p = first; p <= last; ++p) {
    // Seven quadwords for the tag, the unpack and the five of the pass block. Breaking out keeps
    // what earlier passes wrote, since the cursor is still stored at the end.
    if (!fits(c, end, 7 + rk_texture_qw(m))) {
      mkdl_model_cut(m);
      break;
    }
    qw(c, 1u << 28 | 6, 0, 0, 0);
    qw(c, 0, 0, 0, unpack(VU1_PASS, 5));
    if (fog) std::memcpy(c, fog + 16, 16);
    else std::memset(c, 0, 16);
    c += 4;
    // A GIF tag announcing three address-and-data pairs, so both branches below must write exactly
    // two after the fog colour.
    qw(c, 0x8000u | 3, 1u << 28, 0xE, 0);
    ad(c, fogcol, R_FOGCOL);
    if (p == 1) {
      uint64_t alpha;
      std::memcpy(&alpha, AlphaBlendPaturn + 8 * (mkdl_blend_pattern(m) & 7), 8);
      ad(c, alpha, R_ALPHA_1);
      ad(c, 0x4180B | ((m->pflags & MODEL_PFLAG_ATTACHED_MAP) ? 0 : 0x10000), R_TEST_1);
    } else {
      ad(c, 0x0A, R_ALPHA_1);
      ad(c, 0x7000F, R_TEST_1);
    }
    rk_texture(c, m);

    // The translucent pass takes the objects marked for the second pass only when placement flag
    // bit 9 is set; otherwise it draws the ordinary objects with the blended registers.
    const int pass = p == 1 ? (m->pflags >> 9) & 1 : 0;
    const bool whole = m->kind == MODEL_KIND_MECH ? rk_parts(c, m, pass, 1 << view, end)
                                                  : model_objects(c, m, pass, 1 << view, end);
    if (!whole) break;
  }
  yrbo_rq_tag(0, gaddr(c), RQ_TAG_NONE, 0, 0, 0);
  *cursor = c;
}

// ---- camera glue ----

void mkdl_model_reset() {
  // s_xR keeps its value. The frustum stays at zero until set_frustum or DF_MkDL_SetVFCFactor runs
  // again.
  omd_switch = omd_switch_dist;
  s_aax = s_aay = s_bbx = s_bby = s_fovx = s_fovy = 0.0f;
  s_cos_fovx = s_sin_fovx = s_cos_fovy = s_sin_fovy = 0.0f;
}

bool mkdl_select_camera(int view) {
  const CameraSt* cam = DF_VP_GetCamera(view);
  if (!cam) return false;
  // A camera outside the CAM array still counts as found, but leaves the current index as it was.
  if (cam >= CAM && cam < CAM + CAM_RECORDS) CUR_DRAW_CAM = int(cam - CAM);
  return true;
}

int mkdl_camera_kind(int view) {
  const CameraSt* cam = DF_VP_GetCamera(view);
  return cam ? cam->mode : -1;
}

float mkdl_screen_distance() {
  // An index out of range yields 0, which set_frustum handles apart to avoid dividing by it.
  return CUR_DRAW_CAM >= 0 && CUR_DRAW_CAM < CAM_RECORDS ? CAM[CUR_DRAW_CAM].screen_dist : 0.0f;
}
