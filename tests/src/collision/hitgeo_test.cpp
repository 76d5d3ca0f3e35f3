#include "src/collision/hitgeo.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "src/collision/hitfunc.h"
#include "src/collision/hitwork.h"
#include "tests/support/hit_world.h"

namespace {

struct V4 {
  float v[4];
  operator float*() { return v; }
  operator const float*() const { return v; }
};
V4 vec(float x, float y, float z, float w = 1.0f) { return V4{{x, y, z, w}}; }

TEST(HitGeometry, LinePlaneRateAtTheParallelLimit) {
  const V4 n = vec(0, -1, 0, 0), s = vec(0, 10, 0);
  const float k = 4.0f;  // the plane y = 4
  struct Case {
    float dy;
    int hit;
  };
  for (const Case c : {Case{0.9e-4f, 0}, Case{-0.9e-4f, 0}, Case{1.1e-4f, 1}, Case{-1.1e-4f, 1}}) {
    const V4 d = vec(3, c.dy, 0, 0);
    float t = -7.0f;
    EXPECT_EQ(GetHitRateLinePlane(s, d, n, k, &t), c.hit) << c.dy;
    EXPECT_EQ(t, c.hit ? -(-10.0f + k) / -c.dy : -7.0f) << c.dy;
    float ty = -7.0f;
    EXPECT_EQ(GetHitRateLineYPlane(s, d, 4.0f, &ty), c.hit) << c.dy;
    EXPECT_EQ(ty, c.hit ? (4.0f - 10.0f) / c.dy : -7.0f) << c.dy;
  }
}

TEST(HitGeometry, SetLineVectorClampsToTheSegment) {
  const V4 s = vec(1, 2, 3, 7), d = vec(10, 20, 30, 0);
  V4 out = vec(9, 9, 9, 9);
  EXPECT_EQ(SetLineVector(out, s, d, 1.5f), 1.0f);
  EXPECT_EQ(out.v[0], 11.0f);
  EXPECT_EQ(out.v[1], 22.0f);
  EXPECT_EQ(out.v[2], 33.0f);
  EXPECT_EQ(SetLineVector(out, s, d, -0.1f), 0.0f);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(out.v[k], s.v[k]);
  EXPECT_EQ(SetLineVector(out, s, d, 0.25f), 0.25f);
  EXPECT_EQ(out.v[1], 2.0f + 20.0f * 0.25f);
}

TEST(HitGeometry, NearRateAndNormalizeOfZeroLengths) {
  EXPECT_EQ(GetNearRatePointLine(vec(5, 5, 5), vec(1, 1, 1), vec(0, 0, 0, 0)), 0.0f);
  EXPECT_EQ(GetNearRatePointLine(vec(5, 5, 5), vec(1, 1, 1), vec(1e-4f, 0, 0, 0)), 0.0f);  // |D|^2 < 2^-23
  EXPECT_EQ(GetNearRatePointLine(vec(3, 7, 0), vec(1, 0, 0), vec(4, 0, 0, 0)), 0.5f);
  V4 out = vec(9, 9, 9, 9);
  EXPECT_EQ(NormalizeXZ(out, vec(1e-8f, 100, 0, 0)), 0.0f);
  EXPECT_EQ(out.v[0], 9.0f);
  EXPECT_EQ(NormalizeXZ(out, vec(3, 100, -4, 0)), 5.0f);
  EXPECT_FLOAT_EQ(out.v[0], 0.6f);
  EXPECT_EQ(out.v[1], 0.0f);
  EXPECT_FLOAT_EQ(out.v[2], -0.8f);
}

// Triangle A (0,0,0), B (4,0,0), C (0,0,4) in the plane y = 0.
struct FlatTri {
  V4 a = vec(0, 0, 0), b = vec(4, 0, 0), c = vec(0, 0, 4);
  V4 e1 = vec(4, 0, 0, 0), e2 = vec(0, 0, 4, 0);
};

TEST(HitGeometry, SegmentThroughEdgesAndVerticesHitsAndInPlaneMisses) {
  FlatTri t;
  struct Case {
    float x, z;
    int hit;
  };
  // Down through the plane at (x, z), half way along the segment.
  for (const Case c : {Case{1, 1, 1}, Case{2, 0, 1}, Case{0, 2, 1}, Case{2, 2, 1}, Case{0, 0, 1}, Case{4, 0, 1},
                       Case{0, 4, 1}, Case{2.5f, 2, 0}, Case{-0.5f, 1, 0}, Case{1, -0.001f, 0}}) {
    for (const float dir : {1.0f, -1.0f}) {
      const V4 s = vec(c.x, -dir, c.z), d = vec(0, 2 * dir, 0, 0);
      float rate = -1.0f;
      EXPECT_EQ(GetHitRateLinePolygon(s, d, t.a, t.e1, t.e2, &rate), c.hit) << c.x << "," << c.z << " " << dir;
      if (c.hit) {
        EXPECT_EQ(rate, 0.5f);
      }
      HitWorkSt& w = hit_work();
      w.hit = 7;
      std::copy(s.v, s.v + 4, w.query);
      std::copy(d.v, d.v + 4, w.query2);
      EXPECT_EQ(HitFuncLinePolygonSPR(t.a, t.b, t.c), c.hit) << c.x << "," << c.z << " " << dir;
      EXPECT_EQ(w.hit, c.hit);
      if (c.hit) {
        EXPECT_EQ(w.rate, 0.5f);
      }
      EXPECT_EQ(IsInPointTriangle(vec(c.x, 0, c.z), t.a, t.e1, t.e2), c.hit) << c.x << "," << c.z;
    }
  }
  // Lying in the plane, across the triangle: never a hit.
  float rate;
  EXPECT_EQ(GetHitRateLinePolygon(vec(-1, 0, 1), vec(6, 0, 0, 0), t.a, t.e1, t.e2, &rate), 0);
  HitWorkSt& w = hit_work();
  SetVector(w.query, -1, 0, 1, 1);
  SetVector(w.query2, 6, 0, 0, 0);
  EXPECT_EQ(HitFuncLinePolygonSPR(t.a, t.b, t.c), 0);
}

TEST(HitGeometry, LinePolygonPrimitiveAtDeterminantLimit) {
  // det = D.y exactly for this triangle, and the hit rate is 0.5.
  const V4 a = vec(0, 0, 0), b = vec(1, 0, 0), c = vec(0, 0, 1);
  struct Case {
    float dy;
    int hit;
  };
  for (const Case k : {Case{1e-4f, 0}, Case{-1e-4f, 1}, Case{0.5e-4f, 0}, Case{2e-4f, 1}, Case{-2e-4f, 1}}) {
    HitWorkSt& w = hit_work();
    SetVector(w.query, 0.25f, -k.dy * 0.5f, 0.25f, 1);
    SetVector(w.query2, 0, k.dy, 0, 0);
    w.rate = -1.0f;
    EXPECT_EQ(HitFuncLinePolygonSPR(a, b, c), k.hit) << k.dy;
    EXPECT_EQ(w.rate, k.hit ? 0.5f : -1.0f) << k.dy;
  }
}

TEST(HitGeometry, VerticalSegmentThroughUprightCylinder) {
  const V4 f = vec(0, 100, 0);
  float t1 = -1, t2 = -1;
  // From y = 0 down to y = 200: the top plane y = 50 at 0.25, the foot y = 100 at 0.5.
  ASSERT_EQ(GetHitLineYCylinder(vec(1, 0, 2), vec(0, 200, 0, 0), f, 50, 10, &t1, &t2), 1);
  EXPECT_EQ(t1, 0.25f);
  EXPECT_EQ(t2, 0.5f);
  // Upward the order of the planes flips, the range does not.
  ASSERT_EQ(GetHitLineYCylinder(vec(1, 200, 2), vec(0, -200, 0, 0), f, 50, 10, &t1, &t2), 1);
  EXPECT_EQ(t1, 0.5f);
  EXPECT_EQ(t2, 0.75f);
  EXPECT_EQ(GetHitLineYCylinder(vec(11, 0, 0), vec(0, 200, 0, 0), f, 50, 10, &t1, &t2), 0);
  // Horizontal, through the side at mid height: the circle's rates.
  ASSERT_EQ(GetHitLineYCylinder(vec(-20, 75, 0), vec(40, 0, 0, 0), f, 50, 10, &t1, &t2), 1);
  EXPECT_EQ(t1, 0.25f);
  EXPECT_EQ(t2, 0.75f);
  EXPECT_EQ(GetHitLineYCylinder(vec(-20, 101, 0), vec(40, 0, 0, 0), f, 50, 10, &t1, &t2), 0);
}

TEST(HitGeometry, VerticalSegmentsAgainstUprightCylinderByEverySign) {
  const V4 f = vec(0, 100, 0);
  struct Case {
    float x, z;
    int hit;
  };
  for (const Case c : {Case{3, 4, 1}, Case{6, 8, 1}, Case{9, 9, 0}, Case{0.0f, 0.0f, 1}, Case{0, 10.5f, 0}}) {
    for (const float sx : {1.0f, -1.0f}) {
      for (const float sz : {1.0f, -1.0f}) {
        const float x = sx * c.x, z = sz * c.z;  // zeros keep their sign: +0 and -0
        for (const float dir : {1.0f, -1.0f}) {
          const V4 s = vec(x, dir > 0 ? 0.0f : 200.0f, z), d = vec(0, 200 * dir, 0, 0);
          EXPECT_EQ(IsHitLineYCylinder(s, d, f, 50, 10), c.hit) << x << "," << z << " " << dir;
          float t1, t2;
          EXPECT_EQ(GetHitLineYCylinder(s, d, f, 50, 10, &t1, &t2), c.hit) << x << "," << z;
        }
        // Wholly above the top and wholly below the foot: no hit however close to the axis.
        EXPECT_EQ(IsHitLineYCylinder(vec(x, 0, z), vec(0, 20, 0, 0), f, 50, 10), 0);
        EXPECT_EQ(IsHitLineYCylinder(vec(x, 130, z), vec(0, -20, 0, 0), f, 50, 10), 0);
      }
    }
  }
}

TEST(HitGeometry, SlantedSegmentEntersUprightCylinderThroughItsCaps) {
  const V4 f = vec(0, 100, 0);
  // Outside the height where it meets the circle, inside the circle where it crosses a cap.
  EXPECT_EQ(IsHitLineYCylinder(vec(-12, 40, 0), vec(12, 20, 0, 0), f, 50, 10), 1);   // top cap at x = -6
  EXPECT_EQ(IsHitLineYCylinder(vec(-12, 110, 0), vec(12, -20, 0, 0), f, 50, 10), 1); // foot cap
  EXPECT_EQ(IsHitLineYCylinder(vec(-30, 40, 0), vec(12, 20, 0, 0), f, 50, 10), 0);
  EXPECT_EQ(IsHitLineYCylinder(vec(-12, 40, 0), vec(12, -20, 0, 0), f, 50, 10), 0);  // going up, above
}

TEST(HitGeometry, CylinderCylinderPushSeparatesTheHeightSpans) {
  // Cylinder 1: foot F1.y, height h1; cylinder 2 foot F2.y, height h2; both at the same x, z.
  struct Case {
    float f1, h1, f2, h2, push;
    const char* row;
  };
  const Case cases[] = {
      {100, 50, 120, 50, -30, "row 1: second below"},              // top2 70 > top1 50, F2 below F1
      {100, 50, 70, 10, 20, "row 2: second inside, nearer down"},  // down 70-50, up 100-60
      {100, 50, 90, 20, -30, "row 2: second inside, nearer up"},   // down 90-50, up 100-70
      {100, 50, 80, 50, 30, "row 3: second above"},
      {100, 20, 130, 50, -20, "row 4: first inside, nearer up"},   // up 100-80, down 130-80
      {100, 20, 120, 60, -40, "row 4: first inside, equal ways"},
      {100, 20, 110, 50, 30, "row 4: first inside, nearer down"},  // up 100-60, down 110-80
      {100, 50, 100, 50, -50, "row 4: equal feet and heights"},
  };
  for (const Case& c : cases) {
    V4 out = vec(0, 0, 0, 0);
    ASSERT_EQ(GetHitYCylinderYCylinder(vec(0, c.f1, 0), c.h1, 5, vec(1, c.f2, 0), c.h2, 5, out), 1) << c.row;
    const float top1 = c.f1 - c.h1 + out.v[1], foot1 = c.f1 + out.v[1];
    const float top2 = c.f2 - c.h2, foot2 = c.f2;
    EXPECT_TRUE(foot1 == top2 || top1 == foot2) << c.row << ": push " << out.v[1];
    EXPECT_EQ(out.v[1], c.push) << c.row;
    EXPECT_EQ(out.v[0], -9.0f) << c.row;  // pushed apart horizontally to r1 + r2
    EXPECT_EQ(out.v[2], 0.0f) << c.row;
  }
  V4 out = vec(0, 0, 0, 0);
  EXPECT_EQ(GetHitYCylinderYCylinder(vec(0, 100, 0), 50, 5, vec(10, 100, 0), 50, 5, out), 1);  // touching
  EXPECT_EQ(GetHitYCylinderYCylinder(vec(0, 100, 0), 50, 5, vec(10.01f, 100, 0), 50, 5, out), 0);
  EXPECT_EQ(GetHitYCylinderYCylinder(vec(0, 100, 0), 50, 5, vec(0, 160, 0), 9, 5, out), 0);  // top2 below foot1
  EXPECT_EQ(GetHitYCylinderYCylinder(vec(0, 100, 0), 50, 5, vec(0, 49, 0), 9, 5, out), 0);   // foot2 above top1
}

TEST(HitGeometry, SphereAgainstUprightCylinder) {
  const V4 f = vec(10, 100, 20);
  V4 out = vec(0, 0, 0, 0);
  // On the axis within the height: the centre moved by R along z.
  ASSERT_EQ(GetHitSphereYCylinder(vec(10, 80, 20), 3, f, 50, 6, out), 3);
  EXPECT_EQ(out.v[0], 10.0f);
  EXPECT_EQ(out.v[1], 80.0f);
  EXPECT_EQ(out.v[2], 26.0f);
  // Beside it: the side point facing the centre, at the centre's height.
  ASSERT_EQ(GetHitSphereYCylinder(vec(18, 70, 20), 3, f, 50, 6, out), 3);
  EXPECT_EQ(out.v[0], 16.0f);
  EXPECT_EQ(out.v[1], 70.0f);
  EXPECT_EQ(out.v[2], 20.0f);
  // Above the top, over the cap: straight above the centre; beyond the rim: on the rim.
  ASSERT_EQ(GetHitSphereYCylinder(vec(12, 48, 20), 3, f, 50, 6, out), 1);
  EXPECT_EQ(out.v[0], 12.0f);
  EXPECT_EQ(out.v[1], 50.0f);
  ASSERT_EQ(GetHitSphereYCylinder(vec(17, 48, 20), 3, f, 50, 6, out), 1);
  EXPECT_FLOAT_EQ(out.v[0], 16.0f);
  // Below the foot.
  ASSERT_EQ(GetHitSphereYCylinder(vec(10, 102, 23), 3, f, 50, 6, out), 2);
  EXPECT_EQ(out.v[1], 100.0f);
  EXPECT_EQ(out.v[2], 23.0f);
  EXPECT_EQ(GetHitSphereYCylinder(vec(10, 104, 20), 3, f, 50, 6, out), 0);
  EXPECT_EQ(GetHitSphereYCylinder(vec(20, 80, 20), 3, f, 50, 6, out), 0);  // 10 > 3 + 6
  // Near the foot's rim the sphere's radius shrinks with height.
  EXPECT_EQ(GetHitSphereYCylinder(vec(18.5f, 102.9f, 20), 3, f, 50, 6, out), 0);
}

TEST(HitGeometry, SpheresExactlyTouchingHit) {
  HitWorkSt& w = hit_work();
  SetVector(w.query, 0, 0, 0, 1);
  SetVector(w.query2, 3, 0, 0, 0);
  EXPECT_EQ(HitFuncSphereSphereSPR(vec(5, 0, 0, 9), 2), 1);
  EXPECT_EQ(w.pos[0], 3.0f);
  EXPECT_EQ(w.pos[1], 0.0f);
  EXPECT_EQ(w.pos[3], 9.0f);
  EXPECT_EQ(HitFuncSphereSphereSPR(vec(5.001f, 0, 0), 2), 0);
  EXPECT_EQ(w.hit, 0);
}

TEST(HitGeometry, SphereAgainstTriangleFaceAndEdges) {
  FlatTri t;
  const V4 n = vec(0, -1, 0, 0), e3 = vec(-4, 0, 4, 0);
  V4 out = vec(0, 0, 0, 0);
  ASSERT_EQ(GetHitSpherePolygon(vec(1, -1.5f, 1), 2, t.a, t.b, n, t.e1, t.e2, e3, out), 1);
  EXPECT_EQ(out.v[0], 1.0f);
  EXPECT_EQ(out.v[1], 0.0f);
  EXPECT_EQ(out.v[2], 1.0f);
  EXPECT_EQ(GetHitSpherePolygon(vec(1, -2.5f, 1), 2, t.a, t.b, n, t.e1, t.e2, e3, out), 0);
  // Beyond edge AB: its nearest point.
  ASSERT_EQ(GetHitSpherePolygon(vec(2, -1, -1), 2, t.a, t.b, n, t.e1, t.e2, e3, out), 1);
  EXPECT_EQ(out.v[0], 2.0f);
  EXPECT_EQ(out.v[2], 0.0f);
  EXPECT_EQ(GetHitSpherePolygon(vec(2, -1, -1.9f), 2, t.a, t.b, n, t.e1, t.e2, e3, out), 0);
}

TEST(HitGeometry, UprightCylinderAgainstWallAndFloor) {
  // A wall in the plane z = 0 from x 0..10, y 0..100 (y down), normal toward -z.
  const V4 a = vec(0, 0, 0), b = vec(0, 100, 0), c = vec(10, 0, 0);
  V4 e1, e2, e3, n;
  SubVector(e1, b, a);
  SubVector(e2, c, a);
  SubVector(e3, c, b);
  OuterProduct(n, e1, e2);
  ScaleVector(n, n, 1.0f / std::sqrt(Dist2Vector(n)));
  V4 out = vec(0, 0, 0, 0);
  // Axis parallel to the wall, 3 in front of it: the foot's image.
  ASSERT_EQ(GetHitYCylinderPolygon(vec(3, 60, -3), 20, 5, a, b, n, e1, e2, e3, out), 1);
  EXPECT_EQ(out.v[0], 3.0f);
  EXPECT_EQ(out.v[1], 60.0f);
  EXPECT_EQ(out.v[2], 0.0f);
  EXPECT_EQ(GetHitYCylinderPolygon(vec(4, 60, -6), 20, 5, a, b, n, e1, e2, e3, out), 0);
  // Beside the slanted edge B-C (x = (100 - y) / 10): its point nearest the axis.
  ASSERT_EQ(GetHitYCylinderPolygon(vec(11, 30, -1), 20, 5, a, b, n, e1, e2, e3, out), 1);
  EXPECT_NEAR(out.v[0], 9.0f, 1e-3f);
  EXPECT_NEAR(out.v[1], 10.0f, 1e-3f);
  EXPECT_NEAR(out.v[2], 0.0f, 1e-4f);

  // A floor y = 50: the axis crosses it at its point.
  const V4 fa = vec(0, 50, 0), fb = vec(40, 50, 0), fe1 = vec(40, 0, 0, 0), fe2 = vec(0, 0, 40, 0),
           fe3 = vec(-40, 0, 40, 0), up = vec(0, -1, 0, 0);
  ASSERT_EQ(GetHitYCylinderPolygon(vec(5, 60, 5), 20, 3, fa, fb, up, fe1, fe2, fe3, out), 1);
  EXPECT_EQ(out.v[0], 5.0f);
  EXPECT_EQ(out.v[1], 50.0f);
  EXPECT_EQ(out.v[2], 5.0f);
  EXPECT_EQ(GetHitYCylinderPolygon(vec(5, 80, 5), 20, 3, fa, fb, up, fe1, fe2, fe3, out), 0);
}

TEST(HitGeometry, FloorHeightInsideUprightCylinder) {
  const V4 up = vec(0, -1, 0, 0);
  const V4 fa = vec(-40, 50, -40), fb = vec(40, 50, -40), fe1 = vec(80, 0, 0, 0), fe2 = vec(0, 0, 80, 0),
           fe3 = vec(-80, 0, 80, 0);
  float y = -1;
  // Flat: the triangle's height, code 2 when within half the height of the foot.
  EXPECT_EQ(GetHitYCylinderPolygonYuka(vec(-30, 55, -30), 20, 3, fa, fb, up, fe1, fe2, fe3, &y), 2);
  EXPECT_EQ(y, 50.0f);
  EXPECT_EQ(GetHitYCylinderPolygonYuka(vec(-30, 65, -30), 20, 3, fa, fb, up, fe1, fe2, fe3, &y), 1);
  EXPECT_EQ(GetHitYCylinderPolygonYuka(vec(-30, 75, -30), 20, 3, fa, fb, up, fe1, fe2, fe3, &y), 0);
  // Off the triangle but an edge inside the circle.
  EXPECT_EQ(GetHitYCylinderPolygonYuka(vec(-42, 55, -30), 20, 3, fa, fb, up, fe1, fe2, fe3, &y), 2);
  EXPECT_EQ(GetHitYCylinderPolygonYuka(vec(-44, 55, -30), 20, 3, fa, fb, up, fe1, fe2, fe3, &y), 0);

  // A slope y = z / 2 (rising toward -z): within radius 2 it spans y -1..1 at x = z = 0.
  const V4 sa = vec(-100, -50, -100), sb = vec(100, -50, -100), sc = vec(-100, 50, 100);
  V4 e1, e2, e3, n;
  SubVector(e1, sb, sa);
  SubVector(e2, sc, sa);
  SubVector(e3, sc, sb);
  OuterProduct(n, e1, e2);
  ScaleVector(n, n, 1.0f / std::sqrt(Dist2Vector(n)));
  ASSERT_LT(n.v[1], 0.0f);
  EXPECT_EQ(GetHitYCylinderPolygonYuka(vec(-50, 10, 0), 20, 2, sa, sb, n, e1, e2, e3, &y), 1);  // middle 0
  EXPECT_NEAR(y, 1.0f, 1e-4f);
  EXPECT_EQ(GetHitYCylinderPolygonYuka(vec(-50, 5, 0), 20, 2, sa, sb, n, e1, e2, e3, &y), 2);  // middle -5
  EXPECT_NEAR(y, -1.0f, 1e-4f);
  EXPECT_EQ(GetHitYCylinderPolygonYuka(vec(-50, -2, 0), 20, 2, sa, sb, n, e1, e2, e3, &y), 0);  // foot above
}

TEST(HitGeometry, LineAgainstSphere) {
  const V4 c = vec(0, 0, 10);
  float t1, t2;
  ASSERT_EQ(GetHitRateLineSphere(vec(0, 0, 0), vec(0, 0, 20, 0), c, 5, &t1, &t2), 1);
  EXPECT_EQ(t1, 0.25f);
  EXPECT_EQ(t2, 0.75f);
  ASSERT_EQ(GetHitLineSphere(vec(0, 0, 8), vec(0, 0, 20, 0), c, 5, &t1, &t2), 1);
  EXPECT_EQ(t1, 0.0f);
  EXPECT_EQ(t2, 0.35f);
  EXPECT_EQ(GetHitLineSphere(vec(0, 0, 16), vec(0, 0, 20, 0), c, 5, &t1, &t2), 0);
  // A point: inside gives the whole segment.
  ASSERT_EQ(GetHitRateLineSphere(vec(1, 0, 10), vec(0, 0, 0, 0), c, 5, &t1, &t2), 1);
  EXPECT_EQ(t1, 0.0f);
  EXPECT_EQ(t2, 1.0f);
  EXPECT_EQ(IsHitLineSphere(vec(5, 0, 0), vec(0, 0, 20, 0), c, 5), 1);
  EXPECT_EQ(IsHitLineSphere(vec(5.01f, 0, 0), vec(0, 0, 20, 0), c, 5), 0);
  EXPECT_EQ(IsHitLineSphere(vec(0, 0, -10), vec(0, 0, 4, 0), c, 5), 0);  // the line would, the segment not
}

TEST(HitGeometry, CylinderOfAnyAxisAgainstSegments) {
  const V4 base = vec(0, 0, 0), axis = vec(1, 0, 0, 0);  // along +x, length 10, radius 2
  float t1, t2;
  // Along the axis from x = -10 to 20: inside for x 0..10.
  ASSERT_EQ(GetHitLineCylinder(vec(-10, 0, 1), vec(30, 0, 0, 0), base, axis, 10, 2, &t1, &t2), 1);
  EXPECT_NEAR(t1, 1.0f / 3, 1e-6f);
  EXPECT_NEAR(t2, 2.0f / 3, 1e-6f);
  // Across it at x = 5: the circle's chord.
  ASSERT_EQ(GetHitLineCylinder(vec(5, -4, 0), vec(0, 8, 0, 0), base, axis, 10, 2, &t1, &t2), 1);
  EXPECT_EQ(t1, 0.25f);
  EXPECT_EQ(t2, 0.75f);
  EXPECT_EQ(GetHitLineCylinder(vec(11, -4, 0), vec(0, 8, 0, 0), base, axis, 10, 2, &t1, &t2), 0);  // past a cap
  // Slanted through both caps' planes but passing beside the body.
  EXPECT_EQ(GetHitLineCylinder(vec(-5, 3, 0), vec(20, 0.5f, 0, 0), base, axis, 10, 2, &t1, &t2), 0);
  float d2;
  V4 p = vec(0, 0, 0, 0);
  ASSERT_EQ(GetHitPosCylinderLine(vec(5, -4, 1), vec(0, 8, 0, 0), base, axis, 10, 2, &d2, p), 1);
  EXPECT_NEAR(d2, 1.0f, 1e-5f);
  EXPECT_NEAR(p.v[0], 5.0f, 1e-5f);
  EXPECT_NEAR(p.v[1], 0.0f, 1e-5f);
}

// Property tests on seeded random triangles and segments.
TEST(HitGeometry, RandomLinePolygonAgreesWithThePrimitiveAndLiesInTheTriangle) {
  const auto tris = hitfix::random_triangles(71, 4000, 50.0f);
  const auto segs = hitfix::random_triangles(72, 4000, 60.0f);
  int hits = 0;
  for (size_t i = 0; i < tris.size(); ++i) {
    const hitfix::Tri& t = tris[i];
    float s[4], d[4], e1[4], e2[4];
    CopyVector(s, segs[i].a);
    SubVector(d, segs[i].b, segs[i].a);
    d[3] = 0;
    SubVector(e1, t.b, t.a);
    SubVector(e2, t.c, t.a);
    float rate;
    const int lib = GetHitRateLinePolygon(s, d, t.a, e1, e2, &rate) && rate >= 0.0f && rate <= 1.0f;
    HitWorkSt& w = hit_work();
    CopyVector(w.query, s);
    CopyVector(w.query2, d);
    const int prim = HitFuncLinePolygonSPR(t.a, t.b, t.c);
    if (lib != prim) {
      // They may only differ at the boundaries of the rounding.
      EXPECT_TRUE(std::fabs(rate) < 1e-4f || std::fabs(rate - 1.0f) < 1e-4f) << i;
      continue;
    }
    if (!lib) continue;
    ++hits;
    EXPECT_NEAR(w.rate, rate, 1e-4f) << i;
    float p[4];
    SetLineVector(p, s, d, rate);
    // The point at the rate lies in the triangle's plane.
    float n[4], dp[4];
    OuterProduct(n, e1, e2);
    SubVector(dp, p, t.a);
    EXPECT_LT(std::fabs(InnerProduct(dp, n)) / std::sqrt(Dist2Vector(n)), 1e-2f) << i;
  }
  EXPECT_GT(hits, 100);
}

TEST(HitGeometry, RandomAnyAxisCylinderAgreesWithUprightCylinder) {
  const auto segs = hitfix::random_triangles(73, 3000, 40.0f);
  const V4 foot = vec(3, 20, -2), up = vec(0, -1, 0, 0);
  int hits = 0;
  for (size_t i = 0; i < segs.size(); ++i) {
    float d[4];
    SubVector(d, segs[i].b, segs[i].a);
    float a1, a2, b1, b2;
    const int y = GetHitLineYCylinder(segs[i].a, d, foot, 30, 12, &a1, &a2);
    const int any = GetHitLineCylinder(segs[i].a, d, foot, up, 30, 12, &b1, &b2);
    if (y != any) {
      // Only grazing cases may differ: a range of (almost) no length.
      EXPECT_LT(y ? a2 - a1 : b2 - b1, 1e-3f) << i;
      continue;
    }
    if (!y) continue;
    ++hits;
    // The general form maps rates back from the cap planes' span, which grows as the segment
    // turns across the axis; its rounding grows with it.
    const float tol = 1e-4f * (1.0f + 30.0f / std::fabs(d[1]));
    EXPECT_NEAR(a1, b1, tol) << i;
    EXPECT_NEAR(a2, b2, tol) << i;
    EXPECT_EQ(IsHitLineYCylinder(segs[i].a, d, foot, 30, 12), 1) << i;
  }
  EXPECT_GT(hits, 100);
}

}  // namespace
