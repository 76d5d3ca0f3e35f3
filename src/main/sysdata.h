// System data: the system data file and the effect data that stay in memory for the whole run.
#pragma once
#include <cstdint>

// Sizes of the resident buffers. The real disc's file sizes are not known here for the ones
// marked "chosen": those are generous choices, and a file that does not fit is refused with a
// line that says so.
constexpr uint32_t SYSDATA_SYSTEM_SIZE = 0x100000;   // chosen: SystemData, game file 26
constexpr uint32_t SYSDATA_SPELL_SIZE = 73728;       // SpellBuffer, game file 5: 384 records
constexpr uint32_t SYSDATA_MAGIC_SIZE = 0xA000 * 4;  // MagicBuffer, game file 4 or 23
constexpr uint32_t SYSDATA_LIT_SIZE = 0x40000;       // chosen: LitData, game file 15
constexpr uint32_t SYSDATA_TFM_SIZE = 0x100000;      // chosen: tfm_buffer, game file 13
constexpr uint32_t SYSDATA_NL_TYPE2_SIZE = 0x40000;  // chosen: second now-loading buffer, file 31
constexpr uint32_t SYSDATA_MAGIC_TEX_SIZE = 0x40000;  // one 64 x 1024 32-bit image

constexpr int SYSDATA_FILE_SYSTEM = 26;
constexpr int SYSDATA_FILE_SPELL = 5;
constexpr int SYSDATA_FILE_MAGIC = 4;
constexpr int SYSDATA_FILE_MAGIC_REDUCED = 23;
constexpr int SYSDATA_FILE_LIGHTS = 15;
constexpr int SYSDATA_FILE_TFM = 13;
constexpr int SYSDATA_FILE_MAGIC_TEX1 = 17;
constexpr int SYSDATA_FILE_MAGIC_TEX2 = 1;

extern uint8_t SystemData[SYSDATA_SYSTEM_SIZE];
extern uint8_t SpellBuffer[SYSDATA_SPELL_SIZE];
extern uint32_t MagicBuffer[SYSDATA_MAGIC_SIZE / 4];
extern uint8_t LitData[SYSDATA_LIT_SIZE];
extern uint8_t tfm_buffer[SYSDATA_TFM_SIZE];
extern uint8_t s_magic_tex[2 * SYSDATA_MAGIC_TEX_SIZE];

// Pointers into SystemData from its header table (null when the slot's offset is not in the file).
extern uint8_t* WeaponData;
extern uint8_t* DoorData;
extern uint8_t* LenstexTopp;
extern uint8_t* NowloadMission;
extern uint8_t* HitEffectData;
extern uint8_t* FriendTab;
extern uint8_t* MissionNameP;
extern uint8_t* SpellData2;
// Projectile definitions file 5 brought (its size / 192; 0 when it was not read).
extern int SpellData2Count;
extern uint32_t* MagicData2;
extern uint8_t* MagicTexP;
// Bytes from DoorData to the end of the system data file (0 without a door table).
extern uint32_t DoorDataSize;

// Boot-time read of the system data and effect data; the result of DF_MAGIC2_ReadTFM.
int DF_GAME_SystemDataRead();
// Reads the effect texture packs again and refreshes s_magic_tex.
void SysData_ReadMagicTMX();
// Game file 13 whole into tfm_buffer; returns tfm_buffer.
void* SysData_ReadMagicModel();
// Zeroes MagicBuffer and reads game file 23 (r = 1, the reduced set) or 4 into it.
void SysData_LoadMagicData(int r);

// Buffers zeroed and pointers cleared (tests).
void SysData_Reset();
