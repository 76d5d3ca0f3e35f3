// The harness's bridge into the game: the game's own sentinels of the name tables.
#pragma once
#include <cstdint>

// The address of g_gamedata or MenuObjTopp; 0 for any other name.
uintptr_t app_sbx_sentinel(const char* name);
