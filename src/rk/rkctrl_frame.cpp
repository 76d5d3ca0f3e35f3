/*
 * Runs one mech through one frame, and holds the calls that switch its control, heading, key
 * buffer and vibration. RkCtrl_Exec takes the slot's mech and walks it through a fixed order:
 * floor motion, pad and view, action and weapons, collision, energy and heat, stage limits,
 * animation, then death and messages. The steps pass results to each other through the player
 * record and its instance head, so moving one changes what later ones see. Warnings, for example,
 * are cleared early, gathered by many steps and summed up near the end.
 */
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkblade.h"
#include "src/rk/rkwep_lgun.h"
#include "src/rk/rkwep_rblade.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "lib/libc/libc.h"
#include "lib/vu0/vu0.h"
#include "src/event/evmng.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkact.h"
#include "src/rk/rkanim.h"
#include "src/rk/rkmove.h"
#include "src/rk/rkse.h"
#include "src/rk/rkuidev.h"
#include "src/rk/rkptsres.h"
#include "src/sfx/effects.h"
#include "src/sfx/spell.h"
#include "src/stage/stage.h"
#include "src/stat/msgwnd.h"

// As used here: [0] frames the pitch rests after a reset, [1] speed gained per frame, [2] speed
// lost per frame, [3] top speed, [4] and [5] the pitch limits in radians, about 67.5 degrees each
// way.
const float RK_CameraParam[8] = {27.0f, 0.00136f, 0.009f, 0.027f, -1.1781f, 1.1781f, 0.146f, 0.267f};

namespace {
constexpr int KEY_TURN_L = 2, KEY_TURN_R = 3, KEY_VIEW_UP = 10, KEY_VIEW_DOWN = 11, KEY_VIEW_RESET = 12;
constexpr int VIEW_AXIS = 3;
constexpr int DEATH_FRAMES = 149;
constexpr uint8_t EXT_NONE = 17;
constexpr int EXT_POSITION = 9;

RkInstHeadSt& head(RkPlayerSt* m) { return m->inst->head; }
RkUidevSt* dev(RkPlayerSt* m) { return RkCtrl_GetUidev(m); }
bool on(RkPlayerSt* m, int key) { return RkUidev_IsPadOnConf(dev(m), key) != 0; }
bool trg(RkPlayerSt* m, int key) { return RkUidev_IsPadTrgConf(dev(m), key) != 0; }
// 1638400 is 100 x 16384, so the shift by 14 leaves 0 to 99. A remainder of 819200 gives 50.
int percent_roll() { return int((uint32_t(ps2_rand()) % 1638400u) >> 14); }
float clampf(float v, float lim) { return v > lim ? lim : v < -lim ? -lim : v; }
bool ext_fitted(const RkPlayerSt* m) { return m->asmp.asm_parts[EXT_POSITION] != 0; }
bool ext_busy(RkPlayerSt* m) {
  const RkPartsExtSt* e = RkCtrl_GetPartsExt(m);
  return e && e->kind != EXT_NONE && e->busy != 0;
}
uint8_t sortie_type() { return s_sortie.type; }
bool computer_mech(const RkPlayerSt* m) {
  // The range test comes before UseAI is read, so an odd index cannot run past the table.
  return m->index >= NowUserPlayerNum || (m->index >= 0 && m->index < SORTIE_MECH_SLOTS && UseAI[m->index]);
}
// The mech drives one of the first min(ViewNum, 2) local pads.
bool local_pad(const RkPlayerSt* m) {
  const int n = ViewNum < 2 ? ViewNum : 2;
  return (n >= 1 && MyI.localPlayer == m->index) || (n >= 2 && MyI.secondPlayer == m->index);
}
bool vibration_allowed(const RkPlayerSt* m) { return local_pad(m) && !m->out_of_area; }

// ---- step 1 ----
void platform_carry(RkPlayerSt* m) {
  RkInstHeadSt& h = head(m);
  float carry[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  StModel* body = m->body.get();
  StModel* floor = body ? body->floor_model.get() : nullptr;
  // Carrying needs the same floor as the one stored in the head and a mech that is not in the air;
  // otherwise the carry stays zero.
  if (floor && !(m->air & 1) && floor == h.floor_model.get()) {
    // With an unchanged rotation the shift of the origin is enough: a floor going from x 100 to
    // 103 carries the mech by 3.
    if (floor->rot[0] == h.floor_rot[0] && floor->rot[1] == h.floor_rot[1] && floor->rot[2] == h.floor_rot[2]) {
      for (int i = 0; i < 3; ++i) carry[i] = floor->mtx[3][i] - h.floor_mtx[3][i];
      carry[3] = floor->mtx[3][3];
    } else {
      float d[3], local[3], point[3];
      // On a turning floor the mech's offset is taken relative to the old floor and replayed on
      // the new one, so a mech far from the pivot is swept along the arc.
      for (int i = 0; i < 3; ++i) d[i] = m->pos[i] - m->floor_ref[i];
      // Into the stored floor's frame (transposed rotation), out through the floor's matrix now.
      for (int j = 0; j < 3; ++j) local[j] = d[0] * h.floor_mtx[j][0] + d[1] * h.floor_mtx[j][1] + d[2] * h.floor_mtx[j][2];
      for (int j = 0; j < 3; ++j)
        point[j] = local[0] * floor->mtx[0][j] + local[1] * floor->mtx[1][j] + local[2] * floor->mtx[2][j] +
                   floor->mtx[3][j];
      for (int i = 0; i < 3; ++i) carry[i] = point[i] - m->pos[i];
      // The heading turns with the floor. RkCtrl_Exec saves prev_rot after this, so the floor's
      // turn does not show up there as the mech's own.
      m->rot[1] = add_angf(floor->rot[1], m->rot[1] - h.floor_rot[1]);
    }
  }
  std::memcpy(h.carry, carry, sizeof carry);
}

// ---- steps 4 and 5 ----
void gaze_turn(RkPlayerSt* m) {
  RkInstHeadSt& h = head(m);
  const uint8_t saved = h.auto_turn;
  // 0xFF means no automatic turn and lets RkCtrl_Exec run view_pitch. Set before the early return,
  // so that a held key hands the view back to the player.
  h.auto_turn = 0xFF;
  if (!h.gaze_lock || on(m, KEY_TURN_R) || on(m, KEY_TURN_L) || on(m, KEY_VIEW_UP) || on(m, KEY_VIEW_DOWN) ||
      ext_busy(m))
    return;
  static const StWeaponLockManage empty{};
  const StWeaponLockManage* g = RkCtrl_GetGazeLockMng(m);
  if (!g) g = &empty;
  if (Lock_IsLocked(g->slot[0])) {
    const float yaw = g->sight[1];
    h.auto_turn = yaw > 0.0f ? 1 : yaw < 0.0f ? 2 : 0;
    // The yaw step is limited by the mech's own turn rate, the pitch step by the camera's top
    // speed.
    m->rot[1] = add_angf(m->rot[1], clampf(yaw, m->asmp.turn_max));
    m->view_angle[0] += clampf(g->sight[0], RK_CameraParam[3]);
  } else if (saved != 0xFF) {
    m->view_timer = 0;
    m->view_angle[0] = 0.0f;
    m->view_speed[0] = 0.0f;
  }
}

// Slows towards 0 without crossing it: 0.012 becomes 0.003, then 0.
void view_decay(float& v) {
  if (v > 0.0f)
    v = v - RK_CameraParam[2] < 0.0f ? 0.0f : v - RK_CameraParam[2];
  else if (v < 0.0f)
    v = v + RK_CameraParam[2] > 0.0f ? 0.0f : v + RK_CameraParam[2];
}

void view_pitch(RkPlayerSt* m) {
  const float* cp = RK_CameraParam;
  float& v = m->view_speed[0];
  int32_t& t = m->view_timer;
  // Levels the view and starts the rest period, during which held input does not move it.
  auto reset = [&] {
    t = int32_t(cp[0]);
    m->view_angle[0] = 0.0f;
    v = 0.0f;
  };
  if (!RkUidev_IsAnalog(dev(m))) {
    // A fresh press ends the rest at once, while a key that was merely kept down has to wait it
    // out.
    if (trg(m, KEY_VIEW_UP) || trg(m, KEY_VIEW_DOWN)) t = 0;
    if (t >= 1) {
      --t;
    } else if (on(m, KEY_VIEW_UP) && on(m, KEY_VIEW_DOWN)) {
      reset();
    } else if (on(m, KEY_VIEW_UP)) {
      v = std::min(v + cp[1], cp[3]);
    } else if (on(m, KEY_VIEW_DOWN)) {
      v = std::max(v - cp[1], -cp[3]);
    } else {
      view_decay(v);
    }
  } else {
    const int s = RkUidev_GetPadStickConf(dev(m), VIEW_AXIS);
    // With a stick the rest is not counted down; it lasts until the stick is pushed to 60 or
    // beyond.
    if (s >= 60 || s <= -60) t = 0;
    if (t < 1) {
      if (trg(m, KEY_VIEW_RESET)) {
        reset();
      } else if (s >= 60) {
        // Speed follows the stick from 60 up to 0.7 of the top speed: 115 gives 56 / 61 of that,
        // about 0.0174.
        const float prop = float(s - 59) * cp[3] * 0.7f / 61.0f;
        // Past 115 the speed keeps building by a tenth of the normal gain until the top speed, and
        // never falls under the proportional value.
        v = s <= 115 ? prop : std::max(std::min(v + 0.1f * cp[1], cp[3]), prop);
      } else if (s <= -60) {
        const float prop = float(s + 59) * cp[3] * 0.7f / 61.0f;
        v = s >= -115 ? prop : std::min(std::max(v - 0.1f * cp[1], -cp[3]), prop);
      } else {
        view_decay(v);
      }
    }
  }
  if (AddF_minmax(&m->view_angle[0], v, cp[4], cp[5])) v = 0.0f;
}

// ---- step 12 ----
void spread_recovery(RkPlayerSt* m) {
  float step = 0.0f;
  if (m->prov_spread_countdown >= 0) {
    // The value before the decrement picks the pace: 1.5 times the even step in the first half,
    // 0.5 in the second. For a duration of 10, counts 10 to 5 are fast and 4 to 0 slow.
    const int before = m->prov_spread_countdown--;
    step = vu0_fdiv(m->prov_spread_peak - m->prov_spread_base, float(m->prov_spread_duration));
    step *= float(before) * 2.0f >= float(m->prov_spread_duration) ? 1.5f : 0.5f;
  }
  for (float& s : m->prov_spread)
    if (s > m->prov_spread_base) s = std::max(s - step, m->prov_spread_base);
}

// ---- step 13 ----
void clear_alert(RkMissileAlertSt& e) {
  e.missile = nullptr;
  e.state = 0;
}

void interception(RkPlayerSt* m) {
  RkInstHeadSt& h = head(m);
  float centre[4];
  std::memcpy(centre, m->pos, sizeof centre);
  centre[1] -= m->height * 0.5f;
  for (RkMissileAlertSt& e : h.alert) {
    void* missile = e.missile.get();
    if (!missile) continue;
    const _spell2* ms = static_cast<const _spell2*>(missile);
    if (ms->number <= 0) {
      clear_alert(e);
      continue;
    }
    float d[4] = {ms->pos[0] - centre[0], ms->pos[1] - centre[1], ms->pos[2] - centre[2], 0.0f};
    // Kept squared to match the squared ranges below, which saves a root for each missile.
    const float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    float ang[4];
    vec2ang(ang, d);
    const float pitch = calc_wrap_angle(ang[0] - m->view_angle[0]);
    const float yaw = calc_wrap_angle(ang[1] - m->rot[1]);
    const RkAsmParamSt& a = m->asmp;
    // An even counter has to win the roll, an odd one passes without it. At 40 percent the first
    // shot is rolled, the second certain, the third rolled again. A failed roll keeps the alert,
    // so the missile is tried again next frame.
    if (d2 <= a.icpt_range2 && std::fabs(pitch) <= a.icpt_angle[0] && std::fabs(yaw) <= a.icpt_angle[1] &&
        ((h.icpt_counter & 1) || percent_roll() < a.icpt_chance)) {
      // Cleared before the shot is created, so this alert is spent even if none appears. A success
      // ends the search for this frame; a failure moves on to the next alert.
      clear_alert(e);
      ++h.icpt_counter;  // wraps: the odd-counter rule keeps alternating
      m->intercept |= 1;
      RkPartsResSt* res = RkCtrl_GetPartsRes(m);
      // The miss chance is the core's second interception byte, the one interception value of
      // the assembly that nothing else reads.
      void* target = percent_roll() < a.icpt_count ? nullptr : missile;
      if (DF_SPELL2_AppearSpell2Ptr(RkPtsRes_GetSpellPtr(res, 0, 0), 2, m->index, nullptr,
                                    RkPtsRes_GetSfxCombHead(res, 0), &m->obj_mtx[8], nullptr, target))
        return;
    } else if (m->hook_missile_count && d2 < m->prov_counter_range2 && std::fabs(yaw) < m->prov_counter_yaw &&
               ((h.hook_counter & 1) || percent_roll() < m->prov_counter_chance)) {
      clear_alert(e);
      ++h.hook_counter;
      if (m->hook_missile_count.get()(m, missile)) return;
    }
  }
}

// ---- step 26 ----
bool inside(const float* p, const float* max, const float* min) {
  for (int i = 0; i < 3; ++i)
    if (p[i] > max[i] || p[i] < min[i]) return false;
  return true;
}

void stage_area(RkPlayerSt* m) {
  if (rkctrl_NoAreaLimit()) return;
  float box[12];
  // Four corners of three floats: inner maximum, inner minimum, outer maximum, outer minimum. The
  // state is 0 in the inner box, 1 between the two and 2 outside both.
  std::memcpy(box, CopyOfSysInfo + SYSINFO_AREA, sizeof box);
  m->area_state = inside(m->pos, box, box + 3) ? 0 : inside(m->pos, box + 6, box + 9) ? 1 : 2;
  if (m->area_state != 2) return;
  // Has to precede setting out_of_area, whose old value limits the deletion to the first frame
  // outside.
  if (m->index == 0 && !rkctrl_CombatOff() && !m->out_of_area) EVMNG_AllDelete();
  m->out_of_area = 1;
  if (m->action == RKACT_OB) rkob_Close(m);
}

// ---- step 27 ----
void animate(RkPlayerSt* m) {
  // A stagger freezes models, joints and blade alike until its frames have run out.
  if (m->stagger_frames >= 1) {
    --m->stagger_frames;
    return;
  }
  for (StModel* model : {m->body.get(), m->booster_model.get(), m->core_model.get(), m->subleg_model.get()})
    if (model) Anim_Update(model);
  rkjcon_JointControl(m, &m->jcon1);
  rkjcon_JointControl(m, &m->jcon2);
  if (m->asmp.left_hand_kind == 3) {
    RkPartsLgunSt* g = RkCtrl_GetPartsLgun(m);
    // The gun's aim joint needs both the flag and a live state; kinds other than 3 take the blade
    // path instead.
    if (g && (g->flags & 1) && g->state) rkjcon_JointControl(m, &g->state->aim);
  } else {
    rkblade_Animation(rkblade_Of(m));
  }
  if (m->ap > 0) {
    // Back weapons animate only when their part brings its own motions.
    for (int i = 0; i < 2; ++i)
      if (StModel* w = m->part_model[i].get(); w && w->motion_table) Anim_Update(w);
    if (ext_fitted(m))
      for (int i = 2; i < 4; ++i)
        if (StModel* x = m->part_model[i].get()) Anim_Update(x);
  }
}

// ---- step 30 ----
void hide_body(RkPlayerSt* m) {
  if (StModel* b = m->body.get()) b->disp_flags |= MODEL_DISP_HIDDEN | MODEL_DISP_NO_HIT;
}

void death_counter(RkPlayerSt* m) {
  // Zero means no death is running. Once started, the count passes 149 and sets dead on every
  // later frame. It stops at INT16_MAX, as wrapping would make it negative.
  if (m->death_counter == 0) return;
  if (m->death_counter < INT16_MAX) ++m->death_counter;
  if (m->death_counter <= DEATH_FRAMES) return;
  m->dead = 1;
  const uint8_t type = sortie_type();
  if (type == SORTIE_VERSUS || type == SORTIE_VERSUS_NET ||
      ((type == SORTIE_MISSION || type == SORTIE_TEST_RUN) && computer_mech(m) && !head(m).dead_pause))
    hide_body(m);
  if (type == SORTIE_MISSION_LIKE) {
    if (!m->hand_empty) RkWep_ReleaseWeapon(m->index, m->weapon_sel[0]);
    RKsetact_shieldoff(m);
    Lock_ClearMng(&m->lock, 0);
    Lock_ClearMng(&m->lock, 1);
    hide_body(m);
    // Keeps the high byte and the bits of 0x8C: 0x1237 becomes 0x1204.
    m->state = uint16_t((m->state & 0xFF00) | (m->state & 0x8C));
    m->warning = 0;
  }
}

// ---- step 32 ----
void ap_messages(RkPlayerSt* m) {
  if (sortie_type() >= SORTIE_VERSUS || m->index != 0 || rkctrl_NoAreaLimit()) return;
  RkInstHeadSt& h = head(m);
  // A busy window leaves the flags unset, so the message is tried again next frame. Showing the
  // low message also marks the half one as done, so the milder warning cannot follow it.
  if (!h.low_ap_msg && (m->state & RK_STATE_LOW_AP) && m->ap > 0 && !MsgWnd_IsBusy(1) && RkCtrl_IsMyView(m)) {
    MsgWnd_ShowCom(10, 0);
    h.low_ap_msg = h.half_ap_msg = 1;
  }
  // Doubling in 64 bits avoids overflow and rounding: 4500 of 9001 counts as under half.
  if (!h.half_ap_msg && m->ap > 0 && int64_t(m->ap) * 2 < m->asmp.max_ap && !MsgWnd_IsBusy(1) &&
      RkCtrl_IsMyView(m)) {
    MsgWnd_ShowCom(9, 0);
    h.half_ap_msg = 1;
  }
}

// ---- step 33 ----
void ground_speed(RkPlayerSt* m) {
  const float dx = m->pos[0] - m->prev_pos[0], dz = m->pos[2] - m->prev_pos[2];
  const float moved = std::sqrt(dx * dx + dz * dz);
  const float speed = std::sqrt(m->velocity[0] * m->velocity[0] + m->velocity[2] * m->velocity[2]);
  // The smaller of real movement and velocity is used, so a mech pushing against a wall reads as
  // slow. A tenth of the gap is closed per frame.
  m->ground_speed += ((moved < speed ? moved : speed) - m->ground_speed) * 0.1f;
}
}  // namespace

void rkctrl_SpreadRecovery(RkPlayerSt* m) { spread_recovery(m); }

bool rkctrl_CombatOff() { return MyI.sceneLock != 0; }

bool rkctrl_NoAreaLimit() {
  // A stage without an outer box leaves its mechs unlimited.
  float outer[6];
  // Skips the six floats of the inner box. All six outer values must be zero for the stage to
  // count as unlimited.
  std::memcpy(outer, CopyOfSysInfo + SYSINFO_AREA + 24, sizeof outer);
  for (float f : outer)
    if (f != 0.0f) return false;
  return true;
}

void RkCtrl_Exec(int slot, uint32_t* pad) {
  RkPlayerSt* m = RkCtrl_GetPlayer(slot);
  if (!m || !m->inst || !m->ctrl) return;
  RkInstHeadSt& h = head(m);
  // Runs before prev_pos and prev_rot are saved and before the pad is read, so the floor's motion
  // is worked out from last frame's position.
  platform_carry(m);
  std::memcpy(m->prev_pos, m->pos, sizeof m->pos);
  std::memcpy(m->prev_rot, m->rot, sizeof m->rot);
  RkUidev_Update(dev(m), *pad);
  DF_PTEMP_CalcAirTemp(m->body.get());
  gaze_turn(m);
  if (h.auto_turn == 0xFF) view_pitch(m);
  rkblade_UpdateTime(rkblade_Of(m));
  h.prev_effect = m->effect_req;
  // A forced effect is used up here: it serves as the request for one frame unless it is set
  // again.
  m->effect_req = h.forced_effect;
  h.forced_effect = 0;
  m->effect_byte = 0;
  m->step_events = 0;
  // Cleared before the steps that add warning bits; a bit lasts beyond this frame only if its
  // cause is still there.
  m->warning = 0;
  m->intercept &= uint8_t(~1u);
  RkAct_Exec(m);
  if (!rkctrl_CombatOff()) RkWep_SelectWeapon(m);
  RkWep_Exec(m);
  RkLgun_Control(RkCtrl_GetPartsLgun(m));
  if (m->shield_up) {
    // An empty store closes a shield that costs energy, but one with no drain may stay up while
    // charging.
    if (m->ap < 1 || (RkCtrl_IsCharging(m) && m->asmp.shield_drain != 0))
      RKsetact_shieldoff(m);
    else
      RkCtrl_AddHeat(m, m->asmp.shield_heat);
  }
  if (ext_fitted(m)) rkext_Control(RkCtrl_GetPartsExt(m));
  if (h.special_proc) h.special_proc.get()(m);
  spread_recovery(m);
  if (!rkctrl_CombatOff()) interception(m);
  // Death begins only from these actions; during others the mech finishes first and is checked
  // again each frame.
  if (m->ap < 1) {
    const int a = m->action;
    if (a == RKACT_STOP || a == RKACT_LONGWAIT || a == RKACT_LAND || a == RKACT_DMGLAND || a == RKACT_CANNON_SET)
      RKsetact_dead(m);
  }
  rkctrl_Collision(m);
  rkctrl_Landing(m);
  rkctrl_SurfaceDamage(m);
  rkctrl_VerticalSettle(m);
  // Must come before the radar and the lock jamming, which use the ratio and the jam frames set
  // here.
  rkctrl_EcmNoise(m);
  rkctrl_Energy(m);
  rkctrl_BoostHeat(m);
  __UpdateTemperature(m);
  rkctrl_Radar(m);
  rkctrl_StealthJam(m);
  rkctrl_Burning(m);
  stage_area(m);
  animate(m);
  rkse_CtrlSe(m);
  // Silences a vibration already running when the mech leaves the area or is not on a local pad.
  if (!vibration_allowed(m)) h.vibra.power = 0;
  Vibra_Update(&h.vibra);
  death_counter(m);
  rkctrl_WarningSummary(m);
  ap_messages(m);
  ground_speed(m);
}

void RK_SetControl(RkPlayerSt* m, int on_) {
  if (on_) {
    m->state &= uint16_t(~RK_STATE_CONTROL_OFF);
    // The weapon returns only to an empty hand, and not while combat is off.
    if (!rkctrl_CombatOff() && m->hand_empty) RkWep_EquipWeapon(m, m->weapon_sel[0]);
    return;
  }
  m->state |= RK_STATE_CONTROL_OFF;
  // Switching off also shuts down what is still running: guns, blade hits, the special part,
  // shield, extension and both locks.
  if (!m->hand_empty) RkWep_ReleaseWeapon(m->index, m->weapon_sel[0]);
  if (m->asmp.left_hand_kind == 3) RkLgun_ReleaseWeapon(RkCtrl_GetPartsLgun(m));
  if (m->asmp.right_hand_kind == 3) {
    rkrb_NoRbAnimGroup(rkrb_Of(m));
    rkrb_HitForcedTermination(rkrb_Of(m));
  }
  if (m->asmp.special_kind == 0)
    rkeo_Close(m);
  else if (m->asmp.special_kind == 1)
    rkob_Close(m);
  RKsetact_shieldoff(m);
  rkext_Close(RkCtrl_GetPartsExt(m));
  Lock_ClearMng(&m->lock, 0);
  Lock_ClearMng(&m->lock, 1);
}

void RK_SetAng(RkPlayerSt* m, const float* rotation) {
  // The old heading is kept as the previous one, so the jump shows up as a turn.
  std::memcpy(m->prev_rot, m->rot, sizeof m->rot);
  std::memcpy(m->rot, rotation, sizeof m->rot);
}

void RK_ClearKeybuff(RkPlayerSt* m) { RkUidev_ClearKeybuff(dev(m)); }

int RkCtrl_IsMyView(RkPlayerSt* m) {
  if (ViewCamID[0] == m->index) return 1;
  const uint8_t type = sortie_type();
  // The second camera counts only with two views and a sortie type from arena to single.
  return type >= SORTIE_ARENA && type <= SORTIE_SINGLE && ViewNum == 2 && ViewCamID[1] == m->index ? 1 : 0;
}

void RkCtrl_SetVibration(RkPlayerSt* m, int power, int frames) {
  if (vibration_allowed(m)) Vibra_SetPower(&head(m).vibra, power, frames);
}
