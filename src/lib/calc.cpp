/*
 * Wraps angles, converts between directions and pitch-yaw pairs, clamps and steps values,
 * interpolates motion keys, grades comparisons and draws random numbers. Sums, differences and
 * go_angf results end in calc_wrap_angle, which chains wrap_down and wrap_up; go_angf first brings
 * its inputs to one positive turn with reduce_turn. The table-based directions share
 * dir_from_table. Apart from constant tables, the routines work only on their arguments and the
 * ps2_rand state, so adding or reordering draws shifts the random results that follow.
 */
#include "src/lib/calc.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "lib/libc/libc.h"
#include "lib/m/ps2math.h"
#include "lib/tqmath/tqmath.h"
#include "lib/vu0/vu0.h"
#include "src/lib/mathtbl.h"

namespace {

// From 2^27 on, x - 2pi rounds back to x: the wrap loops would never end there.
constexpr float kLoopLimit = 134217728.0f;

// The wrap loops "while a > pi: a -= 2pi" and "while a < -pi: a += 2pi" give their plain results
// for finite a below kLoopLimit. From 16 on (where 2pi is never a rounding tie on the grid of a),
// every step that stays inside a's binade moves a by the same multiple d of that grid, so those
// steps are taken at once; bulk_steps gives their sum for the magnitude m (0 below 16).
double bulk_steps(float m) {
  if (m < 16.0f) return 0.0;
  int e;
  std::frexp(m, &e);
  const double low = std::ldexp(1.0, e - 1);  // the binade [low, 2 low) of m
  const double ulp = std::ldexp(1.0, e - 24);
  const double d = std::round(double(CALC_2PI) / ulp) * ulp;
  // The final -1 keeps a step in reserve so the jump stays inside the binade. For m = 100, low is
  // 64 and (100 - 64 - 6.28) / 6.28 is about 4.7, so k = 3 and about 18.85 is taken off at once.
  const double k = std::floor((double(m) - low - double(CALC_2PI)) / d) - 1.0;
  return k > 0.0 ? k * d : 0.0;
}

float wrap_down(float a) {
  // A NaN fails the comparison, so it leaves the loop unchanged.
  while (a > CALC_PI) {
    a = static_cast<float>(double(a) - bulk_steps(a));  // exact: stays on a's grid
    a = a - CALC_2PI;
  }
  return a;
}

float wrap_up(float a) {
  while (a < -CALC_PI) {
    a = static_cast<float>(double(a) + bulk_steps(-a));
    a = a + CALC_2PI;
  }
  return a;
}

// [0, 2pi) reduction of go_angf: a - 2pi * trunc(a / 2pi), then one turn up or down.
float reduce_turn(float a) {
  float r = a - CALC_2PI * static_cast<float>(vu0_ftoi(a / CALC_2PI));
  if (r < 0.0f) r = r + CALC_2PI;
  if (r >= CALC_2PI) r = r - CALC_2PI;
  return r;
}

float sq_len_xz(const float* v) { return v[0] * v[0] + v[2] * v[2]; }
float len3(const float* v) { return std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]); }

void dir_from_table(float* out, float yaw, float pitch, float ysign) {
  const int iy = calc_table_step(yaw), ip = calc_table_step(pitch);
  // The cosine is the sine a quarter turn later. That index is not masked again, so Sintable must
  // extend a quarter turn past its full cycle.
  const float sy = Sintable[iy], cy = Sintable[iy + SINTABLE_STEPS / 4];
  const float sp = Sintable[ip], cp = Sintable[ip + SINTABLE_STEPS / 4];
  out[0] = sy * cp;
  out[1] = ysign * sp;
  out[2] = cp * cy;
  out[3] = 1.0f;
}

// Frame differences wrap as the console's 32-bit subtraction does.
float frame_diff(int32_t a, int32_t b) {
  return static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)));
}

// Random offset of angrand: one of 21 evenly spaced values from -r to +r, then the base.
float rand_offset(float r, float base) {
  // 344064 is 21 * 16384, so the shift leaves 0 to 20 and n runs from -10 to 10. With n = 5 and r
  // = 0.2 the offset is 0.1.
  const int n = ((ps2_rand() % 344064) >> 14) - 10;
  return static_cast<float>(n) * r / 10.0f + base;
}

}  // namespace

float calc_wrap_angle(float a) {
  if (std::isinf(a)) return std::numeric_limits<float>::quiet_NaN();
  if (std::fabs(a) >= kLoopLimit) a = std::fmod(a, CALC_2PI);
  return wrap_up(wrap_down(a));
}

float calc_wrap_turn(float a) {
  if (!std::isfinite(a)) return a;
  // Up to 64 pi the loops below need at most about 32 turns, and near angles keep the rounding of
  // repeated subtraction.
  if (std::fabs(a) > 64.0f * CALC_PI) a = std::fmod(a, CALC_2PI);
  while (a > CALC_PI) a -= CALC_2PI;
  while (a <= -CALC_PI) a += CALC_2PI;
  return a;
}

// The mask also wraps negative steps: pi/2 gives 1024, and -pi/2 gives -1024, which becomes 3072.
int calc_table_step(float a) { return vu0_ftoi(a * 4096.0f / CALC_2PI) & 0xFFF; }

float add_angf(float a, float b) { return calc_wrap_angle(a + b); }
float Add_Angle(float a, float b) { return calc_wrap_angle(a + b); }
float sub_angf(float a, float b) { return calc_wrap_angle(a - b); }
// No wrap follows: an input within [-pi, pi] stays in that range, and 0 gives pi.
float inverse_angf(float a) { return a > 0.0f ? a - CALC_PI : a + CALC_PI; }

// Moves current toward target by step along the shorter way round, landing exactly on target once
// step covers the gap. From 0.1 to 6.2 by 0.15, diff is 6.1, so it goes down to -0.05, becomes
// 6.233 and wraps back to -0.05.
float go_angf(float current, float target, float step) {
  const float cur = reduce_turn(current), tgt = reduce_turn(target), spd = reduce_turn(step);
  // The step has been reduced to one positive turn as well, so a small negative step becomes
  // nearly 2pi and reaches the target at once.
  if (cur == tgt || spd >= CALC_PI) return calc_wrap_angle(tgt);
  const float diff = tgt - cur;
  float next;
  if (diff <= 0.0f && diff < -CALC_PI) {  // the short way goes up through 2pi
    if (spd >= diff + CALC_2PI) return calc_wrap_angle(tgt);
    next = cur + spd;
    if (next >= CALC_2PI) next = next - CALC_2PI;
  } else if (diff <= 0.0f) {
    if (!(diff < -spd)) return calc_wrap_angle(tgt);
    next = cur - spd;
  } else if (diff <= CALC_PI) {
    if (spd >= diff) return calc_wrap_angle(tgt);
    next = cur + spd;
  } else {  // the short way goes down through 0
    if (spd >= CALC_2PI - diff) return calc_wrap_angle(tgt);
    next = cur - spd;
    if (next < 0.0f) next = next + CALC_2PI;
  }
  return calc_wrap_angle(next);
}

// The yaw points from q toward p.
float DF_CALC_GetAngY(const float* p, const float* q) { return ps2_atan2f(p[0] - q[0], p[2] - q[2]); }

void angrand(float* out, const float* base, float r1, float r2) {
  out[0] = rand_offset(r1, base[0]);
  out[1] = rand_offset(r2, base[1]);
}

void vec2ang(float* out, const float* v) {
  // The components are read before out is written, so out and v may be the same array.
  const float x = v[0], y = v[1], z = v[2];
  const float h = std::sqrt(x * x + z * z);
  float pitch;
  // A vertical vector has no horizontal length to divide by, so its pitch is set directly:
  // straight down is +pi/2, straight up -pi/2.
  if (h != 0.0f) pitch = ps2_atanf(vu0_fdiv(-y, h));
  else if (y < 0.0f) pitch = CALC_HALF_PI;
  else if (y > 0.0f) pitch = -CALC_HALF_PI;
  else pitch = 0.0f;
  const float yaw = ps2_atan2f(x, z);
  out[0] = pitch;
  out[1] = yaw;
  out[2] = 0.0f;
  out[3] = 0.0f;
}

void DF_CALC_Vector2Angle(float* out, const float* v) {
  const float pitch = ps2_atan2f(-v[1], std::sqrt(sq_len_xz(v)));
  const float yaw = ps2_atan2f(v[0], v[2]);
  out[0] = pitch;
  out[1] = yaw;
}

void ang2vec(float* out, float yaw, float pitch) {
  const float sy = tqmath_SinVU0(yaw), cy = tqmath_CosVU0(yaw);
  const float sp = tqmath_SinVU0(pitch), cp = tqmath_CosVU0(pitch);
  out[0] = sy * cp;
  out[1] = -sp;
  out[2] = cp * cy;
  out[3] = 1.0f;
}

// Looks the angles up in steps of 1/4096 turn, so nearby angles can give the same direction.
void ang2vec2(float* out, float yaw, float pitch) { dir_from_table(out, yaw, pitch, -1.0f); }

void DF_CALC_Angle2Vector(float* out, const float* pair) {
  const float pitch = pair[0], yaw = pair[1];
  dir_from_table(out, yaw, pitch, 1.0f);
}

void MatrixZtoAng(float* out, const float m[4][4]) {
  const float* z = m[2];
  const float pitch = ps2_atan2f(-z[1], std::sqrt(sq_len_xz(z)));
  // Both horizontal components are negated, so the yaw is half a turn from that of the row itself,
  // while the pitch uses the row as it stands.
  const float yaw = ps2_atan2f(-z[0], -z[2]);
  out[0] = pitch;
  out[1] = yaw;
  out[2] = 0.0f;
  out[3] = 1.0f;
}

int VectorClipXYang(float* out, const float* v, float xmin, float xmax, float ymin, float ymax) {
  float pitch = ps2_atan2f(-v[1], std::sqrt(sq_len_xz(v)));
  float yaw = ps2_atan2f(v[0], v[2]);
  // Inside the limits out is left untouched, so the caller must keep using v when 0 is returned.
  // The x limits apply to pitch and the y limits to yaw; yaw is compared unwrapped, so a range
  // cannot span the pi seam.
  if (xmin <= pitch && pitch <= xmax && ymin <= yaw && yaw <= ymax) return 0;
  if (pitch < xmin) pitch = xmin;
  if (pitch > xmax) pitch = xmax;
  if (yaw < ymin) yaw = ymin;
  if (yaw > ymax) yaw = ymax;
  const float len = len3(v);
  float m[4][4];
  sceVu0UnitMatrix(m);
  sceVu0RotMatrixX(m, m, pitch);
  sceVu0RotMatrixY(m, m, yaw);
  // The Z row of the rotation is the clamped direction; scaling by len restores the length of v.
  out[0] = m[2][0] * len;
  out[1] = m[2][1] * len;
  out[2] = m[2][2] * len;
  out[3] = m[2][3];
  return 1;
}

float DF_CALC_GetDist(const float* p, const float* q) {
  const float d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
  return len3(d);
}

float DF_CALC_GetDist_xz(const float* p, const float* q) {
  const float dx = p[0] - q[0], dz = p[2] - q[2];
  return std::sqrt(dx * dx + dz * dz);
}

void vector_limit_zx(float* v, float limit) {
  const float len = std::sqrt(sq_len_xz(v));
  if (len > limit) {
    // The vertical part is kept: (3, y, 4) with limit 2.5 gives k = 0.5 and (1.5, y, 2).
    const float k = vu0_fdiv(limit, len);
    v[0] = v[0] * k;
    v[2] = v[2] * k;
  }
}

int trace_spd(float* p, const float* target, float speed) {
  const float d = DF_CALC_GetDist(p, target);
  if (d <= speed) {
    std::memmove(p, target, 4 * sizeof(float));
    return 1;
  }
  const float rest = d - speed;
  // The new point is measured back from the target: at distance 10 with speed 3, rest is 7 and
  // 7/10 of the offset remains.
  for (int i = 0; i < 3; ++i) p[i] = target[i] + vu0_fdiv((p[i] - target[i]) * rest, d);
  p[3] = target[3];
  return 0;
}

void norm_interpolate(float* v, const float* target, float rate) {
  for (int i = 0; i < 3; ++i) v[i] = v[i] + (target[i] - v[i]) * rate;
  v[3] = 0.0f;
  sceVu0Normalize(v, v);
}

// The result names the limit that was crossed; landing exactly on a limit returns 0.
int AddF_minmax(float* p, float add, float min, float max) {
  const float v = *p + add;
  if (v < min) {
    *p = min;
    return -1;
  }
  if (v > max) {
    *p = max;
    return 1;
  }
  *p = v;
  return 0;
}

// Reports a crossed minimum as 1, where AddF_minmax reports -1.
int AddF_min(float* p, float add, float min) {
  const float v = *p + add;
  *p = v < min ? min : v;
  return v < min ? 1 : 0;
}

int AddF_max(float* p, float add, float max) {
  const float v = *p + add;
  *p = v > max ? max : v;
  return v > max ? 1 : 0;
}

float* DF_CALC_MotionStep(float* out, const MotionKeySt* key, int frame) {
  const MotionKeySt* next = key->next;
  // Outside this key's segment its own value is held, even past the next key, so the caller must
  // pass the key that covers frame. This path copies four floats; the interpolated ones leave
  // out[3] alone.
  if (!next || frame < key->frame || frame >= next->frame) {
    std::memmove(out, key->value, 4 * sizeof(float));
    return out;
  }
  const float span = frame_diff(next->frame, key->frame);
  const float f = vu0_fdiv(frame_diff(frame, key->frame), span);
  // The linear bits of a segment belong to the key that ends it.
  const uint32_t lin = next->linear;
  if ((lin & 7u) == 7u) {
    for (int i = 0; i < 3; ++i) out[i] = key->value[i] + (next->value[i] - key->value[i]) * f;
    return out;
  }
  const float f2 = f * f, f3 = f2 * f;
  // Hermite weights: at f = 0.5, h00 and h01 are 0.5, h10 is 0.125 and h11 is -0.125.
  const float h01 = 3.0f * f2 - 2.0f * f3;
  const float h00 = 1.0f - h01;
  const float h10 = f3 - 2.0f * f2 + f;
  const float h11 = f3 - f2;
  // Tangent shapes: out of the key from its t, c, b; into next from next's.
  const float e = (1.0f - key->b) * (1.0f - key->c) * (1.0f - key->t);
  const float l = (1.0f + key->c) * (1.0f - key->t) * (1.0f + key->b);
  const float cn = (1.0f + next->c) * (1.0f - next->t) * (1.0f - next->b);
  const float mn = (1.0f - next->c) * (1.0f - next->t) * (1.0f + next->b);
  const MotionKeySt* prev = key->prev;
  const MotionKeySt* after = next->next;
  // The tangent sums are scaled by the span first, then divided by the wider frame gap.
  const float prev_gap = prev ? frame_diff(next->frame, prev->frame) : 0.0f;
  const float after_gap = after ? frame_diff(after->frame, key->frame) : 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float p0 = key->value[i], p1 = next->value[i];
    if (lin & (1u << i)) {
      out[i] = p0 + (p1 - p0) * f;
      continue;
    }
    const float d = p1 - p0;
    // With t, c and b at 0 this is the slope across both neighbours, scaled to the segment. Values
    // 0, 10, 50 at frames 0, 10, 30 give (40 + 10) * 20 / 30 = 33.3; without a previous key it is
    // d = 40.
    const float t0 = prev ? vu0_fdiv((e * d + (p0 - prev->value[i]) * l) * span, prev_gap) : d * (l + e) / 2.0f;
    const float t1 = after ? vu0_fdiv((d * mn + (after->value[i] - p1) * cn) * span, after_gap) : d * (mn + cn) / 2.0f;
    out[i] = t1 * h11 + (p0 * h00 + p1 * h01 + t0 * h10);
  }
  return out;
}

// Grades from 0 to 1 stay in that range: 0.5 and 0.5 give 0.75.
float fz_add(float a, float b) { return a + b - a * b; }
// Pulls a grade halfway toward 0.5, so 0 becomes 0.25 and 1 becomes 0.75.
float fz_half(float x) { return (x - 0.5f) * 0.5f + 0.5f; }

float fz_equal(float a, float b, float tolerance) {
  const float t = std::fabs(tolerance), d = std::fabs(a - b);
  if (d > t) return 0.0f;
  return 1.0f - vu0_fdiv(d, t);
}

float fz_small(float a, float b, float tolerance) {
  const float t = std::fabs(tolerance);
  if (a > b + t) return 0.0f;
  if (a < b - t) return 1.0f;
  // The grade falls linearly across the band and is 0.5 at a = b. For b = 10 and tolerance 2, a =
  // 9 gives 1 - 1/4 = 0.75.
  return 1.0f - vu0_fdiv(a - (b - t), 2.0f * t);
}

float fz_large(float a, float b, float tolerance) {
  const float t = std::fabs(tolerance);
  if (a > b + t) return 1.0f;
  if (a < b - t) return 0.0f;
  return vu0_fdiv(a - (b - t), 2.0f * t);
}

// The factor is 2^-24, so 24 random bits give a value from 0 up to but not including 1.
float randf() { return static_cast<float>(ps2_rand() & 0xFFFFFF) * 5.96046448e-8f; }

void randperm(int* a, int n) {
  for (int i = 0; i < n; ++i) a[i] = i + 1;
  for (int k = n; k >= 2; --k) {
    // Because randf stays below 1, j is in 0 to k - 1 and may pick the last slot itself, leaving
    // it in place. Each pass fixes slot k - 1, so the values 1 to n are only swapped, never lost.
    const int j = vu0_ftoi(static_cast<float>(k) * randf());
    const int t = a[k - 1];
    a[k - 1] = a[j];
    a[j] = t;
  }
}

void random_region_fv(float* out, const float* p, const float* q) {
  for (int i = 0; i < 3; ++i) {
    // Dividing by 65535 makes both ends reachable, and each axis takes its own draw, so the point
    // fills the box between p and q.
    const float f = static_cast<float>(ps2_rand() & 0xFFFF) / 65535.0f;
    out[i] = p[i] + (q[i] - p[i]) * f;
  }
  out[3] = 1.0f;
}
