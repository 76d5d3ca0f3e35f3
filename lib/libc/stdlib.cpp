// The library's reentrancy record, rand, malloc/free and the C-locale stubs.
#include <climits>
#include <cstdint>
#include <cstring>

#include "lib/libc/libc.h"
#include "runtime/plat/lowmem.h"

namespace {

Ps2Reent g_reent = {1, 0, {}, {}, {}};

// Each block carries its size in front so that free can hand the whole mapping back; 16 bytes
// keep the caller's pointer 16-byte aligned.
constexpr size_t kHeader = 16;

}  // namespace

void libc_reset() {
  g_reent = Ps2Reent{};
  g_reent.rand_next = 1;
}

extern "C" {

Ps2Reent* ps2_impure_ptr = &g_reent;
int ps2_mb_cur_max = 1;
Ps2Lconv ps2_lconv = {".", "", "", "", "", "", "", "", "", "",
                      CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX};

void ps2_srand(unsigned seed) { ps2_impure_ptr->rand_next = seed; }

int ps2_rand() {
  Ps2Reent* r = ps2_impure_ptr;
  r->rand_next = r->rand_next * 6364136223846793005ull + 1;
  return static_cast<int>((r->rand_next >> 32) & 0x7FFFFFFF);
}

void* ps2_malloc(size_t size) {
  if (size > SIZE_MAX - kHeader) return nullptr;
  auto* base = static_cast<unsigned char*>(plat_low_alloc(size + kHeader));
  if (!base) return nullptr;
  std::memcpy(base, &size, sizeof size);
  return base + kHeader;
}

void ps2_free(void* p) {
  if (!p) return;
  auto* base = static_cast<unsigned char*>(p) - kHeader;
  size_t size;
  std::memcpy(&size, base, sizeof size);
  plat_low_free(base, size + kHeader);
}

Ps2Lconv* ps2_native_localeconv() { return &ps2_lconv; }
Ps2Lconv* ps2_native__localeconv_r(Ps2Reent*) { return &ps2_lconv; }

}  // extern "C"
