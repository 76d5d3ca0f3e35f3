// The arena's official screen: the challenger and the rank match the last results scheduled, on
// two cards with their arena maps and the rankers' emblems, and the opponent's mech beside them.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"

struct StArenaOfficial;

constexpr int MARENA_OFFICIAL_ENTRIES = 2;
constexpr int MARENA_MAP_FILE = 4217;        // the arena map pictures, a texture bundle
constexpr int MARENA_MAP_TEXTURE = 12000;    // + the map's place in the map table
constexpr int MARENA_EMBLEM_PITCH = 190;     // entry 1's emblem stands this much lower
constexpr int MARENA_OFFICIAL_READY = 6;     // the loading step that takes the choice
constexpr int MARENA_OFFICIAL_LEAVE_FRAMES = 12;

struct stMArenaOfficial {
  gptr<stMobj> card[MARENA_OFFICIAL_ENTRIES];
  gptr<stMobj> frame;
  gptr<stMobj> reader;
  gptr<uint8_t> mapBundle;
  gptr<uint8_t> emblemFile[MARENA_OFFICIAL_ENTRIES];
  gptr<stMobj> emblemSprite[MARENA_OFFICIAL_ENTRIES];
  int32_t emblemTex[MARENA_OFFICIAL_ENTRIES];  // single-texture handles, 0 none
  uint32_t mapBytes;                           // the bundle's size once registered, 0 none
  uint8_t step;                                // loading step 0-6
  int8_t cursor;
  int8_t first, last;  // the cursor's range
  uint8_t entry;       // the entry whose emblem is being read
  uint8_t emblemsIn;   // the emblem sprites have faded in
  uint8_t pad[2];
};
static_assert(sizeof(stMArenaOfficial) <= MOBJ_WORK);

// An official entry holds an opponent when its assembly index names a record of the arena's flag
// data; any other value (a corrupt save among them) counts as an empty entry.
bool MArenaOfficial_HoldsOpponent(const StArenaOfficial& entry);
stMArenaOfficial* MArenaOfficial_Work(stMobj* screen);
