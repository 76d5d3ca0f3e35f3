// Model animation: per-object play with groups and blending (mechs, weapons, enemies), whole-model
// play with root motion and effect keys (stage gimmicks, events), the object-tree matrix walk and
// the Hermite helper. The motions are the MI2 blocks a model's motion table holds.
#pragma once
#include <cstdint>

#include "src/gfx/model.h"

// ---- per-object play ----
// Set calls: 1 when done; 0 for a null model or a bad motion (below 0 or not below the count).
int Anim_SetAnim(StModel* model, int motion, int loop);
int Anim_SetAnimGroup(StModel* model, int group, int motion, int loop);
// Change calls: 0 while an object of the change still blends, else 1; 0 for a null model, 1 for a
// bad motion (nothing changed). A negative blend length takes the object's frame count.
int Anim_ChangeAnim(StModel* model, int motion, int blend, int loop);
int Anim_ChangeAnimNoInc(StModel* model, int motion, int blend, int loop);
int Anim_ChangeAnimGroup(StModel* model, int mask, int motion, int blend, int loop);
// Start frame x (low 16 bits), or for x < 0 the old motion's phase carried into the new one.
int Anim_ChangeAnimGroupXframe(StModel* model, int mask, int motion, int start, int blend, int loop);
int Anim_ChangeAnimGroupXframeStop(StModel* model, int mask, int motion, int start, int blend, int loop);
int Anim_ChangeAnimSameFrame(StModel* model, int motion, int blend, int loop);
// 0 for a null model or a bad motion.
int Anim_ChangeAnimLastFrame(StModel* model, int motion, int blend);
void Anim_Update(StModel* model);
void Anim_UpdateGroup(StModel* model, int mask);
// 0 while an object of the group plays the motion and has frames or blend time left, else 1.
int Anim_IsEndGroupAnim(StModel* model, int group, int motion);
int Anim_IsEndGroup(StModel* model, int group);
int Anim_IsEndAnim(StModel* model, int motion);
int Anim_IsEnd(StModel* model);
void Anim_MakeGroups(StModel* model, int first, int last, int bits);
void Anim_MakeGroup(StModel* model, int object, int bits);
// Node 0's position at frame + 1 minus at frame (x, y, z) of the first object's motion.
float* Anim_GetMoveVector(StModel* model, float* out);

// ---- whole-model play ----
void Anim_SetAnimId(StModel* model, int motion);
void Anim_SetLoop(StModel* model, int on);
void Anim_SetSfx(StModel* model, int on);
void Anim_AnimMi2TodUpdate(StModel* model);
void Anim_AnimMi2TodUpdateReverse(StModel* model);
// Segment pose with root motion.
void Anim_AnimMi2TodUpdateN(StModel* model);
void Anim_AnimMi2TodUpdateReverseN(StModel* model);
int Anim_IsEndTod(StModel* model);
int Anim_IsEndTopReverse(StModel* model);

// ---- matrices and helpers ----
// The object, its siblings (same parent) and, below each, its children.
void Anim_UpdateChildObjMatrix(ObjectSt* obj, const float parent[4][4]);
void Anim_UpdateMyObjMatrix(ObjectSt* obj, const float parent[4][4]);
// Cubic Hermite of two points and two tangents; out.w := u^3 - u^2.
void Anim_CubicSpline(float* out, const float* p0, const float* p1, const float* t0, const float* t1, float u);
