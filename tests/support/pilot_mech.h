// The armed biped the stage run sorties with: the synthetic disc's player mech (part ID 1 of every
// kind) with a gun in the right hand, a missile launcher on the right back, a blade on the left arm
// and a side-boost extension; the left back stays empty.
#pragma once
#include <cstdint>
#include <vector>

#include "src/rk/rkasm.h"
#include "tests/support/synthetic_numbered.h"

namespace pilotfix {

// Ammunition, lock and firing values of the two weapons (weapon records 96 bytes).
constexpr uint16_t kGunAmmo = 400;
constexpr uint8_t kGunInterval = 4, kGunReload = 6;
constexpr uint16_t kMissileAmmo = 40;
constexpr uint8_t kMissileLocks = 2;
// The side booster: uses, the frames it pushes and its whole length.
constexpr uint8_t kExtPushFrames = 6, kExtFrames = 20;
// The blade's reach and the damage of its hit block (enough to break a durability-1 object).
constexpr float kBladeReach = 12.0f;
constexpr uint16_t kBladeDamage = 500;

// The part blocks of the armed mech (the player mech's blocks, part ID 1 of every kind).
void pilot_part_params(RkPlayerParamSt* p);
std::vector<uint8_t> gun_record();
std::vector<uint8_t> missile_record();
// The player mech's initial assembly (file 3010) and the part files of the four changed positions.
NumberedFiles pilot_mech_files();
// The same with weapons of the caller's: the gun's and the launcher's weapon record, and the spell
// and magic records of each weapon's effect set (empty: one filler spell, no magic).
struct Arms {
  std::vector<uint8_t> gun, missile;
  std::vector<std::vector<uint8_t>> gun_spells, missile_spells, magics;
};
NumberedFiles pilot_mech_files(const Arms& arms);

}  // namespace pilotfix
