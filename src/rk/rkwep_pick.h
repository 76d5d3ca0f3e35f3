// Weapon purge, pickup and spares: a dropped weapon or left-hand part lies on the stage as an item
// carrying the part's state, can be taken again into a free mount, and a carried spare can be
// swapped in. Destruction removes through the same routines without dropping anything.
#pragma once
#include <cstdint>

#include "src/rk/rkctrl.h"
#include "src/stage/item.h"

// The caller's value of an item that carries a weapon block written by a removal.
constexpr int32_t RKWEP_ITEM_BLOCK = 0x57424B52;
// Item kind bytes: the left-hand form and an extension.
constexpr uint8_t RKWEP_ITEM_LEFT_HAND = 2, RKWEP_ITEM_EXTENSION = 8;
constexpr uint8_t RKWEP_ITEM_LH_POSITION = 255;
// Radar labels of the items: right-hand weapon, left-hand part, back weapons.
constexpr int RKWEP_LABEL_RIGHT = 11, RKWEP_LABEL_LEFT = 12, RKWEP_LABEL_BACK = 13;
constexpr int RKWEP_SOUND_PURGE = 36, RKWEP_SOUND_TAKE = 37;

int RkWep_RemoveWeapon(RkPlayerSt* mech, _rk_weaponctrl* slot, int destroyed);
int RkWep_RemoveLeftHandParts(RkPlayerSt* mech, int destroyed);
int RkWep_IsPickUpWeapon(RkPlayerSt* mech);
int RkWep_PickUpWeapon(RkPlayerSt* mech, int item);
// kind 1 the spare right-hand weapon, 2 the spare left-hand part; 0 when nothing was taken.
int RkWep_ChangeWeapon(RkPlayerSt* mech, int kind);
void RkWep_SettleShell(RkPlayerSt* mech, _weapon_st* weapon);
int __PickupNormalParts(RkPlayerSt* mech, int from_spare, int item);
int __PickupLeftHandParts(RkPlayerSt* mech, int from_spare, int item);

// ---- neighbours: the left-hand gun, the blade and the extension ----
// 1 when the extension item was taken.
int rkext_PickupExtension(RkPlayerSt* mech, int item);
