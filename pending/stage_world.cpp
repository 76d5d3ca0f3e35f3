// Stand-ins of the stage world not built yet.
#include <cstring>

#include "pending/pending.h"
#include "src/event/evmng.h"
#include "src/main/sortie.h"
#include "src/stage/destobj.h"

namespace {
PendingNames g_stage_names{"DestObjMem_Save", "DestObjMem_Load", "EVMNG_SetMissionResultData"};
uint8_t g_destobj[DESTOBJ_MEM_BYTES];
}  // namespace

// The destroyed-object memory is only a block carried into and out of saves.
void DestObjMem_Save(void* dest) {
  pending_call("DestObjMem_Save");
  std::memcpy(dest, g_destobj, sizeof g_destobj);
}
void DestObjMem_Load(const void* src) {
  pending_call("DestObjMem_Load");
  std::memcpy(g_destobj, src, sizeof g_destobj);
}

// No event manager: the figures a test scripted, else 0.
void EVMNG_SetMissionResultData(StMissionResult* result) {
  pending_call("EVMNG_SetMissionResultData");
  result->enemiesDestroyed = int32_t(pending_answer("EVMNG.enemiesDestroyed", 0));
  result->destroyedPercent = int32_t(pending_answer("EVMNG.destroyedPercent", 0));
  result->timeSeconds = int32_t(pending_answer("EVMNG.timeSeconds", 0));
  result->changeStage = int32_t(pending_answer("EVMNG.changeStage", 0));
}

// ---- start-up of the game's main ----
#include "src/stage/stginfo.h"

namespace {
PendingNames g_stage_boot_names{"StageInfo_Init", "DestObjMem_Init", "DF_EVENT_EvStageWkInit"};
}  // namespace
uint8_t StgInfo[STGINFO_BYTES];
void StageInfo_Init() { pending_call("StageInfo_Init"); }
void DestObjMem_Init() {
  pending_call("DestObjMem_Init");
  std::memset(g_destobj, 0, sizeof g_destobj);
}
void DF_EVENT_EvStageWkInit() { pending_call("DF_EVENT_EvStageWkInit"); }
