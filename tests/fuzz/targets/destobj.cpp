// Mission-state files as the mission start applies them to the memory of destroyed objects: the
// stage table maps real stage 7 to a logical stage, then the input (mission-state file 501)
// applied twice (its toggles undo each other) and the memory read back.
#include <cstring>
#include <string>

#include "src/stage/destobj.h"
#include "src/stage/stginfo.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(destobj) {
  std::string table(size_t(STAGEINFO_ROWS) * 8, '\0');
  table[8 * 2] = 7;  // real stage 7 is logical stage 3
  if (!fuzz_disc_files({{STAGEINFO_FILE, table},
                        {DESTOBJ_MISSION_FILE + 1, std::string(reinterpret_cast<const char*>(data), size)}}))
    return 0;
  StageInfo_Init();
  DestObjMem_Init();
  DestObjMem_ReadMissionState(7, 1);
  DestObjMem_ReadMissionState(7, 0x101);
  for (int object = 0; object <= DESTOBJ_OBJECTS + 1; ++object) (void)DestObjMem_GetDestObjCnt(3, object);
  return 0;
}
