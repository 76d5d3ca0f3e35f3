// Booster, weapon, blade and shield flames: particles that live as long as their owner wants them,
// switched on and off every frame, ramping up through their key track, pulsing while on and
// playing the rest of the track when switched off.
#include <cmath>
#include <cstring>

#include "lib/m/ps2math.h"
#include "lib/vu0/vu0.h"
#include "src/lib/dfvu0.h"
#include "src/main/game_main.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkptsres.h"
#include "src/sfx/effects.h"
#include "src/sfx/magic.h"

namespace {
// Flames here are effect slots whose age moves back and forth along a key track instead of simply
// running out. A creator takes a slot, leaves it hidden at age 0 and may chain a second flame to
// it through partner. The owner then only flips the on bit in status, and the per-frame step reads
// that bit, lets ramp move the age and evaluates the keys at the new age. Motion, the matrix and
// child effects follow, but only while ramp reports the flame as running.
constexpr float PI = 3.1415927f, TWO_PI = 6.2831855f;
// A flame chain is walked at most this far: a damaged link cannot loop for ever.
constexpr int CHAIN_MAX = MAGIC2_SLOTS;

// Status byte of a flame: bit 1 on, bits 2-4 the phase, bits 5-7 the phase saved while pulsing.
constexpr uint8_t ON = 0x02, PHASE = 0x1C, SAVED = 0xE0;
// The values already sit in bits 2-4, so phase() compares them without shifting. RISING is zero,
// so clearing the phase bits means rising.
constexpr uint8_t RISING = 0, FALLING = 4, RELEASED = 8;

float wrap(float v) {
  // The negated test also catches NaN. Huge values must go through fmod first, because subtracting
  // a turn from a very large float may not change it and the loops below would never end.
  if (!(std::fabs(v) < 1.0e5f)) v = std::fmod(v, TWO_PI);
  while (v > PI) v -= TWO_PI;
  while (v < -PI) v += TWO_PI;
  return v;
}

// Takes a free slot and fills it from the definition; null when no slot is free. The flame starts
// hidden at age 0 with its distortion off, and stays so until ramp shows it.
_magic2_st* boost_new(_magic2_data_st* d, _stSfxCombHead* head, ObjCMatSt* attachment, float (*parentMatrix)[4],
                      int flags) {
  int index = 0;
  _magic2_st* p = DF_MAGIC2_GetFreeMagic(&index);
  if (!p) return nullptr;
  DF_MAGIC2_Init_MP(p);
  p->state = int16_t(index);
  p->def = d;
  p->head = head;
  if (d->model) p->model = Magic_GetModel(d->model);
  // This assigns the whole flag word, so the attached and hidden bits have to be added after it.
  p->flags = uint16_t(flags | MAGIC2_F_BOOST);
  if (attachment) {
    p->attach = attachment;
    if (const auto* src = attachment->source.get()) rkvu0_MulMatrix(p->world, src, attachment->local);
    else std::memcpy(p->world, attachment->local, sizeof p->world);
    // An attached flame uses its own world matrix as parent. Otherwise the caller's matrix is kept
    // by pointer and must stay valid as long as the flame uses it.
    p->parent_mtx = p->world;
    p->flags |= MAGIC2_F_ATTACHED;
  } else {
    p->parent_mtx = parentMatrix;
  }
  std::memcpy(p->base_scale, d->base_scale, sizeof p->base_scale);
  std::memcpy(p->base_colour, d->colour, sizeof p->base_colour);
  DF_MAGIC2_Init(p, 0);
  p->flags |= MAGIC2_F_HIDDEN;
  if (p->shake) DF_SHAKE_SetSW(p->shake, 0);
  p->age = 0;
  return p;
}

// A definition a head may hand in: a record of its table, or one of its entries (the mech's
// effect sets hand in their entries).
bool head_has(const _stSfxCombHead* head, const _magic2_data_st* d) {
  if (Magic2_InHead(head, d)) return true;
  for (const gptr<uint8_t>& e : head->entry)
    if (e && static_cast<const void*>(e.get()) == static_cast<const void*>(d)) return true;
  return false;
}

void set_phase(_magic2_st* p, uint8_t f) { p->status = uint8_t((p->status & ~PHASE) | f); }
uint8_t phase(const _magic2_st* p) { return p->status & PHASE; }
// Shifting down by 3 moves bits 5-7 onto the phase bits, so the result compares directly with
// RISING and FALLING.
uint8_t saved_phase(const _magic2_st* p) { return uint8_t((p->status & SAVED) >> 3); }

void distortion(const _magic2_st* p, int on) {
  if (p->shake) DF_SHAKE_SetSW(p->shake, on);
}
void show(_magic2_st* p) {
  p->flags &= uint16_t(~MAGIC2_F_HIDDEN);
  distortion(p, 1);
}

// Between the two key times: up to T2, then down to T1, and again.
void oscillate(_magic2_st* p, int t1, int t2) {
  // With times 10 and 20 the age climbs to 20, turns to FALLING there, steps down to 10 and turns
  // to RISING again, so it never leaves the range.
  if (phase(p) != RISING) {
    p->age = int16_t(p->age - 1);
    if (p->age <= t1) set_phase(p, RISING);
  } else {
    p->age = int16_t(p->age + 1);
    if (p->age >= t2) set_phase(p, FALLING);
  }
  // The phase is copied into the saved bits on each pulse step, because a release overwrites it;
  // FALLING (4) is stored as 0x20.
  p->status = uint8_t((p->status & ~SAVED) | (phase(p) << 3));
}

// The repeated child of a switched-on flame.
void repeated_child(_magic2_st* p) {
  const _magic2_data_st* d = p->def.get();
  if (!(p->status & ON) || d->child[0] <= 0 || d->beam_unit == 0.0f) return;
  const int n = vu0_ftoi(d->beam_unit);
  const int64_t frame = int64_t(FRAME);
  // A child appears on frames divisible by n. The zero case is split off to avoid a division by
  // zero.
  if (n == 0 ? frame != 0 : frame % n != 0) return;
  _stSfxCombHead* head = p->head.get();
  _magic2_data_st* c = nullptr;
  if (head) {
    c = Magic2_HeadRecord(head, d->child[0]);
  } else {
    const int number = int16_t(n);
    c = Magic2_GlobalRecord(number);
  }
  if (!c) return;
  if (p->flags & MAGIC2_F_ATTACHED) {
    if (p->attach) DF_MAGIC2_AppearMagicOCMPPtr(c, head, p->attach.get(), 0x84);
  } else if (!p->parent_mtx) {
    DF_MAGIC2_AppearMagic_InMagic2Ptr(c, head, nullptr, p, 4);
  } else {
    DF_MAGIC2_AppearMagicPtr(c, head, nullptr, nullptr, nullptr, nullptr, p->parent_mtx.get(), nullptr, 4);
  }
}

// The ramp and pulse of the age; false when the flame stops here this frame.
bool ramp(_magic2_st* p) {
  // Steps the age by the on bit, the phase and the two key times. Switched off, the age runs on
  // past the second time to the end of the track; switched on, it climbs to the first time and
  // then pulses between the two.
  const _magic2_data_st* d = p->def.get();
  const int t1 = d->scale_t1[0], t2 = d->scale_t2[0];
  int a = p->age;
  if (!(p->status & ON)) {
    // Age 0 while off is the resting state: the flame stays hidden and the caller skips the rest
    // of its step.
    if (a == 0) {
      p->flags |= MAGIC2_F_HIDDEN;
      distortion(p, 0);
      return false;
    }
    if (a > 0) {
      show(p);
      p->age = int16_t(a + 1);
      set_phase(p, RELEASED);
    }
  } else if (phase(p) == RELEASED) {
    if (a < t1) {
      show(p);
      p->age = int16_t(a + 1);
      set_phase(p, RISING);
    } else if (a <= t2) {
      // Switched on again inside the pulse range, the flame resumes the saved direction. The age
      // moved on while released, so the direction is corrected at either end: saved as rising but
      // now at the second time, it must fall or it would step outside the range.
      const uint8_t s = saved_phase(p);
      set_phase(p, s);
      if (s == RISING && a >= t2) set_phase(p, FALLING);
      if (s != RISING && a <= t1) set_phase(p, RISING);
      oscillate(p, t1, t2);
    } else {
      show(p);
      // Switched on again late in the track, the flame runs backwards into the pulse range. With a
      // second time of 20 and an age of 25 it steps 24, 23 and so on, staying RELEASED until it
      // reaches 20 and becomes FALLING.
      p->age = int16_t(a - 1);
      if (p->age <= t2) set_phase(p, FALLING);
    }
  } else {
    if (a < t1) {
      show(p);
      p->age = int16_t(a + 1);
      set_phase(p, RISING);
    } else if (a > t2) {
      show(p);
      set_phase(p, RISING);
      // Past the second time without a release, the track restarts. Times of 10 and 0, for
      // example, leave no range to pulse in, so the age climbs to 10 and returns to 0.
      p->age = 0;
    } else {
      distortion(p, 1);
      oscillate(p, t1, t2);
    }
  }
  // The end of the track rewinds to age 0. A flame that is off then rests there, while one that is
  // on starts climbing again next frame.
  if (p->age > int(d->key_period)) {
    p->flags |= MAGIC2_F_HIDDEN;
    distortion(p, 0);
    set_phase(p, RISING);
    p->age = 0;
    return false;
  }
  return true;
}
}  // namespace

void DF_MAGIC2_MainBoost(_magic2_st* p) {
  const _magic2_data_st* d = p->def.get();
  if (p->shake) DF_SHAKE_SetSW(p->shake, p->age > 0 ? 1 : 0);
  repeated_child(p);
  // A stopped flame skips keys, motion, matrix and triggered children; the repeated child above
  // has already been handled.
  if (!ramp(p)) return;
  switch (p->key_kind) {
    case 1: DF_MAGIC2_Animkey2(p); break;
    case 2: DF_MAGIC2_Animkey3(p); break;
    case 3: DF_MAGIC2_Animkey4(p); break;
    default: break;
  }
  for (int a = 0; a < 3; ++a) p->pos[a] += p->velocity[a];
  const float s = (p->flags & MAGIC2_F_MIRROR) ? -1.0f : 1.0f;
  if (d->ori_mode == 1) {
    p->angles[0] = ps2_atan2f(p->dir[1], std::sqrt(std::fabs(p->dir[0] * p->dir[0] + p->dir[2] * p->dir[2])));
    p->angles[1] = ps2_atan2f(p->dir[0], p->dir[2]);
    p->angles[2] = wrap(p->angles[2] + s * p->spin[2]);
    p->angles[2] = wrap(p->angles[2] + s * p->spin[2]);
  } else {
    for (int a = 0; a < 3; ++a) p->angles[a] = wrap(p->angles[a] + s * p->spin[a]);
  }
  // Gravity is added after the position has moved, so it first affects the position on the next
  // step.
  p->velocity[1] += d->gravity;
  const float speed = std::sqrt(std::fabs(p->velocity[0] * p->velocity[0] + p->velocity[1] * p->velocity[1] +
                                          p->velocity[2] * p->velocity[2]));
  // A motionless flame keeps its last direction, which also avoids dividing by zero.
  if (speed > 0.0f) {
    for (int a = 0; a < 3; ++a) p->dir[a] = p->velocity[a] / speed;
    p->speed = speed - d->drag * speed + d->accel;
  }
  if (_magic2_st* parent = p->parent.get()) {
    if (parent->state < 0) parent->state = -2;
    // A parent not yet stepped this frame is stepped first, so that the matrix below is built
    // after the parent's update.
    if (parent->state != 0 && parent->step_stamp < uint32_t(FRAME)) magic2_step(parent);
  }
  DF_MAGIC2_Main_Matrix(p);
  if (p->flags & MAGIC2_F_NO_AGE_CHILD) {
    p->flags &= uint16_t(~MAGIC2_F_NO_AGE_CHILD);
    return;
  }
  for (int j = 0; j < 3; ++j) {
    const int n = d->child[j], t = d->child_trigger[j];
    // A trigger of 0 is disabled, and trigger t fires at age t - 1. A pulsing age revisits its
    // values, so trigger 16 with times 10 and 20 fires at age 15 on the way up and again on the
    // way down.
    if (n <= 0 || t == 0 || t - 1 != p->age) continue;
    _magic2_data_st* c = p->head ? Magic2_HeadRecord(p->head.get(), n) : Magic2_GlobalRecord(n);
    if (c) DF_MAGIC2_AppearMagic_InMagic2Ptr(c, p->head.get(), nullptr, p, 4);
  }
}

void* DF_MAGIC2_AppearBoostPtr(void* def, void* set, void* attachment, float (*matrix)[4], int flags) {
  auto* d = static_cast<_magic2_data_st*>(def);
  auto* head = static_cast<_stSfxCombHead*>(set);
  if (!d || !Mag2St || (head && !head_has(head, d))) return nullptr;
  auto* a = static_cast<ObjCMatSt*>(attachment);
  _magic2_st* first = boost_new(d, head, a, matrix, flags);
  if (!first) return nullptr;
  _magic2_data_st* pd = nullptr;
  if (flags & MAGIC2_F_PAIR) {
    // A pair uses the record directly after this one, dropped if the head does not hold it.
    pd = d + 1;
    if (head && !head_has(head, pd)) pd = nullptr;
  } else if (head && d->child_trigger[0] == 1 && d->child[0] != 0) {
    pd = Magic2_HeadRecord(head, d->child[0]);
  }
  // The mirror bit is flipped, so the two flames spin in opposite directions. If no slot is left
  // the partner is null and the first flame is still returned.
  if (pd) first->partner = boost_new(pd, head, a, matrix, flags ^ MAGIC2_F_MIRROR);
  return first;
}

void* DF_MAGIC2_AppearBoost(int number, void* attachment, float (*matrix)[4], int flags) {
  _magic2_data_st* d = Magic2_GlobalRecord(number);
  if (!d || !Mag2St || (!attachment && !matrix)) return nullptr;
  auto* a = static_cast<ObjCMatSt*>(attachment);
  _magic2_st* first = boost_new(d, nullptr, a, matrix, flags);
  if (!first) return nullptr;
  if (flags & MAGIC2_F_PAIR)
    if (_magic2_data_st* pd = Magic2_GlobalRecord(number + 1))
      first->partner = boost_new(pd, nullptr, a, matrix, flags ^ MAGIC2_F_MIRROR);
  return first;
}

// Changes only the on bit along the partner chain; visibility and age follow at each flame's next
// step.
void DF_MAGIC2_Boost(void* effect, int on) {
  int k = 0;
  for (auto* p = static_cast<_magic2_st*>(effect); p && k < CHAIN_MAX; p = p->partner.get(), ++k)
    p->status = uint8_t(on > 0 ? p->status | ON : p->status & ~ON);
}

void DF_MAGIC2_BoostSetHide(void* effect, int view, int hide) {
  // view_hide has one bit per view in a byte, so other view numbers are ignored.
  if (view < 0 || view > 7) return;
  int k = 0;
  for (auto* p = static_cast<_magic2_st*>(effect); p && k < CHAIN_MAX; p = p->partner.get(), ++k)
    p->view_hide = uint8_t(hide ? p->view_hide | 1u << view : p->view_hide & ~(1u << view));
}

void DF_MAGIC2_BoostColorChange(void* effect, const int32_t* rgba) {
  auto* p = static_cast<_magic2_st*>(effect);
  if (!p || !rgba) return;
  // Reaches the flame and its partner at most. Each component keeps its low byte, so 256 becomes
  // 0.
  for (int k = 0; p && k < 2; ++k, p = p->partner.get())
    for (int c = 0; c < 4; ++c) p->base_colour[c] = uint8_t(rgba[c]);
}

float DF_MAGIC2_GetIntensity(void* effect) {
  const auto* p = static_cast<const _magic2_st*>(effect);
  if (!p || (p->flags & MAGIC2_F_HIDDEN)) return 0.0f;
  return p->colour[3];
}

// Returns a pointer into the live slot, not a copy, so its contents change with the flame.
float* DF_MAGIC2_GetColor(void* effect) {
  auto* p = static_cast<_magic2_st*>(effect);
  return p ? p->colour : nullptr;
}

const uint8_t* DF_MAGIC2_GetColorBytes(void* effect) {
  const auto* p = static_cast<const _magic2_st*>(effect);
  // These are the definition's colours, which DF_MAGIC2_BoostColorChange does not alter.
  return p && p->def ? p->def->colour : nullptr;
}
