// The menu font file (an MDATA block of glyph pages whose first image is also attribute 6's) as
// the menu takes it: its size word cut to the file, the block registered as the font's texture
// category, then texts of full-width glyphs from every page drawn in each attribute, attribute
// 6's image loaded, and the category let go.
#include <cstring>

#include "src/menu/mdata.h"
#include "src/menu/mdraw.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"
#include "src/menu/mtex.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/menu_tex.h"

namespace {
// Full-width characters whose glyphs lie on different pages, half-width ones, control codes.
const char* const kTexts[] = {
    "\x82\x60\x82\xA0\x83\x40\x84\x40\x88\x9F\x89\x40\x8A\x40\x8B\x40\x8C\x40\x8D\x40",
    "\x8E\x40\x8F\x40\x90\x40\x91\x40\x92\x40\x93\x40\x94\x40\x95\x40\x96\x40\x97\x40\x98\x40",
    "\x99\x40\x9A\x40\x9B\x40\x9C\x40\x9D\x40\x9E\x40\x9F\x40\xE0\x40\xE3\x40\xE8\x40\xEA\xA4",
    "1x Ai<BR>\x82\x60<COLOR>FF0000\x81\x40<ALPHA>40\x82\x9F",
};
}  // namespace

FUZZ_TARGET(mfont) {
  if (size < sizeof(MDataHead)) return 0;  // the menu clears a header that did not arrive
  static uint8_t* plain = fuzz_room(7, 2 * MDRAW_BUFF_BYTES);
  static uint8_t kind0[512 * 1024];
  menufix::fresh_menu_drawing(plain, kind0, sizeof kind0);
  DF_MFONT_Init();
  uint8_t* block = fuzz_place(0, data, size);
  auto* h = reinterpret_cast<MDataHead*>(block);
  if (h->size > int64_t(size) || h->size < int32_t(sizeof(MDataHead))) h->size = int32_t(size);
  MenuMng.block4010 = block;
  MenuTex_RegisterJfont();
  for (int attribute = 0; attribute <= 6; ++attribute) {
    for (const char* text : kTexts) {
      stMFontAttr a{};
      DF_MFONT_SetFontAttr(&a, attribute);
      a.x = 10;
      a.y = 20;
      a.a = 0x80;
      a.text = text;
      DF_MFONT_Draw(&a, attribute & 1);
    }
  }
  DF_MFONT_LoadAttr6Image();
  MenuTex_UnRegisterJfont();
  MenuMng.block4010 = nullptr;
  MenuTex_Clear();
  return 0;
}
