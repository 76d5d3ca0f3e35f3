/*
 * Runs the orbit weapon as two linked state machines, one for the whole orbit through s_eofunc and
 * one per unit through s_eomngfunc. rkeo_Init has to come first, because it links the private
 * block, the mech and the core values used here. Each frame rkeo_Control turns the pad trigger
 * into a state change, runs the orbit's procedure and then the procedure of each unit. Opening,
 * charging and closing set the unit states from above; in between, the units move among seek,
 * check and lock on their own and fire. The shell count lives in eo, and the weapon's ammo field
 * is loaded from it for each volley.
 */
#include "src/rk/parts/eo.h"

#include <cmath>
#include <cstring>

#include "src/camera/cam.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkptsres.h"
#include "src/rk/rkse.h"
#include "src/rk/rktune.h"
#include "src/rk/rkuidev.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell.h"

namespace {
constexpr int GLOW_MAGIC = 6, GLOW_MODE = 2084;
constexpr int SOUND_OPEN = 6, SOUND_LOOP = 2, SOUND_DOCKED = 61, LOOP_CHANNEL = 2, LOOP_TONE = 60;
constexpr int SE_VOLUME_ENTRY = 23, SE_DISTANCE_ENTRY = 35;
constexpr float ORBIT_RADIUS = 3.0f, ORBIT_HEIGHT = 12.0f, ORBIT_SPREAD = CALC_PI / 6.0f;
constexpr float ROT_KEEP = 0.9f, TRACE_RATE = 0.5f;
// Radians by which each sight of a pair reaches across the middle, so that the two overlap
// straight ahead.
constexpr float SIGHT_INSET = 0.2618f;
constexpr uint32_t LAUNCH_SOURCE = 0x700;
constexpr float DEG = CALC_PI / 180.0f;
constexpr int ASMPARAM_LOCK_NOISE = 178;

RkPartsEoPrivSt* priv(RkPartsEoSt* eo) { return eo ? eo->priv.get() : nullptr; }
RkPlayerSt* mech_of(RkPartsEoSt* eo) {
  RkPartsEoPrivSt* p = priv(eo);
  return p ? p->mech.get() : nullptr;
}
const RkEoCoreSt* core_of(const RkPartsEoPrivSt* p) { return static_cast<const RkEoCoreSt*>(p->core.get()); }
// A null core or a count of 0 gives 1 and a count above 2 gives 2, so loops over the units run
// once or twice whatever the core block holds.
int units(const RkPartsEoPrivSt* p) {
  const RkEoCoreSt* c = core_of(p);
  return c && c->units >= 2 ? 2 : 1;
}
ObjectSt* unit_object(RkEoUnitSt& u) { return static_cast<ObjectSt*>(u.object.get()); }

// The open and close procedures do their set-up when step is 0, so a state written without this
// reset would skip it.
void set_state(RkPartsEoSt* eo, int16_t state) {
  eo->state = state;
  eo->step = 0;
  eo->frames = 0;
}
// Saturates so that a counter left running for a long time cannot overflow its 16 bits and turn
// negative, which would fail the frame comparisons.
void count(int16_t* v) {
  if (*v < RKEO_COUNT_MAX) ++*v;
}
void one_shot(RkPlayerSt* m, int sound) {
  rkse_PutSeVolDist(m, sound, RkSe_Param(SE_VOLUME_ENTRY), float(RkSe_Param(SE_DISTANCE_ENTRY)));
}

// The world position of an object connection record.
void world_of(const ObjCMatSt& r, float* out) {
  const float* l = r.local[3];
  const float(*s)[4] = r.source.get();
  // Without a source matrix the local translation row is already the answer. Otherwise it is
  // multiplied as a row vector, so its fourth component decides how much of the source's own
  // position is added.
  if (!s) {
    std::memcpy(out, l, 4 * sizeof(float));
    return;
  }
  for (int i = 0; i < 4; ++i) out[i] = l[0] * s[0][i] + l[1] * s[1][i] + l[2] * s[2][i] + l[3] * s[3][i];
}

// Each rotation component keeps 90 % of its wrapped difference to the target.
void approach_rot(float* rot, const float* target) {
  // Wrapping before scaling makes the turn take the short way round. A difference of 0.5 becomes
  // 0.45 after one call and 0.405 after two, so the unit eases in without reaching the target
  // exactly.
  for (int i = 0; i < 3; ++i) rot[i] = calc_wrap_angle(target[i] + calc_wrap_angle(rot[i] - target[i]) * ROT_KEEP);
}

// Moves a unit toward its place beside the mech and turns it. Height grows downward here, so
// subtracting ORBIT_HEIGHT puts the place 12 above the mech.
void trace(RkPlayerSt* m, RkPartsEoPrivSt* p, int i) {
  RkEoUnitSt& u = p->unit[i];
  ObjectSt* o = unit_object(u);
  if (!o) return;
  float angle = m->rot[1];
  // The mech looks along its yaw plus half a turn, so this circle point lies behind it. There +30
  // degrees falls on the same side as the negative sight offset that unit_lock gives unit 0.
  if (units(p) == 2) angle = calc_wrap_angle(angle + (i == 0 ? ORBIT_SPREAD : -ORBIT_SPREAD));
  const float point[4] = {m->pos[0] + ORBIT_RADIUS * std::sin(angle), m->pos[1] - ORBIT_HEIGHT,
                          m->pos[2] + ORBIT_RADIUS * std::cos(angle), 1.0f};
  trace_fv(o->pos, point, TRACE_RATE);
  float target[4] = {0.0f, m->rot[1], 0.0f, 1.0f};
  const StModel* t = static_cast<const StModel*>(u.target.get());
  // Only a unit in the lock state faces its target; in other states it levels out and follows the
  // mech's yaw.
  if (u.state == RKEO_UNIT_LOCK && t) {
    const float dx = t->pos[0] - o->pos[0], dy = t->pos[1] - o->pos[1], dz = t->pos[2] - o->pos[2];
    target[0] = std::atan2(dy, std::sqrt(dx * dx + dz * dz));
    // The half turn matches unit_lock, which also adds it to a yaw to get the direction of view.
    target[1] = calc_wrap_angle(std::atan2(dx, dz) + CALC_PI);
  }
  approach_rot(o->rot, target);
}
void trace_all(RkPlayerSt* m, RkPartsEoPrivSt* p) {
  for (int i = 0; i < units(p); ++i) trace(m, p, i);
}

// ---- unit lock and volley ----
void unit_lock(RkPlayerSt* m, RkPartsEoPrivSt* p, int i) {
  RkEoUnitSt& u = p->unit[i];
  ObjectSt* o = unit_object(u);
  float offset = 0.0f;
  if (units(p) == 2) {
    // With two units each sight is turned outward. For a yaw_half of 0.7854 the offset is 0.5236,
    // so unit 0 covers about -1.309 to 0.262 and unit 1 the mirror image.
    offset = p->weapon.sight.yaw_half - SIGHT_INSET;
    if (i == 0) offset = -offset;
  }
  StWeaponLockManage& lk = u.lock;
  if (m->ecm_ratio <= 0.0f) {
    lk.flags &= uint8_t(~LOCK_MNG_DISABLED);
    lk.extra_frames = 0;
  } else {
    const float level = m->ecm_ratio * g_asmparam[ASMPARAM_LOCK_NOISE];
    lk.extra_frames = level >= 2147483648.0f ? 65535 : uint16_t(int32_t(level));
    // The flag makes the clearing happen once per jam. It stays set after lock_jam_frames runs out
    // and is removed only when ecm_ratio is back at 0 or below.
    if (m->lock_jam_frames > 0 && !(lk.flags & LOCK_MNG_DISABLED)) {
      lk.flags |= LOCK_MNG_DISABLED;
      Lock_ClearMng(&lk, 0);
    }
  }
  const float origin[4] = {o ? o->pos[0] : m->pos[0], o ? o->pos[1] : m->pos[1], o ? o->pos[2] : m->pos[2], 1.0f};
  const float angles[4] = {m->rot[0], m->rot[1] + CALC_PI + offset, 0.0f, 0.0f};
  Lock_GetLockStd(&lk, origin, angles, &p->weapon);
}

// Fires up to spells_per_shot spells from one unit. Energy orbits also need an uncharging mech
// with at least the weapon's cost in energy; shell orbits skip that test.
void volley(RkPlayerSt* m, RkPartsEoSt* eo, RkPartsEoPrivSt* p, int i) {
  _weapon_st& w = p->weapon;
  if (!m->input_free || eo->shells == 0 || eo->muzzles == 0) return;
  if (!p->shells_type && (RkCtrl_IsCharging(m) || m->energy < int32_t(w.cost))) return;
  RkEoUnitSt& u = p->unit[i];
  // The units share one stock, so the count is copied into the weapon for RkWep_DecBullet and
  // written back after the loop. Leaving out either copy would lose shots or refills.
  w.ammo = eo->shells;
  RkPartsResSt* res = RkCtrl_GetPartsRes(m);
  int launched = 0;
  int next = 0;
  for (int k = 0; k < w.spells_per_shot && RkWep_DecBullet(m, &w); ++k) {
    int muzzle = 0;
    // Takes the first muzzle of this unit at or after next. When none is left, or the index is not
    // below the number found, the spell leaves from muzzle 0.
    for (int j = next; j < 4; ++j)
      if (u.muzzle_mask & (1u << j)) {
        muzzle = j;
        break;
      }
    ++next;
    if (muzzle >= eo->muzzles) muzzle = 0;
    const float* aim = u.lock.slot[0].aim;
    if (DF_SPELL2_AppearSpellPtr(w.spell.get(), 2, m->index, w.hit, w.launch.get(), RkPtsRes_GetSfxCombHead(res, 0),
                                 nullptr, nullptr, aim, &p->muzzle[muzzle], nullptr, LAUNCH_SOURCE, w.part_id))
      ++launched;
  }
  eo->shells = w.ammo;
  // Heat is added once per volley, however many spells appeared, and not at all if none did.
  if (launched > 0) RkCtrl_AddHeat(m, m->asmp.ob_busy_heat);
}

void unit_set(RkEoUnitSt& u, uint8_t state) {
  u.state = state;
  u.frames = 0;
}

void eomng_proc_none(RkPlayerSt*, RkPartsEoSt*, int) {}
void eomng_proc_seek(RkPlayerSt* m, RkPartsEoSt* eo, int i) {
  RkPartsEoPrivSt* p = priv(eo);
  unit_lock(m, p, i);
  RkEoUnitSt& u = p->unit[i];
  if (Lock_CurrentTarget(u.lock)) unit_set(u, RKEO_UNIT_CHECK);
}
// A target has to stay in the lock manager for a few frames before the unit may lock. On success
// the state is written directly, so frames runs on into the lock state.
void eomng_proc_check(RkPlayerSt* m, RkPartsEoSt* eo, int i) {
  RkPartsEoPrivSt* p = priv(eo);
  unit_lock(m, p, i);
  RkEoUnitSt& u = p->unit[i];
  if (!Lock_CurrentTarget(u.lock))
    unit_set(u, RKEO_UNIT_SEEK);
  else if (u.frames > RKEO_CHECK_FRAMES)
    u.state = RKEO_UNIT_LOCK;
}
// Whether the manager holds a lock on the target.
bool locked_on(const StWeaponLockManage& lk, const void* target) {
  for (const StWepLock& s : lk.slot)
    if (s.target.get() == target && Lock_IsLocked(s)) return true;
  return false;
}
void eomng_proc_lock(RkPlayerSt* m, RkPartsEoSt* eo, int i) {
  RkPartsEoPrivSt* p = priv(eo);
  unit_lock(m, p, i);
  RkEoUnitSt& u = p->unit[i];
  void* target = Lock_CurrentTarget(u.lock);
  if (!target) {
    unit_set(u, RKEO_UNIT_SEEK);
    return;
  }
  // A target differing from the remembered one goes through the check again before any shot. The
  // remembered target survives a loss, so finding the same one again needs just one check.
  if (target != u.target.get()) {
    u.target = target;
    unit_set(u, RKEO_UNIT_CHECK);
    return;
  }
  if (locked_on(u.lock, target) && u.refire >= p->weapon.reload && u.frames >= RKEO_REFIRE_MIN) {
    volley(m, eo, p, i);
    u.refire = 0;
    // Going back to RKEO_REFIRE_MIN instead of 0 means this wait applies once per lock. Later
    // volleys depend on refire alone: with a reload of 10 they come 10 frames apart.
    u.frames = RKEO_REFIRE_MIN;
  }
}

using UnitProc = void(RkPlayerSt*, RkPartsEoSt*, int);
// Indexed by unit state, so the order must follow the RKEO_UNIT values. Waiting, opening and
// closing units do nothing here because the orbit's own procedures move them.
UnitProc* const s_eomngfunc[RKEO_UNIT_STATES] = {eomng_proc_none, eomng_proc_none, eomng_proc_seek,
                                                 eomng_proc_check, eomng_proc_lock, eomng_proc_none};

// ---- state procedures ----
void eoctrl_waiting(RkPlayerSt*, RkPartsEoSt* eo) {
  RkPartsEoPrivSt* p = priv(eo);
  const RkEoCoreSt* c = core_of(p);
  if (!c || eo->shells >= p->weapon.magazine) return;
  // The old value is compared, so an interval of 10 refills on the 12th call, when before is 11.
  // The sum is made in 32 bits and then cut to the magazine size, so it cannot wrap.
  const uint16_t before = p->refill++;
  if (before > c->refill_interval) {
    const uint32_t shells = uint32_t(eo->shells) + c->refill_amount;
    eo->shells = uint16_t(shells > p->weapon.magazine ? p->weapon.magazine : shells);
    p->refill = 0;
  }
}

// Lasts RKEO_OPEN_FRAMES calls, steps 0 to 14. The first places the units at their docks and gives
// each a fresh lock manager; all of them move the units outward.
void eoctrl_open(RkPlayerSt* m, RkPartsEoSt* eo) {
  RkPartsEoPrivSt* p = priv(eo);
  if (eo->step == 0) {
    for (int i = 0; i < units(p); ++i) {
      RkEoUnitSt& u = p->unit[i];
      if (ObjectSt* o = unit_object(u)) {
        world_of(u.dock, o->pos);
        o->rot[0] = 0.0f, o->rot[1] = m->rot[1], o->rot[2] = 0.0f;
        o->motion = 255;
        o->world_relative |= 1;
      }
      unit_set(u, RKEO_UNIT_OPEN);
      Lock_InitMng(&u.lock);
      Lock_SetSight(&u.lock, 0, &p->weapon.sight);
      Lock_ClearMng(&u.lock, 1);
      u.lock.owner_type = 2;
      u.lock.owner_index = m->index;
      u.lock.lock_mask = m->lock.lock_mask;
    }
    RkCtrl_AddHeat(m, m->asmp.ob_charge_heat);
    one_shot(m, SOUND_OPEN);
  }
  trace_all(m, p);
  if (eo->step >= RKEO_OPEN_FRAMES - 1)
    set_state(eo, RKEO_CHARGE);
  else
    ++eo->step;
}

// Takes a single frame. The unit loop in rkeo_Control runs afterwards, so the units already seek
// in this same frame.
void eoctrl_charge(RkPlayerSt* m, RkPartsEoSt* eo) {
  RkPartsEoPrivSt* p = priv(eo);
  for (int i = 0; i < units(p); ++i) unit_set(p->unit[i], RKEO_UNIT_SEEK);
  set_state(eo, RKEO_BUSY);
  rkse_PutLoopSeVolToneDist(m, LOOP_CHANNEL, SOUND_LOOP, RkSe_Param(SE_VOLUME_ENTRY), LOOP_TONE,
                            float(RkSe_Param(SE_DISTANCE_ENTRY)));
}

void eoctrl_busy(RkPlayerSt* m, RkPartsEoSt* eo) { trace_all(m, priv(eo)); }

// Step 0 marks the units as closing, step 1 flies them home, and step 2 returns the orbit to
// waiting one frame after the last unit has docked.
void eoctrl_close(RkPlayerSt* m, RkPartsEoSt* eo) {
  RkPartsEoPrivSt* p = priv(eo);
  p->refill = 0;
  if (eo->step == 0) {
    for (int i = 0; i < units(p); ++i) unit_set(p->unit[i], RKEO_UNIT_CLOSE);
    eo->step = 1;
    return;
  }
  if (eo->step >= 2) {
    set_state(eo, RKEO_WAITING);
    return;
  }
  bool all = true;
  for (int i = 0; i < units(p); ++i) {
    RkEoUnitSt& u = p->unit[i];
    if (u.state == RKEO_UNIT_CLOSE) {
      ObjectSt* o = unit_object(u);
      float dock[4];
      world_of(u.dock, dock);
      // A unit without an object counts as docked at once, otherwise the orbit could never get
      // back to waiting.
      if (!o || trace_spd(o->pos, dock, RKEO_TRACE_SPEED)) {
        unit_set(u, RKEO_UNIT_WAITING);
        one_shot(m, SOUND_DOCKED);
        rkse_StopLoopSe(m, LOOP_CHANNEL, 0);
      } else {
        const float target[4] = {0.0f, m->rot[1], 0.0f, 1.0f};
        approach_rot(o->rot, target);
        o->motion = 255;
      }
    }
    if (u.state != RKEO_UNIT_WAITING) all = false;
  }
  if (all) eo->step = 2;
}

using StateProc = void(RkPlayerSt*, RkPartsEoSt*);
// Indexed by orbit state, so the order must follow the RKEO state values.
StateProc* const s_eofunc[RKEO_STATES] = {eoctrl_waiting, eoctrl_open, eoctrl_charge, eoctrl_busy, eoctrl_close};

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
}  // namespace

int rkeo_UnitCount(const RkPartsEoSt* eo) { return eo && eo->priv ? units(eo->priv.get()) : 0; }

// Resets both blocks and builds the weapon from the core. It returns 0 if the mech, its instance
// or the assembly parameters are missing; a missing core model still gives 1, but with no muzzles,
// so volley never fires.
int rkeo_Init(RkPartsEoSt* eo, RkPlayerSt* m) {
  if (!eo || !m || !m->inst) return 0;
  *eo = RkPartsEoSt{};
  RkPartsEoPrivSt* p = &m->inst->parts.eo_priv;
  std::memset(static_cast<void*>(p), 0, sizeof *p);
  eo->priv = p;
  p->mech = m;
  RkPlayerParamSt* params = m->asmp.asm_params.get();
  if (!params) return 0;
  auto* core = reinterpret_cast<RkEoCoreSt*>(reinterpret_cast<uint8_t*>(&params->core) + RKEO_CORE_AT);
  // Has to be set before units(p) is called below, which would otherwise fall back to one unit.
  p->core = core;
  const int per_unit = core->muzzles_per_unit;
  // The weapon: the core's orbit weapon, its sight rewritten for the units.
  _weapon_st& w = p->weapon;
  w.mount = 0;
  RkAsm_GetWeaponParamEx(&w, 0, 0, core->weapon_id, WEP_POS_EMPTIED, 0, 0, &m->asmp);
  // One volley serves all muzzles of a unit. The product is capped because the field has 8 bits:
  // 100 spells on 3 muzzles would be 300 and becomes 255.
  const int spells = w.spells_per_shot * per_unit;
  w.spells_per_shot = uint8_t(spells > 255 ? 255 : spells);
  WepSightSt& s = w.sight;
  s.own_range = s.range = core->lock_range;
  const float a0 = clampf(m->asmp.core_float[0], -360.0f, 360.0f) * DEG;
  const float a1 = clampf(m->asmp.core_float[1], -360.0f, 360.0f) * DEG;
  s.pitch_half = a0, s.yaw_half = a1, s.pitch_window = a0, s.yaw_window = a1;
  s.lead_divisor = 1;
  // One slot is enough, since volley aims with slot 0 alone.
  s.lock_slots = 1;
  s.std_frames = 0;
  s.missile_frames = 0;
  eo->shells = w.magazine;
  p->shells_type = (w.hit[0] & WEAPON_HIT_SHELLS) ? 1 : 0;

  StModel* model = m->core_model.get();
  RkPartsResSt* res = RkCtrl_GetPartsRes(m);
  const int n = units(p);
  for (int i = 0; i < n; ++i) {
    RkEoUnitSt& u = p->unit[i];
    ObjectSt* objects = model ? model->objects.get() : nullptr;
    const int obj = RKEO_UNIT_OBJECT + i;
    u.object = objects && obj < model->obj_num ? &objects[obj] : nullptr;
    if (model && GRkUtil_GetObjCmat(&u.dock, model, RKEO_DOCK_OBJECT + i, 0) >= 0)
      u.glow[0] = DF_MAGIC2_AppearBoostPtr(RkPtsRes_GetMagicPtr(res, 0, GLOW_MAGIC), RkPtsRes_GetSfxCombHead(res, 0),
                                           nullptr, u.dock.source.get(), GLOW_MODE);
  }
  // Muzzles: each found one goes to the current unit; once that unit has its share, the unit
  // changes after every further muzzle.
  int found = 0, assigned = 0, cur = 0;
  for (int j = 0; j < 4 && found < 4; ++j) {
    if (!model || GRkUtil_GetObjCmat(&p->muzzle[found], model, RKEO_MUZZLE_OBJECT + j, 0) < 0) continue;
    p->unit[cur].muzzle_mask |= uint8_t(1u << j);
    ++found;
    ++assigned;
    if (assigned >= per_unit && n == 2) cur ^= 1;
  }
  eo->muzzles = found;
  return 1;
}

// The trigger counts only while waiting or busy; a press during opening, charging or closing is
// dropped. Charging keeps an energy orbit from opening and calls it back, but has no effect on a
// shell orbit.
void rkeo_Control(RkPartsEoSt* eo) {
  RkPlayerSt* m = mech_of(eo);
  if (!m) return;
  RkPartsEoPrivSt* p = priv(eo);
  const bool trg = RkUidev_IsPadTrgConf(RkCtrl_GetUidev(m), RKEO_KEY) != 0;
  if (eo->state == RKEO_WAITING) {
    if (trg && (p->shells_type || !RkCtrl_IsCharging(m))) set_state(eo, RKEO_OPEN);
  } else if (eo->state == RKEO_BUSY) {
    if ((!p->shells_type && RkCtrl_IsCharging(m)) || trg) set_state(eo, RKEO_CLOSE);
  }
  // Copied after the key handling, so frames grows only when the procedures below left state, step
  // and frames alone.
  const int16_t state = eo->state, step = eo->step, frames = eo->frames;
  if (state >= 0 && state < RKEO_STATES) s_eofunc[state](m, eo);
  for (int i = 0; i < units(p); ++i) {
    RkEoUnitSt& u = p->unit[i];
    if (u.state < RKEO_UNIT_STATES) s_eomngfunc[u.state](m, eo, i);
    count(&u.frames);
    count(&u.refire);
    const bool shown = u.state != RKEO_UNIT_WAITING && u.state != RKEO_UNIT_CLOSE;
    for (auto& g : u.glow)
      if (g && shown) DF_MAGIC2_Boost(g.get(), 1);
  }
  if (eo->state == state && eo->step == step && eo->frames == frames && eo->frames < RKEO_COUNT_MAX) ++eo->frames;
}

// Called during a close, this starts it again from step 0, and units that had docked are marked as
// closing once more.
void rkeo_Close(RkPartsEoSt* eo) {
  if (!eo || eo->state == RKEO_WAITING) return;
  set_state(eo, RKEO_CLOSE);
}
void rkeo_Close(RkPlayerSt* m) {
  // Checking the special kind first keeps a mech with another special part from having its data
  // used as an orbit.
  if (m && m->inst && m->asmp.special_kind == RK_SPECIAL_EO) rkeo_Close(RkInst_GetPartsEo(m));
}
int rkeo_IsShellType(RkPartsEoSt* eo) { return eo && eo->priv && eo->priv->shells_type == 1 ? 1 : 0; }
// Points into the private block. Its ammo is the value of the last volley and does not show later
// refills; eo->shells does.
_weapon_st* rkeo_GetWeapon(RkPartsEoSt* eo) { return eo && eo->priv ? &eo->priv->weapon : nullptr; }
int rkeo_Exec(RkPlayerSt* m) {
  rkeo_Control(RkInst_GetPartsEo(m));
  return 1;
}
