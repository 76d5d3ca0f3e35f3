// Stand-ins of the stage world not built yet.
#include "pending/pending.h"
#include "src/stage/stage.h"

// ---- what the screen effects read: no diffusion point ----
// Where the stage array keeps its diffusion flag and the point it aims at is not laid out yet.
namespace {
const float g_origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
}  // namespace
int Stage_GetDiffusionFlag() { return 0; }
const float* Stage_GetSysInfoPoint() { return g_origin; }

// ---- the mech sub-record's script-kept counter: what a test sets ----
namespace {
PendingNames g_mech_subinfo_names{"RkSubInfo_GetScriptCounter"};
}  // namespace
int RkSubInfo_GetScriptCounter() {
  pending_call("RkSubInfo_GetScriptCounter");
  return int(pending_answer("RkSubInfo_GetScriptCounter", 0));
}
