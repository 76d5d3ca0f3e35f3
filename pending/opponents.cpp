// Stand-ins of the opponents not built yet.
#include "src/com/com.h"
#include "src/lib/calc.h"
#include "src/lib/dfvu0.h"

// The XZY angles as the matrix decomposition gives them, approached at the rate.
void Matrix2AngleXZY_Approach(float* ang, const float m[4][4], float rate) {
  float r[4];
  DF_GetSRTXZY(m, nullptr, r, nullptr);
  for (int i = 0; i < 3; ++i) ang[i] = rate <= 1.0f ? r[i] : add_angf(ang[i], sub_angf(r[i], ang[i]) / rate);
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
