// The hit-test geometry library: free functions on four-float vectors (x, y, z, w; only x, y, z
// take part unless said) that say where a segment meets a plane, triangle, sphere or cylinder,
// whether a point lies in a triangle, and where an upright cylinder or a sphere touches a triangle
// or another body.
//
// A segment is a start S and a vector D (points S + D t, t in [0, 1]); rates are such t. An
// upright cylinder is its foot F, height h and radius r and spans y from F.y - h (top) to F.y
// (foot), y growing downward. Horizontal means x and z. Functions return non-zero for a hit and
// leave their outputs untouched otherwise. A triangle is passed as its first two vertices A, B,
// its unit normal n and its edges E1 = B - A, E2 = C - A, E3 = C - B.
#pragma once

// Parallel tests and zero lengths.
constexpr float HIT_PARALLEL_EPS = 1e-4f;
constexpr float HIT_ZERO_LENGTH = 1.0f / 8388608.0f;  // 2^-23

// A division whose zero divisor gives the largest float with the dividend's sign.
float hit_div(float a, float b);

// ---- vector helpers (out may be an input) ----
void SetVector(float* out, float x, float y, float z, float w);
void CopyVector(float* out, const float* a);
void AddVector(float* out, const float* a, const float* b);
void SubVector(float* out, const float* a, const float* b);
void ScaleVector(float* out, const float* a, float s);
void OuterProduct(float* out, const float* a, const float* b);
float InnerProduct(const float* a, const float* b);
float Dist2Vector(const float* a);
float Dist2VectorXZ(const float* a);
// out := (a.x / L, 0, a.z / L), returns L; 0 and out untouched when L < 2^-23.
float NormalizeXZ(float* out, const float* a);
// t > 1: out := S + D, 1; t < 0: out := S (all four), 0; else out := S + D t, t.
float SetLineVector(float* out, const float* s, const float* d, float t);

// ---- rates ----
int GetHitRateLinePlane(const float* s, const float* d, const float* n, float k, float* t);
int GetHitRateLineYPlane(const float* s, const float* d, float y, float* t);
float GetNearRatePointLine(const float* p, const float* s, const float* d);
int GetHitRateLinePolygon(const float* s, const float* d, const float* a, const float* e1, const float* e2,
                          float* t);
int GetHitRateLineSphere(const float* s, const float* d, const float* centre, float r, float* t1, float* t2);

// ---- tests and segment against body ----
int IsInPointTriangle(const float* p, const float* a, const float* e1, const float* e2);
int IsHitLineSphere(const float* s, const float* d, const float* centre, float r);
int IsHitLineYCylinder(const float* s, const float* d, const float* f, float h, float r);
int GetHitLineSphere(const float* s, const float* d, const float* centre, float r, float* t1, float* t2);
int GetHitLineYCylinder(const float* s, const float* d, const float* f, float h, float r, float* t1, float* t2);
// Cylinder of base centre c, unit axis n, height h, radius r.
int GetHitLineCylinder(const float* s, const float* d, const float* c, const float* n, float h, float r, float* t1,
                       float* t2);

// ---- bodies ----
// Push vector for the first cylinder out of the second.
int GetHitYCylinderYCylinder(const float* f1, float h1, float r1, const float* f2, float h2, float r2, float* out);
// 1 top cap, 2 foot cap, 3 side; 0 no contact.
int GetHitSphereYCylinder(const float* centre, float r, const float* f, float h, float big_r, float* out);
int GetHitSpherePolygon(const float* centre, float r, const float* a, const float* b, const float* n,
                        const float* e1, const float* e2, const float* e3, float* out);
int GetHitCylinderPolygon(const float* f, const float* axis, float h, float r, const float* a, const float* b,
                          const float* n, const float* e1, const float* e2, const float* e3, float* out);
int GetHitYCylinderPolygon(const float* f, float h, float r, const float* a, const float* b, const float* n,
                           const float* e1, const float* e2, const float* e3, float* out);
// Floor height of the triangle inside the upright cylinder: 1 downhill, 2 uphill; 0 none.
int GetHitYCylinderPolygonYuka(const float* f, float h, float r, const float* a, const float* b, const float* n,
                               const float* e1, const float* e2, const float* e3, float* out_y);
int GetHitPosCirclePolygon(const float* centre, const float* n, float r, const float* a, const float* b,
                           const float* e1, const float* e2, const float* e3, float* out);
int GetHitLinePlanePolygon(const float* n, float k, const float* a, const float* b, const float* e1,
                           const float* e2, const float* e3, float* out_start, float* out_vector);
int GetHitPosCylinderLine(const float* s, const float* d, const float* c, const float* n, float h, float r,
                          float* out_d2, float* out_point);
int __GetHitCylinderPoligonLine(const float* f, const float* axis, float h, float r, const float* a,
                                const float* b, const float* e1, const float* e2, const float* e3, float* out);
