// The game's matrix and vector routines on top of the VU0 library: products, transposition, model
// and light matrices, decomposition, a basis from one direction and look-at matrices with angle
// limits. Matrices are four quadwords (X, Y, Z axes, translation); A·B lets B act first. Outputs
// may be the same memory as an input unless said otherwise.
#pragma once

#include "src/gfx/model.h"

extern const float IdentityMtx[4][4];
extern const float axisY[4];     // (0, 1, 0, 0)
extern const float vec_Yone[3];  // (0, 1, 0)

// Thin VU0 operations; the _ni names are identical twins.
void rkvu0_MulMatrix(float out[4][4], const float a[4][4], const float b[4][4]);
void rkvu0_ApplyMatrix(float* out, const float m[4][4], const float* v);
void rkvu0_ApplyMatrix_ni(float* out, const float m[4][4], const float* v);
void rkvu0_TransMatrix(float out[4][4], const float m[4][4], const float* t);
void rkvu0_RotMatrixX(float out[4][4], const float m[4][4], float angle);
void rkvu0_RotMatrixY(float out[4][4], const float m[4][4], float angle);
void rkvu0_RotMatrixY_ni(float out[4][4], const float m[4][4], float angle);
void rkvu0_RotMatrixZ(float out[4][4], const float m[4][4], float angle);
void rkvu0_Normalize(float* out, const float* v);
void rkvu0_Normalize_ni(float* out, const float* v);
void rkvu0_Normalize_xyz(float* out, const float* v);  // w kept; a zero vector stays zero
void rkvu0_SubVector(float* out, const float* a, const float* b);  // w = a.w
void rkvu0_SubVector_ni(float* out, const float* a, const float* b);
void rkvu0_AddVector(float* out, const float* a, const float* b);  // w = a.w
void rkvu0_ScaleVector(float* out, const float* v, float s);       // w = v.w
void rkvu0_ScaleVector_ni(float* out, const float* v, float s);
void rkvu0_CopyVectorF(float* out, const float* v);
void rkvu0_CopyVectorF_ni(float* out, const float* v);
void rkvu0_CopyMatrix(float out[4][4], const float m[4][4]);
void rkvu0_CopyMatrix_ni(float out[4][4], const float m[4][4]);
void DF_VU0_Copy4QW(float out[4][4], const float m[4][4]);
// out = M·Rx(angle): the X rotation acts first.
void DFvu0_MulRotMatrixX(float out[4][4], const float m[4][4], float angle);
void DFvu0_TransposeMatrix(float out[4][4], const float m[4][4]);

// Orthonormal basis whose Z axis is d.
void Zvec2Matrix(float out[4][4], const float* d);
// Look-at rotation of an object with matrix m: -Z of out points from the eye (in m's space) at
// the world target, with up = axisY or a given up vector. limits: pitch min, pitch max, yaw min,
// yaw max (radians), or null. Writes out's X, Y and Z axes only.
void GetObjLookMatrix(float out[4][4], const float m[4][4], const float* eye, const float* target,
                      const float* limits);
void GetObjLookMatrix_Yvec(float out[4][4], const float m[4][4], const float* up, const float* eye,
                           const float* target, const float* limits);
// obj begins with its eye point (one quadword) and its three XZY Euler angles (one quadword), as
// an object of a model does; the angles turn towards the look-at of target at the given rate.
// limits: four floats in degrees, as for GetObjLookMatrix; xofs: an extra X turn in degrees.
void ObjLookWorldTarget2_Xofs(void* obj, const float m[4][4], const float* up, const float* target,
                              const float* limits, float rate, float xofs);
// Translation, XZY angles (w = 1) and axis lengths of m; each output only when given.
void DF_GetSRTXZY(const float m[4][4], float* t, float* r, float* s);
// m without its translation applied to v.
void DF_RotateMatrix(float* out, const float m[4][4], const float* v);

void DF_MakeModelLocalMatrix_Model(StModel* model, const float* pos, const float* ang, const float* scale);
void DF_MakeModelLocalMatrixZXY_Model(StModel* model, const float* pos, const float* ang,
                                      const float* scale);
void DF_MakeModelLightMatrix_Chr(StModel* model, float light[4][4], float colour[4][4]);
