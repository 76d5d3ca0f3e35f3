// Stand-ins of the player mech not built yet: the combat record and training tables only note
// their calls; the mech boot-up only clears and links the records.
#include <cstdio>
#include <cstring>

#include "pending/pending.h"
#include "src/rk/combat.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkctrl.h"

namespace {
PendingNames g_mech_names{"CombatRecord_Init", "CombatRecord_OnSortie", "CombatRecord_OnWin(0)",
                          "CombatRecord_OnWin(1)", "CombatRecord_Save", "TrainingRecordReset",
                          "TrainingTrendInit", "Map_JconData"};
void* g_jcon = nullptr;
int32_t g_combat_record[8];
}  // namespace

void CombatRecord_Init() { pending_call("CombatRecord_Init"); }
void CombatRecord_OnSortie() { pending_call("CombatRecord_OnSortie"); }
void CombatRecord_OnWin(int won) { pending_call(won ? "CombatRecord_OnWin(1)" : "CombatRecord_OnWin(0)"); }
void CombatRecord_Save() { pending_call("CombatRecord_Save"); }
const int32_t* CombatRecord_GetRecord() {
  g_combat_record[COMBAT_RECORD_TIME_WORD] = int32_t(pending_answer("CombatRecord.time", 0));
  return g_combat_record;
}
void TrainingRecordReset() { pending_call("TrainingRecordReset"); }
void TrainingTrendInit() { pending_call("TrainingTrendInit"); }

// No assembled mechs yet: the height a test scripted, else 0.
float RkCtrl_GetHeight(const RkPlayerSt*) { return static_cast<float>(pending_answer("RkCtrl_GetHeight", 0)); }

// No mech models: a voice only when a test scripted one.
int RkCtrl_GetPilotVoice(int* kind, int* variant) {
  if (!pending_answer("RkCtrl_GetPilotVoice", 0)) return 0;
  *kind = int(pending_answer("RkCtrl_GetPilotVoice.kind", 0));
  *variant = int(pending_answer("RkCtrl_GetPilotVoice.variant", 0));
  return 1;
}

// No joint control without the mech code: the block is only kept for tests.
void Map_JconData(void* block) {
  pending_call("Map_JconData");
  g_jcon = block;
}
void* pending_jcon_block() { return g_jcon; }
// ---- sortie set-up and end: mechs that load and set up without models ----
#include "pending/sortie_probe.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
namespace {
PendingNames g_mech_sortie_names{"RkCtrl_Init", "RkCtrl_BootupStage", "DF_PLAY_InitLocation", "DF_PLAY_ResetCF",
                                 "CopyCombatRecordToTrainingTrend"};
bool mech_slot(int m) { return m >= 0 && m < RK_SLOTS; }
}  // namespace
// The records are cleared and linked as the boot-up's first step does.
void RkCtrl_Init(int slot) {
  pending_call("RkCtrl_Init");
  if (!mech_slot(slot)) return;
  RkInst_Init(slot);
  g_rk[slot].index = slot;
}
void RkCtrl_BootupStage(int slot) {
  pending_call("RkCtrl_BootupStage");
  if (mech_slot(slot)) ++pending_sortie_probe().bootup[slot];
}
void DF_PLAY_InitLocation(int, const float*, float) { pending_call("DF_PLAY_InitLocation"); }
void DF_PLAY_ResetCF(int slot, int group) {
  pending_call("DF_PLAY_ResetCF");
  if (mech_slot(slot)) pending_sortie_probe().group[slot] = group;
}
void CopyCombatRecordToTrainingTrend() { pending_call("CopyCombatRecordToTrainingTrend"); }
int RkCtrl_GetCockpitKind(int) { return 0; }

// ---- the sortie frame: mechs that take their pads without moving ----
namespace {
PendingNames g_mech_frame_names{"RkCtrl_UpdateMatrix", "RkWep_ReleaseWeapon", "RkCtrl_ClearRbladeStage",
                                "SetTrainingTrendWeapon", "SetTrainingTrendInitAP", "CombatRecord_OnFrameMove",
                                "Vibra_StopAll"};
}  // namespace
void RkCtrl_UpdateMatrix(int) { pending_call("RkCtrl_UpdateMatrix"); }
void RkWep_ReleaseWeapon(int, int) { pending_call("RkWep_ReleaseWeapon"); }
void RkCtrl_ClearRbladeStage(int) { pending_call("RkCtrl_ClearRbladeStage"); }
void SetTrainingTrendWeapon(int) { pending_call("SetTrainingTrendWeapon"); }
void SetTrainingTrendInitAP(int) { pending_call("SetTrainingTrendInitAP"); }
void CombatRecord_OnFrameMove(int) { pending_call("CombatRecord_OnFrameMove"); }
void Vibra_StopAll() { pending_call("Vibra_StopAll"); }
// ---- callees of the revival, and the part states' weapons not built yet ----
namespace {
PendingNames g_mech_revive_names{"RkWep_InitAllWeapons"};
}  // namespace
void RkWep_InitAllWeapons(RkPlayerSt*) { pending_call("RkWep_InitAllWeapons"); }
// The left gun's weapon while one is carried (flag bit 0).
RkWeaponSt* RkLgun_GetWeaponCtrl(RkLgunSt* lgun) {
  if (!lgun || !(lgun->flags & 1) || !lgun->state) return nullptr;
  return lgun->state->slot.params.get();
}
int rkeo_IsShellType(RkEoSt* eo) { return eo && eo->priv && eo->priv->shells_type == 1 ? 1 : 0; }
RkWeaponSt* rkeo_GetWeapon(RkEoSt* eo) { return eo && eo->priv ? &eo->priv->weapon : nullptr; }
// ---- training records of the menus ----
namespace {
PendingNames g_mech_menu_names{"GetTrainingTrendLv"};
uint8_t g_trend_lv[272];
}  // namespace
// No training records: every level reads as never cleared unless a test scripts a grade.
void* GetTrainingTrendLv(int, int, int) {
  pending_call("GetTrainingTrendLv");
  std::memset(g_trend_lv, 0, sizeof g_trend_lv);
  const int32_t grade = int32_t(pending_answer("GetTrainingTrendLv.grade", 0));
  std::memcpy(g_trend_lv + 16, &grade, 4);
  return g_trend_lv;
}

// ---- the per-frame control's later steps and the action cells of the leg, blade, cannon,
// over-boost and weapon code: each notes its call and does the least that keeps the mech going ----
#include "src/rk/rkact.h"
#include "src/rk/rkctrl_frame.h"
namespace {
PendingNames g_mech_step_names{
    "rkctrl_Collision", "rkctrl_Landing", "rkctrl_SurfaceDamage", "rkctrl_VerticalSettle", "rkctrl_EcmNoise",
    "rkctrl_Energy", "rkctrl_BoostHeat", "__UpdateTemperature", "rkctrl_Radar", "rkctrl_StealthJam",
    "rkctrl_Burning", "rkctrl_WarningSummary", "RkCtrl_AddHeat", "RkWep_SelectWeapon", "RkWep_Exec",
    "RkLgun_Control", "RkLgun_ReleaseWeapon", "rkblade_UpdateTime", "rkblade_Animation", "rkext_Control",
    "rkext_Close", "rkrb_NoRbAnimGroup", "rkrb_HitForcedTermination", "rkeo_Close", "rkjcon_JointControl",
    "RkWep_EquipWeapon", "RkWep_ChangeWeapon", "RkLgun_Trigger", "rkob_Close", "RkBlade_ExitAct",
    "rkblade_ActSetGndBlade", "rkblade_ActSetFlyBlade", "rkblade_ActSetGndWblade", "rkblade_ActSetFlyWblade",
    "rk2leg_Control", "rk4leg_Control", "rknoleg_Control", "rktank_Control"};
}  // namespace
void rkctrl_Collision(RkPlayerSt*) { pending_call("rkctrl_Collision"); }
void rkctrl_Landing(RkPlayerSt*) { pending_call("rkctrl_Landing"); }
void rkctrl_SurfaceDamage(RkPlayerSt*) { pending_call("rkctrl_SurfaceDamage"); }
void rkctrl_VerticalSettle(RkPlayerSt*) { pending_call("rkctrl_VerticalSettle"); }
void rkctrl_EcmNoise(RkPlayerSt*) { pending_call("rkctrl_EcmNoise"); }
void rkctrl_Energy(RkPlayerSt*) { pending_call("rkctrl_Energy"); }
void rkctrl_BoostHeat(RkPlayerSt*) { pending_call("rkctrl_BoostHeat"); }
void __UpdateTemperature(RkPlayerSt*) { pending_call("__UpdateTemperature"); }
void rkctrl_Radar(RkPlayerSt*) { pending_call("rkctrl_Radar"); }
void rkctrl_StealthJam(RkPlayerSt*) { pending_call("rkctrl_StealthJam"); }
void rkctrl_Burning(RkPlayerSt*) { pending_call("rkctrl_Burning"); }
void rkctrl_WarningSummary(RkPlayerSt*) { pending_call("rkctrl_WarningSummary"); }
void RkCtrl_AddHeat(RkPlayerSt*, float) { pending_call("RkCtrl_AddHeat"); }
void RkWep_SelectWeapon(RkPlayerSt*) { pending_call("RkWep_SelectWeapon"); }
void RkWep_Exec(RkPlayerSt*) { pending_call("RkWep_Exec"); }
void RkLgun_Control(RkPlayerSt*) { pending_call("RkLgun_Control"); }
void RkLgun_ReleaseWeapon(RkPlayerSt*) { pending_call("RkLgun_ReleaseWeapon"); }
void rkblade_UpdateTime(RkPlayerSt*) { pending_call("rkblade_UpdateTime"); }
void rkblade_Animation(RkPlayerSt*) { pending_call("rkblade_Animation"); }
void rkext_Control(RkPlayerSt*) { pending_call("rkext_Control"); }
void rkext_Close(RkPlayerSt*) { pending_call("rkext_Close"); }
void rkrb_NoRbAnimGroup(RkPlayerSt*) { pending_call("rkrb_NoRbAnimGroup"); }
void rkrb_HitForcedTermination(RkPlayerSt*) { pending_call("rkrb_HitForcedTermination"); }
void rkeo_Close(RkPlayerSt*) { pending_call("rkeo_Close"); }
void rkjcon_JointControl(RkPlayerSt*, _rk_jointctrl*) { pending_call("rkjcon_JointControl"); }
int RkWep_EquipWeapon(RkPlayerSt*, int) {
  pending_call("RkWep_EquipWeapon");
  return 0;
}
void RkWep_ChangeWeapon(RkPlayerSt*, int) { pending_call("RkWep_ChangeWeapon"); }
void RkLgun_Trigger(RkPlayerSt*, int) { pending_call("RkLgun_Trigger"); }
void rkob_Close(RkPlayerSt*) { pending_call("rkob_Close"); }
void RkBlade_ExitAct(RkPlayerSt*) { pending_call("RkBlade_ExitAct"); }
// No blades: never ready, and every blade cell refuses.
int rkblade_IsReady(RkPlayerSt*) { return 0; }
int rkblade_ActBladeFreeze(RkPlayerSt*, int) { return 0; }
int rkblade_ActGndBlade(RkPlayerSt*, int) { return 0; }
int rkblade_ActFlyBlade(RkPlayerSt*, int) { return 0; }
int rkblade_ActSetGndBlade(RkPlayerSt*) {
  pending_call("rkblade_ActSetGndBlade");
  return 0;
}
int rkblade_ActSetGndWblade(RkPlayerSt*) {
  pending_call("rkblade_ActSetGndWblade");
  return 0;
}
int rkblade_ActSetFlyBlade(RkPlayerSt*) {
  pending_call("rkblade_ActSetFlyBlade");
  return 0;
}
int rkblade_ActSetFlyWblade(RkPlayerSt*) {
  pending_call("rkblade_ActSetFlyWblade");
  return 0;
}
// Legs: a first step goes straight on to walking (or to what boost queued), walking and leg
// control do nothing, and the jump-or-dash cells only try the jump.
int leg2rk_setact_1ststep(RkPlayerSt* m) {
  RK_SetAction(m, RKACT_STOP2WALK);
  return 1;
}
int leg2rk_act_stop2walk(RkPlayerSt* m, int) {
  RK_SetAction(m, m->act_next ? int(m->act_next) : int(RKACT_WALK));
  return 1;
}
int leg2rk_setact_stop2walk2dash(RkPlayerSt* m) {
  m->act_next = RKACT_DASH;
  return 1;
}
int leg2rk_act_stop2walk_nokey(RkPlayerSt* m) {
  RK_SetAction(m, m->act_next);
  return 1;
}
int leg2rk_act_walk(RkPlayerSt*, int) { return 1; }
int RKsetact_jump_or_dash(RkPlayerSt* m) { return RKsetact_jumpcheck(m); }
int leg4rk_setact_1ststep(RkPlayerSt* m) { return leg2rk_setact_1ststep(m); }
int leg4rk_act_stop2walk(RkPlayerSt* m, int d) { return leg2rk_act_stop2walk(m, d); }
int leg4rk_setact_stop2walk2dash(RkPlayerSt* m) { return leg2rk_setact_stop2walk2dash(m); }
int leg4rk_act_stop2walk_nokey(RkPlayerSt* m) { return leg2rk_act_stop2walk_nokey(m); }
int leg4rk_act_walk(RkPlayerSt*, int) { return 1; }
int leg4rk_RKsetact_jump_or_dash(RkPlayerSt* m) { return RKsetact_jumpcheck(m); }
int leg4rk_put_animSE(RkPlayerSt*, int, int, int) { return 0; }
int nolegrk_act_stop(RkPlayerSt*, int) { return 1; }
int nolegrk_setact_move(RkPlayerSt* m) {
  RK_SetAction(m, RKACT_WALK);
  return 1;
}
int nolegrk_setact_fly_or_dash(RkPlayerSt*) { return 0; }
int nolegrk_act_move(RkPlayerSt*, int) { return 1; }
int nolegrk_act_turn(RkPlayerSt*, int) { return 1; }
int nolegrk_act_flyup(RkPlayerSt* m, int) {
  RK_SetAction(m, RKACT_FLY);
  return 1;
}
int tankrk_act_stop(RkPlayerSt*, int) { return 1; }
int tankrk_setact_move(RkPlayerSt* m) {
  RK_SetAction(m, RKACT_WALK);
  return 1;
}
int tankrk_setact_jump_or_fly(RkPlayerSt* m) { return RKsetact_jumpcheck(m); }
int tankrk_act_move(RkPlayerSt*, int) { return 1; }
int rk2leg_Control(RkPlayerSt*) {
  pending_call("rk2leg_Control");
  return 0;
}
int rk4leg_Control(RkPlayerSt*) {
  pending_call("rk4leg_Control");
  return 0;
}
int rknoleg_Control(RkPlayerSt*) {
  pending_call("rknoleg_Control");
  return 0;
}
int rktank_Control(RkPlayerSt*) {
  pending_call("rktank_Control");
  return 0;
}

// ---- the pad device, animation switching, sounds and movement helpers: the least that reads
// the pad word, switches whole-body motions and moves the mech ----
#include <cmath>

#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/rk/rkmech_services.h"
#include "src/rk/rkparam.h"
namespace {
PendingNames g_mech_service_names{"RkUidev_Update", "Vibra_Update", "rkse_CtrlSe", "rkse_PutSeVolDist",
                                  "rkse_PutLoopSeVolToneDist", "rkse_StopLoopSe", "RkCtrl_PadEvent"};
RkUidevPrivSt* priv(RkUidevSt* d) { return d->priv.get(); }
uint16_t mask(RkUidevSt* d, int key) {
  RkUidevPrivSt* p = priv(d);
  return key >= 0 && key < 17 ? p->key_mask[p->mode == 1][key] : 0;
}
StModel* body(RkPlayerSt* m) { return m->body.get(); }
int body_motion(RkPlayerSt* m, int i) {
  StModel* b = body(m);
  return b && b->objects && i < b->obj_num ? b->objects.get()[i].motion : 0xFF;
}
}  // namespace
void RkUidev_Update(RkUidevSt* d, uint32_t pad) {
  pending_call("RkUidev_Update");
  const uint16_t old = d->cur.held;
  d->cur.held = uint16_t(pad);
  d->cur.pressed = uint16_t(d->cur.held & ~old);
  for (int i = 0; i < 4; ++i) d->cur.axis[i] = int8_t(16 * int(pad >> (16 + 4 * i) & 15) - 120);
  RkUidevPrivSt* p = priv(d);
  std::memcpy(p->ring[p->ring_index & 7], &d->cur, 8);
  p->ring_index = uint16_t((p->ring_index + 1) & 7);
}
int RkUidev_IsPadOnConf(RkUidevSt* d, int key) { return (d->cur.held & mask(d, key)) != 0; }
int RkUidev_IsPadTrgConf(RkUidevSt* d, int key) { return (d->cur.pressed & mask(d, key)) != 0; }
int RkUidev_IsAnalog(RkUidevSt* d) { return priv(d)->mode == 1; }
int RkUidev_GetPadStickConf(RkUidevSt* d, int axis) {
  if (axis < 0 || axis > 3) return 0;
  const int v = d->cur.axis[priv(d)->axis_sel[axis] & 3];
  return axis == 3 && priv(d)->axis3_dir == 0 ? int8_t(-v) : v;
}
int RkUidev_IsMoving(RkUidevSt* d) {
  if (RkUidev_IsAnalog(d)) {
    const int a = RkUidev_GetPadStickConf(d, 0), b = RkUidev_GetPadStickConf(d, 1);
    return a >= 60 || a <= -60 || b >= 60 || b <= -60;
  }
  return RkUidev_IsPadOnConf(d, 0) || RkUidev_IsPadOnConf(d, 1) || RkUidev_IsPadOnConf(d, 8) ||
         RkUidev_IsPadOnConf(d, 9);
}
void RkUidev_ClearKeybuff(RkUidevSt* d) { d->cur = {}; }
int RkCtrl_PadEvent(RkPlayerSt*) {
  pending_call("RkCtrl_PadEvent");
  return 0;
}
void Vibra_SetPower(RkVibraSt* v, int power, int frames) {
  v->frames = 0;
  v->duration = int16_t(frames);
  v->power = uint8_t(power);
}
int Vibra_Update(RkVibraSt*) {
  pending_call("Vibra_Update");
  return 0;
}
int RkAnim_ChangeAnim(RkPlayerSt* m, int motion, int blend, int flag) {
  return body(m) ? Anim_ChangeAnimGroupXframe(body(m), 1, motion, 0, blend, flag) : 1;
}
int RkAnim_ChangeAnimFrame(RkPlayerSt* m, int motion, int frame, int blend, int flag) {
  return body(m) ? Anim_ChangeAnimGroupXframe(body(m), 1, motion, frame, blend, flag) : 1;
}
int RkAnim_ChangeAnimFrameStop(RkPlayerSt* m, int motion, int frame, int blend, int flag) {
  return body(m) ? Anim_ChangeAnimGroupXframeStop(body(m), 1, motion, frame, blend, flag) : 1;
}
int RkAnim_ChangeAnimFrameLast(RkPlayerSt* m, int motion, int arg) {
  return body(m) ? Anim_ChangeAnimLastFrame(body(m), motion, arg) : 1;
}
int RkAnim_ChangeAnimGroup(RkPlayerSt* m, int group, int motion, int blend, int flag) {
  return body(m) ? Anim_ChangeAnimGroup(body(m), group, motion, blend, flag) : 1;
}
void RkAnim_SynchroAnim(RkPlayerSt*, int, int, int) {}
int RkAnim_GetDashAnimId(RkPlayerSt* m) {
  static const uint8_t dash[16] = {17, 17, 19, 19, 20, 20, 21, 21, 22, 22, 18, 18, 23, 23, 24, 24};
  const int id = body_motion(m, 14);
  return id >= 1 && id <= 16 ? dash[id - 1] : 0;
}
int RkAnim_GetDashBrakeAnimId(RkPlayerSt* m, int dflt) {
  const int id = body_motion(m, 14);
  return id >= 17 && id <= 32 ? ((id - 17) & 7) + 25 : dflt;
}
int RkAnim_GetAnim2Dir(RkPlayerSt* m) {
  static const uint8_t dir[39] = {8, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 0, 5, 1,
                                  2, 3, 4, 6, 7, 0, 5, 1, 2, 3, 4, 6, 7, 8, 8, 8, 8, 8, 8};
  const int id = body_motion(m, 1);
  return id < 39 ? dir[id] : 8;
}
void rkse_CtrlSe(RkPlayerSt*) { pending_call("rkse_CtrlSe"); }
void rkse_PutSeVolDist(RkPlayerSt*, int, int, float) { pending_call("rkse_PutSeVolDist"); }
int rkse_PutLoopSeVolToneDist(RkPlayerSt*, int, int, int, int, float) {
  pending_call("rkse_PutLoopSeVolToneDist");
  return 80;
}
void rkse_StopLoopSe(RkPlayerSt*, int, int) { pending_call("rkse_StopLoopSe"); }
int32_t RkSe_Param(int entry) {
  int32_t v = 0;
  if (entry >= 0 && entry < 74) std::memcpy(&v, RK_SEparam + 4 * entry, 4);
  return v;
}
namespace {
float set_hspeed(RkPlayerSt* m, float s1, float s) {
  if (s1 > 0.0f) {
    m->velocity[0] *= s / s1;
    m->velocity[2] *= s / s1;
  }
  return s;
}
}  // namespace
float RkCtrl_Accel8Dir(RkPlayerSt* m, int d, float a, float cap) {
  static const float dir[8][2] = {{0, 1}, {-0.7071f, 0.7071f}, {0.7071f, 0.7071f}, {-1, 0},
                                  {1, 0}, {0, -1},             {-0.7071f, -0.7071f}, {0.7071f, -0.7071f}};
  if (d < 0 || d > 7) return 0.0f;
  const float s0 = std::sqrt(m->velocity[0] * m->velocity[0] + m->velocity[2] * m->velocity[2]);
  const float c = std::cos(m->rot[1]), sn = std::sin(m->rot[1]);
  m->velocity[0] += (dir[d][0] * c + dir[d][1] * sn) * a;
  m->velocity[2] += (dir[d][1] * c - dir[d][0] * sn) * a;
  const float s1 = std::sqrt(m->velocity[0] * m->velocity[0] + m->velocity[2] * m->velocity[2]);
  const float s = s0 <= cap + 0.001f ? std::fmin(s1, cap) : std::fmax(s0 - m->asmp.air_accel, cap);
  return set_hspeed(m, s1, s);
}
float RkCtrl_BrakeXz(RkPlayerSt* m, float amount) {
  const float s1 = std::sqrt(m->velocity[0] * m->velocity[0] + m->velocity[2] * m->velocity[2]);
  if (s1 - amount <= 0.0f) {
    m->velocity[0] = m->velocity[2] = 0.0f;
    return 0.0f;
  }
  return set_hspeed(m, s1, s1 - amount);
}
float RkCtrl_AccelFall(RkPlayerSt* m, float step, float limit) {
  float& v = m->velocity[1];
  v = v <= limit + 0.001f ? std::fmin(v + step, limit) : std::fmax(v - step, limit);
  return v;
}
int RkCtrl_TurnPad(RkPlayerSt* m, float step, float cap) {
  if (m->inst->head.auto_turn != 0xFF) return 0;
  RkUidevSt* d = RkCtrl_GetUidev(m);
  int r = 0;
  if (RkUidev_IsPadOnConf(d, 3)) {
    m->turn_speed += step;
    r = 1;
  } else if (RkUidev_IsPadOnConf(d, 2)) {
    m->turn_speed -= step;
    r = -1;
  } else {
    m->turn_speed = m->turn_speed > 0 ? std::fmax(m->turn_speed - step, 0.0f) : std::fmin(m->turn_speed + step, 0.0f);
  }
  m->turn_speed = std::fmax(-cap, std::fmin(cap, m->turn_speed));
  m->rot[1] = add_angf(m->rot[1], m->turn_speed);
  return r;
}
