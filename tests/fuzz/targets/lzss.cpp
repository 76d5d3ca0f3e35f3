// TqLZSS streams as the stage and part loaders unpack them: the declared size read first, an
// output of exactly that size, then the decode.
#include "src/lib/tqlzss.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(lzss) {
  const uint8_t* in = fuzz_place(0, data, size);
  const int declared = TqLZSSGetUncompressSize(in, uint32_t(size));
  if (declared <= 0 || declared > (1 << 20)) return 0;
  uint8_t* out = fuzz_room(1, size_t(declared));
  TqLZSSUncompress(out, uint32_t(declared), in, uint32_t(size));
  return 0;
}
