// The synthetic disc's fight data: the projectile definitions of game file 5, the armed biped of
// tests/support/pilot_mech.h with weapons that fire real projectiles (a straight-shot gun and a
// guided-missile launcher, their launch blocks complete and their effect heads holding the
// definitions and effects they spawn), the enemy data of a gun turret (enemy type 1: type data,
// logic, no joint control), the enemy data and model of a walking enemy mech (type 120) and a
// mission stage (the stage run's stage, tests/support/stage_run.h) with three of those turrets placed
// in front of the start, one behind it and the walker beside it. SyntheticDiscOptions::fight puts
// them on the disc.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "src/enemy/edata.h"
#include "src/enemy/enedamage.h"
#include "src/sfx/spell.h"
#include "tests/support/synthetic_numbered.h"
#include "tests/support/synthetic_stage.h"

namespace fightfix {

// Definitions of game file 5 by number (record 0 is empty; the file holds kDefinitions records,
// the others between empty too).
constexpr int kEnemyShot = 1;  // the turrets' straight shot
constexpr int kHitFlash = 2;   // the one-step flash every shot leaves where it hits
// The dying effect every destroyed mech and enemy starts on its model: an emitter of game file 4's
// effects over the wreck, a burst as it starts, a flare every 16 frames and sparks over the body
// while its count runs.
constexpr int kDyingEffect = ENE_DYING_SPELL;
constexpr int16_t kDyingBurst = 3, kDyingFlare = 5, kDyingSparks = 7;
constexpr uint16_t kKindEmitter = 18;
constexpr int kDefinitions = kDyingEffect + 1;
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
constexpr int kTurrets = 4;
// The turrets heat up from the heat of the hits they take (each frame's input above the
// threshold goes into the gauge); the overheat line lies out of reach, so heat never hurts them.
constexpr float kTurretHeatThreshold = 1.0f;
constexpr uint16_t kTurretOverheat = 30000;
// Where the barrel's marker sits in the turret's model (x, y, z; y grows downwards): three units up
// its middle.
constexpr float kTurretMuzzle[3] = {0.0f, -3.0f, 0.0f};
// Their team bits: a team of their own, so that they pass each other over as targets.
constexpr uint16_t kTurretTeam = 4;
// The mission stage the turrets stand on, with the variant bytes of the garage's test run (the
// stage and character files 10000 + 100 n, 10033 + 100 n, ...).
constexpr int kFightStage = 2;
constexpr uint8_t kFightVariant = 1;
// The launcher's lock percentage: a lock takes a quarter of the sight's lock frames, so that both
// of its locks hold within a short fight.
constexpr uint8_t kMissileLockPercent = 25;
// The frame of the stage's start event at which the mission turns the gauges on (a mission's
// display is its script's to show; the sortie starts with it off).
constexpr int kGaugeOnFrame = 10;
// Where the turrets stand (x, z) and their character model ids. The mech starts at the origin
// facing +z (a heading of 0 looks along -z, where the stage's wall stands 10 units ahead), where
// its sight looks and its gun shoots: three turrets stand in front of it, for the gun's hits and
// the launcher's locks; the fourth stands behind it.
constexpr float kFightStartHeading = 3.14159265f;
constexpr float kTurretAt[kTurrets][2] = {{-20.0f, 55.0f}, {0.0f, 65.0f}, {20.0f, 55.0f}, {0.0f, -60.0f}};
constexpr uint32_t kTurretModel = 40;

// The walker: a moving enemy mech (enemy type 120, a walker of movement kind 0) from type-data
// file 1400 + kWalkerData with logic file 1700 + kWalkerLogic, character model kWalkerModel. Its
// model is a figure of boxes with the kWalkerMotions motions the type's animation tables name
// (walks in eight directions by root motion, turns, dashes, jumps, blades, staggers...): a root
// part that the walk motions carry forward (it draws nothing) and the body beside it, which stays
// where the model stands, its gun's marker (connection point 0) at kWalkerMuzzle. It stands to the
// right of the start, away from the line of the pilot's fire at the turrets, walks up to the mech,
// circles it and fires the turrets' shot at it in bursts.
constexpr int kWalkerData = 2, kWalkerLogic = 2;
constexpr uint16_t kWalkerType = 120;
constexpr int32_t kWalkerArmour = 1500;
constexpr uint32_t kWalkerModel = 41;
constexpr int kWalkerMotions = 40, kWalkerMotionFrames = 40;
constexpr float kWalkerStride = 0.25f;  // root motion per frame of a walk (units)
constexpr float kWalkerAt[2] = {45.0f, 25.0f};
constexpr float kWalkerMuzzle[3] = {2.4f, -6.0f, -2.2f};
// The walk motion of each direction (0 forward ... 7 forward-left, the model facing -z).
constexpr int kWalkerWalk[8] = {2, 3, 5, 8, 7, 9, 6, 4};
// The walker's operations: APPROACH 2 while it is farther than the first distance (fully so
// beyond the second), circling to the mech's rear and facing it.
constexpr float kWalkerNear = 25.0f, kWalkerFar = 60.0f;
EnemyDataSt walker_data();
EnemyLogicSt walker_logic();
stgfix::Stage::ChrModel walker_model(bool drawn);

// Definition records.
_spell2_data_st enemy_shot();
_spell2_data_st hit_flash(bool from_head);
_spell2_data_st gun_shot();
_spell2_data_st missile();
_spell2_data_st dying_effect();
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
// The pilot of the mission sortie on the fight stage, by sortie frame: from `frame` on the pad holds
// `buttons` (the default digital key set). A short jump (the sortie starts with the weapons stowed;
// the landing takes the gun in hand), the gun held, a change to the launcher, whose sight locks on
// while it is in hand, and the trigger that sends its missiles.
struct PadStep {
  int frame;
  uint16_t buttons;
};
constexpr uint16_t kPadBoost = 0x0040, kPadFire = 0x0080, kPadChange = 0x0010;
constexpr int kPilotJump = 40, kPilotGunFrom = 120, kPilotGunTo = 160, kPilotChange = 162, kPilotMissiles = 240;
// (The change key goes down twice: the empty left back's slot comes before the launcher's.)
std::vector<PadStep> mission_pilot();
// The road's pilot of its mission sortie (the garage's second test run, sent to the fight stage):
// an early jump, the gun held from the landing, the launcher's locks and two salvos of its
// missiles, both at the same turret, whose armour the four missiles and a gun hit take: it falls
// during the countdown after the stage's script ended the mission (the pad still drives the mech
// then).
constexpr int kRoadJump = 20, kRoadGunFrom = 85, kRoadGunTo = 180, kRoadChange = 182;
constexpr int kRoadMissiles[2] = {268, 370};
std::vector<PadStep> road_pilot();
// The sandbox event lines that send a garage test run to the fight stage as a mission sortie: the
// stage number held from the garage's yes (vertical blank `yes`) until the sortie's frame 1
// (vertical blank `first`), and from then on the sortie's type a mission's (the combat record keeps
// mission and arena sorties only); at frame `back`, before the stage's script ends the mission,
// the type goes back to the test run's, so that the sortie ends as a test run does (back to the
// garage); 0 leaves it a mission.
std::string mission_events(int yes, int first, int back = 0);
// The same events as (vertical blank, event) pairs, in order.
std::vector<std::pair<int, std::string>> mission_event_list(int yes, int first, int back = 0);

// The files the option adds to (or changes in) a disc's numbered files (the logical stage table
// holds the fight stage alone).
NumberedFiles fight_files();
// Puts them into `files`, the fight stage's row added to the logical stage table found there.
void add_fight(NumberedFiles& files);

}  // namespace fightfix
