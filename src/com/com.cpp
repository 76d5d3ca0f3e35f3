// Computer pilot slots: set-up, the per-frame step that builds a slot's pad word, the button
// groups that delay and hold presses, and the incoming-missile list of each slot.
#include <cmath>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/collision/het.h"
#include "src/com/com.h"
#include "src/com/comtg.h"
#include "src/enemy/edata.h"
#include "src/enemy/enemy.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/game_main.h"
#include "src/menu/comdata.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkuidev.h"
#include "src/sfx/effects.h"
#include "src/sfx/spell.h"
#include "src/stat/lock.h"

// The enemy think switch is not carried: reaching it stops the program.
extern "C" [[noreturn]] void DFene_SetThink();

// com_data() reads a raw row of ComData as an stComData, so the record size and the slot count
// must both agree with that table.
static_assert(sizeof(stComData) == COMDATA_BYTES && COMDATA_SLOTS == COM_SLOTS);

stComInfo com_info[COM_SLOTS];
int32_t ComNum;
int8_t ComKeyIndex[COM_SLOTS];
// The slot now being worked on, set by ComInit and DF_ComInKey. The ComPad_ functions take no slot
// and work on this one, so it must be set before they are called.
gptr<stComInfo> comp;
gptr<RkPlayerSt> com_rkp;
gptr<EnemySt> com_enp;
// These bits are ORed into the finished pad word while the mech is charging, unless g_NoMoveFlag
// is set.
uint32_t s_MovePad;
uint16_t s_MovePadNoChangeFrame;
uint32_t g_NoMoveFlag;
StAssemblyInfo ComWare[COM_SLOTS];

namespace {

constexpr int TG_PROC_PERIOD = 6;
constexpr uint16_t MODEL_HIDDEN_FLAG = 0x0004;
constexpr uint16_t RK_STATE_LOCKED_ON = 0x0040;
constexpr float TARGET_RANGE_DEFAULT = 8.0f;
constexpr float MISSILE_BEST_START = 9999999.0f;
constexpr uint16_t EO_SIGHT_MAX = 6000;
constexpr int16_t PURGE_COOLDOWN = 300;
// The bits play_rings clears from the pad before it puts the delayed ones back. Bits outside this
// mask pass through the groups untouched.
constexpr uint32_t PAD_KEPT_MASK = 0xECF0;
constexpr uint32_t PAD_NO_MOVE = 0x6C50;
constexpr uint32_t PAD_PURGE_HAND = 0x1F00, PAD_PURGE_LGUN = 0x2F00, PAD_PURGE_EXT = 0x0F02;
constexpr int PURGE_LGUN = 3;

struct GroupBits {
  int group;
  uint32_t bits;
};
// Group 1 has no entry here, so play_rings neither feeds nor plays its ring.
constexpr GroupBits SEND_ORDER[] = {{0, COMPAD_MOVE_BITS}, {2, COMPAD_TURN_BITS}, {3, COMPAD_BOOST},
                                    {4, COMPAD_FIRE},      {5, COMPAD_ACTION}};


uint8_t* purge_state(stComInfo* c, int n) {
  return n >= 0 && n < COM_PURGE_STATES ? &c->purge[n] : nullptr;
}

bool valid_slot(int slot) { return slot >= 0 && slot < COM_SLOTS; }

// Samples the target and recomputes the geometry towards it.
void sample_target(stComInfo* c) {
  // The caller must have checked that there is a target. The results stay as they are until the
  // next sample, so between samples they describe a slightly older moment.
  StModel* t = c->target.get();
  RkPlayerSt* tm = Com_MechOfModel(t);
  for (int i = 0; i < 4; ++i) c->tg_snap_pos[i] = t->pos[i];
  for (int i = 0; i < 4; ++i) c->tg_snap_rot[i] = t->rot[i];
  c->tg_snap_rot[0] = tm ? tm->view_angle[0] : 0.0f;
  c->tg_snap_rot[1] = inverse_angf(t->rot[1]);

  for (int i = 0; i < 4; ++i) c->tg_ofs[i] = c->tg_snap_pos[i] - c->pos[i];
  // The loop above also subtracted the fourth component; this puts the target's own value back.
  c->tg_ofs[3] = c->tg_snap_pos[3];
  const float dx = c->tg_ofs[0], dy = c->tg_ofs[1], dz = c->tg_ofs[2];
  c->dist_xz = std::sqrt(dx * dx + dz * dz);
  c->dist = std::sqrt(dx * dx + dy * dy + dz * dz);
  // The sign is turned because a smaller y lies higher here: a target at dy = -10 and 10 away on
  // the ground gives atan2(10, 10), a pitch of +45 degrees.
  c->tg_pitch = std::atan2(-dy, c->dist_xz);
  c->tg_yaw = inverse_angf(std::atan2(dx, dz));
  c->pitch_diff = calc_wrap_turn(c->tg_pitch - c->view[0]);
  c->yaw_diff = calc_wrap_turn(c->tg_yaw - c->rot[1]);
  c->tg_pitch_term = calc_wrap_turn(-c->tg_pitch - c->tg_snap_rot[0]);
  c->tg_face_term = calc_wrap_turn(c->tg_yaw - c->tg_snap_rot[1]);
}

// The reach of the weapon the target holds now. A mech without a usable weapon, an enemy whose
// weapon index is outside 0 to 4, and a target of another kind all give the default.
float target_range(stComInfo* c) {
  StModel* t = c->target.get();
  if (RkPlayerSt* tm = Com_MechOfModel(t)) {
    if (RkCtrl_GetWeaponNum(tm) > 0)
      if (const RkWeaponSt* w = RkCtrl_GetWeapon(tm, tm->weapon_sel[0])) return w->range;
    return TARGET_RANGE_DEFAULT;
  }
  if (EnemySt* e = Com_EnemyOfModel(t)) {
    const EnemyDataSt* d = e->data.get();
    if (d && e->weapon >= 0 && e->weapon < 5) return float(d->lock[e->weapon].range);
  }
  return TARGET_RANGE_DEFAULT;
}

// Drops finished entries (number <= 0) from the alert list and keeps the nearest live one,
// measured by squared distance from the middle of the body. With no live entry both results become
// null.
void scan_missiles(stComInfo* c) {
  float own[4] = {c->pos[0], c->pos[1] - 0.5f * c->height, c->pos[2], 0.0f};
  float best = MISSILE_BEST_START;
  _spell2* nearest = nullptr;
  for (stComAlert& a : c->alert) {
    _spell2* s = a.spell.get();
    if (!s) continue;
    if (s->number <= 0) {
      a.spell = nullptr;
      continue;
    }
    const float dx = s->pos[0] - own[0], dy = s->pos[1] - own[1], dz = s->pos[2] - own[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (d2 < best) {
      best = d2;
      nearest = s;
    }
  }
  c->missile = nearest;
  c->missile2 = nearest;
}

int orbit_ammo(RkPartsEoSt* eo) {
  if (rkeo_IsShellType(eo)) return eo->shells;
  const RkWeaponSt* w = rkeo_GetWeapon(eo);
  return w ? w->ammo : 0;
}

// COMPAD_OB is a toggle, so one bit serves for launch and recall: it is pressed in state 0 to
// launch and in state 3 to call back. The sight counter holds the frames of unbroken sight, so a
// single blocked frame starts the sight_min wait again.
void orbit_step(stComInfo* c, RkPlayerSt* m) {
  stComData* d = c->data.get();
  RkPartsEoSt* eo = RkCtrl_GetPartsEo(m);
  c->pad &= ~COMPAD_OB;
  const bool sight = (c->flags & COM_F_SIGHT) != 0;
  if (sight) {
    if (c->eo.sight < EO_SIGHT_MAX) ++c->eo.sight;
  } else {
    c->eo.sight = 0;
  }
  if (!eo) return;
  const int ammo = orbit_ammo(eo);
  // Without a target a launched weapon is called back and a new launch is not considered.
  if (!c->target) {
    if (eo->state == 3) {
      c->pad |= COMPAD_OB;
      c->eo.toggle = 0;
    }
    return;
  }
  if (eo->state == 0 && ammo > 0) {
    // All conditions must hold at once. The energy threshold is a percentage: 60 asks for a ratio
    // above 0.6.
    if (c->eo.sight >= c->eo.sight_min && m->temperature < float(c->eo.heat) &&
        c->energy_ratio > float(c->eo.energy) / 100.0f && c->dist_xz <= float(c->eo.range) && ammo >= c->eo.ammo) {
      c->pad |= COMPAD_OB;
      c->eo.toggle = 1;
    }
  } else if (eo->state == 3) {
    // One condition is enough for a recall. Heat and energy limits come straight from the record
    // here, not from the launch values in c->eo; only the range is shared.
    if (m->temperature > float(d->heat_limit) || c->energy_ratio < float(d->energy_th) / 100.0f ||
        c->dist_xz > float(c->eo.range) || ammo == 0) {
      c->pad |= COMPAD_OB;
      c->eo.toggle = 0;
    }
  }
}

bool mech_locked(RkPlayerSt* m) {
  const StWepLock* s = m->lock.current.get();
  return s && Lock_IsLocked(*s);
}

void fire_step(stComInfo* c, RkPlayerSt* m) {
  if (!c->target || c->wep_cur < 0 || c->wep_cur >= c->wep_num || !c->wepmng) return;
  stComWepMng* w = &c->wepmng.get()[c->wep_cur];
  // Holds fire until the mech has really switched to the wanted slot. The start value -1 becomes
  // 255 through the cast.
  if (m->weapon_sel[0] != uint8_t(c->wep_slot)) return;
  const RkWeaponSt* wp = RkCtrl_GetWeapon(m, c->wep_slot);
  if (!wp || wp->position == WEP_POS_EMPTIED || wp->ammo == 0) return;
  if (wp->hit[0] & WEAPON_HIT_ENERGY) {
    // An energy weapon must leave a reserve: with a cost of 500 it fires from 1000 energy up.
    if (RkCtrl_IsCharging(m) || m->energy < 2 * int32_t(wp->cost)) return;
  }
  // Counted before the interval check, so the lock time keeps growing while the weapon waits for
  // its next shot.
  if (wp->lock_on) {
    if (mech_locked(m))
      ++w->lock_frames;
    else
      w->lock_frames = 0;
  }
  stComWepData* rec = w->rec.get();
  const uint8_t interval = rec ? rec->interval : 0;
  // With an interval of 3, three calls raise wait to 3 and the fourth may fire. Calls that
  // returned earlier do not count.
  if (w->wait < interval) {
    ++w->wait;
    return;
  }
  // The weapon's own procedure has the last word. When it declines, wait stays full and it is
  // asked again next frame; when it fires, both counters restart and the running operation is
  // told.
  if (w->fire && w->fire(w, rec, w->wep.get(), w->work)) {
    w->lock_frames = 0;
    w->wait = 0;
    if (c->op_cur >= 0 && c->op_cur < c->op_num && c->opmng) c->opmng.get()[c->op_cur].fired = 1;
  }
}

// While the mech is locked on in the cannon action with its weapon ready, groups 0, 3 and 5 go
// back to idle every frame. A group with a press delay then starts that delay anew each time, so
// its press does not get through.
void cannon_stance_step(stComInfo* c, RkPlayerSt* m) {
  if (!mech_locked(m) || m->action != COM_ACT_CANNON) return;
  if (c->op_cur < 0 || c->op_cur >= c->op_num || !c->opmng) return;
  const stComOpMng& op = c->opmng.get()[c->op_cur];
  const stOpData* rec = op.rec.get();
  if (!rec || op.frames >= rec->frames_max) return;
  const int sel = m->weapon_sel[0];
  if (sel >= RK_WEAPON_SLOTS || m->weapon[sel].wait > 0) return;
  c->group[0].state = c->group[3].state = c->group[5].state = 0;
}

void play_rings(stComInfo* c) {
  // All groups must be fed before the clear below, because their requests are read from the pad
  // itself.
  for (const GroupBits& g : SEND_ORDER) ComPad_SendPad(g.group, c->pad & g.bits);
  c->pad &= ~PAD_KEPT_MASK;
  for (const GroupBits& g : SEND_ORDER) {
    stComPadGroup& p = c->group[g.group];
    stComPadEntry& e = p.ring[p.read & (COM_PAD_RING - 1)];
    c->pad |= e.bits;
    // An entry of 3 frames is played three times. One that had 0 frames becomes -1 as a signed
    // value and is also left at once, which is how the reader gets past the blank first entry.
    --e.frames;
    if (int16_t(e.frames) <= 0) p.read = uint16_t((p.read + 1) & (COM_PAD_RING - 1));
  }
}

void purge_step(stComInfo* c, RkPlayerSt* m) {
  uint8_t* hand = purge_state(c, m->weapon_sel[0]);
  if (c->flags & COM_F_PURGE_HAND) {
    // The hand purge waits for a frame in which the pad asks for a weapon change, then replaces
    // bits 8 to 13 with its own pattern. Until then the flag stays set and the purges below are
    // not reached.
    if (c->pad & COMPAD_CHANGE) {
      c->pad = (c->pad & ~0x3F00u) | PAD_PURGE_HAND;
      c->flags &= ~COM_F_PURGE_HAND;
      if (hand) *hand |= 1;
    }
    return;
  }
  if (c->flags & COM_F_PURGE_LGUN) {
    c->pad = PAD_PURGE_LGUN;
    c->flags &= ~(COM_F_PURGE_HAND | COM_F_PURGE_LGUN);
    c->purge[PURGE_LGUN] |= 1;
    return;
  }
  // Counted down before the test, so a cooldown of 300 lets the 300th later call through.
  if (c->purge_cooldown > 0) --c->purge_cooldown;
  if (c->purge_cooldown != 0 || (c->prev_pad & COMPAD_CHANGE)) return;
  // The low two bits equal to 2 mean a purge is due; the increment makes them 3, so it is not sent
  // again.
  if ((c->purge[PURGE_LGUN] & 3) == 2) {
    c->pad = PAD_PURGE_LGUN;
    ++c->purge[PURGE_LGUN];
    c->purge_cooldown = PURGE_COOLDOWN;
  }
  if (hand && (*hand & 3) == 2) {
    c->pad = PAD_PURGE_HAND;
    ++*hand;
    c->purge_cooldown = PURGE_COOLDOWN;
  }
  if (c->flags & COM_F_PURGE_EXT) {
    c->pad = PAD_PURGE_EXT;
    c->purge_cooldown = PURGE_COOLDOWN;
  }
}

// Runs a launcher or extension procedure; frames count on while it left state and frames alone.
template <class Mng>
void run_state_proc(stComInfo* c, Mng& mng) {
  // A procedure that changes state and sets frames to 0 finds 0 on its next run, since the count
  // is raised only when both were left alone.
  const uint16_t state = mng.state;
  const int32_t frames = mng.frames;
  if (mng.proc) mng.proc(c);
  if (mng.state == state && mng.frames == frames) ++mng.frames;
}

}  // namespace

stComData* com_data(int slot) { return reinterpret_cast<stComData*>(ComData[slot]); }

int16_t Com_GetCmdVar(const stComInfo* com, int n) { return n >= 0 && n < COM_CMD_VARS ? com->cmd[n] : 0; }
void Com_SetCmdVar(stComInfo* com, int n, int16_t v) {
  if (n >= 0 && n < COM_CMD_VARS) com->cmd[n] = v;
}

// ComWare is not cleared here; ComInit reads the eye colours from it.
void Com_Reset() {
  Com_Dmg_Reset();
  Com_LogReset();
  std::memset(static_cast<void*>(com_info), 0, sizeof com_info);
  ComNum = 0;
  std::memset(ComKeyIndex, 0, sizeof ComKeyIndex);
  comp = nullptr;
  com_rkp = nullptr;
  com_enp = nullptr;
  s_MovePad = 0;
  s_MovePadNoChangeFrame = 0;
  g_NoMoveFlag = 0;
}

stComInfo* RK3_Com_GetComInfo() { return com_info; }

// Clears the slot and binds it to a mech. With no mech it returns early with op_num still 0, and
// DF_ComInKey then answers 0 for that slot.
stComInfo* ComInit(int slot, int enemy, RkPlayerSt* mech) {
  if (!valid_slot(slot)) return nullptr;
  stComInfo* c = &com_info[slot];
  comp = c;
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  c->slot = uint8_t(slot);
  c->data = com_data(slot);
  stComData* d = c->data.get();

  if (enemy) {
    // The argument counts from 1, with 0 for no enemy, while enemy_index counts from 0.
    EnemySt* e = Enemy ? &Enemy.get()[enemy - 1] : nullptr;
    com_rkp = nullptr;
    com_enp = e;
    c->driven = e;
    c->kind = 1;
    c->enemy_index = uint8_t(enemy - 1);
    DFene_SetThink();
  }

  RkPlayerSt* m = mech;
  if (!m) return c;
  com_rkp = m;
  com_enp = nullptr;
  c->driven = m;
  c->kind = 0;
  c->enemy_index = 0xFF;
  if (m->prov_cannon_ability) m->prov_cannon_ability = 0xFFFF;
  RkUidev_SetKeyDeray(RkCtrl_GetUidev(m), 0);
  if (m->eye_handle != 0xFF) {
    const StAssemblyInfo& w = ComWare[slot];
    const int colour[4] = {w.eyeColour[0], w.eyeColour[1], w.eyeColour[2], 128};
    DF_EYE2_ChangeColor(m->eye_handle, colour);
  }

  // Launcher and extension.
  RkPartsLgunSt* lgun = RkCtrl_GetPartsLgun(m);
  COMLAU_Init(c, lgun && (lgun->flags & 1) ? RkLgun_GetWeaponData(lgun) : nullptr);
  c->ext = {};
  if (const RkPartsExtSt* ext = RkCtrl_GetPartsExt(m); ext && ext->kind < 18) {
    c->ext.proc = com_extinit_tbl[ext->kind];
  }

  // Orbit weapon: an over-boost core shares the toggle bit and never uses it.
  if (m->asmp.special_kind == 1) {
    c->eo.enabled = 0;
  } else {
    // A zero in the record selects the default for range, heat, energy, ammo and sight_min. The
    // starting sight count, enabled and toggle are copied as they are, since zero is a real value
    // there.
    c->eo.range = d->eo_range ? d->eo_range : 200;
    c->eo.sight = d->eo_sight;
    c->eo.heat = d->eo_heat ? d->eo_heat : 200;
    c->eo.enabled = d->eo_enabled;
    c->eo.toggle = d->eo_toggle;
    c->eo.energy = d->eo_energy ? d->eo_energy : 60;
    c->eo.ammo = d->eo_ammo ? d->eo_ammo : 10;
    c->eo.sight_min = d->eo_sight_min ? d->eo_sight_min : 60;
  }

  for (int g = 0; g < COM_PAD_GROUPS; ++g) {
    stComPadGroup& p = c->group[g];
    p = {};
    // Delays are stored in pairs: group 2 takes delay[4] for the press and delay[5] for the
    // release.
    p.press_delay = d->delay[2 * g];
    p.release_delay = d->delay[2 * g + 1];
    // The writer starts one entry ahead of the reader at 0, so what is played trails what is sent.
    p.write = 1;
  }
  compad_init_threshold(c, m);

  ComTree_AnalyzeComTree(d->tree, c, d);
  Com_Init_Tgmanage(&c->tg, d->tg_param);
  c->tg.value = d->tg_value;
  c->tg.hold_limit = d->tg_hold_limit;
  Com_Tg_AddHlAll(c);

  // No weapon is chosen yet, which keeps fire_step idle, while operation 0 is current from the
  // start.
  c->wep_slot = -1;
  c->arm_type = 0xFF;
  c->wep_cur = -1;
  c->op_cur = 0;
  return c;
}

// Builds one frame's pad word. Target and own state come first, then the tree and the operation
// state their wishes in c->pad, and the weapon steps add theirs. The button groups then delay
// those wishes, and the purges and the held movement go on top. Call it once per frame, as its
// counters count calls.
uint32_t DF_ComInKey(int slot) {
  if (!valid_slot(slot)) return 0;
  stComInfo* c = &com_info[slot];
  RkPlayerSt* m = c->kind == 0 ? static_cast<RkPlayerSt*>(c->driven.get()) : nullptr;

  // 1-3: movement hold, an empty tree, a mech switched off.
  g_NoMoveFlag = 0;
  if (!m || !RkCtrl_IsCharging(m)) s_MovePadNoChangeFrame = 60;
  if (c->op_num == 0) return 0;
  comp = c;
  if (c->kind != 0) {
    com_rkp = nullptr;
    com_enp = static_cast<EnemySt*>(c->driven.get());
    DFene_SetThink();
  }
  if (!m) return 0;
  com_rkp = m;
  com_enp = nullptr;
  if (m->state & RK_STATE_CONTROL_OFF) {
    c->prev_pad = c->pad;
    c->pad = 0;
    return 0;
  }

  // 4-5: the target.
  if (FRAME % TG_PROC_PERIOD == 0 && c->tg.proc) c->tg.proc(c);
  const StModel* before = c->target.get();
  // The value before the increment is compared: with a limit of 100 the readings 0 to 100 keep the
  // target and 101 chooses again.
  const uint16_t hold = c->tg.hold++;
  if (!c->target || hold > c->tg.hold_limit || (c->target->disp_flags & MODEL_HIDDEN_FLAG))
    c->target = Com_Tg_GetTarget(c);
  // A new target sets the count to 0, which also forces a fresh sample_target below in the same
  // frame.
  if (c->target.get() == before)
    ++c->same_tg_frames;
  else
    c->same_tg_frames = 0;

  // 6-7: own state.
  c->prev_pad = c->pad;
  // Cleared only after prev_pad has taken the last word; purge_step needs that to see a weapon
  // change in the previous frame.
  c->pad = 0;
  std::memcpy(c->prev_pos, c->pos, sizeof c->pos);
  std::memcpy(c->prev_rot, c->rot, sizeof c->rot);
  if (const StModel* body = m->body.get()) {
    std::memcpy(c->pos, body->pos, sizeof c->pos);
    std::memcpy(c->rot, body->rot, sizeof c->rot);
  }
  std::memcpy(c->vel, m->velocity, sizeof c->vel);
  std::memcpy(c->view, m->view_angle, sizeof c->view);
  c->height = m->height;
  c->height2 = m->radius;
  if (m->state & RK_STATE_LOCKED_ON)
    ++c->state6_frames;
  else
    c->state6_frames = 0;
  // Charging counts as empty even though energy is coming back, and an over-boost with energy left
  // counts as full, so the ratio tests ignore its drain.
  if (RkCtrl_IsCharging(m))
    c->energy_ratio = 0.0f;
  else if (m->action == COM_ACT_OB && m->energy > 0)
    c->energy_ratio = 1.0f;
  else
    c->energy_ratio = vu0_fdiv(float(m->energy), float(m->energy_max));

  // 8-11: the target's geometry, the line of sight, its weapon range and the missiles.
  if (!c->target) {
    c->flags &= ~COM_F_SIGHT;
    ++c->nosight_frames;
  } else {
    // An interval of 4 samples at frames 0, 5 and 10 of the same target. The added 1 makes 0 mean
    // every frame and avoids a division by zero.
    if (c->same_tg_frames % (c->data->snap_interval + 1) == 0) sample_target(c);
    const StModel* t = c->target.get();
    // The line runs between points three quarters up each body. Up is towards smaller y, so a
    // height of 10 at y = 0 gives -7.5.
    const float from[4] = {c->pos[0], c->pos[1] - 0.75f * c->height, c->pos[2], 1.0f};
    const float to[4] = {t->pos[0], t->pos[1] - 0.75f * t->height, t->pos[2], 1.0f};
    float hit[4];
    if (HetProcPoint2Point(from, to, hit, 1)) {
      c->flags &= ~COM_F_SIGHT;
      ++c->nosight_frames;
    } else {
      c->flags |= COM_F_SIGHT;
      c->nosight_frames = 0;
    }
    c->tg_range = target_range(c);
    scan_missiles(c);
  }

  // 12-13: the decision tree and the running operation.
  c->flags &= ~0x01A0;
  ComTree_SelMainProc(c->data->tree);
  if (c->op_cur >= 0 && c->op_cur < c->op_num && c->opmng) {
    stComOpMng* op = &c->opmng.get()[c->op_cur];
    const stOpData* rec = op->rec.get();
    // Without a target only an operation whose record sets no_target may run.
    if ((rec && rec->no_target) || c->target) {
      if (op->operate) op->operate(op, op->work);
      // An operation that raised COM_F_PAD_SET skips the steering towards aim and dest. The flag
      // is cleared below, so it must be raised anew each frame.
      if (!(c->flags & COM_F_PAD_SET)) {
        compad_turn_to_vec(c->aim);
        compad_loc_move(c->dest);
        compad_select_move(op);
      }
    }
  }
  c->flags &= ~COM_F_PAD_SET;

  // 14-17: launcher, extension, orbit weapon, firing, cannon stance.
  if (c->lau.kind != 4) run_state_proc(c, c->lau);
  if (const RkPartsExtSt* ext = RkCtrl_GetPartsExt(m); ext && ext->kind < 17) run_state_proc(c, c->ext);
  if (c->eo.enabled) orbit_step(c, m);
  fire_step(c, m);
  cannon_stance_step(c, m);

  // 18-22: button groups, suppressed movement, purges, recharging.
  play_rings(c);
  // Masked after the groups have played, so movement already waiting in the rings is held back
  // too.
  if (g_NoMoveFlag) c->pad &= ~PAD_NO_MOVE;
  // Purges write whole button patterns, so they come after the groups, which would otherwise delay
  // or split them.
  purge_step(c, m);
  if (RkCtrl_IsCharging(m) && !g_NoMoveFlag) c->pad |= s_MovePad;
  return c->pad;
}

// Turns a group's request into delayed output: state 0 idle, 1 waiting to press, 2 held, 3 waiting
// to release. With a press delay of 2, two calls send 0 and the third sends the bits. With a
// release delay of 2, the old bits go out for two more calls and the third sends 0.
void ComPad_SendPad(int group, uint32_t bits) {
  stComInfo* c = comp.get();
  if (!c || group < 0 || group >= COM_PAD_GROUPS) return;
  stComPadGroup& p = c->group[group];
  const uint16_t req = uint16_t(bits);
  uint16_t out = 0;
  switch (p.state) {
    case 0:
      if (!req) break;
      p.held = req;
      if (p.press_delay == 0) {
        p.state = 2;
        out = req;
      } else {
        p.state = 1;
        p.timer = p.press_delay;
      }
      break;
    case 1:
      // The request is not looked at while waiting, so even a short tap comes through once the
      // delay is over.
      if (p.timer == 0) {
        p.state = 2;
        out = p.held;
      }
      break;
    case 2:
      if (req == p.held) {
        out = req;
      } else if (p.release_delay == 0) {
        p.state = 0;
        p.held = 0;
        out = req;
      } else {
        p.state = 3;
        p.timer = p.release_delay;
        out = p.held;
      }
      break;
    default:
      // held is cleared before it is sent, so the call that ends the wait already sends 0.
      if (p.timer == 0) {
        p.state = 0;
        p.held = 0;
      }
      out = p.held;
      break;
  }
  stComPadEntry& w = p.ring[p.write & (COM_PAD_RING - 1)];
  // The ring stores runs: equal output lengthens the newest entry, a change opens a new one with 1
  // frame.
  if (w.bits == out) {
    ++w.frames;
  } else {
    p.write = uint16_t((p.write + 1) & (COM_PAD_RING - 1));
    p.ring[p.write] = {1, out};
  }
  // Runs at the end of the same call that set the timer, so that call counts as the first of the
  // delay.
  if (p.timer) --p.timer;
}

uint32_t ComPad_KeyExist(int group) {
  const stComInfo* c = comp.get();
  if (!c || group < 0 || group >= COM_PAD_GROUPS) return 0;
  const stComPadGroup& p = c->group[group];
  const stComPadEntry& w = p.ring[p.write & (COM_PAD_RING - 1)];
  // When the newest run is a press, the answer is the entry being played now, which can still be
  // an empty one.
  if (w.bits && w.frames) return p.ring[p.read & (COM_PAD_RING - 1)].bits;
  // Otherwise the first press still waiting between reader and writer is the answer; the newest
  // entry was dealt with above.
  for (int i = p.read & (COM_PAD_RING - 1); i != (p.write & (COM_PAD_RING - 1)); i = (i + 1) & (COM_PAD_RING - 1))
    if (p.ring[i].frames && p.ring[i].bits) return p.ring[i].bits;
  return 0;
}

// Enters a missile once, in the first free place, and clears later copies in the same pass: a list
// of {null, S} becomes {S, null}. A full list without it stays unchanged.
void DF_COM_AlertMissile(int slot, _spell2* spell) {
  if (!valid_slot(slot) || !spell) return;
  bool found = false;
  for (stComAlert& a : com_info[slot].alert) {
    if (!found) {
      if (!a.spell) {
        a.spell = spell;
        found = true;
      } else if (a.spell.get() == spell) {
        found = true;
      }
    } else if (a.spell.get() == spell) {
      a.spell = nullptr;
    }
  }
}

int DF_COM_ExistMissile(int slot, _spell2* spell) {
  if (!valid_slot(slot) || !spell) return 0;
  for (const stComAlert& a : com_info[slot].alert)
    if (a.spell.get() == spell) return 1;
  return 0;
}

RkPlayerSt* Com_MechOfModel(const StModel* m) {
  if (!m || m->kind != MODEL_KIND_MECH) return nullptr;
  // The context pointer is compared with the mech table before it is handed out, so one that
  // matches no entry gives null.
  auto* r = static_cast<RkPlayerSt*>(m->msg_ctx.get());
  for (RkPlayerSt& k : g_rk)
    if (&k == r) return r;
  return nullptr;
}
EnemySt* Com_EnemyOfModel(const StModel* m) {
  if (!m || m->kind != MODEL_KIND_CHARACTER) return nullptr;
  // Unlike the mech case, the pointer is returned as stored, without a look at the enemy table.
  return static_cast<EnemySt*>(m->msg_ctx.get());
}
