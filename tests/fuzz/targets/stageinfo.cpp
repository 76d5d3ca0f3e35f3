// The stage table (the logical number of every real stage) as the boot reads it, then every real
// stage number looked up as the sortie and the saves do.
#include "src/stage/stginfo.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(stageinfo) {
  if (!fuzz_disc_file(STAGEINFO_FILE, data, size)) return 0;
  StageInfo_Init();
  for (int real = -1; real <= 256; ++real) (void)StageInfo_RealToLogicalStageNo(real);
  return 0;
}
