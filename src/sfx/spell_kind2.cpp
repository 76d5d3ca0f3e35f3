// The programs of the projectiles that fly on their own terms: shells under gravity (kinds 11 and
// 24), drones that hover beside a target and shoot (15 and 16), drifting fields that jam radars or
// touch the player's mech (17), and the effect emitters tied to a model (18 and 23).
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "lib/libc/libc.h"
#include "lib/m/ps2math.h"
#include "lib/tqmath/tqmath.h"
#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/camera/cam.h"
#include "src/collision/coll.h"
#include "src/collision/hitprobe.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/game_main.h"
#include "src/main/sortie.h"
#include "src/main/sysdata.h"
#include "src/rk/combat.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkdamage.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell.h"
#include "src/sfx/spell_prog.h"
#include "src/stage/ecmfield.h"
#include "src/stage/stage.h"

// The jamming of a kind-17 field is a routine this build does not carry.
extern "C" [[noreturn]] void __spell_MainProg17_Jam();

namespace {
constexpr float PI = CALC_PI;
constexpr float TWO_PI = 2.0f * CALC_PI;
// Added to velocity[1] on each frame of a shell's flight, so +y is down here: a negative
// velocity[1] climbs and a positive one falls.
constexpr float GRAVITY = 0.042f;
constexpr int BURST_MAGIC = 48;
constexpr uint8_t MODE_PARENT = 4, MODE_WORLD = 8;
constexpr uint16_t MODEL_GONE = 0x4;
constexpr int COLL_OWNER_SPELL = 5;
constexpr float ALIGNED = 0.0017453292f;  // 0.1 degree
// The same 150 units that __spell_MainProg15_Search passes to DF_get_nearest. Change both
// together, or a target just found could already count as out of range.
constexpr float DRONE_RANGE = 150.0f;
constexpr float DRONE_HOVER_SPEED = 5.0f;
constexpr float DRONE_ARRIVED = 0.1f;
// station() in spell_launch.cpp writes a literal 0 to the state when it assigns a new station, so
// DRONE_MOVING has to stay 0.
constexpr uint8_t DRONE_MOVING = 0, DRONE_ENGAGING = 1, DRONE_SEARCHING = 2;
constexpr float FIELD_SPHERE = 3.0f;
constexpr float FIELD_STRENGTH_MAX = 8.0f;
constexpr uint32_t FIELD_LONGEST = 180, FIELD_SHORTEST = 60;
constexpr float FIELD_FLATTEN = 2.5f;
constexpr float FIELD_STOP = 0.0001f;
constexpr int ECM_KIND_SPELL = 3;
constexpr uint8_t CHR_ECM_SIDE = 0x5A;
constexpr uint8_t MODEL_CHARACTER = 3, MODEL_MECH = 4;
constexpr int EMITTER_PERIOD_MASK = 15;
// Limits for a draw of 0..32767: about 20% of the draws pass for a mech and about 10% for other
// models.
constexpr int SPARK_MECH = 6553, SPARK_OTHER = 3276;
constexpr float SPARK_SPREAD = 0.8f, SPARK_LIFT = 5.0f;
constexpr uint32_t SOUND_GAP = 5;
constexpr int CHANCE_RECORD = 257;
constexpr int CHANCE_FIRE = 1639;
constexpr int PERIOD_DEFAULT = 10;

// owner packs the type into bits 0-1 and the index into bits 2-11: the value 13 is type 1, index
// 3. Flags such as SPELL_OWNER_SPHERE are ORed into the same field, so mask it before comparing.
int owner_type(const _spell2* s) { return s->owner & 3; }
int owner_index(const _spell2* s) { return (s->owner >> 2) & 0x3FF; }
// Runs the Kill program of the projectile's own kind. Masking with SPELL_KINDS - 1 works as a
// bound only while SPELL_KINDS is a power of two. The programs here do nothing more with the
// projectile once this returns.
void kill(_spell2* s) { s_SpellFunc[s->def->kind & (SPELL_KINDS - 1)].kill(s); }

float len3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
float dist3(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return len3(d);
}
// A remainder of 0 gives 1, 32767 gives 0 and 65535 gives -32768/32767, a hair beyond -1.
float factor() { return float(32767 - (ps2_rand() % 65536)) / 32767.0f; }
// Corrects by a single turn, so the result lies within -PI..PI only for inputs within three PI of
// zero: 4.0 becomes about -2.283, but 10.0 becomes 3.717, still too large.
float wrap_once(float a) {
  if (a > PI) return a - TWO_PI;
  if (a < -PI) return a + TWO_PI;
  return a;
}

// Effect number n of the projectile's table (its effect head's, else the global one); numbers
// outside 1..511 name nothing.
_magic2_data_st* effect_def(const _spell2* s, int n) {
  // Tested before either table is consulted, so callers may pass an unset number and get null,
  // which free_effect turns into no effect at all.
  if (n < 1 || n >= 512) return nullptr;
  if (const _stSfxCombHead* h = s->head.get()) return Magic2_HeadRecord(h, n);
  return Magic2_GlobalRecord(n);
}
void free_effect(_spell2* s, int n, const float* pos, const float* angles, float (*parent)[4], int mode) {
  if (_magic2_data_st* d = effect_def(s, n))
    DF_MAGIC2_AppearMagicPtr(d, s->head.get(), pos, angles, nullptr, nullptr, parent, nullptr, mode);
}
void burst_effect(_spell2* s) {
  // Placed by matrix[3], the position of the last world matrix built, which can lag pos by one
  // step. Call it before the kill, while the projectile's fields still hold.
  DF_MAGIC2_AppearMagic(BURST_MAGIC, s->matrix[3], s->angles, nullptr, nullptr, nullptr, 0, 0);
}

// The collision layer's calls for objects whose Hit program is not the kind's row.
int hit16(void* user, void* touched, int32_t code) {
  // The user pointer is the projectile given to DF_COLL_AddList. The code becomes unsigned so that
  // a right shift brings down its top bits without a sign.
  return __spell_HitProg16(static_cast<_spell2*>(user), touched, uint32_t(code));
}
int hit24(void* user, void* touched, int32_t code) {
  return __spell_HitProg24(static_cast<_spell2*>(user), touched, uint32_t(code));
}

// Both collision objects follow the projectile; the second also takes its direction and speed.
void follow(const _spell2* s) {
  if (s->coll < 0) return;
  DF_COLL_SetPos(s->coll, s->pos);
  if (s->coll2 < 0) return;
  DF_COLL_SetPos(s->coll2, s->pos);
  DF_COLL_SetVel(s->coll2, s->dir, s->speed);
}

// The slot of the pool that p points at the start of, or null.
const _spell2* pool_slot(const void* p) {
  // Addresses are compared as integers because p may point outside the pool altogether. The range
  // starts one slot in, so slot 0 is never returned, and the remainder test refuses pointers into
  // the middle of a slot.
  if (!p || !sap0) return nullptr;
  const uintptr_t a = uintptr_t(p), base = uintptr_t(sap0.get());
  if (a < base + sizeof(_spell2) || a >= base + SPELL_SLOTS * sizeof(_spell2)) return nullptr;
  if ((a - base) % sizeof(_spell2) != 0) return nullptr;
  return static_cast<const _spell2*>(p);
}
// Wider than pool_slot on purpose of use: slot 0 and addresses inside a slot count too, since
// target_model needs to turn away anything whose bytes belong to the pool.
bool in_pool(const void* p) {
  const uintptr_t a = uintptr_t(p), base = uintptr_t(sap0.get());
  return sap0 && a >= base && a < base + SPELL_SLOTS * sizeof(_spell2);
}

// The target as a model: a projectile handed on as the target (a burst's parent) is none, its
// bytes would be read as a model's matrix, flags and parts.
StModel* target_model(const _spell2* s) {
  void* t = s->target.get();
  return t && !in_pool(t) ? static_cast<StModel*>(t) : nullptr;
}

// ---- shells ----

// A target counts as the projectile that spawned the shell only when the spawn says so and the
// pointer is a slot of the pool: a model's bytes read as a velocity would give any speed.
const _spell2* parent_spell(const _spell2* s) {
  // Either flag is enough. shell_burst sets SPELL_F_KEEP_TARGET and passes itself as the target,
  // which is how a child shell finds its parent here.
  if (!(s->flags & (SPELL_F_TARGET_SPELL | SPELL_F_KEEP_TARGET))) return nullptr;
  return pool_slot(s->target.get());
}

// Vertical speed is left out because gravity changes it separately; MainProg11 keeps this value in
// the work area and scales it by the launch acceleration.
float hspeed_of(const _spell2* s) {
  return std::sqrt(std::fabs(s->velocity[0] * s->velocity[0] + s->velocity[2] * s->velocity[2]));
}

// End of a shell's flight. param_a 1 releases special_child along the current velocity, any other
// value releases child[0] with the angles as they stand. The shell dies either way, with or
// without a child.
void shell_burst(_spell2* s) {
  const _spell2_data_st* d = s->def.get();
  _spell2_data_st* child = nullptr;
  if (d->param_a == 1) {
    if (d->special_child >= 1) {
      float unit[4];
      const float k = vu0_fdiv(1.0f, len3(s->velocity));
      for (int j = 0; j < 3; ++j) unit[j] = s->velocity[j] * k;
      unit[3] = 1.0f;
      // During flight the angles follow the launch direction, not the falling path, so they are
      // rebuilt from the velocity to let the child carry on along the arc.
      dir2ang(s->angles, unit);
      child = __spell_ChildData(s, d->special_child);
    }
  } else {
    child = __spell_ChildData(s, d->child[0]);  // number 0 names a record only in an effect head
  }
  // The child inherits owner, hit record, effect head and weapon, and gets this shell as its
  // target. It has to be spawned before the kill, because pos, angles and the target pointer all
  // refer to this projectile.
  if (child)
    DF_SPELL2_AppearSpellPtr(child, owner_type(s), owner_index(s), s->hit.get(), nullptr, s->head.get(), s->pos,
                             s->angles, nullptr, nullptr, s, uint32_t(s->flags) | SPELL_F_KEEP_TARGET, s->weapon_id);
  kill(s);
}

// ---- drones ----

// One angle turned a quarter of the way to its facing (a gap below zero closes at once); true
// when it was already aligned.
bool turn(float& angle, float facing) {
  const float d = sub_angf(facing, angle);
  // Tested before turning, so a call that closes the gap still returns false and the angle counts
  // as aligned one call later.
  if (std::fabs(d) <= ALIGNED) return true;
  // A gap of 0.4 rad is turned by 0.1, the next one of 0.3 by 0.075, so the turn slows down as it
  // nears the facing.
  angle = wrap_once(go_angf(angle, facing, d * 0.25f));
  return false;
}
// Returns how many of pitch and yaw were aligned, 0 to 2. Both calls must run each time; joining
// them with a short-circuit operator would stall the yaw while the pitch turns.
int turn_both(_spell2* s) {
  SpellWorkDrone& w = s->work.drone;
  const int n = turn(s->angles[0], w.facing[0]) ? 1 : 0;
  return n + (turn(s->angles[1], w.facing[1]) ? 1 : 0);
}

void face(_spell2* s, const StModel* m) {
  // The vector runs from the target to the drone. Negating its y gives the pitch towards the
  // target, while the yaw still points away and goes through inverse_angf. A drone 20 above and 20
  // beside its target gets a pitch of +45 degrees, downwards.
  const float v[3] = {s->pos[0] - m->pos[0], s->pos[1] - m->pos[1], s->pos[2] - m->pos[2]};
  const float k = vu0_fdiv(1.0f, len3(v));
  const float u[3] = {v[0] * k, v[1] * k, v[2] * k};
  s->work.drone.facing[0] = ps2_atan2f(-u[1], std::sqrt(u[0] * u[0] + u[2] * u[2]));
  s->work.drone.facing[1] = inverse_angf(ps2_atan2f(u[0], u[2]));
}

void shoot(_spell2* s, int32_t c) {
  const _spell2_data_st* d = s->def.get();
  // With param_b 30 the drone fires at counts 30, 60 and 90. With param_b 0 the count itself is
  // tested, which avoids a division by zero and lets just a count of 0 fire.
  const int32_t f = d->param_b != 0 ? c % int32_t(d->param_b) : c;
  if (f != 0) return;
  // No target is handed on: the shot leaves from the drone's position along its present angles,
  // even if the turn towards the target is unfinished.
  if (_spell2_data_st* child = __spell_ChildData(s, d->special_child))
    DF_SPELL2_AppearSpellPtr(child, owner_type(s), owner_index(s), s->hit.get(), nullptr, s->head.get(), s->pos,
                             s->angles, nullptr, nullptr, nullptr, s->flags, s->weapon_id);
}

// The offset that funnel_retarget writes out is dropped. What matters is its effect on the work
// area: a new station and facing, and the state set back to DRONE_MOVING.
void reposition(_spell2* s) {
  float unused[4];
  funnel_retarget(s, unused);
}

bool gone(const StModel* m) { return (m->disp_flags & MODEL_GONE) != 0; }

// ---- fields ----

int field_side(const _spell2* s) {
  // Side 0 is the answer for other owner types, for a character without a model or placement
  // record, and for a type 2 index beyond the sortie slots.
  const int o = owner_index(s);
  switch (owner_type(s)) {
    case 1: {
      const StModel* m = STAGE_GetModelPointer(3, o);
      const auto* pl = m ? static_cast<const uint8_t*>(m->placement.get()) : nullptr;
      return pl ? pl[CHR_ECM_SIDE] : 0;
    }
    case 2: return o < SORTIE_SLOTS ? s_sortie.prov_ecm_side[o] : 0;
    default: return 0;
  }
}

// MainProg17 moves pos by velocity, not by dir and speed, so this has to follow each change to
// either of them.
void field_velocity(_spell2* s) {
  for (int j = 0; j < 3; ++j) s->velocity[j] = s->dir[j] * s->speed;
  s->velocity[3] = s->dir[3];
}

// ---- emitters ----

// The emitter's world matrix (its model's, or the identity) and its point in the world.
const StModel* emitter_frame(_spell2* s, float point[4]) {
  // Overwrites s->matrix as well as filling point. s->pos is an offset in the model's space and is
  // never moved itself; without a model the matrix is the identity and point equals pos.
  const StModel* m = target_model(s);
  if (m) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) s->matrix[i][j] = m->mtx[i][j];
  } else {
    sceVu0UnitMatrix(s->matrix);
  }
  for (int j = 0; j < 4; ++j)
    point[j] = s->pos[0] * s->matrix[0][j] + s->pos[1] * s->matrix[1][j] + s->pos[2] * s->matrix[2][j] +
               s->matrix[3][j];
  return m;
}

bool is_chance_record(const _spell2* s) {
  // Compares addresses, so only the entry inside the global table matches, not a copy with equal
  // contents. The count is checked first so that record 257 exists before its address is formed.
  return SpellData2 && SpellData2Count > CHANCE_RECORD &&
         static_cast<const void*>(s->def.get()) == SpellData2 + CHANCE_RECORD * SPELL_DATA_BYTES;
}

bool s_fewObjectsLogged = false;
}  // namespace

// ---- shells ----

void __spell_InitProg11(_spell2* s) {
  const _spell2* p = parent_spell(s);
  // The pose comes first because effects, sounds and the collision object read the matrix,
  // direction and speed it fills. A shell spawned by another projectile starts from that one's
  // current speed instead of its own launch speed.
  spell_pose_launch_base(s, p ? len3(p->velocity) : s->launch->speed);
  __spell_LaunchEffects(s);
  __spell_LaunchSounds(s);
  __spell_SetColl(s);
  s->work.shell.hspeed = hspeed_of(s);
}

void __spell_InitProg24(_spell2* s) {
  spell_pose_launch_base(s, s->launch->speed);
  __spell_LaunchEffects(s);
  __spell_LaunchSounds(s);
  // Two objects share the work: the first tests the map through hit16, which passes on the
  // launch's hit delay, and the second tests characters and objects through hit24, which passes
  // none. The split is made only once both exist; a lone first object keeps the tests it was added
  // with.
  const int first = DF_COLL_AddList(s, hit16, 1);
  s->coll = int16_t(first < 0 ? -1 : first);
  if (first >= 0) {
    DF_COLL_SetPos(first, s->pos);
    DF_COLL_SetVel(first, s->dir, s->speed);
    const int second = DF_COLL_AddList(s, hit24, 1);
    s->coll2 = int16_t(second < 0 ? -1 : second);
    if (second >= 0) {
      DF_COLL_SetPos(second, s->pos);
      DF_COLL_SetVel(second, s->dir, s->speed);
      DF_COLL_SetFlag(first, COLL_TEST_MAP, 1);
      DF_COLL_SetFlag(second, COLL_TEST_CHR | COLL_TEST_OBJ, 1);
      s->owner |= SPELL_OWNER_SPHERE;
    }
  }
  s->work.shell.hspeed = hspeed_of(s);
}

void __spell_MainProg11(_spell2* s) {
  const _spell2_data_st* d = s->def.get();
  const SpellLaunchSt* l = s->launch.get();
  SpellWorkShell& w = s->work.shell;
  const int32_t c = ++s->frame;
  // The range and falling limits below end the flight by setting frame to life, so the burst
  // happens here on the next call, after one more increment.
  if (c >= int32_t(l->life)) {
    shell_burst(s);
    return;
  }
  const float v = len3(s->velocity);
  float unit[4];
  const float k = vu0_fdiv(1.0f, v);
  for (int j = 0; j < 3; ++j) unit[j] = s->velocity[j] * k;
  unit[3] = 1.0f;
  // The objects get the position before this frame's move, plus the direction and length of
  // exactly the step that pos takes just below.
  if (s->coll >= 0) {
    DF_COLL_SetPos(s->coll, s->pos);
    DF_COLL_SetVel(s->coll, unit, v);
  }
  if (s->coll2 >= 0) {
    DF_COLL_SetPos(s->coll2, s->pos);
    DF_COLL_SetVel(s->coll2, unit, v);
  }
  // Moves by the velocity of the last frame; acceleration and gravity shape the step after this
  // one.
  for (int j = 0; j < 3; ++j) s->pos[j] += s->velocity[j];
  if (l->accel != 0.0f) w.hspeed *= l->accel;
  s->velocity[1] += GRAVITY;
  // falling advances only when param_c is set and the shell is on its way down. With param_c 30
  // the 31st falling frame ends the flight.
  if (d->param_c != 0 && s->velocity[1] > 0.0f && ++w.falling > d->param_c) s->frame = l->life;
  s->velocity[0] = s->dir[0] * w.hspeed;
  s->velocity[2] = s->dir[2] * w.hspeed;
  s->velocity[3] = 1.0f;
  dir2ang(s->angles, s->dir);
  spell_world_matrix(s);
  w.flown += len3(s->velocity);
  // Written as a negation so that a flown distance that is not a number also ends the flight.
  if (!(w.flown < l->range)) s->frame = l->life;
}

// ---- drones ----

void __spell_InitProg15(_spell2* s) {
  DF_SPELL2_Funnel_Init(s);
  SpellWorkDrone& w = s->work.drone;
  // Taken before reposition, since the station is looked up by this index. The shared counter
  // wraps to 0 after the last station, so drones launched in succession take neighbouring places
  // around the ring.
  w.index = s_FunnelID;
  s_FunnelID = uint8_t(s_FunnelID + 1 >= SPELL_DRONE_STATIONS ? 0 : s_FunnelID + 1);
  if (target_model(s)) reposition(s);
  float k = s->launch->speed;
  // Launch speed serves here as the share of the gap to cover: 0.25 with a station 40 away gives a
  // velocity of 10. Values outside 0..1 count as 1, the whole gap.
  if (k > 1.0f || k < 0.0f) k = 1.0f;
  for (int j = 0; j < 3; ++j) s->velocity[j] = (w.station[j] - s->pos[j]) * k;
  s->speed = len3(s->velocity);
  for (int j = 0; j < 3; ++j) s->dir[j] = s->speed > 0.0f ? s->velocity[j] / s->speed : 0.0f;
  s->dir[3] = 1.0f;
  // Funnel_Init gave this object the launch direction; it now gets the one towards the station.
  if (s->coll2 >= 0) {
    DF_COLL_SetPos(s->coll2, s->pos);
    DF_COLL_SetVel(s->coll2, s->dir, s->speed);
  }
}

void __spell_MainProg15(_spell2* s) {
  const _spell2_data_st* d = s->def.get();
  SpellWorkDrone& w = s->work.drone;
  if (s->coll >= 0) {
    DF_COLL_SetPos(s->coll, s->pos);
    if (s->coll2 >= 0) DF_COLL_SetPos(s->coll2, s->pos);
  }
  if (w.state == DRONE_ENGAGING) {
    // frame advances in this state alone, so the drone's life is spent while engaging and not on
    // the way to a station.
    const int32_t c = ++s->frame;
    StModel* m = target_model(s);
    if (m && gone(m)) {
      // A successful search has already set a new station and the moving state, so nothing else is
      // needed here. Without a replacement the drone dies at once.
      if (!__spell_MainProg15_Search(s)) {
        kill(s);
        return;
      }
    } else if (m) {
      if (dist3(s->pos, m->pos) < DRONE_RANGE) {
        // On each param_a-th count the drone picks a station afresh instead of turning; with
        // param_a 0 the remainder is the count itself, so that never comes due. Shooting is tried
        // in both cases.
        const int32_t r = d->param_a != 0 ? c % int32_t(d->param_a) : c;
        if (r != 0) {
          face(s, m);
          turn_both(s);
        } else {
          reposition(s);
        }
        shoot(s, c);
      } else {
        reposition(s);
      }
    }
    // The drone does not move in this branch. The speed goes to the second collision object below,
    // together with the direction left from the last move.
    s->speed = d->value_a != 0.0f ? d->value_a : DRONE_HOVER_SPEED;
  } else if (w.state == DRONE_MOVING) {
    const int n = turn_both(s);
    const float old[3] = {s->pos[0], s->pos[1], s->pos[2]};
    trace_fv(s->pos, w.station, s->launch->speed);
    const float e = dist3(s->pos, w.station);
    // Velocity is measured from the step trace_fv really made, so direction and speed match it
    // even when the drone stops at the station.
    for (int j = 0; j < 3; ++j) s->velocity[j] = s->pos[j] - old[j];
    s->velocity[3] = s->pos[3];
    s->speed = len3(s->velocity);
    const float k = s->speed != 0.0f ? 1.0f / s->speed : 0.0f;
    for (int j = 0; j < 3; ++j) s->dir[j] = s->velocity[j] * k;
    s->dir[3] = 0.0f;
    // Needs both angles aligned and the drone within 0.1 of its station: 2 + 1 = 3.
    if (n + (e < DRONE_ARRIVED ? 1 : 0) == 3) w.state = DRONE_ENGAGING;
  }
  // The object still holds the position from the top of the call, so with this velocity it covers
  // the step made in between.
  if (s->coll >= 0 && s->coll2 >= 0) DF_COLL_SetVel(s->coll2, s->dir, s->speed);
  if (s->frame > int32_t(s->launch->life)) {
    kill(s);
    return;
  }
  spell_world_matrix(s);
}

void __spell_InitProg16(_spell2* s) {
  DF_SPELL2_Funnel_Init(s);
  // A target given at the spawn is dropped; the first one comes from the search after the straight
  // flight.
  s->target = nullptr;
  s->work.drone.state = DRONE_SEARCHING;
}

void __spell_MainProg16(_spell2* s) {
  const _spell2_data_st* d = s->def.get();
  const SpellLaunchSt* l = s->launch.get();
  SpellWorkDrone& w = s->work.drone;
  follow(s);
  // Opening flight: with param_a 30 the drone moves straight for 30 calls, whatever its state
  // says, and from accel_frame on its speed is multiplied on each call.
  if (s->frame < int32_t(d->param_a)) {
    const int32_t c = ++s->frame;
    for (int j = 0; j < 3; ++j) s->pos[j] += s->velocity[j];
    if (l->accel != 0.0f && c >= int32_t(l->accel_frame) && s->speed != 0.0f) {
      s->speed *= l->accel;
      for (int j = 0; j < 3; ++j) s->velocity[j] = s->dir[j] * s->speed;
      s->velocity[3] = s->dir[3];
    }
  } else if (w.state == DRONE_ENGAGING) {
    const int32_t c = ++s->frame;
    if (StModel* m = target_model(s)) {
      if (gone(m)) {
        if (!__spell_MainProg15_Search(s)) {
          burst_effect(s);
          kill(s);
          return;
        }
      } else if (dist3(s->pos, m->pos) < DRONE_RANGE) {
        face(s, m);
        turn_both(s);
        shoot(s, c);
      } else {
        reposition(s);
        w.state = DRONE_MOVING;
      }
    }
  } else if (w.state == DRONE_SEARCHING) {
    ++s->frame;
    // The search leaves the state at DRONE_MOVING through station(); this overwrites it, so a
    // newly found target is engaged from where the drone is.
    if (__spell_MainProg15_Search(s)) w.state = DRONE_ENGAGING;
  } else if (w.state == DRONE_MOVING) {
    // Unlike kind 15, the drone stays where it is and just turns. One aligned angle is enough to
    // engage again, and frame stands still meanwhile.
    if (turn_both(s) >= 1) w.state = DRONE_ENGAGING;
  }
  if (s->frame > int32_t(l->life)) {
    burst_effect(s);
    kill(s);
    return;
  }
  spell_world_matrix(s);
}

// ---- drifting fields ----

void __spell_InitProg17(_spell2* s) {
  const _spell2_data_st* d = s->def.get();
  SpellWorkField& w = s->work.field;
  spell_pose_launch_base(s, s->launch->speed);
  __spell_LaunchEffects(s);
  __spell_LaunchSounds(s);
  // fan_h 0 gives the field collision objects; fan_h 1 has none and is tested against the mech's
  // cylinder in MainProg17 instead.
  if (d->fan_h == 0.0f) {
    const int first = DF_COLL_AddList(s, hit16, 1);
    s->coll = int16_t(first < 0 ? -1 : first);
    if (first >= 0) {
      DF_COLL_SetPos(first, s->pos);
      DF_COLL_SetSphr(first, FIELD_SPHERE);
      s->owner |= SPELL_OWNER_SPHERE;
      const int second = DF_COLL_AddList(s, hit16, 1);
      s->coll2 = int16_t(second < 0 ? -1 : second);
      if (second >= 0) {
        // Each object names the other's id as its self code, which is possible only now that both
        // ids are known.
        DF_COLL_SetSelf(first, COLL_OWNER_SPELL, second);
        DF_COLL_SetSelf(second, COLL_OWNER_SPELL, first);
        DF_COLL_SetFlag(second, COLL_TEST_CHR, 1);
        DF_COLL_SetPos(second, s->pos);
        DF_COLL_SetVel(second, s->dir, s->speed);
      }
    }
  }
  w.wobble[0] = factor();
  w.wobble[1] = -1.0f;
  // Fields of owner type 0 register no jamming. KillProg17 reads an ecm_slot of 0 as nothing to
  // unregister.
  if (owner_type(s) == 0) return;
  w.ecm_slot = uint8_t(EcmField_RegisterEcm(ECM_KIND_SPELL, field_side(s), 0, s->launch->ecm_level));
}

void __spell_MainProg17(_spell2* s) {
  const _spell2_data_st* d = s->def.get();
  const SpellLaunchSt* l = s->launch.get();
  const int32_t c = ++s->frame;
  follow(s);
  if (c > int32_t(l->life)) {
    burst_effect(s);
    kill(s);
    return;
  }
  for (int j = 0; j < 3; ++j) s->pos[j] += s->velocity[j];
  if (d->param_a != 0 && c >= int32_t(d->param_a)) {
    // An unusable value_a is replaced, not clamped to the nearest end: both 0 and 9 give 8.
    const float strength = d->value_a > 0.0f && d->value_a <= FIELD_STRENGTH_MAX ? d->value_a : FIELD_STRENGTH_MAX;
    // The record's own pair counts only when 0 < param_c < param_b. 120 and 40 are used as given,
    // while 40 and 120 fall back to 180 and 60.
    const bool own = d->param_c != 0 && d->param_c < d->param_b;
    __spell_Aberrance(s, strength, own ? d->param_b : FIELD_LONGEST, own ? d->param_c : FIELD_SHORTEST);
    // Kept near the horizontal: the bend's vertical part counts for less.
    s->dir[1] /= FIELD_FLATTEN;
    // Back to unit length after the flattening, or the speed would drop: (0.6, 0.8, 0) becomes
    // (0.6, 0.32, 0) and then about (0.88, 0.47, 0).
    const float k = vu0_fdiv(1.0f, len3(s->dir));
    for (int j = 0; j < 3; ++j) s->dir[j] *= k;
    s->dir[3] = 0.0f;
    field_velocity(s);
  } else if (c >= int32_t(l->accel_frame) && l->accel > 0.0f) {
    // Applies only while the field is not drifting. A speed_limit of 0 means no limit, and a
    // braking field is brought to a full stop once its speed is below 0.0001.
    s->speed *= l->accel;
    if (l->speed_limit > 0.0f && s->speed > l->speed_limit) s->speed = l->speed_limit;
    if (s->speed < FIELD_STOP) s->speed = 0.0f;
    field_velocity(s);
  }
  dir2ang(s->angles, s->dir);
  spell_world_matrix(s);
  if (d->value_c == 2.0f) s->owner |= SPELL_OWNER_RADAR;
  else if (d->value_c == 3.0f) __spell_MainProg17_Jam();
  if (d->fan_h != 1.0f) return;
  RkPlayerSt* mech = &g_rk[0];
  // The probe reports through this work area, so a hit left by an earlier test would otherwise
  // count as a touch.
  hit_probe_work().hit = 0;
  DF_HIT_CylinderPoint(s->pos, mech->pos, mech->height, mech->radius);
  if (!hit_probe_work().hit) return;
  const float dir[4] = {mech->pos[0] - s->pos[0], mech->pos[1] - s->pos[1], mech->pos[2] - s->pos[2], mech->pos[3]};
  RkCtrl_HitAttack(mech, reinterpret_cast<const RkDamageSt*>(s->hit.get()), dir, s->pos, owner_type(s),
                   owner_index(s));
  TrainingTrendIncreaseDamage();
  // matrix[3] equals pos here because the matrix was rebuilt after the move. The child has to come
  // before the kill, which ends the use of the hit record and target.
  if (d->child[0] != 0)
    DF_SPELL2_AppearSpell(d->child[0], owner_type(s), owner_index(s), s->hit.get(), nullptr, s->matrix[3], nullptr,
                          nullptr, nullptr, s->target.get(), s->flags, s->weapon_id);
  kill(s);
}

// ---- effect emitters ----

void __spell_InitProg18(_spell2* s) {
  const _spell2_data_st* d = s->def.get();
  const SpellLaunchSt* l = s->launch.get();
  float point[4];
  emitter_frame(s, point);
  // This kind counts down. MainProg18 decrements first, so its first call sees exactly life.
  s->frame = int32_t(l->life) + 1;
  // Drawn in separate statements to fix the order, pitch before yaw; inside one expression the
  // order could vary.
  const float u1 = factor();
  const float u2 = factor();
  s->angles[0] = wrap_once(s->angles[0] + u1 * l->pitch_spread);
  s->angles[1] = wrap_once(s->angles[1] + u2 * l->yaw_spread);
  if (d->second_magic > 0) free_effect(s, d->second_magic, point, s->angles, nullptr, 0);
  if (d->muzzle_magic > 0) free_effect(s, d->muzzle_magic, point, s->angles, nullptr, 0);
}

void __spell_MainProg18(_spell2* s) {
  const _spell2_data_st* d = s->def.get();
  const int32_t c = --s->frame;
  float point[4];
  const StModel* m = emitter_frame(s, point);
  // Running out of life is not enough to end the emitter: a visible model keeps it going, with the
  // periodic effect but without sparks and sounds.
  if (c < 1 && (!m || (m->disp_flags & MODEL_DISP_HIDDEN))) {
    kill(s);
    return;
  }
  // True on each 16th count, and also for counts of 0 and below, such as -16, so the effect keeps
  // its rhythm after the life has run out.
  if ((c & EMITTER_PERIOD_MASK) == 0 && (!m || m->kind == MODEL_CHARACTER || m->kind == MODEL_MECH))
    free_effect(s, uint16_t(d->second_magic), point, s->angles, nullptr, MODE_WORLD);
  if (c < 1) return;
  // Drawn before the model test, so an emitter without a model uses up a random number too.
  const int r = ps2_rand();
  if (!m) return;
  const int t = m->kind == MODEL_MECH ? SPARK_MECH : SPARK_OTHER;
  if (r % 32768 > t) return;
  float g[4];
  for (float& x : g) x = float(ps2_rand() % 65536) / 65536.0f;
  const float a = (g[0] * 2.0f - 1.0f) * PI;
  // Scattered sideways by up to 0.8 of the radius and upwards, towards -y. With height 10 and g[2]
  // 0.5 the spark sits 4 + 5 = 9 above the point.
  const float spark[4] = {point[0] + SPARK_SPREAD * g[1] * m->radius * tqmath_SinVU0(a),
                          point[1] + SPARK_SPREAD * g[2] * -m->height - SPARK_LIFT,
                          point[2] + SPARK_SPREAD * g[3] * m->radius * tqmath_CosVU0(a), point[3]};
  if (d->body_magic > 0) free_effect(s, d->body_magic, spark, nullptr, nullptr, 0);
  uint32_t& last = s->work.emitter.last_se_frame;
  // Widened to 64 bits so that last + 5 cannot wrap. Past the gap, half of the draws play the
  // sound; a failed draw leaves last alone, so the next spark may try again.
  if (int64_t(FRAME) < int64_t(last) + SOUND_GAP) return;
  if (ps2_rand() % 32768 >= 16384) {
    last = uint32_t(FRAME);
    __spell_CallPointVoice(s);
  }
}

void __spell_InitProg23(_spell2* s) {
  s->work.source.source = target_model(s);
  if (!s->work.source.source) kill(s);
}

void __spell_MainProg23(_spell2* s) {
  const _spell2_data_st* d = s->def.get();
  StModel* m = s->work.source.source.get();
  // The parts are chosen among objects 1..count-1: a model with fewer has none to offer.
  if (m && (m->obj_num < 2 || !m->objects)) {
    if (!s_fewObjectsLogged) {
      s_fewObjectsLogged = true;
      plat_log("spell: an effect emitter's model has %u objects: nothing sprayed", unsigned(m->obj_num));
    }
    __spell_KillSpellProc(s);
    return;
  }
  bool fires;
  if (is_chance_record(s)) {
    fires = ps2_rand() % 32768 < CHANCE_FIRE;
  } else {
    const uint32_t b = d->param_b != 0 ? d->param_b : PERIOD_DEFAULT;
    // Both ways out of this program release the projectile, so it lives for one call. The global
    // frame it happens to run on decides: with a period of 10, frames 120 and 130 spray, 125 does
    // not.
    fires = uint32_t(FRAME) % b == 0;
  }
  if (fires && m && !(m->disp_flags & MODEL_DISP_HIDDEN) && d->body_magic > 0) {
    ObjectSt* objects = m->objects.get();
    for (int i = 0; i < d->count; ++i) {
      // With 5 objects this picks 1 to 4, never object 0. A part can come up twice, and a hidden
      // one uses up its turn without a new draw.
      const int j = 1 + ps2_rand() % (m->obj_num - 1);
      if (objects[j].hidden) continue;
      if (d->param_a != 0) {
        // The two results are dropped, but the draws still advance the shared random sequence;
        // removing them would change the numbers that follow.
        ps2_rand();
        ps2_rand();
      }
      using Matrix = float(*)[4];
      const Matrix mtx = reinterpret_cast<Matrix>(objects[j].mtx.get());
      if (mtx) free_effect(s, d->body_magic, nullptr, nullptr, mtx, MODE_PARENT);
    }
  }
  __spell_KillSpellProc(s);
}

// Lets the few-objects message be logged once more.
void __spell_EmitterInit() { s_fewObjectsLogged = false; }
