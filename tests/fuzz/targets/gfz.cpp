// Gfz containers as the part-model reader unpacks them: the inner stream's declared size sets the
// output room (a raw container gets a fixed room), then the container is unpacked.
#include "src/lib/tqlzss.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(gfz) {
  const uint8_t* in = fuzz_place(0, data, size);
  int room = size > GFZ_HEADER ? TqLZSSGetUncompressSize(in + GFZ_HEADER, uint32_t(size - GFZ_HEADER)) : -1;
  if (room <= 0 || room > (1 << 20)) room = 4096;
  uint8_t* out = fuzz_room(1, size_t(room));
  Gfz_Uncompress(in, uint32_t(size), out, uint32_t(room));
  return 0;
}
