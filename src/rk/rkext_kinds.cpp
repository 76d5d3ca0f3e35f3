// The seventeen extension kinds: each set-up fills the four procedures (open, busy, close and
// current) the framework of rkext.cpp switches between.
#include <algorithm>
#include <cmath>

#include "lib/libc/libc.h"
#include "src/gfx/model.h"
#include "src/main/abval.h"
#include "src/rk/combat.h"
#include "src/rk/parts/ob.h"
#include "src/rk/rkact.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkeff.h"
#include "src/rk/rkext.h"
#include "src/rk/rkmove.h"
#include "src/rk/rkptsres.h"
#include "src/rk/rkse.h"
#include "src/rk/rkuidev.h"
#include "src/rk/rkwep.h"
#include "src/sfx/effects.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell.h"
#include "src/stage/stage.h"

namespace {
constexpr float PI = 3.14159265358979323846f;
constexpr float HALF_TURN = PI / 2.0f;
// Almost no turn, but with a sign: quarter_turn reads the direction from the sign of the turn
// angle, so the angle must not start at exactly 0.
constexpr float TINY_TURN = 1e-8f;
constexpr float TURN_SLACK = 0.001f;
constexpr int SOUND_BOOST = 22, VOLUME = 127;
constexpr float RANGE = 2500.0f;
constexpr int BOOST_SET = 2;
constexpr uint32_t BOOST_MASK = 8;
constexpr int SHIELD_ROW = 9, SHIELD_ENTRY = 1, SHIELD_SLOTS = 2;
constexpr int MAGIC_ATTACHED = 4;
constexpr uint32_t SHOT_FLAGS = 0x900;
constexpr int OWNER_MECH = 2;
constexpr int MODEL_CHARACTER = 3, MODEL_MECH = 4;
constexpr uint16_t ASM_NO_MISSILE_BONUS = 0x8;
// Byte offset into a missile's definition; missile_alert adds the byte found there to the
// intercept value.
constexpr int MISSILE_DEF_BONUS = 64;
constexpr uint8_t WEAPON_MAGAZINE = 0x08, WEAPON_REFILL_A = 0x10, WEAPON_REFILL_B = 0x20;
constexpr int POS_ARM_R = 12;

float E(int n) { return g_asmparam[n]; }
RkPartsExtWorkSt* W(RkPartsExtSt* e) { return e->work.get(); }
void busy_on(RkPlayerSt* m) { m->effect_req |= RKEXT_EFFECT_BUSY; }
void busy_off(RkPlayerSt* m) { m->effect_req &= ~RKEXT_EFFECT_BUSY; }
void heat(RkPlayerSt* m) { RkCtrl_AddHeat(m, m->asmp.ext_heat); }
bool drain(RkPlayerSt* m, int amount) { return RkCtrl_EnergyDrain(m, amount) != 0; }
// The free-boost flag is tested first and wins when both are set. The half cost rounds down: 75
// becomes 37.
int boost_cost(RkPlayerSt* m, RkPartsExtSt* e) {
  if (m->special & RK_SPECIAL_NO_BOOST_ENERGY) return 0;
  const int c = W(e)->energy;
  return m->special & RK_SPECIAL_HALF_BOOST_ENERGY ? c / 2 : c;
}
StModel* ext_model(RkPlayerSt* m, int i) { return m->part_model[i].get(); }
// The extension's own effect at its first n effect points.
void spawn_effect(RkPlayerSt* m, RkPartsExtSt* e, int n) {
  // Without an effect definition nothing appears. With fewer points than asked for, only the
  // existing ones are used.
  RkPartsExtWorkSt* w = W(e);
  if (!w->effect_def) return;
  for (int i = 0; i < std::min<int>(n, e->points); ++i)
    DF_MAGIC2_AppearMagicOCMPPtr(w->effect_def.get(), w->effect_head.get(), &w->point[i], MAGIC_ATTACHED);
  (void)m;
}
// A null open or close procedure makes the framework play the default motion instead. The current
// procedure is only set here and first runs in rkext_Control.
void set_procs(RkPartsExtSt* e, RkExtProc* open, RkExtProc* busy, RkExtProc* close, RkExtProc* current) {
  RkPartsExtWorkSt* w = W(e);
  w->open_proc = open;
  w->busy_proc = busy;
  w->close_proc = close;
  rkext_Switch(e, current);
}
// Loads the full number of uses; a pickup overwrites it afterwards with what was left.
void set_uses(RkPartsExtSt* e, const RkParamExtSt* p) {
  e->uses_left = p->uses;
  e->duration = p->duration;
  e->cooldown_after = p->use_cooldown;
}
// As an open or close procedure its 0 tells the framework to leave the open flag alone, so the
// button has no effect.
int nothing(RkPlayerSt*, RkPartsExtSt*) { return 0; }
// The waiting of the kinds with uses: the cool-down runs out.
int countdown(RkPlayerSt*, RkPartsExtSt* e) {
  if (e->cooldown > 0) --e->cooldown;
  return 0;
}
// Step 0 of a busy procedure: motion 1 until it has ended; true once it has.
bool opened(RkPlayerSt* m, RkPartsExtSt* e) {
  if (W(e)->step != 0) return true;
  rkext_Motion(m, 1);
  // Still returns false on the frame the motion ends, so the kind's own work starts one frame
  // later.
  if (rkext_MotionEnded(m)) W(e)->step = 1;
  return false;
}
// The busy procedure's use ends: the close procedure runs (or the default close) and the part
// closes.
void end_use(RkPlayerSt* m, RkPartsExtSt* e) { rkext_ForceClose(m, e); }

// ---- boosters (kinds 0, 1, 5, 7, 8) ----
int boost_waiting(RkPlayerSt*, RkPartsExtSt* e) {
  // Clears the open flag that end_boost leaves set. A press on the frame after a boost still finds
  // the part open and is lost.
  if (e->cooldown > 0) --e->cooldown;
  e->open = 0;
  return 0;
}
void start_boost(RkPlayerSt* m, RkPartsExtSt* e) {
  // Set at the start of the boost but counted down only in boost_waiting, so the full cool-down
  // follows the end of the boost.
  e->cooldown = m->asmp.ext_cooldown;
  if (m->action == RKACT_LONGWAIT) RK_SetAction(m, RKACT_STOP);
  rkext_Switch(e, W(e)->busy_proc.get());
}
int booster_open(RkPlayerSt* m, RkPartsExtSt* e) {
  // The cool-down is tested first, so a press that comes too early costs no energy.
  if (e->cooldown > 0 || !drain(m, boost_cost(m, e))) return 0;
  start_boost(m, e);
  return 1;
}
int turn_open(RkPlayerSt* m, RkPartsExtSt* e) {
  if (e->cooldown != 0 || !drain(m, boost_cost(m, e))) return 0;
  // Side 1 turns towards negative angles and side 0 towards positive ones; see step 0 of
  // boost_step.
  e->turn_side = m->last_turn == 0 ? 1 : 0;
  start_boost(m, e);
  return 1;
}
// Asks for no energy here: hover_step pays on every frame, including the one the booster opens on.
int hover_open(RkPlayerSt* m, RkPartsExtSt* e) {
  if (e->cooldown != 0) return 0;
  start_boost(m, e);
  return 1;
}
void end_boost(RkPlayerSt* m, RkPartsExtSt* e) {
  e->turn_frames = 0;
  e->busy = 0;
  busy_off(m);
  rkext_Switch(e, boost_waiting);
}

// One frame of the quarter turn; a the turn acceleration of this frame.
void quarter_turn(RkPlayerSt* m, RkPartsExtSt* e, float a) {
  const RkAsmParamSt& as = m->asmp;
  ++e->turn_frames;
  // A non-zero busy counter tells the pad turning that the turn booster is at work.
  e->busy = e->turn_frames;
  // The turn speed moves towards c by at most a per frame, from above or below. Step 0 of
  // boost_step passes ext_boost[0] / 16 as a, which equals c, so a turn from rest has its full
  // speed on the first frame.
  const float c = as.ext_boost[0] / 16.0f;
  float s = m->turn_speed;
  if (e->turn_angle > 0.0f)
    s = s <= c + TURN_SLACK ? std::min(s + a, c) : std::max(s - a, c);
  else
    s = s < -c - TURN_SLACK ? std::min(s + a, -c) : std::max(s - a, -c);
  m->turn_speed = s;
  // An angle of exactly a quarter turn means the turn is finished, and nothing more is turned.
  if (!(e->turn_angle > -HALF_TURN && e->turn_angle < HALF_TURN)) return;
  RkUidev_SetFakeTurn(RkCtrl_GetUidev(m), s > 0.0f);
  const float next = e->turn_angle + s;
  if (next < HALF_TURN && next > -HALF_TURN) {
    RkCtrl_TurnExBoost(m, 0.0f, c);
    e->turn_angle = next;
    return;
  }
  // The last step turns exactly the rest of the quarter turn, and the use ends.
  const float end = next >= HALF_TURN ? HALF_TURN : -HALF_TURN;
  m->turn_speed = end - e->turn_angle;
  RkCtrl_TurnExBoost(m, 0.0f, c);
  e->turn_angle = end;
  // Puts the count past the limit tested at the end of boost_step, so end_boost runs within the
  // same call.
  e->frames = uint16_t(as.ext_boost_byte[1] + 1);
  // Leaves practically no speed but keeps the sign of the turn.
  m->turn_speed = end > 0.0f ? TINY_TURN : -TINY_TURN;
  e->turn_frames = 0;
  e->busy = 0;
}

// Splits by view pitch: below -45 degrees the push is forward and up, up to 30 degrees it is
// forward only, and above that forward and down. A pitch of 0.6 radians, about 34 degrees, already
// takes the downward branch.
void aimed_boost(RkPlayerSt* m, float a, float b) {
  const RkAsmParamSt& as = m->asmp;
  const float impulse = as.ext_boost[0], vertical = as.ext_boost[2];
  const float pitch = m->view_angle[0];
  if (pitch < -PI / 4.0f) {
    RkCtrl_AccelFall(m, b, vertical);
    RkCtrl_Accel8Dir(m, RKDIR_F, a, impulse * E(RKEXT_E_AIM_UP));
  } else if (pitch <= PI / 6.0f) {
    RkCtrl_Accel8Dir(m, RKDIR_F, a, impulse);
  } else {
    RkCtrl_AccelFall(m, b, -vertical);
    RkCtrl_Accel8Dir(m, RKDIR_F, a, impulse * E(RKEXT_E_AIM_DOWN));
    // Only the downward branch breaks off the current action. A set cannon is released and an open
    // rkob is closed before the action becomes flying.
    if (m->action == RKACT_CANNON_SET && !m->hand_empty) RkWep_ReleaseWeapon(m->index, m->weapon_sel[WEP_SEL_SELECTED]);
    if (m->action == RKACT_OB) rkob_Close(m);
    RK_SetAction(m, RKACT_FLY);
  }
}

// Shared by the side, vertical, turn and aimed boosters: a strong push at step 0, a weaker one for
// a while, then none until the end. Heat is added on every one of these frames.
int boost_step(RkPlayerSt* m, RkPartsExtSt* e) {
  const RkAsmParamSt& as = m->asmp;
  RkPartsExtWorkSt* w = W(e);
  busy_on(m);
  heat(m);
  const float impulse = as.ext_boost[0];
  float a = 0.0f, b = 0.0f;
  if (w->step == 0) {
    w->step = 1;
    b = as.ext_boost[2];
    if (e->kind == RKEXT_TURN_BOOST) {
      a = impulse / 16.0f;
      // Angle and speed start with the same sign, which fixes the direction for the whole quarter
      // turn.
      e->turn_angle = m->turn_speed = e->turn_side ? -TINY_TURN : TINY_TURN;
      e->turn_frames = 0;
    } else {
      a = impulse;
    }
    rkse_PutSeVolDist(m, SOUND_BOOST, VOLUME, RANGE);
  } else if (e->frames <= as.ext_boost_byte[0]) {
    a = as.ext_boost[1] / 16.0f;
    b = as.ext_boost[3] / 16.0f;
  }
  switch (e->kind) {
    case RKEXT_SIDE_BOOST: RkCtrl_Accel8Dir(m, RKDIR_B, a, impulse); break;
    case RKEXT_VERTICAL_BOOST: RkCtrl_AccelFall(m, a, impulse); break;
    case RKEXT_TURN_BOOST: quarter_turn(m, e, a); break;
    case RKEXT_AIMED_BOOST: aimed_boost(m, a, b); break;
    default: break;
  }
  // With ext_boost_byte[1] at 10, the call that sees a count of 11 ends the boost. quarter_turn
  // forces this early when the turn is complete.
  if (e->frames > as.ext_boost_byte[1]) end_boost(m, e);
  return 0;
}

int hover_step(RkPlayerSt* m, RkPartsExtSt* e) {
  RkPartsExtWorkSt* w = W(e);
  busy_on(m);
  heat(m);
  const float thrust = m->asmp.ext_boost[1];
  // A thrust of 0.4 gives a factor of 0.25, and one of 0.05 is held at 1, so the vertical speed is
  // never raised. Zero thrust is handled apart to avoid the division.
  const float c = thrust == 0.0f ? 1.0f : std::min(0.1f / thrust, 1.0f);
  if (w->step == 0) {
    w->step = 1;
    e->start_height = m->pos[1];
    rkse_PutSeVolDist(m, SOUND_BOOST, VOLUME, RANGE);
    m->velocity[1] *= c;
  } else if (!RkUidev_IsPadOnConf(RkCtrl_GetUidev(m), RKEXT_KEY_BOOST)) {
    m->velocity[1] *= c;
  }
  // Energy is asked for on each frame, and the hover ends on the first one that cannot be paid.
  if (!drain(m, boost_cost(m, e))) end_boost(m, e);
  return 0;
}

// Returns 0, yet the part does close: boost_waiting is now current and clears the open flag when
// it runs.
int hover_close(RkPlayerSt* m, RkPartsExtSt* e) {
  end_boost(m, e);
  return 0;
}

void booster_init(RkPlayerSt* m, RkPartsExtSt* e, RkParamExtSt*) {
  RkPartsExtWorkSt* w = W(e);
  w->energy = m->asmp.ext_value;
  RkEffectSt* fx = RkCtrl_GetEffect(m);
  rkeff_SetBoostParam(fx, BOOST_SET);
  // Four points take the boost slots 8 to 11; remove_extension frees the same range.
  for (int i = 0; i < e->points; ++i)
    rkeff_RegisterBoost(fx, RKEXT_BOOST_SLOT + i, w->point[i].source.get(), &w->point[i], BOOST_MASK, 0);
  if (e->kind == RKEXT_AIMED_BOOST)
    for (int i : {RKEXT_MODEL_L, RKEXT_MODEL_R}) {
      StModel* s = ext_model(m, i);
      // rkext_Control writes the rotation of this object itself on every frame.
      if (s && s->obj_num > 0 && s->objects) s->objects.get()[0].stopped = 1;
    }
  // Only the hover booster gets a real close procedure, so it alone can be switched off by the
  // button.
  switch (e->kind) {
    case RKEXT_TURN_BOOST: set_procs(e, turn_open, boost_step, nothing, boost_waiting); break;
    case RKEXT_HOVER_BOOST: set_procs(e, hover_open, hover_step, hover_close, boost_waiting); break;
    default: set_procs(e, booster_open, boost_step, nothing, boost_waiting); break;
  }
}

// ---- the link weapon (kind 2) ----
int link_standby(RkPlayerSt* m, RkPartsExtSt* e);

int link_reload(RkPlayerSt* m, RkPartsExtSt* e) {
  // With a reload of 30, the call that sees a count of 31 goes back to standby, which hooks the
  // launcher again.
  if (e->frames > m->asmp.ext_weapon.reload) rkext_Switch(e, link_standby);
  return 0;
}

// Rides on the missile launcher's shot: one projectile per effect point at the locked targets.
int link_callback(RkPlayerSt* m) {
  RkPartsExtSt* e = RkCtrl_GetPartsExt(m);
  if (!e || e->kind != RKEXT_LINK || !e->work) return 0;
  RkPartsExtWorkSt* w = W(e);
  _weapon_st& wp = m->asmp.ext_weapon;
  StLockCursor c{};
  // Goes through the locked targets and starts over when they run out: four points and three locks
  // give targets 1, 2, 3, 1. If nothing is locked, the second try fails too and the loop ends
  // before a round is spent.
  DF_init_next_lock(&c, &m->lock);
  for (int i = 0; i < e->points; ++i) {
    if (!DF_get_next_lock(&c)) {
      DF_init_next_lock(&c, &m->lock);
      if (!DF_get_next_lock(&c)) break;
    }
    // Each projectile costs one round, so the salvo stops early when the weapon runs dry.
    if (!RkWep_DecBullet(m, &wp)) break;
    DF_SPELL2_AppearSpellPtr(wp.spell.get(), OWNER_MECH, m->index, nullptr, wp.launch.get(), w->effect_head.get(),
                             nullptr, nullptr, nullptr, &w->point[i], c.target.get(), SHOT_FLAGS, wp.part_id);
    AbVal_AddShootRangeCount(m->index, reinterpret_cast<const uint32_t*>(&wp));
    CombatRecord_OnShoot(m->index, wp.part_id);
  }
  // Unhooked so that the launcher's next shots go out alone until the reload is over. The reload
  // starts even if no projectile was fired.
  m->hook_missile_launch = nullptr;
  m->hook_missile_callback = nullptr;
  rkext_Switch(e, link_reload);
  return 1;
}

int link_standby(RkPlayerSt* m, RkPartsExtSt* e) {
  // The step makes this hook the launcher once per switch, thus again after each reload.
  if (W(e)->step == 0) {
    m->hook_missile_launch = link_callback;
    W(e)->step = 1;
  }
  return 0;
}

// Current from the set-up until the part is first opened; it keeps the missile hooks empty so that
// a closed part never fires.
int link_init(RkPlayerSt* m, RkPartsExtSt* e) {
  m->hook_missile_launch = nullptr;
  m->hook_missile_callback = nullptr;
  W(e)->busy_proc = link_standby;
  return 0;
}

void link_setup(RkPlayerSt* m, RkPartsExtSt* e, RkParamExtSt*) {
  // Fetched here as well because rkext_Init fills the effect head only when the part has an effect
  // definition.
  W(e)->effect_head = RkPtsRes_GetSfxCombHead(RkCtrl_GetPartsRes(m), RKEXT_RES_ROW);
  W(e)->side = 0;
  set_procs(e, nullptr, link_standby, nullptr, link_init);
}

// ---- counter weapons (kinds 3, 4, 14, 15) ----
// An incoming missile the per-frame control hands over: 1 when it was dealt with.
int missile_alert(RkPlayerSt* m, void* missile) {
  RkPartsExtSt* e = RkCtrl_GetPartsExt(m);
  if (!e || e->kind == RKEXT_NONE || !e->work) return 0;
  // The missile may have died earlier in the frame: its definition is read only while it lives.
  const uint8_t* def = DF_SPELL2_GetDefinition(missile);
  if (!def) return 0;
  _weapon_st& wp = m->asmp.ext_weapon;
  // The round is spent before the outcome is known, so a jamming attempt that fails costs one too.
  if (wp.ammo == 0 || !RkWep_DecBullet(m, &wp)) return 0;
  RkPartsExtWorkSt* w = W(e);
  // Switched before use: after opening, the first interceptor leaves from point 1, the next from
  // point 0.
  e->alternate ^= 1;
  int v = m->asmp.ext_intercept;
  if (!(m->asmp.asm_flags & ASM_NO_MISSILE_BONUS)) v += def[MISSILE_DEF_BONUS];
  switch (e->kind) {
    case RKEXT_INTERCEPT_A:
    case RKEXT_INTERCEPT_B:
      return RkCtrl_InterceptSpell(m, wp.spell.get(), w->effect_head.get(), &w->point[e->alternate & 1], missile, v);
    case RKEXT_JAMMER: {
      // 0x190000 is 100 times 2 to the 14th, so the shift leaves a number from 0 to 99. With v at
      // 30, the results 0 to 29 let the missile go on and 30 to 99 take its target away.
      const int r = int((uint32_t(ps2_rand()) % 0x190000u) >> 14);
      if (r < v) return 0;
      DF_SPELL2_ClearTarget(missile);
      return 1;
    }
    default: return 0;
  }
}

// The mech was hit: fire back at the attacker.
int auto_counter(RkPlayerSt* m, int attacker_kind, int attacker) {
  RkPartsExtSt* e = RkCtrl_GetPartsExt(m);
  if (!e || e->kind == RKEXT_NONE || !e->work) return 0;
  _weapon_st& wp = m->asmp.ext_weapon;
  if (!RkWep_DecBullet(m, &wp)) return 0;
  if (e->cooldown != 0) return 0;
  // Read before it is switched, so after opening the shots start at point 0 and then alternate
  // with point 1.
  const int point = e->alternate & 1;
  e->alternate ^= 1;
  StModel* target = attacker_kind == 1   ? STAGE_GetModelPointer(MODEL_CHARACTER, attacker)
                    : attacker_kind == 2 ? STAGE_GetModelPointer(MODEL_MECH, attacker)
                                         : nullptr;
  if (!target) return 0;
  RkPartsExtWorkSt* w = W(e);
  DF_SPELL2_AppearSpellPtr(wp.spell.get(), OWNER_MECH, m->index, nullptr, wp.launch.get(), w->effect_head.get(),
                           nullptr, nullptr, nullptr, &w->point[point], target, SHOT_FLAGS, wp.part_id);
  // Counted down in counter_busy, hence only while the part is open.
  e->cooldown = int16_t(e->cooldown_after);
  return 1;
}

int counter_busy(RkPlayerSt* m, RkPartsExtSt* e) {
  RkPartsExtWorkSt* w = W(e);
  if (e->cooldown > 0) --e->cooldown;
  // The hook is set once per opening. The automatic counter answers hits and the other three kinds
  // answer missiles; rkext_DefaultClose clears both hooks.
  if (w->step == 0) {
    if (w->side)
      m->hook_hit = auto_counter;
    else
      m->hook_missile_count = missile_alert;
    e->alternate = 0;
    w->step = 1;
    if (e->kind == RKEXT_JAMMER) spawn_effect(m, e, 2);
  }
  // Only the jammer pays for staying open. When the energy runs out the default close becomes
  // current, as these kinds have no close procedure of their own.
  if (e->kind == RKEXT_JAMMER && !drain(m, w->energy)) rkext_ForceClose(m, e);
  return 0;
}

// Runs while the part waits for its first opening, with both hooks kept empty. It also reads the
// energy cost that the jammer pays later.
int counter_init(RkPlayerSt* m, RkPartsExtSt* e) {
  m->hook_missile_count = nullptr;
  m->hook_hit = nullptr;
  e->alternate = 0;
  W(e)->energy = m->asmp.ext_value;
  W(e)->busy_proc = counter_busy;
  return 0;
}

void counter_setup(RkPlayerSt*, RkPartsExtSt* e, RkParamExtSt* p) {
  e->cooldown_after = p->use_cooldown;
  W(e)->side = e->kind == RKEXT_AUTO_COUNTER ? 1 : 0;
  set_procs(e, nullptr, counter_busy, nullptr, counter_init);
}

// ---- shields (kinds 6, 9) and stealth (kind 10) ----
void passive_shield_setup(RkPlayerSt*, RkPartsExtSt* e, RkParamExtSt*) {
  // Nothing ever runs for this kind. It is marked open once, and the button cannot change that
  // because the close procedure returns 0.
  set_procs(e, nothing, nothing, nothing, nothing);
  e->open = 1;
  e->shield = 1;
}

// The shield effects on the first two points, the second one mirrored.
void shield_effects(RkPlayerSt* m, RkPartsExtSt* e) {
  RkPartsExtWorkSt* w = W(e);
  // The first three rows of each point's local matrix become the identity, and odd points get -1
  // on the first axis. Later rows are not touched.
  for (int i = 0; i < e->points; ++i) {
    float(*l)[4] = w->point[i].local;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) l[r][c] = r == c ? 1.0f : 0.0f;
    if (i & 1) l[0][0] = -1.0f;
  }
  RkEffectSt* fx = RkCtrl_GetEffect(m);
  // At most two points are registered, in the shield slots 1 and 2, even when the models supply
  // more.
  for (int i = 0; i < std::min<int>(e->points, SHIELD_SLOTS); ++i)
    rkeff_RegisterShield(fx, RKEXT_SHIELD_SLOT + i, SHIELD_ROW, SHIELD_ENTRY, &w->point[i]);
}

int shield_close(RkPlayerSt* m, RkPartsExtSt* e) {
  busy_off(m);
  rkext_Switch(e, nothing);
  return 1;
}
int shield_busy(RkPlayerSt* m, RkPartsExtSt* e) {
  busy_on(m);
  // Closes the shield on the first frame whose energy cannot be paid.
  if (!drain(m, W(e)->energy)) end_use(m, e);
  return 0;
}
int shield_open(RkPlayerSt* m, RkPartsExtSt* e) {
  // Opening has a payment of its own, and shield_busy takes another in the same frame because the
  // framework runs the new procedure right after the button.
  if (e->cooldown > 0 || !drain(m, W(e)->energy)) return 0;
  rkext_Switch(e, shield_busy);
  return 1;
}
void energy_shield_setup(RkPlayerSt* m, RkPartsExtSt* e, RkParamExtSt*) {
  W(e)->energy = m->asmp.ext_value;
  shield_effects(m, e);
  set_procs(e, shield_open, shield_busy, shield_close, nothing);
  e->shield = 1;
}

int stealth_close(RkPlayerSt* m, RkPartsExtSt* e) {
  busy_off(m);
  if (StModel* body = m->body.get()) body->team &= uint16_t(~RKEXT_TEAM_STEALTH);
  // Cuts what is left to 30 frames; a smaller rest stays as it is.
  m->stealth_frames = std::min(m->stealth_frames, RKEXT_STEALTH_AFTER);
  // The cool-down is as long as the stealth was in use: 200 frames of use give 200 frames of
  // waiting, whether the pilot or the time limit ended it. It has to be read before busy is
  // cleared.
  e->cooldown = int16_t(e->busy);
  // A finished use leaves no busy count behind (the pad turning reads it).
  e->busy = 0;
  rkext_Motion(m, 2);
  rkext_Switch(e, countdown);
  return 1;
}
int stealth_busy(RkPlayerSt* m, RkPartsExtSt* e) {
  if (!opened(m, e)) return 0;
  busy_on(m);
  if (StModel* body = m->body.get()) body->team |= RKEXT_TEAM_STEALTH;
  // Starts after the opening motion, so the motion does not count towards the duration.
  if (e->busy < UINT16_MAX) ++e->busy;
  if (e->busy >= e->duration) end_use(m, e);
  return 0;
}
int stealth_open(RkPlayerSt* m, RkPartsExtSt* e) {
  // Energy is asked for last, so a press refused for uses or cool-down costs nothing, and a use is
  // spent only once the energy has been paid.
  if (e->uses_left <= 0 || e->cooldown != 0 || !drain(m, W(e)->energy)) return 0;
  m->stealth_frames = int16_t(std::min<int>(e->duration, INT16_MAX));
  e->busy = 0;
  --e->uses_left;
  rkext_Switch(e, stealth_busy);
  return 1;
}
void stealth_setup(RkPlayerSt* m, RkPartsExtSt* e, RkParamExtSt* p) {
  W(e)->energy = m->asmp.ext_value;
  shield_effects(m, e);
  set_uses(e, p);
  set_procs(e, stealth_open, stealth_busy, stealth_close, countdown);
}

// ---- coolant (kind 11) and energy pack (kind 12) ----
// The end of a timed use: cool-down, closing motion, waiting, closed.
void finish_use(RkPlayerSt* m, RkPartsExtSt* e) {
  e->cooldown = int16_t(e->cooldown_after);
  e->busy = 0;
  rkext_Motion(m, 2);
  rkext_Switch(e, countdown);
  e->open = 0;
}

int coolant_busy(RkPlayerSt* m, RkPartsExtSt* e) {
  if (!opened(m, e)) return 0;
  // Written again on each frame of the use and set to 0 at its end; without that reset the extra
  // cooling would go on.
  m->extra_cooling = e->cooling * E(RKEXT_E_COOLANT);
  if (e->busy < UINT16_MAX) ++e->busy;
  if (e->busy >= e->duration) {
    m->extra_cooling = 0.0f;
    finish_use(m, e);
  }
  return 0;
}
int coolant_open(RkPlayerSt* m, RkPartsExtSt* e) {
  if (e->uses_left <= 0 || e->cooldown != 0 || !drain(m, W(e)->energy)) return 0;
  --e->uses_left;
  e->busy = 0;
  rkext_Switch(e, coolant_busy);
  // The effect appears on the button press, before the opening motion; the energy pack shows its
  // effect only after the motion.
  spawn_effect(m, e, RKEXT_MAX_POINTS);
  return 1;
}
void coolant_setup(RkPlayerSt* m, RkPartsExtSt* e, RkParamExtSt* p) {
  set_uses(e, p);
  W(e)->energy = m->asmp.ext_value;
  e->cooling = RkAsm_GetQuitCooldown(p->strength);
  set_procs(e, coolant_open, coolant_busy, nothing, countdown);
}

int pack_busy(RkPlayerSt* m, RkPartsExtSt* e) {
  // Comes before the step test, so the opening motion adds heat as well.
  heat(m);
  if (W(e)->step == 0) {
    rkext_Motion(m, 1);
    if (rkext_MotionEnded(m)) {
      W(e)->step = 1;
      spawn_effect(m, e, RKEXT_MAX_POINTS);
    }
    return 0;
  }
  const RkParamExtSt* p = rkext_Part(m);
  // Without part parameters the pack supplies 0 but still runs its time out.
  m->prov_ext_supply = p ? p->strength : 0;
  if (e->busy < UINT16_MAX) ++e->busy;
  if (e->busy >= e->duration) {
    m->prov_ext_supply = 0;
    finish_use(m, e);
  }
  return 0;
}
// Asks for no energy, unlike the coolant: only uses and cool-down can refuse it.
int pack_open(RkPlayerSt*, RkPartsExtSt* e) {
  if (e->uses_left <= 0 || e->cooldown != 0) return 0;
  --e->uses_left;
  e->busy = 0;
  rkext_Switch(e, pack_busy);
  return 1;
}
void pack_setup(RkPlayerSt*, RkPartsExtSt* e, RkParamExtSt* p) {
  set_uses(e, p);
  set_procs(e, pack_open, pack_busy, nothing, countdown);
}

// ---- status cure (kind 13) ----
int16_t cured(int16_t frames, float amount) {
  // With an amount of 30, 100 frames become 70 and 20 become 0. Counts of zero or less are
  // returned unchanged.
  if (frames <= 0) return frames;
  return int16_t(std::max(0.0f, float(frames) - amount));
}
// Returns 0 because it clears the open flag itself; the framework's own clearing is not needed.
int cure_close(RkPlayerSt*, RkPartsExtSt* e) {
  e->open = 0;
  e->busy = 0;
  e->cooldown = int16_t(e->cooldown_after);
  rkext_Switch(e, countdown);
  return 0;
}
int cure_busy(RkPlayerSt* m, RkPartsExtSt* e) {
  // Busy is 0 only on the first call, so the cure is applied once per use. The remaining frames
  // just let the duration pass.
  if (e->busy == 0) {
    const float amount = E(RKEXT_E_CURE);
    m->lock_jam_frames = cured(m->lock_jam_frames, amount);
    m->radar_jam_frames = cured(m->radar_jam_frames, amount);
    m->drain_frames = cured(m->drain_frames, amount);
    spawn_effect(m, e, 2);
  }
  // Tested before counting up: with a duration of 60 the 61st call ends the use, and with 0 the
  // first call both cures and ends it.
  if (e->busy >= e->duration) {
    end_use(m, e);
    return 0;
  }
  ++e->busy;
  return 0;
}
int cure_open(RkPlayerSt* m, RkPartsExtSt* e) {
  if (e->uses_left <= 0 || e->cooldown != 0) return 0;
  // The use is spent before the energy is asked for.
  --e->uses_left;
  e->busy = 0;
  if (!drain(m, W(e)->energy)) return 0;
  rkext_Switch(e, cure_busy);
  e->open = 1;
  return 1;
}
void cure_setup(RkPlayerSt* m, RkPartsExtSt* e, RkParamExtSt* p) {
  W(e)->energy = m->asmp.ext_value;
  set_uses(e, p);
  e->busy = 0;
  set_procs(e, cure_open, cure_busy, cure_close, countdown);
}

// ---- magazine refill (kind 16) ----
int magazine_close(RkPlayerSt*, RkPartsExtSt* e) {
  e->open = 0;
  e->busy = 0;
  e->cooldown = int16_t(e->cooldown_after);
  rkext_Switch(e, countdown);
  return 0;
}
int magazine_busy(RkPlayerSt* m, RkPartsExtSt* e) {
  // Takes the place of a missing weapon so that the ammunition can be read below; it is cleared on
  // each call and never refilled.
  static _weapon_st none;
  none = _weapon_st{};
  _weapon_st* wp = m->weapon[0].params.get();
  const bool real = wp != nullptr;
  if (!wp) wp = &none;
  const int before = wp->ammo;
  bool end = false;
  if (e->busy < e->duration) {
    // A refill needs a weapon, the right arm part, the magazine bit and ammunition that is not
    // endless.
    if (!real || !m->asmp.part[POS_ARM_R] || !(wp->hit[0] & WEAPON_MAGAZINE) || wp->ammo >= WEP_AMMO_ENDLESS) {
      // Nothing to refill: the use still runs its frames out.
      ++e->busy;
    } else {
      int bullets = wp->ammo;
      // The two refill bits add up: a weapon with both gets both amounts on each frame.
      if (wp->hit[0] & WEAPON_REFILL_A) bullets += W(e)->magazine[0];
      if (wp->hit[0] & WEAPON_REFILL_B) bullets += W(e)->magazine[1];
      // With 50 rounds, a magazine of 60 and 5 per frame, the count goes to 55 and 60. The next
      // frame would make 65, so it is held at 60 and the use ends early.
      if (bullets <= wp->magazine) {
        wp->ammo = uint16_t(bullets);
        ++e->busy;
      } else {
        wp->ammo = wp->magazine;
        end = true;
      }
    }
  }
  if (end || e->busy >= e->duration) {
    end_use(m, e);
    e->open = 0;
  }
  // Reports the rounds gained on this frame, which is 0 when nothing could be refilled.
  SetTrainingTrendExt(int(wp->ammo) - before);
  return 0;
}
int magazine_open(RkPlayerSt*, RkPartsExtSt* e) {
  if (e->uses_left <= 0 || e->cooldown != 0) return 0;
  --e->uses_left;
  e->busy = 0;
  rkext_Switch(e, magazine_busy);
  e->open = 1;
  return 1;
}
void magazine_setup(RkPlayerSt* m, RkPartsExtSt* e, RkParamExtSt* p) {
  RkPartsExtWorkSt* w = W(e);
  w->energy = m->asmp.ext_value;
  // Rounds added per frame, one amount for each of the weapon's two refill bits.
  w->magazine[0] = p->magazine[0];
  w->magazine[1] = p->magazine[1];
  set_uses(e, p);
  e->busy = 0;
  set_procs(e, magazine_open, magazine_busy, magazine_close, countdown);
}
}  // namespace

// Indexed by the part's kind in rkext_Init, so the order must match the RKEXT_ numbers. A new kind
// needs an entry here and a higher RKEXT_KINDS.
RkExtInitProc* const extension_initfunc[RKEXT_KINDS] = {
    booster_init,          // 0 side booster
    booster_init,          // 1 vertical booster
    link_setup,            // 2 link weapon
    counter_setup,         // 3 interceptor
    counter_setup,         // 4 interceptor
    booster_init,          // 5 turn booster
    passive_shield_setup,  // 6 passive shield
    booster_init,          // 7 aimed booster
    booster_init,          // 8 hover booster
    energy_shield_setup,   // 9 energy shield
    stealth_setup,         // 10 stealth
    coolant_setup,         // 11 coolant
    pack_setup,            // 12 energy pack
    cure_setup,            // 13 status cure
    counter_setup,         // 14 jammer
    counter_setup,         // 15 automatic counter
    magazine_setup,        // 16 magazine refill
};
