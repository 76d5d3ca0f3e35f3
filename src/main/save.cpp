/*
 * Packs one player's records and the destroyed-object memory into a flat image at fixed offsets,
 * and unpacks them from the same offsets. Both directions must change together.
 */
#include "src/main/save.h"

#include <cstddef>
#include <cstring>

#include "lib/sdk/gs.h"
#include "runtime/boot/hooks.h"
#include "src/main/gamedata.h"
#include "src/main/playerinfo.h"
#include "src/menu/emb.h"
#include "src/stage/destobj.h"

// Each block must end exactly where the next begins, so a struct that changes size stops the build
// instead of overlapping its neighbour.
static_assert(SAVE_GAMEDATA_AT + sizeof(StGameData) == SAVE_GAP1_AT);
static_assert(SAVE_PLAYERINFO_AT + sizeof(StPlayerInfo) == SAVE_EMBLEM_AT);
static_assert(SAVE_EMBLEM_AT + EMBLEM_IMAGE_BYTES == SAVE_DESTOBJ_AT);
static_assert(SAVE_DESTOBJ_AT + DESTOBJ_MEM_BYTES == SAVE_GAP2_AT);

int Save_MakeSaveData(void* image, int player, int stopover) {
  if (player < 0 || player >= GAME_PLAYERS) return 0;
  uint8_t* out = static_cast<uint8_t*>(image);
  FlushCache(0);
  // Gives the gaps between blocks a fixed content of zeros.
  std::memset(out, 0, SAVE_IMAGE_BYTES);
  std::memcpy(out + SAVE_GAMEDATA_AT, &g_gamedata[player], sizeof(StGameData));
  std::memcpy(out + SAVE_EMBLEM_AT, EmblemTM2[player], EMBLEM_IMAGE_BYTES);
  // Set in the image after the copy, so the live game data keeps its own flag.
  out[SAVE_GAMEDATA_AT + offsetof(StGameData, stopover)] = stopover ? 1 : 0;
  PlayerInfo_Save(player, out + SAVE_PLAYERINFO_AT);
  DestObjMem_Save(out + SAVE_DESTOBJ_AT);
  FlushCache(0);
  return 1;
}

int Save_DistributeSaveData(const void* image, int player) {
  if (player < 0 || player >= GAME_PLAYERS) return 0;
  const uint8_t* in = static_cast<const uint8_t*>(image);
  FlushCache(0);
  std::memcpy(&g_gamedata[player], in + SAVE_GAMEDATA_AT, sizeof(StGameData));
  std::memcpy(EmblemTM2[player], in + SAVE_EMBLEM_AT, EMBLEM_IMAGE_BYTES);
  PlayerInfo_Load(player, in + SAVE_PLAYERINFO_AT);
  DestObjMem_Load(in + SAVE_DESTOBJ_AT);
  FlushCache(0);
  // Runs last, when all four blocks are in place.
  if (hook_distribute_save) hook_distribute_save();
  return 1;
}
