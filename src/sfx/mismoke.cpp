// Smoke trails and lightning bolts (the third effect family): the trail pool, its per-frame step
// and its display-list packets.
#include "src/sfx/mismoke.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"
#include "src/camera/cam.h"
#include "src/gfx/dfunc.h"
#include "src/gfx/mkdl_int.h"
#include "src/lib/calc.h"
#include "src/lib/mathtbl.h"
#include "src/lib/memblk.h"
#include "src/main/memm.h"
#include "src/rk/rkwep.h"

// Keeps a pool of fading trails and turns them into textured ribbon packets. Init must run first,
// since it gives the records their point, strength and drift arrays. Appear then claims a record,
// and Proc steps the claimed ones: it fades and shifts their points, samples the source and
// rebuilds the SmokeDraw list. DF_MkDL_Magic3 reads that list, so it draws what the last Proc left
// there. Strength ties the stages together: a point below 1 is not drawn, and a killed trail gives
// its record back once a shift finds no point left to move.
_magic3_st SmokeTop[MAGIC3_RECORDS];
// Index at which the next search for a free record starts; Appear moves it past the record it
// hands out.
int32_t Smoke = 0;
// Count of free records. Appear takes one off and free_record puts one back, so a change of state
// to or from free has to go with a change here.
int32_t n_smoke = MAGIC3_RECORDS;
// Points per trail. Init sizes the arrays by it, and the loops and clears use it as their bound,
// so it must not change without new arrays.
int32_t _smoke_pmax = MAGIC3_POINTS;
int32_t MAGIC3_FRAME = 5;
gptr<_magic3_st> SmokeDraw[MAGIC3_RECORDS];
int32_t n_SmokeDraw = 0;

namespace {
constexpr float WIND_X = -0.0075f;
constexpr float STRENGTH_SMOKE = 64.0f, STRENGTH_LIGHTNING = 256.0f;
constexpr float LIGHTNING_HALF = 3.6f;
constexpr int32_t SCREEN_MIN = 0x4000, SCREEN_MAX = 0xC000;  // 1024-3072 pixels in 12.4
constexpr int32_t DEPTH_MIN = 1, DEPTH_MAX = 1 << 28;
constexpr int32_t FOG_MAX = 4080;
// Triangle strip, Gouraud, textured, blended, UV, second drawing context.
constexpr uint64_t PRIM_STRIP = 0x4 | 0x8 | 0x10 | 0x40 | 0x100 | 0x200;
constexpr uint64_t D_RGBAQ = 0x1, D_UV = 0x3, D_XYZ2 = 0x5;
constexpr uint32_t VIF_DIRECTHL = 0x51000000u;
constexpr uint32_t ADC = 0x8000u;  // XYZ2 word 3: no drawing kick
constexpr uint32_t TAG_ID = 0xE4FFFF;

// Texel coordinates of the bolt's vertices, taken in turn.
constexpr float uvtab[8][2] = {{0.5f, 0.5f},  {0.5f, 31.5f}, {63.5f, 0.0f},  {63.5f, 31.5f},
                               {0.5f, 32.5f}, {0.5f, 63.5f}, {63.5f, 32.5f}, {63.5f, 63.5f}};
constexpr float smoke_uv[4][2] = {{0, 0}, {0, 32}, {64, 0}, {64, 32}};

int trail_kind(const _magic3_st& r) { return r.flags & 3; }
bool lightning(const _magic3_st& r) { return trail_kind(r) == MAGIC3_LIGHTNING; }

// Handed to DF_GetFreeBuffer as the test for a record that may be claimed.
int is_free(void* record) { return static_cast<_magic3_st*>(record)->state == MAGIC3_FREE; }

void free_record(_magic3_st& r) {
  r.state = MAGIC3_FREE;
  ++n_smoke;
}

// The newest point from the trail's source.
void source_point(const _magic3_st& r, float out[4]) {
  // With the object flag clear, the source is a bare position of three floats; with it set, the
  // source is an ObjCMatSt. A null pointer gives the origin in both cases.
  if (!(r.flags & MAGIC3_F_OBJECT)) {
    const float* p = static_cast<const float*>(r.source.get());
    if (p) {
      std::memcpy(out, p, 3 * sizeof(float));
    } else {
      out[0] = out[1] = out[2] = 0.0f;
    }
  } else if (const auto* o = static_cast<const ObjCMatSt*>(r.source.get())) {
    // Row 3 of the local matrix is the translation. It is multiplied by the object's source matrix
    // when there is one, and used as it stands otherwise.
    const float* t = o->local[3];
    const float(*m)[4] = o->source.get();
    if (m) {
      for (int j = 0; j < 3; ++j) out[j] = t[0] * m[0][j] + t[1] * m[1][j] + t[2] * m[2][j] + t[3] * m[3][j];
    } else {
      std::memcpy(out, t, 3 * sizeof(float));
    }
  } else {
    out[0] = out[1] = out[2] = 0.0f;
  }
  out[3] = 1.0f;
}

// Drift is half the velocity, reversed: a velocity of 2 along x gives -1 per step. Without a
// velocity the old drift stays untouched.
void set_drift(const _magic3_st& r, float d[4]) {
  const float* v = r.velocity.get();
  if (!v) return;
  d[0] = -0.5f * v[0];
  d[1] = -0.5f * v[1];
  d[2] = -0.5f * v[2];
  d[3] = v[3];
}

// Corrects by a single turn, which is enough for across: its largest angle is PI + PI/2 = 4.71,
// which becomes -1.57.
float wrap(float a) {
  constexpr float PI = 3.14159265358979f, TWO_PI = 6.28318530717959f;
  if (a > PI) a -= TWO_PI;
  else if (a < -PI) a += TWO_PI;
  return a;
}

// ---- packets ----

// One trail's packet: a DMA cnt tag, DIRECTHL and a GIF tag, then three quadwords per vertex.
struct Packet {
  uint32_t* start;  // the DMA tag
  uint32_t* c;      // the next vertex
  int vertices;
  int suppress;     // vertices still to be drawn without a kick
};

void qw(uint32_t*& c, uint32_t a, uint32_t b, uint32_t d2, uint32_t d3) {
  c[0] = a, c[1] = b, c[2] = d2, c[3] = d3;
  c += 4;
}

// Skips 12 words, three quadwords, because the tags need the vertex count, which is known only at
// the end. Each open therefore needs its close.
Packet open(uint32_t* c) {
  Packet p{c, c + 12, 0, 0};  // tag, DIRECTHL and GIF tag written when closed
  return p;
}

// Projects one corner and appends its colour, texture coordinate and position. Alpha is the
// strength scaled by the fog factor: strength 64 at fog 2040 gives 64 * 2040 / 4080 = 32.
void vertex(Packet& p, const float pos[4], float strength, bool bolt, const uint8_t rgb[3], const float uv[2]) {
  int32_t s[4];
  mismoke_project(s, pos);
  int32_t alpha;
  if (bolt) {
    const float fa = float(s[3]) * strength;
    alpha = fa >= 2147483648.0f ? 8 : vu0_ftoi(fa) / FOG_MAX;
  } else {
    // The product is taken in 64 bits before the division.
    alpha = int32_t(int64_t(vu0_ftoi(strength)) * s[3] / FOG_MAX);
  }
  const bool out = s[0] < SCREEN_MIN || s[0] > SCREEN_MAX || s[1] < SCREEN_MIN || s[1] > SCREEN_MAX ||
                   s[2] < DEPTH_MIN || s[2] > DEPTH_MAX || alpha <= 0;
  if (out) p.suppress = 3;  // this vertex and the two after it: no triangle touches it
  uint32_t* c = p.c;
  qw(c, rgb[0], rgb[1], rgb[2], uint32_t(alpha));
  // The hardware takes UV with four fraction bits, hence the 16: 63.5 becomes 1016.
  qw(c, uint32_t(vu0_ftoi(uv[0] * 16.0f)) & 0x3FFF, uint32_t(vu0_ftoi(uv[1] * 16.0f)) & 0x3FFF, 0, 0);
  // A vertex without a kick still enters the strip's queue. If only vertex 5 is out of range, 5, 6
  // and 7 do not draw, and 8 draws the triangle 6, 7, 8.
  qw(c, uint32_t(s[0]) & 0xFFFF, uint32_t(s[1]) & 0xFFFF, uint32_t(s[2]), p.suppress > 0 ? ADC : 0);
  if (p.suppress > 0) --p.suppress;
  p.c = c;
  ++p.vertices;
}

// Writes the tags of a finished packet; returns the cursor after it.
uint32_t* close(Packet& p) {
  // One GIF tag plus three quadwords per vertex. Four vertices give 13, and the DMA count is 14
  // because it also covers the quadword holding DIRECTHL.
  const uint32_t gifqw = 1 + 3 * uint32_t(p.vertices);
  uint32_t* c = p.start;
  yrbo_rq_tag(0, gaddr(c), RQ_TAG_EFFECT, 0, TAG_ID, 6);
  qw(c, uint32_t(DMA_CNT) << 28 | (gifqw + 1), 0, 0, 0);
  // DIRECTHL sits in the last word of its quadword so that the GIF data after it starts on a
  // quadword boundary.
  qw(c, 0, 0, 0, VIF_DIRECTHL | gifqw);
  // Vertex count as loop count, end of packet, PRIM taken from the tag, and three registers per
  // loop. Setting PRIM also starts a new strip, so a trail does not join onto the one before.
  const uint64_t lo = uint64_t(p.vertices) | 1ull << 15 | 1ull << 46 | PRIM_STRIP << 47 | 3ull << 60;
  const uint64_t regs = D_RGBAQ | D_UV << 4 | D_XYZ2 << 8;
  qw(c, uint32_t(lo), uint32_t(lo >> 32), uint32_t(regs), uint32_t(regs >> 32));
  return p.c;
}

bool visible(const _magic3_st& r, int j) { return r.strength[j] >= 1.0f; }

// Quadwords of a trail's packet(s); 0 when it is not drawn.
uint32_t smoke_vertices(const _magic3_st& r) {
  // The result is a vertex count, which DF_MkDL_Magic3 turns into quadwords. It must agree with
  // what draw_smoke emits: one cross-section per visible pair, plus one for a visible newest
  // point. With only the last three points visible that is 2 + 1 = 3 cross-sections, or 6
  // vertices.
  const int n = _smoke_pmax;
  int pairs = 0;
  for (int j = 0; j + 1 < n; ++j)
    if (visible(r, j) && visible(r, j + 1)) ++pairs;
  if (pairs == 0) return 0;
  const int vp = pairs + (visible(r, n - 1) ? 1 : 0);
  // A single cross-section has two vertices and cannot form a triangle.
  return vp < 2 ? 0 : uint32_t(2 * vp);
}

// Uses the same test as draw_bolt, which emits eight vertices for each pair counted here.
uint32_t bolt_pairs(const _magic3_st& r) {
  uint32_t pairs = 0;
  for (int j = 0; j + 1 < _smoke_pmax; ++j)
    if (visible(r, j) && visible(r, j + 1)) ++pairs;
  return pairs;
}

// Moves a point sideways in the x-z plane by h and vertically by dy. Callers negate sn and cs for
// the opposite edge.
void side(const float* p, float sn, float cs, float h, float dy, float out[4]) {
  out[0] = p[0] + sn * h;
  out[1] = p[1] + dy;
  out[2] = p[2] + cs * h;
  out[3] = 1.0f;
}

// Heading of the segment in the x-z plane plus a quarter turn. A segment along +z has heading 0,
// so the result is PI/2 and the ribbon widens along x.
float across(const float* a, const float* b) {
  return wrap(std::atan2(b[0] - a[0], b[2] - a[2]) + 1.57079632679490f);
}

// Builds one strip with two vertices per cross-section. The caller must have had a nonzero count
// from smoke_vertices, as the last cross-section reuses the direction and width of a pair drawn
// before it.
uint32_t* draw_smoke(uint32_t* c, const _magic3_st& r) {
  static constexpr uint8_t RGB[3] = {128, 128, 128};
  const int n = _smoke_pmax;
  const float width = trail_kind(r) == MAGIC3_SMOKE ? 32.0f : 8.0f;
  Packet p = open(c);
  float sn = 0, cs = 0, h = 0, strength = 0;
  int k = 0;
  auto pair_at = [&](const float* pt, float alpha) {
    float v[4];
    side(pt, -sn, -cs, h, 0.5f, v);
    vertex(p, v, alpha, false, RGB, smoke_uv[k++ & 3]);
    side(pt, sn, cs, h, -0.5f, v);
    vertex(p, v, alpha, false, RGB, smoke_uv[k++ & 3]);
  };
  for (int j = 0; j + 1 < n; ++j) {
    if (!visible(r, j) || !visible(r, j + 1)) continue;
    const int step = calc_table_step(across(r.points[j], r.points[j + 1]));
    sn = Sintable[step];
    // The cosine is read from the sine table a quarter turn further on.
    cs = Sintable[step + SINTABLE_STEPS / 4];
    strength = r.strength[j];
    // The ribbon widens as it fades: for smoke the half width is 32 / 64 = 0.5 at full strength
    // and nears 32 as strength falls to 1. The visibility test keeps the divisor at 1 or more.
    h = width / strength;
    pair_at(r.points[j], strength);
  }
  // The newest point takes the last pair's direction and width.
  if (visible(r, n - 1)) pair_at(r.points[n - 1], r.strength[n - 1]);
  return close(p);
}

// Draws one ribbon of constant width. The sign of top decides which edge is raised, so two calls
// with opposite signs give ribbons that cross.
uint32_t* draw_bolt(uint32_t* c, const _magic3_st& r, float top) {
  static constexpr uint8_t RGB[3] = {96, 160, 140};
  Packet p = open(c);
  int k = 0;
  for (int j = 0; j + 1 < _smoke_pmax; ++j) {
    if (!visible(r, j) || !visible(r, j + 1)) continue;
    const float* a = r.points[j];
    const float* b = r.points[j + 1];
    const int step = calc_table_step(across(a, b));
    const float sn = Sintable[step], cs = Sintable[step + SINTABLE_STEPS / 4];
    const float mid[4] = {(a[0] + b[0]) * 0.5f, (a[1] + b[1]) * 0.5f, (a[2] + b[2]) * 0.5f, 1.0f};
    const float mean = (r.strength[j] + r.strength[j + 1]) * 0.5f;
    // The midpoint appears twice because each half of a segment has its own band of the texture: v
    // runs from 0.5 to 31.5 in the first half and from 32.5 to 63.5 in the second. Its two copies
    // need different texture coordinates.
    const float* at[4] = {a, mid, mid, b};
    const float s[4] = {r.strength[j], mean, mean, r.strength[j + 1]};
    for (int i = 0; i < 4; ++i) {
      float v[4];
      side(at[i], -sn, -cs, LIGHTNING_HALF, top, v);
      vertex(p, v, s[i], true, RGB, uvtab[k++ & 7]);
      side(at[i], sn, cs, LIGHTNING_HALF, -top, v);
      vertex(p, v, s[i], true, RGB, uvtab[k++ & 7]);
    }
  }
  return close(p);
}

// Limits the message about left-out trails to one until the next Init.
bool s_logged_full = false;
}  // namespace

void DF_MAGIC3_Init(int reduced) {
  n_smoke = MAGIC3_RECORDS;
  std::memset(SmokeTop, 0, sizeof SmokeTop);
  Smoke = 0;
  n_SmokeDraw = 0;
  s_logged_full = false;
  _smoke_pmax = reduced ? MAGIC3_POINTS_REDUCED : MAGIC3_POINTS;
  MAGIC3_FRAME = reduced ? 8 : 5;
  const int n = _smoke_pmax;
  for (_magic3_st& r : SmokeTop) {
    void* pts = Memm_Alloc(1, 16 * n, 16);
    // When memory runs out, the remaining records keep null arrays from the clear above. They can
    // still be claimed, but Proc gives them back at its next step.
    if (!pts) break;
    r.points = static_cast<float(*)[4]>(pts);
    std::memset(pts, 0, size_t(16 * n));
    void* str = Memm_Alloc(1, 4 * n, 16);
    if (!str) break;
    r.strength = static_cast<float*>(str);
    std::memset(str, 0, size_t(4 * n));
    void* dr = Memm_Alloc(1, 16 * n, 16);
    if (!dr) break;
    r.drift = static_cast<float(*)[4]>(dr);
    std::memset(dr, 0, size_t(16 * n));
  }
}

// Returns the record's index plus one, so that 0 can mean failure. A point takes precedence over
// an object. The source and velocity are kept as pointers and read again by Proc while the trail
// emits, so they must stay valid until it is killed.
int DF_MAGIC3_Appear(const float* point, const void* object, const float* velocity, int kind) {
  if (n_smoke == 0 || (!point && !object)) return 0;
  if (Smoke < 0 || Smoke >= MAGIC3_IDS) Smoke = 0;
  auto* r = static_cast<_magic3_st*>(DF_GetFreeBuffer(&Smoke, SmokeTop, sizeof(_magic3_st), MAGIC3_IDS, is_free));
  if (!r) return 0;
  const int index = int(r - SmokeTop);
  Smoke = index + 1 < MAGIC3_IDS ? index + 1 : 0;
  --n_smoke;
  r->state = MAGIC3_EMIT;
  r->age = 0;
  r->flags = uint8_t((kind & 3) | (point ? 0 : MAGIC3_F_OBJECT));
  r->source = point ? static_cast<const void*>(point) : object;
  r->velocity = velocity;
  if (velocity && r->drift) set_drift(*r, r->drift[_smoke_pmax - 1]);
  return index + 1;
}

// Only stops the emission; Proc lets the remaining points fade and then frees the record. An id
// names a slot, so once its trail is freed it may belong to a newer one. Free records and ids out
// of range are left alone.
void DF_MAGIC3_Kill(int id) {
  if (id < 1 || id > MAGIC3_RECORDS) return;
  _magic3_st& r = SmokeTop[id - 1];
  if (r.state == MAGIC3_EMIT || r.state == MAGIC3_DYING) r.state = MAGIC3_DYING;
}

void DF_MAGIC3_Proc() {
  n_SmokeDraw = 0;
  const int n = _smoke_pmax;
  for (_magic3_st& r : SmokeTop) {
    if (r.state == MAGIC3_FREE) continue;
    if (!r.points || !r.strength || !r.drift) {
      free_record(r);
      continue;
    }
    const bool bolt = lightning(r);
    // From full strength, smoke drops below 1 after 82 steps (64 * 0.95^82) and a bolt after 35
    // (256 * 0.85^35).
    const float decay = trail_kind(r) == MAGIC3_SMOKE ? 0.95f : 0.85f;
    const int period = trail_kind(r) == MAGIC3_SMOKE ? 5 : 2;
    MAGIC3_FRAME = period;
    for (int j = 0; j < n; ++j) {
      r.strength[j] *= decay;
      // Bolt points stay where they were emitted; only visible points of the other kinds move.
      if (!bolt && r.strength[j] >= 1.0f) {
        r.points[j][0] += r.drift[j][0] + WIND_X;
        r.points[j][1] += r.drift[j][1];
        r.points[j][2] += r.drift[j][2];
      }
    }
    // Shifts on each of the first steps, then once per period: for smoke at ages 0 to 5, then 10,
    // 15 and so on. A new trail thus gets several points at once.
    if (r.age % period == 0 || r.age < period) {
      bool moved = false;
      // Must run from the oldest slot upwards, so that each point is copied before its own slot is
      // overwritten.
      for (int j = 0; j + 1 < n; ++j) {
        if (r.strength[j + 1] >= 1.0f) {
          std::memcpy(r.points[j], r.points[j + 1], sizeof r.points[j]);
          r.strength[j] = r.strength[j + 1];
          moved = true;
        } else {
          r.strength[j] = 0.0f;
        }
      }
      // The newest point has just been copied down. Clearing its slot keeps a dying trail from
      // copying it again at the next shift.
      r.strength[n - 1] = 0.0f;
      // Nothing moved means that no visible point is left, and the shift has set the strengths to
      // 0, so the next owner starts with an empty trail. An emitting trail also moves nothing on
      // its first step, hence the test for dying.
      if (!moved && r.state == MAGIC3_DYING) {
        free_record(r);
        continue;
      }
    }
    if (r.state == MAGIC3_EMIT) {
      // The newest slot follows the source on every step, shift or not, so the head stays
      // attached; a shift turns it into a fixed trail point.
      source_point(r, r.points[n - 1]);
      r.strength[n - 1] = bolt ? STRENGTH_LIGHTNING : STRENGTH_SMOKE;
      set_drift(r, r.drift[n - 1]);
    }
    ++r.age;
    // A record is added at most once per call, so the list cannot outgrow its MAGIC3_RECORDS
    // entries.
    SmokeDraw[n_SmokeDraw++] = &r;
  }
}

// Multiplies the row vector by the world-to-screen matrix and divides by w. X and y come out in
// 12.4, so pixel 2048 is 0x8000, while depth has no fraction bits. The fourth value is the fog
// factor, linear in 1/w and clamped to 0 to 4080, which vertex uses to scale alpha.
void mismoke_project(int32_t out[4], const float v[4]) {
  const float(*m)[4] = WORLD_SCREEN_MATRIX;
  float t[4];
  for (int j = 0; j < 4; ++j) t[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j] + v[3] * m[3][j];
  const float q = vu0_fdiv(1.0f, t[3]);
  out[0] = vu0_ftoi(t[0] * q * 16.0f);
  out[1] = vu0_ftoi(t[1] * q * 16.0f);
  out[2] = vu0_ftoi(t[2] * q);
  const float fog = g_vu0_macro.vf[VU0_MACRO_FOG1][3] + g_vu0_macro.vf[VU0_MACRO_FOG2][3] * q;
  const int32_t f = vu0_ftoi(fog);
  out[3] = f < 0 ? 0 : f > FOG_MAX ? FOG_MAX : f;
}

void DF_MkDL_Magic3(uint32_t** cursor) {
  if (!cursor || !*cursor || n_SmokeDraw == 0) return;
  uint32_t* c = *cursor;
  // The limit is counted in words, four to a quadword, from where the cursor stands on entry.
  uint32_t* const limit = c + 4 * MAGIC3_DL_QW;
  bool left_out = false;
  // Smoke first, then the bolts; a trail whose packets do not fit the margin is left out.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < n_SmokeDraw; ++i) {
      const _magic3_st& r = *SmokeDraw[i];
      if (r.state == MAGIC3_FREE || !r.points || !r.strength) continue;
      if (lightning(r) != (pass == 1)) continue;
      if (pass == 0) {
        const uint32_t nv = smoke_vertices(r);
        if (!nv) continue;
        // Three quadwords of tags plus three per vertex: 6 vertices need 21. A trail that does not
        // fit is skipped, but a shorter one after it may still go in.
        if (c + 4 * (3 + 3 * nv) > limit) {
          left_out = true;
          continue;
        }
        c = draw_smoke(c, r);
      } else {
        const uint32_t pairs = bolt_pairs(r);
        if (!pairs) continue;
        // Room for both ribbons is checked at once, so a bolt is never drawn with just one. A
        // single segment needs 2 * (3 + 24) = 54 quadwords.
        const uint32_t qw = 2 * (3 + 3 * 8 * pairs);
        if (c + 4 * qw > limit) {
          left_out = true;
          continue;
        }
        c = draw_bolt(c, r, 0.5f);
        c = draw_bolt(c, r, -0.5f);  // the crossed ribbon
      }
    }
  }
  if (left_out && !s_logged_full) {
    s_logged_full = true;
    plat_log("mismoke: the trails of a frame exceed the display list's room: trails are left out");
  }
  *cursor = c;
}

// Ends all trails at once without fading and keeps the arrays for reuse. Zeroed strengths stop old
// points from showing up in the next trail, and emptying the draw list stops the next display list
// from using the freed records.
void Mismoke_AllDelete() {
  const int n = _smoke_pmax;
  for (_magic3_st& r : SmokeTop) {
    r.state = MAGIC3_FREE;
    if (r.points) std::memset(static_cast<void*>(r.points.get()), 0, size_t(16 * n));
    if (r.strength) std::memset(r.strength.get(), 0, size_t(4 * n));
    if (r.drift) std::memset(static_cast<void*>(r.drift.get()), 0, size_t(16 * n));
  }
  n_SmokeDraw = 0;
  n_smoke = MAGIC3_RECORDS;
  Smoke = 0;
}
