/*
 * Stores the frustum slopes together with the square roots derived from them, so the four globals
 * change as one set, and looks for the interactive model ahead of a mech by probing a point in
 * front of its body.
 */
#include "src/stage/sight.h"

#include <cmath>

#include "lib/vu0/vu0.h"
#include "src/collision/hitbox.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/rk/rkctrl.h"

float sight_aax, sight_aay, sight_bbx, sight_bby;

namespace {
constexpr float PI = 3.14159265f;
constexpr float AHEAD = 10.0f;
constexpr float AHEAD_LIMIT2 = 225.0f;
}  // namespace

void DF_SIGHT_SetVFCFactor(float x, float y) {
  sight_aax = x;
  sight_aay = y;
  sight_bbx = std::sqrt(x * x + 1.0f);
  sight_bby = std::sqrt(y * y + 1.0f);
}

float Sight_GetVFCFactor(float* x, float* y) {
  if (x) *x = sight_aax;
  if (y) *y = sight_aay;
  return sight_aax;
}

void DF_SIGHT_SightHitProc(int n) {
  RkPlayerSt* mech = RkCtrl_GetPlayer(n);
  if (!mech) return;
  StModel* body = mech->body.get();
  // Without a body there is no point to probe from, so an earlier find is cleared instead of
  // staying behind.
  if (!body) {
    mech->object_ahead = nullptr;
    return;
  }
  const float h = sub_angf(PI, body->rot[1]);
  float m[4][4];
  sceVu0UnitMatrix(m);
  sceVu0RotMatrixY(m, m, -h);
  const float probe[4] = {body->pos[0] + m[2][0] * AHEAD, body->pos[1] + m[2][1] * AHEAD,
                          body->pos[2] + m[2][2] * AHEAD, 1.0f};
  StModel* ahead = nullptr;
  HitBoxGetNearSightModel(&ahead, mech, probe, AHEAD_LIMIT2);
  mech->object_ahead = ahead;
}
