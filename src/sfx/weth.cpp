// Weather particles: the stage emitter, per-kind motion and the raw GS packets of the draw.
#include "src/sfx/weth.h"

#include <cstring>

#include "lib/libc/libc.h"
#include "lib/sdk/gs.h"
#include "lib/vu0/vu0.h"
#include "runtime/boot/elfdata.h"
#include "runtime/log/log.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"
#include "src/camera/cam.h"
#include "src/gfx/draw.h"
#include "src/gfx/libgs.h"
#include "src/gfx/mkdl.h"
#include "src/gfx/mkdl_int.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"

// Runs a fixed pool of weather particles and draws them as lines or textured sprites.
// WETH_RainProc emits new ones around the camera from g_RainParam, WETH_WeatherProc moves each
// live one through the procedure stored in it, and WETH_DrawRain projects them and sends the
// packets group by group. A nonzero id marks a slot as in use; a particle frees its own slot when
// its life runs out. WETH_AppearRain places a single particle through the same pool.
YRBO_OVL_DATA(OLSORTIE) alignas(16) int32_t RainRGBA[2][4];
YRBO_OVL_DATA(OLSORTIE) alignas(16) float rain_xyz__S__src_sfx_weth[2][4];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint64_t tex0__S__src_sfx_weth[2];

__rain_st s_Rain[RAIN_PARTICLES];
int32_t s_NowRainTop = 0;
RainParamSt g_RainParam;
int32_t SnowFrm = 64;
alignas(16) float SnowVec[4] = {4.0f, 4.0f, 4.0f, 1.0f};
float SnowScale = 1.0f;

namespace {
constexpr float RAIN_MOVE[3] = {4.0f, 64.0f, 4.0f};

// The end point is rebuilt from the new position, not moved by itself. fill() leaves it unset, so
// a particle drawn as a line needs one move before its first draw. A life of 12 gives twelve
// moves, the last of which frees the slot.
void move(__rain_st* r, const float* by, const float* end) {
  for (int a = 0; a < 3; ++a) r->pos[a] += by[a];
  for (int a = 0; a < 3; ++a) r->end[a] = r->pos[a] + end[a];
  r->end[3] = r->pos[3];
  r->life = int16_t(r->life - 1);
  if (r->life <= 0) r->id = 0;
}

void __weth_NormalRainProc(__rain_st* r) {
  static const float end[3] = {4.0f, 72.0f, 4.0f};
  move(r, RAIN_MOVE, end);
}
void __weth_NormalSnowProc(__rain_st* r) {
  static const float end[3] = {32.0f, 4.0f, 32.0f};
  // SnowVec is read at each move, so changing it also steers snow already falling, whereas SnowFrm
  // counts only at spawn.
  move(r, SnowVec, end);
}
void __weth_NormalSnow2Proc(__rain_st* r) {
  static const float end[3] = {32.0f, 4.0f, 32.0f};
  move(r, SnowVec, end);
}
void __weth_NormalRain2Proc(__rain_st* r) {
  static const float end[3] = {32.0f, 4.0f, 64.0f};
  move(r, RAIN_MOVE, end);
}
void __weth_NormalRainInit(__rain_st* r) {
  r->life = 12;
  r->draw = 0;
}
void __weth_NormalSnowInit(__rain_st* r) {
  r->life = int16_t(SnowFrm);
  r->draw = 256;
}
void __weth_NormalSnow2Init(__rain_st* r) {
  r->life = int16_t(SnowFrm);
  r->draw = 512;
}
void __weth_NormalRain2Init(__rain_st* r) {
  // WETH_DrawRain takes the high byte of this value: 768 gives 3, a sprite, while the 0 of the
  // first rain kind gives a line.
  r->life = 12;
  r->draw = 768;
}

// Both tables are indexed by the weather kind, so their rows must stay in the same order.
const RainProc OneRainProcInit[RAIN_KINDS] = {__weth_NormalRainInit, __weth_NormalSnowInit, __weth_NormalSnow2Init,
                                              __weth_NormalRain2Init};
const RainProc OneRainProc[RAIN_KINDS] = {__weth_NormalRainProc, __weth_NormalSnowProc, __weth_NormalSnow2Proc,
                                          __weth_NormalRain2Proc};

bool s_kind_logged = false;
bool kind_ok(int kind) {
  if (kind >= 0 && kind < RAIN_KINDS) return true;
  // Logged once until WETH_Reset, as the emitter may ask on every call.
  if (!s_kind_logged) plat_log("weth: weather kind %d has no procedures: nothing emitted", kind);
  s_kind_logged = true;
  return false;
}

// The first free slot from the cursor, then from slot 0; null when the pool is full.
__rain_st* take_slot(int* index) {
  int found = -1;
  // The cursor may stand one past the last slot after that slot was taken; it then restarts at 0.
  const int start = s_NowRainTop >= 0 && s_NowRainTop < RAIN_PARTICLES ? s_NowRainTop : 0;
  for (int i = start; i < RAIN_PARTICLES && found < 0; ++i)
    if (s_Rain[i].id == 0) found = i;
  for (int i = 0; i < start && found < 0; ++i)
    if (s_Rain[i].id == 0) found = i;
  if (found < 0) return nullptr;
  s_NowRainTop = found + 1;
  *index = found;
  // The slot still counts as free until fill() writes its id, so fill() must follow before the
  // next search.
  return &s_Rain[found];
}

void fill(__rain_st* r, int index, const float* pos, int a, int b, int kind) {
  std::memcpy(r->pos, pos, sizeof r->pos);
  // The offset by one keeps slot 0 from getting id 0, which means free.
  r->id = uint16_t(index + 1);
  r->a = a;
  r->b = b;
  r->proc = reinterpret_cast<void*>(OneRainProc[kind]);
  OneRainProcInit[kind](r);
}

void emit_one(const float* cam) {
  float p[4];
  for (int a = 0; a < 3; ++a) {
    const float u = float(ps2_rand() & 0xFFFF) / 65536.0f;
    // The random factor runs from just above -1 up to 1: u of 0.25 puts the particle half the
    // range above the centre.
    p[a] = cam[a] + g_RainParam.offset[a] + (1.0f - 2.0f * u) * g_RainParam.range[a];
  }
  p[3] = 1.0f;
  int index = 0;
  if (__rain_st* r = take_slot(&index)) fill(r, index, p, 5, 16, g_RainParam.kind);
}

void emit_all() {
  const int kind = g_RainParam.kind;
  // The kind is checked here once for the whole batch, because fill() indexes the tables
  // unchecked. A count of 0 skips the check and its log line.
  if (g_RainParam.count > 0 && !kind_ok(kind)) return;
  const int v = ViewCamID[0];
  const float* cam = CAM[v >= 0 && v < CAM_RECORDS ? v : 0].eye;
  for (int i = 0; i < g_RainParam.count; ++i) emit_one(cam);
}

void reset_particles() {
  std::memset(static_cast<void*>(s_Rain), 0, sizeof s_Rain);
  s_NowRainTop = 0;
}

// ---- the draw ----
constexpr uint64_t GIF_EOP_BIT = 1ull << 15, GIF_PRE_BIT = 1ull << 46;
// The tag announces two loops, one per vertex, of nreg registers each, so the words written after
// it must match that count.
uint64_t gif_tag(uint64_t prim, uint64_t nreg) { return 2 | GIF_EOP_BIT | GIF_PRE_BIT | prim << 47 | nreg << 60; }

// A point through m to XYZF2 words; false when it lies outside the drawing area.
bool project(int32_t out[4], const float m[4][4], const float v[4]) {
  float t[4];
  for (int j = 0; j < 4; ++j) t[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j] + v[3] * m[3][j];
  const float q = vu0_fdiv(1.0f, t[3]);
  const float f = g_vu0_macro.vf[VU0_MACRO_FOG1][3] + g_vu0_macro.vf[VU0_MACRO_FOG2][3] * q;
  // Screen coordinates carry four fraction bits: 100.5 becomes 1608.
  out[0] = vu0_ftoi(t[0] * q * 16.0f);
  out[1] = vu0_ftoi(t[1] * q * 16.0f);
  out[2] = vu0_ftoi(t[2] * q * 16.0f);
  out[3] = vu0_ftoi(f * 16.0f);
  // The unsigned casts turn negative coordinates into huge values, so one comparison rejects both
  // sides.
  return uint32_t(out[0]) <= 0xFFFF && uint32_t(out[1]) <= 0xFFFF && out[2] < (1 << 24);
}

// Both vertices of one primitive; the drawing kick of the second is suppressed when either is
// outside, that of the first when the first is.
void project_pair(int32_t v0[4], int32_t v1[4], const float m[4][4], const float* p0, const float* p1) {
  // Both points are projected regardless of the first result, since both vertices go into the
  // packet even when nothing is drawn.
  const bool in0 = project(v0, m, p0), in1 = project(v1, m, p1);
  if (!in1) v1[3] |= 0x8000;
  if (!in0) {
    v0[3] |= 0x8000;
    v1[3] |= 0x8000;
  }
}

uint32_t* put(uint32_t* q, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  q[0] = a, q[1] = b, q[2] = c, q[3] = d;
  return q + 4;
}
uint32_t* put64(uint32_t* q, uint64_t lo, uint64_t hi) {
  return put(q, uint32_t(lo), uint32_t(lo >> 32), uint32_t(hi), uint32_t(hi >> 32));
}
uint32_t* put_xyzf(uint32_t* q, const int32_t v[4]) {
  return put(q, uint32_t(v[0]), uint32_t(v[1]), uint32_t(v[2]), uint32_t(v[3]));
}
uint32_t fbits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

uint32_t* draw_sprite(uint32_t* q, const __rain_st& r, const int32_t* rgba) {
  float m[4][4], l[4][4];
  std::memcpy(l, CAMERA_MATRIX2, sizeof l);
  // The particle's position is added to the translation row of a copy, leaving the shared camera
  // matrix unchanged.
  for (int a = 0; a < 3; ++a) l[3][a] += r.pos[a];
  sceVu0MulMatrix(m, WORLD_SCREEN_MATRIX, l);
  float c[2][4];
  for (int k = 0; k < 2; ++k) {
    for (int a = 0; a < 3; ++a) c[k][a] = rain_xyz__S__src_sfx_weth[k][a] * SnowScale;
    // The fourth component stays unscaled; scaling it would also scale the translation and shift
    // the sprite.
    c[k][3] = rain_xyz__S__src_sfx_weth[k][3];
  }
  int32_t v0[4], v1[4];
  project_pair(v0, v1, m, c[0], c[1]);
  // One tag and two vertices of three quadwords make seven per sprite; a line takes five.
  q = put64(q, gif_tag(0x56, 3), 0x412);
  q = put(q, fbits(0.0f), fbits(0.0f), fbits(0.0f), 0);
  q = put(q, uint32_t(rgba[0]), uint32_t(rgba[1]), uint32_t(rgba[2]), uint32_t(rgba[3]));
  q = put_xyzf(q, v0);
  q = put(q, fbits(1.0f), fbits(1.0f), fbits(1.0f), 0);
  q = put(q, uint32_t(rgba[0]), uint32_t(rgba[1]), uint32_t(rgba[2]), uint32_t(rgba[3]));
  return put_xyzf(q, v1);
}

uint32_t* draw_line(uint32_t* q, const __rain_st& r, const int32_t* rgba) {
  int32_t v0[4], v1[4];
  project_pair(v0, v1, WORLD_SCREEN_MATRIX, r.pos, r.end);
  q = put64(q, gif_tag(0x41, 2), 0x41);
  q = put(q, uint32_t(rgba[0]), uint32_t(rgba[1]), uint32_t(rgba[2]), uint32_t(rgba[3]));
  q = put_xyzf(q, v0);
  q = put(q, uint32_t(rgba[0]), uint32_t(rgba[1]), uint32_t(rgba[2]), uint32_t(rgba[3]));
  return put_xyzf(q, v1);
}
}  // namespace

// Zeroed parameters mean state 0 with a count of 0, so nothing is emitted until a count is set.
void WETH_RainInit() {
  reset_particles();
  std::memset(&g_RainParam, 0, sizeof g_RainParam);
}

// Restores the colours and snow settings and empties the pool, but leaves g_RainParam as it is.
void WETH_Reset() {
  reset_particles();
  static const int32_t colours[2][4] = {{96, 96, 108, 32}, {128, 128, 128, 128}};
  std::memcpy(RainRGBA, colours, sizeof RainRGBA);
  SnowFrm = 64;
  SnowVec[0] = SnowVec[1] = SnowVec[2] = 4.0f;
  SnowVec[3] = 1.0f;
  SnowScale = 1.0f;
  s_kind_logged = false;
}

void WETH_RainProc() {
  RainParamSt& w = g_RainParam;
  if (w.state == 0) {
    if (w.ramp < w.count && (FRAME & 1)) ++w.ramp;
    emit_all();
  } else if (w.state == 1) {
    // While stopping, the full count is still emitted on each call; ramp only times the end. A
    // ramp of 30 lasts 30 calls, then state 2 emits nothing and live particles run out their
    // lives.
    --w.ramp;
    emit_all();
    if (w.ramp <= 0) {
      w.ramp = 0;
      w.state = 2;
    }
  }
}

void WETH_WeatherProc() {
  for (__rain_st& r : s_Rain)
    if (r.id && r.proc) reinterpret_cast<RainProc>(r.proc.get())(&r);
}

// Returns 1 when a particle was placed, and 0 for a null position, an unknown kind or a full pool.
// The position needs four floats, the last being 1 as in emit_one().
int WETH_AppearRain(const float* position, int a, int b, int kind) {
  if (!position || !kind_ok(kind)) return 0;
  int index = 0;
  __rain_st* r = take_slot(&index);
  if (!r) return 0;
  fill(r, index, position, a, b, kind);
  return 1;
}

void WETH_DrawRain() {
  yrbo_rq_tag(1, 0, RQ_TAG_EFFECT, 0, 0xE30000, 6);
  sceGsSyncPath(0, 0);
  GS_NewList();
  GS_SetALPHA_1(0, 2, 0, 1, 0);
  GS_SetTEST_1(1, 0, 0, 1, 0, 0, 1, 2);
  GS_SetCLAMP_1(1, 1, 0, 0, 0, 0);
  const uint64_t t = tex0__S__src_sfx_weth[1];
  GS_SetTEX0_1(uint32_t(t), uint32_t(t >> 32));
  // The register settings must go out before the raw packets that depend on them.
  GS_FlushList();
  sceGsSyncPath(0, 0);
  const int32_t* rgba = RainRGBA[0];
  for (int g = 0; g < RAIN_PARTICLES; g += RAIN_GROUP) {
    uint32_t* const buffer = PrimitiveBuffer(PBuffID);
    uint32_t* q = buffer;
    // The inner loop has no bound of its own, so RAIN_PARTICLES must be a multiple of RAIN_GROUP.
    for (int i = g; i < g + RAIN_GROUP; ++i) {
      const __rain_st& r = s_Rain[i];
      if (!r.id) continue;
      const int kind = r.draw >> 8;
      q = kind >= 1 && kind <= 3 ? draw_sprite(q, r, rgba) : draw_line(q, r, rgba);
    }
    // A group without live particles sends nothing and keeps the current buffer.
    if (q == buffer) continue;
    // The length is passed in quadwords: ten lines fill 200 words, hence 50.
    GifPath3KickSPR(buffer, int(q - buffer) / 4);
    // The next group is built in the other buffer, not over the one just handed to the transfer.
    PBuffID ^= 1;
  }
  sceGsSyncPath(0, 0);
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}
