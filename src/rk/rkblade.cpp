// The melee blade: a swing lunges (ground) or hovers (air) the mech, turns it towards a locked
// target, opens a hit window in which a collision segment sweeps the blade, may launch a wave, and
// counts hits, kills and statistics; a second swing can chain from the first.
#include "src/rk/rkblade.h"

#include <cmath>
#include <cstring>

#include "lib/m/ps2math.h"
#include "lib/vu0/vu0.h"
#include "src/com/com.h"
#include "src/enemy/enemy.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/sinfo.h"
#include "src/main/sortie.h"
#include "src/rk/combat.h"
#include "src/rk/rkact.h"
#include "src/rk/rkanim.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkeff.h"
#include "src/rk/rkmove.h"
#include "src/rk/rkse.h"
#include "src/rk/rktune.h"
#include "src/rk/rkuidev.h"
#include "src/rk/rkwep_rblade.h"
#include "src/sfx/magic_draw.h"
#include "src/sfx/spell.h"
#include "src/sound/sndse.h"
#include "src/stage/stage.h"

namespace {
// ASM_ARM_BLADE selects the arms record instead of the left-arm record as the source of blade
// values, and adds the right blade model. ASM_WAVE_BOOST lets a ground swing launch its wave while
// boost is held.
constexpr uint16_t ASM_ARM_BLADE = 0x8, ASM_WAVE_BOOST = 0x400;
constexpr uint32_t OPTION_LONG_BLADE = 0x400, ASSEMBLY_BLADE_POWER = 0x400;
constexpr int KEY_FORWARD = 0, KEY_BOOST = 5, KEY_FIRE = 6;
constexpr int ROW_ARMS = 2, ROW_LEFT = 6, MAGIC_ARMS = 5, MAGIC_LEFT = 4, TIP_OBJECT = 12;
// Assembly positions of the arms and the left-hand part, and the weapon positions of their blades.
constexpr int ASM_ARMS = 2, ASM_LEFT = 13, POS_ARMS = 6, POS_LEFT = 5;
constexpr int LEFT_TIP = 26, RIGHT_TIP = 27;
// Index 0 is the first swing, index 1 the one chained from it.
constexpr int MOTION_GROUND[2] = {49, 66}, MOTION_AIR[2] = {50, 67};
// Byte offsets into the leg row: the 16-bit first frame of the hit window sits here, its last
// frame in the two bytes after it.
constexpr int WINDOW_GROUND = 42, WINDOW_AIR = 46;
constexpr int SE_SWING = 28, SE_SWING_ALT = 80, SE_HIT = 29, SE_FRAME = 8;
constexpr int SE_VOLUME = 25, SE_DISTANCE = 37;  // the melee blade's entries of the mech sound parameters
constexpr float HIT_SE_DISTANCE = 2500.0f;
constexpr float FEET_MARGIN = 0.05f;
constexpr uint32_t LAUNCH_WAVE = 0x200;
constexpr int FREEZE_LOCK_FRAMES = 7, FREEZE_END = 40;

// Both overloads pass null through, so callers test only the final result for a mech without blade
// state.
RkPartsBladePrivateSt* priv_of(RkPartsBladeSt* b) { return b ? b->priv.get() : nullptr; }
RkPartsBladePrivateSt* priv_of(RkPlayerSt* m) { return priv_of(rkblade_Of(m)); }
RkUidevSt* dev(RkPlayerSt* m) { return RkCtrl_GetUidev(m); }
bool held(RkPlayerSt* m, int key) { return RkUidev_IsPadOnConf(dev(m), key) != 0; }
float E(int n) { return g_asmparam[n]; }

// Yields null without a control block or for a swing number other than 0 and 1; callers must test
// it.
RkBladeSlotSt* blade_slot(RkPlayerSt* m, int n) {
  RkEffectSt* e = m && m->ctrl ? RkCtrl_GetEffect(m) : nullptr;
  return e && n >= 0 && n < 2 ? &e->blade[n] : nullptr;
}

// The hit record is handled as raw bytes with its 16-bit damage at offset 2, hence the memcpy
// instead of a typed read.
uint16_t damage_of(const uint8_t* hit) {
  uint16_t d;
  std::memcpy(&d, hit + 2, 2);
  return d;
}
// Scaled damage: truncated, its low 16 bits kept; 65535 from 2^31 on.
uint16_t scaled(uint16_t d, float k) {
  const float v = float(d) * k;
  // The negated comparison also catches NaN, and it keeps the integer cast below in range. Between
  // the limits the value wraps instead of saturating: 40000 scaled by 2 is 80000, which is stored
  // as 14464.
  if (!(v < 2147483648.0f)) return 65535;
  if (!(v > -2147483648.0f)) return 0;
  return uint16_t(int32_t(v));
}
// Works in place and truncates on every call, so the order of successive scalings matters: 99 by
// 0.5 gives 49, and then by 2 gives 98. Code that scales per hit or per launch therefore starts
// from a fresh copy.
void scale_damage(uint8_t* hit, float k) {
  const uint16_t d = scaled(damage_of(hit), k);
  std::memcpy(hit + 2, &d, 2);
}

// The frame is read from object 1, so a body with fewer than two objects reports frame 0.
int frame_of(RkPlayerSt* m) {
  StModel* body = m->body.get();
  return body && body->objects && body->obj_num > 1 ? body->objects.get()[1].frame : 0;
}
// A missing body counts as finished, otherwise the last step of a swing would wait forever.
bool motion_ended(RkPlayerSt* m, int motion) {
  StModel* body = m->body.get();
  return !body || Anim_IsEndAnim(body, motion);
}

// Without a leg row both ends are 0: the window is open at frame 0, and the lunge step ends at
// frame 1.
void window(RkPlayerSt* m, bool air, int* start, int* end) {
  const RkLegRowSt* row = m->asmp.leg_row.get();
  uint16_t a = 0, b = 0;
  if (row) {
    const int at = air ? WINDOW_AIR : WINDOW_GROUND;
    std::memcpy(&a, row->b + at, 2);
    std::memcpy(&b, row->b + at + 2, 2);
  }
  *start = a;
  *end = b;
}

// Heading 0 faces negative Z. The result is a horizontal unit vector with w 0, a direction and not
// a point.
void forward(float* out, const RkPlayerSt* m) {
  alignas(16) float r[4][4], v[4];
  alignas(16) const float ahead[4] = {0.0f, 0.0f, -1.0f, 0.0f};
  sceVu0UnitMatrix(r);
  sceVu0RotMatrixY(r, r, m->rot[1]);
  sceVu0ApplyMatrix(v, r, ahead);
  out[0] = v[0];
  out[1] = 0.0f;
  out[2] = v[2];
  out[3] = 0.0f;
}

// Up is negative Y and pos lies at the feet, so half the height is subtracted.
void body_centre(float* out, const RkPlayerSt* m) {
  out[0] = m->pos[0];
  out[1] = m->pos[1] - m->height * 0.5f;
  out[2] = m->pos[2];
  out[3] = 1.0f;
}

// The blade's part id: the arms' blade of the arm mode, or the left-hand part.
uint32_t part_id(RkPlayerSt* m, const RkPartsBladePrivateSt* p) {
  // Only a weapon-arm swing uses the arms' ids; a normal swing reports the left-hand part even
  // when an arms record exists.
  if (p->wblade && p->arms) {
    const RkBladeValuesSt v = rkblade_ReadValues(p->arms.get(), RK_BLADE_VALUES_ARMS);
    return v.blade_id[m->weapon_sel[WEP_SEL_MODE] ? 1 : 0];
  }
  return m->asmp.asm_parts[ASM_LEFT];
}

// Builds the raw lock block handed to Lock_GetLockBld: mode at byte 0, range at 4, two cone angles
// in radians at 8 and 12, a flag word at 16. The sight stores degrees, so 90 becomes about 1.571.
// Without parts, range and angles stay 0.
void fill_lock(RkPlayerSt* m, RkPartsBladePrivateSt* p) {
  std::memset(p->lock, 0, sizeof p->lock);
  const RkPlayerParamSt* parts = m->asmp.asm_params.get();
  const uint32_t mode = RKBLADE_LOCK_MODE, word = 0x10000;
  float range = 0.0f, angle[2] = {0.0f, 0.0f};
  if (parts) {
    range = parts->fcs.sight[0].range;
    for (int i = 0; i < 2; ++i) angle[i] = float(parts->fcs.sight[0].angle[i]) * (CALC_PI / 180.0f);
  }
  std::memcpy(p->lock, &mode, 4);
  std::memcpy(p->lock + 4, &range, 4);
  std::memcpy(p->lock + 8, angle, 8);
  std::memcpy(p->lock + 16, &word, 4);
}

// Needs p->arms and p->left set beforehand. Energy, recovery, guard, reach and heat come from
// whichever record carries the blade, but the windup times and the damage rate come from the arms
// record in both cases.
void read_parameters(RkPlayerSt* m, RkPartsBladePrivateSt* p) {
  const bool arms = (m->asmp.asm_flags & ASM_ARM_BLADE) != 0;
  const void* source = arms ? static_cast<const void*>(p->arms.get()) : static_cast<const void*>(p->left.get());
  const RkBladeValuesSt v = rkblade_ReadValues(source, arms ? RK_BLADE_VALUES_ARMS : RK_BLADE_VALUES_ARM_LEFT);
  const RkBladeValuesSt a = rkblade_ReadValues(p->arms.get(), RK_BLADE_VALUES_ARMS);
  p->energy = v.energy;
  p->recovery = v.recovery;
  p->guard = v.guard;
  // The long-blade option lengthens reach by half, 100 to 150. Reach feeds both the hit segment
  // and the drawn trail, so the two stay in step.
  p->reach = (m->asmp.option_flags & OPTION_LONG_BLADE) ? v.reach * 1.5f : v.reach;
  p->heat = v.heat * E(65);
  p->windup[0] = a.windup[0];
  p->windup[1] = a.windup[1];
  RkPartsResSt* res = RkCtrl_GetPartsRes(m);
  const int row = arms ? ROW_ARMS : ROW_LEFT;
  p->effect_set = RkPtsRes_GetSfxCombHead(res, row);
  p->hit_magic = RkPtsRes_GetMagicPtr(res, row, arms ? MAGIC_ARMS : MAGIC_LEFT);
  std::memset(p->wave, 0, sizeof p->wave);
  // Arms have one wave per mode, the left-hand part just one. An entry whose lookup fails stays
  // zeroed from the memset, and its null spell stops swing() from launching it.
  for (int c = 0; c < (arms ? 2 : 1); ++c) {
    _weapon_st w{};
    if (!RkAsm_GetWeaponParamEx(&w, row, c, m->asmp.asm_parts[arms ? ASM_ARMS : ASM_LEFT], arms ? POS_ARMS : POS_LEFT,
                                0, 0, &m->asmp))
      continue;
    RkBladeWaveSt& wave = p->wave[c];
    uint16_t heat;
    std::memcpy(&heat, w.hit + 4, 2);
    wave.heat = float(heat);
    wave.energy = w.cost;
    std::memcpy(wave.hit, w.hit, sizeof wave.hit);
    wave.spell = w.spell;
  }
  std::memcpy(p->hit_ground, v.hit, sizeof p->hit_ground);
  // This bonus applies to blade and waves alike, while the arms' rate below touches only the
  // blade.
  if (m->asmp.assembly_flags & ASSEMBLY_BLADE_POWER) {
    scale_damage(p->hit_ground, E(131));
    for (RkBladeWaveSt& wave : p->wave) scale_damage(wave.hit, E(131));
  }
  // The rate is a percentage: damage 1000 at rate 150 becomes 1500.
  scale_damage(p->hit_ground, float(a.rate) / 100.0f);
  // Copied after the power and rate scalings so that air hits inherit both; the sortie-dependent
  // factor then applies to the air copy alone.
  std::memcpy(p->hit_air, p->hit_ground, sizeof p->hit_air);
  scale_damage(p->hit_air, s_sortie.type < 2 ? E(121) : E(122));
}

// Left-hand kinds 0 and 1 count as blades; kind 2 is the one rkblade_Pickup registers as a shield.
bool has_blade(RkPlayerSt* m) {
  return (m->asmp.asm_flags & ASM_ARM_BLADE) || (m->asmp.asm_parts[ASM_LEFT] != 0 && m->asmp.left_hand_kind < 2);
}

int HitBladeCallback(void* user, void* hit, int32_t code);

void SetHitBlade(RkPlayerSt* m, int swing, int on) {
  RkPartsBladePrivateSt* p = priv_of(m);
  RkBladeSlotSt* s = blade_slot(m, swing);
  // Closing passes the stagger test below in every case, so a staggered mech can still have its
  // window shut.
  if (!p || !s) return;
  // A light hit froze the mech's animation: the window stays shut.
  if (on && m->stagger_frames > 0) return;
  rkblade_SetHitSegment(m, s, p->reach, FEET_MARGIN, HitBladeCallback, on);
}

int AppearBladeWave(RkPlayerSt* m, RkPartsBladePrivateSt* p, int swing) {
  RkBladeWaveSt* wave = p->cur_wave.get();
  if (!wave) return 0;
  // A wave without an energy cost skips the drain. A refused drain returns before heat is added,
  // and wave_pending stays set, so swing() tries again on the next open frame.
  if (wave->energy > 0 && !RkCtrl_EnergyDrain(m, wave->energy)) return 0;
  RkCtrl_AddHeat(m, wave->heat);
  alignas(16) float start[4];
  rkwep_MuzzlePoint(start, m->obj_mtx[swing ? RIGHT_TIP : LEFT_TIP]);
  // The launch angles are measured half a turn away from the mech's heading, so heading 0 becomes
  // pi.
  alignas(16) const float angles[4] = {0.0f, calc_wrap_angle(m->rot[1] + CALC_PI), 0.0f, 0.0f};
  // The wave's own record stays unscaled; scaling it directly would compound the arm rate with
  // each launch.
  std::memcpy(p->hit_wave, wave->hit, sizeof p->hit_wave);
  scale_damage(p->hit_wave, RkAsm_GetArmOwRate(&m->asmp));
  return DF_SPELL2_AppearSpellPtr(wave->spell.get(), 2, m->index, p->hit_wave, nullptr, p->effect_set.get(), start,
                                  angles, nullptr, nullptr, nullptr, LAUNCH_WAVE, part_id(m, p)) != nullptr;
}

// A stage object that follows a character (its placement's attachment) whose enemy is neither
// dying nor dead.
bool on_living_enemy(const StModel* o) {
  const auto* e = o ? static_cast<const ArraySt*>(o->placement.get()) : nullptr;
  // A zero attachment means the object follows nobody; otherwise its low 10 bits are the enemy
  // index.
  if (!e || !e->attach) return false;
  const EnemySt* enemy = DFene_GetEnemy(e->attach & 0x3FF);
  return enemy && !(enemy->life & (ENE_LIFE_DYING | ENE_LIFE_DEAD));
}

// Runs per contact of the blade segment: picks the damage for the current action, delivers it
// according to what was struck, does the once-only bookkeeping, then spawns the hit effect.
// Returns 0 if the contact is ignored and 1 if handled.
int HitBladeCallback(void* user, void* hit, int32_t code) {
  auto* m = static_cast<RkPlayerSt*>(user);
  RkPartsBladePrivateSt* p = priv_of(m);
  // The slot is found through swing_no, so it must still name the swing whose segment is open.
  // swing() keeps to this by closing the window before it advances swing_no.
  RkBladeSlotSt* s = p ? blade_slot(m, p->swing_no) : nullptr;
  if (!s || s->id < 0) return 0;
  RkBladeHitSt h{};
  if (!rkblade_DecodeHit(hit, code, &h)) return 0;
  if (h.kind == MODEL_KIND_MECH && h.index == 0) TrainingTrendIncreaseDamage();
  const int a = m->action;
  if (a == RKACT_GNDBLADE || a == RKACT_FLYBLADE || a == RKACT_GNDWBLADE || a == RKACT_FLYWBLADE) {
    const bool air = a == RKACT_FLYBLADE || a == RKACT_FLYWBLADE;
    // A fresh copy per contact keeps the arm rate from being applied twice to the stored damage.
    std::memcpy(p->hit_cur, air ? p->hit_air : p->hit_ground, sizeof p->hit_cur);
    scale_damage(p->hit_cur, RkAsm_GetArmOwRate(&m->asmp));
    ++p->hit_count;
  }
  const auto* hp = reinterpret_cast<const RkDamageSt*>(p->hit_cur);
  alignas(16) float at[4] = {0, 0, 0, 1}, vel[4] = {0, 0, 0, 0};
  if (h.kind != MODEL_KIND_CHARACTER && h.kind != MODEL_KIND_MECH) {
    DF_COLL_GetHitLoc(s->id, at);
    DF_SPELL2_MapHitProc_Param(h.kind, h.index, at, RK_ATTACKER_MECH, m->index, p->hit_cur);
    const bool stage_object =
        h.kind == MODEL_KIND_MAP || h.kind == MODEL_KIND_OBJECT || h.kind == MODEL_KIND_DESTRUCTIBLE;
    StModel* o = stage_object ? STAGE_GetModelPointer(h.kind, h.index) : nullptr;
    // Bit 0 of hit_flags limits the sound and the statistic to one until it is cleared. The damage
    // call above is not gated by it and runs for each contact.
    if (on_living_enemy(o) && !(s->hit_flags & 1)) {
      s->hit_flags |= 1;
      Voice_CallPoint(SE_HIT, 127, o->pos, HIT_SE_DISTANCE);
      Info_IncData(INFO_RK, 5, m->index, 0);
    }
  } else {
    DF_COLL_GetPos(s->id, at);
    DF_COLL_GetVel(s->id, vel, nullptr);
    if (h.kind == MODEL_KIND_CHARACTER) {
      // The hit call reports no kill here, so one is detected by comparing the total before and
      // after. Several kills from one contact still raise the blade kill count once.
      const int64_t before = CombatRecord_KillTotal();
      Enemy_SFXHit(DFene_GetEnemy(h.index), hp, vel, at, RK_ATTACKER_MECH, m->index);
      if (CombatRecord_KillTotal() > before) SetBladeKillIncrease();
    } else {
      RkPlayerSt* target = &g_rk[h.index];
      // The mech itself is excluded, so its own raised shield cannot throw it back.
      if (target != m && (rkshield_IsGuardEnable(target, at) || rksideshld_IsGuardEnable(target, at))) {
        // Maps the shield byte 0 to 255 onto 0 to 10, then multiplies by the blade's guard value:
        // byte 255 with guard 3 gives impact 30. A byte of 0 causes no reaction.
        const float g = float(target->asmp.shield_byte) / 255.0f * 10.0f;
        if (g > 0.0f) {
          // The shield throws the attacker back along its own heading.
          uint8_t impact = uint8_t(int32_t(g * float(p->guard)));
          if (impact >= 51) impact = 50;
          const RkDamageSt d{7, 0, 0, impact};
          alignas(16) float dir[4];
          forward(dir, m);
          RkCtrl_DamageReaction(m, &d, dir, at, 0);
        }
      }
      // The target receives the hit whether or not it guarded; the guard branch above acts only on
      // the attacker.
      RkCtrl_HitAttack(target, hp, vel, at, RK_ATTACKER_MECH, m->index);
    }
    // First contact with a character or mech only: later contacts still deal damage and spawn
    // effects but are not counted again.
    if (!(s->hit_flags & 1)) {
      s->hit_flags |= 1;
      Voice_CallPoint(SE_HIT, 127, at, HIT_SE_DISTANCE);
      m->state |= RK_STATE_HIT;
      if (p->wblade) Info_IncData(INFO_RK, 5, m->index, 0);
      if (m->index == 0) Info_IncData(INFO_PLAYER, 11, 0, 0);
      // A contact with the mech itself is left out of the combat record.
      if (!(h.kind == MODEL_KIND_MECH && h.index == m->index)) CombatRecord_OnHit(m->index, part_id(m, p), hp);
    }
  }
  // The effect flies along the blade's sweep: the base position now minus the one a frame earlier,
  // both kept by track_blade.
  alignas(16) float dir[4];
  for (int k = 0; k < 3; ++k) dir[k] = p->pos[k] - p->prev_pos[k];
  dir[3] = 0.0f;
  DF_MAGIC2_AppearMagicPtr(p->hit_magic.get(), p->effect_set.get(), at, dir, nullptr, 0, nullptr, nullptr, 0);
  return 1;
}

// Energy, stage and action of a new swing.
int start_action(RkPlayerSt* m, bool air) {
  RkPartsBladePrivateSt* p = priv_of(m);
  if (!p) return 0;
  // A ground weapon-arm swing only checks that its wave is affordable and pays at launch; energy
  // exactly equal to the cost passes. Other swings pay here.
  if (!air && p->wblade) {
    if (m->energy < p->wave[0].energy) return 0;
  } else if (!RkCtrl_EnergyDrain(m, p->energy)) {
    return 0;
  }
  // Energy drawn for a refused swing stays drawn.
  if (m->weapon_sel[WEP_SEL_RBLADE] != 0) return 0;
  if (air && held(m, KEY_BOOST)) {
    RkCtrl_DispBackBoostFire(m);
    // Rising is negative Y, hence the negated acceleration and limit.
    AddF_min(&m->velocity[1], -m->asmp.boost_rise_accel, -m->asmp.boost_rise_max);
  }
  if (m->asmp.special_kind == 1) rkob_Close(m);
  RkCtrl_AddHeat(m, p->heat);
  RK_SetAction(m, air ? RKACT_FLYBLADE : RKACT_GNDBLADE);
  if (p->wblade)
    Info_IncData(INFO_RK, 4, m->index, 0);
  else
    Info_IncData(INFO_PLAYER, 2, 0, m->index);
  return 1;
}

void swing_start(RkPlayerSt* m, RkPartsBladePrivateSt* p, bool air) {
  if (!m->hand_empty) RkWep_ReleaseWeapon(m->index, m->weapon_sel[WEP_SEL_SELECTED]);
  // Shuts this swing's segment, in case one is left over, before the windup begins.
  SetHitBlade(m, p->swing_no, 0);
  // A ground swing counts its own hits, whereas an air combination keeps counting across both
  // swings, since only the setup step clears it.
  if (!air) p->hit_count = 0;
  // Allows one wave per swing; cleared in swing() once a launch succeeds.
  p->wave_pending = 1;
  if (m->ctrl) rkeff_AppearBlade(RkCtrl_GetEffect(m), p->swing_no);
  alignas(16) float origin[4];
  body_centre(origin, m);
  alignas(16) const float angles[4] = {m->view_angle[0], calc_wrap_angle(m->rot[1] + CALC_PI), 0.0f, 0.0f};
  Lock_GetLockBld(&m->lock, origin, angles, p->lock);
  // A swing counts as a shot whether or not it later connects.
  CombatRecord_OnShoot(m->index, part_id(m, p));
}

// The heading turns towards the locked target (its lead point in the air).
void turn_to_lock(RkPlayerSt* m, bool air) {
  // The blade's lock is slot 0's target inside the swing's cone.
  const StWepLock& s = m->lock.slot[0];
  StModel* target = s.target.get();
  if (!target || !(s.flags & LOCK_IN_CONE)) return;
  alignas(16) float aim[4];
  std::memcpy(aim, target->pos, sizeof aim);
  if (air) {
    // The mech itself is the shell: it meets the target at its air speed.
    alignas(16) const float still[4] = {0, 0, 0, 0};
    DF_get_deflection(aim, nullptr, target->pos, still, m->pos, m->asmp.air_max, RKBLADE_LEAD_STEPS);
  }
  // The arctangent measures from positive Z but heading 0 faces negative Z, so half a turn is
  // added. A target straight ahead at offset (0, -10) gives pi, plus pi, which wraps to 0.
  const float want = calc_wrap_angle(ps2_atan2f(aim[0] - m->pos[0], aim[2] - m->pos[2]) + CALC_PI);
  m->rot[1] = go_angf(m->rot[1], want, m->asmp.turn_max * RkAsm_GetArmOwRate(&m->asmp));
}

// Motion 1 is set during a swing and motion 0 on leaving it. The right model is touched only for
// weapon arms, the same condition rkblade_Animation uses to update it.
void blade_models(RkPlayerSt* m, int motion, int blend) {
  if (StModel* left = m->part_model[4].get()) Anim_ChangeAnimNoInc(left, motion, blend, 0);
  if (m->asmp.asm_flags & ASM_ARM_BLADE)
    if (StModel* right = m->part_model[5].get()) Anim_ChangeAnimNoInc(right, motion, blend, 0);
}

void track_blade(RkPlayerSt* m, RkPartsBladePrivateSt* p) {
  // The old position must be saved before the new one overwrites it; the hit callback needs the
  // difference.
  std::memcpy(p->prev_pos, p->pos, sizeof p->pos);
  alignas(16) float axis[4];
  rkblade_BaseAxis(blade_slot(m, p->swing_no), p->pos, axis);
}

// One frame of a swing, ground or air.
int swing(RkPlayerSt* m, bool air) {
  RkPartsBladePrivateSt* p = priv_of(m);
  if (!p) return 0;
  track_blade(m, p);
  const int* motions = air ? MOTION_AIR : MOTION_GROUND;
  const bool boost = held(m, KEY_BOOST);
  int start = 0, end = 0;
  window(m, air, &start, &end);
  // Setup does not use up a frame: the step becomes the windup and the switch below runs it in the
  // same call.
  if (m->act_step == RKBLADE_SETUP) {
    p->input_free = (m->asmp.asm_flags & ASM_ARM_BLADE) ? 1 : 0;
    p->swing_motion = motions[0];
    p->swing_no = 0;
    m->act_step = RKBLADE_WINDUP;
    // The default follow-up. A chain request overwrites act_next, and the recovery step recognises
    // the request by that value.
    m->act_next = air ? RKACT_FLY : RKACT_BLADEFREEZE;
    p->hit_count = 0;
    p->swing_frame = 1;
    p->tracer = 1;
    // Both bounds are exclusive, so the first swing draws its blade on frames 12 to 34 and the
    // second on 11 to 29.
    p->disp_start = 11;
    p->disp_end = 35;
    p->cur_wave = p->wblade && m->weapon_sel[WEP_SEL_MODE] == 1 ? &p->wave[1] : &p->wave[0];
  }
  const bool winding = m->act_step == RKBLADE_WINDUP;
  // While winding up, the body's frame does not belong to a running swing, so 0 is used. This
  // holds for the whole call, even when the step changes to the lunge within it.
  const int frame = winding ? 0 : frame_of(m);
  switch (m->act_step) {
    case RKBLADE_WINDUP:
      if (!air) RkCtrl_BrakeXz(m, m->asmp.ground_brake);
      if (p->swing_frame == 1) swing_start(m, p, air);
      // With a windup of 3, the first swing holds its opening pose for calls 1 to 3 and starts
      // moving on call 4.
      if (p->swing_frame > p->windup[air ? 1 : 0]) {
        RkAnim_ChangeAnim(m, p->swing_motion, 30, 0);
        if (!air) {
          alignas(16) float f[4];
          forward(f, m);
          // The velocity is set, not added, so earlier motion does not carry into the lunge.
          // blade_boost[0] is the speed; blade_boost[1] is the brake used later.
          const float v = m->asmp.blade_boost[0] * RkAsm_GetSpeedOwRate(&m->asmp);
          m->velocity[0] = f[0] * v;
          m->velocity[1] = 0.0f;
          m->velocity[2] = f[2] * v;
        }
        m->act_step = RKBLADE_LUNGE;
        // A weapon-arm mech may chain its second swing at once.
        p->cooldown = int16_t((m->asmp.asm_flags & ASM_ARM_BLADE) && p->swing_no == 0 ? 0 : p->recovery);
      } else {
        RkAnim_ChangeAnimFrameStop(m, p->swing_motion, 0, 60, 0);
      }
      break;
    case RKBLADE_LUNGE: {
      // A window whose start lies after its end never opens.
      const bool open = start <= end && frame >= start;
      if (open) {
        // A weapon-arm swing opens no segment, so it strikes only through its wave.
        if (!p->wblade) SetHitBlade(m, p->swing_no, 1);
        const int left_kind = m->asmp.left_hand_kind;
        // In the air a wave needs left-hand kind 1 or a weapon-arm swing. On the ground, the boost
        // flag with boost held also permits it.
        const bool wave_ok = air ? (left_kind == 1 || p->wblade)
                                 : (left_kind == 1 || p->wblade || ((m->asmp.asm_flags & ASM_WAVE_BOOST) && boost));
        RkBladeWaveSt* wave = p->cur_wave.get();
        // The pending mark goes only after a successful launch, so a wave refused for lack of
        // energy can still appear later in the window.
        if (p->wave_pending && wave_ok && wave && wave->spell && AppearBladeWave(m, p, p->swing_no)) p->wave_pending = 0;
      }
      // Must follow the opening code: with a window of 10 to 20, frame 21 still counts as open
      // above and is closed here in the same call.
      if (frame > end) {
        Lock_ClearMng(&m->lock, 0);
        SetHitBlade(m, p->swing_no, 0);
        m->act_step = RKBLADE_RECOVER;
      }
      // Holding forward carries the lunge on; otherwise braking starts with the window.
      if (frame >= start && !held(m, KEY_FORWARD)) RkCtrl_BrakeXz(m, m->asmp.blade_boost[1]);
      break;
    }
    case RKBLADE_RECOVER: {
      if (!held(m, KEY_FORWARD)) RkCtrl_BrakeXz(m, m->asmp.blade_boost[1]);
      if (frame < 19) break;
      // Horizontal motion stops dead, but an air swing keeps its rise or fall.
      m->velocity[0] = m->velocity[2] = 0.0f;
      if (!air) m->velocity[1] = 0.0f;
      p->input_free = 0;
      // Requiring swing 0 limits a combination to two swings.
      bool second = p->swing_no == 0 && m->act_next == (air ? RKACT_FLYWBLADE : RKACT_GNDWBLADE);
      if (second) {
        // The second ground weapon-arm swing is only checked here, its wave paying at launch, and
        // energy must exceed the cost. Other swings pay now, and only if a second swing was
        // requested.
        if (p->wblade && !air)
          second = p->wave[1].energy < m->energy;
        else
          second = RkCtrl_EnergyDrain(m, p->energy) != 0;
      }
      if (second) {
        p->swing_no = 1;
        p->swing_motion = motions[1];
        m->act_step = RKBLADE_WINDUP;
        m->act_next = 0;
        // Incremented to 0 at the end of this call, so the windup runs once at 0 before
        // swing_start fires at 1.
        p->swing_frame = -1;
        p->disp_start = 10;
        p->disp_end = 30;
      } else {
        m->act_step = RKBLADE_FINISH;
      }
      m->act_frames = 0;
      break;
    }
    case RKBLADE_FINISH:
      p->swing_frame = 0;
      if (motion_ended(m, p->swing_motion)) RK_SetAction(m, air ? RKACT_FLY : RKACT_BLADEFREEZE);
      break;
    default:
      break;
  }
  blade_models(m, 1, 60);
  m->input_free = p->input_free;
  // Relies on the step values ascending from setup through windup to lunge.
  if (m->act_step <= RKBLADE_LUNGE) {
    RkCtrl_DispBackBoostFire(m);
    RkCtrl_DispLegBoostFire(m);
  }
  if (frame == SE_FRAME) {
    const RkParamArmLeftSt* left = p->left.get();
    rkse_PutSeVolDist(m, left && left->c.id == 5 ? SE_SWING_ALT : SE_SWING, RkSe_Param(SE_VOLUME),
                      float(RkSe_Param(SE_DISTANCE)));
  }
  // The last argument counts down as the blade fades: the first ground swing passes 25 on frame 12
  // and 3 on frame 34. Air swings pass one less.
  if (!p->wblade && frame > p->disp_start && frame < p->disp_end)
    RkCtrl_DispBlade(m, p->swing_no, float(p->disp_end - frame + (air ? 1 : 2)));
  // Runs after the step logic, so the lunge velocity uses the heading from before this frame's
  // turn.
  turn_to_lock(m, air);
  if (air) {
    // Boost is ignored while charging, and the mech falls instead.
    if (!RkCtrl_IsCharging(m) && boost) {
      RkCtrl_DispBackBoostFire(m);
      AddF_min(&m->velocity[1], -m->asmp.boost_rise_accel, -m->asmp.boost_rise_max);
    } else {
      RkCtrl_AccelFall(m, m->asmp.fall_accel, m->asmp.fall_max);
    }
    RkCtrl_BrakeXz(m, m->asmp.air_brake);
  }
  ++p->swing_frame;
  return 1;
}

// A second swing asked for during a swing.
int request_next(RkPlayerSt* m, bool air) {
  // Only records the wish; the running swing acts on it in its recovery step, from frame 19.
  m->act_next = air ? RKACT_FLYWBLADE : RKACT_GNDWBLADE;
  return 1;
}

int ready(RkPlayerSt* m, RkPartsBladePrivateSt* p) {
  // Zero damage also covers a mech whose parameters were never read, since rkblade_Init clears the
  // record. Energy must exceed the cost, not merely equal it.
  return damage_of(p->hit_ground) != 0 && !RkCtrl_IsCharging(m) && p->energy < m->energy && p->cooldown == 0 &&
         m->weapon_sel[WEP_SEL_RBLADE] == 0 && m->action != RKACT_CANNON_SET;
}

int dummyfunc_wblade(RkPlayerSt*, _rk_weaponctrl*) { return 1; }

int ontrigger_wblade(RkPlayerSt* m, _rk_weaponctrl*) {
  RkPartsBladePrivateSt* p = priv_of(m);
  if (!p || !ready(m, p)) return 0;
  const bool air = (m->air & 1) != 0;
  const int swinging = air ? RKACT_FLYBLADE : RKACT_GNDBLADE;
  if (m->action != swinging) {
    // Set before start_action, which picks its energy rule and statistic from it.
    p->wblade = 1;
    return start_action(m, air);
  }
  // Only a weapon-arm swing chains a weapon-arm request.
  return p->wblade ? request_next(m, air) : 0;
}

int manage_wblade(RkPlayerSt* m, _rk_weaponctrl* s) {
  if (RkUidev_IsPadTrgConf(dev(m), KEY_FIRE)) ontrigger_wblade(m, s);
  return 1;
}

int onequip_wblade(RkPlayerSt*, _rk_weaponctrl* s) {
  rkwep_SetFunc(s, manage_wblade);
  return 1;
}
}  // namespace

RkPartsBladeSt* rkblade_Of(RkPlayerSt* m) {
  return m && m->inst ? static_cast<RkPartsBladeSt*>(RkInst_GetPartsBlade(m)) : nullptr;
}

int rkblade_Init(void* block, RkPlayerSt* m) {
  auto* b = static_cast<RkPartsBladeSt*>(block);
  if (!b) return 0;
  // Clears cooldown, waves and damage too, so a mech without a blade fails ready().
  std::memset(static_cast<void*>(b), 0, sizeof *b);
  b->priv = &b->storage;
  RkPartsBladePrivateSt* p = &b->storage;
  p->mech = m;
  // A block without a mech still initialises successfully; the public functions taking the block
  // test for the null mech.
  if (!m) return 1;
  RkPlayerParamSt* parts = m->asmp.asm_params.get();
  p->left = parts ? &parts->arm_left : nullptr;
  p->arms = parts ? &parts->arms : nullptr;
  if (has_blade(m) && parts) {
    read_parameters(m, p);
    fill_lock(m, p);
  }
  return 1;
}

int rkblade_Pickup(RkPartsBladeSt* b) {
  RkPartsBladePrivateSt* p = priv_of(b);
  RkPlayerSt* m = p ? p->mech.get() : nullptr;
  if (!m || !m->asmp.asm_params) return 0;
  // Remove forgot the part; the one just taken sits in the same left-arm record.
  p->left = &m->asmp.asm_params->arm_left;
  if (StModel* left = m->part_model[4].get()) GRkUtil_GetObjCmat(&m->obj_mtx[LEFT_TIP], left, TIP_OBJECT, 0);
  const int kind = m->asmp.left_hand_kind;
  if (kind == 2) {
    RkAsm_GetLarmParamEx(&m->asmp);
    RkAsm_CalcDefenseEx(&m->asmp);
  }
  // Must come after the left pointer is restored, since the values of a left-hand blade are read
  // through it.
  read_parameters(m, p);
  fill_lock(m, p);
  // Kind 0 registers a blade and kind 2 a shield, each tied to the tip matrix refreshed above;
  // kind 1 registers neither here.
  if (RkEffectSt* e = m->ctrl ? RkCtrl_GetEffect(m) : nullptr) {
    if (kind == 0) rkeff_RegisterBlade(e, 0, ROW_LEFT, 2, &m->obj_mtx[LEFT_TIP]);
    if (kind == 2) rkeff_RegisterShield(e, 0, ROW_LEFT, 2, &m->obj_mtx[LEFT_TIP]);
  }
  return 1;
}

void rkblade_Remove(RkPartsBladeSt* b) {
  // The left record may thus be null during a swing, which is why swing() tests it before choosing
  // the sound.
  if (RkPartsBladePrivateSt* p = priv_of(b)) p->left = nullptr;
}

int rkblade_IsReady(RkPartsBladeSt* b) {
  RkPartsBladePrivateSt* p = priv_of(b);
  RkPlayerSt* m = p ? p->mech.get() : nullptr;
  return m && ready(m, p) ? 1 : 0;
}

// Counts down by one per call and stops at 0, the value ready() waits for.
void rkblade_UpdateTime(RkPartsBladeSt* b) {
  RkPartsBladePrivateSt* p = priv_of(b);
  if (p && p->cooldown > 0) --p->cooldown;
}

void rkblade_Animation(RkPartsBladeSt* b) {
  RkPartsBladePrivateSt* p = priv_of(b);
  RkPlayerSt* m = p ? p->mech.get() : nullptr;
  if (!m) return;
  if (StModel* left = m->part_model[4].get()) Anim_Update(left);
  if (m->asmp.asm_flags & ASM_ARM_BLADE)
    if (StModel* right = m->part_model[5].get()) Anim_Update(right);
}

RkDestroyInfoSt* rkblade_GetDestroyInfo(RkPartsBladeSt* b) {
  RkPartsBladePrivateSt* p = priv_of(b);
  return p ? &p->destroy : nullptr;
}

int rkblade_ActSetGndBlade(RkPlayerSt* m) {
  RkPartsBladePrivateSt* p = priv_of(m);
  if (!p) return 0;
  // Marks a normal swing before start_action reads the flag; a value left from a weapon-arm swing
  // would change its cost and suppress the hit segment.
  p->wblade = 0;
  return start_action(m, false);
}

int rkblade_ActSetFlyBlade(RkPlayerSt* m) {
  RkPartsBladePrivateSt* p = priv_of(m);
  if (!p) return 0;
  p->wblade = 0;
  return start_action(m, true);
}

// These two start nothing themselves; they queue a second swing and return 0 only when the mech
// has no blade state.
int rkblade_ActSetGndWblade(RkPlayerSt* m) { return priv_of(m) ? request_next(m, false) : 0; }
int rkblade_ActSetFlyWblade(RkPlayerSt* m) { return priv_of(m) ? request_next(m, true) : 0; }
int rkblade_ActGndBlade(RkPlayerSt* m, int) { return swing(m, false); }
int rkblade_ActFlyBlade(RkPlayerSt* m, int) { return swing(m, true); }

int rkblade_ActBladeFreeze(RkPlayerSt* m, int) {
  RkPartsBladePrivateSt* p = priv_of(m);
  RkCtrl_BrakeXz(m, m->asmp.ground_brake);
  RkAnim_ChangeAnim(m, 0, 500, 0);
  // Input stays blocked on action frames 0 to 6; from frame 40 the mech returns to standing.
  if (m->act_frames < FREEZE_LOCK_FRAMES) m->input_free = 0;
  if (m->act_frames >= FREEZE_END) {
    if (p) p->wblade = 0;
    RKsetact_stop(m);
  }
  return 1;
}

void RkBlade_ExitAct(RkPlayerSt* m) {
  blade_models(m, 0, 120);
  // Stops RkBlade_UpdateBladeTracer from adding further trail points.
  if (RkPartsBladePrivateSt* p = priv_of(m)) p->tracer = 0;
}

void RkBlade_DeleteHit(RkPlayerSt* m) {
  for (int n = 0; n < 2; ++n)
    if (RkBladeSlotSt* s = blade_slot(m, n); s && s->id >= 0) {
      DF_COLL_Delete(s->id);
      // An id of -1 marks the slot empty, so a repeated call deletes nothing and the hit callback
      // ignores it. Clearing the flags lets the next segment count a hit again.
      s->id = -1;
      s->hit_flags = 0;
    }
}

void RkBlade_UpdateBladeTracer(RkPlayerSt* m) {
  RkPartsBladePrivateSt* p = priv_of(m);
  if (!p || !p->tracer) return;
  // The trail points lie in the tracer model's parameter blocks; a model without room for them
  // gets none.
  auto* points = static_cast<float(*)[2][4]>(
      Magic2_ModelParams(Magic_GetModel(RKBLADE_TRACER_MODEL + m->index), RKBLADE_TRAIL_POINTS * sizeof(float[2][4])));
  if (!points) return;
  // Index 0 is the newest pair, so everything moves back one and the oldest drops out; the ranges
  // overlap, hence memmove. If the blade base is then unavailable, the newest pair simply stays
  // doubled.
  std::memmove(points[1], points[0], sizeof(float[2][4]) * (RKBLADE_TRAIL_POINTS - 1));
  alignas(16) float base[4], axis[4];
  if (!rkblade_BaseAxis(blade_slot(m, p->swing_no), base, axis)) return;
  for (int k = 0; k < 4; ++k) {
    points[0][0][k] = base[k];
    // The axis points from tip to base, so the tip is base minus axis times reach: base 0, axis 1
    // and reach 100 give -100. The w component is copied unchanged.
    points[0][1][k] = k < 3 ? base[k] - axis[k] * p->reach : base[k];
  }
}

int rkblade_WbladeInit(RkPlayerSt*, _rk_weaponctrl* s) {
  if (!s || !s->params) return 0;
  s->on_equip = onequip_wblade;
  s->on_trigger = ontrigger_wblade;
  // The idle handler polls the fire key and calls the same trigger function as on_trigger.
  s->idle_proc = manage_wblade;
  s->on_release = dummyfunc_wblade;
  s->shot_callback = dummyfunc_wblade;
  s->on_free = dummyfunc_wblade;
  // Swings are paid for in energy and heat, not rounds.
  s->params->ammo = WEP_AMMO_ENDLESS;
  return 1;
}
