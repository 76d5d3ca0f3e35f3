/*
 * Keeps a following camera's eye clear of obstacles and tests whether a box can appear in the
 * current view. The eye is corrected in place by four steps (line, sphere, nearest character,
 * target), each starting from the previous result, so the distance to the target has the last
 * word. The box test reads CAMERA_MATRIX1 and therefore answers for the camera computed last.
 */
#include "src/camera/camcoll.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "src/camera/cam.h"
#include "src/collision/hitbox.h"
#include "src/collision/hitgeo.h"
#include "src/collision/hitwork.h"
#include "src/gfx/model.h"
#include "src/stage/stage.h"

namespace {

constexpr float EYE_SURFACE = 5.0f;      // sphere kept clear around the eye
constexpr float EYE_LINE_SLACK = 6.0f;   // the line of sight reaches this far past the eye
constexpr float EYE_HIT_GAP = 0.1f;
constexpr float EYE_CHR_GAP = 7.0f;
constexpr float EYE_TARGET_GAP = 6.5f;

// Moves p horizontally to distance r from the axis point c (a fixed +z when p lies on it).
void push_horizontal(float* p, const float* c, float d2, float r) {
  float dx = 0.0f, dz = 1.0f;
  if (d2 > 0.0f) {
    const float d = std::sqrt(d2);
    dx = (p[0] - c[0]) / d;
    dz = (p[2] - c[2]) / d;
  }
  p[0] = c[0] + dx * r;
  p[2] = c[2] + dz * r;
}

void to_view(float* out, const float* p) {
  const float(*m)[4] = CAMERA_MATRIX1;
  for (int c = 0; c < 3; ++c) out[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
}

}  // namespace

void __cam_SetCollPos(float* eye, const float* target) {
  float d[4], u[4];
  SubVector(d, eye, target);
  const float len = std::sqrt(Dist2Vector(d));
  // When eye and target coincide, d is zero and stays zero under any finite scale, so no division
  // by zero occurs.
  ScaleVector(u, d, len == 0.0f ? FLT_MAX : 1.0f / len);
  u[3] = 0.0f;
  if (HitBoxHitProcLine(target, u, len + EYE_LINE_SLACK, 0, 1)) {
    const float along = hit_work().length - EYE_HIT_GAP;
    eye[0] = target[0] + u[0] * along;
    eye[1] = target[1] + u[1] * along;
    eye[2] = target[2] + u[2] * along;
    eye[3] = target[3];
  }
  float c[4];
  // The sphere's centre lies 5 units back towards the target, which puts the eye on its surface.
  // An overlap pushes the eye away from the hit position: with b = 3, v is scaled by 2/3 to length
  // 2.
  c[0] = eye[0] - u[0] * EYE_SURFACE;
  c[1] = eye[1] - u[1] * EYE_SURFACE;
  c[2] = eye[2] - u[2] * EYE_SURFACE;
  c[3] = eye[3];
  if (HitBoxHitProcSphere(c, EYE_SURFACE, 0, 1)) {
    float v[4];
    SubVector(v, c, hit_work().pos);
    const float b = std::sqrt(Dist2Vector(v));
    if (EYE_SURFACE - b > 0.0f) {
      ScaleVector(v, v, hit_div(EYE_SURFACE - b, b));
      AddVector(eye, eye, v);
    }
  }
  const int chrs = Chr ? Stage_GetChrModelNum() : 0;
  const StModel* near = nullptr;
  float best = 100000000.0f;
  for (int i = 0; i < chrs; ++i) {
    const StModel& m = Chr[i];
    if (m.disp_flags & MODEL_DISP_HIDDEN) continue;
    // Up is towards smaller y, so a character spans pos[1] - height to pos[1].
    if (!(eye[1] < m.pos[1] && eye[1] > m.pos[1] - m.height)) continue;
    const float dx = eye[0] - m.pos[0], dz = eye[2] - m.pos[2];
    const float d2 = dx * dx + dz * dz;
    if (d2 < best) {
      best = d2;
      near = &m;
    }
  }
  // Only the nearest character pushes; a radius of 3 keeps the eye 10 units from its axis.
  const float r = (near ? near->radius : 0.0f) + EYE_CHR_GAP;
  if (near && best < r * r) push_horizontal(eye, near->pos, best, r);
  const float tx = eye[0] - target[0], tz = eye[2] - target[2];
  const float t2 = tx * tx + tz * tz;
  if (t2 < EYE_TARGET_GAP * EYE_TARGET_GAP) push_horizontal(eye, target, t2, EYE_TARGET_GAP);
}

int CamFunc_RegionSightInOut(const float* a, const float* b) {
  // The corners live in the work area's triangle slots.
  float(*corner)[4] = reinterpret_cast<float(*)[4]>(g_ps2_spr + 0x80);
  // The bits of i choose a or b per axis, so the two may be given in either order: i = 5 takes x
  // and z from a and y from b.
  for (int i = 0; i < 8; ++i) {
    corner[i][0] = (i & 1) ? a[0] : b[0];
    corner[i][1] = (i & 2) ? a[1] : b[1];
    corner[i][2] = (i & 4) ? a[2] : b[2];
    corner[i][3] = 1.0f;
  }
  const float mid[3] = {(a[0] + b[0]) * 0.5f, (a[1] + b[1]) * 0.5f, (a[2] + b[2]) * 0.5f};
  float cv[3];
  to_view(cv, mid);
  float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  for (int i = 0; i < 8; ++i) {
    float v[3];
    to_view(v, corner[i]);
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::fmin(lo[k], v[k]);
      hi[k] = std::fmax(hi[k], v[k]);
    }
  }
  const float ex = (hi[0] - lo[0]) * 0.5f, ey = (hi[1] - lo[1]) * 0.5f, ez = (hi[2] - lo[2]) * 0.5f;
  float fx, fy;
  Sight_GetVFCFactor(&fx, &fy);
  // The whole box lies behind the eye.
  if (-ez > cv[2]) return 0;
  // With fx = 0.5, depth 20 and half-width 3, a centre up to 13 units sideways passes.
  const float sx = fx * cv[2] + ex, sy = fy * cv[2] + ey;
  return sx * sx >= cv[0] * cv[0] && sy * sy >= cv[1] * cv[1];
}
