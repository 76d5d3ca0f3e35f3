// The key-guide file as the menus take it: relocated from its indexes (the file's exact size
// given, as the menu's read does), then every page shown, its window and rows drawn.
#include "src/menu/mkeyguide.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(keyguide) {
  fuzz_menu_fresh();
  uint8_t* file = fuzz_place(0, data, size);
  g_KeyGuideMng = KeyGuideMngSt{};
  __MenuKeyGuideFile_Init(file, uint32_t(size));
  if (size < sizeof(KeyGuideFileHead)) return 0;  // the menu keeps no file without a header
  g_KeyGuideMng.file = reinterpret_cast<KeyGuideFileHead*>(file);
  const int pages = g_KeyGuideMng.file->pageCount;
  for (int page = -1; page <= pages && page < 64; ++page) {
    MenuKeyGuide_Show(page);
    for (int f = 0; f < KEYGUIDE_FADE_FRAMES + 1; ++f) MenuKeyGuide_Draw();
  }
  g_KeyGuideMng = KeyGuideMngSt{};
  return 0;
}
