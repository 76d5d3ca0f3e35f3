// The save image: one player's game data, parts record, emblem and the destroyed-object memory,
// as the memory-card screens write and read it.
#pragma once
#include <cstdint>

constexpr uint32_t SAVE_IMAGE_BYTES = 0x1E000;
constexpr uint32_t SAVE_GAMEDATA_AT = 0x00000;
constexpr uint32_t SAVE_GAP1_AT = 0x13E00;
constexpr uint32_t SAVE_PLAYERINFO_AT = 0x14800;
constexpr uint32_t SAVE_EMBLEM_AT = 0x19000;
constexpr uint32_t SAVE_DESTOBJ_AT = 0x1D420;
constexpr uint32_t SAVE_GAP2_AT = 0x1D620;

// Builds the image of player 0 to 3 (SAVE_IMAGE_BYTES); stopover non-zero marks a save made
// between missions. 1, or 0 for another player (image untouched).
int Save_MakeSaveData(void* image, int player, int stopover);
// Unpacks an image into the player's records, then runs the distribution hook when filled.
// 1, or 0 for another player (nothing changed).
int Save_DistributeSaveData(const void* image, int player);
