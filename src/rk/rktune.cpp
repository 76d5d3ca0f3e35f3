/*
 * Applies tuning points to the parameters of a mech's parts, and supplies separate helpers for
 * colour tables, model matrices and connection points. Each part's function passes its slots to
 * tune_slots, which turns points into units and a delta, then calls the part's own handler with
 * the slot's code. Handlers change the parameters in place, so tuning the same block twice adds
 * the effect twice and needs fresh values first. GRkTune_TuneAll runs the seven parts over one
 * array of points and combines their results. The helpers keep no state between calls.
 */
#include "src/rk/rktune.h"

#include <climits>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/gfx/model.h"
#include "src/lib/dfvu0.h"
#include "src/rk/rkwep.h"

namespace {

constexpr int kUnitDivisor = 28;  // units of one full step (ten points)

// Delta of one slot: step x units / 28, truncated, saturating at the int range.
int tune_delta(uint16_t step, int units) {
  // A step of 100 with 12 units gives 42.857, cut to 42. The limits below are tested while the
  // value is still a float, because converting one outside the int range is undefined.
  const float d = static_cast<float>(step) * static_cast<float>(units) / static_cast<float>(kUnitDivisor);
  if (d >= 2147483648.0f) return INT_MAX;
  if (d < -2147483648.0f) return INT_MIN;
  return static_cast<int>(d);
}

// Results below 1 become 0 and results above 65535 become 65535. The 64-bit input lets apply_int
// add any delta without overflow.
int64_t clamp_value(int64_t v) {
  if (v < 1) return 0;
  if (v > 65535) return 65535;
  return v;
}
void apply_int(int32_t* value, int delta, int sign) {
  *value = static_cast<int32_t>(clamp_value(int64_t(*value) + int64_t(sign) * delta));
}
void apply_float(float* value, int delta, int sign) {
  float v = *value + static_cast<float>(sign) * static_cast<float>(delta);
  // Matches the integer rule, so a fraction between 0 and 1 also drops to 0.
  if (v < 1.0f) v = 0.0f;
  if (v > 65535.0f) v = 65535.0f;
  *value = v;
}

// Walks the five slots; `apply` answers false for a code the part does not know.
template <class Apply>
int tune_slots(const RkTuneSlotSt* slots, const uint8_t* tune, Apply apply) {
  int ok = 1;
  for (int i = 0; i < RK_TUNE_SLOTS; ++i) {
    const int points = tune[i];
    // A slot without points is skipped before its code is looked at, so an unknown code there is
    // not reported.
    if (points == 0) continue;
    const int units = GRkTune_StepUnits(points);
    if (slots[i].code == 0) continue;
    // An unknown code marks the result as failed, but the slots after it are still applied.
    if (!apply(slots[i].code, slots[i].step, units, tune_delta(slots[i].step, units))) ok = 0;
  }
  return ok;
}

// The codes every body part (head, core, arms, legs) knows.
bool tune_body(RkPartBodySt* b, int code, int delta) {
  switch (code) {
    // Weight is an improvement when it falls, hence the sign of -1: 500 with a delta of 42 becomes
    // 458.
    case 1: apply_int(&b->c.weight, delta, -1); return true;
    case 2: apply_float(&b->cooling, delta, +1); return true;
    case 3: apply_int(&b->shell, delta, +1); return true;
    case 4: apply_int(&b->energy, delta, +1); return true;
    default: return false;
  }
}

}  // namespace

int GRkTune_StepUnits(int points) {
  int u = 0;
  // Points lose value in groups of three: the first three give 4 units each, the next three 3,
  // then 2. Ten points make 12 + 9 + 6 + 1 = 28, the divisor in tune_delta. Zero points give 0.
  for (int k = 1; k <= points; ++k) u += 4 - (k - 1) / 3;
  return u;
}

int GRkTune_TuneHead(RkParamHeadSt* p, const uint8_t* tune) {
  // The part's own code is tried first and the rest go to tune_body, whose false answer reaches
  // tune_slots as a failure. The core, arms and legs follow the same pattern.
  return tune_slots(p->tune, tune, [p](int code, uint16_t, int, int d) {
    if (code == 5) {
      apply_int(&p->ecm_resist, d, +1);
      return true;
    }
    return tune_body(&p->b, code, d);
  });
}

int GRkTune_TuneCore(RkParamCoreSt* p, const uint8_t* tune) {
  return tune_slots(p->tune, tune, [p](int code, uint16_t, int, int d) {
    if (code == 6) {
      apply_int(&p->arm_load, d, +1);
      return true;
    }
    return tune_body(&p->b, code, d);
  });
}

int GRkTune_TuneArm(RkParamArmsSt* p, const uint8_t* tune) {
  return tune_slots(p->tune, tune, [p](int code, uint16_t step, int units, int d) {
    // Works from step and units because the whole-number delta would lose the thousandths: a step
    // of 50 at 28 units lowers the speed value by 0.05.
    if (code == 7) {
      // The arms' speed value divides the arm speed rate, so lowering it is the improvement.
      float v = p->speed - static_cast<float>(step) * 0.001f * static_cast<float>(units) / float(kUnitDivisor);
      if (v > 65536.0f) v = 65536.0f;
      p->speed = v;
      return true;
    }
    if (code == 8) {
      apply_int(&p->value, d, +1);
      return true;
    }
    return tune_body(&p->b, code, d);
  });
}

int GRkTune_TuneLeg(RkParamLegsSt* p, const uint8_t* tune) {
  return tune_slots(p->tune, tune, [p](int code, uint16_t, int, int d) {
    if (code == 10) {
      apply_float(&p->thrust, d, +1);
      return true;
    }
    if (code == 17) {
      apply_int(&p->load, d, +1);
      return true;
    }
    return tune_body(&p->b, code, d);
  });
}

int GRkTune_TuneBooster(RkParamBoosterSt* p, const uint8_t* tune) {
  return tune_slots(p->tune, tune, [p](int code, uint16_t, int, int d) {
    // This handler does not use tune_body, so codes 2 to 4 fail here. The generator and radiator
    // do the same.
    switch (code) {
      case 1: apply_int(&p->c.weight, d, -1); return true;
      case 11: apply_float(&p->thrust, d, +1); return true;
      case 12: apply_float(&p->heat, d, -1); return true;
      default: return false;
    }
  });
}

int GRkTune_TuneGenerator(RkParamGeneratorSt* p, const uint8_t* tune) {
  return tune_slots(p->tune, tune, [p](int code, uint16_t, int, int d) {
    switch (code) {
      case 1: apply_int(&p->c.weight, d, -1); return true;
      case 13: apply_int(&p->output, d, +1); return true;
      case 14: apply_int(&p->capacity, d, +1); return true;
      default: return false;
    }
  });
}

int GRkTune_TuneRadiator(RkParamRadiatorSt* p, const uint8_t* tune) {
  return tune_slots(p->tune, tune, [p](int code, uint16_t, int, int d) {
    switch (code) {
      case 1: apply_int(&p->c.weight, d, -1); return true;
      case 15: apply_int(&p->c.drain, d, -1); return true;
      // Tuning changes the first cool value and leaves the rest of the array alone.
      case 16: apply_float(&p->cool[0], d, +1); return true;
      default: return false;
    }
  });
}

int GRkTune_TuneAll(RkPlayerParamSt* params, const uint8_t* tune) {
  // Every part is tuned even after one has failed.
  int ok = GRkTune_TuneHead(&params->head, tune + RK_TUNE_HEAD);
  // Each call returns 0 or 1, so one failed part makes the whole result 0.
  ok &= GRkTune_TuneCore(&params->core, tune + RK_TUNE_CORE);
  ok &= GRkTune_TuneArm(&params->arms, tune + RK_TUNE_ARMS);
  ok &= GRkTune_TuneLeg(&params->legs, tune + RK_TUNE_LEGS);
  ok &= GRkTune_TuneBooster(&params->booster, tune + RK_TUNE_BOOSTER);
  ok &= GRkTune_TuneGenerator(&params->generator, tune + RK_TUNE_GENERATOR);
  ok &= GRkTune_TuneRadiator(&params->radiator, tune + RK_TUNE_RADIATOR);
  return ok;
}

// ---- colours ----

int GRkUtil_ClutIndex(int i) {
  // Swaps the second and third groups of eight in each block of 32, the palette order the
  // PlayStation 2 uses for 256-colour textures: 8 becomes 16 and 16 becomes 8. Applying it twice
  // gives the index back.
  const int o = i & 31;
  if (o >= 8 && o < 16) return i + 8;
  if (o >= 16 && o < 24) return i - 8;
  return i;
}

void GRkUtil_MakeBodyPartsClut(uint32_t* out, const uint8_t (*colours)[4]) {
  for (int c = 0; c < RK_CLUT_RAMPS; ++c) {
    uint8_t base[3], end[3];
    for (int k = 0; k < 3; ++k) {
      base[k] = static_cast<uint8_t>(colours[c][k] + 30);
      const int s = static_cast<int8_t>(base[k]);
      // The subtraction wraps in a byte, so a base of 100 ends at 230. A base of 150 reads as -106
      // when signed, which selects 255.
      end[k] = (s < -30 || s > 124) ? 255 : static_cast<uint8_t>(base[k] - 126);
    }
    // Entries climb from 3 to the base colour at 32, then head for the end colour over 18 steps.
    // With base 100 and end 230, entry 16 is 51 and entry 41 is 165.
    for (int j = 0; j < RK_CLUT_RAMP_LEN; ++j) {
      uint8_t rgb[3];
      for (int k = 0; k < 3; ++k) {
        if (j == 0)
          rgb[k] = 3;
        else if (j < 32)
          rgb[k] = static_cast<uint8_t>((3 * (32 - j) + base[k] * j) / 32);
        else if (j == 32)
          rgb[k] = base[k];
        else
          rgb[k] = static_cast<uint8_t>((base[k] * (50 - j) + end[k] * (j - 32)) / 18);
      }
      uint8_t* w = reinterpret_cast<uint8_t*>(out + GRkUtil_ClutIndex(c * RK_CLUT_RAMP_LEN + j));
      std::memcpy(w, rgb, 3);  // the alpha byte stays
    }
  }
}

void GRkUtil_CalcInterColor(uint8_t* out, const uint8_t* from, const uint8_t* to, int t, int n) {
  uint8_t c[4];
  for (int k = 0; k < 4; ++k) {
    // These two tests also cover n of 0 or less, so the division is never reached with a zero
    // divisor. Going from 0 to 200 with t 1 and n 4 gives 50.
    if (t <= 0)
      c[k] = from[k];
    else if (t >= n)
      c[k] = to[k];
    else
      c[k] = static_cast<uint8_t>((from[k] * (n - t) + to[k] * t) / n);
  }
  std::memcpy(out, c, 4);
}

// ---- matrices ----

void GRkUtil_ZYvec2matrix(float out[4][4], const float* z, const float* y) {
  // Takes out the part of z that lies along y, so y is kept exactly and z gives way. This holds
  // for a y of unit length.
  const float dot = y[0] * z[0] + y[1] * z[1] + y[2] * z[2];
  alignas(16) float zr[4] = {z[0] - y[0] * dot, z[1] - y[1] * dot, z[2] - y[2] * dot, z[3]};
  alignas(16) float zn[4];
  sceVu0Normalize(zn, zr);
  float m[4][4] = {};
  m[1][0] = y[0], m[1][1] = y[1], m[1][2] = y[2], m[1][3] = y[3];
  m[2][0] = zn[0], m[2][1] = zn[1], m[2][2] = zn[2], m[2][3] = z[3];
  // The x axis is the cross product of y and the corrected z: y (0, 1, 0) and z (0, 0, 1) give (1,
  // 0, 0).
  m[0][0] = y[1] * zn[2] - y[2] * zn[1];
  m[0][1] = y[2] * zn[0] - y[0] * zn[2];
  m[0][2] = y[0] * zn[1] - y[1] * zn[0];
  m[3][3] = 1.0f;
  std::memcpy(out, m, sizeof m);
}

void GRkUtil_CopyParentModel(StModel* model, const StModel* parent) {
  model->placement = parent->placement;
  model->draw_param[0] = parent->draw_param[0];
  model->draw_param[1] = parent->draw_param[1];
  model->view_mask = parent->view_mask;
  model->disp_flags = parent->disp_flags;
}

int GRkUtil_GetObjCmat(ObjCMatSt* out, StModel* model, int size, int fallback) {
  alignas(16) float pos[4] = {}, vec[4] = {};
  const float key = static_cast<float>(size);
  const int obj = Model_GetDiscernVertex(model, pos, vec, key, key, key);
  if (obj >= 0) {
    // The marker's second quadword holds its direction as three biased bytes; made unit length so
    // that the record stays a pure rotation.
    alignas(16) float dir[4] = {vec[0] - 128.0f, vec[1] - 128.0f, vec[2] - 128.0f, 0.0f};
    sceVu0Normalize(dir, dir);
    Zvec2Matrix(out->local, dir);
    out->local[3][0] = pos[0], out->local[3][1] = pos[1], out->local[3][2] = pos[2], out->local[3][3] = 1.0f;
    // Stores a pointer to the object's matrix, not its values, so the record follows the object as
    // it moves and must not outlive that matrix.
    out->source = model->objects.get()[obj].mtx.get()[0];
    return obj;
  }
  // The result is -1 with or without the fallback, so it tells that no marker was found, not that
  // the record is unusable. Without the fallback, out is left unchanged.
  if (fallback) {
    // The record then follows the model's root object (a fixed identity without objects).
    std::memcpy(out->local, IdentityMtx, sizeof out->local);
    if (model->obj_num > 0 && model->objects)
      out->source = model->objects.get()[0].mtx.get()[0];
    else
      out->source = const_cast<float(*)[4]>(IdentityMtx);
  }
  return -1;
}
