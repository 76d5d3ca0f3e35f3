/*
 * Computes intersections and nearest points between segments, planes, triangles, spheres and
 * cylinders, without touching the work area. Segments are a start and a full-length vector, so a
 * rate of 0 is the start and 1 the end; the rate functions solve for the endless line, and the
 * tests above them limit the result to the segment. Upright cylinders stand on their foot with y
 * growing downward, so the top is at foot y minus height. Triangles come as vertices with the
 * edges AB, AC and BC, and the larger body tests try the face first and fall back to the edges.
 */
#include "src/collision/hitgeo.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

inline float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void sub3(float* out, const float* a, const float* b) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}
inline void cross3(float* out, const float* a, const float* b) {
  // The products are finished before out is written, so out may be one of the inputs.
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}
// out := p + v t (x, y, z).
inline void along(float* out, const float* p, const float* v, float t) {
  out[0] = p[0] + v[0] * t;
  out[1] = p[1] + v[1] * t;
  out[2] = p[2] + v[2] * t;
}
inline float clamp01(float t) { return t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t; }

}  // namespace

float hit_div(float a, float b) {
  // Denormal divisors count as zero, as they do under the kernel's DAZ setting.
  if ((std::bit_cast<uint32_t>(b) & 0x7FFFFFFFu) <= 0x007FFFFFu) return std::copysign(FLT_MAX, a);
  return a / b;
}

// ---- vector helpers ----

void SetVector(float* out, float x, float y, float z, float w) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = w;
}

void CopyVector(float* out, const float* a) {
  const float w = a[3];
  out[0] = a[0];
  out[1] = a[1];
  out[2] = a[2];
  out[3] = w;
}

// Leaves out[3] alone, as do the subtract, scale and cross product helpers; a caller that needs w
// sets it separately.
void AddVector(float* out, const float* a, const float* b) {
  out[0] = a[0] + b[0];
  out[1] = a[1] + b[1];
  out[2] = a[2] + b[2];
}

void SubVector(float* out, const float* a, const float* b) { sub3(out, a, b); }

void ScaleVector(float* out, const float* a, float s) {
  out[0] = a[0] * s;
  out[1] = a[1] * s;
  out[2] = a[2] * s;
}

void OuterProduct(float* out, const float* a, const float* b) { cross3(out, a, b); }
float InnerProduct(const float* a, const float* b) { return dot3(a, b); }
float Dist2Vector(const float* a) { return dot3(a, a); }
float Dist2VectorXZ(const float* a) { return a[0] * a[0] + a[2] * a[2]; }

float NormalizeXZ(float* out, const float* a) {
  const float len = std::sqrt(Dist2VectorXZ(a));
  // Too short to have a direction: out is not written, so callers zero it beforehand.
  if (len < HIT_ZERO_LENGTH) return 0.0f;
  const float x = a[0] / len, z = a[2] / len;
  out[0] = x;
  out[1] = 0.0f;
  out[2] = z;
  return len;
}

// Clamps t to the segment, writes that point and returns the rate used. The branch for negative t
// copies four floats, so both s and out need room for four.
float SetLineVector(float* out, const float* s, const float* d, float t) {
  if (t > 1.0f) {
    AddVector(out, s, d);
    return 1.0f;
  }
  if (t < 0.0f) {
    CopyVector(out, s);
    return 0.0f;
  }
  along(out, s, d, t);
  return t;
}

// ---- rates ----

int GetHitRateLinePlane(const float* s, const float* d, const float* n, float k, float* t) {
  // The plane is the set of points x with n.x + k = 0, so callers pass k = -(n.a) for a plane
  // through a. With n = (0, -1, 0), a.y = -4, s.y = 0 and d.y = -10, k is -4 and the rate is 4 /
  // 10 = 0.4. The rate is not limited to 0 .. 1.
  const float nd = dot3(n, d);
  if (std::fabs(nd) < HIT_PARALLEL_EPS) return 0;
  *t = -(dot3(n, s) + k) / nd;
  return 1;
}

int GetHitRateLineYPlane(const float* s, const float* d, float y, float* t) {
  if (std::fabs(d[1]) < HIT_PARALLEL_EPS) return 0;
  *t = (y - s[1]) / d[1];
  return 1;
}

float GetNearRatePointLine(const float* p, const float* s, const float* d) {
  const float a = dot3(d, d);
  // A segment without length has only its start to offer.
  if (a < HIT_ZERO_LENGTH) return 0.0f;
  float ps[3];
  sub3(ps, p, s);
  // The projection onto the endless line; callers clamp it through SetLineVector.
  return dot3(ps, d) / a;
}

int GetHitRateLinePolygon(const float* s, const float* d, const float* a, const float* e1, const float* e2,
                          float* t) {
  float sa[3], p[3], q[3];
  sub3(sa, s, a);
  cross3(p, d, e2);
  // Zero when the line runs parallel to the triangle. Its sign tells the side the line comes from,
  // and dividing by it makes the test two-sided.
  const float det = dot3(p, e1);
  if (std::fabs(det) < HIT_PARALLEL_EPS) return 0;
  const float inv = 1.0f / det;
  const float u = dot3(p, sa) * inv;
  if (u < 0.0f || u > 1.0f) return 0;
  cross3(q, sa, e1);
  const float v = dot3(q, d) * inv;
  // u and v are the shares of e1 and e2 in the hit point, so both must be at least 0 with a sum of
  // at most 1. The rate along the line is left unchecked, and callers limit it.
  if (v < 0.0f || u + v > 1.0f) return 0;
  *t = dot3(q, e2) * inv;
  return 1;
}

int GetHitRateLineSphere(const float* s, const float* d, const float* centre, float r, float* t1, float* t2) {
  float m[3];
  sub3(m, s, centre);
  const float a = dot3(d, d);
  const float b = dot3(d, m);
  const float c = dot3(m, m) - r * r;
  // A quarter of the usual discriminant, because b is half the linear term. For s.x = -10, d.x =
  // 20 and radius 5 about the origin, a = 400, b = -200 and c = 75, so the root is 100 and the
  // rates are 0.25 and 0.75, at x = -5 and 5.
  const float disc = b * b - a * c;
  if (disc < 0.0f) return 0;
  if (a < HIT_PARALLEL_EPS) {  // the segment is a point
    if (c > 0.0f) return 0;
    *t1 = 0.0f;
    *t2 = 1.0f;
    return 1;
  }
  const float root = std::sqrt(disc);
  *t1 = (-b - root) / a;
  *t2 = (root - b) / a;
  return 1;
}

// ---- tests ----

int IsInPointTriangle(const float* p, const float* a, const float* e1, const float* e2) {
  float dp[3], m[3];
  sub3(dp, p, a);
  cross3(m, e1, e2);
  // Dropping the axis where the normal is largest keeps the flattened triangle as wide as
  // possible, so den stays away from zero. The distance of p from the plane is lost, so p should
  // already lie on it.
  const float ax = std::fabs(m[0]), ay = std::fabs(m[1]), az = std::fabs(m[2]);
  int i, j;  // the two axes kept
  if (ax > ay && ax > az) {
    i = 1, j = 2;
  } else if (ay >= ax && ay >= az) {
    i = 2, j = 0;
  } else {
    i = 0, j = 1;
  }
  const float den = e1[i] * e2[j] - e1[j] * e2[i];
  // For a triangle without area den is 0 and both shares become plus or minus FLT_MAX, which fails
  // the test below.
  const float u = hit_div(dp[i] * e2[j] - dp[j] * e2[i], den);
  const float v = hit_div(e1[i] * dp[j] - e1[j] * dp[i], den);
  return u >= 0.0f && v >= 0.0f && u + v <= 1.0f;
}

int IsHitLineSphere(const float* s, const float* d, const float* centre, float r) {
  float p[4];
  // The point of the segment nearest the centre decides alone; touching counts as a hit.
  SetLineVector(p, s, d, GetNearRatePointLine(centre, s, d));
  sub3(p, p, centre);
  return r * r >= dot3(p, p);
}

int GetHitLineSphere(const float* s, const float* d, const float* centre, float r, float* t1, float* t2) {
  float a, b;
  if (!GetHitRateLineSphere(s, d, centre, r, &a, &b)) return 0;
  // The line meets the sphere wholly after the end or before the start. Otherwise the range is cut
  // to the segment, so a start inside the sphere gives a first rate of 0.
  if (a > 1.0f || b < 0.0f) return 0;
  *t1 = a < 0.0f ? 0.0f : a;
  *t2 = b > 1.0f ? 1.0f : b;
  return 1;
}

namespace {

// The horizontal part of a segment against an upright cylinder: the range of rates whose points
// lie within r of the axis, not yet limited to the segment. A vertical segment gives [0, 1]
// when it stands inside the circle.
int ycyl_horizontal(const float* q, const float* d, float r, float* t1, float* t2) {
  const float a = d[0] * d[0] + d[2] * d[2];
  const float c = q[0] * q[0] + q[2] * q[2] - r * r;
  if (a < HIT_PARALLEL_EPS) {
    if (c > 0.0f) return 0;
    *t1 = 0.0f;
    *t2 = 1.0f;
    return 1;
  }
  const float m = q[0] * d[0] + q[2] * d[2];
  const float disc = m * m - a * c;
  // The endless line passes the axis at more than r.
  if (disc < 0.0f) return 0;
  const float root = std::sqrt(disc);
  *t1 = (-m - root) / a;
  *t2 = (root - m) / a;
  return 1;
}

}  // namespace

int IsHitLineYCylinder(const float* s, const float* d, const float* f, float h, float r) {
  float q[3], t1, t2;
  sub3(q, s, f);
  // A vertical segment takes the vertical branch too: its rates would otherwise come from a
  // division by zero and depend on the signs of q.x and q.z.
  if (!ycyl_horizontal(q, d, r, &t1, &t2)) return 0;
  if (t1 > 1.0f || t2 < 0.0f) return 0;
  // The first point of the segment inside the circle. If its height is already within the
  // cylinder, that is a hit through the side.
  const float t = t1 < 0.0f ? 0.0f : t1;
  const float y = q[1] + d[1] * t;
  if (y >= -h && y <= 0.0f) return 1;
  float plane;
  if (y < -h) {
    // Above the top and not descending, so the segment cannot come back into the height span. The
    // branch below the foot is the mirror case.
    if (d[1] <= 0.0f) return 0;
    plane = f[1] - h;
  } else {
    if (d[1] >= 0.0f) return 0;
    plane = f[1];
  }
  float tp;
  if (!GetHitRateLineYPlane(s, d, plane, &tp) || tp < 0.0f || tp > 1.0f) return 0;
  // Entering through a cap needs the crossing point to lie inside the circle. With foot at the
  // origin, h 20, r 5, s = (-10, -35, 0) and d = (20, 40, 0), the circle is entered at 0.25 with y
  // = -25, the top is crossed at 0.375, and x = -2.5 there is a hit.
  const float px = s[0] + d[0] * tp - f[0], pz = s[2] + d[2] * tp - f[2];
  return px * px + pz * pz <= r * r;
}

int GetHitLineYCylinder(const float* s, const float* d, const float* f, float h, float r, float* t1, float* t2) {
  float q[3], lo, hi;
  sub3(q, s, f);
  if (!ycyl_horizontal(q, d, r, &lo, &hi)) return 0;
  if (lo > 1.0f || hi < 0.0f) return 0;
  lo = lo < 0.0f ? 0.0f : lo;
  hi = hi > 1.0f ? 1.0f : hi;
  // A level segment never crosses the cap planes, so its height is checked once and the division
  // is avoided.
  if (std::fabs(d[1]) < HIT_PARALLEL_EPS) {
    if (q[1] < -h || q[1] > 0.0f) return 0;
  } else {
    const float foot = -q[1] / d[1];
    const float top = (-h - q[1]) / d[1];
    // Whichever cap plane is reached first depends on the direction of travel. The result is the
    // overlap of this range with the horizontal one: 0.25 .. 0.75 across the circle and 0.375 ..
    // 0.875 between the caps leave 0.375 .. 0.75.
    const float enter = foot < top ? foot : top;
    const float leave = foot < top ? top : foot;
    if (enter > lo) lo = enter;
    if (leave < hi) hi = leave;
    if (lo > hi) return 0;
  }
  *t1 = lo;
  *t2 = hi;
  return 1;
}

int GetHitLineCylinder(const float* s, const float* d, const float* c, const float* n, float h, float r, float* t1,
                       float* t2) {
  // Works for a cylinder in any direction: c is the base centre and n the unit axis pointing to
  // the cap at distance h.
  float sc[3];
  sub3(sc, s, c);
  const float ns = dot3(n, sc);
  const float nd = dot3(n, d);
  float lo, hi;
  if (std::fabs(nd) < HIT_PARALLEL_EPS) {
    // Perpendicular to the axis: both ends beyond one cap plane miss; else the segment's shadow
    // on the base plane against the base circle.
    const float ne = ns + nd;
    if ((ns < 0.0f && ne < 0.0f) || (ns > h && ne > h)) return 0;
    float ps[4], pd[4];
    along(ps, s, n, -ns);
    along(pd, d, n, -nd);
    if (!GetHitLineSphere(ps, pd, c, r, &lo, &hi)) return 0;
  } else {
    // Where the line meets the base and top planes, both taken into the base plane; the rates
    // along that shadow map linearly back onto the line.
    const float tb = -ns / nd;
    const float tt = (h - ns) / nd;
    float pb[4], pt[4], v[4];
    along(pb, s, d, tb);
    along(pt, s, d, tt);
    along(pt, pt, n, -h);
    sub3(v, pt, pb);
    float s1, s2;
    // Clipping the shadow to 0 .. 1 also keeps the result between the two cap planes, since its
    // ends are the plane crossings.
    if (!GetHitLineSphere(pb, v, c, r, &s1, &s2)) return 0;
    lo = tb + (tt - tb) * s1;
    hi = tb + (tt - tb) * s2;
    // A segment running against the axis meets the top plane first, so the mapped rates come out
    // in falling order.
    if (lo > hi) {
      const float x = lo;
      lo = hi;
      hi = x;
    }
    // So far the range belongs to the endless line; it must still overlap the segment before being
    // clamped.
    if (lo > 1.0f || hi < 0.0f) return 0;
  }
  *t1 = clamp01(lo);
  *t2 = clamp01(hi);
  return 1;
}

// ---- bodies ----

int GetHitYCylinderYCylinder(const float* f1, float h1, float r1, const float* f2, float h2, float r2, float* out) {
  float d[4];
  sub3(d, f1, f2);
  const float big_r = r1 + r2;
  if (big_r * big_r < Dist2VectorXZ(d)) return 0;
  const float top1 = f1[1] - h1, top2 = f2[1] - h2;
  // Height spans that just touch count as overlapping.
  if (top2 > f1[1] || f2[1] < top1) return 0;
  // Stays zero when the axes coincide, which leaves no horizontal push.
  float dir[4] = {0, 0, 0, 0};
  const float len = NormalizeXZ(dir, d);
  // Moves the first cylinder away from the second by the overlap depth. Radii 2 and 4 with the
  // axes 3 apart give a push of 3, making the distance 6.
  out[0] = dir[0] * (big_r - len);
  out[2] = dir[2] * (big_r - len);
  // The vertical push of the first cylinder that separates the two height spans (y down: a
  // negative push lifts it).
  if (top2 > top1) {
    if (f2[1] > f1[1]) {
      out[1] = top2 - f1[1];
    } else {
      // The second span ends inside the first, so either way out is possible and the shorter one
      // wins, downward on a tie. Spans -10 .. 0 and -6 .. -1 need 9 down or 6 up, giving -6.
      out[1] = f2[1] - top1 <= f1[1] - top2 ? f2[1] - top1 : top2 - f1[1];
    }
  } else if (f2[1] < f1[1]) {
    out[1] = f2[1] - top1;
  } else {
    // The first span lies within the second; here a tie goes upward, so two identical cylinders of
    // height 20 give -20.
    out[1] = f1[1] - top2 <= f2[1] - top1 ? top2 - f1[1] : f2[1] - top1;
  }
  return 1;
}

int GetHitSphereYCylinder(const float* centre, float r, const float* f, float h, float big_r, float* out) {
  float d[3];
  sub3(d, f, centre);
  // Besides rejecting spheres too far above or below, this bounds dy by r, which the square roots
  // below rely on.
  if (d[1] < -r || d[1] > r + h) return 0;
  const float top = f[1] - h;
  float rr = r;
  if (centre[1] > f[1]) {
    const float dy = centre[1] - f[1];
    // Beyond a cap only the sphere's cross-section at that cap's height can touch it. A radius of
    // 5 with the centre 3 away leaves a circle of radius 4.
    rr = std::sqrt(r * r - dy * dy);
  } else if (centre[1] < top) {
    const float dy = top - centre[1];
    rr = std::sqrt(r * r - dy * dy);
  }
  const float g = std::sqrt(d[0] * d[0] + d[2] * d[2]);
  if (g > rr + big_r) return 0;
  // Scales the axis-to-centre offset to the cylinder's radius, which puts the contact on the wall
  // facing the sphere.
  const float k = hit_div(big_r, g);
  if (centre[1] < top || centre[1] > f[1]) {
    const int cap = centre[1] < top ? 1 : 2;
    // The centre is straight above or below the cap, so the contact is its projection; otherwise
    // it is the nearest point of the rim.
    if (g < big_r) {
      out[0] = centre[0];
      out[2] = centre[2];
    } else {
      out[0] = f[0] - d[0] * k;
      out[2] = f[2] - d[2] * k;
    }
    out[1] = cap == 1 ? top : f[1];
    return cap;
  }
  // On the axis no side is nearer than another, so the contact is fixed at +z.
  if (g < HIT_PARALLEL_EPS) {
    out[0] = centre[0];
    out[1] = centre[1];
    out[2] = centre[2] + big_r;
  } else {
    out[0] = f[0] - d[0] * k;
    out[1] = centre[1];
    out[2] = f[2] - d[2] * k;
  }
  return 3;
}

int GetHitSpherePolygon(const float* centre, float r, const float* a, const float* b, const float* n,
                        const float* e1, const float* e2, const float* e3, float* out) {
  float s[4], d[4], t;
  // The segment spans the sphere along the normal, from r in front of the centre to r behind it.
  // It crosses the plane only if the plane is within r, and the crossing is the centre's
  // projection.
  along(s, centre, n, r);
  ScaleVector(d, n, -2.0f * r);
  if (!GetHitRateLinePlane(s, d, n, -dot3(n, a), &t) || t < 0.0f || t > 1.0f) return 0;
  float p[4];
  along(p, s, d, t);
  if (IsInPointTriangle(p, a, e1, e2)) {
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    return 1;
  }
  // Starts and edges pair up as AB, AC and BC; the same table is used by the other edge loops.
  const float* starts[3] = {a, a, b};
  const float* edges[3] = {e1, e2, e3};
  float best = FLT_MAX, found[3] = {0, 0, 0};
  int hit = 0;
  for (int i = 0; i < 3; ++i) {
    float q[4], dq[3];
    SetLineVector(q, starts[i], edges[i], GetNearRatePointLine(centre, starts[i], edges[i]));
    sub3(dq, q, centre);
    const float d2 = dot3(dq, dq);
    // The strict comparison keeps the earlier edge when two are equally near, as at a shared
    // vertex.
    if (d2 <= r * r && d2 < best) {
      best = d2;
      found[0] = q[0], found[1] = q[1], found[2] = q[2];
      hit = 1;
    }
  }
  if (!hit) return 0;
  out[0] = found[0];
  out[1] = found[1];
  out[2] = found[2];
  return 1;
}

int GetHitLinePlanePolygon(const float* n, float k, const float* a, const float* b, const float* e1,
                           const float* e2, const float* e3, float* out_start, float* out_vector) {
  const float* starts[3] = {a, a, b};
  const float* edges[3] = {e1, e2, e3};
  float pts[2][3];
  int found = 0;
  for (int i = 0; i < 3 && found < 2; ++i) {
    float t;
    // An edge lying in the plane is parallel and gets skipped; the other two edges then supply its
    // ends. A triangle wholly in the plane yields no points and counts as a miss.
    if (!GetHitRateLinePlane(starts[i], edges[i], n, k, &t) || t < 0.0f || t > 1.0f) continue;
    along(pts[found++], starts[i], edges[i], t);
  }
  if (found < 2) return 0;
  out_start[0] = pts[0][0], out_start[1] = pts[0][1], out_start[2] = pts[0][2];
  sub3(out_vector, pts[1], pts[0]);
  return 1;
}

int GetHitPosCirclePolygon(const float* centre, const float* n, float r, const float* a, const float* b,
                           const float* e1, const float* e2, const float* e3, float* out) {
  float s[4], v[4], t1, t2;
  if (!GetHitLinePlanePolygon(n, -dot3(n, centre), a, b, e1, e2, e3, s, v)) return 0;
  // The centre lies in the cutting plane, so within that plane the sphere is the same as the disc.
  // The rates serve only as the test; the contact is the cut's nearest point to the centre.
  if (!GetHitLineSphere(s, v, centre, r, &t1, &t2)) return 0;
  float p[4];
  SetLineVector(p, s, v, GetNearRatePointLine(centre, s, v));
  out[0] = p[0];
  out[1] = p[1];
  out[2] = p[2];
  return 1;
}

int GetHitPosCylinderLine(const float* s, const float* d, const float* c, const float* n, float h, float r,
                          float* out_d2, float* out_point) {
  float t1, t2;
  if (!GetHitLineCylinder(s, d, c, n, h, r, &t1, &t2)) return 0;
  // Closest points of the inside part p0 + v sa and the axis c + w sb.
  float p0[3], v[3], w[3], rr[3];
  along(p0, s, d, t1);
  // From here only the part of the segment inside the cylinder counts, so the nearest point cannot
  // fall outside it.
  ScaleVector(v, d, t2 - t1);
  ScaleVector(w, n, h);
  sub3(rr, p0, c);
  const float aa = dot3(v, v), bb = dot3(v, w), ee = dot3(w, w);
  const float cc = dot3(v, rr), ff = dot3(w, rr);
  const float den = aa * ee - bb * bb;
  float pe[3], pa[3];
  // Parallel to the axis, or no length left: every point is equally far away, so the middle of the
  // inside part is taken and projected onto the axis.
  if (std::fabs(den) < HIT_PARALLEL_EPS) {
    along(pe, p0, v, 0.5f);
    float pc[3];
    sub3(pc, pe, c);
    along(pa, c, n, dot3(n, pc));
  } else {
    float sa = clamp01((bb * ff - cc * ee) / den);
    float sb = hit_div(bb * sa + ff, ee);
    // When the axis rate has to be clamped, the segment's rate is solved again for that end of the
    // axis, since the first solution belonged to a point beyond it.
    if (sb < 0.0f) {
      sb = 0.0f;
      sa = clamp01(hit_div(-cc, aa));
    } else if (sb > 1.0f) {
      sb = 1.0f;
      sa = clamp01(hit_div(bb - cc, aa));
    }
    along(pe, p0, v, sa);
    along(pa, c, w, sb);
  }
  float dd[3];
  sub3(dd, pe, pa);
  *out_d2 = dot3(dd, dd);
  out_point[0] = pe[0];
  out_point[1] = pe[1];
  out_point[2] = pe[2];
  return 1;
}

int __GetHitCylinderPoligonLine(const float* f, const float* axis, float h, float r, const float* a,
                                const float* b, const float* e1, const float* e2, const float* e3, float* out) {
  const float* starts[3] = {a, a, b};
  const float* edges[3] = {e1, e2, e3};
  float best = FLT_MAX, found[3] = {0, 0, 0};
  int hit = 0;
  for (int i = 0; i < 3; ++i) {
    float d2, p[4];
    if (!GetHitPosCylinderLine(starts[i], edges[i], f, axis, h, r, &d2, p)) continue;
    // Nearest means the smallest distance to the axis, not to the foot.
    if (!hit || d2 <= best) {  // equal distances: the later edge
      best = d2;
      found[0] = p[0], found[1] = p[1], found[2] = p[2];
      hit = 1;
    }
  }
  if (!hit) return 0;
  out[0] = found[0];
  out[1] = found[1];
  out[2] = found[2];
  return 1;
}

int GetHitCylinderPolygon(const float* f, const float* axis, float h, float r, const float* a, const float* b,
                          const float* n, const float* e1, const float* e2, const float* e3, float* out) {
  float d[4];
  ScaleVector(d, axis, h);
  const float k = dot3(n, a);
  const float na = dot3(n, axis);
  // The plane runs along the axis, so its distance from the axis is constant and one comparison
  // with r rejects it.
  if (std::fabs(na) < HIT_PARALLEL_EPS) {
    const float dist = dot3(n, f) - k;
    if (std::fabs(dist) > r) return 0;
    float p[4];
    along(p, f, n, -dist);
    // Only the foot's projection is tried against the face; if it falls outside, the edge test at
    // the end decides.
    if (IsInPointTriangle(p, a, e1, e2)) {
      out[0] = p[0], out[1] = p[1], out[2] = p[2];
      return 1;
    }
  } else {
    // Where the axis meets the plane, as a rate along the axis segment f, d.
    const float t = hit_div(k - dot3(n, f), na * h);
    // The axis stops short of the plane, so only the nearer cap disc can reach the face: the top
    // for t above 1, the base for t below 0.
    if (t > 1.0f || t < 0.0f) {
      float cap[4];
      if (t > 1.0f) {
        AddVector(cap, f, d);
      } else {
        cap[0] = f[0], cap[1] = f[1], cap[2] = f[2];
      }
      if (GetHitPosCirclePolygon(cap, axis, r, a, b, e1, e2, e3, out)) return 1;
    } else {
      float rate;
      if (GetHitRateLinePolygon(f, d, a, e1, e2, &rate) && rate >= 0.0f && rate <= 1.0f) {
        along(out, f, d, rate);
        return 1;
      }
    }
  }
  // Reached when the face tests fail; an edge may still pass through the cylinder.
  return __GetHitCylinderPoligonLine(f, axis, h, r, a, b, e1, e2, e3, out);
}

int GetHitYCylinderPolygon(const float* f, float h, float r, const float* a, const float* b, const float* n,
                           const float* e1, const float* e2, const float* e3, float* out) {
  // Height runs towards negative y.
  static const float up[4] = {0.0f, -1.0f, 0.0f, 1.0f};
  return GetHitCylinderPolygon(f, up, h, r, a, b, n, e1, e2, e3, out);
}

int GetHitYCylinderPolygonYuka(const float* f, float h, float r, const float* a, const float* b, const float* n,
                               const float* e1, const float* e2, const float* e3, float* out_y) {
  const float axis[4] = {0.0f, -h, 0.0f, 0.0f};
  const float* starts[3] = {a, a, b};
  const float* edges[3] = {e1, e2, e3};
  // A level triangle has a single height, so it is enough that the axis pierces it or one of its
  // edges enters the cylinder.
  if (1.0f - std::fabs(n[1]) < HIT_PARALLEL_EPS) {
    float t;
    int hit = GetHitRateLinePolygon(f, axis, a, e1, e2, &t) && t >= 0.0f && t <= 1.0f;
    for (int i = 0; i < 3 && !hit; ++i) hit = IsHitLineYCylinder(starts[i], edges[i], f, h, r);
    if (!hit) return 0;
    *out_y = a[1];
    return std::fabs(a[1] - f[1]) < h * 0.5f ? 2 : 1;
  }
  float t;
  // An upright triangle is parallel to the axis and gives no floor height.
  if (!GetHitRateLinePlane(f, axis, n, -dot3(n, a), &t)) return 0;
  const float y0 = f[1] - h * t;
  const float hlen = std::sqrt(n[0] * n[0] + n[2] * n[2]);
  // The tilt as rise per unit of distance. A normal of (0.6, -0.8, 0) gives 0.75, so with radius 4
  // the plane runs from 3 above to 3 below its height at the axis.
  const float k = hit_div(hlen, std::fabs(n[1]));
  const float high = y0 - k * r, low = y0 + k * r;
  if (!(high <= f[1] && f[1] - h <= low)) return 0;
  // The circle points where the plane is lowest and highest: along the horizontal normal, whose
  // downhill side depends on which way the normal faces.
  float dir[4] = {0, 0, 0, 0};
  NormalizeXZ(dir, n);
  const float side = n[1] < 0.0f ? r : -r;
  const float down_pt[3] = {f[0] + dir[0] * side, low, f[2] + dir[2] * side};
  const float up_pt[3] = {f[0] - dir[0] * side, high, f[2] - dir[2] * side};
  const int down_in = IsInPointTriangle(down_pt, a, e1, e2);
  const int up_in = IsInPointTriangle(up_pt, a, e1, e2);
  float down = low, up = high;
  // At least one extreme point lies off the triangle, so the heights there may not exist on it;
  // the edge parts inside the cylinder supply the real limits.
  if (!(down_in && up_in)) {
    int edges_in = 0;
    // Each limit starts at the opposite extreme, so the first edge found replaces both.
    float lowest = -FLT_MAX, highest = FLT_MAX;  // y grows downward
    for (int i = 0; i < 3; ++i) {
      float t1, t2;
      if (!GetHitLineYCylinder(starts[i], edges[i], f, h, r, &t1, &t2)) continue;
      const float y1 = starts[i][1] + edges[i][1] * t1, y2 = starts[i][1] + edges[i][1] * t2;
      const float lo_e = y1 > y2 ? y1 : y2, hi_e = y1 > y2 ? y2 : y1;
      if (lo_e > lowest) lowest = lo_e;
      if (hi_e < highest) highest = hi_e;
      edges_in = 1;
    }
    // No edge enters the cylinder, so an extreme point inside the triangle has to answer alone.
    if (!edges_in) {
      if (down_in) {
        *out_y = low;
        return 1;
      }
      if (up_in) {
        *out_y = high;
        return 2;
      }
      return 0;
    }
    // An extreme that lies on the triangle keeps its exact plane height; only the other is
    // replaced.
    if (!down_in) down = lowest;
    if (!up_in) up = highest;
  }
  const float mid = f[1] - h * 0.5f;
  // The height nearer the cylinder's middle wins, the lower one on a tie. With foot 0 and h 20 the
  // middle is -10, so between -2 and -8 the result is -8.
  if (std::fabs(mid - down) <= std::fabs(mid - up)) {
    *out_y = down;
    return 1;
  }
  *out_y = up;
  return 2;
}
