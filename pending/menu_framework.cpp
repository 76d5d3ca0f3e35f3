// Stand-ins of the menu framework not built yet.
#include "src/main/playerinfo.h"
#include "src/menu/mdbg.h"

// Without the parts catalogue every part counts as a catalogue part.
void DF_MDBG_PartsAll() {
  for (int kind = 0; kind < PLAYERINFO_PART_KINDS; ++kind)
    for (int id = 0; id < PLAYERINFO_PART_IDS; ++id) PlayerInfo_SetExistPartsGarage(0, kind, id, 1);
}
