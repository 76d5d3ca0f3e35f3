// MDATA blocks as the menu reads them: the size word cut to the file, every entry relocated, then
// each entry fetched again and its texture words asked for.
#include "src/menu/mdata.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(mdata) {
  if (size < sizeof(MDataHead)) return 0;  // the menu clears a header that did not arrive
  uint8_t* block = fuzz_place(0, data, size);
  auto* h = reinterpret_cast<MDataHead*>(block);
  if (h->size > int64_t(size) || h->size < int32_t(sizeof(MDataHead))) h->size = int32_t(size);
  DF_MDATA_Remap(block);
  const int n = h->count > 0 && h->count < 4096 ? h->count + 1 : 64;
  for (int i = -1; i < n; ++i) {
    DF_MDATA_GetData(block, i);
    DF_MDATA_GetTm2TexInfo(block, i);
  }
  return 0;
}
