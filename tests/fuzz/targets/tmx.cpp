// TMX packs of TM2 records as the stage loader uploads its map and character textures (every
// record, bounded by the pack's end), then the pack's first record read alone and with the
// block offsets the moving textures use.
#include "src/gfx/dfunc.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(tmx) {
  fuzz_rq_fresh();
  uint8_t* pack = fuzz_place(0, data, size);
  DF_ReadTMXPointer(pack, 1, pack + size);
  DF_ReadTMXPointer_TSS(pack, 1, 0x40, 0x8, pack + size);
  DF_ReadTM2Pointer(pack, 1, pack + size);
  DF_ReadTM2Pointer_TSS(pack, 1, 0x7FFF, 0xFFFF, pack + size);
  return 0;
}
