// One frame of a mech (RkCtrl_Exec) and the control switch and small helpers around it.
#pragma once
#include <cstdint>

#include "src/rk/rkctrl.h"

// View control constants: reset hold frames, acceleration, decay, top angular speed, lowest and
// highest pitch, and two values of the computer pilots.
extern const float RK_CameraParam[8];

// Stage area of the sortie: the inner box (area state 0) and the outer box (1) of the stage's
// system information, each as maximum then minimum corner.
constexpr int SYSINFO_AREA = 0x1A0;  // provisional: 4 x (x, y, z) floats

// on = 0 takes control away from the mech (pad input ignored, weapons lowered), on != 0 gives it
// back.
void RK_SetControl(RkPlayerSt* mech, int on);
void RK_SetAng(RkPlayerSt* mech, const float* rotation);
void RK_ClearKeybuff(RkPlayerSt* mech);
int RkCtrl_IsMyView(RkPlayerSt* mech);
void RkCtrl_SetVibration(RkPlayerSt* mech, int power, int frames);
// Combat is off (no weapons, damage or heat; control suspended).
bool rkctrl_CombatOff();
// The sortie has no area limit.
bool rkctrl_NoAreaLimit();

// Step 12: the arm spreads drop back toward the base spread over the recovery duration.
void rkctrl_SpreadRecovery(RkPlayerSt* mech);

// ---- steps of the frame that belong to the neighbouring code ----
// Collision, landing, surface damage and vertical settling.
void rkctrl_Collision(RkPlayerSt* mech);
void rkctrl_Landing(RkPlayerSt* mech);
void rkctrl_SurfaceDamage(RkPlayerSt* mech);
void rkctrl_VerticalSettle(RkPlayerSt* mech);
// ECM, energy, heat, radar, stealth, burning and the warning summary.
void rkctrl_EcmNoise(RkPlayerSt* mech);
void rkctrl_Energy(RkPlayerSt* mech);
void rkctrl_BoostHeat(RkPlayerSt* mech);
void __UpdateTemperature(RkPlayerSt* mech);
void rkctrl_Radar(RkPlayerSt* mech);
void rkctrl_StealthJam(RkPlayerSt* mech);
void rkctrl_Burning(RkPlayerSt* mech);
void rkctrl_WarningSummary(RkPlayerSt* mech);
void RkCtrl_AddHeat(RkPlayerSt* mech, float heat);
// Weapons, left-hand gun, blades, extension and joints.
int RkWep_SelectWeapon(RkPlayerSt* mech);
void RkWep_Exec(RkPlayerSt* mech);
void rkext_Control(RkPartsExtSt* ext);
// 1 when the part was open.
int rkext_Close(RkPartsExtSt* ext);
void rkeo_Close(RkPlayerSt* mech);
void rkjcon_JointControl(RkPlayerSt* mech, _rk_jointctrl* jc);
