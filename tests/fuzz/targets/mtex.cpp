// Menu texture bundles as the menu registers them: the bundle's table and every image checked,
// then each id it lists made resident (its pixels and CLUT uploaded) and the bundle let go.
#include <cstring>

#include "src/lib/binder.h"
#include "src/menu/mtex.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(mtex) {
  fuzz_menu_fresh();
  uint8_t* bundle = fuzz_place(0, data, size);
  if (MenuTex_RegisterBndTexture(bundle, uint32_t(size))) {
    uint32_t n = 0;
    std::memcpy(&n, bundle + 16, 4);  // registered: the table lies inside the bundle
    for (uint32_t i = 0; i < n && i < 64; ++i) {
      BinderEntry e;
      std::memcpy(&e, bundle + BINDER_HEADER + i * sizeof e, sizeof e);
      stMenuTexHead head;
      MenuTex_StandbyTexture(e.id, &head);
      MenuTex_GetTexHeadSt(e.id);
    }
    MenuTex_UnRegisterBndTexture(bundle);
  }
  MenuTex_Clear();
  return 0;
}
