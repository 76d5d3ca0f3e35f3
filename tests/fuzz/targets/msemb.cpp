// The emblem preset file (game file 4117) as the emblem selection takes it: the screen opened on
// a fresh menu, the file read into menu memory, its table trimmed to the images that lie whole in
// it and registered as the screen's textures, the 44 items made, then every preset looked up and
// the found ones written into the player's emblem as choosing them does, and the screen closed
// (the bundle unregistered and freed).
#include <cstring>

#include "runtime/plat/lowmem.h"
#include "src/lib/file.h"
#include "src/menu/emb.h"
#include "src/menu/mobj.h"
#include "src/menu/mpaint.h"
#include "src/menu/msemb.h"
#include "src/menu/mtex.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(msemb) {
  static void* objects = plat_low_alloc(sizeof(stMobj) * MOBJ_SLOTS);
  if (size > 0 && !fuzz_disc_file(MSEMB_FILE, data, size)) return 0;
  if (size == 0 && !fuzz_disc_files({})) return 0;
  fuzz_menu_fresh();
  DF_MOBJ_Init(objects);
  stMobj* s = DF_MSEMB_NewSystem(nullptr, 0, nullptr);
  if (!s) return 0;
  // Each menu frame drives the disc before the screens play.
  for (int f = 0; f < 40 && s->state != MOBJ_STABLE; ++f) {
    File_AsyncProc();
    s->play(s);
  }
  for (int i = -1; i <= MSEMB_PRESETS; ++i) {
    const uint8_t* preset = msemb_preset(s, i);
    if (preset)
      DF_EMB_MakeTm2(EmblemTM2[0], preset + EMBLEM_HEADER_BYTES, preset + EMBLEM_HEADER_BYTES + EMBLEM_PIXEL_BYTES);
  }
  s->play = __PlaySEmbSystemFadeOut;
  for (int f = 0; f < 8 && s->play; ++f) s->play(s);
  DF_MOBJ_Init(objects);
  MenuTex_Clear();
  return 0;
}
