/*
 * Checks the collision primitives that take their query from the shared hit_work() record and
 * leave their results there. A test fills the query slots, passes the other shape as arguments,
 * then reads the return value and the result slots. The slots change meaning with the query: query
 * is a foot, a sphere's centre or a segment's start, and query2 holds a radius or the segment's
 * whole vector.
 */
#include "src/collision/hitfunc.h"

#include <gtest/gtest.h>

#include <cstring>

#include "src/collision/hitgeo.h"
#include "src/collision/hitwork.h"
#include "src/gfx/model.h"

namespace {

class WorkAreaPrimitives : public ::testing::Test {
 protected:
  // The record outlives each test, so a nonzero pattern covers old results and a slot that is not
  // written cannot pass on a leftover value.
  void SetUp() override { std::memset(&w, 0x5A, sizeof w); }
  // An upright cylinder query: foot, height, radius.
  void cylinder(float x, float y, float z, float h, float r) {
    SetVector(w.query, x, y, z, 1);
    w.query3[0] = h;
    w.query3[1] = r;
  }
  HitWorkSt& w = hit_work();
  // A floor triangle at y = 50 facing up: A (0,50,0), B (40,50,0), C (0,50,40); w of A is 3.
  const float a[4] = {0, 50, 0, 3}, b[4] = {40, 50, 0, 1}, c[4] = {0, 50, 40, 1};
};

TEST_F(WorkAreaPrimitives, TrianglePrimitivesSetUpEdgesNormalAndResults) {
  cylinder(5, 60, 5, 20, 3);
  ASSERT_EQ(HitFuncCylinderPolygonKabeSPR(a, b, c), 1);
  EXPECT_EQ(w.hit, 1);
  // The edges are B - A, C - A and C - B, with w stored as 0 although A's w is 3 and B's is 1.
  const float want_edges[3][4] = {{40, 0, 0, 0}, {0, 0, 40, 0}, {-40, 0, 40, 0}};
  EXPECT_EQ(std::memcmp(w.edge, want_edges, sizeof want_edges), 0);
  EXPECT_EQ(w.tri_normal[0], 0.0f);
  EXPECT_EQ(w.tri_normal[1], -1.0f);
  EXPECT_EQ(w.tri_normal[2], 0.0f);
  EXPECT_EQ(w.tri_normal[3], 3.0f);  // A's w
  EXPECT_EQ(w.pos[0], 5.0f);
  EXPECT_EQ(w.pos[1], 50.0f);

  // Overwritten so that the 50 checked below must come from the next call.
  w.pos[1] = -1;
  cylinder(5, 55, 5, 20, 3);
  ASSERT_EQ(HitFuncCylinderPolygonYukaSPR(a, b, c), 1);
  EXPECT_EQ(w.pos[1], 50.0f);
  // The body now spans y 55 to 75 and misses the floor at 50.
  cylinder(5, 75, 5, 20, 3);
  EXPECT_EQ(HitFuncCylinderPolygonYukaSPR(a, b, c), 0);
  EXPECT_EQ(w.hit, 0);

  SetVector(w.query, 5, 48, 5, 1);
  w.query2[0] = 4;  // sphere radius
  ASSERT_EQ(HitFuncSpherePolygonSPR(a, b, c), 1);
  EXPECT_EQ(w.pos[1], 50.0f);
  SetVector(w.query, 5, 45, 5, 1);
  EXPECT_EQ(HitFuncSpherePolygonSPR(a, b, c), 0);
  EXPECT_EQ(w.hit, 0);
}

TEST_F(WorkAreaPrimitives, BodyPrimitivesReadTheShapeAndWriteTheirSlots) {
  const float foot[4] = {0, 100, 0, 1};
  cylinder(4, 100, 0, 50, 3);
  ASSERT_EQ(HitFuncCylinderCylinderSPR(foot, 50, 3), 1);
  EXPECT_EQ(w.pos[0], 2.0f);   // 6 - 4 apart horizontally
  EXPECT_EQ(w.pos[1], -50.0f);  // equal spans: up by the height
  cylinder(7, 100, 0, 50, 3);
  EXPECT_EQ(HitFuncCylinderCylinderSPR(foot, 50, 3), 0);

  // The centre lies on the axis, which gives no sideways direction; the reported point is one body
  // radius (6) along z.
  SetVector(w.query, 0, 80, 0, 1);
  w.query2[0] = 2;
  ASSERT_EQ(HitFuncSphereCylinderSPR(foot, 50, 6), 1);
  EXPECT_EQ(w.pos[2], 6.0f);

  // Segment from y 0 to 200 down the axis.
  SetVector(w.query, 1, 0, 1, 1);
  // The body spans y 50 to 100, giving rates 50 / 200 and 100 / 200. The sphere further down spans
  // 80 to 120, giving 0.4 and 0.6.
  SetVector(w.query2, 0, 200, 0, 0);
  ASSERT_EQ(HitFuncLineCylinderSPR(foot, 50, 6), 1);
  EXPECT_EQ(w.rate, 0.25f);
  EXPECT_EQ(w.rate2, 0.5f);
  EXPECT_EQ(HitFuncLineCylinderCheckSPR(foot, 50, 6), 1);
  // The segment runs sqrt(2), about 1.41, from the axis, so radius 1 misses.
  EXPECT_EQ(HitFuncLineCylinderCheckSPR(foot, 50, 1), 0);
  const float centre[4] = {1, 100, 1, 1};
  ASSERT_EQ(HitFuncLineSphereSPR(centre, 20), 1);
  EXPECT_EQ(w.rate, 0.4f);
  EXPECT_EQ(w.rate2, 0.6f);
  EXPECT_EQ(HitFuncSphereLineCheckSPR(centre, 20), 1);
  SetVector(w.query, 30, 0, 1, 1);
  EXPECT_EQ(HitFuncSphereLineCheckSPR(centre, 20), 0);
  EXPECT_EQ(w.hit, 0);
}

TEST_F(WorkAreaPrimitives, PolygonBoxCheckCountsTouchingAndKeepsTheFlag) {
  // Set beforehand because this check, unlike the primitives above, must leave the flag alone.
  w.hit = 1;
  struct Case {
    float lo[3], hi[3];
    int overlap;
  };
  // The corner (40, 50, 40) is in the triangle's box but off the triangle itself, so a hit there
  // shows that boxes are compared.
  const Case cases[] = {
      {{40, 50, 40}, {60, 60, 60}, 1},        // touching at the corner of the triangle's box
      {{-10, 40, -10}, {0, 50, 0}, 1},        // touching at the other corner
      {{40.01f, 0, 0}, {60, 100, 60}, 0},     // just beyond in x
      {{0, 50.01f, 0}, {60, 100, 60}, 0},     // just below in y
      {{10, 0, 10}, {20, 100, 20}, 1},        // inside
  };
  for (const Case& k : cases) EXPECT_EQ(HitFuncPolygonBBCheck(a, b, c, k.lo, k.hi), k.overlap) << k.lo[0];
  EXPECT_EQ(w.hit, 1);
}

TEST_F(WorkAreaPrimitives, SetHitMdlKeepsTheKindOfOtherModels) {
  static StModel m;  // low, as game pointers need
  m = StModel{};
  m.kind = MODEL_KIND_OBJECT;
  m.owner = 12;
  HitFuncSetHitMdl(&m);
  EXPECT_EQ(w.kind, MODEL_KIND_OBJECT);
  EXPECT_EQ(w.owner, 12);
  EXPECT_EQ(w.model.get(), &m);
  static StModel chr;
  chr = StModel{};
  chr.kind = MODEL_KIND_CHARACTER;
  chr.owner = 3;
  // A character replaces owner and model but not kind, which still holds the object's value, so
  // the order of the two calls matters.
  HitFuncSetHitMdl(&chr);
  EXPECT_EQ(w.kind, MODEL_KIND_OBJECT);
  EXPECT_EQ(w.owner, 3);
  EXPECT_EQ(w.model.get(), &chr);
}

}  // namespace
