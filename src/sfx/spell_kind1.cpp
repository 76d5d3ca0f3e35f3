// The flight programs of the shooting kinds: straight shots (2, 3, 25, 27), blast spheres (1),
// guided and interceptor missiles (4, 8, 20, 21, 30), split, top-attack and self-seeking missiles
// (5, 26, 28), interceptor beams (7), decoys (9) and cluster carriers (10).
#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/m/ps2math.h"
#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/collision/coll.h"
#include "src/collision/het.h"
#include "src/collision/hitwork.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/rk/rkwep.h"
#include "src/sfx/magic.h"
#include "src/sfx/mismoke.h"
#include "src/sfx/spell.h"
#include "src/sfx/spell_maphit.h"
#include "src/sfx/spell_prog.h"
#include "src/stat/lock.h"

namespace {
constexpr float PI = CALC_PI;
constexpr int BURST_MAGIC = 48;
// Owner type under which a decoy's two collision entries name each other; the index given with it
// is then an entry id, not a character's or mech's index.
constexpr int COLL_OWNER_SPELL = 5;
constexpr float REACH = 5.0f;           // a missile this close to its target projectile destroys it
constexpr float WOBBLE_NEAR = 30.0f;    // no level wobble closer to the target
constexpr float BURST_RADIUS = 10.0f;   // top attack: horizontal distance of the burst
// Stands in for the distance when a split missile has no target, so that the proximity fuse stays
// quiet for ordinary fuse distances and the life limit decides the split.
constexpr float NO_TARGET = 99999.0f;
constexpr float SEARCH_RANGE = 300.0f;
constexpr float SPEED_RATE = 1.0f;      // warheads' speed against the carrier's
constexpr int WARHEADS_MAX = 8;
constexpr int SUB_MAX = 12;
constexpr int LEAD_MAX = 8;
constexpr uint16_t MODEL_GONE = 0x4;
// Shares the byte `homing` with the approach and alert bits 1 and 2 that __spell_MissileHoming
// sets, so its value must stay clear of both.
constexpr uint8_t HOMING_IGNORE_DECOYS = 0x4;
constexpr uint8_t SHAPE_LINE = 0x4, SHAPE_SPHERE = 0x8;
constexpr int TRAIL_KIND_30 = 2;

// Set by note_confusion() so that the message is logged once, and cleared by __spell_Kind1Init().
bool s_logged_confusion;

unsigned kind_of(const _spell2* s) { return s->def->kind; }
// The owner word packs the shooter's type in bits 0-1 and its index in bits 2-11, with flags such
// as the sphere mark above. 0x16, for example, is type 2, index 5.
int owner_type(const _spell2* s) { return s->owner & 3; }
int owner_index(const _spell2* s) { return (s->owner >> 2) & 0x3FF; }
// Ends the projectile through its own kind's routine. The mask keeps the kind inside the table,
// which works as long as SPELL_KINDS is a power of two.
void kill(_spell2* s) { s_SpellFunc[kind_of(s) & (SPELL_KINDS - 1)].kill(s); }

// One draw as a factor in [-1.00003, 1].
float factor() { return float(32767 - (ps2_rand() % 65536)) / 32767.0f; }

// A draw as a per-cent value 0..99 for the shoot-down chances.
int percent_draw() { return (ps2_rand() % 1638400) / 16384; }

// Plain arithmetic without saturation, unlike spell_len3(): a huge component can make the result
// infinite, so steering towards far aim points uses the other one.
float len3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
float dist3(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return len3(d);
}

// A target pointer used as a projectile only when it is a slot of the pool: anything else (a model
// handed where a projectile was meant) would be read as a slot it is not.
_spell2* as_spell(void* p) {
  if (!p || !sap0) return nullptr;
  // The pointer must lie inside the pool and on an exact slot boundary. A pointer into the middle
  // of a slot is refused as well, since its fields would be read at the wrong offsets.
  const auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(sap0.get());
  if (a < b || a >= b + SPELL_SLOTS * sizeof(_spell2) || (a - b) % sizeof(_spell2) != 0) return nullptr;
  return static_cast<_spell2*>(p);
}

void note_confusion(const _spell2* s) {
  if (s_logged_confusion) return;
  s_logged_confusion = true;
  plat_log("spell: a projectile of kind %u was given a target outside the projectile pool as a projectile: "
           "not pursued as one",
           kind_of(s));
}

// `user` is the projectile that was handed to DF_COLL_AddList, so one callback serves all the
// kinds here and passes each contact on to the hit routine of the projectile's kind.
int collision_callback(void* user, void* touched, int32_t code) {
  auto* s = static_cast<_spell2*>(user);
  return s_SpellFunc[kind_of(s) & (SPELL_KINDS - 1)].hit(s, touched, uint32_t(code));
}

// Excludes the shooter from the entry's contacts. Owners of a type other than 1 or 2, such as the
// children spawned with owner 0, get no exclusion.
void set_self(int id, const _spell2* s) {
  if (owner_type(s) == 1) DF_COLL_SetSelf(id, COLL_OWNER_CHR, owner_index(s));
  else if (owner_type(s) == 2) DF_COLL_SetSelf(id, COLL_OWNER_MECH, owner_index(s));
}

// The steps call this before move(), so that the entry holds the position the frame's movement
// starts from together with the direction and speed it sweeps along. A negative entry number means
// the projectile has none.
void coll_update(_spell2* s) {
  if (s->coll < 0) return;
  DF_COLL_SetPos(s->coll, s->pos);
  DF_COLL_SetVel(s->coll, s->dir, s->speed);
}

// Uses the stored velocity, not direction and speed: a change to either has no effect on the path
// until set_velocity() has run.
void move(_spell2* s) {
  for (int j = 0; j < 3; ++j) s->pos[j] += s->velocity[j];
}

void set_velocity(_spell2* s) {
  for (int j = 0; j < 3; ++j) s->velocity[j] = s->dir[j] * s->speed;
  s->velocity[3] = s->dir[3];
}

// Angles from the direction of flight (roll 0) and the world matrix from them.
void orient(_spell2* s) {
  // The angles must come first, because the world matrix is built from them and effects and
  // children take their place from that matrix.
  dir2ang(s->angles, s->dir);
  spell_world_matrix(s);
}

// Effect n of the projectile's effect head, or of the global table.
_magic2_data_st* effect_def(const _spell2* s, int n) {
  // With an effect head, n selects one of the head's own records and is passed on unchecked;
  // without one it is a global number, and 0 or less means no effect.
  if (const _stSfxCombHead* h = s->head.get()) return Magic2_HeadRecord(h, n);
  return n > 0 ? Magic2_GlobalRecord(n) : nullptr;
}

void burst_effect(_spell2* s) {
  DF_MAGIC2_AppearMagic(BURST_MAGIC, s->matrix[3], s->angles, nullptr, nullptr, nullptr, 0, 0);
}

// Spawns child record n of the projectile (nothing for a number the child lookup refuses).
_spell2* spawn_child(_spell2* s, int n, int t, int o, void* hit, const float* pos, const float* angles, void* model,
                     uint32_t flags) {
  // The child inherits the effect head and the weapon id, while owner, hit data, target and flags
  // are the caller's choice. The result can be null, so callers that go on to use the child have
  // to check it.
  _spell2_data_st* c = __spell_ChildData(s, n);
  if (!c) return nullptr;
  return DF_SPELL2_AppearSpellPtr(c, t, o, hit, nullptr, s->head.get(), pos, angles, nullptr, nullptr, model, flags,
                                  s->weapon_id);
}

// ---- missile guidance steps ----

// Turns the direction towards the aim point by the turn rate. The arithmetic saturates as the
// console's, so that a far aim point (a lead at speed 0) turns the missile towards it instead of
// making its direction NaN.
void steer(_spell2* s, const float* aim) {
  // The unit vector to the aim point, scaled by the turn rate, is added to the direction and the
  // sum made a unit vector again. Flying along z with the aim point due x and a rate of 0.1 gives
  // (0.1, 0, 1), a turn of about 5.7 degrees. The velocity is untouched: the caller reports the
  // turn as `guided` and missile_tail() recomputes it.
  float u[3];
  for (int j = 0; j < 3; ++j) u[j] = spell_sat(aim[j] - s->pos[j]);
  const float k = vu0_fdiv(1.0f, spell_len3(u));
  for (float& c : u) c *= k;
  const float turn = s->launch->speed_spread;
  float d[3];
  for (int j = 0; j < 3; ++j) d[j] = spell_sat(s->dir[j] + spell_sat(u[j] * turn));
  const float m = vu0_fdiv(1.0f, spell_len3(d));
  for (int j = 0; j < 3; ++j) s->dir[j] = d[j] * m;
  s->dir[3] = 0.0f;
}

// The aim point ahead of a target projectile from its movement since the last frame.
void lead(_spell2* s, const _spell2* t, float* aim) {
  // Each pass estimates the flight time to the current aim point and moves the aim point by the
  // target's movement over that time. A target 100 away that moves 2 per frame, chased at speed 5,
  // is first aimed at 100 / 5 * 2 = 40 ahead; the next pass measures the distance to that new
  // point. With no passes the aim is the target itself.
  const int n = s->launch->lead_iterations < LEAD_MAX ? s->launch->lead_iterations : LEAD_MAX;
  std::memcpy(aim, t->pos, 4 * sizeof(float));
  if (n > 0) {
    // A zero speed makes the time the largest float: the aim point saturates far along the
    // target's movement, as on the console, rather than turning infinite.
    float v[3];
    for (int j = 0; j < 3; ++j) v[j] = spell_sat(t->pos[j] - s->target_pos[j]);
    for (int i = 0; i < n; ++i) {
      float d[3];
      for (int j = 0; j < 3; ++j) d[j] = spell_sat(aim[j] - s->pos[j]);
      const float time = vu0_fdiv(spell_len3(d), s->speed);
      for (int j = 0; j < 3; ++j) aim[j] = spell_sat(t->pos[j] + spell_sat(v[j] * time));
    }
  }
  // Remembered for the next call, which takes the difference as the target's movement. It has to
  // follow the loop above, and a second call in the same frame would find no movement at all.
  std::memcpy(s->target_pos, t->pos, sizeof s->target_pos);
}

// Acceleration towards the limit (scaled by the speed per cent when `percent`) or deceleration to
// 0; true when the speed changed.
bool speed_change(_spell2* s, bool percent) {
  // Positive `accel` adds speed from `accel_frame` on. A limit of 0 means no cap; otherwise the
  // speed is clamped, also downwards when it started above the cap. With a limit of 20 and a speed
  // per cent of 80 the cap is 16, so 15.5 plus 1 becomes 16.
  const SpellLaunchSt* l = s->launch.get();
  const float a = l->accel, m = l->speed_limit;
  const int32_t f = s->frame;
  if (a > 0.0f && f >= int32_t(l->accel_frame) && s->speed != m) {
    s->speed += a;
    if (m > 0.0f) {
      const float top = percent ? m * float(s->speed_percent) / 100.0f : m;
      if (s->speed > top) s->speed = top;
    }
    return true;
  }
  // Deceleration ignores the limit and stops at exactly 0, so the projectile never starts to fly
  // backwards. Once at 0 it reports no further change.
  if (a < 0.0f && f >= int32_t(l->accel_frame) && s->speed > 0.0f) {
    s->speed += a;
    if (s->speed < 0.0f) s->speed = 0.0f;
    return true;
  }
  return false;
}

// The common end of a missile's step: speed, velocity, orientation, trail and smoke.
void missile_tail(_spell2* s, bool guided, bool percent, bool trail) {
  // The speed step runs even for a guided missile, hence the separate variable rather than a call
  // inside the condition. Movement for this frame has already happened, so the new direction and
  // speed first show in the next frame's move().
  const bool changed = speed_change(s, percent);
  if (guided || changed) set_velocity(s);
  orient(s);
  if (trail) spell_trail_magic(s);
  __spell_SmokeProc(s);
  std::memcpy(s->work.missile.prev, s->pos, sizeof s->work.missile.prev);
}

// Reaching a target projectile destroys both.
void destroy_both(_spell2* s, _spell2* t) {
  // The burst takes its place and angles from the missile, so it is spawned while the missile
  // still exists.
  burst_effect(s);
  kill(s);
  DF_SPELL2_KillSpell(t);
}

bool gone(const StModel* m) { return (m->disp_flags & MODEL_GONE) != 0; }
}  // namespace

void __spell_Kind1Init() { s_logged_confusion = false; }

// ---- straight shots ----

void __spell_InitProg02_and_03(_spell2* s) {
  // One line test at launch finds the wall the shot will meet; the point is kept in
  // `work.shot.wall` and __spell_MainProg02 lands the shot there. The collision entry added below
  // therefore handles the other contacts.
  __spell_LaunchPose(s);
  __spell_LaunchEffects(s);  // the body effect's mode follows the kind: 4, or 0x24 for the beam of kind 3
  __spell_LaunchSounds(s);
  const SpellLaunchSt* l = s->launch.get();
  const _spell2_data_st* d = s->def.get();
  float start[4];
  std::memcpy(start, s->pos, sizeof start);
  // Starting the line behind the muzzle lets it find a wall that the muzzle already pokes through.
  if (l->line_backoff != 0.0f)
    for (int j = 0; j < 3; ++j) start[j] = s->pos[j] - s->dir[j] * l->line_backoff;
  float at[4];
  s->line_class = HetProcLine(start, s->dir, l->range, at, HET_SKIP_EXCLUDED);
  const HitWorkSt& w = hit_work();
  if (w.hit) {
    // Wall kind and owner packed into one word, plus 1 so that 0 can mean that no wall was found.
    // Kind 2 with owner 5 is stored as 2 * 4096 + 5 + 1 = 8198.
    s->map_hit = uint16_t(w.kind * 4096 + w.owner + 1);
    std::memcpy(s->work.shot.wall, at, sizeof s->work.shot.wall);
    // The shot counts as fired from inside when the test reports a length of -1, or when the hit
    // point lies between the backed-off start and the muzzle on all three axes. With the start at
    // z -2, the muzzle at z 0 and the same x and y, a hit at z -1 is such a case.
    bool inside = w.length == -1.0f;
    if (!inside) {
      inside = true;
      for (int j = 0; j < 3; ++j) {
        const float lo = start[j] < s->pos[j] ? start[j] : s->pos[j];
        const float hi = start[j] < s->pos[j] ? s->pos[j] : start[j];
        if (!(at[j] >= lo && at[j] <= hi)) inside = false;
      }
    }
    if (inside) {  // fired from inside the wall: it lands at once
      s->coll = -1;
      DF_SPELL2_LineHit(s);
      return;
    }
  }
  // A failed registration is stored as -1, and the shot still flies and still lands on its wall,
  // because neither depends on the entry.
  const int id = DF_COLL_AddList(s, collision_callback, 1);
  s->coll = int16_t(id < 0 ? -1 : id);
  if (id >= 0) {
    DF_COLL_SetFlag(id, COLL_TEST_MAP, 1);  // the launch test stands for the map
    DF_COLL_SetPos(id, s->pos);
    set_self(id, s);
    // A non-zero `value_a` is the radius of a sphere; 0 makes the shot a line swept along its
    // velocity. __spell_MainProg02 tests the same value to decide whether to update the sweep.
    if (d->value_a != 0.0f) {
      DF_COLL_SetSphr(id, d->value_a);
      s->owner |= SPELL_OWNER_SPHERE;
      s->coll_shape = SHAPE_SPHERE;
    } else {
      DF_COLL_SetVel(id, s->dir, s->speed);
      s->coll_shape = SHAPE_LINE;
    }
  }
  __spell_SmokeInit(s);
}

void __spell_InitProg02(_spell2* s) { __spell_InitProg02_and_03(s); }
void __spell_InitProg03(_spell2* s) { __spell_InitProg02_and_03(s); }

void __spell_MainProg02(_spell2* s) {
  const SpellLaunchSt* l = s->launch.get();
  const _spell2_data_st* d = s->def.get();
  SpellWorkShot& w = s->work.shot;
  s->frame += 1;
  // The distance flown is summed from the speed, before this frame's movement. The negated
  // comparison below also ends a shot whose range has become NaN.
  w.range += s->speed;
  if (!(w.range < l->range)) {
    if (d->param_a != 0) spawn_child(s, d->child[0], 0, 0, nullptr, s->matrix[3], s->angles, nullptr, 0);
    kill(s);
    return;
  }
  if (s->coll >= 0) {
    DF_COLL_SetPos(s->coll, s->pos);
    if (d->value_a == 0.0f) DF_COLL_SetVel(s->coll, s->dir, s->speed);
  }
  const float* h = w.wall;
  const float* dv = s->dir;
  // Signed distance from p to the wall point along the flight: positive while the wall is ahead,
  // negative once p is past it. With the wall at z 10 and a flight along +z, z 6 gives 4 and z 12
  // gives -2.
  auto along = [&](const float* p) { return (h[0] - p[0]) * dv[0] + (h[1] - p[1]) * dv[1] + (h[2] - p[2]) * dv[2]; };
  auto land = [&]() {
    // The shot is put on the wall point first, so that the hit is handled there and not where the
    // last step ended.
    std::memcpy(s->pos, h, 3 * sizeof(float));
    s->pos[3] = 1.0f;
    DF_SPELL2_LineHit(s);
  };
  // The shot moves freely when its flags exclude walls, when the launch test found none, or during
  // the hit delay. It can pass the wall point in that delay, and the next branch then lands it on
  // the first frame afterwards.
  if ((s->flags & SPELL_F_NO_WALL) || s->map_hit == 0 || s->frame <= int32_t(l->hit_delay)) {
    move(s);
  } else if (along(s->pos) < 0.0f) {
    land();
    return;
  } else {
    float n[3];
    for (int j = 0; j < 3; ++j) n[j] = s->pos[j] + s->velocity[j];
    if (along(n) >= 0.0f) {
      std::memcpy(s->pos, n, sizeof n);
      s->pos[3] = 0.0f;
    } else {
      // The wall lies within this step: sweep to 0.1 short of it, land on it next frame.
      const float r = s->speed - dist3(h, n) - 0.1f;
      // Here r is the way to the wall less 0.1. At speed 10 with the wall 4 ahead, the full step
      // would end 6 beyond it, so r = 10 - 6 - 0.1 = 3.9. A wall within 0.1 leaves nothing to
      // sweep, and the shot lands now.
      if (!(r > 0.0f)) {
        land();
        return;
      }
      if (d->value_a == 0.0f && s->coll >= 0) DF_COLL_SetVel(s->coll, dv, r);
      // The step goes 0.2 further than the sweep and so ends 0.1 past the wall: 4.1 in the
      // example. That makes along() negative next frame, which triggers the landing, while
      // contacts just in front of the wall are still tested in this one.
      for (int j = 0; j < 3; ++j) s->velocity[j] = dv[j] * (r + 0.2f);
      s->velocity[3] = dv[3];
      move(s);
    }
  }
  if (speed_change(s, false)) set_velocity(s);
  orient(s);
  __spell_SmokeProc(s);
  std::memcpy(w.prev, s->pos, sizeof w.prev);
}

// ---- blast spheres ----

void __spell_InitProg01(_spell2* s) {
  float b0[4][4];
  const ObjCMatSt* b = s->base.get();
  // The base's world matrix is taken before the sphere's own matrix is built and is multiplied in
  // afterwards. The position is then read back from the product, since the collision sphere needs
  // world coordinates.
  if (b) spell_base_world(b0, b);
  spell_er(s);
  spell_world_matrix(s);
  if (b) sceVu0MulMatrix(s->matrix, b0, s->matrix);  // relative to the base
  std::memcpy(s->pos, s->matrix[3], sizeof s->pos);
  __spell_LaunchEffects(s);
  __spell_CallPointVoice(s);
  // Nobody's: it hurts its own shooter too, and its hits count for nobody.
  s->owner &= 0xF000;
  const _spell2_data_st* d = s->def.get();
  // Only a `param_a` of 1 gives the blast a collision sphere. With 0 the first step ends it; other
  // values live out their time without touching anything.
  if (d->param_a != 1) return;
  s->work.blast.radius = d->value_a;
  const int id = DF_COLL_AddList(s, collision_callback, 1);
  s->coll = int16_t(id < 0 ? -1 : id);
  if (id < 0) return;
  DF_COLL_SetFlag(id, COLL_PIERCE, 0);  // one blast hits every target it overlaps
  DF_COLL_SetPos(id, s->pos);
  DF_COLL_SetSphr(id, s->work.blast.radius);
  s->owner |= SPELL_OWNER_SPHERE;
}

void __spell_MainProg01(_spell2* s) {
  const _spell2_data_st* d = s->def.get();
  if (d->param_a == 0) {
    kill(s);
    return;
  }
  const int32_t f = s->frame;
  s->frame = f + 1;
  const int32_t n = s->launch->life;
  if (f < n) {
    // The radius grows in equal steps from `value_a` to `value_b` over the life: from 2 to 12 in
    // 20 frames adds 0.5 per frame. A life of 0 skips this branch, so the division never sees it.
    s->work.blast.radius += (d->value_b - d->value_a) / float(n);
    if (s->coll >= 0) DF_COLL_SetSphr(s->coll, s->work.blast.radius);
  } else {
    kill(s);
  }
}

// The sphere overlaps its targets for many frames, so contacts are passed on in just the two
// frames given by `param_b` and `param_c`. Without that test a target would be hit in every frame
// of overlap.
int __spell_HitProg01(_spell2* s, void*, uint32_t code) {
  const _spell2_data_st* d = s->def.get();
  if (s->number > 0 && (s->frame == int32_t(d->param_b) || s->frame == int32_t(d->param_c))) __spell_Hit(s, code, 0, 0);
  return 0;
}

// ---- guided and interceptor missiles ----

void __spell_InitProg04(_spell2* s) {
  __spell_LaunchPose(s);
  __spell_LaunchEffects(s);
  __spell_LaunchSounds(s);
  SpellWorkMissile& w = s->work.missile;
  // The trail is handed the position and velocity, so the launch pose has to be set before this.
  w.trail = uint8_t(DF_MAGIC3_Appear(s->pos, nullptr, s->velocity, kind_of(s) == 30 ? TRAIL_KIND_30 : 0));
  if (void* t = s->target.get()) {
    // A slot of the pool is a projectile whatever the spawn flags say: the interceptions hand the
    // incoming missile over with flags 0, and its bytes read as a model would give a centre, a
    // range and a message routine made of floats.
    if (_spell2* ts = as_spell(t)) {
      std::memcpy(s->target_pos, ts->pos, sizeof s->target_pos);
      w.target_spell = ts;
    } else {
      if (s->flags & SPELL_F_TARGET_SPELL) note_confusion(s);
      DF_GetModelCenter(s->target_pos, static_cast<StModel*>(t));
    }
  }
  // About one missile in four ignores decoys for its whole flight: draws of 49153 to 65535 out of
  // 65536 pass.
  if (float(ps2_rand() % 65536) / 65536.0f > 0.75f) w.homing |= HOMING_IGNORE_DECOYS;
  __spell_SetColl(s);
  __spell_SmokeInit(s);
  // __spell_Aberrance flips the sign of each component whenever it draws a new wobble, so random
  // starting values decide to which side the missile swerves first.
  w.wobble[0] = factor();
  w.wobble[1] = factor();
  s->missile |= 1;
}

void __spell_MainProg04(_spell2* s) {
  const SpellLaunchSt* l = s->launch.get();
  SpellWorkMissile& w = s->work.missile;
  const int32_t f = s->frame;
  s->frame = f + 1;
  // Tests the frame count from before the increment, so a missile with a life of 100 makes 100
  // steps and bursts on the following one.
  if (f >= int32_t(l->life)) {
    burst_effect(s);
    kill(s);
    return;
  }
  coll_update(s);
  move(s);
  bool guided = false;
  float c = 0.0f;
  const bool homing = s->frame > int32_t(l->homing_frame);
  if (_spell2* t = w.target_spell.get()) {
    // The slot is no longer live. Clearing `target` too matters after a decoy capture: the missile
    // does not go back to the model it was first fired at but flies on without a target.
    if (t->number <= 0) {
      w.target_spell = nullptr;
      s->target = nullptr;
    } else if (homing) {
      float aim[4];
      lead(s, t, aim);
      steer(s, aim);
      guided = true;
      c = dist3(t->pos, s->pos);
      if (c <= REACH) {
        destroy_both(s, t);
        g_nEneHitBullet += 1;
        return;
      }
    }
  } else if (auto* m = static_cast<StModel*>(s->target.get())) {
    if (gone(m)) {
      s->target = nullptr;
    } else if (homing) {
      float aim[4];
      // The call may put a decoy into `target_spell`. The aim point is then the decoy's position,
      // and from the next frame the branch above pursues it as a projectile.
      __spell_MissileHoming(aim, s, (w.homing & HOMING_IGNORE_DECOYS) ? 1 : 0);
      steer(s, aim);
      guided = true;
      float centre[4];
      DF_GetModelCenter(centre, m);
      c = dist3(centre, s->pos);
    }
  } else {
    // Strength 8 allows up to one degree of drift per frame on each wobble value, held for 10 to
    // 39 frames. Marking the step as guided makes the velocity follow the drifting direction; with
    // `c` still 0 it also shuts out the level wobble below.
    __spell_Aberrance(s, 8, 40, 10);
    guided = true;
  }
  const unsigned level = s->def->param_a;
  if (!(guided && c < WOBBLE_NEAR) && level >= 1 && level <= 8) {
    // The longest wobble shrinks with the life that is left: at frame 50 of 200, q is 25 and n is
    // 75 * 1.2 = 90, so a wobble lasts 10 to 89 frames. Requiring n >= 11 keeps it above the
    // shortest length of 10, which __spell_Aberrance demands, and steadies roughly the last 9 per
    // cent of the life. The first 20 frames stay steady too.
    const float q = vu0_fdiv(float(s->frame) * 100.0f, float(l->life));
    const int32_t n = vu0_ftoi((100.0f - q) * 120.0f / 100.0f);
    if (n >= 11 && s->frame >= 21) __spell_Aberrance(s, float(level), uint32_t(n), 10);
  }
  missile_tail(s, guided, true, true);
}

void __spell_InitProg08(_spell2* s) {
  float w[4][4];
  bool parent = false;
  // A base with a parent supplies the launch position. This comes first because the aim angles
  // below are measured from that position.
  if (const ObjCMatSt* b = s->base.get(); b && spell_parent_of(b)) {
    spell_base_world(w, b);
    std::memcpy(s->pos, w[3], sizeof s->pos);
    parent = true;
  }
  // A fourth component of 1 marks `target_pos` as a given aim point. Otherwise the base's z axis
  // sets the angles, and with no parent they stay as the spawn left them.
  if (s->target_pos[3] == 1.0f) {
    spell_aim_angles(s->angles, s->pos, s->target_pos);
    s->angles[2] = 0.0f;
    s->angles[3] = 1.0f;
  } else if (parent) {
    MatrixZtoAng(s->angles, w);
  }
  spell_er(s);
  spell_init_speed(s);
  DF_CALC_Angle2Vector(s->dir, s->angles);
  set_velocity(s);
  spell_world_matrix(s);
  __spell_LaunchEffects(s);
  __spell_LaunchSounds(s);
  SpellWorkMissile& m = s->work.missile;
  m.trail = uint8_t(DF_MAGIC3_Appear(s->pos, nullptr, s->velocity, 0));
  // This launch takes projectiles as targets and nothing else. With a pointer from outside the
  // pool, or a slot that is not live, `target_spell` stays unset and the step flies the missile
  // unguided.
  if (void* t = s->target.get()) {
    _spell2* ts = as_spell(t);
    if (!ts) note_confusion(s);
    if (ts && ts->number > 0) {
      m.target_spell = ts;
      std::memcpy(s->target_pos, ts->pos, sizeof s->target_pos);
    }
  }
  __spell_SetColl(s);
  __spell_SmokeInit(s);
}

void __spell_MainProg08(_spell2* s) {
  const SpellLaunchSt* l = s->launch.get();
  SpellWorkMissile& w = s->work.missile;
  const int32_t f = s->frame;
  s->frame = f + 1;
  if (f >= int32_t(l->life)) {
    burst_effect(s);
    kill(s);
    return;
  }
  if (_spell2* t = w.target_spell.get()) {
    // The slot number tells three states apart here: above 0 live, below 0 dying, 0 free. A free
    // slot is dropped at once, because it may soon hold another projectile.
    if (t->number == 0) {
      w.target_spell = nullptr;
      s->target = nullptr;
    } else {
      if (t->number < 0) t->number = -2;  // keeps the dying slot from being handed out again
      // `lead_iterations` serves twice: here as the per cent chance of the kill, and in lead() as
      // the number of passes, capped at 8. A value of 30 succeeds on draws 0 to 29. The draw is
      // repeated in each frame spent within reach, so the overall chance is higher.
      if (t->number > 0 && dist3(t->pos, s->pos) <= REACH && percent_draw() < int(l->lead_iterations)) {
        spawn_child(s, s->def->child[0], 0, 0, nullptr, s->matrix[3], s->angles, nullptr, 0);
        DF_SPELL2_KillSpell(t);
        kill(s);
        g_nEneHitBullet += 1;
        return;
      }
    }
  }
  coll_update(s);
  move(s);
  bool guided = false;
  if (_spell2* t = w.target_spell.get()) {
    if (t->number == 0) {
      w.target_spell = nullptr;
      s->target = nullptr;
    } else if (s->frame > int32_t(l->homing_frame)) {
      float aim[4];
      // A dying target is aimed at where it is, without lead, and is marked again so that its slot
      // stays reserved while the missile still follows it.
      if (t->number < 0) {
        t->number = -2;
        std::memcpy(aim, t->pos, sizeof aim);
      } else {
        lead(s, t, aim);
      }
      steer(s, aim);
      guided = true;
    }
  }
  missile_tail(s, guided, true, true);
}

// ---- split, top-attack and self-seeking missiles ----

void __spell_MainProg05(_spell2* s) {
  const SpellLaunchSt* l = s->launch.get();
  const _spell2_data_st* d = s->def.get();
  SpellWorkMissile& w = s->work.missile;
  s->frame += 1;
  float dist = NO_TARGET;
  if (const _spell2* t = w.target_spell.get()) {
    dist = dist3(t->pos, s->pos);
  } else if (auto* m = static_cast<StModel*>(s->target.get())) {
    float centre[4];
    DF_GetModelCenter(centre, m);
    dist = dist3(centre, s->pos);
  }
  // The split comes when the target is nearer than `value_a` or when the life has run out. The
  // frame test stops the fuse from acting in the very first step.
  if ((dist < d->value_a && s->frame > 1) || s->frame > int32_t(l->life)) {
    const int n = d->param_a;
    const int count = n < WARHEADS_MAX ? n : WARHEADS_MAX;
    float fan[WARHEADS_MAX][3] = {};
    const float spread = d->fan_spread * PI / 180.0f;
    // With neither fan set, the first four warheads form a cross: two pitched apart by the spread,
    // two yawed apart. Further ones fly straight on, as do all of them when both fans are set.
    if (d->fan_h == 0.0f && d->fan_v == 0.0f) {
      fan[0][0] = spread;
      fan[1][0] = -spread;
      fan[2][1] = spread;
      fan[3][1] = -spread;
    } else if (d->fan_h != 0.0f && d->fan_v == 0.0f) {
      // A horizontal fan offsets the yaw, a vertical one the pitch in the branch below. Four
      // warheads with a spread of 10 degrees get 20, 10, 0 and -10.
      for (int i = 0; i < count; ++i) fan[i][1] = (float(n) * 0.5f - float(i)) * d->fan_spread * PI / 180.0f;
    } else if (d->fan_h == 0.0f) {
      for (int i = 0; i < count; ++i) fan[i][0] = (float(n) * 0.5f - float(i)) * d->fan_spread * PI / 180.0f;
    }
    for (int i = 0; i < count; ++i) {
      dir2ang(s->angles, s->dir);
      float a[4];
      for (int j = 0; j < 3; ++j) a[j] = spell_wrap(s->angles[j] + fan[i][j]);
      a[3] = s->angles[3];
      _spell2* c = spawn_child(s, d->special_child, owner_type(s), owner_index(s), s->hit.get(), s->matrix[3], a,
                               s->target.get(), s->flags);
      if (!c) continue;
      c->speed = s->speed * SPEED_RATE;
      // A slowest per cent of 0 means full speed with no draw. A value of 60 gives 60 plus 0 to
      // 39, which spreads the warheads' speed caps, since missile_tail() scales the limit by this
      // value.
      const int p0 = c->launch->slowest_percent;
      c->speed_percent = p0 == 0 ? 100 : uint8_t(p0 + int((100 - p0) * (ps2_rand() % 65536) / 65536));
      // Starting the count at the homing frame makes a warhead home from its first step, because
      // the step increments the count before comparing.
      c->frame = c->launch->homing_frame;
    }
    kill(s);
    return;
  }
  coll_update(s);
  move(s);
  bool guided = false;
  // `target` may really be a projectile, so the pointer is read as a model only in the branches
  // where `target_spell` is empty.
  if (auto* m = static_cast<StModel*>(s->target.get()); m && s->frame > int32_t(l->homing_frame)) {
    if (w.target_spell) {
      // A projectile target is pursued with lead; its slot gone, the missile flies on unguided.
      _spell2* t = w.target_spell.get();
      if (t->number <= 0) {
        w.target_spell = nullptr;
        s->target = nullptr;
      } else {
        float aim[4];
        lead(s, t, aim);
        steer(s, aim);
        guided = true;
      }
    } else if (gone(m)) {
      s->target = nullptr;
    } else {
      float aim[4];
      // The 1 switches the decoy search off: a missile that is still to split cannot be lured
      // away.
      __spell_MissileHoming(aim, s, 1);
      steer(s, aim);
      guided = true;
    }
  }
  missile_tail(s, guided, true, true);
}

void __spell_MainProg26(_spell2* s) {
  const SpellLaunchSt* l = s->launch.get();
  const _spell2_data_st* d = s->def.get();
  SpellWorkMissile& w = s->work.missile;
  s->frame += 1;
  const float down[4] = {PI / 2, 0.0f, 0.0f, 1.0f};
  if (!(s->frame < int32_t(l->life))) {
    // At the end of its life the missile still releases one child, `child[0]`, pointing straight
    // down, where the burst over the target uses `special_child`.
    if (d->special_child > 0) {
      std::memcpy(s->angles, down, sizeof s->angles);
      spawn_child(s, d->child[0], owner_type(s), owner_index(s), s->hit.get(), s->pos, s->angles, s, s->flags);
    }
    kill(s);
    return;
  }
  coll_update(s);
  move(s);
  bool guided = false;
  float r[3] = {0, 0, 0};
  const bool homing = s->frame > int32_t(l->homing_frame);
  if (_spell2* t = w.target_spell.get()) {
    if (t->number <= 0) {
      w.target_spell = nullptr;
      s->target = nullptr;
    } else if (homing) {
      float aim[4];
      lead(s, t, aim);
      // Negative y is up, so the missile is steered to a point `value_a` above the target. The
      // offset goes onto the aim alone; the stored target position stays true for the next frame's
      // lead.
      aim[1] -= d->value_a;
      steer(s, aim);
      guided = true;
      for (int j = 0; j < 3; ++j) r[j] = t->pos[j] - s->pos[j];
      // Actual contact with a target projectile is measured in all three dimensions and destroys
      // both, without releasing the sub-missiles.
      if (len3(r) <= REACH) {
        destroy_both(s, t);
        return;
      }
    }
  } else if (auto* m = static_cast<StModel*>(s->target.get())) {
    if (gone(m)) {
      s->target = nullptr;
    } else if (homing) {
      float aim[4];
      __spell_MissileHoming(aim, s, 0);
      aim[1] -= d->value_a;
      steer(s, aim);
      guided = true;
      float centre[4];
      DF_GetModelCenter(centre, m);
      for (int j = 0; j < 3; ++j) r[j] = centre[j] - s->pos[j];
    }
  } else {
    __spell_Aberrance(s, 8, 40, 10);
    guided = true;
  }
  // Height is left out on purpose of the geometry: the missile passes above its target, so the
  // full distance could stay larger than the burst radius even directly overhead.
  const float u = std::sqrt(std::fabs(r[0] * r[0] + r[2] * r[2]));
  if (u >= BURST_RADIUS) {
    missile_tail(s, guided, false, false);
    return;
  }
  if (d->special_child > 0) {
    if (_magic2_data_st* e = effect_def(s, d->muzzle_magic))
      DF_MAGIC2_AppearMagicPtr(e, s->head.get(), s->matrix[3], s->angles, nullptr, nullptr, nullptr, nullptr, 8);
    // The first spawn that yields nothing ends the loop, so the remaining sub-missiles are not
    // attempted.
    for (int i = 0; i < int(d->param_a); ++i) {
      std::memcpy(s->angles, down, sizeof s->angles);
      if (!spawn_child(s, d->special_child, owner_type(s), owner_index(s), s->hit.get(), s->pos, s->angles, s,
                       s->flags))
        break;
    }
  }
  kill(s);
}

void __spell_MainProg28(_spell2* s) {
  const SpellLaunchSt* l = s->launch.get();
  const _spell2_data_st* d = s->def.get();
  SpellWorkMissile& w = s->work.missile;
  const int32_t f = s->frame;
  s->frame = f + 1;
  if (f >= int32_t(l->life)) {
    burst_effect(s);
    kill(s);
    return;
  }
  // The search runs once, in the step whose old count equals the homing frame. The count is
  // already one higher, so the guidance further down starts in this same step. If nothing is
  // found, `target` is null.
  if (f == int32_t(l->homing_frame)) {
    const int t = owner_type(s), o = owner_index(s);
    const uint32_t mask = DF_SPELL_GetShooterUlockMask(t, o);
    // A `value_a` of 0 or less selects the default search range of 300; the search cone is 30
    // degrees in both angles.
    const float range = d->value_a > 0.0f ? d->value_a : SEARCH_RANGE;
    // The search's cone takes its pitch positive downwards.
    const float cone[4] = {-s->angles[0], s->angles[1], s->angles[2], 1};
    StModel* m = DF_get_nearest(s->pos, cone, range, PI / 6, PI / 6, mask, t, o);
    s->target = m;
    if (m) {
      if (_spell2* ts = as_spell(m)) {  // a projectile whatever the flags, as at the launch
        std::memcpy(s->target_pos, ts->pos, sizeof s->target_pos);
        w.target_spell = ts;
      } else {
        if (s->flags & SPELL_F_TARGET_SPELL) note_confusion(s);
        DF_GetModelCenter(s->target_pos, m);
        w.target_spell = nullptr;
      }
    }
  }
  coll_update(s);
  move(s);
  bool guided = false;
  if (s->frame > int32_t(l->homing_frame)) {
    if (_spell2* t = w.target_spell.get()) {
      if (t->number <= 0) {
        w.target_spell = nullptr;
        s->target = nullptr;
      } else {
        float aim[4];
        lead(s, t, aim);
        steer(s, aim);
        guided = true;
        if (dist3(t->pos, s->pos) <= REACH) {
          destroy_both(s, t);
          return;
        }
      }
    } else if (auto* m = static_cast<StModel*>(s->target.get())) {
      if (gone(m)) {
        s->target = nullptr;
      } else {
        float aim[4];
        // Decoys are allowed here, so the search's choice can still be replaced by a decoy that
        // captures the missile.
        __spell_MissileHoming(aim, s, 0);
        steer(s, aim);
        guided = true;
      }
    }
  }
  missile_tail(s, guided, true, false);
}

// ---- interceptor beams ----

namespace {
// The beam model stretched to `length` along its z axis.
void stretch(_magic2_st* e, float length) {
  // The scale is the length in units of the model's own length: 250 with a unit of 10 gives 25. A
  // unit of 0 leaves the scale alone and avoids the division.
  const _magic2_data_st* d = e->def.get();
  if (d && d->beam_unit != 0.0f) e->scale[2] = length / d->beam_unit;
}

// The beam vector to the target projectile, its length and the angles facing back along it.
void aim_beam(_spell2* s, const _spell2* t) {
  // For a beam, `dir` is the whole vector to the target rather than a unit vector, and `speed`
  // holds its length, which the step hands to stretch(). decoy_ang() is called after this to set
  // the angles.
  for (int j = 0; j < 3; ++j) s->dir[j] = t->pos[j] - s->pos[j];
  s->dir[3] = t->pos[3];
  s->speed = len3(s->dir);
}
}  // namespace

void __spell_InitProg07(_spell2* s) {
  float w[4][4];
  const ObjCMatSt* b = s->base.get();
  const bool parent = b && spell_parent_of(b);
  if (parent) {
    spell_base_world(w, b);
    std::memcpy(s->pos, w[3], sizeof s->pos);
  }
  _spell2* t = nullptr;
  if (void* p = s->target.get()) {
    t = as_spell(p);
    if (!t) note_confusion(s);
    // A target that is no longer live is treated as none, and the beam then simply points along
    // its base.
    if (t && t->number < 1) t = nullptr;
  }
  s->work.beam.target_spell = t;
  if (t) {
    aim_beam(s, t);
    decoy_ang(s);
  } else if (parent) {
    MatrixZtoAng(s->angles, w);
    DF_CALC_Angle2Vector(s->dir, s->angles);
  }
  // The base's matrix, world or local, replaces the position and angles set so far.
  if (b) {
    if (parent) sceVu0CopyMatrix(s->matrix, w);
    else sceVu0CopyMatrix(s->matrix, b->local);
    std::memcpy(s->pos, s->matrix[3], sizeof s->pos);
    MatrixZtoAng(s->angles, s->matrix);
  } else {
    spell_world_matrix(s);
  }
  if (t) {
    // The base may have moved the start point, so the vector and angles are measured again before
    // the matrix is built from them.
    aim_beam(s, t);
    decoy_ang(s);
    spell_world_matrix(s);
  }
  __spell_LaunchEffects(s);
  __spell_LaunchSounds(s);
}

void __spell_MainProg07(_spell2* s) {
  const SpellLaunchSt* l = s->launch.get();
  const int32_t f = s->frame;
  s->frame = f + 1;
  _spell2* t = s->work.beam.target_spell.get();
  if (f >= int32_t(l->life) || (t && t->number <= 0)) {
    s->work.beam.target_spell = nullptr;
    kill(s);
    return;
  }
  _magic2_st* e = s->magic_id ? DF_MAGIC2_SearchID(s->magic_id) : nullptr;
  if (!e) {  // the beam's effect is gone: it ends at its next step
    // The next step sees a count that has reached the life and ends the beam through the normal
    // exit above.
    s->frame = l->life;
    return;
  }
  if (!t) {
    const float a = l->accel, m = l->speed_limit;
    // Without a target, `speed` is the beam's length and grows by `accel`. From 50 with 30 per
    // frame and a limit of 100 it becomes 80, then 100, and stays there; a limit of 0 lets it grow
    // on.
    if (a > 0.0f && m >= 0.0f && (m == 0.0f || m > s->speed)) {
      s->speed += a;
      if (m > 0.0f && s->speed > m) s->speed = m;
    }
    stretch(e, s->speed);
    return;
  }
  if (const ObjCMatSt* b = s->base.get()) {
    // The beam follows its mount each frame, so its start has to be refreshed before the vector to
    // the target is measured.
    spell_base_world(s->matrix, b);
    std::memcpy(s->pos, s->matrix[3], sizeof s->pos);
  }
  aim_beam(s, t);
  stretch(e, s->speed);
  decoy_ang(s);
  // The chance to shoot the target down is drawn once, in the first step. If it fails, the beam
  // keeps tracking until its life ends or the target is gone. The child takes its place from the
  // target and is therefore spawned before the kill.
  if (s->frame == 1 && percent_draw() < int(l->lead_iterations)) {
    const int c = s->def->child[0];
    if (c > 0) spawn_child(s, c, 0, 0, nullptr, t->matrix[3], nullptr, nullptr, 0);
    DF_SPELL2_KillSpell(t);
    g_nEneHitBullet += 1;
  }
  spell_world_matrix(s);
}

// ---- decoys ----

void __spell_InitProg09(_spell2* s) {
  spell_pose_launch_base(s, s->launch->speed);
  __spell_LaunchEffects(s);
  __spell_LaunchSounds(s);
  s->work.decoy.rising = 1;
  const _spell2_data_st* d = s->def.get();
  // Two entries serve one decoy: a sphere around it, of radius 5 if none is given, and a line
  // along its movement. If the second cannot be added, the sphere works alone.
  const int first = DF_COLL_AddList(s, collision_callback, 1);
  s->coll = int16_t(first < 0 ? -1 : first);
  if (first < 0) return;
  DF_COLL_SetPos(first, s->pos);
  DF_COLL_SetSphr(first, d->value_b > 0.0f ? d->value_b : 5.0f);
  s->owner |= SPELL_OWNER_SPHERE;
  const int second = DF_COLL_AddList(s, collision_callback, 1);
  s->coll2 = int16_t(second < 0 ? -1 : second);
  if (second < 0) return;
  DF_COLL_SetSelf(first, COLL_OWNER_SPELL, second);  // the two never touch each other
  DF_COLL_SetSelf(second, COLL_OWNER_SPELL, first);
  DF_COLL_SetFlag(second, COLL_TEST_CHR, 1);
  DF_COLL_SetPos(second, s->pos);
  DF_COLL_SetVel(second, s->dir, s->speed);
}

void __spell_MainProg09(_spell2* s) {
  const SpellLaunchSt* l = s->launch.get();
  const _spell2_data_st* d = s->def.get();
  SpellWorkDecoy& w = s->work.decoy;
  const int32_t c = ++s->frame;
  if (c >= int32_t(l->life)) {
    burst_effect(s);
    kill(s);
    return;
  }
  if (s->coll >= 0) {
    DF_COLL_SetPos(s->coll, s->pos);
    if (s->coll2 >= 0) {
      DF_COLL_SetPos(s->coll2, s->pos);
      DF_COLL_SetVel(s->coll2, s->dir, s->speed);
    }
  }
  move(s);
  bool changed = false;
  const int32_t turn = d->param_a;
  // Up to the frame in `param_a` the decoy flies on along its launch path; after that it bobs up
  // and down. `accel` is a factor here, not an amount added: 0.9 takes a tenth of the speed each
  // frame.
  if (c < turn) {
    if (l->accel != 0.0f && c >= int32_t(l->accel_frame) && s->speed != 0.0f) {
      s->speed *= l->accel;
      changed = true;
    }
  } else {
    const float k = d->value_a;
    if (c == turn) {
      s->dir[0] = 0.0f, s->dir[1] = -1.0f, s->dir[2] = 0.0f, s->dir[3] = 1.0f;  // straight up
      s->speed = std::fabs(s->speed) * k;
      w.phase = 0;
      w.rising = 1;
      changed = true;
    }
    // The direction stays straight up, so a negative speed means sinking. The velocity is
    // recomputed just at the turn and at each reversal: between them the decoy moves evenly,
    // although `speed` is scaled by `value_a` in every frame.
    s->speed = w.rising ? std::fabs(s->speed) * k : -std::fabs(s->speed) * k;
    w.phase += 1;
    // With `param_b` at 30 the phase has to reach 31, so the decoy reverses every 31 frames.
    if (w.phase > d->param_b) {
      w.phase = 0;
      w.rising = !w.rising;
      s->speed = w.rising ? std::fabs(s->speed) : -std::fabs(s->speed);
      changed = true;
    }
  }
  if (changed) set_velocity(s);
  orient(s);
}

// ---- cluster carriers ----

void __spell_InitProg10(_spell2* s) {
  if (const ObjCMatSt* b = s->base.get(); b && spell_parent_of(b)) {
    float w[4][4];
    spell_base_world(w, b);
    std::memcpy(s->pos, w[3], sizeof s->pos);
    // A target position of all zeros stands for no aim point, and the carrier then flies along the
    // base's z axis. __spell_InitProg08 uses the fourth component for that choice instead.
    if (s->target_pos[0] == 0.0f && s->target_pos[1] == 0.0f && s->target_pos[2] == 0.0f) {
      MatrixZtoAng(s->angles, w);
    } else {
      spell_aim_angles(s->angles, s->pos, s->target_pos);
      s->angles[2] = 0.0f;
      s->angles[3] = 1.0f;
    }
  }
  spell_er(s);
  spell_init_speed(s);
  DF_CALC_Angle2Vector(s->dir, s->angles);
  set_velocity(s);
  spell_world_matrix(s);
  __spell_LaunchEffects(s);
  __spell_LaunchSounds(s);
  __spell_SetColl(s);
}

void __spell_MainProg10(_spell2* s) {
  const SpellLaunchSt* l = s->launch.get();
  const int32_t c = ++s->frame;
  const int32_t n = l->life;
  if (c < n) {
    coll_update(s);
    move(s);
    // `accel` is a factor again. Speeds under 0.0001 are set to 0, which ends the slowing instead
    // of multiplying ever smaller numbers.
    if (c >= int32_t(l->accel_frame) && s->speed > 0.0f) {
      s->speed *= l->accel;
      if (s->speed < 0.0001f) s->speed = 0.0f;
      set_velocity(s);
    }
  } else {
    // From the end of its life the carrier hangs still and releases its load, and its collision
    // entry is removed so that it takes no more contacts. The -1 keeps the deleted number from
    // being used again.
    if (c == n && s->coll >= 0) {
      DF_COLL_Delete(s->coll);
      s->coll = -1;
    }
    // One sub-missile goes every 10 frames, and the fire routine ends the carrier with the last. A
    // life of 60 and a load of 4 releases at frames 60, 70, 80 and 90.
    if ((c - n) % 10 == 0) __spell_MainProg10_missile_fire(s);
  }
  orient(s);
}

int __spell_HitProg10(_spell2* s, void*, uint32_t code) {
  if (code == 0 || s->number <= 0 || s->frame < int32_t(s->launch->hit_delay)) return 0;
  // A result of -1 leaves the carrier flying, as does any contact before the hit delay is over.
  if (__spell_Hit(s, code, 0, 0) == -1) return 0;
  const uint32_t cls = code >> 28;
  // The top four bits of the code hold the class of what was hit. For classes 3 and 4 the whole
  // load, 12 when `param_b` is 0 and at most 12, is released at once; other contacts just end the
  // carrier.
  if (cls == 3 || cls == 4) {
    const int b = s->def->param_b;
    const int k = b == 0 ? SUB_MAX : b < SUB_MAX ? b : SUB_MAX;
    for (int i = 0; i < k; ++i) __spell_MainProg10_missile_fire(s);
  }
  kill(s);
  return 0;
}
