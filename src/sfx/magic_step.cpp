// A magic effect particle's life: the randomised set-up, the per-frame step, motion, world
// matrix, key tracks and beam retraction.
#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/m/ps2math.h"
#include "lib/tqmath/tqmath.h"
#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/gfx/plit.h"
#include "src/lib/calc.h"
#include "src/lib/dfvu0.h"
#include "src/main/game_main.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkptsres.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell.h"

namespace {
constexpr float PI = 3.1415927f, TWO_PI = 6.2831855f, HALF_PI = 1.5707964f;
constexpr float FLT_BIG = 3.40282347e38f;
const float magic2_roll_axis[4] = {0.0f, 0.0f, -1.0f, 0.0f};

// Brings an angle into -PI..PI: 4.0 becomes about -2.283. The negated comparison also catches NaN,
// which then fails both loop conditions and is returned as it is.
float wrap(float v) {
  // A value this far out would take the console's loop for ever; it is brought near first.
  if (!(std::fabs(v) < 1.0e5f)) v = std::fmod(v, TWO_PI);
  while (v > PI) v -= TWO_PI;
  while (v < -PI) v += TWO_PI;
  return v;
}
// The low 16 bits map 0 to 1.0 and 65535 to -32768/32767, a hair beyond -1. Every call takes one
// number from the shared generator, so adding, dropping or reordering draws changes all later
// results.
float draw_signed() { return float(32767 - (ps2_rand() & 0xFFFF)) / 32767.0f; }
float draw_unit() { return float(ps2_rand() & 0xFFFF) / 65535.0f; }

using Mat = float[4][4];
void identity(Mat m) { sceVu0UnitMatrix(m); }
float len3(const float* v) { return std::sqrt(std::fabs(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])); }
// A zero vector is not tested for here; its result is whatever vu0_fdiv gives for a zero divisor.
void normalise3(float* v) {
  const float l = len3(v);
  for (int a = 0; a < 3; ++a) v[a] = vu0_fdiv(v[a], l);
}

// Rot Y(Rot X(Rot Z(identity, 0), x), y) by the game's matrix library.
void heading_matrix(Mat out, float x, float y) {
  identity(out);
  rkvu0_RotMatrixZ(out, out, 0.0f);
  rkvu0_RotMatrixX(out, out, x);
  rkvu0_RotMatrixY(out, out, y);
}
// Pitch and yaw of a matrix's z row as the world matrix reads them.
void row2_angles(const float* z, float* pitch, float* yaw) {
  *pitch = ps2_atan2f(z[1], std::sqrt(std::fabs(z[0] * z[0] + z[2] * z[2])));
  *yaw = ps2_atan2f(z[0], z[2]);
}

// Easing and key kinds outside their tables are read as linear / no track, with one line per
// definition.
constexpr int LOGGED_DEFS = 64;
uint32_t s_logged_defs[LOGGED_DEFS];
int s_logged_n = 0;
// Reports a definition once, remembering it by address. After 64 different ones further bad
// definitions go unreported, though they are still read as none or linear.
void check_def(const _magic2_data_st* d) {
  const char* bad = nullptr;
  if (d->key_kind > 3) bad = "key kind";
  for (int s = 0; s < 3 && !bad; ++s)
    for (int a = 0; a < 3; ++a)
      if (d->scale_ease[s][a] > 4) bad = "scale easing";
  for (int s = 0; s < 3 && !bad; ++s)
    for (int c = 0; c < 4; ++c)
      if (d->colour_ease[s][c] > 4) bad = "colour easing";
  if (!bad) return;
  const uint32_t a = gaddr(d);
  for (int i = 0; i < s_logged_n; ++i)
    if (s_logged_defs[i] == a) return;
  if (s_logged_n >= LOGGED_DEFS) return;
  s_logged_defs[s_logged_n++] = a;
  plat_log("magic: definition at %#x has a %s out of range: read as none/linear", unsigned(a), bad);
}

// Child numbers are local to the table the parent came from: an effect head's table when there is
// a head, the global table otherwise.
_magic2_data_st* child_def(const _magic2_st* p, int n) {
  if (const _stSfxCombHead* h = p->head.get()) return Magic2_HeadRecord(h, n);
  return Magic2_GlobalRecord(n);
}

// Children whose trigger matches: at birth (trigger 1) or when the age reaches trigger - 1.
void spawn_children(_magic2_st* p, bool birth) {
  // A trigger of 0 disables the child, and trigger 5 fires at age 4. The world matrix is built
  // just once and before the first request, because a child is placed by its parent's matrix; when
  // nothing fires the work is skipped.
  const _magic2_data_st* d = p->def.get();
  bool matrix = false;
  for (int j = 0; j < 3; ++j) {
    const int n = d->child[j], t = d->child_trigger[j];
    if (n <= 0 || t == 0) continue;
    if (birth ? t != 1 : t - 1 != p->age) continue;
    if (!matrix) {
      DF_MAGIC2_Main_Matrix(p);
      matrix = true;
    }
    if (_magic2_data_st* c = child_def(p, n)) DF_MAGIC2_AppearMagic_InMagic2Ptr(c, p->head.get(), nullptr, p, 4);
  }
}

// Puts a dying state back to -2, so the countdown to 0 starts again. Children do this to their
// parent and particles to their owner, which keeps the record from being given up while something
// still refers to it.
void keep_dying(int16_t* state) {
  if (*state < 0) *state = -2;
}

// Turns parent-relative motion into world motion. It needs a non-null parent_mtx and clears it
// last, since direction, position and angles are all converted through it.
void detach_mat0(_magic2_st* p) {
  const float(*m)[4] = p->parent_mtx.get();
  const _magic2_data_st* d = p->def.get();
  float v[4];
  rkvu0_ApplyMatrix(v, m, p->dir);
  // The direction carries w = 1, so the transform added the parent's translation too. Taking it
  // off leaves the turned direction.
  for (int a = 0; a < 3; ++a) v[a] -= m[3][a];
  normalise3(v);
  for (int a = 0; a < 3; ++a) p->dir[a] = v[a];
  p->dir[3] = 1.0f;
  for (int a = 0; a < 3; ++a) p->velocity[a] = p->dir[a] * p->speed;
  p->velocity[3] = p->dir[3];
  float pos[4] = {p->pos[0], p->pos[1], p->pos[2], 1.0f};
  rkvu0_ApplyMatrix(p->pos, m, pos);
  p->pos[3] = 1.0f;
  if (d->parent_mode != 2) {
    float za[4];
    MatrixZtoAng(za, m);
    const float off[3] = {-za[0], za[1] + PI, 0.0f};
    for (int a = 0; a < 3; ++a) p->angles[a] = wrap(p->angles[a] + off[a]);
  }
  p->angles[3] = 1.0f;
  p->parent_mtx = nullptr;
}

// The set-up counterpart of detach_mat0: `o` holds the spawn orientation. Modes 0 and 1 turn the
// direction by the full rotation or by pitch and yaw; the higher mode leaves the direction alone
// and takes just the parent's position.
void take_world_space(_magic2_st* p, const float* o) {
  const _magic2_data_st* d = p->def.get();
  const float(*m)[4] = p->parent_mtx.get();
  if (d->parent_mode > 1) {
    for (int a = 0; a < 3; ++a) p->angles[a] = d->ori_mode == 2 ? o[a] : p->angles[a] + o[a];
  } else {
    float r[4][4];
    if (d->parent_mode == 0) {
      std::memcpy(r, m, sizeof r);
      // Without a translation the matrix can be applied to the direction directly, with nothing to
      // subtract afterwards.
      r[3][0] = r[3][1] = r[3][2] = 0.0f;
    } else {
      float za[4];
      MatrixZtoAng(za, m);
      heading_matrix(r, -za[0], za[1]);
    }
    float v[4];
    rkvu0_ApplyMatrix(v, r, p->dir);
    normalise3(v);
    for (int a = 0; a < 3; ++a) p->dir[a] = v[a];
    float ra[4];
    MatrixZtoAng(ra, r);
    for (int a = 0; a < 3; ++a) p->angles[a] = d->ori_mode == 2 ? o[a] : ra[a] + o[a];
  }
  for (int a = 0; a < 3; ++a) p->velocity[a] = p->dir[a] * p->speed;
  p->velocity[3] = p->dir[3];
  for (int a = 0; a < 3; ++a) p->angles[a] = wrap(p->angles[a]);
  p->angles[3] = 1.0f;
  float pos[4] = {p->pos[0], p->pos[1], p->pos[2], 1.0f};
  rkvu0_ApplyMatrix(p->pos, m, pos);
  p->pos[3] = 1.0f;
  p->parent = nullptr;
  p->parent_mtx = nullptr;
  // The parent links and flags go together, so later steps and drawing treat the particle as free.
  // It also leaves the parent's group for a new one, so it is no longer counted as a member there.
  p->flags &= uint16_t(~(0x01 | 0x02 | 0x04 | 0x08 | 0x80));
  Magic2_LeaveGroup(&p->group);
  p->group = uint16_t(Magic2_NewGroup());
}

// A segment's position: (b - start) / (end - start) by the console's division.
float seg_t(int b, int start, int end) { return vu0_fdiv(float(b - start), float(end - start)); }
// A zero period is read as 2, which keeps the divisors of the key tracks from being zero.
int key_period(const _magic2_data_st* d) { return d->key_period ? d->key_period : 2; }
// Both ends of the period are reached: with P 30, age 30 gives 30 and age 31 starts again at 0.
int key_b(const _magic2_st* p, int P) { return p->age % (P + 1); }

// Leaves a still copy of the particle at its world position, with no parent and a group of its
// own. A full pool simply means no afterimage.
void afterimage(_magic2_st* p) {
  const _magic2_data_st* d = p->def.get();
  int index = 0;
  _magic2_st* q = DF_MAGIC2_GetFreeMagic(&index);
  if (!q) return;
  DF_MAGIC2_Init_MP(q);
  q->state = int16_t(index);
  q->model = p->model;
  q->def = p->def;
  q->life = int16_t(d->after_life);
  q->flags = uint16_t((p->flags & MAGIC2_F_MIRROR) | MAGIC2_F_AFTERIMAGE);
  std::memcpy(q->pos, p->world[3], 3 * sizeof(float));
  q->pos[3] = 1.0f;
  MatrixZtoAng(q->angles, p->world);
  q->angles[3] = 1.0f;
  std::memcpy(q->scale, p->scale, sizeof q->scale);
  std::memcpy(q->base_scale, p->base_scale, sizeof q->base_scale);
  std::memcpy(q->colour, p->colour, sizeof q->colour);
  std::memcpy(q->base_colour, p->base_colour, sizeof q->base_colour);
  // In an afterimage, origin holds the starting colour instead of a position; magic2_step divides
  // it by the life to get the fade per step.
  std::memcpy(q->origin, p->colour, sizeof q->origin);
  q->group = uint16_t(Magic2_NewGroup());
}

void point_light(_magic2_st* p) {
  const _magic2_data_st* d = p->def.get();
  // A count of N lights N calls, then the zero stops it. A negative count is not taken down and so
  // does not run out.
  if (p->light_frames == 0 || !(d->light_range > 0.0f)) return;
  if (p->light_frames > 0) --p->light_frames;
  float at[4] = {p->pos[0], p->pos[1], p->pos[2], 1.0f};
  // The scale and rotations leave the translation row alone: it is the position, then the parent.
  if (!(d->flags & MAGIC2_DF_WORLD) && p->parent_mtx) sceVu0ApplyMatrix(at, p->parent_mtx.get(), at);
  DF_PutPointLight(3, 0, at, d->light_range, 1, float(d->light_colour[0]), float(d->light_colour[1]),
                   float(d->light_colour[2]));
}

void texture_animation(_magic2_st* p) {
  const _magic2_data_st* d = p->def.get();
  // Status bit 0 is still clear on the first pass, so the first texture is shown before anything
  // advances. A wait of 2 changes the texture on every third call.
  if ((p->status & 1) && p->tex_first != 0 && p->tex_step > 0) {
    if (p->tex_wait < p->tex_wait_frames) {
      ++p->tex_wait;
    } else {
      const bool palette = (d->tex_anim & 0x80000000u) != 0;
      // With first 100, step 8 and last 124 the bases run 100, 108, 116, 124 and back to 100. With
      // the play-once bit set the last one stays.
      if (p->tex_now < p->tex_last) {
        p->tex_now = uint16_t(p->tex_now + p->tex_step);
        if (palette) ++p->pal_now;
      } else if (!(d->tex_anim & 0x40000000u)) {
        p->tex_now = p->tex_restart;
        if (palette) p->pal_now = p->pal_first;
      }
      p->tex_wait = 0;
    }
  }
  p->status |= 1;
}

// Adds 1/frames a step and returns to 0 on reaching a whole texture: 4 gives 0.25, 0.5, 0.75, 0. A
// negative count scrolls the other way.
void scroll(float* s, int frames) {
  if (frames == 0) return;
  *s += vu0_fdiv(1.0f, float(frames));
  if (std::fabs(*s) >= 1.0f) *s = 0.0f;
}
}  // namespace

float Magic2_Erp(int index, float t) {
  switch (index) {
    case 1: return (2.0f - t) * t;
    case 2: return t * t;
    case 3: return ((t - 3.0f) * t + 3.0f) * t;
    case 4: return t * t * t;
    default: return t;
  }
}

void DF_MAGIC2_Vec2Ang(float* out, const float* v) {
  const float h = std::sqrt(std::fabs(v[0] * v[0] + v[2] * v[2]));
  out[0] = h == 0.0f ? (v[1] < 0.0f ? HALF_PI : v[1] > 0.0f ? -HALF_PI : 0.0f) : ps2_atan2f(v[1], h);
  out[1] = ps2_atan2f(v[0], v[2]);
  out[2] = 0.0f;
  out[3] = 1.0f;
}

void DF_MAGIC2_Mat2Ang(float* out, const float m[4][4]) {
  MatrixZtoAng(out, m);
  out[3] = 1.0f;
}

void DF_MAGIC2_Main_Matrix(_magic2_st* p) {
  const _magic2_data_st* d = p->def.get();
  // An attached particle takes its matrix from the attachment, and its own direction and position
  // are not used. Without an attachment pointer it falls through to the ordinary path.
  if ((p->flags & MAGIC2_F_ATTACHED) && p->attach) {
    const ObjCMatSt* a = p->attach.get();
    float w[4][4];
    if (const auto* src = a->source.get()) rkvu0_MulMatrix(w, src, a->local);
    else std::memcpy(w, a->local, sizeof w);
    if (d->parent_mode == 0) {
      std::memcpy(p->world, w, sizeof w);
    } else {
      float m[4][4];
      if (d->parent_mode == 1) {
        float pitch, yaw;
        row2_angles(w[2], &pitch, &yaw);
        heading_matrix(m, -pitch, yaw);
      } else {
        identity(m);
      }
      rkvu0_TransMatrix(p->world, m, w[3]);
    }
    // From here on the particle is its own parent matrix, so code that reads parent_mtx, such as
    // the beam length, sees the attachment's place.
    p->parent_mtx = p->world;
    return;
  }
  float ang[4];
  // The free form is built from the motion direction and position; angles and scale do not enter,
  // as they belong to the drawing matrix.
  DF_MAGIC2_Vec2Ang(ang, p->dir);
  float l[4][4];
  heading_matrix(l, ang[0], ang[1]);
  rkvu0_TransMatrix(l, l, p->pos);
  const float(*parent)[4] = p->parent_mtx.get();
  if (!parent) {
    std::memcpy(p->world, l, sizeof l);
    return;
  }
  float q[4][4];
  if (d->parent_mode == 0) {
    std::memcpy(q, parent, sizeof q);
  } else {
    if (d->parent_mode == 1) {
      float pp, py;
      row2_angles(parent[2], &pp, &py);
      heading_matrix(q, -pp, py);
    } else {
      identity(q);
    }
    rkvu0_TransMatrix(q, q, parent[3]);
  }
  rkvu0_MulMatrix(p->world, q, l);
}

void DF_MAGIC2_INDEPENDENCE(_magic2_st* p) {
  if (!p) return;
  p->parent = nullptr;
  if (p->parent_mtx) detach_mat0(p);
}

// Turns a beam's end into a retraction. On entry retract_speed is a distance per step: length 100
// at speed 8 is 12.5, rounded up to a life of 13.
void DF_MAGIC2_Kill_sub(_magic2_st* p) {
  if (!p || !(p->flags & MAGIC2_F_BEAM)) return;
  const _magic2_data_st* d = p->def.get();
  if (p->retract_speed == 0.0f) {
    p->life = 0;
  } else {
    // The far end must be read before detach_mat0 clears parent_mtx below.
    const float* end = p->parent_mtx ? p->parent_mtx.get()[3] : p->pos;
    const float v[3] = {p->origin[0] - end[0], p->origin[1] - end[1], p->origin[2] - end[2]};
    const float l = len3(v);
    const float x = l < d->beam_max ? vu0_fdiv(l, p->retract_speed) : vu0_fdiv(d->beam_max, p->retract_speed);
    const double c = std::ceil(std::fabs(double(x)));
    // NaN and values too large for the conversion become -1, since converting them to an integer
    // is undefined.
    p->life = int16_t(c >= 2147483648.0 || c != c ? -1 : int32_t(c));
  }
  // The field now changes meaning to scale per step, so it has to be set after the new life. A z
  // scale of 26 over 13 steps gives 2, which magic2_step takes off each time.
  p->retract_speed = vu0_fdiv(p->scale[2], float(p->life));
  p->parent = nullptr;
  if (p->parent_mtx) detach_mat0(p);
}

// ---- key tracks ----
void DF_MAGIC2_Animkey2(_magic2_st* p) {
  // The two keys are rows 0 and 3, eased by row 2. With base 2 and keys of 50 and 150 percent, the
  // linear midpoint is 100 percent, or 2.0. The base is divided by 100 first here and last in the
  // longer tracks; swapping the order can change the rounding.
  const _magic2_data_st* d = p->def.get();
  const int P = key_period(d);
  const float t = vu0_fdiv(float(key_b(p, P)), float(P));
  for (int a = 0; a < 3; ++a) {
    const float k0 = d->scale_key[0][a], k3 = d->scale_key[3][a];
    const float v = (k3 - k0) * Magic2_Erp(d->scale_ease[2][a], t) + k0;
    p->scale[a] = (p->base_scale[a] / 100.0f) * v;
  }
  for (int c = 0; c < 4; ++c) {
    const float k0 = d->colour_key[0][c], k3 = d->colour_key[3][c];
    const float v = (k3 - k0) * Magic2_Erp(d->colour_ease[2][c], t) + k0;
    p->colour[c] = (float(p->base_colour[c]) / 100.0f) * v;
  }
}

void DF_MAGIC2_Animkey3(_magic2_st* p) {
  // Uses keys 0, 1 and 3 with easing rows 0 and 2; each axis and channel has its own middle time.
  // With t1 10 and period 30, step 20 is halfway from key 1 to key 3, while step 10 itself still
  // belongs to the first segment.
  const _magic2_data_st* d = p->def.get();
  const int P = key_period(d);
  const int b = key_b(p, P);
  for (int a = 0; a < 3; ++a) {
    const int t1 = d->scale_t1[a];
    const bool first = b <= t1;
    const float k0 = d->scale_key[first ? 0 : 1][a], k1 = d->scale_key[first ? 1 : 3][a];
    const float t = first ? seg_t(b, 0, t1) : seg_t(b, t1, P);
    const float v = (k1 - k0) * Magic2_Erp(d->scale_ease[first ? 0 : 2][a], t) + k0;
    p->scale[a] = p->base_scale[a] * v / 100.0f;
  }
  for (int c = 0; c < 4; ++c) {
    const int t1 = d->colour_t1[c];
    const bool first = b <= t1;
    const float k0 = d->colour_key[first ? 0 : 1][c], k1 = d->colour_key[first ? 1 : 3][c];
    const float t = first ? seg_t(b, 0, t1) : seg_t(b, t1, P);
    const float v = (k1 - k0) * Magic2_Erp(d->colour_ease[first ? 0 : 2][c], t) + k0;
    p->colour[c] = v * float(p->base_colour[c]) / 100.0f;
  }
}

void DF_MAGIC2_Animkey4(_magic2_st* p) {
  const _magic2_data_st* d = p->def.get();
  const int P = key_period(d);
  const int b = key_b(p, P);
  for (int a = 0; a < 3; ++a) {
    const int times[4] = {0, d->scale_t1[a], d->scale_t2[a], P};
    // j counts the times already passed. With times 0, 10, 20, 30, step 20 gives 1, the end of the
    // segment from key 1 to key 2. As b does not exceed P, j stays at 2 or below.
    const int j = (times[1] < b) + (times[2] < b) + (times[3] < b);
    if (j > 2) continue;
    const float k0 = d->scale_key[j][a], k1 = d->scale_key[j + 1][a];
    const float v = (k1 - k0) * Magic2_Erp(d->scale_ease[j][a], seg_t(b, times[j], times[j + 1])) + k0;
    p->scale[a] = p->base_scale[a] * v / 100.0f;
  }
  for (int c = 0; c < 4; ++c) {
    const int times[4] = {0, d->colour_t1[c], d->colour_t2[c], P};
    const int j = (times[1] < b) + (times[2] < b) + (times[3] < b);
    if (j > 2) continue;
    const float k0 = d->colour_key[j][c], k1 = d->colour_key[j + 1][c];
    const float v = (k1 - k0) * Magic2_Erp(d->colour_ease[j][c], seg_t(b, times[j], times[j + 1])) + k0;
    p->colour[c] = v * float(p->base_colour[c]) / 100.0f;
  }
}

namespace {
void run_keys(_magic2_st* p) {
  switch (p->key_kind) {
    case 1: DF_MAGIC2_Animkey2(p); break;
    case 2: DF_MAGIC2_Animkey3(p); break;
    case 3: DF_MAGIC2_Animkey4(p); break;
    default: break;
  }
}
}  // namespace

// ---- set-up ----
void DF_MAGIC2_Init(_magic2_st* p, int births) {
  const _magic2_data_st* d = p->def.get();
  check_def(d);
  // Marks the parent so that DF_MAGIC2_Main rebuilds its world matrix each time for the child to
  // follow. A child that lives in world space does not need it.
  if (!(d->flags & MAGIC2_DF_WORLD) && p->parent) p->parent->flags |= MAGIC2_F_FOLLOWED;
  float off[4];
  for (int a = 0; a < 3; ++a) off[a] = draw_signed() * d->pos_spread[a];
  off[3] = 1.0f;
  float ang[3];
  for (int a = 0; a < 3; ++a) ang[a] = d->dir_base[a] + draw_signed() * d->dir_spread[a];
  for (int a = 0; a < 3; ++a) p->angles[a] = wrap(p->angles[a]);
  const bool has_parent = p->parent_mtx;
  // The number of spawn angles added: all three with a parent or in mode 0, pitch and yaw in mode
  // 1, none otherwise.
  const int adds = has_parent || d->parent_mode == 0 ? 3 : d->parent_mode == 1 ? 2 : 0;
  for (int a = 0; a < adds; ++a) ang[a] += p->angles[a];
  for (float& a : ang) a = wrap(a);
  float m[4][4];
  sceVu0UnitMatrix(m);
  sceVu0RotMatrixX(m, m, -ang[0]);
  if (d->flags & MAGIC2_DF_ZFIRST) {
    sceVu0RotMatrixZ(m, m, ang[2]);
    sceVu0RotMatrixY(m, m, ang[1]);
  } else {
    sceVu0RotMatrixY(m, m, ang[1]);
    sceVu0RotMatrixZ(m, m, ang[2]);
  }
  for (int a = 0; a < 3; ++a) p->dir[a] = m[2][a];
  p->dir[3] = 1.0f;
  p->speed = d->speed + draw_unit() * d->speed_extra;
  for (int a = 0; a < 3; ++a) p->pos[a] = p->pos[a] + off[a];
  for (int a = 0; a < 3; ++a) p->pos[a] = p->pos[a] + p->dir[a] * d->start_offset;
  for (int a = 0; a < 3; ++a) p->spin[a] = d->spin_spread[a] != 0.0f ? d->spin_base[a] + draw_signed() * d->spin_spread[a]
                                                                   : d->spin_base[a];
  p->life = (d->flags & MAGIC2_DF_ENDLESS) ? int16_t(-1) : int16_t(d->life);
  float o[3];
  const float r1 = draw_signed();
  // A particle that faces its motion gets pitch and yaw later in DF_MAGIC2_Main, so just its roll
  // is set, and one random number is drawn instead of three.
  if (d->ori_mode == 1) {
    o[0] = o[1] = 0.0f;
    o[2] = d->ori_base[2] + r1 * d->ori_spread[2];
    if (has_parent || d->parent_mode == 0) o[2] += p->angles[2];
    o[2] = wrap(o[2]);
  } else {
    const float r2 = draw_signed(), r3 = draw_signed();
    const float r[3] = {r1, r2, r3};
    for (int a = 0; a < 3; ++a) o[a] = d->ori_base[a] + r[a] * d->ori_spread[a];
    if (d->ori_mode == 0)
      for (int a = 0; a < adds; ++a) o[a] += p->angles[a];
    for (float& a : o) a = wrap(a);
  }
  // The spawn angles were still needed above, so they are overwritten only now.
  if (!has_parent || (!(d->flags & MAGIC2_DF_WORLD) && !(p->flags & MAGIC2_F_TO_WORLD))) {
    for (int a = 0; a < 3; ++a) p->angles[a] = o[a];
    for (int a = 0; a < 3; ++a) p->velocity[a] = p->dir[a] * p->speed;
    p->velocity[3] = p->dir[3];
  } else {
    take_world_space(p, o);
  }
  p->key_kind = d->key_kind > 3 ? 0 : d->key_kind;
  for (int a = 0; a < 3; ++a) p->scale[a] = float(d->scale_key[0][a]) * p->base_scale[a] / 100.0f;
  p->scale[3] = 1.0f;
  // Integer arithmetic drops the fraction: 50 percent of 255 starts at 127, where the key tracks
  // would give 127.5.
  for (int c = 0; c < 4; ++c) p->colour[c] = float(int(d->colour_key[0][c]) * int(p->base_colour[c]) / 100);
  // Both halves are filled so that drawing finds a colour whichever way the switch stands.
  std::memcpy(p->colour_buf[0], p->colour, sizeof p->colour);
  std::memcpy(p->colour_buf[1], p->colour, sizeof p->colour);
  p->light_frames = d->light_frames;
  if (d->tex_frames) {
    p->tex_first = p->tex_now = p->tex_restart = uint16_t(d->tex_base & 0x3FFF);
    p->tex_step = int16_t(d->tex_anim & 0x7FFF);
    p->tex_wait_frames = uint8_t(d->tex_anim >> 15);
    // The last base counts from the first: base 100, step 8 and 4 frames give 124.
    p->tex_last = uint16_t(p->tex_first + p->tex_step * (d->tex_frames - 1));
    p->pal_first = p->pal_now = uint16_t((d->tex_base >> 14) & 0x3FFF);
  }
  if ((p->flags & MAGIC2_F_BEAM) && p->parent_mtx) std::memcpy(p->origin, p->parent_mtx.get()[3], sizeof p->origin);
  else std::memcpy(p->origin, p->pos, sizeof p->origin);
  if (d->bits & 0x01) p->shake = int8_t(DF_SHAKE_AppearShake(p->pos, -1));
  if (births) spawn_children(p, true);
  // The first DF_MAGIC2_Main after set-up just clears this flag and starts no age-triggered
  // children.
  p->flags |= MAGIC2_F_NO_AGE_CHILD;
}

// ---- the frame ----
void DF_MAGIC2_Main(_magic2_st* p) {
  const _magic2_data_st* d = p->def.get();
  // The move uses the velocity left by the previous step; gravity, drag and acceleration change it
  // further down and show in the next one.
  for (int a = 0; a < 3; ++a) p->pos[a] += p->velocity[a];
  const bool mirror = p->flags & MAGIC2_F_MIRROR;
  if (d->ori_mode == 1) {
    p->angles[0] = ps2_atan2f(p->dir[1], std::sqrt(std::fabs(p->dir[0] * p->dir[0] + p->dir[2] * p->dir[2])));
    p->angles[1] = ps2_atan2f(p->dir[0], p->dir[2]);
  } else {
    for (int a = 0; a < 2; ++a) p->angles[a] = wrap(mirror ? p->angles[a] - p->spin[a] : p->angles[a] + p->spin[a]);
  }
  p->angles[2] = wrap(mirror ? p->angles[2] - p->spin[2] : p->angles[2] + p->spin[2]);
  if (d->roll_gain != 0.0f) {
    const RkPlayerSt& me = g_rk[0];
    float v[3] = {p->pos[0] - me.pos[0], p->pos[1] - me.pos[1], p->pos[2] - me.pos[2]};
    const float l = len3(v);
    // At the player's exact position the vector is zero and stays zero after the multiplication,
    // so the roll becomes spin_base[2]. The roll set here replaces the spun one above.
    const float k = l == 0.0f ? FLT_BIG : 1.0f / l;
    for (float& c : v) c *= k;
    const float h = me.rot[1] - HALF_PI;
    const float s = tqmath_SinVU0(h), c = tqmath_CosVU0(h);
    const float ax = magic2_roll_axis[0], az = magic2_roll_axis[2];
    float axis[3] = {-(c * ax - s * az), 0.0f, s * ax + c * az};
    normalise3(axis);
    p->angles[2] = d->roll_gain * (v[0] * axis[0] + v[1] * axis[1] + v[2] * axis[2]) + d->spin_base[2];
  }
  p->velocity[1] += d->gravity;
  const float speed = len3(p->velocity);
  if (speed > 0.0f) {
    for (int a = 0; a < 3; ++a) p->dir[a] = p->velocity[a] / speed;
    // Speed 10 with drag 0.1 and acceleration 0.5 becomes 9.5. The clamp keeps strong drag from
    // reversing the motion. At speed zero the block is skipped, so the last direction is kept and
    // acceleration alone does not restart the particle.
    float s = speed - d->drag * speed + d->accel;
    if (s < 0.0f) s = 0.0f;
    p->speed = s;
    for (int a = 0; a < 3; ++a) p->velocity[a] = p->dir[a] * s;
    p->velocity[3] = p->dir[3];
  }
  if (_magic2_st* parent = p->parent.get()) {
    // The parent is stepped first if it has not run this frame, so the child sees this frame's
    // matrix. The stamp is set early in magic2_step, which keeps the parent from being stepped
    // again from here.
    keep_dying(&parent->state);
    if (parent->state != 0 && parent->step_stamp < uint32_t(FRAME)) magic2_step(parent);
  }
  if (p->flags & (MAGIC2_F_FOLLOWED | MAGIC2_F_ATTACHED)) DF_MAGIC2_Main_Matrix(p);
  run_keys(p);
  if ((p->flags & MAGIC2_F_BEAM) && p->parent_mtx) {
    const float* end = p->parent_mtx.get()[3];
    const float v[3] = {p->origin[0] - end[0], p->origin[1] - end[1], p->origin[2] - end[2]};
    const float l = len3(v);
    // The beam length must follow the key tracks, which also write scale[2]. With unit 50 and
    // maximum 400, a distance of 300 gives 6 and 500 gives 8.
    p->scale[2] = l < d->beam_max ? vu0_fdiv(l, d->beam_unit) : vu0_fdiv(d->beam_max, d->beam_unit);
  }
  if (p->flags & MAGIC2_F_NO_AGE_CHILD) p->flags &= uint16_t(~MAGIC2_F_NO_AGE_CHILD);
  else spawn_children(p, false);
}

void magic2_step(_magic2_st* p) {
  const _magic2_data_st* d = p->def.get();
  if (!d) {  // nothing to run: the slot is given back
    p->state = 0;
    return;
  }
  if (_spell2* o = p->owner.get()) keep_dying(&o->number);
  p->step_stamp = uint32_t(FRAME);
  const bool dying = p->state < 0;
  if (dying) {
    DF_MAGIC2_Main_Matrix(p);
    if (!(p->flags & MAGIC2_F_BEAM)) {
      // A killed particle goes from -2 to -1 to 0 over two steps, and its matrix is still
      // refreshed for children that follow it. A child that is still stepping resets the state to
      // -2.
      p->state = p->state == -2 ? int16_t(-1) : int16_t(0);
      return;
    }
    const float z = p->scale[2], r = std::fabs(p->retract_speed);
    // Retracts towards zero from either sign without crossing it: 5 less 2 is 3, and 1 less 2
    // stops at 0. The beam then carries on below so that it is still drawn.
    p->scale[2] = z > 0.0f ? (z - r < 0.0f ? 0.0f : z - r) : (z + r > 0.0f ? 0.0f : z + r);
    p->life = int16_t(p->life - 1);
    if (p->life <= 0) p->state = 0;
  }
  const bool after = p->flags & MAGIC2_F_AFTERIMAGE;
  // Booster flames keep their ramp counter in the age and live until their owner ends them.
  if (!(p->flags & MAGIC2_F_BOOST)) {
    p->age = int16_t(p->age + 1);
    if (!after && !dying) {
      // A negative age is a delay: from -3, two steps end here undrawn and the third reaches age
      // 0. Life is not used up meanwhile.
      if (p->age < 0) return;
      if (!(d->flags & MAGIC2_DF_ENDLESS)) {
        // Life 3 runs three full steps, reaching 0 on the third; the fourth takes it to -1 and
        // ends the particle.
        if (p->life >= 0) p->life = int16_t(p->life - 1);
        if (p->life < 0) {
          DF_MAGIC2_Main_Matrix(p);
          DF_MAGIC2_Kill(p);
          return;
        }
      }
      // A looping endless particle restarts at age 0 on reaching the period. Others are held at
      // the period, so they keep showing their last key.
      if ((d->flags & (MAGIC2_DF_ENDLESS | MAGIC2_DF_LOOP)) == (MAGIC2_DF_ENDLESS | MAGIC2_DF_LOOP)) {
        if (p->age >= int(d->key_period)) p->age = 0;
      } else if (p->age > int(d->key_period)) {
        p->age = int16_t(d->key_period);
      }
    }
  }
  // A hidden particle is stepped but not listed, and once the list holds 512 the rest of the
  // frame's particles go undrawn.
  if (!(p->flags & MAGIC2_F_HIDDEN) && NowFrameMag2Num < MAGIC2_SLOTS) {
    p->draw_index = uint16_t(NowFrameMag2Num);
    NowFrameMag2P[NowFrameMag2Num++] = p;
  }
  const int sw = Magic2RgbaiSW & 1;
  if (after) {
    if (p->age >= p->life) {
      DF_MAGIC2_Kill(p);
      return;
    }
    // A channel that started at 80 with a life of 10 loses 8 a step.
    for (int c = 0; c < 4; ++c) p->colour[c] -= vu0_fdiv(p->origin[c], float(p->life));
    std::memcpy(p->colour_buf[sw], p->colour, sizeof p->colour);
    // An afterimage leaves no afterimages of its own: they would chain through the whole pool.
    scroll(&p->scroll[0], d->scroll_u);
    scroll(&p->scroll[1], d->scroll_v);
    return;
  }
  // A dying beam no longer moves or runs its keys, which would overwrite the shrinking length.
  if (!dying) {
    if (p->flags & MAGIC2_F_BOOST) DF_MAGIC2_MainBoost(p);
    else DF_MAGIC2_Main(p);
  }
  // Copied after the motion, so the drawing half holds this step's key colours.
  std::memcpy(p->colour_buf[sw], p->colour, sizeof p->colour);
  if (p->shake) DF_SHAKE_SetPos(p->shake, p->world[3]);
  texture_animation(p);
  point_light(p);
  if (d->after_life && !((p->flags & MAGIC2_F_BOOST) && p->age == 0)) {
    // A gap of 4 leaves afterimages at ages 0, 4, 8 and so on; a gap of 0 leaves one at age 0
    // alone.
    const int t = d->after_gap ? p->age % d->after_gap : p->age;
    if (t == 0) afterimage(p);
  }
  scroll(&p->scroll[0], d->scroll_u);
  scroll(&p->scroll[1], d->scroll_v);
}

// Setting the count to zero is enough: the old addresses stay in the array but are not compared.
void Magic2_ResetLog() { s_logged_n = 0; }
