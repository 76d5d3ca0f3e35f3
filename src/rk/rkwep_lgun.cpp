// The left-hand gun: the trigger raises the left arm (26 frames), cycles of shots follow while the
// trigger holds, and the arm is lowered after a delay that the recoil sets.
#include "src/rk/rkwep_lgun.h"

#include <cstring>

#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/main/abval.h"
#include "src/main/myinfo.h"
#include "src/rk/combat.h"
#include "src/rk/rkact.h"
#include "src/rk/rkanim.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkjcon.h"
#include "src/rk/rktune.h"
#include "src/rk/rkuidev.h"

namespace {
constexpr int KEY_LEFT_FIRE = 7;
constexpr int LEFT_PART_ROW = 6, LEFT_POSITION = 5, LEFT_MOUNT = 2;
constexpr int ASM_LEFT_HAND = 13;  // assembly position of the left-hand part
constexpr int PM_HAND_L = 4, EJECT_OBJECT = 22;
constexpr int ARM_FIRST = 5, ARM_LAST = 8;
// Both values contain the bit that RECOIL_AMPLIFIED tests, so the arm's objects take the amplified
// recoil whether their group is 8 or 9 (8 + 1).
constexpr uint8_t GROUP_LEFT_ARM = 8, GROUP_ARM_REST = 9;
constexpr uint32_t LEFT_ARM_REACTION = 8;
constexpr uint32_t LAUNCH_LEFT = 0x200;
constexpr uint8_t RECOIL_AMPLIFIED = 8;  // group bit of the left arm's objects
constexpr int8_t CANNON_STANCE_CUT = 17;

RkPartsLgunStateSt* state_of(RkPartsLgunSt* g) { return g ? g->state.get() : nullptr; }
bool carried(const RkPartsLgunSt* g) { return g && (g->flags & LGUN_CARRIED) && g->state; }

// Overwrites the group bits instead of adding to them; last is inclusive, and the range is cut at
// the body's object count.
void set_group(RkPlayerSt* m, int first, int last, uint8_t bits) {
  StModel* body = m->body.get();
  if (!body || !body->objects) return;
  ObjectSt* o = body->objects.get();
  for (int i = first; i <= last && i < body->obj_num; ++i) o[i].group_bits = bits;
}

bool own_model(RkPlayerSt* m, StModel* model) { return model == m->body.get(); }

// The lead position of sight 1's locked target, else the far point ahead.
void aim_point(float* out, RkPlayerSt* m, const _weapon_st* w) {
  const StWeaponLockManage& l = m->lock;
  if (w->kind != WEP_KIND_MISSILE && Lock_IsLocked(l.extra)) {
    std::memcpy(out, l.extra.aim, 4 * sizeof(float));
    return;
  }
  rkwep_GetFarPos(out, m, -m->view_angle[0], m->rot[1]);
}

// Joint control that stage_lowered installs with the slot as arg and arm_down takes off again.
// Each call works out the aim point afresh, so the arm follows a moving target; the reaction reset
// belongs to the first step only.
int __LGunSightOn(RkPlayerSt* m, _rk_jointctrl* jc, void* arg) {
  auto* s = static_cast<_rk_weaponctrl*>(arg);
  const _weapon_st* w = s ? s->params.get() : nullptr;
  if (!w) return 0;
  if (jc->step == 0) {
    jc->step = 1;
    rkjcon_ResetReaction(m, LEFT_ARM_REACTION, 30);
  }
  alignas(16) float aim[4];
  aim_point(aim, m, w);
  RkJconListSt list{};
  rkwep_GetJconList(w->aim_row, &list);
  rkjcon_Play(m, aim, &list);
  return 1;
}

// Any remaining wait, an empty gun or the cannon-set action refuses the trigger. An energy weapon
// also needs a mech that is not charging and holds at least the cost of a shot. The key itself is
// read last, through a different query for semi-automatic guns.
int __CheckTriggerEnable(RkPlayerSt* m, RkPartsLgunStateSt* st) {
  const _weapon_st& w = st->weapon;
  if (!m->input_free || w.ammo == 0 || m->action == RKACT_CANNON_SET || st->slot.wait != 0) return 0;
  if ((w.hit[0] & WEAPON_HIT_ENERGY) && (RkCtrl_IsCharging(m) || m->energy < int32_t(w.cost))) return 0;
  RkUidevSt* dev = RkCtrl_GetUidev(m);
  return (w.fire_flags & WEP_FIRE_SEMI) ? RkUidev_IsPadTrgConf(dev, KEY_LEFT_FIRE) != 0
                                        : RkUidev_IsPadOnConf(dev, KEY_LEFT_FIRE) != 0;
}

// Touches neither the stage nor the aiming control: stage_firing goes on to LGUN_LOWERING, while
// RkLgun_ReleaseWeapon finishes at once through arm_down.
void lower_now(RkPartsLgunStateSt* st) {
  st->arm_counter = 0;
  st->lower_delay = LGUN_LOWER_DELAY;
  weapon_changeanim(&st->slot, st->weapon.anim[1], 10, 0);
}

// One shot of the cycle.
void fire(RkPlayerSt* m, RkPartsLgunStateSt* st) {
  _rk_weaponctrl* s = &st->slot;
  _weapon_st* w = &st->weapon;
  alignas(16) float spread[4][4];
  // Drawn once, so the spells of one shot share the same deviation. It reads the left arm's spread
  // before rkwep_RaiseSpread below renews it, so a settled gun's first shot still flies with the
  // settled value.
  rkwep_SpreadMatrix(spread, m, LEFT_MOUNT);
  const int muzzles = s->muzzles >= 1 && s->muzzles <= 6 ? s->muzzles : 1;
  int launched = 0;
  for (int i = 0; i < w->spells_per_shot; ++i) {
    if (!RkWep_DecBullet(m, w)) break;
    // Every shot starts again at muzzle 0, and spells beyond the muzzle count use it too: four
    // spells on two muzzles leave from 0, 1, 0, 0.
    const int k = i < muzzles ? i : 0;
    alignas(16) float aim[4];
    aim_point(aim, m, w);
    rkwep_LaunchSpell(m, s, w, k, aim, spread, nullptr, LAUNCH_LEFT);
    ++launched;
  }
  if (launched > 0) {
    weapon_setanim(s, w->anim[2], 0);
    // rkwep_ApplyRecoil leaves this unwritten when it finds no joints, and the plain pause applies
    // then. A recoil of 20 frames gives a lowering delay of 20 + 15 = 35.
    int16_t duration = 0;
    const int entries = rkwep_ApplyRecoil(m, s, RECOIL_AMPLIFIED, &duration);
    // The arm stays up for the recoil, then a fixed pause.
    st->lower_delay = entries > 0 ? int8_t(uint8_t(duration > 0 ? duration : 0) + LGUN_LOWER_DELAY) : LGUN_LOWER_DELAY;
    st->arm_counter = 0;
  }
  // Runs even when no round was left to launch, as does the shot count below, so a cycle that runs
  // dry still reaches its end.
  rkwep_RaiseSpread(m, w, LEFT_MOUNT);
  if (++st->shot < w->shots_per_trigger) {
    st->next_shot = w->shot_interval;
    return;
  }
  ++s->burst_count;
  // With three cycles to a burst, the first two are followed by the short burst wait and the third
  // by the full reload, which also clears the count.
  if (s->burst_count < w->burst_cycles) {
    s->wait = w->burst_wait;
    s->burst_timer = w->reload;
  } else {
    s->wait = w->reload;
    s->burst_count = 0;
    s->burst_timer = 0;
  }
  st->shot = 0;
  // One, because stage_firing counts down before it tests for zero: the next cycle then fires on
  // the first frame it is allowed to.
  st->next_shot = 1;
  st->in_cycle = 0;
}

void stage_lowered(RkPartsLgunSt* g, RkPlayerSt* m, RkPartsLgunStateSt* st, bool enabled) {
  _rk_weaponctrl* s = &st->slot;
  if (s->burst_count > 0 && s->burst_count < st->weapon.burst_cycles) {
    // The pause between cycles is timed only while the arm is down; once it has run out, the next
    // cycle opens a new burst.
    if (s->burst_timer > 0) --s->burst_timer;
    if (s->burst_timer == 0) s->burst_count = 0;
  }
  if (!enabled || !(g->flags & LGUN_LATCHED)) return;
  s->step = 0;
  s->state_frames = 0;
  st->arm_counter = 0;
  // The same field times both the raise and the lowering. RkLgun_Control compares before it
  // counts, so 25 gives 26 counting frames and the stage changes on the next one.
  st->lower_delay = LGUN_RAISE_DELAY;
  set_group(m, ARM_FIRST, ARM_LAST, GROUP_LEFT_ARM);
  rkjcon_SetControl(&st->aim, s, __LGunSightOn);
  weapon_changeanim(s, st->weapon.anim[0], 10, 0);
  st->stage = LGUN_RAISING;
  // Uses up the latch, so another raise needs a new RkLgun_Trigger call.
  g->flags = uint8_t(g->flags & ~LGUN_LATCHED);
}

void stage_firing(RkPlayerSt* m, RkPartsLgunStateSt* st, bool enabled) {
  // in_cycle is set when the raise ends, so the first cycle runs to its end even if the trigger is
  // let go. After that the countdown moves only on frames that pass the trigger check.
  if (st->in_cycle || enabled) {
    if (st->next_shot > 0) --st->next_shot;
    if (st->next_shot == 0) fire(m, st);
    return;
  }
  const bool stance = m->action == RKACT_CANNON_SET;
  // An automatic gun held outside the cannon stance keeps the arm up.
  if (!stance && !(st->weapon.fire_flags & WEP_FIRE_SEMI) &&
      RkUidev_IsPadOnConf(RkCtrl_GetUidev(m), KEY_LEFT_FIRE))
    return;
  // The stance shortens the delay: 35 becomes 18, and the plain 15 becomes -2, which lowers the
  // arm at once.
  const int limit = stance ? st->lower_delay - CANNON_STANCE_CUT : st->lower_delay;
  if (st->arm_counter < limit) {
    ++st->arm_counter;
    return;
  }
  lower_now(st);
  st->stage = LGUN_LOWERING;
}

void arm_down(RkPlayerSt* m, RkPartsLgunStateSt* st, int source) {
  set_group(m, ARM_FIRST, ARM_LAST, GROUP_ARM_REST);
  rkjcon_SetControl(&st->aim, nullptr, nullptr);
  RkAnim_SynchroAnim(m, source, GROUP_LEFT_ARM, 60);
  st->stage = LGUN_LOWERED;
}
}  // namespace

// Returns 1 also for a mech without a left-hand gun; the flags then stay 0 and the other calls
// treat the gun as not carried.
int RkLgun_Init(RkPartsLgunSt* g, void* left_part, RkPlayerSt* m) {
  if (!g) return 0;
  // The state record is attached beforehand, so its pointer has to survive the clearing of the
  // outer record.
  const gptr<RkPartsLgunStateSt> keep = g->state;
  std::memset(static_cast<void*>(g), 0, sizeof *g);
  g->state = keep;
  RkPartsLgunStateSt* st = state_of(g);
  if (!st || !m) return 0;
  st->mech = m;
  const auto* part = static_cast<const RkParamArmLeftSt*>(left_part);
  if (!part || m->asmp.left_hand_kind != 3) return 1;
  g->flags = LGUN_CARRIED | LGUN_READY;
  RkAsm_GetWeaponParamEx(&st->weapon, LEFT_PART_ROW, 0, m->asmp.asm_parts[ASM_LEFT_HAND], LEFT_POSITION, 0, 0,
                         &m->asmp);
  st->weapon.mount = LEFT_MOUNT;
  _rk_weaponctrl* s = &st->slot;
  s->params = &st->weapon;
  s->model[0] = m->part_model[PM_HAND_L].get();
  s->model[1] = nullptr;
  if (StModel* model = s->model[0].get(); model && !own_model(m, model)) init_weaponmodel(model);
  get_allmuzzle(s);
  std::memset(static_cast<void*>(&s->eject), 0, sizeof s->eject);
  if (StModel* model = s->model[0].get()) GRkUtil_GetObjCmat(&s->eject, model, EJECT_OBJECT, 0);
  weapon_setanim(s, 0, 0);
  Lock_SetSight(&m->lock, 1, &st->weapon.sight);
  Lock_ClearMng(&m->lock, 1);
  return 1;
}

void RkLgun_Trigger(RkPartsLgunSt* g, int on) {
  // Passes only for carried and ready without a pending latch: flags of 5 go on, 7 or 4 return.
  if (!g || (g->flags & (LGUN_CARRIED | LGUN_LATCHED | LGUN_READY)) != (LGUN_CARRIED | LGUN_READY)) return;
  if (on & 1) g->flags |= LGUN_LATCHED;
}

void RkLgun_Control(RkPartsLgunSt* g) {
  if (!carried(g)) return;
  RkPartsLgunStateSt* st = state_of(g);
  RkPlayerSt* m = st->mech.get();
  if (!m) return;
  _rk_weaponctrl* s = &st->slot;
  // Locking and model animation come before the ready and scene-lock test, so they carry on while
  // the trigger, stages and wait stand still.
  RkWep_GetStdLock(m, s, 0);
  if (StModel* model = s->model[0].get(); model && !own_model(m, model)) {
    Anim_Update(model);
    ObjectSt* root = model->objects.get();
    if (root && model->obj_num > 0 && root->mtx) Anim_UpdateChildObjMatrix(root, model->mtx);
  }
  if (!(g->flags & LGUN_READY) || MyI.sceneLock == 1) return;
  // Kept from before the stage runs, so that the frame count below does not advance in a frame
  // where the step changed.
  const uint16_t step = s->step;
  const bool enabled = __CheckTriggerEnable(m, st) != 0;
  switch (st->stage) {
    case LGUN_LOWERED:
      stage_lowered(g, m, st, enabled);
      break;
    case LGUN_RAISING:
      if (st->arm_counter > st->lower_delay) {
        st->shot = 0;
        st->next_shot = 1;
        st->in_cycle = 1;
        st->stage = LGUN_FIRING;
      } else {
        ++st->arm_counter;
      }
      break;
    case LGUN_FIRING:
      stage_firing(m, st, enabled);
      break;
    case LGUN_LOWERING:
      arm_down(m, st, m->action == RKACT_CANNON_SET ? 1 : 3);
      break;
    default:
      break;
  }
  if (s->step == step && s->state_frames < WEP_STATE_FRAMES_MAX) ++s->state_frames;
  // Counted after the stage has run, so a wait set by this frame's shot loses its first frame
  // here: a reload of 30 lets the trigger check pass 30 frames later.
  if (s->wait > 0) --s->wait;
}

// Drops the arm from whatever stage it is in, skipping the delay. The gun stays carried and ready,
// so it can be raised again.
void RkLgun_ReleaseWeapon(RkPartsLgunSt* g) {
  if (!carried(g)) return;
  RkPartsLgunStateSt* st = state_of(g);
  RkPlayerSt* m = st->mech.get();
  lower_now(st);
  if (m) {
    arm_down(m, st, 3);
  } else {
    rkjcon_SetControl(&st->aim, nullptr, nullptr);
    st->stage = LGUN_LOWERED;
  }
}

int RkLgun_IsRemovePossible(RkPartsLgunSt* g) {
  return carried(g) && (g->flags & LGUN_READY) && g->state->stage == LGUN_LOWERED ? 1 : 0;
}

// Does not test the stage itself; RkLgun_IsRemovePossible is the check that the arm is down.
int RkLgun_Remove(RkPartsLgunSt* g) {
  if (!carried(g) || !(g->flags & LGUN_READY)) return 0;
  RkPartsLgunStateSt* st = state_of(g);
  g->flags = uint8_t(g->flags & ~LGUN_READY);
  lower_now(st);
  g->flags = uint8_t(g->flags & ~LGUN_CARRIED);
  if (RkPlayerSt* m = st->mech.get()) {
    Lock_SetSight(&m->lock, 1, nullptr);
    Lock_ClearMng(&m->lock, 1);
  }
  return 1;
}

// Answers whenever a state record is attached, even if no gun is carried; the getters below do the
// same.
_weapon_st* RkLgun_GetWeaponData(RkPartsLgunSt* g) {
  RkPartsLgunStateSt* st = state_of(g);
  return st ? &st->weapon : nullptr;
}
_rk_weaponctrl* RkLgun_GetWeaponCtrl(RkPartsLgunSt* g) {
  RkPartsLgunStateSt* st = state_of(g);
  return st ? &st->slot : nullptr;
}
_rk_jointctrl* RkLgun_GetJointCtrl(RkPartsLgunSt* g) {
  RkPartsLgunStateSt* st = state_of(g);
  return st ? &st->aim : nullptr;
}
RkDestroyInfoSt* RkLgun_GetDestroyInfo(RkPartsLgunSt* g) {
  RkPartsLgunStateSt* st = state_of(g);
  return st ? &st->destroy : nullptr;
}
