/*
 * Loads the system data file and the effect data into static buffers and points the table globals
 * into them. DF_GAME_SystemDataRead does the whole sequence at boot, turning header offsets into
 * pointers through slot_pointer. The magic textures take a detour: they are uploaded to GS memory
 * and then stored back into s_magic_tex. The other readers reload single pieces later.
 */
#include "src/main/sysdata.h"

#include <cstring>
#include <initializer_list>

#include "lib/sdk/gs.h"
#include "runtime/log/log.h"
#include "src/gfx/draw.h"
#include "src/lib/cdvd.h"
#include "src/main/memm.h"
#include "src/main/nowload.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkjcon.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell.h"

alignas(64) uint8_t SystemData[SYSDATA_SYSTEM_SIZE];
alignas(64) uint8_t SpellBuffer[SYSDATA_SPELL_SIZE];
alignas(64) uint32_t MagicBuffer[SYSDATA_MAGIC_SIZE / 4];
alignas(64) uint8_t LitData[SYSDATA_LIT_SIZE];
alignas(64) uint8_t tfm_buffer[SYSDATA_TFM_SIZE];
alignas(64) uint8_t s_magic_tex[2 * SYSDATA_MAGIC_TEX_SIZE];

uint8_t* WeaponData = nullptr;
uint8_t* DoorData = nullptr;
uint8_t* LenstexTopp = nullptr;
uint8_t* NowloadMission = nullptr;
uint8_t* HitEffectData = nullptr;
uint8_t* FriendTab = nullptr;
uint8_t* MissionNameP = nullptr;
uint8_t* SpellData2 = nullptr;
int SpellData2Count = 0;
uint32_t* MagicData2 = nullptr;
uint8_t* MagicTexP = nullptr;
uint32_t DoorDataSize = 0;

namespace {
constexpr int PSMCT32 = 0;
constexpr int MAGIC_TEX_W = 64, MAGIC_TEX_H = 1024;
// Block addresses count 256 bytes. One 64 x 1024 image of 4-byte pixels is 0x40000 bytes or 0x400
// blocks, so the second image starts right after the first.
constexpr int MAGIC_TEX_BLOCK[2] = {0x2E40, 0x3240};
constexpr uint32_t SLOT_JCON = 0x20;

// Ties a header position to the global that receives its pointer. A new table needs only a new
// row, and SysData_Reset then clears it too.
struct Slot {
  uint32_t at;
  uint8_t** ptr;
};
const Slot k_slots[] = {
    {0x10, &WeaponData},     {0x30, &DoorData},      {0x40, &LenstexTopp}, {0x50, &NowloadMission},
    {0x60, &HitEffectData},  {0x70, &FriendTab},     {0x90, &MissionNameP},
};

// SystemData + the offset in header slot `at`; null (one line) when the slot or the offset lies
// outside the file that was read.
uint8_t* slot_pointer(uint32_t at, int file_size) {
  const uint32_t size = file_size > 0 ? static_cast<uint32_t>(file_size) : 0;
  // The 4-byte slot itself must fit: slot 0x90 needs a file of at least 0x94 bytes.
  if (at + 4 > size) {
    plat_log("sysdata: system data of %u bytes has no header slot %#x", size, at);
    return nullptr;
  }
  uint32_t off;
  std::memcpy(&off, SystemData + at, 4);
  // An offset equal to the size is refused too, so a returned pointer has at least one file byte
  // behind it.
  if (off >= size) {
    plat_log("sysdata: header slot %#x offset %#x lies outside the system data (%u bytes)", at, off, size);
    return nullptr;
  }
  return SystemData + off;
}

void read_magic_tmx() {
  // Both packs pass through the same read buffer, so each is handed to DF_ReadTMXPointer before
  // the next one is read.
  for (int file : {SYSDATA_FILE_MAGIC_TEX1, SYSDATA_FILE_MAGIC_TEX2})
    if (NL_ReadFit(file, g_pbufRead, MEMM_READ_SIZE, 1, "the read buffer", 0)) DF_ReadTMXPointer(g_pbufRead, 1, g_pbufRead + MEMM_READ_SIZE);
  for (int i = 0; i < 2; ++i)
    DF_StoreImage(s_magic_tex + i * SYSDATA_MAGIC_TEX_SIZE, MAGIC_TEX_BLOCK[i], PSMCT32, 0, 0, MAGIC_TEX_W,
                  MAGIC_TEX_H);
  MagicTexP = s_magic_tex;
}
}  // namespace

void SysData_Reset() {
  std::memset(SystemData, 0, sizeof SystemData);
  std::memset(SpellBuffer, 0, sizeof SpellBuffer);
  std::memset(MagicBuffer, 0, sizeof MagicBuffer);
  std::memset(LitData, 0, sizeof LitData);
  std::memset(tfm_buffer, 0, sizeof tfm_buffer);
  std::memset(s_magic_tex, 0, sizeof s_magic_tex);
  for (const Slot& s : k_slots) *s.ptr = nullptr;
  SpellData2 = nullptr;
  SpellData2Count = 0;
  MagicData2 = nullptr;
  MagicTexP = nullptr;
  DoorDataSize = 0;
}

int DF_GAME_SystemDataRead() {
  const int ok = NL_ReadFit(SYSDATA_FILE_SYSTEM, SystemData, sizeof SystemData, 1, "SystemData", 1);
  const int size = ok ? Cdvd_GetSizeByte(SYSDATA_FILE_SYSTEM) : 0;
  // Without the file every table pointer stays null rather than pointing at stale bytes.
  for (const Slot& s : k_slots) *s.ptr = ok ? slot_pointer(s.at, size) : nullptr;
  // Runs to the end of the file, not to the next table: a 0x8000-byte file with the doors at
  // 0x6000 gives 0x2000.
  DoorDataSize = DoorData ? uint32_t(size - (DoorData - SystemData)) : 0;
  // This slot has no global of its own. Map_JconData gets the pointer and the bytes left, or null
  // and 0.
  uint8_t* jcon = ok ? slot_pointer(SLOT_JCON, size) : nullptr;
  Map_JconData(jcon, jcon ? uint32_t(size - (jcon - SystemData)) : 0);
  FlushCache(0);

  const int spells = NL_ReadFit(SYSDATA_FILE_SPELL, SpellBuffer, sizeof SpellBuffer, 1, "SpellBuffer", 0);
  // Set even when the read failed, so SpellData2Count, not the pointer, tells whether there are
  // records.
  SpellData2 = SpellBuffer;
  // Whole records only: with 192-byte records, 1000 bytes give 5. The cap keeps the count within
  // the table.
  SpellData2Count = spells ? Cdvd_GetSizeByte(SYSDATA_FILE_SPELL) / SPELL_DATA_BYTES : 0;
  if (SpellData2Count > SPELL_DATA_MAX) SpellData2Count = SPELL_DATA_MAX;
  SysData_LoadMagicData(0);
  NL_ReadFit(SYSDATA_FILE_LIGHTS, LitData, sizeof LitData, 1, "LitData", 1);
  // Waits for running GS transfers to finish before the texture upload and read-back.
  sceGsSyncPath(0, 0);
  read_magic_tmx();
  return DF_MAGIC2_ReadTFM();
}

void SysData_ReadMagicTMX() { read_magic_tmx(); }

void* SysData_ReadMagicModel() {
  NL_ReadFit(SYSDATA_FILE_TFM, tfm_buffer, sizeof tfm_buffer, 1, "tfm_buffer", 1);
  return tfm_buffer;
}

void SysData_LoadMagicData(int r) {
  // Clearing first keeps the tail of a longer earlier set from surviving behind a shorter file. An
  // r other than 1 selects the full set.
  std::memset(MagicBuffer, 0, sizeof MagicBuffer);
  NL_ReadFit(r == 1 ? SYSDATA_FILE_MAGIC_REDUCED : SYSDATA_FILE_MAGIC, MagicBuffer, sizeof MagicBuffer, 1,
             "MagicBuffer", 0);
  MagicData2 = MagicBuffer;
}
