// The joint-control tables and the skill tables of the enemies.
#include "src/enemy/edata.h"

#include <cstring>

#include "runtime/log/log.h"
#include "src/lib/cdvd.h"
#include "src/lib/file.h"
#include "src/main/memm.h"

// Loads the joint-control tables into one allocated copy and answers lookups in them and in two
// fixed skill tables. Edata_ReadJconData turns the directory at the start of the copy from file
// offsets into pointers and publishes it only when every row is done. Until then DFene_GetJConTab
// returns null.
gptr<JConTabSt> s_pJConTab = nullptr;
int32_t s_JConTabNum = 0;

const uint8_t s_FakeFreqTable[16][3] = {
    {100, 100, 100}, {100, 90, 90}, {100, 90, 80}, {100, 90, 70}, {100, 80, 80}, {100, 80, 70},
    {100, 80, 60},   {100, 75, 75}, {100, 75, 50}, {100, 70, 70}, {100, 70, 60}, {100, 70, 50},
    {100, 60, 60},   {100, 60, 50}, {100, 60, 40}, {100, 50, 50},
};
// Row 13 ends in 50: the game's table has it so.
const uint8_t s_FakePrecTable[16][3] = {
    {0, 0, 0},       {0, 50, 50},     {0, 50, 75},     {50, 50, 50},    {50, 75, 75},    {50, 75, 100},
    {75, 75, 75},    {75, 100, 100},  {75, 100, 125},  {100, 100, 100}, {100, 125, 125}, {100, 125, 150},
    {125, 125, 125}, {125, 150, 50},  {175, 200, 225}, {200, 225, 250},
};

namespace {
int column(int difficulty) { return difficulty < 0 ? 0 : difficulty > 2 ? 2 : difficulty; }
}  // namespace

// Skill 0x53 at difficulty 1 reads row 3 for the frequency, 90, and row 5 for the precision, 75.
int EneLgic_GetFakeFreq(int skill, int difficulty) { return s_FakeFreqTable[skill & 15][column(difficulty)]; }
int EneLgic_GetFakePrec(int skill, int difficulty) { return s_FakePrecTable[(skill >> 4) & 15][column(difficulty)]; }

int Edata_ReadJconData() {
  // Cleared first, so a failed read leaves no tables instead of the old ones.
  s_JConTabNum = 0;
  s_pJConTab = nullptr;
  if (Cdvd_GetSize2048(EDATA_JCON_FILE) <= 0) return 0;
  const int real = Cdvd_GetSizeByte(EDATA_JCON_FILE);
  if (!g_pbufRead || real < int(sizeof(JConFileHeadSt)) ||
      !File_ReadFit(EDATA_JCON_FILE, g_pbufRead, MEMM_READ_SIZE, 1)) {
    plat_log("enemy: joint-control file %d not read: no tables", EDATA_JCON_FILE);
    return 0;
  }
  JConFileHeadSt head;
  std::memcpy(&head, g_pbufRead, sizeof head);
  // The copy holds what was read, never more than the file says it holds.
  uint32_t total = head.size;
  if (total > uint32_t(real)) {
    plat_log("enemy: joint-control file says %u bytes, holds %d: the copy is cut", total, real);
    total = uint32_t(real);
  }
  if (total <= sizeof head) return 1;
  const uint32_t bytes = total - sizeof head;
  auto* copy = static_cast<uint8_t*>(Memm_Alloc(1, int(bytes), 16));
  if (!copy) return 0;
  std::memcpy(copy, g_pbufRead + sizeof head, bytes);
  uint32_t n = head.tables;
  // The product is taken in 64 bits because a large table count would wrap in 32. With 20 bytes
  // after the head, 2 directory rows of 8 fit.
  if (uint64_t(n) * sizeof(JConDirSt) > bytes) {
    plat_log("enemy: joint-control directory of %u tables does not fit the file", n);
    n = bytes / sizeof(JConDirSt);
  }
  auto* dir = reinterpret_cast<JConTabSt*>(copy);
  bool logged = false;
  for (uint32_t i = 0; i < n; ++i) {
    JConDirSt d;
    // The row is copied out before a table of the same size overwrites its place. Offsets count
    // from the file's start, so the head's 16 bytes come off: offset 48 lies at 32 in the copy.
    std::memcpy(&d, copy + i * sizeof d, sizeof d);
    const uint64_t end = uint64_t(d.offset) + uint64_t(d.count) * sizeof(JConEntrySt);
    JConTabSt t{nullptr, 0};
    if (d.count != 0) {
      if (d.offset >= sizeof head && end <= total)
        t = {reinterpret_cast<JConEntrySt*>(copy + (d.offset - sizeof head)), d.count};
      else if (!logged)
        logged = true, plat_log("enemy: joint-control table %u lies outside the file: no entries", i);
    }
    std::memcpy(&dir[i], &t, sizeof t);
  }
  s_pJConTab = dir;
  s_JConTabNum = int32_t(n);
  return 1;
}

JConTabSt* DFene_GetJConTab(int n) {
  if (n < 0 || n >= s_JConTabNum || !s_pJConTab) return nullptr;
  return &s_pJConTab[n];
}
