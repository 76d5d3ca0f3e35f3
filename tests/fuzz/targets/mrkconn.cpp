// The menu mechs' connection files as the mech screens take them: the block its size word gives
// (at least the head, at most what was read) copied out and relocated within that size, then its
// node tree walked from the first node as placing the parts on it does.
#include <cstring>

#include "src/menu/m_rk.h"
#include "src/menu/mfunc.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(mrkconn) {
  if (size < MRM_CONN_HEAD) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, data, 4);
  if (bytes < MRM_CONN_HEAD || bytes > size) return 0;
  uint8_t* block = fuzz_place(0, data, bytes);
  DF_MFUNC_RemapMI2Sized(block, bytes);
  uint32_t count;
  std::memcpy(&count, block + 8, 4);
  if (!count) return 0;
  const auto* first = reinterpret_cast<const MRMConnNode*>(block + MRM_CONN_HEAD);
  const float unit[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  const MRMConnPart none{nullptr, 0, 0};
  __ConnectObject(&none, first, unit);
  return 0;
}
