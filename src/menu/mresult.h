// Result bridge and result manager: a flag byte and 64 slots that hand battle results across a
// menu restart, and the result manager record the menu data loader prepares.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr int MRESULT_SLOTS = 64;

struct stMResultBridge {
  uint8_t flag;
  uint8_t pad[15];
};
static_assert(sizeof(stMResultBridge) == 16);

extern stMResultBridge s_stMResultBridge;
extern gptr<void> s_aBridgeData[MRESULT_SLOTS];
extern int32_t s_nBridgeAppend;
extern uint8_t s_stResultMng[64];
extern gptr<void> s_pResultDataHead;

// Append index := 0 (answers 0); the flag and the slots stay.
int MResultBridge_Init();
uint8_t MResultBridge_GetFlag();
// clear 0: the bits are set, otherwise cleared.
void MResultBridge_SetFlag(uint8_t bits, uint8_t clear);
gptr<void>* MResultBridge_GetDataBuff();
// Slots outside 0-63 read null and take nothing.
void* MResultBridge_GetAtData(int slot);
void MResultBridge_SetAtData(int slot, void* data);
// Appends after the last; past 64 entries nothing is added (one line).
void MResultBridge_AddData(void* data);
int MResultMng_Init();
