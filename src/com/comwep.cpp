// Weapon handlers of a computer pilot: the handler class of a weapon record, the set-up that
// completes the record, the value procedures that rate a weapon at the current distance, and the
// fire procedures that decide whether to press fire this frame.
#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/vu0/vu0.h"
#include "src/collision/hitbox.h"
#include "src/com/com.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkwep.h"
#include "src/stage/stage.h"
#include "src/stat/lock.h"

namespace {

// Rates a computer pilot's weapons at the current distance and decides on each call whether to
// press fire. COM_InitWeapon settles a record's class, fills its empty values and runs the class's
// entry in s_wepmngFunc, which stores a fire and a value procedure in the manager. Those
// procedures reach the pilot and its mech through the globals comp and com_rkp, so comp must be
// set first. A shot is asked for by setting COMPAD_FIRE in the pad word; notes kept between calls
// lie in the manager's work bytes.
constexpr float DEG2RAD = CALC_PI / 180.0f;
constexpr float QUARTER = CALC_PI / 4.0f;
constexpr float BOMB_BEHIND = 1.74533f;
constexpr float SKY_LINE = 150.0f;
constexpr uint16_t ASM_CANNON_WALK = 0x0002;
constexpr uint16_t ASM_MULTI_LOCK_TARGET = 0x0080;
constexpr uint32_t PAD_STANCE_KEEP = 0x4C50;
constexpr uint16_t FLAG_NO_STANCE = 0x0020;

stComInfo* cur() { return comp.get(); }
RkPlayerSt* own() { return com_rkp.get(); }


bool below(float chance_byte) { return randf() < chance_byte; }
// Holds only when fire was up in the previous pad, so a trigger that passes this test is released
// between presses.
bool pulse() { return !(cur()->prev_pad & COMPAD_FIRE); }
int press() {
  cur()->pad |= COMPAD_FIRE;
  return 1;
}
bool within(const stComWepData* r, float d) {
  return !(r->dist_min && d < float(r->dist_min)) && !(r->dist_max && d > float(r->dist_max));
}
bool in_sight() { return (cur()->flags & COM_F_SIGHT) != 0; }
bool object_target() {
  const StModel* t = cur()->target.get();
  return t && t->kind == MODEL_KIND_OBJECT;
}
// The mech's lock holds the com's target.
bool locked() {
  const RkPlayerSt* m = own();
  const stComInfo* c = cur();
  if (!m || !c->target) return false;
  const StWepLock* s = m->lock.current.get();
  return s && s->target.get() == c->target.get() && Lock_IsLocked(*s);
}
int lock_level() {
  const RkPlayerSt* m = own();
  const StWepLock* s = m ? m->lock.current.get() : nullptr;
  return s ? s->locked_frames : 0;
}
int lock_count() { return own() ? own()->lock.locked_shots : 0; }

bool cones_hold(float pitch_deg, float yaw_deg, float f) {
  const stComInfo* c = cur();
  return pitch_deg * DEG2RAD * f > std::fabs(c->pitch_diff) && yaw_deg * DEG2RAD * f > std::fabs(c->yaw_diff);
}

// Inside the inner stage area shrunk by `shrink` on every side (x and z).
bool inside_area(float shrink) {
  float f[6], box[8];
  std::memcpy(f, CopyOfSysInfo + SYSINFO_AREA, sizeof f);
  for (int i = 0; i < 3; ++i) box[i] = f[i], box[4 + i] = f[3 + i];
  box[3] = box[7] = 0.0f;
  return com_check_in_region(cur()->pos, box, -shrink) == 0;
}

// Up to reach the chance alone decides, and that branch returns either way. With reach 50, a
// target at 40 is shot on the roll; one at 80 also needs enough lock level, enough lock_frames and
// a distance inside the bounds.
int locked_shot(stComWepMng* mng, stComWepData* r) {
  const float d = cur()->dist;
  if (float(r->reach) >= d) return below(r->chance) ? press() : 0;
  const int level = lock_level();
  if (level >= r->lock_min && mng->lock_frames >= r->interval && within(r, d) && level > r->lock_over &&
      below(r->chance))
    return press();
  return 0;
}

// The gun's rule from the lock test on: locked shot, or an aimed shot inside the cones.
int aimed_shot(stComWepMng* mng, stComWepData* r, _weapon_st* w) {
  stComInfo* c = cur();
  if (locked()) return locked_shot(mng, r);
  // A weapon with neither lock-on nor an aim chance gets both cones and the chance written into
  // its record, replacing the cones COM_InitWeapon left. The change stays for later calls.
  if (!w->lock_on && r->aim_chance == 0) {
    r->cone_pitch = r->cone_yaw = 25;
    r->aim_chance = r->chance;
  }
  const float d = c->dist, R = w->range;
  if (!within(r, d)) return 0;
  // The cones narrow with distance: range 200 and distance 150 give f 0.25, which leaves 6.25 of
  // 25 degrees.
  const float f = vu0_fdiv(R - d, R);
  if (!cones_hold(r->cone_pitch, r->cone_yaw, f) || !pulse()) return 0;
  float p = r->aim_chance;
  if (w->part_word == 0xFFFF)
    if (const RkPlayerSt* t = Com_MechOfModel(c->target.get())) p *= fz_small(float(t->lock_jam_frames), 120.0f, 120.0f);
  return randf() < p ? press() : 0;
}

int fire_gun(stComWepMng* mng, stComWepData* r, _weapon_st* w, void*) {
  if (w->range < cur()->dist) return 0;
  if (!object_target() && !in_sight() && ps2_rand() % 100 > r->blind) return 0;
  return aimed_shot(mng, r, w);
}

int fire_missile(stComWepMng* mng, stComWepData* r, _weapon_st* w, void* work) {
  stComInfo* c = cur();
  RkPlayerSt* m = own();
  auto* k = static_cast<ComMissileWork*>(work);
  if (locked()) {
    k->current = int16_t(lock_count());
  } else if (k->current || k->previous) {
    // A lost lock fades over two calls: after 4 held locks the first unlocked call leaves previous
    // 4 and current 0, the second makes both 0.
    k->previous = k->current;
    k->current = 0;
  }
  k->wanted = int16_t((k->previous > 2 ? k->previous : 2) - 1);
  if (k->current > k->largest) k->largest = k->current;
  if (w->part_id == 43 || w->part_id == 63) {
    // These two parts swap the sight test for a line cast upwards, and a hit blocks the shot. Up
    // is negative y: at y 0 and height 5 the line starts at -5.5.
    const float start[4] = {c->pos[0], c->pos[1] - (c->height + 0.5f), c->pos[2], 1.0f};
    const float up[4] = {0.0f, -1.0f, 0.0f, 0.0f};
    if (HitBoxHitProcLine(start, up, SKY_LINE, 0, 1)) return 0;
  } else if (!object_target() && !in_sight() && ps2_rand() % 100 >= r->blind) {
    return 0;
  }
  const float d = c->dist;
  if (w->lock_on > 1 && k->current < k->wanted) {
    // While too few locks are held, the shot waits until no lock is left to take or the count
    // equals the ammunition. It then still needs a mech target with the multi-lock flag, and its
    // chance depends on the share of lock_on reached.
    const int count = lock_count();
    const bool complete = m && m->lock.shots_left <= 0;
    if (!complete && count != w->ammo) return 0;
    const RkPlayerSt* t = Com_MechOfModel(c->target.get());
    if (t && (t->asmp.asm_flags & ASM_MULTI_LOCK_TARGET) && within(r, d) &&
        randf() < float(r->chance) * (fz_half(vu0_fdiv(float(count), float(w->lock_on))) + 0.25f))
      return press();
    return 0;
  }
  if (!within(r, d) || !below(r->chance)) return 0;
  const stComOpMng* op = c->opmng && c->op_cur >= 0 && c->op_cur < c->op_num ? &c->opmng.get()[c->op_cur] : nullptr;
  if (op && op->frames % 2 == 0) c->pad |= COMPAD_FIRE;
  if (k->wanted < k->largest) ++k->wanted;
  (void)mng;
  return 1;
}

int fire_cannon_walk(stComWepMng* mng, stComWepData* r, _weapon_st* w, void*) {
  if (in_sight() && w->range >= cur()->dist) return aimed_shot(mng, r, w);
  return 0;
}

// Works in two phases. Before the mech is in COM_ACT_CANNON, an aimed pulse inside the area
// presses fire without the gun's rule; once it is in, an aim clears the PAD_STANCE_KEEP bits and
// the gun's rule decides the shot.
int fire_cannon_stance(stComWepMng* mng, stComWepData* r, _weapon_st* w, void*) {
  stComInfo* c = cur();
  const RkPlayerSt* m = own();
  const bool aimed = in_sight() && w->range > c->dist && std::fabs(c->yaw_diff) < QUARTER &&
                     std::fabs(c->pitch_diff) < QUARTER;
  if (m && m->action == COM_ACT_CANNON) {
    if (w->ammo == 0) return 0;
    if (aimed) {
      c->pad &= ~PAD_STANCE_KEEP;
      return aimed_shot(mng, r, w);
    }
    if (inside_area(10.0f) && randf() < 0.8f) c->pad &= ~PAD_STANCE_KEEP;
    return 0;
  }
  if ((c->flags & FLAG_NO_STANCE) || r->chance == 0 || !inside_area(10.0f)) return 0;
  return aimed && pulse() ? press() : 0;
}

struct DecoyWork {
  int16_t countdown;
  int16_t r02;
  float pos[3];
};

int fire_decoy(stComWepMng*, stComWepData* r, _weapon_st*, void* work) {
  auto* k = static_cast<DecoyWork*>(work);
  if (k->countdown > 0) {
    --k->countdown;
    return 0;
  }
  if (!below(r->chance)) return 0;
  std::memcpy(k->pos, cur()->pos, sizeof k->pos);
  // An interval of 60 makes the next 60 calls return 0; the 61st rolls again.
  k->countdown = r->interval;
  return press();
}

int fire_chance(stComWepMng*, stComWepData* r, _weapon_st*, void*) { return below(r->chance) ? press() : 0; }

int fire_bomb(stComWepMng* mng, stComWepData* r, _weapon_st*, void*) {
  const stComInfo* c = cur();
  const float fwd_x = std::sin(c->rot[1]), fwd_z = std::cos(c->rot[1]);
  // The dot product of heading and velocity must be negative: facing +z (rot 0), a velocity z of
  // -2 passes, standing still does not.
  if (fwd_x * c->vel[0] + fwd_z * c->vel[2] >= 0.0f) return 0;
  if (std::fabs(c->yaw_diff) <= BOMB_BEHIND) return 0;
  if (!(float(r->reach) > c->dist_xz)) return 0;
  if (!(c->tg_ofs[1] > -5.0f && c->tg_ofs[1] < 200.0f)) return 0;
  // The longer of the two waits counts: interval 30 and lock_over 45 hold the bomb until
  // lock_frames is 45. No chance is rolled.
  if (mng->lock_frames < r->interval || mng->lock_frames < r->lock_over) return 0;
  return press();
}

int fire_mine(stComWepMng*, stComWepData* r, _weapon_st*, void*) {
  const stComInfo* c = cur();
  if (c->dist_xz > 30.0f || c->tg_ofs[1] > 3.0f) return 0;
  return below(r->chance) ? press() : 0;
}

int fire_pile(stComWepMng*, stComWepData* r, _weapon_st*, void* work) {
  auto* fixed = static_cast<uint8_t*>(work);
  if (!*fixed) {
    *fixed = 1;
    // Raises weak record values once, with the first work byte as the mark. A yaw of 14 or less
    // jumps to 25 while 15 to 24 stays; a reach of 0 becomes 30, which the division below relies
    // on.
    if (r->aim_chance == 0) r->aim_chance = r->chance;
    if (r->reach <= 29) r->reach = 30;
    if (r->cone_pitch <= 14) r->cone_pitch = 15;
    if (r->cone_yaw <= 14) r->cone_yaw = 25;
  }
  const float L = r->reach, d = cur()->dist;
  if (!(L >= d)) return 0;
  const float f = (L - d) / L;
  if (!cones_hold(r->cone_pitch, r->cone_yaw, f)) return 0;
  return randf() < float(r->aim_chance) && pulse() ? press() : 0;
}

float value_range(stComWepMng*, _weapon_st* w) {
  const float d = cur()->dist, R = w->range;
  return fz_add(fz_half(fz_small(d, 0.75f * R, 50.0f)), fz_equal(d, 0.75f * R, 100.0f));
}
float value_missile(stComWepMng*, _weapon_st* w) {
  const RkPlayerSt* m = own();
  if (m && m->lock_jam_frames > 0) return 0.0f;
  if (const RkPlayerSt* t = Com_MechOfModel(cur()->target.get()); t && t->stealth_frames > 0) return 0.0f;
  const float d = cur()->dist, R = w->range;
  return w->part_id == 47 ? fz_small(d, R, R) : fz_large(d, 100.0f, 50.0f);
}
float value_ideal(stComWepMng* mng, _weapon_st*) {
  return fz_equal(cur()->dist, float(mng->rec->ideal), 100.0f);
}

int install(stComWepMng* m, ComWepFireFn* fire, ComWepValueFn* value) {
  m->fire = fire;
  m->value = value;
  return 1;
}
int class_none(stComWepMng*) { return 0; }
int class_gun(stComWepMng* m) { return install(m, fire_gun, value_range); }
int class_missile(stComWepMng* m) {
  // fire_missile compares against counts from its previous call, so stale bytes would look like
  // locks just lost.
  std::memset(m->work, 0, sizeof m->work);
  const _weapon_st* w = m->wep.get();
  reinterpret_cast<ComMissileWork*>(m->work)->lock_needed = w ? w->lock_on : 0;
  return install(m, fire_missile, value_missile);
}
int class_cannon(stComWepMng* m) {
  const RkPlayerSt* r = own();
  // Chosen at set-up: a later change of asm_flags has no effect until the weapon is initialised
  // again.
  const bool walk = r && (r->asmp.asm_flags & ASM_CANNON_WALK);
  return install(m, walk ? fire_cannon_walk : fire_cannon_stance, value_range);
}
int class_decoy(stComWepMng* m) { return install(m, fire_decoy, value_ideal); }
int class_noise(stComWepMng* m) { return install(m, fire_chance, value_range); }
int class_dummy(stComWepMng* m) { return install(m, fire_chance, value_ideal); }
int class_bomb(stComWepMng* m) { return install(m, fire_bomb, value_range); }
int class_mine(stComWepMng* m) { return install(m, fire_mine, value_range); }
int class_pile(stComWepMng* m) { return install(m, fire_pile, value_range); }

uint16_t clamp_u16(float v) {
  const int32_t i = vu0_ftoi(v);
  return uint16_t(i < 0 ? 0 : i > 0xFFFF ? 0xFFFF : i);
}

}  // namespace

static_assert(sizeof(ComMissileWork) <= sizeof(stComWepMng::work));

// The index is the class number, so the order must agree with what COM_WeaponClass returns; class
// 10, the default for inside parts, shares the handler of class 6.
ComWepInstallFn* const s_wepmngFunc[COM_WEP_CLASSES] = {class_none,  class_gun,   class_missile, class_cannon,
                                                        class_decoy, class_noise, class_dummy,   class_bomb,
                                                        class_mine,  class_pile,  class_dummy};

int COM_WeaponClass(const _weapon_st* w) {
  if (!w) return 1;
  if (w->position == WEP_POS_INSIDE) {
    switch (w->part_id) {
      case 96: case 97: case 401: return 8;
      case 103: case 104: case 399: return 4;
      case 105: case 106: case 403: case 404: case 405: return 5;
      case 107: case 108: return 6;
      default: return 10;
    }
  }
  switch (w->kind) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 1;
    case 4: return 9;
    default: return 1;
  }
}

int COM_InitWeapon(stComWepMng* mng, stComWepData* rec, _weapon_st* wep, int arm) {
  int klass = rec->klass;
  if (klass == 0) klass = COM_WeaponClass(wep);
  if (klass < 0 || klass >= COM_WEP_CLASSES) {
    Com_LogOnce(cur(), COM_LOG_WEP_CLASS, "weapon record class %d has no handler", klass);
    return 0;
  }
  mng->rec = rec;
  mng->wep = wep;
  mng->arm = uint8_t(arm);
  // Holds the weapon's mounting position, not the handler class, which stays local to this call.
  mng->klass = wep ? wep->position : 0;
  mng->weight = rec->weight ? rec->weight : 50;
  if (rec->value_max < rec->value_min) rec->value_max = rec->value_min;
  if (rec->frames_max < rec->frames_min) rec->frames_max = rec->frames_min;
  // Range 400 gives an ideal of 300; a record that asks for 500 is cut to 400 by the next line.
  // With no weapon the default is 200 and nothing is cut.
  if (rec->ideal == 0) rec->ideal = wep ? clamp_u16(0.75f * wep->range) : 200;
  if (wep && float(rec->ideal) > wep->range) rec->ideal = clamp_u16(wep->range);
  if (rec->cone_pitch == 0) rec->cone_pitch = 30;
  if (rec->cone_yaw == 0) rec->cone_yaw = 30;
  // Runs last because class_missile reads the weapon from the manager.
  return s_wepmngFunc[klass](mng);
}
