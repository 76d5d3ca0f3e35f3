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

// ---- the sortie frame: the squads ----
namespace {
PendingNames g_com_frame_names{"EneSq_Proc"};
}  // namespace
void EneSq_Proc() { pending_call("EneSq_Proc"); }

// ---- the enemy frame: no voices, no burning effect; the per-type
// procedures and think steps are not built ----
#include "src/enemy/enedamage.h"
#include "src/enemy/enemy.h"
namespace {
PendingNames g_com_enemy_names{"DFene_SEStop", "DFene_BurnProc", "ene_boost_sfx", "ene_boost_sfx_delete",
                               "DFene_SFX_ECM", "EneSq_SquadDestroy", "EneSq_IsSquadCtrlNum"};
}  // namespace
void DFene_SEStop(EnemySt* e, int slot) {
  char line[40];
  std::snprintf(line, sizeof line, "DFene_SEStop %d %d", e ? e->index : -1, slot);
  pending_call(line);
}
void DFene_BurnProc(EnemySt*, StModel*) { pending_call("DFene_BurnProc"); }
// The boost flames and sounds, the ECM sparks and the squads: noted; a squad keeps no
// controlled member unless "EneSq_IsSquadCtrlNum" is scripted.
void ene_boost_sfx(EnemySt* e, int slot) {
  char line[48];
  std::snprintf(line, sizeof line, "ene_boost_sfx %d %d", e ? e->index : -1, slot);
  pending_call(line);
}
void ene_boost_sfx_delete(EnemySt*) { pending_call("ene_boost_sfx_delete"); }
void DFene_SFX_ECM(StModel*) { pending_call("DFene_SFX_ECM"); }
void EneSq_SquadDestroy(EnemySqSt*) { pending_call("EneSq_SquadDestroy"); }
int EneSq_IsSquadCtrlNum(EnemySqSt*) {
  pending_call("EneSq_IsSquadCtrlNum");
  return int(pending_answer("EneSq_IsSquadCtrlNum", 0));
}
void e001_think(EnemySt*, StModel*) { YRBO_PENDING("e001_think"); }
void e120_think(EnemySt*, StModel*) { YRBO_PENDING("e120_think"); }
void EneSq_Think(EnemySt*, StModel*) { YRBO_PENDING("EneSq_Think"); }
void Ene001_Initial(EnemySt*, StModel*) { YRBO_PENDING("Ene001_Initial"); }
void Ene004_Init(EnemySt*, StModel*) { YRBO_PENDING("Ene004_Init"); }
void Ene004_Dying(EnemySt*, StModel*) { YRBO_PENDING("Ene004_Dying"); }
void Ene053_Init(EnemySt*, StModel*) { YRBO_PENDING("Ene053_Init"); }
void Ene093_Initial(EnemySt*, StModel*) { YRBO_PENDING("Ene093_Initial"); }
void Ene120_Initial(EnemySt*, StModel*) { YRBO_PENDING("Ene120_Initial"); }

// ---- the stage events: squads ----
#include "src/rk/rkctrl.h"
namespace {
PendingNames g_com_event_names{"EneSq_BuildSquad"};
}  // namespace
void EneSq_BuildSquad(void*) { pending_call("EneSq_BuildSquad"); }
