/*
 * Keeps one byte per stage object in a flat block that can be copied out and back whole. Reads and
 * writes of single marks go through slot, which turns stage and object numbers into an address or
 * null. Mission-state files are applied through the same two accessors, so their range rules hold
 * there too.
 */
#include "src/stage/destobj.h"

#include <cstring>

#include "runtime/log/log.h"
#include "src/lib/file.h"
#include "src/stage/stginfo.h"

uint8_t s_dmem[DESTOBJ_MEM_BYTES];

namespace {

constexpr int MISSION_STATE_BYTES = 64;
constexpr int MAX_MISSION_STAGE = 99;
alignas(64) uint8_t s_readBuffer[2048];
bool s_noRoomSaid;

// The byte of (stage, object), or null. Stages the block has no room for are told once a run.
uint8_t* slot(int stage, int object) {
  if (stage < 1 || stage > DESTOBJ_MAX_STAGE || object < 1 || object > DESTOBJ_OBJECTS) return nullptr;
  // 512 bytes at 64 per stage hold stages 1 to 8; 9 to 100 are valid numbers without storage.
  if (stage > DESTOBJ_STAGES) {
    if (!s_noRoomSaid) {
      plat_log("destobj: logical stage %d has no room in the destroyed-object memory: its marks are not kept",
               stage);
      s_noRoomSaid = true;
    }
    return nullptr;
  }
  // Both numbers count from 1: stage 2, object 3 is byte 66.
  return &s_dmem[(stage - 1) * DESTOBJ_OBJECTS + (object - 1)];
}

}  // namespace

int DestObjMem_Init() {
  std::memset(s_dmem, 0, sizeof s_dmem);
  s_noRoomSaid = false;
  return 1;
}

void DestObjMem_Save(void* dest) { std::memcpy(dest, s_dmem, sizeof s_dmem); }
void DestObjMem_Load(const void* src) { std::memcpy(s_dmem, src, sizeof s_dmem); }

int DestObjMem_GetDestObjCnt(int stage, int object) {
  const uint8_t* p = slot(stage, object);
  return p ? *p : 0;
}

void DestObjMem_MemoryDestObj(int stage, int object, int value) {
  if (uint8_t* p = slot(stage, object)) *p = static_cast<uint8_t>(value);
}

int DestObjMem_ReadMissionState(int stage, int n) {
  const int s = StageInfo_RealToLogicalStageNo(stage);
  // Only the low byte counts: 0x105 reads file 505. Number 0 means no file and is a success.
  const int number = n & 0xFF;
  if (number == 0 || s < 1 || s > MAX_MISSION_STAGE) return 1;
  const int file = DESTOBJ_MISSION_FILE + number;
  if (!File_IsExist(file)) return 1;
  // A damaged (short) file changes nothing, as a failed read does.
  if (File_GetRealSize(file) < MISSION_STATE_BYTES || !File_ReadFit(file, s_readBuffer, sizeof s_readBuffer, 1))
    return 0;
  for (int i = 0; i < MISSION_STATE_BYTES; ++i) {
    const int object = i + 1;
    switch (s_readBuffer[i]) {
      case 1:
        DestObjMem_MemoryDestObj(s, object, 0);
        break;
      case 2:
        DestObjMem_MemoryDestObj(s, object, 1);
        break;
      case 3:
        // Flips the mark; any non-zero byte counts as destroyed and becomes 0.
        DestObjMem_MemoryDestObj(s, object, DestObjMem_GetDestObjCnt(s, object) == 0 ? 1 : 0);
        break;
      default:
        break;
    }
  }
  return 1;
}
