// Stand-ins of the opponents not built yet.
#include <cstdio>

#include "src/com/com.h"
#include "src/lib/calc.h"
#include "src/lib/dfvu0.h"

// ---- sortie end: no voices to stop ----
#include "pending/pending.h"
namespace {
PendingNames g_com_sortie_names{"DFene_SEStopAll"};
}  // namespace
void DFene_SEStopAll() { pending_call("DFene_SEStopAll"); }

// ---- the sortie frame: the computer pilots' damage events and the squads ----
namespace {
PendingNames g_com_frame_names{"Com_Dmg_Proc", "EneSq_Proc"};
}  // namespace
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
PendingNames g_com_event_names{"EneSq_BuildSquad", "Com_Dmg_Init"};
}  // namespace
void EneSq_BuildSquad(void*) { pending_call("EneSq_BuildSquad"); }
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
// ---- the later layers of a computer pilot: the tree keeps its counts and the choices a test
// made, the target manager answers the scripted target ("Com_Tg_GetTarget": a model's address),
// no launcher and no extension ----
#include <cstring>
namespace {
PendingNames g_com_layer_names{"ComTree_AnalyzeComTree", "ComTree_SelMainProc", "Com_Init_Tgmanage",
                               "Com_Tg_AddHlAll", "Com_Tg_GetTarget", "COMLAU_Init"};
}  // namespace
void ComTree_AnalyzeComTree(stComInfo* com) {
  pending_call("ComTree_AnalyzeComTree");
  const stComData* d = com->data.get();
  int ops = d->tree[COM_TREE_OP_COUNT], weps = d->tree[COM_TREE_WEP_COUNT];
  if (ops > COM_MNG_RECORDS) ops = COM_MNG_RECORDS;
  const int room = (COM_MNG_BYTES - ops * int(sizeof(stComOpMng))) / int(sizeof(stComWepMng));
  if (weps > room) weps = room;
  com->op_num = uint8_t(ops);
  com->wep_num = uint8_t(weps);
  std::memset(com->storage, 0, sizeof com->storage);
  com->opmng = reinterpret_cast<stComOpMng*>(com->storage);
  com->wepmng = reinterpret_cast<stComWepMng*>(com->storage + ops * sizeof(stComOpMng));
}
void ComTree_SelMainProc() { pending_call("ComTree_SelMainProc"); }
void Com_Init_Tgmanage(stComTgMng* tg, const uint8_t* param) {
  pending_call("Com_Init_Tgmanage");
  std::memcpy(tg->param, param, sizeof tg->param);
}
void Com_Tg_AddHlAll(stComInfo*) { pending_call("Com_Tg_AddHlAll"); }
StModel* Com_Tg_GetTarget(stComInfo*) {
  pending_call("Com_Tg_GetTarget");
  return reinterpret_cast<StModel*>(uintptr_t(pending_answer("Com_Tg_GetTarget", 0)));
}
void COMLAU_Init(stComInfo* com, _weapon_st*) {
  pending_call("COMLAU_Init");
  com->lau.kind = 4;
}
ComStateFn* const com_extinit_tbl[18] = {};
