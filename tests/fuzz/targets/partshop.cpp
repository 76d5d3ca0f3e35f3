// The parts catalogue (game file 3026) and the shop defaults (game file 3029) as the menu start
// takes them: the catalogue indexed into its ID maps (its file's exact size given), the shop's
// ID bytes stocked for both players, then every kind's rows named, priced and mapped back.
// Input: four bytes of the catalogue's length, the catalogue, then the shop file.
#include <string>

#include "src/main/playerinfo.h"
#include "src/menu/mpart.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(partshop) {
  FuzzBytes in{data, size};
  const std::string catalogue = in.section();
  const std::string shop(reinterpret_cast<const char*>(in.rest()), in.n);
  if (catalogue.size() > MPART_IMAGE_MAX ||
      !fuzz_disc_files({{MPART_CATALOGUE_FILE, catalogue}, {MPART_SHOP_FILE, shop}}))
    return 0;
  uint8_t* table = fuzz_place(0, catalogue.data(), catalogue.size());
  uint8_t* maps = fuzz_room(1, MPART_MAP_BYTES);
  DF_MPART_Reset();
  DF_MPART_Remap(table, maps);
  PlayerInfo_Init();
  DF_MPART_SetShopDefault();
  DF_MPART_CorrectPlayerParts(0);
  char name[64];
  for (int kind = 0; kind < MPART_KINDS; ++kind) {
    for (int id = 0; id < 256; id += 3) {
      const int index = DF_MPART_TrueID2Index(kind, id);
      (void)DF_MPART_Index2TrueID(kind, index);
      (void)DF_MPART_ID2Name(index, name);
      (void)DF_MPART_GetOPPrice(index);
      (void)DF_MPART_GetCategory(index);
    }
  }
  DF_MPART_Reset();
  return 0;
}
