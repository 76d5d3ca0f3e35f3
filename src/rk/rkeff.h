// The mech's effect slots: boost flames, shields, blade glows and trails and weapon effects held in
// fixed slots of the mech's effect block, each on a matrix the slot follows every frame.
#pragma once
#include <cstdint>

#include "src/rk/rkctrl.h"

int rkeff_Init(RkEffectSt* e, RkPlayerSt* mech);
void rkeff_SetBoostParam(RkEffectSt* e, int set);
void rkeff_CopyBoostColor(RkEffectSt* e, int a, int b);
int rkeff_RegisterBoost(RkEffectSt* e, int slot, float (*source)[4], ObjCMatSt* local, uint32_t mask, int colour);
int rkeff_ControlBoost(RkEffectSt* e, int slot, int on);
void rkeff_FreeBoost(RkEffectSt* e, int slot);
RkBoostSlotSt* rkeff_GetBoost(RkEffectSt* e, int slot);
int rkeff_RegisterShield(RkEffectSt* e, int slot, int row, int entry, ObjCMatSt* local);
int rkeff_ControlShield(RkEffectSt* e, int slot, int on);
void rkeff_FreeShield(RkEffectSt* e, int slot);
RkShieldSlotSt* rkeff_GetShield(RkEffectSt* e, int slot);
int rkeff_RegisterBlade(RkEffectSt* e, int slot, int row, int entry, ObjCMatSt* local);
int rkeff_ControlBlade(RkEffectSt* e, int slot, int on);
void rkeff_AppearBlade(RkEffectSt* e, int slot);
void rkeff_FreeBlade(RkEffectSt* e, int slot);
RkBladeSlotSt* rkeff_GetBlade(RkEffectSt* e, int slot);
// The first free weapon row (0-3), 255 when all four hold an effect.
int rkeff_RegisterWeapon(RkEffectSt* e, int row, int entry, ObjCMatSt* local);
int rkeff_ControlWeapon(RkEffectSt* e, int row, int on);
int rkeff_FreeWeapon(RkEffectSt* e, int row);

// Frames a switched-off blade trail keeps burning.
constexpr uint8_t RKEFF_TRAIL_HOLD = 6;
