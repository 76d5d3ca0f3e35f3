// Interim declarations of the pad device, animation switching, sounds and movement helpers the
// action machine and the per-frame control call.
#pragma once
#include <cstdint>

#include "src/rk/rkctrl.h"

// Declares the calls through which mech code reads controls, drives vibration, switches motions,
// plays sounds and changes movement. The RkUidev_ calls work on a device block and the Vibra_
// calls on a vibration block, while the others take the whole mech, except RkSe_Param, which takes
// just an entry number. No pointer parameter is const, so even the Is and Get calls do not promise
// to leave their block unchanged. Parameter types must match the definitions exactly, because C++
// treats a differing list as another overload and the call then fails to link.
int RkUidev_IsPadOnConf(RkUidevSt* dev, int key);
int RkUidev_IsPadTrgConf(RkUidevSt* dev, int key);
int RkUidev_GetPadStickConf(RkUidevSt* dev, int axis);
int RkUidev_IsMoving(RkUidevSt* dev);
int RkUidev_IsAnalog(RkUidevSt* dev);
void RkUidev_Update(RkUidevSt* dev, uint32_t pad);
void RkUidev_ClearKeybuff(RkUidevSt* dev);
int RkCtrl_PadEvent(RkPlayerSt* mech);
void Vibra_SetPower(RkVibraSt* block, int power, int frames);
int Vibra_Update(RkVibraSt* block);
int RkAnim_ChangeAnim(RkPlayerSt* mech, int motion, int blend, int flag);
int RkAnim_ChangeAnimFrame(RkPlayerSt* mech, int motion, int frame, int blend, int flag);
int RkAnim_ChangeAnimFrameStop(RkPlayerSt* mech, int motion, int frame, int blend, int flag);
int RkAnim_ChangeAnimFrameLast(RkPlayerSt* mech, int motion, int arg);
int RkAnim_ChangeAnimGroup(RkPlayerSt* mech, int group, int motion, int blend, int flag);
void RkAnim_SynchroAnim(RkPlayerSt* mech, int source, int mask, int blend);
int RkAnim_GetDashAnimId(RkPlayerSt* mech);
int RkAnim_GetDashBrakeAnimId(RkPlayerSt* mech, int dflt);
int RkAnim_GetAnim2Dir(RkPlayerSt* mech);
void rkse_CtrlSe(RkPlayerSt* mech);
void rkse_PutSeVolDist(RkPlayerSt* mech, int sound, int volume, float distance);
int rkse_PutLoopSeVolToneDist(RkPlayerSt* mech, int channel, int sound, int volume, int pitch, float distance);
void rkse_StopLoopSe(RkPlayerSt* mech, int channel, int fade);
float RkCtrl_Accel8Dir(RkPlayerSt* mech, int direction, float accel, float cap);
float RkCtrl_BrakeXz(RkPlayerSt* mech, float amount);
float RkCtrl_AccelFall(RkPlayerSt* mech, float step, float limit);
int RkCtrl_TurnPad(RkPlayerSt* mech, float step, float cap);
int32_t RkSe_Param(int entry);
