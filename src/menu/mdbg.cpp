/*
 * Tries rows 0 to 255 of each part kind for both players and marks a row's true id as owned when
 * the name lookup answers 1.
 */
#include "src/menu/mdbg.h"

#include "src/main/playerinfo.h"
#include "src/menu/mpart.h"

void DF_MDBG_PartsAll() {
  for (int player = 0; player < 2; ++player)
    for (int kind = 0; kind < MPART_KINDS; ++kind) {
      const int slot = MPart_MpartToRkpeq(kind);
      for (int row = 0; row < 256; ++row) {
        // Kind 3, row 7 gives catalogue index 3007.
        const int index = kind * 1000 + row;
        if (DF_MPART_ID2Name(index, nullptr) != 1) continue;
        const int id = DF_MPART_Index2TrueID(kind, row);
        if (id < 0) continue;
        PlayerInfo_SetExistPartsGarage(player, slot, id, 1);
        // Back units of the lower type codes fit the left back too.
        if (slot == 10 && DF_MPART_GetCategory(index) <= 18) PlayerInfo_SetExistPartsGarage(player, 11, id, 1);
      }
    }
}
