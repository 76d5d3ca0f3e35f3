// Menu mech drawing: the per-frame update of the six menu mechs, fades, stand positions, their
// VU1 packets, the emblem upload and the floor shadows.
#include <cmath>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "runtime/plat/gptr.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"
#include "src/gfx/draw.h"
#include "src/menu/emb.h"
#include "src/menu/m_rk.h"
#include "src/menu/mdraw.h"
#include "src/menu/mdraw_gif.h"
#include "src/menu/menu.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpkt.h"
#include "src/menu/mtex.h"
#include "src/menu/mview.h"

// Runs the menu mechs from frame to frame and turns them into draw packets. DF_M_RK_Play builds
// each mech's shadow packet and then steps it; DF_M_RK_MakeVu1Packet queues the emblem upload and
// then the model packets from MPktCurrentp onward; DF_M_RK_DrawShadow kicks the shadow packets and
// blends the result onto the floor. They share prevPos and shadowPkt, so Play has to run before
// the shadows of that frame are drawn. Stand positions interpolate between the rows of this table,
// where rows 1 to 3 are stands 0 to 2 and rows 0 and 4 lie beyond the two ends.
const float mrm_circle_pos[5][4] = {{0, 0, -15, 1}, {0, 0, 0, 1}, {0, 0, 15, 1}, {0, 0, 30, 1}, {0, 0, 45, 1}};

namespace {

constexpr float k_pi = 3.14159265358979323846f;
constexpr uint64_t k_gs_tex0_1 = 0x06;
// Makes the GS reload its CLUT buffer whatever it held.
constexpr uint64_t k_tex0_single = 0x8000000001400000ull;
constexpr uint64_t k_tex0_cld[2] = {0x4000000045304000ull, 0x6000000045304000ull};
constexpr int k_shadow_block = 13120;
// drawn() wants both bits at once, so a visible model that has no objects yet is passed over.
constexpr uint16_t k_drawn = MMODEL_VISIBLE | MMODEL_HAS_OBJECTS;
constexpr int k_mechs = M_RK_PLAYERS * M_RK_SLOTS;

bool menu_stopped() { return MenuMng.exitState == 12; }

bool drawn(const _stMModel* m) { return m && (m->flags & k_drawn) == k_drawn; }

// The low byte stays clear so that a model's place in the draw list can be or-ed in: slot 3 gives
// 0x10300, and its third model is tagged 0x10302.
uint32_t slot_id(const stMenuRK* mech) { return uint32_t(uint16_t(mech->slot)) << 8 | 0x10000; }

// ---- shadow packets ----

void* shadow_packet(stMenuRK* mech, void* p) {
  alignas(16) float rot[4][4], m[4][4];
  sceVu0UnitMatrix(rot);
  sceVu0RotMatrixX(rot, rot, k_pi / 2);
  sceVu0MulMatrix(m, MRM_SHADOW_SCREEN_MATRIX, rot);
  yrbo_rq_tag(0, gaddr(p), RQ_TAG_SHADOW, 0xFFFF, slot_id(mech), 2);
  // The screen matrix goes in once at 0. Each node's matrix then replaces the one at 4, just ahead
  // of the call to that node's shadow geometry.
  p = DF_MPKT_MakeUnpack(p, 0, 4, m);
  for (const auto& dm : mech->drawModel) {
    _stMModel* model = dm;
    if (!drawn(model) || !model->objects) continue;
    for (int i = 0; i < model->objectCount; ++i) {
      MModelObject& o = model->objects[i];
      if (!(o.flags & MMOBJ_OWN_SHADOW) || !o.shadow || !o.nodes) continue;
      for (int k = 0; k < o.nodeCount; ++k) {
        if (!o.nodes[k].drawn) continue;
        alignas(16) float w[4][4];
        // Works on a copy so that the node's own matrix stays as it is. Taking x and z relative to
        // the mech makes the shadow image independent of where the mech stands; shadow_of brings
        // the place back through prevPos.
        std::memcpy(w, o.nodes[k].world, sizeof w);
        w[3][3] = 40.0f;
        w[3][0] -= mech->pos[0];
        w[3][2] -= mech->pos[2];
        p = DF_MPKT_MakeUnpack(p, 4, 4, w);
        p = DF_MPKT_MakeCall(p, o.shadow[k].chunks.addr);
      }
    }
  }
  return DF_MPKT_MakeEnd(p);
}

// ---- stand positions ----

void blend(float out[4], const float* a, float ta, const float* b, float tb) {
  for (int i = 0; i < 3; ++i) out[i] = ta * a[i] + tb * b[i];
  out[3] = 1.0f;
}

// Blends between the stand's row and its neighbour, forward for positive t and backward for
// negative. Stand 1 with t 0.5 lies between z 15 and 30, at 22.5; with t -0.25 it is at 11.25.
// With wrap 1 the end stands come in from the opposite end instead: stand 2 with t 0.25 blends
// rows 0 and 1 and gives z -11.25. t is not clamped, so callers keep it within -1 to 1. False
// means that nothing was changed.
bool circle_pos(stMenuRK* mech, int stand, float t, int wrap) {
  if (!mech || stand < 0 || stand > 2) return false;
  const auto& P = mrm_circle_pos;
  const int s = stand + 1;
  if (t == 0.0f) {
    std::memcpy(mech->pos, P[s], sizeof mech->pos);
  } else if (t > 0.0f) {
    if (wrap == 1 && stand == 2) blend(mech->pos, P[0], 1.0f - t, P[1], t);
    else blend(mech->pos, P[s], 1.0f - t, P[s + 1], t);
  } else {
    if (wrap == 1 && stand == 0) blend(mech->pos, P[4], 1.0f + t, P[3], -t);
    else blend(mech->pos, P[s], 1.0f + t, P[s - 1], -t);
  }
  mech->flags &= uint8_t(~M_RK_TURNING);
  return true;
}

void face_front(stMenuRK* mech) {
  const float rot[4] = {0.0f, k_pi, 0.0f, 1.0f};
  std::memcpy(mech->rot, rot, sizeof rot);
}

// ---- shadow boards ----

constexpr float k_board_half = 7.5f;
constexpr float k_board_y = -0.1f;
constexpr float k_board_scale = 1.34f;
constexpr float k_soften = 0.15f;

// One board at (dx, dz) from the mech's previous position: a strip of four corners.
void draw_board(const float vp[4][4], uint32_t alpha, float dx, float dz) {
  const float corners[4][2] = {{-k_board_half, -k_board_half},
                               {k_board_half, -k_board_half},
                               {-k_board_half, k_board_half},
                               {k_board_half, k_board_half}};
  const int uv[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
  auto* buf = static_cast<uint8_t*>(DF_MDRAW_GetSPRBuff());
  if (!buf) return;
  mdgif::Writer g{buf};
  g.prim_tag(4, mdgif::P_TRISTRIP | mdgif::P_TME | mdgif::P_ABE, 3, 0x421);  // RGBAQ ST XYZF2
  for (int i = 0; i < 4; ++i) {
    const float v[4] = {corners[i][0] + dx, k_board_y, corners[i][1] + dz, 1.0f};
    alignas(16) float s[4];
    sceVu0ApplyMatrix(s, vp, v);
    // A w of zero gives a q of zero instead of a division by zero.
    const float q = s[3] != 0.0f ? 1.0f / s[3] : 0.0f;
    const float x = s[0] * q, y = s[1] * q;
    // Corners outside the GS's drawing range are sent without the drawing kick.
    const bool inside = x >= 0.0f && x < 4096.0f && y >= 0.0f && y < 4096.0f;
    g.qw(0x80, 0x80, 0x80, alpha);
    float st[4] = {float(uv[i][0]) * q, float(uv[i][1]) * q, q, 0.0f};
    std::memcpy(g.q, st, 16);
    g.q += 16;
    // x and y go out in 12.4 fixed point, hence the factor 16, and XYZF2 keeps z from bit 4 of its
    // word, hence the shift. Bit 15 of the last word holds back the drawing kick.
    const uint32_t z = inside ? uint32_t(vu0_ftoi(s[2] * q)) : 0;
    g.qw(inside ? uint32_t(x * 16.0f) : 0, inside ? uint32_t(y * 16.0f) : 0, z << 4, inside ? 0u : 1u << 15);
  }
  DF_MDRAW_GIFKickSPR(g.q);
}

void shadow_of(stMenuRK* mech) {
  const float z = mech->pos[2];
  // The shadow weakens with the mech's brightness and with distance: brightness 128 gives 4 at z 0
  // and 2 at z 14, and from z 28 on the clamp below makes it 0.
  const float a = float(mech->bright) * 4.0f * (1.0f - z / 28.0f) / 128.0f;
  const int alpha = a <= 0.0f ? 0 : a >= 255.0f ? 255 : int(a);
  mech->shadowAlpha = uint8_t(alpha);
  yrbo_rq_tag(1, 0, RQ_TAG_SHADOW, 0xFFFE, slot_id(mech), 2);
  DF_MDRAW_SetShadowFrame(k_shadow_block);
  if (mech->shadowPkt) DF_MPKT_KickImmediate(mech->shadowPkt.addr);
  DF_KickPostReadyShadowForMenu();
  // The board: scaled, at the previous position, through the view.
  alignas(16) float world[4][4], vp[4][4];
  sceVu0UnitMatrix(world);
  for (int i = 0; i < 3; ++i) world[i][i] = k_board_scale;
  // shadow_packet took its offsets from this same position, before the mech was stepped, so using
  // pos here would let the shadow slide against its board while the mech moves.
  const float at[4] = {mech->prevPos[0], mech->prevPos[1], mech->prevPos[2], 1.0f};
  sceVu0TransMatrix(world, world, at);
  if (stMView* view = MViewp) sceVu0MulMatrix(vp, view->worldScreen, world);
  else sceVu0CopyMatrix(vp, world);
  // The shadow frame as an opaque-black texture, blended at the shadow's strength.
  const uint64_t tex0 = uint64_t(k_shadow_block) | uint64_t(4) << 14 | uint64_t(8) << 26 | uint64_t(8) << 30 |
                        uint64_t(1) << 34;
  DF_MDRAW_KickReg(uint32_t(mdgif::R_TEX0_1), 0, uint32_t(tex0), uint32_t(tex0 >> 32));
  const uint32_t fix = uint32_t(alpha);
  draw_board(vp, fix, 0.0f, 0.0f);
  // Six more boards on a small circle soften the edge of the centre one. They lie 60 degrees
  // apart; k 1 is shifted by about 0.075 in x and 0.13 in z, before the board scale.
  for (int k = 0; k < 6; ++k) {
    const float ang = float(k) * k_pi / 3.0f;
    draw_board(vp, fix, k_soften * std::cos(ang), k_soften * std::sin(ang));
  }
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

}  // namespace

// ---- per frame ----

void __OneRK_PlayFade(stMenuRK* mech) {
  if (!mech || (mech->flags & M_RK_READING) || menu_stopped()) return;
  const int n = ++mech->fadeCount;
  const int frames = mech->fadeFrames;
  // From 0 to 128 over 4 frames the calls give 32, 64, 96 and 128, and the fifth call ends the
  // fade. A fade of 0 frames goes straight to the else branch, so the division never sees a zero.
  if (n <= frames) {
    // The last frame of the fade reaches fadeTo; the state changes on the call after it.
    mech->bright = uint8_t((mech->fadeFrom * (frames - n) + n * mech->fadeTo) / frames);
    mech->pos[2] += mech->fadeDrift;
  } else {
    mech->bright = mech->fadeTo;
    mech->fadeState = mech->fadeState == M_RK_FADING_IN ? M_RK_FADED_IN : M_RK_STEADY;
    mech->frameFn = __OneRK_PlayBasic;
  }
  // Called directly because the basic frame work is needed during the fade as well; once the fade
  // ends, frameFn points there itself.
  __OneRK_PlayBasic(mech);
}

void DF_M_RK_Play() {
  if (menu_stopped()) return;
  void* tmp = MPktTmpTopp;
  for (auto& entry : M_RKp) {
    stMenuRK* mech = entry;
    if (!mech) continue;
    // This and the shadow packet must come before stepFn and frameFn, which can move the mech.
    std::memcpy(mech->prevPos, mech->pos, sizeof mech->prevPos);
    mech->shadowPkt = nullptr;
    if ((mech->flags & M_RK_VISIBLE) && mech->bright && tmp) {
      mech->shadowPkt = static_cast<uint8_t*>(tmp);
      // Packets are laid end to end. The advanced pointer stays local, so the next call starts
      // again at MPktTmpTopp and overwrites these.
      tmp = shadow_packet(mech, tmp);
    }
    if (mech->stepFn) mech->stepFn(mech);
    if (mech->frameFn) mech->frameFn(mech);
  }
}

int DF_M_RK_OneRKMakeVu1Packet(stMenuRK* mech, int mode) {
  if (!mech || !(mech->flags & M_RK_VISIBLE) || !mech->bright || !MPktCurrentp) return 0;
  _stMModel* list[M_RK_PARTS];
  int n = 0;
  // Models with MMODEL_DRAW_SELECTED are collected in the second pass and therefore drawn after
  // all the others.
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& dm : mech->drawModel) {
      _stMModel* m = dm;
      if (drawn(m) && bool(m->flags & MMODEL_DRAW_SELECTED) == (pass == 1)) list[n++] = m;
    }
  void* p = MPktCurrentp;
  if (n == 1) p = DF_MPKT_MakeGSRegister(p, k_gs_tex0_1, k_tex0_single);
  for (int i = 0; i < n; ++i) {
    _stMModel* m = list[i];
    // The thousands of the id are the part kind, so only kinds 0 to 3 get a camouflage pattern; id
    // 2015 passes 2.
    if (m->id >= 0 && m->id < 4000) DF_M_RK_SetCamoPettern(mech, m, m->id / 1000);
    yrbo_rq_tag(0, gaddr(p), RQ_TAG_MODEL, uint16_t(m->id), slot_id(mech) | uint32_t(i), 2);
    p = DF_MMODEL_MakeVu1PacketRK(p, m, mech, mode);
  }
  yrbo_rq_tag(0, gaddr(p), RQ_TAG_NONE, 0, 0, 0);
  MPktCurrentp = p;
  return n;
}

int DF_M_RK_MakeEmbPacket() {
  if (menu_stopped()) return 0;
  void* p = MPktCurrentp;
  if (!p) return 1;
  for (uint64_t v : k_tex0_cld) p = DF_MPKT_MakeGSRegister(p, k_gs_tex0_1, v);
  const int shown = mrm_emblem_player() & 3;
  DF_EMB_MakeTm2Header(EmblemTM2[shown], 0, EMBLEM_MENU_TBP, EMBLEM_CBP);
  for (int player = 0; player < M_RK_PLAYERS; ++player) {
    bool visible = false;
    for (int k = 0; k < M_RK_SLOTS; ++k) {
      const stMenuRK* mech = M_RKp[M_RK_SLOTS * player + k];
      visible = visible || (mech && (mech->flags & M_RK_VISIBLE));
    }
    // A player without a visible mech gets no upload. The return value is 1 all the same; 0 is
    // kept for the stopped menu.
    if (!visible) continue;
    yrbo_rq_tag(0, gaddr(p), RQ_TAG_UPLOAD, 9, EMBLEM_MENU_TBP, 2);
    p = DF_MPKT_MakeTM2LoadImage(p, EmblemTM2[shown]);
    yrbo_rq_tag(0, gaddr(p), RQ_TAG_NONE, 0, 0, 0);
  }
  MPktCurrentp = p;
  return 1;
}

void* DF_M_RK_MakeVu1Packet() {
  // The emblem goes into the packet chain ahead of the models.
  DF_M_RK_MakeEmbPacket();
  for (auto& entry : M_RKp)
    if (stMenuRK* mech = entry) DF_M_RK_OneRKMakeVu1Packet(mech, 0);
  return MPktCurrentp;
}

void DF_M_RK_DrawShadow() {
  bool any = false;
  for (auto& entry : M_RKp) {
    stMenuRK* mech = entry;
    if (!mech || !(mech->flags & M_RK_VISIBLE) || !drawn(mech->drawModel[M_RK_CORE])) continue;
    if (!any) {
      // Source alpha from the fixed value, and every pixel drawn.
      DF_MDRAW_KickReg(uint32_t(mdgif::R_ALPHA_1), 0, 0x48, 0);
      DF_MDRAW_KickReg(uint32_t(mdgif::R_TEST_1), 0, 0x30000, 0);
      any = true;
    }
    shadow_of(mech);
  }
  if (!any) return;
  // The shadow frame overwrote GS memory the texture caches thought they held.
  MenuTex_InvalidateCache();
}

void DF_M_RK_SetCirclePos(stMenuRK* mech, int stand, int, float t) {
  if (!circle_pos(mech, stand, t, 0)) return;
  // The held mech keeps its rotation, though circle_pos has already moved it and cleared its
  // turning flag.
  if (mech != mrm_held_mech()) face_front(mech);
}

void DF_M_RK_QVSetCirclePos(stMenuRK* mech, int stand, int, float t, int wrap) {
  if (circle_pos(mech, stand, t, wrap)) face_front(mech);
}
