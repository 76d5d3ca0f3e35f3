#include "app/sbx_game.h"

#include <cstring>

#include "src/menu/mobj.h"

// The game data lives in a module that is not always linked in: a weak reference reads 0 then,
// and the generator leaves the name out of the table's sentinels in the same case.
extern char sbx_gamedata_ref[] __asm__("g_gamedata") __attribute__((weak));

uintptr_t app_sbx_sentinel(const char* name) {
  if (!name) return 0;
  if (!std::strcmp(name, "g_gamedata")) return reinterpret_cast<uintptr_t>(sbx_gamedata_ref);
  if (!std::strcmp(name, "MenuObjTopp")) return reinterpret_cast<uintptr_t>(&MenuObjTopp);
  return 0;
}
