// The synthetic disc's fight data: the projectile definitions of game file 5, the armed biped of
// tests/support/pilot_mech.h with weapons that fire real projectiles (a straight-shot gun and a
// guided-missile launcher, their launch blocks complete and their effect heads holding the
// definitions and effects they spawn), the enemy data of a gun turret (enemy type 1: type data,
// logic, no joint control) and a mission stage (the stage run's stage, tests/support/stage_run.h)
// with three of those turrets placed in front of the start. SyntheticDiscOptions::fight puts them
// on the disc.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "src/enemy/edata.h"
#include "src/sfx/spell.h"
#include "tests/support/synthetic_numbered.h"
#include "tests/support/synthetic_stage.h"

namespace fightfix {

// Definitions of game file 5 by number (record 0 is empty; the file holds kDefinitions records).
constexpr int kEnemyShot = 1;  // the turrets' straight shot
constexpr int kHitFlash = 2;   // the one-step flash every shot leaves where it hits
constexpr int kDefinitions = 16;
// The weapons' own definitions, by index in their effect heads: the projectile and the flash its
// hits leave; their effect heads' effects 0 (the projectile's body) and 1 (the flash).
constexpr int kHeadProjectile = 0, kHeadFlash = 1;
// Projectile kinds: straight shot, guided missile and the one-step flash.
constexpr uint16_t kKindShot = 2, kKindMissile = 4, kKindFlash = 1;
// Damage and heat of the hit blocks.
constexpr uint16_t kGunDamage = 120, kMissileDamage = 600, kEnemyDamage = 80;
constexpr uint16_t kGunHeat = 10, kMissileHeat = 60, kEnemyHeat = 20;

// The turret: enemy type 1 from type-data file 1400 + kTurretData with logic file 1700 +
// kTurretLogic; its armour points.
constexpr int kTurretData = 1, kTurretLogic = 1;
constexpr int32_t kTurretArmour = 2000;
constexpr int kTurrets = 3;
// Their team bits: a team of their own, so that they pass each other over as targets.
constexpr uint16_t kTurretTeam = 4;
// The mission stage the turrets stand on, with the variant bytes of the garage's test run (the
// stage and character files 10000 + 100 n, 10033 + 100 n, ...).
constexpr int kFightStage = 2;
constexpr uint8_t kFightVariant = 1;
// Where the turrets stand (x, z) and their character model ids.
// (The mech starts at the origin facing +z.)
constexpr float kTurretAt[kTurrets][2] = {{-20.0f, 55.0f}, {0.0f, 65.0f}, {20.0f, 55.0f}};
constexpr uint32_t kTurretModel = 40;

// Definition records.
_spell2_data_st enemy_shot();
_spell2_data_st hit_flash(bool from_head);
_spell2_data_st gun_shot();
_spell2_data_st missile();
// Game file 5: kDefinitions records.
std::string spell_file();
// The turret's type data and logic.
EnemyDataSt turret_data();
EnemyLogicSt turret_logic();
// The weapon records of the fight mech: the pilot's gun and launcher records with their launch
// blocks complete (148 bytes: the launch block starts at byte 80 of a weapon record).
std::vector<uint8_t> gun_record();
std::vector<uint8_t> missile_record();
// The fight stage: the stage run's stage with the turrets.
stgfix::Stage fight_stage();
// The logical stage the fight stage is (the stage run's stage keeps its own).
constexpr int kFightLogicalStage = 4;
// The files the option adds to (or changes in) a disc's numbered files (the logical stage table
// holds the fight stage alone).
NumberedFiles fight_files();
// Puts them into `files`, the fight stage's row added to the logical stage table found there.
void add_fight(NumberedFiles& files);

}  // namespace fightfix
