// The versus battle form: the settings the versus lobby fills (play_info) and one record per
// versus mech (vs_rk_info).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/main/playerinfo.h"

struct StPlayInfo {
  uint8_t state;  // 0 open, 1 complete, 255 abandoned
  uint8_t skipTransfer;
  uint8_t b02;
  uint8_t r03;
  uint8_t b04;
  uint8_t returnRequest;
  uint8_t slotMask;
  uint8_t split;
  uint8_t stageChoice;  // 0-22, 23 random
  int8_t players;
  int8_t localPlayers;
  int8_t coms;
  int8_t minutes;  // 1-15, 16 no limit
  uint8_t teamMode;
  uint8_t leaderCmd[2];
  uint8_t slotByte[4];  // bits 0-1 team, bit 4 leader
  uint8_t packedSlot[4];
  int8_t consoles;
  int8_t consoleIndex;
  uint8_t b1A;
  uint8_t liveMonitor;
  uint8_t dataFollows[4];
  uint8_t setupStatus[4];
  uint8_t comPilot[4];
  uint8_t slotFlags[4];  // bit 0 computer-controlled, bit 1 switchable
  uint8_t stage;
  uint8_t humanComs;
  uint8_t otherRecordComs;
  uint8_t seed;
  uint8_t linkFailure;
  int8_t linkKind;
  uint8_t lobbyState;
  uint8_t setupConfirmed;
  uint8_t r34[0x40 - 0x34];
};
static_assert(sizeof(StPlayInfo) == 64);
static_assert(offsetof(StPlayInfo, slotByte) == 0x10 && offsetof(StPlayInfo, consoles) == 0x18);
static_assert(offsetof(StPlayInfo, comPilot) == 0x24 && offsetof(StPlayInfo, stage) == 0x2C);
static_assert(offsetof(StPlayInfo, setupConfirmed) == 0x33);

struct StVsRkInfo {
  StAssemblyInfo assembly;
  uint8_t r120[0x240 - 0x120];
  uint8_t rkOpt[64];  // the mech option record
  uint8_t r280[0x2C0 - 0x280];
  char name[48];  // the human player's name
  char comName[48];
  uint8_t r320[0x350 - 0x320];
  gptr<uint8_t> smallEmblem;  // 5,152 bytes
  uint8_t r354[4];
  uint16_t wins;
  uint16_t losses;
  uint8_t r35C[3];
  uint8_t comPilot;  // a COM taken from another mech record (100 and up)
  uint8_t r360[4];
};
static_assert(sizeof(StVsRkInfo) == 868);
static_assert(offsetof(StVsRkInfo, rkOpt) == 0x240 && offsetof(StVsRkInfo, name) == 0x2C0);
static_assert(offsetof(StVsRkInfo, smallEmblem) == 0x350 && offsetof(StVsRkInfo, wins) == 0x358);
static_assert(offsetof(StVsRkInfo, comPilot) == 0x35F);

extern StPlayInfo play_info;
extern StVsRkInfo vs_rk_info[4];
