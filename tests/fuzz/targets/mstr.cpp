// The menu string table as the menu takes it: read into the file read buffer, checked against
// its file's size and copied into menu memory, then every id it lists (and ids it does not)
// looked up in both languages and each text read to its end, as drawing it does.
#include <cstring>

#include "runtime/plat/lowmem.h"
#include "src/menu/mmm.h"
#include "src/menu/mstr.h"
#include "tests/fuzz/fuzz.h"

namespace {
void read_text(const char* t) {
  if (t) (void)std::strlen(t);
}
}  // namespace

FUZZ_TARGET(mstr) {
  constexpr int kMenu = 2 << 20;
  static void* menu = plat_low_alloc(kMenu);
  if (!fuzz_read_file(MSTR_FILE, data, size)) return 0;
  DF_MMM_Init();
  DF_MMM_KindInit(0, menu, kMenu);
  DF_MSTR_Init();
  DF_MSTR_Sync(1);
  if (const MStrHead* t = MStrTable) {
    const auto* e = reinterpret_cast<const MStrEntry*>(t + 1);
    for (int32_t i = 0; i < t->count && i < 256; ++i) {
      for (int lang = 0; lang < 2; ++lang) {
        read_text(DF_MSTR_GetName(lang, 0, e[i].id));
        read_text(DF_MSTR_GetInfo(lang, 0, e[i].id));
      }
    }
  }
  for (uint32_t id : {0u, 1u, 5u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    read_text(DF_MSTR_GetName(0, 0, id));
    read_text(DF_MSTR_GetInfo(1, 0, id));
  }
  DF_MSTR_Init();
  return 0;
}
