// The logical stage numbers and the dummy regions of the loaded stage.
#include <cstring>

#include "runtime/log/log.h"
#include "src/lib/file.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"

alignas(16) uint8_t s_tblMapLtR[STAGEINFO_ROWS][8];

namespace {
constexpr size_t READ_BUFFER = 2048;
alignas(64) uint8_t s_readBuffer[READ_BUFFER];
}  // namespace

int StageInfo_Init() {
  std::memset(s_readBuffer, 0, sizeof s_readBuffer);
  const int real = File_GetRealSize(STAGEINFO_FILE);
  if (real >= 0 && size_t(real) < sizeof s_tblMapLtR) {
    plat_log("stage: stage table file %d holds %d bytes, not %zu: table kept", STAGEINFO_FILE, real,
             sizeof s_tblMapLtR);
    return 0;
  }
  if (!File_ReadFit(STAGEINFO_FILE, s_readBuffer, sizeof s_readBuffer, 1)) {
    plat_log("stage: stage table file %d not read: table kept", STAGEINFO_FILE);
    return 0;
  }
  std::memcpy(s_tblMapLtR, s_readBuffer, sizeof s_tblMapLtR);
  return 1;
}

int StageInfo_RealToLogicalStageNo(int real) {
  for (int row = 0; row < STAGEINFO_ROWS; ++row)
    for (uint8_t n : s_tblMapLtR[row])
      if (n == real) return row + 1;
  return 0;
}
