// The packed files' tables of contents as the numbered-file reader loads them: the table, the
// check of every entry against its packed file's size, then lookups of every id it lists.
#include "src/lib/binder.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(binder) {
  FuzzBytes in{data, size};
  const uint32_t archive_size = in.u32();
  uint8_t* table = fuzz_place(0, in.rest(), in.n);
  Binder b{};
  Binder_Init(&b, table, 100, uint32_t(in.n));
  Binder_MarkPastEnd(&b, archive_size, 0);
  for (uint32_t i = 0; i < b.count; ++i) {
    const int id = b.entries.get()[i].id;
    BinderEntry e;
    Binder_IsExist(&b, id, &e);
    Binder_GetOffset(&b, id);
    Binder_GetSize(&b, id);
  }
  return 0;
}
