// Memory of destroyed stage objects, shared by all players and carried by saves.
#pragma once

constexpr int DESTOBJ_MEM_BYTES = 512;

// Copies the memory into dest / out of src (DESTOBJ_MEM_BYTES each).
void DestObjMem_Save(void* dest);
void DestObjMem_Load(const void* src);

// Reads a mission's destroyed-object state at sortie start.
void DestObjMem_ReadMissionState(int stage, int state);
