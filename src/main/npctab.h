// The NPC table of the computer-controlled mechs beside the players, and the mission computer
// mechs: each read from a mission computer file that holds its assembly and its pilot logic.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int NPC_ENTRIES = 100;
constexpr int NPC_PILOTS = 100;       // pilot numbers 0-99
constexpr int NPC_MECH_ID_LAST = 4;
constexpr int NPC_LOCATIONS = 32;
constexpr int NPC_FRIEND_ID_BASE = 49;  // a friend id is the pilot number + 49

struct StNpcEntry {
  int16_t frndId;
  uint8_t mechId;
  int8_t locId;
  uint8_t mechType;  // always 0
  uint8_t force;
  uint8_t r06[10];
};
static_assert(sizeof(StNpcEntry) == 16);

struct StNpcInfo {
  int32_t num;     // entries
  int32_t rkNum;   // entries added without the forced flag
  int32_t chrNum;  // never raised here
  int16_t tbpValue;
  int16_t tbpOfs;
  StNpcEntry entry[NPC_ENTRIES];
};
static_assert(sizeof(StNpcInfo) == 1616 && offsetof(StNpcInfo, entry) == 16);

extern StNpcInfo npcInfo;

void DF_NPCTAB_Reset();
// 0; -1 table full, -2 pilot out of range, -3 mech id above 4, -4 location 32 or more (in that order).
int DF_NPCTAB_Add(int pilot, int mechId, int location, int force);
// The entry's field, or -1 for an index outside the entries.
int DF_NPCTAB_GetFrndID(int i);
int DF_NPCTAB_GetMechId(int i);
int DF_NPCTAB_GetLocID(int i);
int DF_NPCTAB_GetMechType(int i);
int DF_NPCTAB_IsForce(int i);
int DF_NPCTAB_GetFrndNum();
int DF_NPCTAB_GetRKNum();
int DF_NPCTAB_GetChrNum();
void DF_NPCTAB_SetTBPOfs(int value, int ofs);

// The mission computer file: the assembly record, then the pilot logic record.
constexpr int MISSION_COM_FILE_BASE = 4250;
constexpr int MISSION_COM_ASM_BYTES = 288;
constexpr int MISSION_COM_OPTION_AT = 240;  // the assembly's word that goes to the option record
constexpr int MISSION_COM_LOGIC_BYTES = 10240;
constexpr int MISSION_COM_FILE_BYTES = MISSION_COM_ASM_BYTES + MISSION_COM_LOGIC_BYTES;
// The files a generated opponent is drawn from.
constexpr int AUTOMAKE_COM_FILES[3] = {6, 20, 43};

// Reads computer file 4250 + n for mech `mech` into computer slot `slot` and loads the mech:
// 0, or -1 when the file or the mech cannot be read or the slot or mech is out of range.
int DF_LOOP_ReadMissionComRK(int mech, int slot, int n);
// The same for a generated opponent on one of three computer files.
int LOOP_ReadAutoMakeComRK(int mech, int slot);

void DF_NPC_SetupChr();
void DF_NPC_ReadFrndComData();
// Friend mechs are not read here: -100.
int DF_NPC_ReadFrndRK();
