/*
 * Tests an upright cylinder or a segment against the mech models and then the stage characters. A
 * query loads its shape into the shared work area, then walks the characters with a callback that
 * filters them and calls one primitive. The primitive's output has to be read back before the next
 * character overwrites it. The push and nearest-hit queries also record the model they hit, while
 * the yes-or-no query stops at its first hit.
 */
#include "src/collision/hitchr.h"

#include <cmath>
#include <cstring>

#include "src/collision/hit.h"
#include "src/collision/hitfunc.h"
#include "src/collision/hitgeo.h"
#include "src/collision/hitwork.h"
#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/stage/stage.h"

namespace {

constexpr int ADD_VECTORS = 8;
float s_AddVec[ADD_VECTORS][4];
int s_NowAddNum;

// A character without placement data is not excluded.
bool chr_excluded(const StModel* m) {
  const auto* p = static_cast<const uint8_t*>(m->placement.get());
  return p && (p[ARRAY_HIT_EXCLUDE] & 4);
}

int mech_count() { return NowPlayerNum < 0 ? 0 : NowPlayerNum > HIT_MECH_MODELS ? HIT_MECH_MODELS : NowPlayerNum; }
int chr_count() { return Chr ? Stage_GetChrModelNum() : 0; }

// Every mech model, then every stage character, in order; fn returns false to stop.
template <class F>
void each_character(F&& fn) {
  for (int i = 0; i < mech_count(); ++i)
    if (!fn(&MyRK[i], true)) return;
  for (int i = 0; i < chr_count(); ++i)
    if (!fn(&Chr[i], false)) return;
}

}  // namespace

int HitChrHitProcChr(StModel* own, const float* foot, float height, float radius, float* out) {
  HitWorkUse use("HitChrHitProcChr");
  HitWorkSt& w = hit_work();
  s_NowAddNum = 0;
  CopyVector(w.query, foot);
  w.query3[0] = height;
  w.query3[1] = radius;
  int result = 0;
  each_character([&](StModel* m, bool mech) {
    if (m->disp_flags & (MODEL_DISP_NO_HIT | MODEL_DISP_NO_CHRHIT) || m == own) return true;
    if (!mech && chr_excluded(m)) return true;
    if (!HitFuncCylinderCylinderSPR(m->pos, m->height, m->radius)) return true;
    result = 1;
    // Pushes past the eighth are left out of the mean, but those characters still count as hits
    // and still replace the recorded model.
    if (s_NowAddNum < ADD_VECTORS) std::memcpy(s_AddVec[s_NowAddNum++], w.pos, 16);
    HitFuncSetHitMdl(m);
    return true;
  });
  if (!result) return 0;
  float sum[3] = {0, 0, 0}, hi = 0.0f, lo = 0.0f;
  for (int i = 0; i < s_NowAddNum; ++i) {
    for (int k = 0; k < 3; ++k) sum[k] += s_AddVec[i][k];
    hi = std::fmax(hi, s_AddVec[i][1]);
    lo = std::fmin(lo, s_AddVec[i][1]);
  }
  const float n = static_cast<float>(s_NowAddNum);
  SetVector(out, sum[0] / n, sum[1] / n, sum[2] / n, 1.0f);
  // Height does not use the mean: the strongest downward push and the strongest upward one are
  // added, so y pushes of 2, -3 and -5 give 2 - 5 = -3.
  out[1] = hi + lo;
  return 1;
}

int HitChrHitProcLine(const float* start, const float* dir, float length, uint32_t kind_mask, uint16_t owner) {
  HitWorkUse use("HitChrHitProcLine");
  HitWorkSt& w = hit_work();
  CopyVector(w.query, start);
  CopyVector(w.query3, dir);
  w.length = length;
  ScaleVector(w.query2, dir, length);
  int result = 0;
  each_character([&](StModel* m, bool mech) {
    if (m->disp_flags & MODEL_DISP_NO_HIT) return true;
    if (!mech && chr_excluded(m)) return true;
    if ((m->kind & kind_mask) && m->owner == owner) return true;  // the shooter
    if (!HitFuncLineCylinderSPR(m->pos, m->height, m->radius)) return true;
    const float t = w.rate;
    // Cutting the segment back to the hit lets a later character hit only at or before this point,
    // so the last one recorded is the nearest. A length of 100 with rates 0.5 and then 0.4 becomes
    // 50, then 20.
    ScaleVector(w.query2, w.query2, t);
    w.length *= t;
    HitFuncSetHitMdl(m);
    result = 1;
    return true;
  });
  if (result) {
    AddVector(w.pos, w.query, w.query2);
    w.pos[3] = start[3];
  }
  // The last primitive called may have cleared the flag after an earlier character was hit.
  w.hit = result;
  return result;
}

int HitChrIsHitLineChr(const float* from, const float* to, uint16_t owner, uint16_t team_mask) {
  HitWorkUse use("HitChrIsHitLineChr");
  HitWorkSt& w = hit_work();
  CopyVector(w.query, from);
  SubVector(w.query2, to, from);
  w.query2[3] = to[3];
  w.length = std::sqrt(Dist2Vector(w.query2));
  // When both points coincide, hit_div gives FLT_MAX rather than infinity, so the zero vector
  // scales to zero and not to NaN.
  ScaleVector(w.query3, w.query2, hit_div(1.0f, w.length));
  w.query3[3] = 0.0f;
  int result = 0;
  each_character([&](StModel* m, bool mech) {
    if ((m->disp_flags & MODEL_DISP_NO_HIT) || (m->team & team_mask)) return true;
    if (mech) {
      result = HitFuncLineCylinderCheckSPR(m->pos, m->height, m->radius);
    } else {
      if (chr_excluded(m) || m->owner == owner) return true;
      result = HitFuncLineCylinderSPR(m->pos, m->height, m->radius);
    }
    return !result;
  });
  return result;
}
