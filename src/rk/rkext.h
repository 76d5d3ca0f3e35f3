// Extension parts: the small shoulder part the pilot switches on and off with the extension button
// (boosters, shields, stealth, coolant, energy pack, status cure, magazine refill, missiles fired
// with the main missiles, counter weapons). rkext.cpp is the framework every kind shares: set-up,
// the per-frame button and procedure step, the default open and close, removal as a pick-up item
// and the pickup. rkext_kinds.cpp holds the seventeen kinds.
#pragma once
#include <cstdint>

#include "src/rk/rkctrl.h"

// Kinds 0..16; 17 (and anything above, from a damaged part file) is no extension.
enum : int {
  RKEXT_SIDE_BOOST = 0,
  RKEXT_VERTICAL_BOOST = 1,
  RKEXT_LINK = 2,
  RKEXT_INTERCEPT_A = 3,
  RKEXT_INTERCEPT_B = 4,
  RKEXT_TURN_BOOST = 5,
  RKEXT_PASSIVE_SHIELD = 6,
  RKEXT_AIMED_BOOST = 7,
  RKEXT_HOVER_BOOST = 8,
  RKEXT_ENERGY_SHIELD = 9,
  RKEXT_STEALTH = 10,
  RKEXT_COOLANT = 11,
  RKEXT_ENERGY_PACK = 12,
  RKEXT_CURE = 13,
  RKEXT_JAMMER = 14,
  RKEXT_AUTO_COUNTER = 15,
  RKEXT_MAGAZINE = 16,
  RKEXT_KINDS = 17,
  RKEXT_NONE = 17,
};

// Configured keys: the extension button, the boost key and the analog purge key; the digital purge
// chord is all four shoulder buttons.
constexpr int RKEXT_KEY_BUTTON = 14, RKEXT_KEY_BOOST = 5, RKEXT_KEY_PURGE = 16;
constexpr uint16_t RKEXT_PURGE_CHORD = 0x0F00;
// Effect request bit of a running use.
constexpr uint32_t RKEXT_EFFECT_BUSY = 0x40;
// The body team word's stealth bit.
constexpr uint16_t RKEXT_TEAM_STEALTH = 0x400;
// Part-model slots of the extension's two models and their connection records on the body.
constexpr int RKEXT_MODEL_L = 2, RKEXT_MODEL_R = 3;
constexpr int RKEXT_MOUNT_L = 2, RKEXT_MOUNT_R = 3;
// Assembly position and part-resource row of the extension.
constexpr int RKEXT_POSITION = 9, RKEXT_RES_ROW = 9;
// The extension weapon record's position and mount.
constexpr uint8_t RKEXT_WEAPON_POSITION = 8, RKEXT_WEAPON_MOUNT = 8;
// The item a removal drops: the block's position and kind bytes, its radar label and sounds.
constexpr uint8_t RKEXT_ITEM_POSITION = 7, RKEXT_ITEM_KIND = 8;
constexpr int RKEXT_ITEM_LABEL = 15, RKEXT_SOUND_DROP = 36, RKEXT_SOUND_TAKE = 37;
// Boost effect slots of the booster points and the first shield slot of the shield points.
constexpr int RKEXT_BOOST_SLOT = 8, RKEXT_SHIELD_SLOT = 1;
// Effect points an extension can have.
constexpr int RKEXT_MAX_POINTS = 4;
// Stealth frames left after a use are cut to this.
constexpr int16_t RKEXT_STEALTH_AFTER = 30;
// g_asmparam entries of the kinds: the aimed booster's upward and downward factors, the coolant
// factor and the status cure's amount.
constexpr int RKEXT_E_AIM_UP = 62, RKEXT_E_AIM_DOWN = 63, RKEXT_E_COOLANT = 73, RKEXT_E_CURE = 74;

// The data a dropped extension's item carries (in the item record's data area).
struct ItemExtBlockSt {
  uint8_t position;  // RKEXT_ITEM_POSITION
  uint8_t kind;      // RKEXT_ITEM_KIND
  uint16_t part_id;  // the assembly's extension part number
  uint32_t durability;
  gptr<void> params;  // the part parameter block
  gptr<void> effect;  // the extension's effect comb head
  uint8_t count;      // uses left (kinds 10-13) or the weapon's bullets
  uint8_t pad[3];
};
static_assert(sizeof(ItemExtBlockSt) == 20);

// The kinds that fire the extension weapon and spend its rounds (link, interceptors, jammer,
// automatic counter).
bool rkext_IsWeaponKind(int kind);

// ---- the framework ----
// 1 with an extension set up, 0 for none (no parameters, or a kind of 17 or more).
int rkext_Init(RkPartsExtSt* ext, RkParamExtSt* part, RkPlayerSt* mech);
// The extension's weapon, boost, cool-down and counter values of an assembly.
void rkext_SetParam(RkAsmParamSt* asmp, RkParamExtSt* part);
void rkext_Control(RkPartsExtSt* ext);
// 1 when the part was open.
int rkext_Close(RkPartsExtSt* ext);
// 1 removed, 0 refused (an open part). hide: destroyed, nothing is dropped.
int rkext_Remove(RkPartsExtSt* ext, int hide);
int rkext_PickupExtension(RkPlayerSt* mech, int item);
uint16_t rkext_GetShotCount(const RkPartsExtSt* ext);
RkDestroyInfoSt* rkext_GetDestroyInfo(RkPartsExtSt* ext);
// The energy an energy pack supplies this frame.
int rkext_GetEnergySupply(RkPlayerSt* mech);

// ---- what the kinds share with the framework ----
using RkExtInitProc = void(RkPlayerSt* mech, RkPartsExtSt* ext, RkParamExtSt* part);
extern RkExtInitProc* const extension_initfunc[RKEXT_KINDS];
// Makes proc current with its step and frame count at 0.
void rkext_Switch(RkPartsExtSt* ext, RkExtProc* proc);
int rkext_DefaultOpen(RkPlayerSt* mech, RkPartsExtSt* ext);
int rkext_DefaultClose(RkPlayerSt* mech, RkPartsExtSt* ext);
// Runs the close procedure (or makes the default close current) and closes the part.
void rkext_ForceClose(RkPlayerSt* mech, RkPartsExtSt* ext);
// Both extension models to motion 1 or 2; 1 once the right model's motion has ended.
void rkext_Motion(RkPlayerSt* mech, int motion);
int rkext_MotionEnded(RkPlayerSt* mech);
RkParamExtSt* rkext_Part(RkPlayerSt* mech);
