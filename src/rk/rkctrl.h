// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
// A size marked "provisional" is not fixed by any description yet; the module that
// gives the table its type settles it.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

extern uint8_t dir2xzvec__F__RkCtrl_Accel8Dir__src_rk_rkctrl[256];  // provisional

// ---- The mech records as the game kernel reads them ----
// The records are laid out by the mech code; these accessors are all the kernel sees of them.
struct RkPlayerSt;
struct RkWeaponSt;
struct RkLgunSt;
struct RkExtSt;
struct RkEoSt;

// Mech record of slot 0 to 3 (null outside).
RkPlayerSt* RkCtrl_GetPlayer(int slot);
// The mech height (assembly height + 1.5).
float RkCtrl_GetHeight(const RkPlayerSt* mech);
int32_t RkCtrl_GetAP(const RkPlayerSt* mech);
int32_t RkCtrl_GetMaxAP(const RkPlayerSt* mech);
// Weapon slots: the count, and the weapon of slot i (null when empty).
int RkCtrl_GetWeaponNum(const RkPlayerSt* mech);
RkWeaponSt* RkCtrl_GetWeapon(const RkPlayerSt* mech, int i);
// The left-gun, extension and orbit-weapon parts, or null.
RkLgunSt* RkCtrl_GetPartsLgun(RkPlayerSt* mech);
RkExtSt* RkCtrl_GetPartsExt(RkPlayerSt* mech);
RkEoSt* RkCtrl_GetPartsEo(RkPlayerSt* mech);
int RkLgun_GetType(const RkLgunSt* lgun);
RkWeaponSt* RkLgun_GetWeaponCtrl(RkLgunSt* lgun);
int rkeo_IsShellType(RkEoSt* eo);
RkWeaponSt* rkeo_GetWeapon(RkEoSt* eo);
// Ammunition of a weapon: its kind, flags, price per round, capacity and rounds left.
int RkWep_GetKind(const RkWeaponSt* w);
uint32_t RkWep_GetFlags(const RkWeaponSt* w);
int32_t RkWep_GetPrice(const RkWeaponSt* w);
int32_t RkWep_GetCapacity(const RkWeaponSt* w);
int32_t RkWep_GetRemaining(const RkWeaponSt* w);
// The same of an extension part.
int RkExt_GetKind(const RkExtSt* ext);
uint32_t RkExt_GetFlags(const RkExtSt* ext);
int32_t RkExt_GetPrice(const RkExtSt* ext);
int32_t RkExt_GetCapacity(const RkExtSt* ext);
int32_t RkExt_GetRemaining(const RkExtSt* ext);
// The voice of the first mech's pilot: kind and variant; 0 when there is no first mech model.
int RkCtrl_GetPilotVoice(int* kind, int* variant);

// ---- the sortie frame ----
struct StModel;
// What the sortie loop and the ability statistics read of a mech record (provisional until the
// mech code lays the record out).
struct RkLoopInfo {
  uint8_t inUse;
  uint8_t noInput;       // takes no pad input
  uint8_t controlOff;    // versus and arena: control switched off
  uint8_t noCameraJump;  // the view change must not make its camera jump
  uint8_t flags;         // per-frame flag bits; RK_FLAGS_KEPT survive the frame
  uint8_t mapFlag;
  uint8_t extKind;  // extension part kind, 0xFF none
  uint8_t extUsed;  // its first byte: in use
  int32_t weaponSlot;  // the weapon slot number held by the record
  int32_t action;      // the current action number
  float height;
  float direction;
  gptr<StModel> body;
  gptr<StModel> target;     // the locked target model, or null
  gptr<uint32_t> weapon;    // the weapon in use: type code in word 1's low byte, range at word 8
  uint8_t noCockpit;        // the mech has no cockpit view
  float camFloat[2];        // camera offsets cleared on leaving cockpit view
};
constexpr uint8_t RK_FLAGS_KEPT = 0x8C;
RkLoopInfo* RkCtrl_GetLoopInfo(int slot);
// The mech's own models outside its body model (MyBST, MyEOB and MySLG): their per-view draw mask.
void RkCtrl_SetPartsViewMask(int slot, int viewBit, uint32_t mask);
// Enumerates the mech's booster-flame and blade effects from *cursor (0 to start): nonzero while one
// was returned in *effect.
int RkCtrl_EnumHideBooster(const RkLoopInfo* rk, int* cursor, void** effect);
void RkCtrl_Exec(int slot, uint32_t* pad);
void RkCtrl_UpdateMatrix(int slot);
void RkWep_ReleaseWeapon(int slot, int weaponSlot);
// Puts the mech's arm blade back to idle (its arm-blade stage 0).
void RkCtrl_ClearRbladeStage(int slot);
void SetTrainingTrendWeapon(int slot);
void SetTrainingTrendInitAP(int ap);
void CombatRecord_OnFrameMove(int slot);
void Vibra_StopAll();
int RkCtrl_GetDmgForEnemy(int slot);
int RkCtrl_GetDmgForRk(int slot, int other);
int RkCtrl_IsArriveDmy(int slot, int region, int kind);
