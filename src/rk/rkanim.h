// Mech animation switching: the body's motions with the booster and sub-leg models following, the
// dash tables and the direction of a motion.
#pragma once
#include <cstdint>

struct RkPlayerSt;
struct StModel;

constexpr int RKANIM_DIRECTIONS = 93;
constexpr int RKANIM_NO_DIRECTION = 8;

int RkAnim_ChangeAnim(RkPlayerSt* mech, int motion, int blend, int flag);
int RkAnim_ChangeAnimFrame(RkPlayerSt* mech, int motion, int frame, int blend, int flag);
int RkAnim_ChangeAnimFrameStop(RkPlayerSt* mech, int motion, int frame, int blend, int flag);
int RkAnim_ChangeAnimFrameSame(RkPlayerSt* mech, int motion, int blend, int flag);
int RkAnim_ChangeAnimFrameLast(RkPlayerSt* mech, int motion, int arg);
int RkAnim_ChangeAnimGroup(RkPlayerSt* mech, int group, int motion, int blend, int flag);
int RkAnim_ChangeAnimGroupFrameStop(RkPlayerSt* mech, int group, int motion, int frame, int blend, int flag);
// Source objects 16 and above are numbered from 28 (number - 12).
void RkAnim_SynchroAnim(RkPlayerSt* mech, int source, int mask, int blend);
int RkAnim_GetDashAnimId(RkPlayerSt* mech);
int RkAnim_GetDashBrakeAnimId(RkPlayerSt* mech, int dflt);
int RkAnim_GetAnim2Dir(RkPlayerSt* mech);
// Direction of a motion id (8 for none and for ids from 93).
int RkAnim_MotionDir(int motion);
void RkAnim_UpdateAllObjMatrix(StModel* model);
// 0 for a null model, else 1.
int RkAnim_InitModelAnimation(StModel* model);
