// What the projectile programs share: speeds and scatter, the launch pose, the launch effects and
// sounds, the collision objects, the orbit drones' set-up and stations, the Hit programs that hand
// a contact to the hit resolution and the Kill programs that clean up.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/m/ps2math.h"
#include "lib/vu0/vu0.h"
#include "src/collision/coll.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/game_main.h"
#include "src/rk/rkwep.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell.h"
#include "src/sfx/spell_prog.h"
#include "src/sound/sndse.h"
#include "src/stage/ecmfield.h"
#include "src/stat/lock.h"

// A ring of unit radius in x and z with neighbours 60 degrees apart, raised by 0.5 since -y is up.
// station() scales it by 45, so the first entry ends up 45 beside the target and 22.5 + 2.5 = 25
// above it.
const float offset[SPELL_DRONE_STATIONS][4] = {
    {1.0f, -0.5f, 0.0f, 0.0f},   {0.5f, -0.5f, 0.8660254f, 0.0f},   {-0.5f, -0.5f, 0.8660254f, 0.0f},
    {-1.0f, -0.5f, 0.0f, 0.0f},  {-0.5f, -0.5f, -0.8660254f, 0.0f}, {0.5f, -0.5f, -0.8660254f, 0.0f},
};

namespace {
constexpr float PI = CALC_PI;
constexpr float TWO_PI = 2.0f * CALC_PI;
constexpr float DEG = CALC_PI / 180.0f;
// Upper bound for walking the smoke ids, whatever number the record's param_b gives.
constexpr int SMOKE_MAX = 8;
constexpr float DRONE_RADIUS = 5.0f;
constexpr float DRONE_DISTANCE = 45.0f, DRONE_DROP = 2.5f;
constexpr int BURST_MAGIC = 48;
constexpr int TRACE_SLOW_SE = 51;
constexpr int COLL_OWNER_SPELL = 5;  // self code of a collision object: another object's id
constexpr uint8_t MODE_PARENT = 4, MODE_WORLD = 8, MODE_BEAM_BODY = 0x24;

unsigned kind_of(const _spell2* s) { return s->def->kind; }
int owner_type(const _spell2* s) { return s->owner & 3; }
int owner_index(const _spell2* s) { return (s->owner >> 2) & 0x3FF; }

// One draw as a factor in [-1.00003, 1].
float factor() { return float(32767 - (ps2_rand() % 65536)) / 32767.0f; }

float wrap_once(float a) {
  if (a > PI) return a - TWO_PI;
  if (a < -PI) return a + TWO_PI;
  return a;
}

// trunc(v) as an integer, saturating.
float whole(float v) { return float(vu0_ftoi(v)); }

// The fourth component serves as a flag: exactly 1 means target_pos holds a point to aim at.
bool aims(const _spell2* s) { return s->target_pos[3] == 1.0f; }

// Needs final angles and speed; a later change to either leaves dir and velocity out of date.
void direction_and_velocity(_spell2* s) {
  DF_CALC_Angle2Vector(s->dir, s->angles);
  for (int j = 0; j < 3; ++j) s->velocity[j] = s->dir[j] * s->speed;
  s->velocity[3] = s->dir[3];
}

// ---- effects by number: the effect head's table (reduced set when in use) or the global one ----
_magic2_data_st* effect_def(const _spell2* s, int n) {
  // A head is asked for any number, 0 included, while the global table is asked only for positive
  // ones.
  if (const _stSfxCombHead* h = s->head.get()) return Magic2_HeadRecord(h, n);
  return n > 0 ? Magic2_GlobalRecord(n) : nullptr;
}

// Bound to the projectile on its world matrix; the direction rides along where the kind asks.
int32_t bound(_spell2* s, int n, bool withDir, int mode) {
  _magic2_data_st* d = effect_def(s, n);
  if (!d) return 0;
  // No position or angles are passed, as the projectile's matrix is the parent. A result of 0
  // stands for no effect, which is how KillProg03 reads magic_id.
  return DF_MAGIC2_AppearMagic_SPL2Ptr(d, s->head.get(), nullptr, nullptr, nullptr, nullptr, s->matrix,
                                       withDir ? s->dir : nullptr, mode, s);
}

// Bound to the projectile at its matrix position with its angles (no parent matrix).
int32_t bound_at(_spell2* s, int n, int mode) {
  _magic2_data_st* d = effect_def(s, n);
  if (!d) return 0;
  return DF_MAGIC2_AppearMagic_SPL2Ptr(d, s->head.get(), s->matrix[3], s->angles, nullptr, nullptr, nullptr,
                                       nullptr, mode, s);
}

int32_t on_base(_spell2* s, int n) {
  _magic2_data_st* d = effect_def(s, n);
  // The effect is tied to the launch base, not to the projectile, so nothing appears without a
  // base.
  if (!d || !s->base) return 0;
  return DF_MAGIC2_AppearMagicOCMPPtr(d, s->head.get(), s->base.get(), MODE_PARENT);
}

int32_t free_at(_spell2* s, int n) {
  _magic2_data_st* d = effect_def(s, n);
  if (!d) return 0;
  return DF_MAGIC2_AppearMagicPtr(d, s->head.get(), s->matrix[3], s->angles, nullptr, nullptr, nullptr, nullptr, 0);
}

bool has_parent(const _spell2* s) { return s->base && spell_parent_of(s->base.get()); }

int collision_callback(void* user, void* touched, int32_t code) {
  // Routes a contact to the Hit program in the kind's own row. Objects that need another program
  // are added with a different callback.
  auto* s = static_cast<_spell2*>(user);
  return s_SpellFunc[kind_of(s) & (SPELL_KINDS - 1)].hit(s, touched, uint32_t(code));
}

void set_self(int id, const _spell2* s) {
  // Only types 1 and 2 name a shooter to the collision layer; for other types the object keeps its
  // default.
  if (owner_type(s) == 1) DF_COLL_SetSelf(id, COLL_OWNER_CHR, owner_index(s));
  else if (owner_type(s) == 2) DF_COLL_SetSelf(id, COLL_OWNER_MECH, owner_index(s));
}

void delete_coll(_spell2* s) {
  DF_COLL_Delete(s->coll);
  // The programs test for an id of 0 or more before they use the object, so -1 marks it as gone.
  s->coll = -1;
}

int trace_voice(const _spell2* s) {
  const SpellLaunchSt* l = s->launch.get();
  const int v = Voice_CallTraceLoc(l->trace_se, l->trace_se_param, s->matrix[3], l->trace_se_value);
  // The caller stores the result in a byte, where a failure of -1 would turn into 255; ids that
  // are out of range are therefore mapped to SPELL_VOICE_NONE first.
  return v >= 0 && v < SPELL_VOICE_NONE ? v : SPELL_VOICE_NONE;
}

// Station and facing next to the target for the drone's table entry.
const float* station(_spell2* s, const StModel* t) {
  SpellWorkDrone& w = s->work.drone;
  // The remainder keeps the lookup inside the table for any stored index.
  const float* o = offset[w.index % SPELL_DRONE_STATIONS];
  w.station[0] = t->pos[0] + DRONE_DISTANCE * o[0];
  w.station[1] = t->pos[1] - DRONE_DROP + DRONE_DISTANCE * o[1];
  w.station[2] = t->pos[2] + DRONE_DISTANCE * o[2];
  w.station[3] = t->pos[3];
  // The offset points from the target to the drone, so y is negated and the yaw reversed to look
  // back at it. The first entry gives a pitch of atan(0.5 / 1), about 26.6 degrees downwards. The
  // drop of 2.5 is not part of this angle.
  w.facing[0] = ps2_atan2f(-o[1], std::sqrt(o[0] * o[0] + o[2] * o[2]));
  w.facing[1] = inverse_angf(ps2_atan2f(o[0], o[2]));
  // Equals DRONE_MOVING in spell_kind2.cpp: whoever asks for a station also sends the drone into
  // that state.
  w.state = 0;
  return o;
}
}  // namespace

// A launch base's parent world matrix, null without one.
float* spell_parent_of(const ObjCMatSt* b) { return b ? reinterpret_cast<float*>(b->source.get()) : nullptr; }

// W := the base's local matrix x its parent's world matrix (or the local matrix alone).
void spell_base_world(float w[4][4], const ObjCMatSt* b) {
  if (const float* p = spell_parent_of(b))
    sceVu0MulMatrix(w, reinterpret_cast<const float(*)[4]>(p), b->local);  // local first, then parent
  else
    sceVu0CopyMatrix(w, b->local);
}

// (pitch, yaw) of the vector from `from` to `to`, pitch positive towards +y.
void spell_aim_angles(float out[2], const float* from, const float* to) {
  const float v[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  const float h = std::sqrt(std::fabs(v[0] * v[0] + v[2] * v[2]));
  // A target straight above or below has no horizontal distance, so the pitch is set directly;
  // coinciding points give 0.
  if (h == 0.0f)
    out[0] = v[1] < 0.0f ? -PI / 2 : v[1] > 0.0f ? PI / 2 : 0.0f;
  else
    out[0] = ps2_atan2f(v[1], h);
  // Yaw 0 looks along +z and grows towards +x. From the origin to (0, 10, 10) the result is pitch
  // 45 degrees, yaw 0.
  out[1] = ps2_atan2f(v[0], v[2]);
}

// The rotation of the angles (roll first) translated by the position.
void spell_world_matrix(_spell2* s) {
  float(*m)[4] = s->matrix;
  // Pitch goes in negated because these angles count it positive towards +y. The translation comes
  // last, otherwise the rotations would swing the position around the origin. Rebuild the matrix
  // after changing pos or angles, since effects and sounds are placed by it.
  sceVu0UnitMatrix(m);
  sceVu0RotMatrixZ(m, m, s->angles[2]);
  sceVu0RotMatrixX(m, m, -s->angles[0]);
  sceVu0RotMatrixY(m, m, s->angles[1]);
  sceVu0TransMatrix(m, m, s->pos);
}

// ---- speeds, scatter and pose ----

void spell_init_speed(_spell2* s) {
  const SpellLaunchSt* l = s->launch.get();
  const int r = ps2_rand();
  const int m = l->slowest_percent;
  const float base = l->speed;
  // Without a slowest percentage the speed scatters around the base by a whole number: with spread
  // 5 and a factor of 0.5, 2.5 is cut to 2.
  if (m == 0) {
    const float u = float(32767 - (r % 65536)) / 32767.0f;
    s->speed = base + whole(u * l->speed_spread);
    s->speed_percent = 100;
    return;
  }
  // Picks a percentage from the slowest up to just under 100. With 60 and a remainder of 32768 it
  // is 60 + 20 = 80, so a base of 50 gives a speed of 40. For settings of 1 to 100 it is never 0
  // and the code after the return below is not reached.
  const uint8_t p = uint8_t(m + int((100 - m) * (r % 65536) / 65536));
  s->speed_percent = p;
  if (p != 0) {
    s->speed = float(p) * base / 100.0f;
    return;
  }
  const float v = whole(factor() * l->speed_spread);
  s->speed = base + v;
  if (v >= 0.0f) {
    s->speed_percent = 100;
  } else {
    // Expresses a slowed launch as a share of the base: 50 reduced by 10 gives 80. A quotient too
    // big for an integer is stored as 255.
    const float pc = 100.0f * vu0_fdiv(s->speed, base);
    s->speed_percent = pc >= 2147483648.0f ? 255 : uint8_t(vu0_ftoi(pc));
  }
}

void spell_er(_spell2* s) {
  const SpellLaunchSt* l = s->launch.get();
  const _spell2_data_st* d = s->def.get();
  // The spread is already in radians and scaled by a random factor; the offset is a fixed amount
  // in degrees. Both are added to the angles, so calling this twice scatters twice.
  s->angles[0] += factor() * l->pitch_spread + d->pitch_offset * DEG;
  s->angles[1] += factor() * l->yaw_spread + d->yaw_offset * DEG;
  s->angles[0] = wrap_once(s->angles[0]);
  s->angles[1] = wrap_once(s->angles[1]);
}

void spell_launch_tail(_spell2* s, float base) {
  // The order is fixed: scatter settles the angles, then the speed is drawn, then velocity follows
  // from both, and the matrix comes last. Unlike spell_init_speed, the speed keeps its fraction
  // and speed_percent is not written.
  spell_er(s);
  s->speed = factor() * s->launch->speed_spread + base;
  direction_and_velocity(s);
  spell_world_matrix(s);
}

void spell_pose_launch_base(_spell2* s, float base) {
  const bool a = aims(s);
  if (const ObjCMatSt* b = s->base.get()) {
    // When aiming, the base supplies just a position and its orientation is ignored. Otherwise its
    // world matrix supplies both, and the angles from the spawn are overwritten.
    if (a) {
      const float* t = b->local[3];
      if (const float* p = spell_parent_of(b)) {
        // The base's local translation carried through the parent matrix, the same point as row 3
        // of spell_base_world without the full product.
        const float(*m)[4] = reinterpret_cast<const float(*)[4]>(p);
        for (int j = 0; j < 4; ++j) s->pos[j] = t[0] * m[0][j] + t[1] * m[1][j] + t[2] * m[2][j] + t[3] * m[3][j];
      } else {
        std::memcpy(s->pos, t, sizeof s->pos);
      }
    } else {
      float w[4][4];
      spell_base_world(w, b);
      std::memcpy(s->pos, w[3], sizeof s->pos);
      MatrixZtoAng(s->angles, w);
    }
  }
  if (a) {
    float l[2];
    spell_aim_angles(l, s->pos, s->target_pos);
    // Added to the angles from the spawn, which thus act as an offset from the line to the target.
    s->angles[0] += l[0];
    s->angles[1] += l[1];
  }
  spell_launch_tail(s, base);
}

void __spell_LaunchPose(_spell2* s) {
  float l[4] = {0, 0, 0, 1};
  float w[4][4];
  bool parent = false;
  // A base counts only if it has a parent; without one the spawn's position stays. That differs
  // from spell_pose_launch_base, which also takes a base that stands alone.
  if (const ObjCMatSt* b = s->base.get(); b && spell_parent_of(b)) {
    spell_base_world(w, b);
    std::memcpy(s->pos, w[3], sizeof s->pos);
    parent = true;
  }
  // The target outranks the parent's orientation. With neither, l stays zero and the spawn's
  // angles are used as they are.
  if (aims(s)) spell_aim_angles(l, s->pos, s->target_pos);
  else if (parent) MatrixZtoAng(l, w);
  for (int j = 0; j < 3; ++j) s->angles[j] += l[j];
  spell_er(s);
  const unsigned k = kind_of(s);
  // These three kinds take a plain scatter and leave speed_percent untouched; the others go
  // through the percentage rule of spell_init_speed.
  if (k == 2 || k == 3 || k == 27)
    s->speed = factor() * s->launch->speed_spread + s->launch->speed;
  else
    spell_init_speed(s);
  direction_and_velocity(s);
  spell_world_matrix(s);
}

// ---- launch effects, sounds and the collision object ----

void __spell_LaunchEffects(_spell2* s) {
  // Run it after the pose, because the effects are placed by the matrix and some also take dir.
  const _spell2_data_st* d = s->def.get();
  const unsigned k = kind_of(s);
  switch (k) {
    case 1: case 2: case 3: case 4: case 5: case 7: case 8: case 9: case 10: case 11: case 17: case 21: case 24:
    case 26: case 27: case 28: case 30: {
      const bool withDir = !(k == 1 || k == 7 || k == 9 || k == 11 || k == 17 || k == 24);
      const int mode = k == 1 ? MODE_WORLD : k == 3 ? MODE_BEAM_BODY : MODE_PARENT;
      const int32_t id = bound(s, d->body_magic, withDir, mode);
      // The id is kept so that the body can be found again later, as KillProg03 does; for kind 1
      // it is not stored.
      if (k != 1) s->magic_id = uint16_t(id);
      break;
    }
    default: break;
  }
  if ((k == 1 || k == 7 || k == 9 || k == 10 || k == 17) && d->second_magic > 0) {
    if (has_parent(s)) on_base(s, d->second_magic);
    else if (k == 1) bound(s, d->second_magic, false, MODE_WORLD);
    else free_at(s, d->second_magic);
  }
  const int f = d->muzzle_magic;
  // A non-zero s_MazzleFlag suppresses the muzzle effect of all kinds below except 10, which does
  // not look at it.
  const bool first = s_MazzleFlag == 0;
  switch (k) {
    case 1:
      if (f != 0 && first) bound(s, f, false, MODE_WORLD);
      break;
    case 2: case 3: case 27:
      if (f != 0 && first) {
        // These kinds accept a base without a parent, while kinds 11 and 24 insist on a parent and
        // otherwise release the effect at the projectile.
        if (s->base) on_base(s, f);
        else bound_at(s, f, 0);
      }
      break;
    case 11: case 24:
      if (f > 0 && first) {
        if (has_parent(s)) on_base(s, f);
        else free_at(s, f);
      }
      break;
    case 7:
      if (f > 0 && first) free_at(s, f);
      break;
    case 10:
      if (f > 0) free_at(s, f);
      break;
    default: break;
  }
}

void __spell_LaunchSounds(_spell2* s) {
  const unsigned k = kind_of(s);
  // Both emitter kinds launch silently; kind 18 plays its point sound from its own Main program.
  if (k == 18 || k == 23) return;
  __spell_CallPointVoice(s);
  if (k != 1 && s->launch->trace_se != 0) s->voice = uint8_t(trace_voice(s));
}

void __spell_SetColl(_spell2* s) {
  // Called after the pose, since it copies position, direction and speed. If no object can be
  // added, coll becomes -1 and the projectile flies on without one.
  const int id = DF_COLL_AddList(s, collision_callback, 1);
  s->coll = int16_t(id < 0 ? -1 : id);
  if (id < 0) return;
  DF_COLL_SetPos(id, s->pos);
  DF_COLL_SetVel(id, s->dir, s->speed);
  set_self(id, s);
}

void __spell_SmokeKill(_spell2* s) {
  const _spell2_data_st* d = s->def.get();
  if (d->second_magic == 0) return;
  const int n = d->param_b < SMOKE_MAX ? d->param_b : SMOKE_MAX;
  for (int i = 0; i < n; ++i) {
    const uint16_t id = s->smoke[i];
    if (id == 0) continue;
    // The id doubles as the slot number, so it is checked against the pool size. Clearing the
    // entry afterwards keeps a second call from killing whatever occupies the slot by then.
    if (Mag2St && id < MAGIC2_SLOTS) DF_MAGIC2_Kill(&Mag2St[id]);
    s->smoke[i] = 0;
  }
}

void __spell_CallPointVoice(_spell2* s) {
  const SpellLaunchSt* l = s->launch.get();
  if ((s->flags & SPELL_F_FOLLOWER) || l->point_se == 0 || Voice_IsFullCall()) return;
  const int se = l->point_se;
  int found = -1, oldest = 0;
  // One pass finds both the entry for this sound and the oldest of the four, which is reused when
  // the sound is not listed.
  for (int i = 0; i < 4; ++i) {
    if (s_seexp[i].se == se) found = i;
    if (s_seexp[i].frame < s_seexp[oldest].frame) oldest = i;
  }
  if (found >= 0) {
    // The same sound must wait 4 frames, or 20 for launches with trace sound 51: played at frame
    // 100, it is refused at 103 and allowed at 104. A refused call does not extend the wait.
    const int gap = l->trace_se == TRACE_SLOW_SE ? 20 : 4;
    if (FRAME < s_seexp[found].frame + gap) return;
    s_seexp[found].frame = FRAME;
  } else {
    s_seexp[oldest] = {se, FRAME};
  }
  Voice_CallPoint(se, l->point_se_param, s->matrix[3], l->point_se_value);
}

// ---- orbit drones ----

void DF_SPELL2_Funnel_Init(_spell2* s) {
  // The base's angles are added to those from the spawn and no aim is taken, so target_pos plays
  // no part. Pose, effects, sounds and collision objects then follow in that order, each needing
  // what came before.
  float a[4] = {0, 0, 0, 1};
  if (const ObjCMatSt* b = s->base.get()) {
    float w[4][4];
    spell_base_world(w, b);
    std::memcpy(s->pos, w[3], sizeof s->pos);
    MatrixZtoAng(a, w);
  }
  for (int j = 0; j < 3; ++j) s->angles[j] += a[j];
  spell_launch_tail(s, s->launch->speed);
  const _spell2_data_st* d = s->def.get();
  s->magic_id = uint16_t(bound(s, d->body_magic, true, MODE_PARENT));
  if (s_MazzleFlag == 0 && d->muzzle_magic > 0) {
    if (has_parent(s)) on_base(s, d->muzzle_magic);
    else free_at(s, d->muzzle_magic);
  }
  __spell_CallPointVoice(s);
  if (s->launch->trace_se != 0) s->voice = uint8_t(trace_voice(s));
  const int first = DF_COLL_AddList(s, collision_callback, 1);
  s->coll = int16_t(first < 0 ? -1 : first);
  if (first >= 0) {
    DF_COLL_SetPos(first, s->pos);
    DF_COLL_SetFlag(first, COLL_TEST_MAP | COLL_TEST_OBJ, 1);
    // MainProg15 reads the same value_a as its hovering speed, so changing it in a record alters
    // both the size of this sphere and that speed.
    DF_COLL_SetSphr(first, d->value_a > 0.0f ? d->value_a : DRONE_RADIUS);
    s->owner |= SPELL_OWNER_SPHERE;
  }
  const int second = DF_COLL_AddList(s, collision_callback, 1);
  s->coll2 = int16_t(second < 0 ? -1 : second);
  if (second >= 0) {
    // Both objects carry the first one's id as their self code. The first covers map and objects
    // as a sphere, the second covers characters along the drone's movement.
    DF_COLL_SetSelf(first, COLL_OWNER_SPELL, first);
    DF_COLL_SetSelf(second, COLL_OWNER_SPELL, first);
    DF_COLL_SetFlag(second, COLL_TEST_CHR, 1);
    DF_COLL_SetPos(second, s->pos);
    DF_COLL_SetVel(second, s->dir, s->speed);
  }
}

int __spell_MainProg15_Search(_spell2* s) {
  const int t = owner_type(s), o = owner_index(s);
  const uint32_t mask = DF_SPELL_GetShooterUlockMask(t, o);
  // The 150.0f must agree with DRONE_RANGE in spell_kind2.cpp. The mask comes from the
  // projectile's shooter, so the search depends on who launched the drone.
  StModel* m = DF_get_nearest(s->pos, s->angles, 150.0f, PI / 2, PI, mask, t, o);
  if (!m) {
    s->target = nullptr;
    return 0;
  }
  s->target = m;
  // Success also assigns a station and resets the state to 0; a caller that wants another state
  // has to set it afterwards.
  station(s, m);
  return 1;
}

void funnel_retarget(_spell2* s, float* out) {
  const auto* t = static_cast<const StModel*>(s->target.get());
  if (!t) {  // no target to station by: the drone keeps its station
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    return;
  }
  const float* o = station(s, t);
  // Returns the offset from the target without the extra 2.5 of height, so it is not quite the
  // distance to w.station.
  out[0] = DRONE_DISTANCE * o[0];
  out[1] = DRONE_DISTANCE * o[1];
  out[2] = DRONE_DISTANCE * o[2];
  out[3] = o[3];
}

void decoy_ang(_spell2* s) {
  if (s->speed > 0.0f) {
    // speed itself is replaced by its reciprocal: dir (0, 0, 4) with speed 4 becomes (0, 0, 1)
    // with speed 0.25. A speed of 0 skips the step and leaves dir alone.
    s->speed = 1.0f / s->speed;
    for (int j = 0; j < 3; ++j) s->dir[j] *= s->speed;
    s->dir[3] = 1.0f;
  }
  const float zero[3] = {0, 0, 0};
  float a[2];
  spell_aim_angles(a, zero, s->dir);
  // Negated pitch and a yaw turned by PI make the angles point opposite to dir: for a dir along +z
  // the yaw becomes PI.
  s->angles[0] = wrap_once(-a[0]);
  s->angles[1] = wrap_once(a[1] + PI);
  s->angles[2] = 0.0f;
  s->angles[3] = 1.0f;
}

// ---- Hit programs ----

int __spell_HitProg02(_spell2* s, void*, uint32_t code) {
  if (s->number <= 0 || s->frame < int32_t(s->launch->hit_delay)) return 0;
  // -1 from __spell_Hit means the projectile carries on; any other result ends it through its
  // kind's Kill program. Contacts before hit_delay frames never get that far.
  if (__spell_Hit(s, code, 0, 0) != -1) s_SpellFunc[kind_of(s) & (SPELL_KINDS - 1)].kill(s);
  return 0;
}

int __spell_HitProg19(_spell2* s, void* touched, uint32_t code) { return __spell_HitProg02(s, touched, code); }

int __spell_HitProg16(_spell2* s, void*, uint32_t code) {
  if (s->number <= 0) return 0;
  // The delay is not tested here but handed to __spell_Hit, so an early contact still reaches the
  // hit resolution. HitProg21 passes the same value in the last place instead.
  if (__spell_Hit(s, code, s->launch->hit_delay, 0) != -1) s_SpellFunc[kind_of(s) & (SPELL_KINDS - 1)].kill(s);
  return 0;
}

int __spell_HitProg21(_spell2* s, void*, uint32_t code) {
  if (s->number <= 0) return 0;
  if (__spell_Hit(s, code, 0, s->launch->hit_delay) != -1) s_SpellFunc[kind_of(s) & (SPELL_KINDS - 1)].kill(s);
  return 0;
}

int __spell_HitProg24(_spell2* s, void*, uint32_t code) {
  if (s->number <= 0) return 0;
  if (__spell_Hit(s, code, 0, 0) != -1) s_SpellFunc[kind_of(s) & (SPELL_KINDS - 1)].kill(s);
  return 0;
}

int __spell_HitProg22(_spell2* s, void*, uint32_t code) {
  // Accepts only codes whose top four bits are 4, and only while frame is not above 0.
  if ((code >> 28) != 4 || s->frame > 0) return 0;
  // frame serves as a pause between hits: param_a, or 5 if that is 0. The projectile is not killed
  // by the contact.
  if (__spell_Hit(s, code, 0, 0) != -1) s->frame = s->def->param_a ? s->def->param_a : 5;
  return 0;
}

// ---- Kill programs ----

void __spell_KillProg01(_spell2* s) {
  delete_coll(s);
  __spell_KillSpellProc(s);
}

void __spell_KillProg02(_spell2* s) {
  delete_coll(s);
  __spell_KillSpellProc(s);
  // Runs after __spell_KillSpellProc, so that function must leave def and the smoke ids readable;
  // KillProg04 clears the smoke first.
  __spell_SmokeKill(s);
}

void __spell_KillProg03(_spell2* s) {
  if (s->magic_id)
    if (_magic2_st* body = DF_MAGIC2_SearchID(s->magic_id)) body->retract_speed = s->speed;
  __spell_KillProg02(s);
}

void __spell_KillProg04(_spell2* s) {
  delete_coll(s);
  __spell_SmokeKill(s);
  __spell_KillSpellProc(s);
}

void __spell_KillProg07(_spell2* s) { __spell_KillSpellProc(s); }

void __spell_KillProg15(_spell2* s) {
  // Comes first because it reads the matrix and angles of a projectile that is about to be
  // released.
  DF_MAGIC2_AppearMagic(BURST_MAGIC, s->matrix[3], s->angles, nullptr, nullptr, nullptr, 0, 0);
  delete_coll(s);
  __spell_KillSpellProc(s);
}

void __spell_KillProg17(_spell2* s) {
  // The jammed targets are let go, except by a radar-mark field, which never jams.
  if (!s->def || s->def->value_c != 2.0f)
    for (gptr<uint8_t>& t : s->work.field.jammed)
      if (t) {
        *t.get() &= uint8_t(~0x20u);
        // Only bit 0x20 of the target's byte is cleared above; dropping the pointer then keeps a
        // later pass from touching that byte again.
        t = nullptr;
      }
  // Slot 0 means that nothing was registered, as for fields of owner type 0. This has to happen
  // before the release, while the work area is still the field's own.
  if (s->work.field.ecm_slot != 0) EcmField_UnRegisterEcm(s->work.field.ecm_slot);
  delete_coll(s);
  __spell_KillSpellProc(s);
}

void __spell_KillProg18(_spell2* s) { __spell_KillSpellProc(s); }
void __spell_KillProg23(_spell2* s) { __spell_KillSpellProc(s); }
