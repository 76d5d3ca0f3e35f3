#include "tests/sbx_fixture/fixture_globals.h"

#include <cstdlib>
#include <cstring>

#include "runtime/boot/boot.h"
#include "runtime/boot/elfdata.h"
#include "runtime/kernel/vsync.h"

int32_t fx_counter = 11;
uint16_t fx_table[8] = {1, 2, 3, 4, 5, 6, 7, 8};
int16_t fx_grid[3][4];
FxRecord fx_record;
FxKind fx_kind = FX_BETA;
YRBO_OVL_DATA(OLSORTIE) int32_t fx_sortie_value = 5;

static int32_t s_count = 3;
namespace {
int32_t fx_anon_value = 4;
}

int fx_function(int v) { return v * 3 + fx_counter; }

const void* fx_globals_count_address() { return &s_count; }
const void* fx_anon_address() { return &fx_anon_value; }

// The host services the harness calls, as small as the fixture needs them; the game data
// stands in as the sentinel of that name.
uint8_t g_gamedata[64];
uint32_t sp_vblank() { return 0; }
const char* ovl_current() { return nullptr; }
void sp_exit(int status) { std::_Exit(status); }
uintptr_t fx_game_sentinel(const char* name) {
  return std::strcmp(name, "g_gamedata") ? 0 : reinterpret_cast<uintptr_t>(g_gamedata);
}
