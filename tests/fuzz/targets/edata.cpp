// The joint-control file as the enemy set-up takes it: read from the disc into the file read
// buffer, its directory rewritten in place of a copy in region 1, then every table (and the
// numbers either side of the count) fetched and each entry read, as an enemy's aiming does.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstring>

#include "src/enemy/edata.h"
#include "src/main/memm.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(edata) {
  static const bool general = (Memm_InitGeneralBuffer(), true);
  (void)general;
  if (size > MEMM_READ_SIZE || !fuzz_disc_file(EDATA_JCON_FILE, data, size)) return 0;
  // A fresh region 1 each run, as at a sortie's start.
  if (!Memm_AllocStageBuffer(0x40000)) return 0;
  Edata_ReadJconData();
  // The copy is region 1's first block and holds exactly the file past its head: the bytes on
  // either side are poisoned while the tables are read.
  uint8_t* copy = reinterpret_cast<uint8_t*>(s_pJConTab.get());
  size_t bytes = 0;
  if (copy) {
    uint32_t said = 0;
    if (size >= 4) std::memcpy(&said, data, 4);
    bytes = std::min<size_t>(said, size) - sizeof(JConFileHeadSt);
    ASAN_POISON_MEMORY_REGION(copy - 64, 64);
    ASAN_POISON_MEMORY_REGION(copy + bytes, 64);
  }
  volatile uint32_t sink = 0;
  const int n = s_JConTabNum;
  for (int i = -1; i <= n && i < 4096; ++i) {
    const JConTabSt* t = DFene_GetJConTab(i);
    if (!t) continue;
    const JConEntrySt* e = t->entries.get();
    for (uint32_t k = 0; e && k < t->count; ++k)
      sink = sink + e[k].part + e[k].ref_part + e[k].group_bit + e[k].blend + e[k].value;
  }
  // The uint8_t table numbers a weapon names.
  for (int i : {255, 0x7FFFFFFF}) (void)DFene_GetJConTab(i);
  if (copy) {
    ASAN_UNPOISON_MEMORY_REGION(copy - 64, 64);
    ASAN_UNPOISON_MEMORY_REGION(copy + bytes, 64);
  }
  return 0;
}
