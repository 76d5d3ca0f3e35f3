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
// ---- the later layers of a computer pilot: the target manager answers the scripted target ("Com_Tg_GetTarget": a model's address),
// no launcher and no extension ----
#include <cstring>
namespace {
PendingNames g_com_layer_names{"Com_Init_Tgmanage", "Com_Tg_AddHlAll", "Com_Tg_GetTarget", "COMLAU_Init"};
}  // namespace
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
// ---- the evasive, route and follow operations: value procedures answer 0, the others do nothing
// (an initial or select procedure accepts) ----
namespace {
PendingNames g_com_op_names{"nosel_avoid_missile",      "onsel_avoid_missile",      "op_avoid_missile",
                            "end_avoid_missile",        "noselvl_avoid_obstacle",   "onselvl_avoid_obstacle",
                            "init_avoid_obstacle",      "op_avoid_obstacle",        "init_follow_marker",
                            "noselvl_follow_marker",    "onselvl_follow_marker",    "si_follow_marker",
                            "op_follow_marker",         "noselvl_follow_player",    "onselvl_follow_player",
                            "op_follow_player",         "onselvl_escape_view",      "op_escape_view",
                            "noselvl_vsene_move_route", "onselvl_vsene_move_route", "op_vsene_move_route",
                            "noselvl_seek_route",       "onselvl_seek_route",       "op_seek_route"};
}  // namespace
#define COM_OP_VALUE(name)           \
  float name(stComOpMng*, void*) {   \
    pending_call(#name);             \
    return 0.0f;                     \
  }
#define COM_OP_PROC(name) \
  void name(stComOpMng*, void*) { pending_call(#name); }
#define COM_OP_INIT(name)                       \
  int name(stComOpMng*, stOpData*, void*) {     \
    pending_call(#name);                        \
    return 1;                                   \
  }
COM_OP_VALUE(nosel_avoid_missile)
COM_OP_VALUE(onsel_avoid_missile)
COM_OP_PROC(op_avoid_missile)
COM_OP_PROC(end_avoid_missile)
COM_OP_VALUE(noselvl_avoid_obstacle)
COM_OP_VALUE(onselvl_avoid_obstacle)
COM_OP_INIT(init_avoid_obstacle)
COM_OP_PROC(op_avoid_obstacle)
COM_OP_INIT(init_follow_marker)
COM_OP_VALUE(noselvl_follow_marker)
COM_OP_VALUE(onselvl_follow_marker)
COM_OP_INIT(si_follow_marker)
COM_OP_PROC(op_follow_marker)
COM_OP_VALUE(noselvl_follow_player)
COM_OP_VALUE(onselvl_follow_player)
COM_OP_PROC(op_follow_player)
COM_OP_VALUE(onselvl_escape_view)
COM_OP_PROC(op_escape_view)
COM_OP_VALUE(noselvl_vsene_move_route)
COM_OP_VALUE(onselvl_vsene_move_route)
COM_OP_PROC(op_vsene_move_route)
COM_OP_VALUE(noselvl_seek_route)
COM_OP_VALUE(onselvl_seek_route)
COM_OP_PROC(op_seek_route)
