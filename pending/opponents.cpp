// Stand-ins of the opponents not built yet.
#include <cstdio>

#include "src/com/com.h"
#include "src/lib/calc.h"
#include "src/lib/dfvu0.h"

// The XZY angles as the matrix decomposition gives them, approached at the rate.
void Matrix2AngleXZY_Approach(float* ang, const float m[4][4], float rate) {
  float r[4];
  DF_GetSRTXZY(m, nullptr, r, nullptr);
  for (int i = 0; i < 3; ++i) ang[i] = rate <= 1.0f ? r[i] : add_angf(ang[i], sub_angf(r[i], ang[i]) / rate);
}

// The angle step of the weapons' idle poses.
#include "src/rk/rkwep.h"
void Angle_Approach(float* angle, float target, float divisor) {
  if (!angle) return;
  const float d = calc_wrap_angle(target - *angle);
  *angle = calc_wrap_angle(*angle + (divisor > 1.0f ? d / divisor : d));
}

// ---- sortie set-up and end: no computer pilots to build or voices to stop ----
#include "pending/pending.h"
#include "pending/sortie_probe.h"
namespace {
PendingNames g_com_sortie_names{"AutoGenLogic_Init", "AutoGenLogic_CreateComLogic", "AutoGenLogic_Finish",
                                "DFene_SEStopAll"};
}  // namespace
StAssemblyInfo ComWare[COM_SLOTS];
void AutoGenLogic_Init() { pending_call("AutoGenLogic_Init"); }
void AutoGenLogic_CreateComLogic(int, const void*, int pilotClass) {
  pending_call("AutoGenLogic_CreateComLogic");
  pending_sortie_probe().pilotClass = pilotClass;
}
void AutoGenLogic_Finish() { pending_call("AutoGenLogic_Finish"); }
void DFene_SEStopAll() { pending_call("DFene_SEStopAll"); }

// ---- the sortie frame: no com records and no enemies unless a test puts them in the probe ----
namespace {
PendingNames g_com_frame_names{"Com_Dmg_Proc", "RK3_Com_GetComInfo", "DF_ComInKey", "EneSq_Proc",
                               "DF_FIGHT_FightProc", "DF_FIGHT_UpdateAllEnemyMatrix"};
}  // namespace
int ComNum;
StComInfo* RK3_Com_GetComInfo() {
  pending_call("RK3_Com_GetComInfo");
  ComNum = int(pending_answer("ComNum", 0));
  return pending_sortie_probe().com;
}
uint16_t DF_ComInKey(int) {
  pending_call("DF_ComInKey");
  return uint16_t(pending_answer("DF_ComInKey", 0));
}
void Com_Dmg_Proc() { pending_call("Com_Dmg_Proc"); }
void EneSq_Proc() { pending_call("EneSq_Proc"); }
void DF_FIGHT_FightProc() { pending_call("DF_FIGHT_FightProc"); }
void DF_FIGHT_UpdateAllEnemyMatrix() { pending_call("DF_FIGHT_UpdateAllEnemyMatrix"); }
StEnemy* DFene_GetEnemy(int n) {
  PendingSortieProbe& p = pending_sortie_probe();
  return n >= 0 && n < p.enemies && n < 4 ? &p.enemy[n] : nullptr;
}

// ---- stage loading: no enemy records ----
namespace {
PendingNames g_com_stage_names{"ENEMY_New"};
}  // namespace
void ENEMY_New(int count) {
  char line[32];
  std::snprintf(line, sizeof line, "ENEMY_New %d", count);
  pending_call(line);
}

// ---- the stage events: enemies, squads and computer pilots ----
#include "src/rk/rkctrl.h"
namespace {
PendingNames g_com_event_names{"ENEMY_AllEnemyInit", "EneSq_BuildSquad", "EINFO_SetEnemyCountToSINFO", "ComInit",
                               "Com_Dmg_Init", "DFene_SetControlBits"};
}  // namespace
uint8_t ComKeyIndex[COM_SLOTS];
void ENEMY_AllEnemyInit(int, void*, StModel*) { pending_call("ENEMY_AllEnemyInit"); }
void EneSq_BuildSquad(void*) { pending_call("EneSq_BuildSquad"); }
void EINFO_SetEnemyCountToSINFO() { pending_call("EINFO_SetEnemyCountToSINFO"); }
void ComInit(int slot, int value, RkPlayerSt*) {
  char line[40];
  std::snprintf(line, sizeof line, "ComInit %d %d", slot, value);
  pending_call(line);
}
void Com_Dmg_Init() { pending_call("Com_Dmg_Init"); }
void DFvu0_Matrix2XZYang(float* angles, const float (*m)[4]) {
  float r[4];
  DF_GetSRTXZY(m, nullptr, r, nullptr);
  for (int i = 0; i < 3; ++i) angles[i] = r[i];
}
// No enemy flags yet: every enemy is in play and hides with bits 0-1.
int DFene_IsRemoved(const StEnemy*) { return 0; }
int DFene_HasAltHideBits(const StEnemy*) { return 0; }
void DFene_SetControlBits(StEnemy*, int, int) { pending_call("DFene_SetControlBits"); }

// ---- what the script commands and NPC switches ask of the enemies: noted ----
#include "src/event/evmsg.h"
#include "src/script/scrfamily.h"
namespace {
PendingNames g_com_script_names{"Enemy_AllEnemyThinkOnOff", "DFene_SetFlagBits"};
}  // namespace
void Enemy_AllEnemyThinkOnOff(int flag) {
  char line[48];
  std::snprintf(line, sizeof line, "Enemy_AllEnemyThinkOnOff %d", flag);
  pending_call(line);
}
void DFene_SetFlagBits(StEnemy*, int bits, int on) {
  char line[48];
  std::snprintf(line, sizeof line, "DFene_SetFlagBits %#x %d", bits, on);
  pending_call(line);
}
// ---- what the computer pilots and the dying effect are told of a mech's hits: noted ----
#include "src/rk/rkdamage.h"
namespace {
PendingNames g_com_damage_names{"DF_ComDamage", "SFX_Dying"};
}  // namespace
void DF_ComDamage(RkPlayerSt* mech, uint32_t attacker, int damage) {
  char line[64];
  std::snprintf(line, sizeof line, "DF_ComDamage %d %#x %d", mech ? mech->index : -1, attacker, damage);
  pending_call(line);
}
void SFX_Dying(StModel*, int frame) {
  char line[32];
  std::snprintf(line, sizeof line, "SFX_Dying %d", frame);
  pending_call(line);
}
// ---- blade hits on enemies: noted; a test scripts "Enemy_SFXHit.kill" to have the hit kill ----
#include "src/rk/rkwep_rblade.h"
namespace {
PendingNames g_com_blade_names{"Enemy_SFXHit"};
}  // namespace
int Enemy_SFXHit(StEnemy* enemy, const void*, const float*, const float*, int attacker_kind, int attacker) {
  char line[64];
  std::snprintf(line, sizeof line, "Enemy_SFXHit %s %d %d", enemy ? "enemy" : "null", attacker_kind, attacker);
  pending_call(line);
  if (enemy && pending_answer("Enemy_SFXHit.kill", 0)) CombatRecord_OnKill(attacker, 0);
  return 0;
}
