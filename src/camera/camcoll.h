// The cameras' geometric services: keeping a following camera's eye out of walls, surfaces,
// characters and its target, and whether a box may be seen through the current camera.
#pragma once

// Corrects the wanted eye in place.
void __cam_SetCollPos(float* eye, const float* target);
// 1 when the box spanned by a and b may be visible through CAMERA_MATRIX1, else 0.
int CamFunc_RegionSightInOut(const float* a, const float* b);
