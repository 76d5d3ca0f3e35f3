/*
 * Runs one query shape, already stored in the shared work area, against a single triangle,
 * cylinder or sphere. The triangle tests for a cylinder and a sphere first derive edges and a unit
 * normal into that area, then hand everything to the geometry routines, while the segment test
 * solves the triangle itself. Results go back into the work area, so the next primitive may
 * overwrite them. Callers that look for the nearest hit shorten or compare between calls.
 */
#include "src/collision/hitfunc.h"

#include <cmath>

#include "src/collision/hitgeo.h"
#include "src/collision/hitwork.h"
#include "src/gfx/model.h"

namespace {

// Edges and unit normal of the triangle under test into the work area.
void setup_triangle(HitWorkSt& w, const float* a, const float* b, const float* c) {
  SubVector(w.edge[0], b, a);
  SubVector(w.edge[1], c, a);
  // The third edge runs from B to C, so the geometry routines need only A and B as edge starts.
  SubVector(w.edge[2], c, b);
  w.edge[0][3] = w.edge[1][3] = w.edge[2][3] = 0.0f;
  float* n = w.tri_normal;
  OuterProduct(n, w.edge[0], w.edge[1]);
  // A triangle without area has a zero cross product; hit_div then returns FLT_MAX, and the normal
  // stays zero instead of becoming NaN.
  ScaleVector(n, n, hit_div(1.0f, std::sqrt(Dist2Vector(n))));
  n[3] = a[3];
}

// Some geometry routines return 2 or 3 to tell which part was hit; that detail is folded to 1
// here.
int flag(HitWorkSt& w, int hit) {
  w.hit = hit ? 1 : 0;
  return w.hit;
}

}  // namespace

int HitFuncCylinderPolygonKabeSPR(const float* a, const float* b, const float* c) {
  HitWorkSt& w = hit_work();
  w.hit = 0;
  setup_triangle(w, a, b, c);
  return flag(w, GetHitYCylinderPolygon(w.query, w.query3[0], w.query3[1], a, b, w.tri_normal, w.edge[0],
                                        w.edge[1], w.edge[2], w.pos));
}

int HitFuncCylinderPolygonYukaSPR(const float* a, const float* b, const float* c) {
  HitWorkSt& w = hit_work();
  w.hit = 0;
  setup_triangle(w, a, b, c);
  return flag(w, GetHitYCylinderPolygonYuka(w.query, w.query3[0], w.query3[1], a, b, w.tri_normal, w.edge[0],
                                            w.edge[1], w.edge[2], &w.pos[1]));
}

int HitFuncSpherePolygonSPR(const float* a, const float* b, const float* c) {
  HitWorkSt& w = hit_work();
  w.hit = 0;
  setup_triangle(w, a, b, c);
  return flag(w, GetHitSpherePolygon(w.query, w.query2[0], a, b, w.tri_normal, w.edge[0], w.edge[1], w.edge[2],
                                     w.pos));
}

int HitFuncLinePolygonSPR(const float* a, const float* b, const float* c) {
  HitWorkSt& w = hit_work();
  w.hit = 0;
  float* e1 = w.edge[0];
  float* e2 = w.edge[1];
  SubVector(e1, b, a);
  e1[3] = b[3];
  SubVector(e2, c, a);
  e2[3] = c[3];
  float s[4], p[4], q[4];
  SubVector(s, w.query, a);
  const float* d = w.query2;
  OuterProduct(p, d, e2);
  const float det = InnerProduct(e1, p);
  const float u = InnerProduct(s, p);
  OuterProduct(q, s, e1);
  const float v = InnerProduct(d, q);
  const float t = InnerProduct(e2, q);
  bool hit;
  // Two-sided; |det| below the limit (the segment parallel to the triangle) misses, and so does
  // det exactly at +limit, which neither side takes.
  if (det > HIT_PARALLEL_EPS) {
    // Here u, v and t are still multiplied by det, so the bounds are 0 and det and a miss costs no
    // division. With det 4, u 1, v 2 and t 2, u + v = 3 passes and the rate is 2 / 4 = 0.5. The
    // negative branch mirrors the comparisons.
    hit = u >= 0.0f && u <= det && v >= 0.0f && u + v <= det && t >= 0.0f && t <= det;
  } else if (det <= -HIT_PARALLEL_EPS) {
    hit = u <= 0.0f && u >= det && v <= 0.0f && u + v >= det && t <= 0.0f && t >= det;
  } else {
    hit = false;
  }
  // A miss leaves the previous rate in place, so it means something only after a hit.
  if (hit) w.rate = t / det;
  return flag(w, hit);
}

int HitFuncCylinderCylinderSPR(const float* foot, float h, float r) {
  HitWorkSt& w = hit_work();
  w.hit = 0;
  return flag(w, GetHitYCylinderYCylinder(w.query, w.query3[0], w.query3[1], foot, h, r, w.pos));
}

int HitFuncSphereCylinderSPR(const float* foot, float h, float r) {
  HitWorkSt& w = hit_work();
  w.hit = 0;
  return flag(w, GetHitSphereYCylinder(w.query, w.query2[0], foot, h, r, w.pos));
}

int HitFuncSphereSphereSPR(const float* centre, float r) {
  HitWorkSt& w = hit_work();
  w.hit = 0;
  float d[4];
  SubVector(d, w.query, centre);
  const float sum = w.query2[0] + r;
  const float d2 = Dist2Vector(d);
  // Touching spheres count as a hit. The early return needs no flag write because the flag was
  // cleared above.
  if (sum * sum < d2) return 0;
  // The point of the other sphere's surface that faces the query sphere.
  ScaleVector(d, d, hit_div(r, std::sqrt(d2)));
  // With equal centres the offset is zero, and the contact becomes the centre itself.
  AddVector(w.pos, centre, d);
  w.pos[3] = centre[3];
  return flag(w, 1);
}

int HitFuncLineCylinderSPR(const float* foot, float h, float r) {
  HitWorkSt& w = hit_work();
  w.hit = 0;
  return flag(w, GetHitLineYCylinder(w.query, w.query2, foot, h, r, &w.rate, &w.rate2));
}

int HitFuncLineSphereSPR(const float* centre, float r) {
  HitWorkSt& w = hit_work();
  w.hit = 0;
  return flag(w, GetHitLineSphere(w.query, w.query2, centre, r, &w.rate, &w.rate2));
}

int HitFuncLineCylinderCheckSPR(const float* foot, float h, float r) {
  HitWorkSt& w = hit_work();
  w.hit = 0;
  // Leaves both rates untouched, unlike the full cylinder test.
  return flag(w, IsHitLineYCylinder(w.query, w.query2, foot, h, r));
}

int HitFuncSphereLineCheckSPR(const float* centre, float r) {
  HitWorkSt& w = hit_work();
  w.hit = 0;
  return flag(w, IsHitLineSphere(w.query, w.query2, centre, r));
}

int HitFuncPolygonBBCheck(const float* a, const float* b, const float* c, const float* box_min,
                          const float* box_max) {
  for (int k = 0; k < 3; ++k) {
    const float lo = std::fmin(a[k], std::fmin(b[k], c[k]));
    const float hi = std::fmax(a[k], std::fmax(b[k], c[k]));
    // One separated axis proves a miss. Overlap on all three does not prove that the triangle
    // itself reaches the box, so this serves as a coarse filter.
    if (hi < box_min[k] || lo > box_max[k]) return 0;
  }
  return 1;
}

void HitFuncSetHitMdl(StModel* model) {
  HitWorkSt& w = hit_work();
  // For other kinds the work area keeps the kind of an earlier hit, while owner and model are
  // replaced regardless.
  if (model->kind == MODEL_KIND_MAP || model->kind == MODEL_KIND_OBJECT || model->kind == MODEL_KIND_DESTRUCTIBLE)
    w.kind = model->kind;
  w.owner = model->owner;
  w.model = model;
}
