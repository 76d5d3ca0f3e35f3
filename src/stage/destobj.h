// Memory of destroyed stage objects, shared by all players and carried by saves: one byte per
// (logical stage, object number), 0 standing, non-zero destroyed.
#pragma once
#include <cstdint>

constexpr int DESTOBJ_MEM_BYTES = 512;
constexpr int DESTOBJ_OBJECTS = 64;
constexpr int DESTOBJ_STAGES = DESTOBJ_MEM_BYTES / DESTOBJ_OBJECTS;  // the stages the block has room for
constexpr int DESTOBJ_MAX_STAGE = 100;
constexpr int DESTOBJ_MISSION_FILE = 500;  // mission-state file n is 500 + n

extern uint8_t s_dmem[DESTOBJ_MEM_BYTES];

// Clears the memory (at boot). 1.
int DestObjMem_Init();
// Copies the memory into dest / out of src (DESTOBJ_MEM_BYTES each).
void DestObjMem_Save(void* dest);
void DestObjMem_Load(const void* src);
// The stored byte of object 1..64 of logical stage 1..100; 0 out of range.
int DestObjMem_GetDestObjCnt(int stage, int object);
// Stores the low byte of value; nothing out of range.
void DestObjMem_MemoryDestObj(int stage, int object, int value);
// Applies mission-state file 500 + n to the logical stage of a real stage number: 1, or 0 when
// the file could not be read.
int DestObjMem_ReadMissionState(int stage, int n);
