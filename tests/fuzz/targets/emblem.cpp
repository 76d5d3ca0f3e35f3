// The emblem image a card save brings (a fixed-size image: a shorter input is padded with zeros):
// taken into the players' emblems as the save is distributed, its small image made, its pixels
// and palette compared and taken apart as the emblem editor does, then registered as the menu's
// single texture and made resident as the performance screen shows it.
#include <cstring>

#include "src/main/save.h"
#include "src/menu/emb.h"
#include "src/menu/mtex.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(emblem) {
  fuzz_menu_fresh();
  static uint8_t save[SAVE_IMAGE_BYTES];
  std::memset(save + SAVE_EMBLEM_AT, 0, EMBLEM_IMAGE_BYTES);
  std::memcpy(save + SAVE_EMBLEM_AT, data, size < size_t(EMBLEM_IMAGE_BYTES) ? size : size_t(EMBLEM_IMAGE_BYTES));
  // The last player's records, so that reading past its image leaves the array.
  Save_DistributeSaveData(save, 3);
  uint8_t* image = EmblemTM2[3];
  DF_EMB_MakeSmallEmblem(EmblemSTM2[3], image);
  uint8_t* pixels = fuzz_room(1, EMBLEM_PIXEL_BYTES);
  uint8_t* palette = fuzz_room(2, EMBLEM_PALETTE_BYTES);
  DF_EMB_Cmp(pixels, palette, image);
  DF_EMB_DecompTm2(pixels, palette, image);
  const int handle = MenuTex_RegisterSingleTex(image, EMBLEM_IMAGE_BYTES);
  if (handle > 0) {
    stMenuTexHead head;
    MenuTex_StandbyTexture(uint32_t(handle), &head);
    MenuTex_UnRegisterSingleTex(handle);
  }
  MenuTex_Clear();
  return 0;
}
