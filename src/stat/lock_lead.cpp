// The lead (deflection) point: where to aim so that a shell meets a moving target.
#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/tqmath/tqmath.h"
#include "lib/vu0/vu0.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/sfx/spell_prog.h"
#include "src/stat/lock.h"

namespace {
constexpr float LARGEST = 3.40282347e38f;  // 0x7F7FFFFF

float len3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
float len3sq(const float* v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

// (pitch, yaw) of the aim point seen from the shooter.
void aim_angles(float* angles, const float* aim, const float* shooter) {
  if (!angles) return;
  const float d[4] = {aim[0] - shooter[0], aim[1] - shooter[1], aim[2] - shooter[2], aim[3]};
  float out[4];
  vec2ang(out, d);
  angles[0] = out[0];
  angles[1] = out[1];
}
}  // namespace

void DF_get_deflection(float* out, float* angles, const float* target, const float* velocity, const float* shooter,
                       float speed, uint32_t n) {
  float aim[4];
  std::memcpy(aim, target, sizeof aim);
  // A shell speed of 0 makes the flight time the largest float: the aim point saturates far along
  // the target's velocity, as with the console's floats, instead of turning infinite (and the
  // direction to it NaN).
  for (uint32_t i = 0; i < n; ++i) {
    float d[3];
    for (int k = 0; k < 3; ++k) d[k] = spell_sat(aim[k] - shooter[k]);
    const float t = spell_sat(vu0_fdiv(spell_len3(d), speed));
    for (int k = 0; k < 3; ++k) aim[k] = spell_sat(target[k] + spell_sat(velocity[k] * t));
  }
  std::memcpy(out, aim, sizeof aim);
  aim_angles(angles, aim, shooter);
}

void DF_get_deflection_db(float* out, float* angles, const float (*P)[4], const float* H, int n, const float* shooter,
                          float speed, int noise, const StModel* target) {
  // An empty history still makes the noise draw and aims at the newest entry, so that callers
  // read a defined point and the random sequence does not depend on the history length.
  if (n < 0) n = 0;
  if (n > LEAD_DB_ENTRIES) n = LEAD_DB_ENTRIES;
  // 1. Each step in the frame of the heading the target had before it: a step straight along
  // that heading has local yaw 0, so a turning target is followed along its curve.
  float A[LEAD_DB_ENTRIES][3] = {}, B[LEAD_DB_ENTRIES][3] = {};
  float W[LEAD_DB_ENTRIES] = {}, U[LEAD_DB_ENTRIES] = {};
  for (int i = 0; i + 1 < n; ++i) {
    const float dx = P[i][0] - P[i + 1][0], dy = P[i][1] - P[i + 1][1], dz = P[i][2] - P[i + 1][2];
    const float c = tqmath_CosVU0(H[i + 1]), s = tqmath_SinVU0(H[i + 1]);
    A[i][0] = c * dx - s * dz;
    A[i][1] = dy;
    A[i][2] = s * dx + c * dz;
    // A heading that crosses +-pi turns by a small step, not by nearly a whole turn.
    W[i] = calc_wrap_turn(H[i] - H[i + 1]);
    if (i >= 1) {
      for (int j = 0; j < 3; ++j) B[i - 1][j] = A[i - 1][j] - A[i][j];
      U[i - 1] = W[i - 1] - W[i];
    }
  }
  // 2. Single-frame spikes.
  if (n >= 4)
    for (int i = 1; i <= n - 3; ++i)
      for (int j = 0; j < 3; ++j)
        if ((B[i][j] - B[i + 1][j]) * (B[i - 1][j] - B[i][j]) < -0.01f) {
          B[i][j] = (B[i - 1][j] + B[i + 1][j]) / 2.0f;
          A[i][j] = (A[i - 1][j] + A[i + 1][j]) / 2.0f;
        }
  // 3. Mean step and turn.
  float V[3] = {0, 0, 0}, w = 0.0f;
  if (n >= 2) {
    const int m = n - 1 < 4 ? n - 1 : 4;
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < 3; ++j) V[j] += A[i][j];
      w += W[i];
    }
    for (int j = 0; j < 3; ++j) V[j] /= float(m);
    w /= float(m);
  }
  // 4. Mean change.
  float G[3] = {0, 0, 0}, g = 0.0f;
  if (n >= 3) {
    const int m = n >= 6 ? 4 : n - 2;
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < 3; ++j) G[j] += B[i][j];
      g += U[i];
    }
    for (int j = 0; j < 3; ++j) G[j] /= float(m);
    g /= float(m);
  }
  // 5. Limits.
  float vmax2 = 0.0f, wmax = 0.0f;
  for (int i = 0; i <= n - 3; ++i) {
    const float a2 = len3sq(A[i]);
    if (a2 > vmax2) vmax2 = a2;
    const float aw = std::fabs(W[i]);
    if (aw > wmax) wmax = aw;
  }
  float vmax = std::sqrt(vmax2);
  // 6. Targets that keep reversing are damped.
  if (n >= 3)
    for (int j = 0; j < 3; ++j) {
      int r = 0;
      for (int i = 0; i <= n - 3; ++i)
        if (A[i][j] * A[i + 1][j] < 0.0f) ++r;
      if (r > 0) {
        V[j] /= float(r);
        G[j] /= float(r * r);
      }
    }
  // 7. Noise: one draw.
  const float q = float(ps2_rand());
  vmax = vmax * (1.0f - 0.1f * float(noise) * q / 2147483648.0f);
  // 8. Step target and shell until they are closest.
  float X[4];
  std::memcpy(X, P[0], sizeof X);
  float theta = H[0];
  float prev = LARGEST;
  for (int k = 0; k < LEAD_SEARCH_STEPS;) {
    const float c = tqmath_CosVU0(theta), s = tqmath_SinVU0(theta);
    X[0] += c * V[0] + s * V[2];
    X[1] += V[1];
    X[2] += -s * V[0] + c * V[2];
    for (int j = 0; j < 3; ++j) V[j] += G[j];
    const float v2 = len3sq(V);
    if (v2 > vmax2) {
      const float f = vu0_fdiv(vmax, std::sqrt(v2));
      for (float& e : V) e = e * f;
    }
    float D[3] = {X[0] - shooter[0], X[1] - shooter[1], X[2] - shooter[2]};
    const float dl = len3(D);
    const float reach = float(k) * speed;
    for (float& e : D) e = vu0_fdiv(e, dl) * reach;
    const float E[3] = {X[0] - (shooter[0] + D[0]), X[1] - (shooter[1] + D[1]), X[2] - (shooter[2] + D[2])};
    theta += w;
    w = w + g;
    if (w > wmax) w = wmax;
    if (w < -wmax) w = -wmax;
    const float err = len3sq(E);
    ++k;
    if (!(err < prev)) break;
    prev = err;
  }
  // 9. Not higher than the middle of the target's body.
  if (target) {
    const float cap = target->ref_height - target->height / 2.0f;
    if (X[1] > cap) X[1] = cap;
  }
  std::memcpy(out, X, sizeof X);
  aim_angles(angles, X, shooter);
}


void Lock_SetDeflectionDb(StWeaponLockManage* m, void* db) {
  if (m) m->lead_db = static_cast<StDeflectionDb*>(db);
}
