// The left-hand gun: a gun in the left hand with its own weapon and slot records, fired with its
// own trigger on the lock manager's second sight while the hand weapon stays in hand.
#pragma once
#include <cstdint>

#include "src/rk/rkctrl.h"

// Record flag bits.
constexpr uint8_t LGUN_CARRIED = 0x1, LGUN_LATCHED = 0x2, LGUN_READY = 0x4;
// Stages of the arm.
enum : uint8_t { LGUN_LOWERED = 0, LGUN_RAISING = 1, LGUN_FIRING = 2, LGUN_LOWERING = 3 };
constexpr int8_t LGUN_RAISE_DELAY = 25, LGUN_LOWER_DELAY = 15;

int RkLgun_Init(RkPartsLgunSt* lgun, void* left_part, RkPlayerSt* mech);
// Latches the trigger (bit 0 of on) of a gun that is carried and ready.
void RkLgun_Trigger(RkPartsLgunSt* lgun, int on);
void RkLgun_Control(RkPartsLgunSt* lgun);
void RkLgun_ReleaseWeapon(RkPartsLgunSt* lgun);
int RkLgun_IsRemovePossible(RkPartsLgunSt* lgun);
int RkLgun_Remove(RkPartsLgunSt* lgun);
