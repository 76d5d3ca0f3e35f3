// Player records: the parts and mechs of each player.
#pragma once

constexpr int PLAYERINFO_PART_KINDS = 17;
constexpr int PLAYERINFO_PART_IDS = 256;

// Zeroes all four records; returns 1.
int PlayerInfo_Init();
// State of part (kind, id) of player n is 1 (in the garage).
int PlayerInfo_IsExistPartsGarage(int n, int kind, int id);
// State = 1 when f is non-zero, else 0.
void PlayerInfo_SetExistPartsGarage(int n, int kind, int id, int f);
