// Stand-ins of the garage and mech editing not built yet.
#include <cstdint>
#include <cstring>
#include <string>

#include "pending/pending.h"
#include "src/menu/m_rk.h"
#include "src/menu/menu_parts.h"

// ---- the name entry and the mech hand-over the menu manager asks for ----
namespace {
PendingNames g_garage_manager_names{"DF_MNAMEE2_NewSystem", "DF_MGARAGE_SetMissionRk"};
}  // namespace
stMobj* DF_MNAMEE2_NewSystem(stMobj* parent, int a, int b, int c, int d, void*) {
  return pending_screen("DF_MNAMEE2_NewSystem", parent, {a, b, c, d});
}
void DF_MGARAGE_SetMissionRk(int) { pending_call("DF_MGARAGE_SetMissionRk"); }

// ---- the menu mech's model reads, frames and mission entry ----
namespace {
PendingNames g_garage_mech_model_names{"__OneRK_ReadAll", "__OneRK_ReadAll_SetAllParts", "__OneRK_PlayBasic",
                                       "__OneRK_SetPartsTable"};
}  // namespace
// Without the model reads a full read ends at once and binds no model.
int __OneRK_ReadAll(stMenuRK* mech) {
  pending_call("__OneRK_ReadAll");
  return __OneRK_ReadAll_SetAllParts(mech);
}
int __OneRK_ReadAll_SetAllParts(stMenuRK* mech) {
  pending_call("__OneRK_ReadAll_SetAllParts");
  if (!mech) return 1;
  mech->flags = uint8_t(mech->flags & ~M_RK_READING);
  mech->stepFn = nullptr;
  return 1;
}
void __OneRK_PlayBasic(stMenuRK*) { pending_call("__OneRK_PlayBasic"); }
// No trial part can be read yet: the drawn table is the equipped one.
void __OneRK_SetPartsTable(stMenuRK* mech, gptr<_stMModel>* table) {
  pending_call("__OneRK_SetPartsTable");
  for (int i = 0; i < M_RK_PARTS; ++i) table[i] = mech->model[i];
}

// ---- the menu mech as the model objects use it: no models are read or drawn yet ----
#include "src/menu/mmodel.h"
namespace {
PendingNames g_garage_model_object_names{"DF_M_RK_UpdateClut", "DF_M_RK_SetCamoPettern",
                                         "DF_M_RK_ConnectPartByID"};
}  // namespace
void DF_M_RK_UpdateClut(stMenuRK*, const MENU_RK_COLOR_ST*, int) { pending_call("DF_M_RK_UpdateClut"); }
void DF_M_RK_SetCamoPettern(stMenuRK*, _stMModel*, int) { pending_call("DF_M_RK_SetCamoPettern"); }
void DF_M_RK_ConnectPartByID(_stMModel*, _stMModel*, int) { pending_call("DF_M_RK_ConnectPartByID"); }

// ---- the menu mech's parts, trial reads and stands: no caller reaches them yet ----
const int mrm_camo_layers[4] = {1, 1, 4, 2};
void __SetPartInfo_Back(_stMModel*, stMenuRK*, int, int, int) { YRBO_PENDING("__SetPartInfo_Back"); }
void __SetHandModel(stMenuRK*, int) { YRBO_PENDING("__SetHandModel"); }
int __ConnectObject(const MRMConnPart*, const MRMConnNode*, const float[4][4]) { YRBO_PENDING("__ConnectObject"); }
int __ConnectObjectBaseAnim(_stMModel*, const MRMConnNode*, const float[4][4]) {
  YRBO_PENDING("__ConnectObjectBaseAnim");
}
void mrm_node_matrix(float[4][4], const MRMConnNode*, const float[4][4]) { YRBO_PENDING("mrm_node_matrix"); }
int DF_M_RK_UpdateWepColor(stMenuRK*, const MENU_RK_COLOR_ST*, int) { YRBO_PENDING("DF_M_RK_UpdateWepColor"); }

// ---- the menu mech's trial read and part set-up, reached by the part editing ----
namespace {
PendingNames g_garage_trial_names{"__OneRK_ReadTmpPart", "__SetPartInfo"};
}  // namespace
// Without the model reads a trial read ends at once: the trial is shown and checked, nothing bound.
int __OneRK_ReadTmpPart(stMenuRK* mech) {
  pending_call("__OneRK_ReadTmpPart");
  if (!mech) return 1;
  mech->flags = uint8_t((mech->flags & ~M_RK_READING) | M_RK_TRIAL_SHOWN);
  mech->stepFn = nullptr;
  __OneRK_SetPartsTable(mech, mech->drawModel);
  mech->tmpResult = __CheckTmpEquipEnable(mech);
  DF_M_RK_CheckEquipFlag(mech, 1);
  return 1;
}
void __SetPartInfo(_stMModel*, stMenuRK*, int, int, int) { pending_call("__SetPartInfo"); }
