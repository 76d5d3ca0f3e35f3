// A stage's two map sound files (sound-effect flags, an HD and a BD each) merged into the stage's
// bank as the stage loader does: each file read into its own slot of the largest size a map sound
// file may have, the merged HD and BD written into rooms of the most a merge may write.
// Input: four bytes of file 1's length, then file 1, then file 2.
#include <cstring>

#include "src/sound/mixhdbd.h"
#include "src/stage/stage.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(hdbd) {
  FuzzBytes in{data, size};
  const size_t n1 = in.u32() % (in.n + 1);
  const size_t n2 = in.n - n1;
  if (n1 > size_t(kMapSoundFileMax) || n2 > size_t(kMapSoundFileMax)) return 0;
  // The slots hold what the disc read put there: the file, then zeros.
  uint8_t* file1 = fuzz_room(0, kMapSoundFileMax);
  uint8_t* file2 = fuzz_room(1, kMapSoundFileMax);
  std::memcpy(file1, in.rest(), n1);
  std::memcpy(file2, in.rest() + n1, n2);
  uint8_t* hd = fuzz_room(2, kMixHdMax);
  uint8_t* bd = fuzz_room(3, kMixBdMax);
  static int16_t table[STG_SOUND_ENTRIES];
  std::memset(table, 0xFF, sizeof table);
  int32_t hd_size = 0, bd_size = 0;
  MixHdBd_Mix(hd, &hd_size, bd, &bd_size, table, file1, file2);
  return 0;
}
