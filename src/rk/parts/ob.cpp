/*
 * Drives a boost of the core unit through waiting, opening, charging, busy and closing. rkob_Init
 * links the private block and the owner, without which rkob_Control does nothing. Each frame
 * rkob_Control first updates the limit-off mode, then handles the key and runs one procedure from
 * s_oboofunc. Charging drains the energy and puts the mech into action RKACT_OB; leave_action ends
 * that action when the key, charging or rkob_Close stops the boost. The step and frames counters
 * restart with each set_state, and the procedures time their sounds, motions and effects by them.
 */
#include "src/rk/parts/ob.h"

#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/gfx/scr_eff.h"
#include "src/main/game_main.h"
#include "src/main/sortie.h"
#include "src/rk/rkact.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkparam.h"
#include "src/rk/rkptsres.h"
#include "src/rk/rkse.h"
#include "src/rk/rkuidev.h"
#include "src/sfx/magic.h"

namespace {
constexpr int OB_LOOP_CHANNEL = 2, OB_LOOP_SOUND = 8;
constexpr int OB_NOZZLE_SLOT = 20;  // object matrices of the core unit's nozzles
constexpr int OB_MOTION_CLOSED = 0, OB_MOTION_OPEN = 1, OB_MOTION_CHARGE = 62;
constexpr int OB_CHARGE_GROUP = 128;
constexpr int OB_CLOSE_FRAMES = 90;

bool on(RkPlayerSt* m, int key) { return RkUidev_IsPadOnConf(RkCtrl_GetUidev(m), key) != 0; }
bool trg(RkPlayerSt* m, int key) { return RkUidev_IsPadTrgConf(RkCtrl_GetUidev(m), key) != 0; }

void set_state(RkPartsObSt* ob, int16_t state) {
  ob->state = state;
  ob->step = 0;
  ob->frames = 0;
}

void one_shot(RkPlayerSt* m, int sound, int volume_entry, int distance_entry) {
  rkse_PutSeVolDist(m, sound, RkSe_Param(volume_entry), float(RkSe_Param(distance_entry)));
}

// The core unit's model plays a motion; a mech without one has nothing to wait for.
bool core_motion(RkPlayerSt* m, int motion, int blend) {
  StModel* core = m->core_model.get();
  return !core || Anim_ChangeAnim(core, motion, blend, 0) != 0;
}

// Leaves action 18: the dash brake on the ground, flying in the air.
void leave_action(RkPlayerSt* m) {
  // Changes the action only if it is still RKACT_OB, so one started meanwhile is kept. The loop
  // sound is stopped in either case.
  if (m->action == RKACT_OB) RK_SetAction(m, m->floor_height < m->pos[1] + 0.001f ? RKACT_DASHBRAKE : RKACT_FLY);
  rkse_StopLoopSe(m, OB_LOOP_CHANNEL, 0);
}

void count_down(int16_t* words) {
  for (int i = 0; i < 2; ++i)
    if (words[i] > 0) --words[i];
}

void obooctrl_waiting(RkPlayerSt*, RkPartsObSt*) {}

// Step 0 runs once and restarts the two counters that closing later reads. The state then holds
// until the core's opening motion reports success.
void obooctrl_open(RkPlayerSt* m, RkPartsObSt* ob) {
  if (ob->step == 0) {
    one_shot(m, 6, 23, 35);
    ob->step = 1;
    ob->priv->since_open = 0;
    ob->charge_frames = 0;
  }
  if (core_motion(m, OB_MOTION_OPEN, 20)) set_state(ob, RKOB_CHARGE);
}

void charge_flames(RkPlayerSt* m, RkPartsObSt* ob) {
  RkPartsResSt* res = RkCtrl_GetPartsRes(m);
  void* set = RkPtsRes_GetSfxCombHead(res, 0);
  // Any nozzle count other than 4 is treated as 2. Even nozzles use one effect and odd ones the
  // other.
  const int n = ob->nozzles == 4 ? 4 : 2;
  for (int i = 0; i < n; ++i) {
    void* def = RkPtsRes_GetMagicPtr(res, 0, (i & 1) ? 4 : 2);
    ob->priv->effect[i] = DF_MAGIC2_AppearMagicOCMPPtr(def, set, &m->obj_mtx[OB_NOZZLE_SLOT + i], 0);
  }
}

void obooctrl_charge(RkPlayerSt* m, RkPartsObSt* ob) {
  if (ob->charge_frames < 255) ++ob->charge_frames;
  if (ob->frames == 0) charge_flames(m, ob);
  // Tested on every frame, so a mech that runs short of energy or starts charging falls back to
  // closing before the energy is drained.
  if (RkCtrl_IsCharging(m) || m->energy < m->asmp.ob_energy) {
    set_state(ob, RKOB_CLOSE);
    return;
  }
  RkCtrl_AddHeat(m, m->asmp.ob_charge_heat);
  if (ob->frames == RKOB_CHARGE_SOUND) one_shot(m, 7, 24, 36);
  if (ob->frames == RKOB_CHARGE_MOTION && m->core_model)
    Anim_ChangeAnimGroup(m->core_model.get(), OB_CHARGE_GROUP, OB_MOTION_CHARGE, 25, 0);
  if (ob->frames == RKOB_CHARGE_DONE && ob->state == RKOB_CHARGE) {
    // A weapon still held in the cannon stance is released before the action changes.
    if (m->action == RKACT_CANNON_SET && !m->hand_empty) RkWep_ReleaseWeapon(m->index, m->weapon_sel[0]);
    RkCtrl_EnergyDrain(m, m->asmp.ob_energy);
    ob->priv->countdown[0] = ob->priv->countdown[1] = RKOB_COUNTDOWN;
    RK_SetAction(m, RKACT_OB);
    one_shot(m, 2, 25, 37);
    rkse_PutLoopSeVolToneDist(m, OB_LOOP_CHANNEL, OB_LOOP_SOUND, RkSe_Param(26), 0, float(RkSe_Param(38)));
    set_state(ob, RKOB_BUSY);
    RkCtrl_SetVibration(m, vu0_ftoi(RK_TempParam[5]), vu0_ftoi(RK_TempParam[6]));
  }
}

void obooctrl_busy(RkPlayerSt* m, RkPartsObSt* ob) {
  RkCtrl_AddHeat(m, m->asmp.ob_busy_heat);
  // Counts on odd frames only, so the countdown runs at half the speed it has while closing.
  if (uint32_t(FRAME) & 1) count_down(ob->priv->countdown);
  m->effect_req |= RK_EFFECT_OB_FLAME;
}

void obooctrl_close(RkPlayerSt* m, RkPartsObSt* ob) {
  RkPartsObPrivSt* p = ob->priv.get();
  // Closing waits until 90 frames after opening: a boost stopped at 40 waits 50 more, and one past
  // 90 gets the minimum of 1. Setting since_open to -1 makes this happen once per close.
  if (p->since_open >= 0) {
    const int32_t delay = OB_CLOSE_FRAMES - p->since_open;
    p->close_delay = delay < 1 ? 1 : delay;
    p->since_open = -1;
  }
  // The sum is the time since charging began. If charging broke off with charge_frames at 10, the
  // sound still comes at its usual moment, 10 frames earlier in the count of this state.
  if (ob->charge_frames > 0 && ob->charge_frames + ob->frames == RKOB_CHARGE_SOUND) one_shot(m, 7, 24, 36);
  count_down(p->countdown);
  if (p->close_delay > 0) --p->close_delay;
  if (p->close_delay == 0 && core_motion(m, OB_MOTION_CLOSED, 60)) {
    set_state(ob, RKOB_WAITING);
    p->countdown[0] = 0;
  }
}

// The limit-off mode: 1 when it started this frame.
bool limit_off(RkPlayerSt* m, RkPartsObSt* ob) {
  // Two phases follow each other. When limit_count runs out the energy drops to 0 and after_count
  // takes over; when that ends, or its length is 0, the mech is put into charging.
  if (ob->limit_count > 0 || ob->after_count > 0) {
    if (ob->limit_count > 0) {
      m->warning |= RK_WARN_OB_LIMIT;
      if (--ob->limit_count == 0) {
        m->energy = 0;
        ob->after_count = int16_t(m->asmp.ob_after_frames > 0x7FFF ? 0x7FFF : m->asmp.ob_after_frames);
        if (ob->after_count == 0) m->state |= RK_STATE_CHARGING;
      }
    } else {
      m->warning |= RK_WARN_OB_AFTER;
      if (--ob->after_count == 0) {
        ob->limit_count = ob->after_count = 0;
        m->state |= RK_STATE_CHARGING;
      }
    }
    return false;
  }
  if (RkCtrl_IsCharging(m) || !(m->asmp.asm_flags & 0x10)) return false;
  for (int k : RKOB_LIMIT_KEYS)
    if (!on(m, k)) return false;
  if (!trg(m, RKOB_KEY)) return false;
  // Cut to 0x7FFF because the counter is a signed 16-bit value; a larger length would turn
  // negative and the mode would never count.
  ob->limit_count = int16_t(m->asmp.ob_limit_frames > 0x7FFF ? 0x7FFF : m->asmp.ob_limit_frames);
  return true;
}
}  // namespace

// Indexed by state, so the order must match the RKOB state values.
RkObStateProc* const s_oboofunc[RKOB_STATES] = {obooctrl_waiting, obooctrl_open, obooctrl_charge, obooctrl_busy,
                                                 obooctrl_close};

RkPartsObSt* rkob_Get(RkPlayerSt* m) {
  return m && m->inst ? static_cast<RkPartsObSt*>(RkInst_GetPartsOb(m)) : nullptr;
}

int rkob_Init(void* area, RkPlayerSt* m) {
  auto* ob = static_cast<RkPartsObSt*>(area);
  if (!ob) return 0;
  // Read before the memset wipes it, so a private block linked earlier is kept. The area must
  // therefore hold either a valid link or null on the first call.
  RkPartsObPrivSt* p = ob->priv.get();
  if (!p) p = &static_cast<RkPartsObAreaSt*>(area)->priv;
  std::memset(static_cast<void*>(ob), 0, sizeof *ob);
  std::memset(static_cast<void*>(p), 0, sizeof *p);
  ob->priv = p;
  p->owner = m;
  const auto* core = m ? reinterpret_cast<const RkParamCoreSt*>(m->asmp.part[1].get()) : nullptr;
  ob->nozzles = core ? core->ob_nozzles : 0;
  p->since_open = -1;
  return 1;
}

void rkob_Control(RkPartsObSt* ob) {
  if (!ob || !ob->priv || !ob->priv->owner) return;
  RkPartsObPrivSt* p = ob->priv.get();
  RkPlayerSt* m = p->owner.get();
  const int16_t state0 = ob->state;
  const uint16_t step0 = ob->step, frames0 = ob->frames;

  if (s_sortie.type <= SORTIE_ARENA3 && RkCtrl_IsMyView(m)) ScrEff_SetObEffectParam(p->screen);
  // The frame that starts limit-off skips the rest, so the same key press does not open the boost
  // as well.
  if (!limit_off(m, ob)) {
    if (trg(m, RKOB_KEY) && ob->state == RKOB_WAITING) {
      set_state(ob, RKOB_OPEN);
    } else if (ob->state == RKOB_BUSY && (RkCtrl_IsCharging(m) || trg(m, RKOB_KEY))) {
      leave_action(m);
      set_state(ob, RKOB_CLOSE);
    }
    if (ob->state >= 0 && ob->state < RKOB_STATES) s_oboofunc[ob->state](m, ob);
  }
  // A frame that changed state or step is not counted, so the next procedure finds frames at 0.
  if (ob->state == state0 && ob->step == step0 && ob->frames == frames0) ++ob->frames;
  if (p->since_open >= 0) ++p->since_open;
}

void rkob_Close(RkPlayerSt* m) {
  RkPartsObSt* ob = rkob_Get(m);
  if (!ob || !ob->priv || !ob->priv->owner) return;
  leave_action(ob->priv->owner.get());
  // Works from any state. Step can stay as it is, because closing does not read it and the return
  // to waiting clears it.
  ob->state = RKOB_CLOSE;
  ob->frames = 0;
}

int rkob_Exec(RkPlayerSt* m) {
  rkob_Control(rkob_Get(m));
  return 1;
}

bool rkob_IsCountingDown(RkPlayerSt* m) {
  const RkPartsObSt* ob = rkob_Get(m);
  return ob && ob->priv && ob->priv->countdown[0] > 0;
}
