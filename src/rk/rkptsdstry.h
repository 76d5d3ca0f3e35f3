// Carried-part destruction: the durability of the parts a mech carries outside its body (hand
// weapons, left-hand part, back weapons, extension) and what a hit on the struck side does to it.
#pragma once
#include <cstdint>

#include "src/rk/rkctrl.h"

struct RkDamageSt;

// Offsets of the durability and the part value in every carried part's parameter block (the
// extension's block names them destroy_word0 and destroy_word1).
constexpr int RK_PART_DURABILITY_AT = 36, RK_PART_DESTROY_VALUE_AT = 208;

// Hit zones by the hit's direction in the mech's own frame.
enum : int {
  RKPD_ZONE_FRONT = 0,
  RKPD_ZONE_FRONT_L = 1,
  RKPD_ZONE_FRONT_R = 2,
  RKPD_ZONE_SIDE_L = 3,
  RKPD_ZONE_SIDE_R = 4,
  RKPD_ZONE_BACK = 5,
  RKPD_ZONE_BACK_L = 6,
  RKPD_ZONE_BACK_R = 7,
  RKPD_ZONE_LOW = 8,
};
// Hit types: a directional hit, a hit on the shield, a hit on the extension.
enum : int { RKPD_HIT_DIRECTIONAL = 0, RKPD_HIT_SHIELD = 1, RKPD_HIT_EXTENSION = 2 };
constexpr int RKPD_SOUND = 81, RKPD_MAGIC = 131;

int RkPtsDstry_Init(void* block, RkPlayerSt* mech);
RkDestroyInfoSt* RkPtsDstry_GetRightHandDestroyInfo(RkPlayerSt* mech);
RkDestroyInfoSt* RkPtsDstry_GetLeftHandDestroyInfo(RkPlayerSt* mech);
RkDestroyInfoSt* RkPtsDstry_GetRightBackDestroyInfo(RkPlayerSt* mech);
RkDestroyInfoSt* RkPtsDstry_GetLeftBackDestroyInfo(RkPlayerSt* mech);
RkDestroyInfoSt* RkPtsDstry_GetExtentionDestroyInfo(RkPlayerSt* mech);
// 1 when a carried part took the hit (destroyed or not), 0 otherwise.
int RkPtsDstry_HitAttack(void* block, const RkDamageSt* d, const float* dir, const float* pos, int type);
// The zone of a hit (direction may be null: no direction).
int rkptsdstry_Zone(RkPlayerSt* mech, const float* dir, const float* pos);
// The durability loss of a hit of strength s on a part at durability D.
float rkptsdstry_Loss(RkPlayerSt* mech, int strength, int durability);
// Fills a destroy-info record from a part parameter block (null clears it).
void rkptsdstry_Fill(RkDestroyInfoSt* info, const void* part);

// ---- neighbours: the blades' and the extension's own records ----
// 1 when the extension was removed.
int rkext_Remove(RkPartsExtSt* ext, int destroyed);
