// Stand-ins of the opponents not built yet.
#include <cstdio>

#include "src/com/com.h"
#include "src/lib/calc.h"
#include "src/lib/dfvu0.h"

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

// ---- the sortie frame: no com records unless a test puts them in the probe ----
namespace {
PendingNames g_com_frame_names{"Com_Dmg_Proc", "RK3_Com_GetComInfo", "DF_ComInKey", "EneSq_Proc"};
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

// ---- the enemy frame's later steps: no heat, no ECM, a dying enemy stays dying; the per-type
// procedures and think steps are not built ----
#include "src/enemy/enemy.h"
namespace {
PendingNames g_com_enemy_names{"EneCtrl_RegistECM", "DFene_SEStop", "DFene_EcmProc", "DFene_BurnProc",
                               "DFene_HeatProc", "DFene_DeathProc"};
}  // namespace
void EneCtrl_RegistECM(EnemySt*) { pending_call("EneCtrl_RegistECM"); }
void DFene_SEStop(EnemySt* e, int slot) {
  char line[40];
  std::snprintf(line, sizeof line, "DFene_SEStop %d %d", e ? e->index : -1, slot);
  pending_call(line);
}
void DFene_EcmProc(EnemySt*, StModel*) { pending_call("DFene_EcmProc"); }
void DFene_BurnProc(EnemySt*, StModel*) { pending_call("DFene_BurnProc"); }
void DFene_HeatProc(EnemySt*, StModel*) { pending_call("DFene_HeatProc"); }
void DFene_DeathProc(EnemySt*, StModel*) { pending_call("DFene_DeathProc"); }
void e001_think(EnemySt*, StModel*) { YRBO_PENDING("e001_think"); }
void e120_think(EnemySt*, StModel*) { YRBO_PENDING("e120_think"); }
void EneSq_Think(EnemySt*, StModel*) { YRBO_PENDING("EneSq_Think"); }
void Ene001_Initial(EnemySt*, StModel*) { YRBO_PENDING("Ene001_Initial"); }
void Ene004_Init(EnemySt*, StModel*) { YRBO_PENDING("Ene004_Init"); }
void Ene004_Dying(EnemySt*, StModel*) { YRBO_PENDING("Ene004_Dying"); }
void Ene053_Init(EnemySt*, StModel*) { YRBO_PENDING("Ene053_Init"); }
void Ene093_Initial(EnemySt*, StModel*) { YRBO_PENDING("Ene093_Initial"); }
void Ene120_Initial(EnemySt*, StModel*) { YRBO_PENDING("Ene120_Initial"); }

// ---- the stage events: enemies, squads and computer pilots ----
#include "src/rk/rkctrl.h"
namespace {
PendingNames g_com_event_names{"EneSq_BuildSquad", "ComInit", "Com_Dmg_Init"};
}  // namespace
uint8_t ComKeyIndex[COM_SLOTS];
void EneSq_BuildSquad(void*) { pending_call("EneSq_BuildSquad"); }
void ComInit(int slot, int value, RkPlayerSt*) {
  char line[40];
  std::snprintf(line, sizeof line, "ComInit %d %d", slot, value);
  pending_call(line);
}
void Com_Dmg_Init() { pending_call("Com_Dmg_Init"); }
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
int Enemy_SFXHit(EnemySt* enemy, const void*, const float*, const float*, int attacker_kind, int attacker) {
  char line[64];
  std::snprintf(line, sizeof line, "Enemy_SFXHit %s %d %d", enemy ? "enemy" : "null", attacker_kind, attacker);
  pending_call(line);
  if (enemy && pending_answer("Enemy_SFXHit.kill", 0)) CombatRecord_OnKill(attacker, 0);
  return 0;
}
