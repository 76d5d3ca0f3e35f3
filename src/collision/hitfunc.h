// The work-area primitives: one query shape from the collision work area against one triangle,
// cylinder or sphere. Each clears the hit flag (work area 0x00), sets it on a hit and returns it.
// Cylinder shape: foot 0x40, height 0x60, radius 0x64; sphere: centre 0x40, radius 0x50;
// segment: start 0x40, vector 0x50. Triangles are their vertices A, B, C in strip order.
#pragma once

struct StModel;

int HitFuncCylinderPolygonKabeSPR(const float* a, const float* b, const float* c);  // contact 0x10
int HitFuncCylinderPolygonYukaSPR(const float* a, const float* b, const float* c);  // floor y 0x14
int HitFuncSpherePolygonSPR(const float* a, const float* b, const float* c);        // contact 0x10
int HitFuncLinePolygonSPR(const float* a, const float* b, const float* c);          // rate 0x30
int HitFuncCylinderCylinderSPR(const float* foot, float h, float r);                // push 0x10
int HitFuncSphereCylinderSPR(const float* foot, float h, float r);                  // contact 0x10
int HitFuncSphereSphereSPR(const float* centre, float r);                           // contact 0x10
int HitFuncLineCylinderSPR(const float* foot, float h, float r);                    // rates 0x30, 0x34
int HitFuncLineSphereSPR(const float* centre, float r);                             // rates 0x30, 0x34
int HitFuncLineCylinderCheckSPR(const float* foot, float h, float r);
int HitFuncSphereLineCheckSPR(const float* centre, float r);

// 1 when the triangle's vertex box overlaps the box (touching counts); the hit flag stays.
int HitFuncPolygonBBCheck(const float* a, const float* b, const float* c, const float* box_min,
                          const float* box_max);
// Work area 0x07 := the model's kind when 1, 2 or 8; 0x08 := its owner; 0x0C := the model.
void HitFuncSetHitMdl(StModel* model);
