// Aiming joints of the arms: per-mech joint controls, the recoil reactions of the body objects,
// and the joint data of the system data file.
#pragma once
#include <cstdint>

#include "src/rk/rkctrl.h"

// A joint list of the joint data: count entries of 64 bytes.
struct RkJconListSt {
  int32_t count;
  gptr<uint8_t> entries;
};
constexpr int RKJCON_ENTRY_BYTES = 64;
// Joint data block: relocation flag at byte 4, entry count at 8, 8-byte entries from byte 20.
constexpr uint32_t RKJCON_FLAG_AT = 4, RKJCON_COUNT_AT = 8, RKJCON_TABLE_AT = 20, RKJCON_TABLE_ENTRY = 8;

extern uint8_t* JconFileHeadp;
// The installed joint data's size in bytes (0 while none is installed).
extern uint32_t JconFileBytes;

void rkjcon_Init(_rk_jointctrl* jc);
void rkjcon_SetControl(_rk_jointctrl* jc, void* arg, RkJconProc* proc);
void rkjcon_JointControl(RkPlayerSt* mech, _rk_jointctrl* jc);
// Objects whose animation group shares a bit with mask go back to their motion, blending to value.
void rkjcon_ResetReaction(RkPlayerSt* mech, uint32_t mask, int value);
// Turns the list's joints toward target (vec4); true when no reaction of the list still runs.
bool rkjcon_Play(RkPlayerSt* mech, const float* target, const RkJconListSt* list);
// Installs the joint data (bytes: what the file holds from block on). A block whose table does
// not fit, or whose offsets point outside it, is not installed.
void Map_JconData(void* block, uint32_t bytes);
