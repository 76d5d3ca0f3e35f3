// What the mech boot-up and pad events call in modules that have no header of their own here yet.
#pragma once
#include <cstdint>

#include "src/event/evmng.h"
#include "src/script/script.h"

struct RkPlayerSt;
struct StModel;
struct _rk_jointctrl;
struct _rk_weaponctrl;
struct RkPartsExtSt;
struct RkParamExtSt;
struct RkPartsEoSt;

// Action state machine, weapons and special parts.
int RkAct_Init(void* act, RkPlayerSt* mech);
int RkWep_Init(void* weapons);
int RkWep_EquipWeapon(RkPlayerSt* mech, int slot);
int rkeo_Init(RkPartsEoSt* eo, RkPlayerSt* mech);
int rkob_Init(void* ob, RkPlayerSt* mech);
int RkGaze_Init(void* gaze, RkPlayerSt* mech);
int RkOpc_Init(void* opc, RkPlayerSt* mech);
int rkext_Init(RkPartsExtSt* ext, RkParamExtSt* part, RkPlayerSt* mech);
int RkPtsDstry_Init(void* block, RkPlayerSt* mech);
void rkjcon_Init(_rk_jointctrl* jc);
void rksfx_InitMapMagicTable();
void rksfx_ChangeMagicTable(int index, int effect);
// Weapon purge and pick-up: 0 when nothing was taken.
int RkWep_RemoveWeapon(RkPlayerSt* mech, _rk_weaponctrl* slot, int destroyed);
int RkWep_RemoveLeftHandParts(RkPlayerSt* mech, int destroyed);
int RkWep_IsPickUpWeapon(RkPlayerSt* mech);
int RkWep_PickUpWeapon(RkPlayerSt* mech, int item);

// Stage world: doors and gimmick pad events (-1 refused).
int DF_DOOR_DoorOpen(StModel* door, StModel* mech, int sound);
int ExecGimkEvent(void* gimmick);

// Effects: the eye glow (0xFF none) and the screen shake (slot + 1, 0 none).
#include "src/sfx/eye.h"
int DF_SHAKE_AppearShake(const float* position, int follow);
// The shake taken there, once a frame by the visual effects: switched on or off, its centre moved,
// its strength set.
void DF_SHAKE_SetSW(int shake, int on);
void DF_SHAKE_SetPos(int shake, const float* position);
void DF_SHAKE_ADDz(int shake, float strength);
// Lock-on: the player's accumulated lock time of the sortie, in frames (GetLockTime).
#include "src/stat/lock.h"
