// The menu font's texture-atlas path: a menu texture bundle registered as the menu registers its
// bundles, its atlas image (texture 1008) made resident by the font when a run of Latin letters,
// digits and marks is drawn, each attribute with and without fixed cells, wide spacing and the
// shadow, then measured, and the bundle let go.
#include <cstring>

#include "src/menu/mdraw.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"
#include "src/menu/mtex.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/menu_tex.h"

namespace {
// Letters, digits, the encoded marks, narrow characters, a space and control codes.
const char* const kTexts[] = {
    "ABCXYZ abcxyz 0123456789",
    "?!&.\xA5:;-/()'\"+%#*",
    "Ii1l.,' ilj<BR>WMwm<COLOR>00FF00 @~`|\xAE\x91\x92\x93\x94\x96",
    "<ALPHA>20x9<BR><BR>Zz",
};
constexpr uint32_t kFlags[] = {0, MFONT_FIXED, MFONT_WIDE, MFONT_NO_SHADOW | MFONT_FIXED | MFONT_WIDE};
}  // namespace

FUZZ_TARGET(mfont_atlas) {
  static uint8_t* plain = fuzz_room(7, 2 * MDRAW_BUFF_BYTES);
  static uint8_t kind0[512 * 1024];
  menufix::fresh_menu_drawing(plain, kind0, sizeof kind0);
  DF_MFONT_Init();
  MenuMng.block4010 = nullptr;  // no font block: attribute 6 has no image
  uint8_t* bundle = fuzz_place(0, data, size);
  if (MenuTex_RegisterBndTexture(bundle, uint32_t(size))) {
    for (int attribute = 0; attribute < MFONT_ATTRS; ++attribute) {
      for (uint32_t flags : kFlags) {
        for (const char* text : kTexts) {
          stMFontAttr a{};
          a.flags = flags;
          DF_MFONT_SetFontAttr(&a, attribute);
          a.x = 10;
          a.y = 20;
          a.a = 0x80;
          a.r = a.g = a.b = 0x80;
          a.text = text;
          DF_MFONT_Draw(&a, attribute & 1);
          (void)DF_MFONT_GetStringWSize(text, attribute, flags);
        }
      }
    }
    MenuTex_UnRegisterBndTexture(bundle);
  }
  MenuTex_Clear();
  return 0;
}
