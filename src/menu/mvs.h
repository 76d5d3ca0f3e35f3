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

// ---- stage tables ----
constexpr int MVS_STAGES = 23;       // stage choices 0-22
constexpr int MVS_STAGE_RANDOM = 23;  // the stage choice "random"
constexpr int MVS_TIME_NO_LIMIT = 16;
constexpr int MVS_DEFAULT_PILOT = 5;  // the NPC table's pilot of a COM that takes another record
// Stage numbers of the choices (index 23 the random entry); mvsg_map_id is the same table.
extern const uint8_t mvss_map_id[24];
extern const uint8_t mvsg_map_id[24];
// The split-screen variant of each stage.
extern const uint8_t mvs_map_id_2div[32];
// Stages that allow no computer opponent.
extern const uint8_t mvs_noc_id[7];
// Stage choices a random pick may yield when COMs take part.
extern const uint8_t mvs_rand_map_id[17];
// The arena's stages and rank limits.
extern const uint8_t s_aMapTable[10];
extern const uint8_t s_aRankLimit[8];

// ---- lobby messages: 8 bytes, group, command, arguments ----
constexpr int MVS_MSG_BYTES = 8;
enum : uint8_t { MVS_GROUP_RULES = 1, MVS_GROUP_TEAMS = 2, MVS_GROUP_SETUP = 3, MVS_GROUP_WAIT = 4 };
enum : uint8_t {
  MVS_CMD_PROCEED = 1,
  MVS_CMD_LEFT = 2,
  MVS_CMD_START = 3,
  MVS_CMD_DATA = 5,
  MVS_CMD_CELL_OPEN = 6,
  MVS_CMD_CELL_OK = 7,
  MVS_CMD_REPLY = 8,
  MVS_CMD_RANK_TAKEN = 9,
  MVS_CMD_STAGE = 10,
  MVS_CMD_MINUTES = 11,
  MVS_CMD_TEAM_MODE = 12,
  MVS_CMD_LEADER_13 = 13,
  MVS_CMD_COMS = 14,
  MVS_CMD_TEAM_CHOICE = 15,
  MVS_CMD_LEADER_16 = 16,
  MVS_CMD_SLOT_FLAGS = 17,
  MVS_CMD_STATUS_CLEAR = 18,
  MVS_CMD_FAILED = 99,  // the sender has failed or stopped
};
// Slot bytes and slot flags.
enum : uint8_t { MVS_TEAM_MASK = 3, MVS_TEAM_LEADER = 0x10, MVS_SLOT_COMPUTER = 1, MVS_SLOT_SWITCHABLE = 2 };

// ---- the form into the next-sortie request ----
int DF_MVS_SetVSForm();
int DF_MVS_TransModelVSRK();
int DF_MVS_TransTextureVSRK();
int DF_MVS_InitTransVSRK();
int DF_MVS_SetMissionPartsImmediate(const void* source, int k);
// 1 when saved assembly `mech` of `player` has every part it needs.
int DF_MVS_CheckConpose(int player, int mech);
// Position of global slot k in this console's order, local players first.
int __MVS_GetAIIndex(int k);
// 1 when this console may act on the slot (a COM number unless humansOnly).
int __MVS_GetControlEnable(int slot, int humansOnly);
// Place of slot k among n slot bytes.
int __MVS_GetDirection(const uint8_t* bytes, int n, int k, int byTeam);
// Fills versus slot p from player p's records.
void mvsg_copy_start_rk(int p);
// Leader: draws the random stage (when the choice is random) into the form's stage and the
// battle seed. fromSetup: the mech set-up's draw over all 23 choices, else the rules screen's.
void DF_MVS_LeaderDrawStage(int frameCounter, int fromSetup);

// ---- the situation window the lobby's screens share ----
struct stMobj;
constexpr int MVSW_TEXTS = 8;
constexpr int MVSW_TEXT_BYTES = 16;
constexpr int MVSW_STRINGS = 5;  // three captions, the time and the end rule
constexpr int MVSW_HELP_UNCONFIRMED = 102342;
struct StMvsSituation {
  gptr<stMobj> window;
  gptr<stMobj> picture;
  gptr<stMobj> string[MVSW_STRINGS];
  gptr<stMobj> label;
  gptr<char> text[MVSW_TEXTS];
  uint8_t r40[88 - 0x40];
};
static_assert(sizeof(StMvsSituation) == 88);
// The text this console's player label shows (at most 15 characters) and the players it holds.
void DF_MVS_SituationLabel(char* out, int* localPlayers);
// Creates the record in *slot when empty (from the menu work area), the missing objects, writes
// the texts and fades it all in; fixes play_info.localPlayers.
void DF_MVS_SetSituationWindow(stMobj* owner, gptr<StMvsSituation>* slot);
void DF_MVS_SetSituationWindowFadeOut(StMvsSituation* record);
// Deletes the objects and empties the slot; an empty slot is ignored.
void DF_MVS_DeleteSituationWindow(gptr<StMvsSituation>* slot);
