/*
 * Draws ground shadows of mechs and characters into a view's display list. MkDL_RKShadows takes
 * the view's matrix, finds where the list must end and passes the casters one by one to
 * mkdl_shadow. That draws a silhouette seen from the light into an off-screen texture and, when
 * drawmode is on, projects it over the models found around the caster. The matrices and s_range
 * are shared and rewritten per caster. DF_InitRKShadows must run beforehand, since silhouettes
 * need the packets it rewrites. The DF_Kick functions prepare a shadow target directly, outside
 * the list.
 */
#include "src/gfx/shdow.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "lib/sdk/gs.h"
#include "lib/vu0/vu0.h"
#include "runtime/plat/gptr.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"
#include "src/collision/hitbox.h"
#include "src/gfx/dfunc.h"
#include "src/gfx/draw.h"
#include "src/gfx/libgs.h"
#include "src/gfx/model.h"
#include "src/gfx/vu1mpg.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkctrl.h"
#include "src/gfx/mkdl.h"
#include "src/gfx/mkdl_int.h"
#include "runtime/log/log.h"
#include "src/rk/rkloader.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"


// The room checks allow QW_RESET quadwords per call, so a replacement must not write more than
// that.
ShadowResetScreenFunc* g_shadowResetScreen = DF_MkDL_ResetScreen;

// DF_ShadowReset repeats these defaults, so change both. MkDL_RKShadows recomputes vanish_ht for
// each view from light_elv.
float light_elv = 35.0f, light_dir = 45.0f, s_light_dist = 10000.0f, shadow_range = 12.5f, shadow_range_chr = 30.0f,
      shadow_width = 38.0f, max_alpha = 78.0f, vanish_ht = 20.0f;
alignas(16) float rgbashadow[4] = {0, 0, 0, 78};
int drawmode = 1, drawoff = 0, shadow_alpha = 0;
alignas(16) float s_range[4];
alignas(16) float lightview_matrix[4][4];
alignas(16) float lightscreen_matrix[4][4];
alignas(16) float shadow_screen_matrix[4][4];
alignas(16) float current_ws_matrix[4][4];
// Number of ChrS entries with prepared packets; a character whose owner is not below it casts no
// shadow.
int s_chr_shadow_num;

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr uint32_t kPsmct16 = 2;
// GS registers.
constexpr uint32_t R_TEX0_1 = 0x06, R_CLAMP_1 = 0x08, R_TEX1_1 = 0x14, R_PRMODECONT = 0x1A, R_PRMODE = 0x1B,
                   R_TEXA = 0x3B, R_TEXFLUSH = 0x3F, R_ALPHA_1 = 0x42, R_TEST_1 = 0x47, R_ZBUF_1 = 0x4E;
// VU1 data memory of the shadow programs.
constexpr int VU1_MATRIX = 0x000, VU1_DRAW_MATRIX = 0x004, VU1_LIGHT_VIEW = 0x00C, VU1_INVERSE = 0x010,
              VU1_COLOUR = 0x01B, VU1_CASTER = 0x04A, VU1_RANGE = 0x04C;

// Marker vertices (alpha above this) are collapsed out of sight.
constexpr float kMarkerAlpha = 254.9f;

// Quadwords of the blocks the shadows write: a FLUSH block, one A+D register, n A+D registers, a
// vector, a matrix, a matrix by reference, a call, the off-screen target with its clearing
// sprite, and the frame's return to the screen (FLUSH, ZBUF, eight registers, the view header).
constexpr uint32_t QW_SYNC = 2, QW_REG = 4, QW_VECTOR = 3, QW_MATRIX = 6, QW_MATRIX_REF = 3, QW_CALL = 1,
                   QW_TARGET = 11 + 7, QW_RESET = QW_SYNC + QW_REG + (8 + 3) + 14;
// Three quadwords of framing around n registers, so 7 registers take 10.
constexpr uint32_t qw_regs(uint32_t n) { return n + 3; }
// Per drawn object: the silhouette's matrix and packet; a receiver's inverse, matrix and packet.
constexpr uint32_t QW_SIL_OBJECT = QW_MATRIX_REF + QW_CALL, QW_RECV_OBJECT = QW_MATRIX + QW_MATRIX_REF + QW_CALL;
// What the view writes after its casters.
constexpr uint32_t QW_TAIL = QW_SYNC + QW_CALL + QW_SYNC + QW_RESET;

// Where this list's output must end; a caster that does not fit before it is left out.
const uint32_t* s_end;
int s_cut_logged;  // one line per stage

// The order of the tests matters: past the end the difference would be negative and turn into a
// huge unsigned count. Four words make a quadword, so 1000 words left hold 250.
bool fits(const uint32_t* c, uint64_t qw) { return c <= s_end && uint64_t(s_end - c) / 4 >= qw; }

// The real model gives pose and visibility, the shadow model the packets to draw.
struct ShadowPair {
  StModel* real;
  StModel* shadow;
};

uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void wrf(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

void set_reg(uint32_t** c, uint32_t reg, uint64_t value) {
  GL_SetRegister(c, reg, 0, uint32_t(value), uint32_t(value >> 32));
}
void set_regs(uint32_t** c, const uint64_t (*pairs)[2], int n) { GL_SetRegisters(c, pairs, n); }

// Stores the packet's address only, so the packet must stay in place and unchanged until the list
// has run.
void dma_call(uint32_t** c, const void* packet) {
  uint32_t* q = *c;
  q[0] = uint32_t(DMA_CALL) << 28;
  q[1] = gaddr(packet);
  q[2] = q[3] = 0;
  *c = q + 4;
}

void tag_shadow(uint32_t** c, uint32_t id, uint16_t detail) {
  yrbo_rq_tag(0, gaddr(*c), RQ_TAG_SHADOW, detail, id, 0);
}

// Table entry drawn for object i: itself, or its node's OMD object in an animated model; -1 none.
int entry_of(const StModel* m, int i, int table_num) {
  int e = i;
  if ((m->anim_flags & MODEL_ANIM_ON) && m->motion_table) {
    const StMixAnimationTable* t = m->motion_table.get();
    // An animated model without a usable current motion draws nothing, and the node index is
    // checked before the node is read.
    if (t->cur >= t->count || t->cur >= MIX_MAX_MOTIONS || !t->nodes[t->cur] || !t->mi2[t->cur]) return -1;
    const uint32_t nodes = rd32(t->mi2[t->cur].get() + 8) & 0xFFFF;
    if (uint32_t(i) >= nodes) return -1;
    e = t->nodes[t->cur].get()[i].omd_obj;
    if (e == MI2_NO_OBJECT) return -1;
  }
  // The table may be shorter than the object list; such objects are skipped.
  return e < table_num ? e : -1;
}

// The silhouette of `real` posed by its own draw matrices, drawn with the packets of `shadow`.
void silhouette(uint32_t** c, StModel* real, StModel* shadow) {
  ObjectSt* objs = real->objects.get();
  OmdEntrySt* table = shadow->obj_table.get();
  if (!objs || !table) return;
  for (int i = 0; i < real->obj_num; ++i) {
    const ObjectSt& o = objs[i];
    if (o.hidden) continue;
    const int e = entry_of(real, i, shadow->obj_table_num);
    if (e < 0) continue;
    // The matrix has to precede the call, because the called packet is drawn with it.
    GL_LoadMatrices(c, VU1_DRAW_MATRIX, o.draw_mtx.get(), 1);
    if (table[e].packet && table[e].packets) dma_call(c, table[e].packet.get());
  }
}

// The part models of mech o with their shadow models.
int mech_pairs(int o, ShadowPair out[8]) {
  // The order counts: mkdl_shadow copies positions for all pairs except the last.
  const ShadowPair pairs[8] = {{&MyRHW[o], &MyRHWS[o]}, {&MyLHW[o], &MyLHWS[o]}, {&MyRBW[o], &MyRBWS[o]},
                               {&MyLBW[o], &MyLBWS[o]}, {&MyREX[o], &MyREXS[o]}, {&MyLEX[o], &MyLEXS[o]},
                               {&MySLG[o], &MySLGS[o]}, {&MyEOB[o], &MyEOBS[o]}};
  std::memcpy(out, pairs, sizeof pairs);
  return 8;
}

// One caster of one view.
void mkdl_shadow(uint32_t** c, StModel* real, StModel* shadow, int view, int mech) {
  if (real->kind != MODEL_KIND_MECH && real->kind != MODEL_KIND_CHARACTER) return;
  // Y grows downwards, so the height above the floor is the floor's value minus the model's.
  float h = real->floor_height - real->pos[1];
  if (h < 0.0f) h = 0.0f;
  if (h > vanish_ht) h = vanish_ht;
  // Fades linearly with height: with vanish_ht 20 and max_alpha 78, a caster 10 above the floor
  // gets 39. A vanish_ht of zero or less means no fading.
  const float a = vanish_ht <= 0.0f ? max_alpha : (1.0f - h / vanish_ht) * max_alpha;
  const int alpha = vu0_ftoi(a);
  rgbashadow[3] = float(alpha);
  // This and the screen test below leave before anything is written to the list.
  if (alpha == 0) return;

  const float at[4] = {real->pos[0], real->pos[1], real->pos[2], 1.0f};
  int32_t sp[4];
  DF_CALC_ScreenPointEx(sp, at, current_ws_matrix);
  if (sp[0] < SHADOW_GUARD_MIN || sp[0] > SHADOW_GUARD_MAX || sp[1] < SHADOW_GUARD_MIN || sp[1] > SHADOW_GUARD_MAX)
    return;

  // The ground under the caster.
  StModel* recv[SHADOW_MAX_RECEIVERS];
  int32_t nrecv = 0;
  HitBoxGetInCylinderModel(at, shadow_width, shadow_width, 0, 0, &nrecv, recv, SHADOW_MAX_RECEIVERS);
  // Keeps the loops over recv inside the array whatever count comes back.
  nrecv = nrecv < 0 ? 0 : nrecv > SHADOW_MAX_RECEIVERS ? SHADOW_MAX_RECEIVERS : nrecv;

  // The whole caster fits before the list's end (with the view's closing words), or none of it
  // is written.
  ShadowPair pairs[8];
  // Only mechs have part models. An owner outside the slots falls back to slot 0 to keep the array
  // accesses in range.
  const int npairs = mech ? mech_pairs(real->owner < RK_SLOTS ? real->owner : 0, pairs) : 0;
  // Counts hidden objects and skipped parts as well, so the estimate does not depend on what is
  // visible.
  uint64_t objects = real->obj_num;
  for (int k = 0; k < npairs; ++k) objects += pairs[k].real->obj_num;
  uint64_t need = QW_SYNC + QW_REG + QW_TARGET + qw_regs(2) + QW_MATRIX + QW_SIL_OBJECT * objects +
                  qw_regs(7) + QW_TAIL;
  if (drawmode) {
    // The additions for projecting: two screen resets, three matrices and two vectors, then the
    // receivers' objects. Anything written below in this mode has to be counted here.
    need += QW_RESET + 3 * QW_MATRIX + 2 * QW_VECTOR + QW_RESET;
    for (int i = 0; i < nrecv; ++i) need += QW_RECV_OBJECT * uint64_t(recv[i]->obj_num);
  } else {
    need += QW_RESET;
  }
  if (!fits(*c, need)) {
    if (!s_cut_logged) {
      s_cut_logged = 1;
      plat_log("shdow: the shadow of model %u of kind %u does not fit in its display-list half; left out",
               real->model_no, real->kind);
    }
    return;
  }

  // The silhouette into the off-screen texture.
  GL_Sync(c);
  set_reg(c, R_TEXFLUSH, 0);
  const int32_t black[4] = {0, 0, 0, 0};
  GL_SetDrawEnv1(c, SHADOW_TEX_SIZE, SHADOW_TEX_SIZE, kPsmct16, SHADOW_TEX_BLOCK, black);
  const uint64_t target_regs[2][2] = {{0x30000, R_TEST_1}, {0x1'31000000ull, R_ZBUF_1}};
  set_regs(c, target_regs, 2);

  // The angle is measured from straight overhead. At exactly 0 the view direction would be
  // parallel to the up vector given to gluLookAtF, so it is held at 0.01 degrees or more.
  const float e = (light_elv > 0.01f ? light_elv : 0.01f) * kPi / 180.0f;
  const float d = light_dir * kPi / 180.0f;
  const float L = s_light_dist;
  // With 35 and 45 degrees at distance 10000 the light stands about 4056 along x and z and 8192
  // up, which is negative y.
  const float off[3] = {std::sin(e) * std::sin(d) * L, -std::cos(e) * L, std::sin(e) * std::cos(d) * L};
  // Aims at the middle of the caster, half its height above its position.
  const float tgt[3] = {shadow->pos[0], shadow->pos[1] - real->height * 0.5f, shadow->pos[2]};
  gluLookAtF(lightview_matrix, tgt[0] + off[0], tgt[1] + off[1], tgt[2] + off[2], tgt[0], tgt[1], tgt[2], 0, 1, 0);
  const float range = mech ? shadow_range : shadow_range_chr;
  // Scales so that a point range units from the centre lands 128 pixels from it: 12.5 / 10000 x
  // 102400 = 128.
  sceVu0ViewScreenMatrix(lightscreen_matrix, L * 0.5f * 256.0f / range, 1.0f, 1.0f, 2048.0f, 2048.0f, 0.0f,
                         16777215.0f, 1.0f, 65536.0f);
  sceVu0MulMatrix(shadow_screen_matrix, lightscreen_matrix, lightview_matrix);
  std::memcpy(&g_vu0_macro.vf[VU0_MACRO_MATRIX], shadow_screen_matrix, sizeof shadow_screen_matrix);
  // Set per caster because characters use a different range from mechs; 12.5 gives 0.04.
  s_range[3] = 0.5f / range;
  GL_LoadMatrix2(c, VU1_MATRIX, shadow_screen_matrix);

  silhouette(c, real, shadow);
  for (int k = 0; k < npairs - 1; ++k) std::memcpy(pairs[k].shadow->pos, pairs[k].real->pos, sizeof pairs[k].real->pos);
  for (int k = 0; k < npairs; ++k)
    if (!(pairs[k].real->disp_flags & MODEL_DISP_ITEM) && pairs[k].real->obj_num)
      silhouette(c, pairs[k].real, pairs[k].shadow);

  if (drawmode) {
    g_shadowResetScreen(c, view, 1);
    // Replaces the light's matrix with the view's, so it may come only after the silhouettes are
    // drawn.
    GL_LoadMatrix2(c, VU1_MATRIX, current_ws_matrix);
    GL_LoadMatrix2(c, VU1_LIGHT_VIEW, lightview_matrix);
    float caster[4][4];
    std::memcpy(caster, real->pos, sizeof caster);
    GL_LoadMatrix2(c, VU1_CASTER, caster);
    GL_LoadVector2(c, VU1_RANGE, s_range);
    // The projection program sends this quadword to the GS as its colour unchanged, so it goes
    // up as the integers the GS reads, not as floats (whose bytes would make alpha 0).
    uint32_t colour[4];
    for (int k = 0; k < 4; ++k) colour[k] = uint32_t(vu0_ftoi(rgbashadow[k]));
    float words[4];
    std::memcpy(words, colour, sizeof words);
    GL_LoadVector2(c, VU1_COLOUR, words);
  } else {
    g_shadowResetScreen(c, view, 0);
  }
  // Room for the five fixed registers, one blend and the two primitive mode registers, 8 at most.
  uint64_t regs[8][2] = {{0, R_TEXFLUSH},
                         {0x80000006'20213B40ull, R_TEX0_1},
                         {0x60, R_TEX1_1},
                         {5, R_CLAMP_1},
                         {0x51001, R_TEST_1}};
  int n = 5;
  static const uint64_t kBlend[3] = {0x44, 0x48, 0x42};
  // Any other value writes no blend, and the one already in force stays.
  if (shadow_alpha >= 0 && shadow_alpha <= 2) {
    regs[n][0] = kBlend[shadow_alpha];
    regs[n++][1] = R_ALPHA_1;
  }
  if (drawmode) {
    // Zero makes the GS take primitive attributes from PRMODE, set next, instead of from the
    // receivers' own packets.
    regs[n][0] = 0;
    regs[n++][1] = R_PRMODECONT;
    regs[n][0] = 0x50;
    regs[n++][1] = R_PRMODE;
  }
  set_regs(c, regs, n);
  if (drawmode) {
    for (int i = 0; i < nrecv; ++i) DF_MkDL_SMapModel(c, recv[i]);
    g_shadowResetScreen(c, view, 0);
  }
}

// The tag must directly precede the environment, as the two are sent as one packet; put_env
// overwrites both on each call.
alignas(16) struct {
  GsGiftag tag;
  GsDrawEnv env;
} s_env_packet;

void put_env(const GsDrawEnv& env) {
  s_env_packet.tag = GsGiftag{8 | 1ull << 15 | 1ull << 60, 0xE};
  s_env_packet.env = env;
  sceGsPutDrawEnv(&s_env_packet.tag);
}

}  // namespace

// Also forgets the prepared characters, so they cast nothing until DF_InitRKShadows runs again.
void DF_ShadowReset() {
  light_elv = 35.0f;
  light_dir = 45.0f;
  s_light_dist = 10000.0f;
  shadow_range = 12.5f;
  shadow_range_chr = 30.0f;
  shadow_width = 38.0f;
  max_alpha = 78.0f;
  vanish_ht = 20.0f;
  const float colour[4] = {0, 0, 0, 78};
  std::memcpy(rgbashadow, colour, sizeof colour);
  drawmode = 1;
  drawoff = 0;
  shadow_alpha = 0;
  std::memset(s_range, 0, sizeof s_range);
  s_chr_shadow_num = 0;
  s_cut_logged = 0;
}

// Rewrites the model's packets in place into plain silhouettes, so the model cannot be drawn
// normally afterwards. A second run finds marker alpha at 0 and recolours those vertices, but they
// stay at their far position.
void DF_ShadowSilhouette(StModel* model) {
  OmdEntrySt* table = model->obj_table.get();
  if (!table) return;
  for (int e = 0; e < model->obj_table_num; ++e) {
    uint8_t* p = table[e].packet.get();
    for (int k = 0; k < table[e].packets && p; ++k) {
      uint8_t* next = Model_NextPacket(p);
      const uint32_t qwc = rd32(p) & 0xFFFF;
      // 10 quadwords of framing and 4 per vertex: a count of 90 means 20 vertices. Shorter packets
      // have none.
      const int n = qwc >= 10 ? int(qwc - 10) / 4 : 0;
      // Flat, untextured, unfogged, unblended, context 1.
      wr32(p + 132, rd32(p + 132) & ~(0xFFu << 18));
      for (int i = 0; i < n; ++i) {
        // Vertices start at byte 160 and take 64 bytes: position at 0, colour at 48, alpha at 60.
        uint8_t* v = p + 160 + 64 * i;
        float alpha;
        std::memcpy(&alpha, v + 60, 4);
        if (alpha > kMarkerAlpha) {
          for (int j = 0; j < 3; ++j) wrf(v + 4 * j, 99999.0f);
          wrf(v + 12, 1.0f);
          std::memset(v + 48, 0, 16);
        } else {
          wrf(v + 48, 255.0f);
          wrf(v + 52, 255.0f);
          wrf(v + 56, 255.0f);
          wrf(v + 60, 128.0f);
        }
      }
      // The last word before the next packet differs between an entry's first packet and the rest,
      // so the packets must be walked in order.
      wr32(next - 4, k == 0 ? SHADOW_MSCALF : 0x17000000u);
      p = next;
    }
  }
}

// Call it once the shadow models are loaded. It also lets the message about a shadow that does not
// fit appear again.
void DF_InitRKShadows() {
  const int mechs = NowPlayerNum < 0 ? 0 : NowPlayerNum > RK_SLOTS ? RK_SLOTS : NowPlayerNum;
  for (int i = 0; i < mechs; ++i) {
    DF_ShadowSilhouette(&MyRKS[i]);
    ShadowPair pairs[8];
    const int n = mech_pairs(i, pairs);
    for (int k = 0; k < n; ++k) DF_ShadowSilhouette(pairs[k].shadow);
  }
  for (int j = 0; ChrS && j < StgInfo.chrNum; ++j) DF_ShadowSilhouette(&ChrS[j]);
  s_chr_shadow_num = ChrS && StgInfo.chrNum > 0 ? StgInfo.chrNum : 0;
  s_cut_logged = 0;
}

void DF_InitChrShadows() { s_chr_shadow_num = 0; }

void DF_SetShadowOff(int off) { drawoff = off; }

// Both in degrees; angle 0 is straight overhead.
void DF_SetShadowAngle(float direction, float angle) {
  light_dir = direction;
  light_elv = angle;
}

void MkDL_RKShadows(uint32_t** cursor, int view) {
  if (view < 0 || drawoff) return;
  // The tangent would be 0 here, so this case is kept from the division and fading is switched off
  // instead.
  if (light_elv == 0.0f) {
    vanish_ht = -1.0f;
  } else {
    // The height at which the slanted light moves a shadow 17 units sideways: 17 at 45 degrees,
    // about 24.3 at 35.
    vanish_ht = vu0_fdiv(17.0f, std::tan(light_elv * kPi / 180.0f));
  }
  DF_VP_GetMatrix(view, current_ws_matrix, 0, 0);

  // The view's opening and closing words fit, or it has no shadows.
  s_end = static_cast<const uint32_t*>(mkdl_list_end(*cursor));
  // Returns with the cursor untouched.
  if (!fits(*cursor, QW_SYNC + qw_regs(3) + QW_SYNC + QW_CALL + QW_SYNC + QW_TAIL)) return;

  tag_shadow(cursor, uint32_t(view), 0);
  GL_Sync(cursor);
  const uint64_t head[3][2] = {{0x80ull << 32 | 0x8000 | 0x80, R_TEXA}, {0x42, R_ALPHA_1}, {0x5000F, R_TEST_1}};
  set_regs(cursor, head, 3);
  if (drawmode == 1) {
    // The flushes on both sides keep the program change apart from drawing before and after it.
    GL_Sync(cursor);
    dma_call(cursor, g_pmpgVu1ShadowMap);
    GL_Sync(cursor);
    const float range[4] = {shadow_width, 12.0f, shadow_width, 0.5f / shadow_range};
    std::memcpy(s_range, range, sizeof range);
  }

  const int mechs = NowPlayerNum < 0 ? 0 : NowPlayerNum > RK_SLOTS ? RK_SLOTS : NowPlayerNum;
  for (int i = 0; i < mechs; ++i) {
    StModel* body = &MyRK[i];
    if (body->disp_flags & (MODEL_DISP_HIDDEN | MODEL_DISP_ITEM)) continue;
    // Applies only to mechs beyond the user players.
    if (i >= NowUserPlayerNum && g_rk[i].prov_cpu_no_shadow) continue;
    tag_shadow(cursor, MODEL_KIND_MECH, uint16_t(i << 8));
    mkdl_shadow(cursor, body, &MyRKS[i], view, 1);
  }
  const int chrs = Chr ? STAGE_ModelNum[MODEL_KIND_CHARACTER] : 0;
  for (int j = 0; j < chrs; ++j) {
    StModel* chr = &Chr[j];
    if ((chr->disp_flags & (MODEL_DISP_HIDDEN | MODEL_DISP_ITEM)) || !(chr->view_mask & 1)) continue;
    // A character without a prepared shadow model casts nothing.
    if (!ChrS || chr->owner >= s_chr_shadow_num) continue;
    tag_shadow(cursor, MODEL_KIND_CHARACTER, uint16_t(j));
    mkdl_shadow(cursor, chr, &ChrS[chr->owner], view, 0);
  }

  if (drawmode) {
    // Puts the other VU1 program back for whatever follows the shadows in the list.
    GL_Sync(cursor);
    dma_call(cursor, g_pmpgVu12f);
    GL_Sync(cursor);
    g_shadowResetScreen(cursor, view, 0);
  }
}

// Draws a receiver with its own packets, loading the inverse and draw matrices of an object before
// calling its packet.
void DF_MkDL_SMapModel(uint32_t** cursor, StModel* model) {
  // The level of detail the frame chose for the model.
  OmdEntrySt* table = omd_switch ? omd_switch(model) : model->obj_table.get();
  ObjectSt* objs = model->objects.get();
  if (!table || !objs) return;
  for (int i = 0; i < model->obj_num; ++i) {
    const ObjectSt& o = objs[i];
    if (o.hidden) continue;
    // The bound is the model's own count whichever table was chosen, so a table from omd_switch
    // needs at least as many entries.
    const int e = entry_of(model, i, model->obj_table_num);
    if (e < 0) continue;
    float inv[4][4];
    sceVu0InversMatrix(inv, *o.mtx.get());
    GL_LoadMatrix2(cursor, VU1_INVERSE, inv);
    GL_LoadMatrices(cursor, VU1_DRAW_MATRIX, o.draw_mtx.get(), 1);
    if (table[e].packet && table[e].packets) dma_call(cursor, table[e].packet.get());
  }
}

void DF_KickPreReadyShadow() {
  const int32_t black[4] = {0, 0, 0, 0};
  DF_KickPreReadyShadowEx(SHADOW_TEX_BLOCK, SHADOW_TEX_SIZE, SHADOW_TEX_SIZE, black);
}

void DF_KickPreReadyShadowEx(int block, int width, int height, const int32_t* clear) {
  // Ends a target scope still open from an earlier call, so scopes do not nest.
  if (s_draw_rt_scope) yrbo_rq_tag(2, 0, 0, 0, 0, 0);
  yrbo_rq_tag(1, 0, RQ_TAG_SHADOW, uint16_t(block & ~0x1F), 0, 9);
  s_draw_rt_scope = 1;
  GsDrawEnv env{};
  sceGsSetDefDrawEnv(&env, int(kPsmct16), width, height, 0, 0);
  // Puts in the page, block / 32, and the width in units of 64 rounded up: 256 gives 4 and 100
  // gives 2.
  env.frame1.data = (env.frame1.data & ~(0x1FFull | 0x3F0000ull)) | (uint64_t(uint32_t(block) / 32) & 0x1FF) |
                    (uint64_t(uint32_t(width + 63) / 64) & 0x3F) << 16;
  put_env(env);
  // A null colour keeps the target's contents. The clear comes while the scissor still spans the
  // full target, and the sync lets it finish before that changes.
  if (clear) {
    GS_NewList();
    GS_SetRGBA(clear[0], clear[1], clear[2], clear[3]);
    GS_Begin(6, 2, 0x4, 0, 1);
    const int32_t x0 = (2048 - width / 2) * 16, y0 = (2048 - height / 2) * 16;
    const int32_t v0[4] = {x0, y0, 0, 0}, v1[4] = {x0 + width * 16, y0 + height * 16, 0, 0};
    GS_Vertex4iv(v0);
    GS_Vertex4iv(v1);
    GS_End();
    GS_FlushList();
    sceGsSyncPath(0, 0);
  }
  // Shrinks the scissor by a pixel on each side, 1 to 254 for a width of 256, so the cleared
  // border stays untouched by the silhouette.
  env.scissor1.data = 1ull | uint64_t(uint32_t(width - 2) & 0x7FF) << 16 | 1ull << 32 |
                      uint64_t(uint32_t(height - 2) & 0x7FF) << 48;
  put_env(env);
}

void DF_KickPostReadyShadow() { DF_RepairFrameBuffer(); }
