// The magic effect definitions (game file 4) as the game takes them: read from the disc into the
// global table, then the first records requested as spells request them and the pool run over
// sortie frames, so that every field of a definition the emitters and the particle step read
// (counts, keys, children, texture animation) comes from the input.
#include "runtime/plat/lowmem.h"
#include "src/main/game_main.h"
#include "src/main/sysdata.h"
#include "src/sfx/magic.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(magic) {
  static auto* pool = static_cast<_magic2_st*>(plat_low_alloc(sizeof(_magic2_st) * MAGIC2_SLOTS));
  if (size > SYSDATA_MAGIC_SIZE || !fuzz_disc_file(SYSDATA_FILE_MAGIC, data, size)) return 0;
  SysData_LoadMagicData(0);
  Mag2St = pool;
  Magic2_ResetLog();
  Magic2_ResetPool(0);
  FRAME = 1;
  const float pos[4] = {0, 0, 0, 1}, angles[4] = {0, 0, 0, 0}, scale[4] = {1, 1, 1, 1};
  const float colour[4] = {128, 128, 128, 128};
  const int records = int(size / MAGIC2_DATA_BYTES);
  for (int n = 1; n < records && n <= 16; ++n) {
    DF_MAGIC2_AppearMagic(n, pos, angles, scale, colour, nullptr, 0, 0);
    DF_MAGIC2_AppearMagic2(n, pos, angles, 0);
  }
  for (int f = 0; f < 40; ++f) {
    DF_MAGIC2_Proc();
    ++FRAME;
  }
  Magic2_Forget();
  return 0;
}
