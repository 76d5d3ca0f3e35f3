// The distortion-pattern file (game file 12) as the sortie start reads it: from the disc into the
// pattern buffer, each of the 16 offsets taken or left out, then every pattern taken read whole
// (header, image and palette) as its upload reads it. The buffer past the file is poisoned once
// the file is in, so that a pattern taken past the file's end is caught.
#include <sanitizer/asan_interface.h>

#include <cstring>

#include "src/main/memm.h"
#include "src/sfx/magic.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(shake) {
  static const bool general = (Memm_InitGeneralBuffer(), true);
  (void)general;
  if (!fuzz_disc_file(SHAKE_FILE, data, size)) return 0;
  if (!Memm_AllocStageBuffer(0x40000)) return 0;
  DF_SHAKE_Init();
  // The buffer's start, from any pattern taken and its offset in the input.
  uint8_t* base = nullptr;
  for (int i = 0; i < 16 && !base; ++i) {
    if (!bokashi[i]) continue;
    uint32_t off;
    std::memcpy(&off, data + 4 * i, 4);
    base = bokashi[i].get() - off;
  }
  if (!base) return 0;
  constexpr size_t kBuffer = (SHAKE_FILE_BYTES + 2047) / 2048 * 2048;
  ASAN_POISON_MEMORY_REGION(base + size, kBuffer - size);
  volatile uint32_t sink = 0;
  for (const gptr<uint8_t>& b : bokashi) {
    const uint8_t* p = b.get();
    if (!p) continue;
    for (size_t k = 0; k < 32 + 128 * 64 + 1024; k += 1) sink = sink + p[k];
  }
  ASAN_UNPOISON_MEMORY_REGION(base + size, kBuffer - size);
  return 0;
}
