/*
 * Fills each mech's option record from one of three sources: saved game data outside versus play,
 * the versus menu's record for a human player, or defaults for a computer pilot. Slots without a
 * record are skipped.
 */
#include "src/main/myopt.h"

#include <cstring>

#include "src/main/loopsortie.h"
#include "src/main/sortie.h"
#include "src/menu/mvs.h"

// Unported: the option records of a network versus sortie.
extern "C" [[noreturn]] void init_myopt_modem();

namespace {
constexpr int VS_BUILTIN_PILOT_LAST = 99;

void from_game_data(StRkOptRecord* o, const StGameData& g) {
  // Clearing first keeps the bytes that no field below covers at zero.
  std::memset(static_cast<void*>(o), 0, sizeof *o);
  o->cockpitWord = g.cockpitWord;
  o->keyConfig = g.keyConfig;
  o->setupWord = g.setupWord;
  o->cockpitColor = g.cockpitColor;
  o->option7 = g.option[OPT_RKOPT];
  o->setupByte = g.setupByte;
}
}  // namespace

void InitMyOption() {
  const uint8_t type = s_sortie.type;
  if (type == SORTIE_VERSUS_NET) init_myopt_modem();
  const int mechs = NowPlayerNum < SORTIE_SLOTS ? NowPlayerNum : SORTIE_SLOTS;
  for (int slot = 0; slot < mechs; ++slot) {
    auto* o = reinterpret_cast<StRkOptRecord*>(Sortie_GetRkOptionForInitializer(slot));
    if (!o) continue;
    if (type != SORTIE_VERSUS) {
      from_game_data(o, g_gamedata[slot]);
    } else if (slot < NowUserPlayerNum) {
      // A player handed to the computer keeps the record it has.
      if (!UseAI[slot]) std::memcpy(static_cast<void*>(o), vs_rk_info[slot].rkOpt, sizeof *o);
    } else if (slot - NowUserPlayerNum < SORTIE_SLOTS &&
               int8_t(play_info.comPilot[slot - NowUserPlayerNum]) <= VS_BUILTIN_PILOT_LAST) {
      // Pilot numbers are compared as signed bytes, so 200 reads as -56 and also gets the
      // defaults; 100 to 127 leave the record untouched.
      std::memset(static_cast<void*>(o), 0, sizeof *o);
      Game_SetDefaultKeyConfig(&o->keyConfig);
    }
  }
}
