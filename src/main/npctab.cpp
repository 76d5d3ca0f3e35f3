/*
 * Keeps a table of computer-controlled mechs and loads mission computer mechs from numbered files.
 * The two parts share no data: the table is filled by DF_NPCTAB_Add and read back by index, while
 * the loaders go through read_com. That path reads a file into the shared read buffer, copies its
 * records to the computer slot and the sortie, and then loads the mech, so the buffer's earlier
 * contents are lost.
 */
#include "src/main/npctab.h"

#include <cstring>

#include "lib/libc/libc.h"
#include "runtime/log/log.h"
#include "src/com/com.h"
#include "src/lib/cdvd.h"
#include "src/main/memm.h"
#include "src/main/nowload.h"
#include "src/main/sortie.h"
#include "src/menu/comdata.h"
#include "src/rk/rkboot.h"

StNpcInfo npcInfo;

namespace {
const StNpcEntry* entry(int i) { return i >= 0 && i < npcInfo.num ? &npcInfo.entry[i] : nullptr; }

// Reads computer file 4250 + n into the read buffer, puts `assembly` (when given) in place of its
// assembly, fills the computer slot and the mech's sortie records, and loads the mech.
int read_com(int mech, int slot, int n, const StAssemblyInfo* assembly) {
  // ComData and ComWare hold four computer slots; the mech's part buffer is g_pbufRk[mech + 1].
  if (slot < 0 || slot >= COM_SLOTS || mech < 0 || mech + 1 >= RK_SLOTS) {
    plat_log("npctab: computer mech %d in computer slot %d is out of range", mech, slot);
    return -1;
  }
  const int file = MISSION_COM_FILE_BASE + n;
  if (n < 0 || n > 0x7FFFFFFF - MISSION_COM_FILE_BASE ||
      !NL_ReadFit(file, g_pbufRead, MEMM_READ_SIZE, 0, "the read buffer", 0))
    return -1;
  const int size = Cdvd_GetSizeByte(file);
  if (size < MISSION_COM_FILE_BYTES) {
    // A damaged file: the records would be copied from bytes that were never read.
    plat_log("npctab: computer mech file %d has %d bytes, %d needed", file, size, MISSION_COM_FILE_BYTES);
    return -1;
  }
  uint8_t* data = g_pbufRead;
  // The replacement goes into the buffer before any copy is made, so the computer slot, the sortie
  // assembly and the option word all come from the same assembly.
  if (assembly) std::memcpy(data, assembly, MISSION_COM_ASM_BYTES);
  std::memcpy(ComData[slot], data + MISSION_COM_ASM_BYTES, MISSION_COM_LOGIC_BYTES);
  std::memcpy(&ComWare[slot], data, MISSION_COM_ASM_BYTES);
  if (StAssemblyInfo* a = Sortie_GetRkAssembly(mech)) std::memcpy(a, data, MISSION_COM_ASM_BYTES);
  // Offset 240 lies inside the 288-byte assembly. Four bytes are copied and the rest of the option
  // record keeps its contents.
  if (RkOpt* o = Sortie_GetRkOption(mech)) std::memcpy(o, data + MISSION_COM_OPTION_AT, 4);
  return RkLoader_LoadAndSetup(g_pbufRk[mech + 1], mech, n, 1) ? 0 : -1;
}
}  // namespace

void DF_NPCTAB_Reset() { std::memset(static_cast<void*>(&npcInfo), 0, sizeof npcInfo); }

int DF_NPCTAB_Add(int pilot, int mechId, int location, int force) {
  if (npcInfo.num >= NPC_ENTRIES) return -1;
  if (pilot < 0 || pilot >= NPC_PILOTS) return -2;
  if (mechId < 0 || mechId > NPC_MECH_ID_LAST) return -3;
  if (location < 0 || location >= NPC_LOCATIONS) return -4;
  // The entry is claimed after all checks have passed, so a refused call leaves the table and its
  // counts unchanged.
  StNpcEntry& e = npcInfo.entry[npcInfo.num++];
  std::memset(static_cast<void*>(&e), 0, sizeof e);
  // Pilot 99 becomes 148, which is why this id needs more than a signed byte.
  e.frndId = int16_t(pilot + NPC_FRIEND_ID_BASE);
  e.mechId = uint8_t(mechId);
  e.locId = int8_t(location);
  e.mechType = 0;
  e.force = uint8_t(force);
  // Tests the stored byte, not the argument, so the count agrees with what DF_NPCTAB_IsForce
  // reports; a force of 256 is stored as 0 and counted.
  if (!e.force) ++npcInfo.rkNum;
  return 0;
}

int DF_NPCTAB_GetFrndID(int i) { return entry(i) ? entry(i)->frndId : -1; }
int DF_NPCTAB_GetMechId(int i) { return entry(i) ? int8_t(entry(i)->mechId) : -1; }
int DF_NPCTAB_GetLocID(int i) { return entry(i) ? entry(i)->locId : -1; }
int DF_NPCTAB_GetMechType(int i) { return entry(i) ? int8_t(entry(i)->mechType) : -1; }
int DF_NPCTAB_IsForce(int i) { return entry(i) ? int8_t(entry(i)->force) : -1; }
int DF_NPCTAB_GetFrndNum() { return npcInfo.num; }
int DF_NPCTAB_GetRKNum() { return npcInfo.rkNum; }
int DF_NPCTAB_GetChrNum() { return npcInfo.chrNum; }

void DF_NPCTAB_SetTBPOfs(int value, int ofs) {
  npcInfo.tbpValue = int16_t(value);
  npcInfo.tbpOfs = int16_t(ofs);
}

int DF_LOOP_ReadMissionComRK(int mech, int slot, int n) {
  // For a generated opponent n is ignored and the file is drawn at random instead.
  if (mech == 1 && g_nextstage.generatedOpponent) return LOOP_ReadAutoMakeComRK(1, slot);
  return read_com(mech, slot, n, nullptr);
}

int LOOP_ReadAutoMakeComRK(int mech, int slot) {
  // The unsigned cast keeps the index within 0 to 2. The choices lead to files 4256, 4270 and
  // 4293, which supply the pilot logic while the assembly comes from g_nextstage.
  const int n = AUTOMAKE_COM_FILES[unsigned(ps2_rand()) % 3];
  return read_com(mech, slot, n, &g_nextstage.assembly[0]);
}

void DF_NPC_SetupChr() {}
void DF_NPC_ReadFrndComData() {}
int DF_NPC_ReadFrndRK() { return -100; }
