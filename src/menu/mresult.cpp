/*
 * Keeps the battle result flag and pointer slots in file-level storage, so everything here works
 * on one shared set. Slots can be written by index or appended in order, and both ways fill the
 * same array.
 */
#include "src/menu/mresult.h"

#include <cstring>

#include "runtime/log/log.h"
#include "src/menu/mdata.h"
#include "src/menu/menu.h"

stMResultBridge s_stMResultBridge;
gptr<void> s_aBridgeData[MRESULT_SLOTS];
int32_t s_nBridgeAppend;
alignas(16) uint8_t s_stResultMng[64];
gptr<void> s_pResultDataHead;

int MResultBridge_Init() {
  s_nBridgeAppend = 0;
  return 0;
}

uint8_t MResultBridge_GetFlag() { return s_stMResultBridge.flag; }

void MResultBridge_SetFlag(uint8_t bits, uint8_t clear) {
  if (clear == 0) s_stMResultBridge.flag = uint8_t(s_stMResultBridge.flag | bits);
  else s_stMResultBridge.flag = uint8_t(s_stMResultBridge.flag & ~bits);
}

gptr<void>* MResultBridge_GetDataBuff() { return s_aBridgeData; }

void* MResultBridge_GetAtData(int slot) {
  if (slot < 0 || slot >= MRESULT_SLOTS) return nullptr;
  return s_aBridgeData[slot].get();
}

void MResultBridge_SetAtData(int slot, void* data) {
  if (slot < 0 || slot >= MRESULT_SLOTS) return;
  s_aBridgeData[slot] = data;
}

void MResultBridge_AddData(void* data) {
  if (s_nBridgeAppend < 0 || s_nBridgeAppend >= MRESULT_SLOTS) {
    plat_log("mresult: bridge full (%d slots); entry 0x%x not added", MRESULT_SLOTS, gaddr(data));
    return;
  }
  // Writing by index does not move the append position, so an append can overwrite such a slot.
  s_aBridgeData[s_nBridgeAppend++] = data;
}

int MResultMng_Init() {
  // Clearing comes first, since the two words then land at offsets 4 and 8 inside the cleared 56
  // bytes.
  std::memset(s_stResultMng, 0, 56);
  const int32_t words[2] = {48, 98};
  std::memcpy(s_stResultMng + 4, words, sizeof words);
  s_pResultDataHead = DF_MDATA_GetData(MenuMng.menuData.get(), 11);
  return 0;
}
