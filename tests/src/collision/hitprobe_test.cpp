#include "src/collision/hitprobe.h"

#include <gtest/gtest.h>

#include "src/collision/hit.h"
#include "src/gfx/model.h"
#include "src/stage/stage.h"
#include "tests/support/hit_world.h"

using hitfix::HitWorld;
using hitfix::Surface;
using mdlfix::Hmd;

namespace {

class FloorProbes : public ::testing::Test {
 protected:
  void SetUp() override {
    mech = StModel{};
  }
  // The ground model and, linked to it, whatever the test added; the mech stands on the ground.
  StModel* build() {
    world_.alloc_lists();
    DF_HIT_HitInit();
    DF_HIT_BuildHitLink(Map, Array[STAGE_ARRAY_MAP]);
    mech.floor_model = Map;
    return Map;
  }
  static float* at(float x, float y, float z) {
    static float p[4];
    p[0] = x, p[1] = y, p[2] = z, p[3] = 1;
    return p;
  }
  HitWorld world_;
  static StModel mech;
};
StModel FloorProbes::mech;

TEST_F(FloorProbes, FloorExactlyAtTheDepthIsNotTaken) {
  Hmd h;
  hitfix::add_floor(h, -50, -50, 50, 50, 0, Surface::Floor, 4);
  world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h));
  StModel* ground = build();
  float out[4];
  hit_probe_work().probe_bits = HIT_PROBE_ONLY;
  EXPECT_EQ(DF_HIT_HitProc_YUKA(&mech, at(0, -10, 0), 10, 3, out), nullptr);
  EXPECT_EQ(out[1], 0.0f);  // the lowest allowed height
  hit_probe_work().probe_bits = HIT_PROBE_ONLY;
  EXPECT_EQ(DF_HIT_HitProc_YUKA(&mech, at(0, -10, 0), 10.5f, 3, out), ground);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(mech.floor_height, 0.0f);
  EXPECT_EQ(mech.floor_attr, 4);
  EXPECT_EQ(hit_probe_work().normal[1], -1.0f);
  EXPECT_EQ(hit_probe_work().recent[0].get(), ground);
  EXPECT_EQ(DF_HIT_DecideParent(&mech, at(0, -10, 0), 10.5f, 3, out), ground);
}

TEST_F(FloorProbes, SlopeBeyondTheDepthIsStillTestedAFlatFloorIsNot) {
  Hmd ground;
  hitfix::add_floor(ground, 60, 60, 70, 70, 0);  // the mech's floor model, linked to the others
  world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(ground));
  Hmd flat;
  hitfix::add_floor(flat, -50, -50, 50, 50, 2);
  hitfix::Place near;
  world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(flat), near);
  Hmd slope;
  hitfix::add_slope(slope, -50, -50, 50, 50, -23, 27);  // y = z / 2 + 2
  StModel* sloped = world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(slope), near);
  build();
  float out[4];
  hit_probe_work().probe_bits = HIT_PROBE_ONLY;
  // 12 down to both planes with depth 10: the flat floor is out of reach, the slope's highest point
  // within radius 10 (z = -10, y = -3) is not.
  EXPECT_EQ(DF_HIT_HitProc_YUKA(&mech, at(0, -10, 0), 10, 10, out), sloped);
  EXPECT_NEAR(out[1], -3.0f, 1e-4f);
}

TEST_F(FloorProbes, EqualHeightsKeepTheFirst) {
  Hmd h;
  hitfix::add_floor(h, -50, -50, 50, 50, 0, Surface::Floor, 0x20);
  hitfix::add_floor(h, -50, -50, 50, 50, 0, Surface::Floor, 0x22);
  hitfix::add_floor(h, -50, -50, 50, 50, -1, Surface::Floor, 0x23);  // odd kind: left out by the link probe
  world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h));
  build();
  static LightMtxPair before;
  mech.floor_light = &before;
  float out[4];
  hit_probe_work().probe_bits = 0;
  ASSERT_NE(DF_HIT_HitProc_YUKA(&mech, at(0, -10, 0), 100, 3, out), nullptr);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(mech.floor_attr, 0x20);
  EXPECT_EQ(mech.floor_light_frames, 0);  // a new light: the count restarts
  EXPECT_EQ(mech.prev_floor_light.get(), &before);
  hit_probe_work().probe_bits = 0;
  DF_HIT_HitProc_YUKA(&mech, at(0, -10, 0), 100, 3, out);
  EXPECT_EQ(mech.floor_light_frames, 1);  // same light as last time
  ASSERT_NE(DF_HIT_DecideParent(&mech, at(0, -10, 0), 100, 3, out), nullptr);
  EXPECT_EQ(out[1], -1.0f);
  EXPECT_EQ(mech.floor_attr, 0x23);
}

// Beside the floor: the line straight down decides. Over a slab that has no floor strips it is
// that slab; over nothing the answer is no floor and out stays the point.
TEST_F(FloorProbes, ProbeBesideTheFloorFallsBackOnTheLineDown) {
  Hmd h;
  hitfix::add_floor(h, -50, -50, 50, 50, 0);
  world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h));
  Hmd roof;
  hitfix::add_floor(roof, 400, -50, 600, 50, 20, Surface::Wall, 6);
  StModel* slab = world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(roof));
  StModel* ground = build();
  struct Case {
    bool links;  // DF_HIT_HitProc_YUKA (the ground's links), else DF_HIT_DecideParent
    float x;
    StModel* want;
  } cases[] = {{false, 500, slab}, {true, 500, slab}, {false, 300, nullptr}, {true, 300, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.links << " " << c.x);
    mech = StModel{};
    mech.floor_model = ground;
    hit_probe_work().probe_bits = 0;
    float out[4] = {9, 9, 9, 9};
    const float p[4] = {c.x, -10, 0, 1};
    StModel* got = c.links ? DF_HIT_HitProc_YUKA(&mech, p, 100, 3, out) : DF_HIT_DecideParent(&mech, p, 100, 3, out);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(out[0], c.x);
    EXPECT_FLOAT_EQ(out[1], c.want ? 20.0f : -10.0f);
    EXPECT_EQ(out[3], 1.0f);
    EXPECT_EQ(mech.floor_model.get(), c.want ? slab : ground);
    EXPECT_FLOAT_EQ(mech.floor_height, c.want ? 20.0f : 90.0f);
    EXPECT_EQ(mech.floor_attr, c.want ? 6 : 0);
    EXPECT_EQ(hit_probe_work().normal[1], -1.0f);  // the probe's own answer survives the line
    EXPECT_EQ(hit_probe_work().recent[0].get(), nullptr);
  }
  // Too shallow to reach the slab.
  float out[4];
  EXPECT_EQ(DF_HIT_DecideParent(&mech, at(500, -10, 0), 29, 3, out), nullptr);
  EXPECT_EQ(out[1], -10.0f);

  // Between two points: out moves to the hit, or stays.
  const float above[4] = {500, -10, 0, 1}, below[4] = {500, 100, 0, 1};
  const float beside[4] = {300, -10, 0, 1}, under[4] = {300, 100, 0, 1};
  float p2p[4] = {1, 2, 3, 4};
  EXPECT_EQ(DF_HIT_HitProc_2Point(above, below, p2p), 1);
  EXPECT_EQ(p2p[0], 500.0f);
  EXPECT_FLOAT_EQ(p2p[1], 20.0f);
  const float kept = p2p[1];
  EXPECT_EQ(DF_HIT_HitProc_2Point(beside, under, p2p), 0);
  EXPECT_EQ(p2p[1], kept);  // untouched
  EXPECT_EQ(DF_HIT_HitProc_2Point(above, above, p2p), 0);  // no length, no hit
}

TEST_F(FloorProbes, CylinderAndLinePrimitives) {
  const float a[4] = {0, 0, 0, 1}, b[4] = {2.5f, 0, 0, 1};
  DF_HIT_CylinderCylinder(a, 2, 10, b, 1, 10);
  EXPECT_EQ(hit_probe_work().hit, 1);
  EXPECT_EQ(hit_probe_work().point[0], 1.5f);
  EXPECT_EQ(hit_probe_work().point[1], 0.0f);
  const float c[4] = {3, 0, 0, 1};  // touching is no overlap here
  DF_HIT_CylinderCylinder(a, 2, 10, c, 1, 10);
  EXPECT_EQ(hit_probe_work().hit, 0);
  const float high[4] = {1, -20, 0, 1};
  DF_HIT_CylinderCylinder(a, 2, 10, high, 1, 5);  // above the first's top
  EXPECT_EQ(hit_probe_work().hit, 0);

  const float ta[4] = {0, 5, 0, 1}, tb[4] = {10, 5, 0, 1}, tc[4] = {0, 5, 10, 1};
  const float start[4] = {2, 0, 2, 1}, down[4] = {0, 1, 0, 0};
  DF_HIT_LinePolygon(ta, tb, tc, start, down, 100);
  EXPECT_EQ(hit_probe_work().hit, 1);
  EXPECT_EQ(hit_probe_work().point[1], 5.0f);
  EXPECT_EQ(hit_probe_work().dist, 5.0f);
  DF_HIT_LinePolygon(ta, tb, tc, start, down, 4);
  EXPECT_EQ(hit_probe_work().hit, 0);
}

}  // namespace

#include "src/collision/hitchr.h"
#include "src/main/loopsortie.h"

namespace {

TEST(CharacterFloor, MechStandsOnAnotherMechsTop) {
  for (StModel& m : MyRK) m = StModel{};
  NowPlayerNum = 2;
  MyRK[1].pos[0] = 1, MyRK[1].pos[1] = 100, MyRK[1].pos[2] = 0;
  MyRK[1].height = 30;
  MyRK[1].radius = 5;
  const float point[4] = {0, 65, 0, 1};  // the caller's foot, 5 above the other's top (70)
  float out[4];
  EXPECT_EQ(DF_HIT_HitProc_YUKA_Char(0, point, 50, 4, out), &MyRK[1]);  // reaching past its foot
  EXPECT_EQ(out[1], 70.0f);
  MyRK[0].disp_flags = MODEL_DISP_NO_HIT;
  EXPECT_EQ(DF_HIT_HitProc_YUKA_Char(0, point, 50, 4, out), nullptr);
  NowPlayerNum = 0;
  for (StModel& m : MyRK) m = StModel{};
}

}  // namespace

#include <cmath>
#include <random>

namespace {

// The floor rule's inputs for a direct call: probe radius, its square and a depth out of the way.
void rule_radius(float r) {
  HitProbeWorkSt& w = hit_probe_work();
  w.radius = r;
  w.radius2 = r * r;
  w.depth = 100000.0f;
  w.lowest = 100000.0f;
}

// An end of the edge level with the probe counts for both sides, in either mirror image.
TEST(FloorRules, FlatEdgeWithAnEndLevelWithTheProbe) {
  rule_radius(3);
  for (float m : {1.0f, -1.0f}) {
    SCOPED_TRACE(m);
    const float a[4] = {5 * m, 0, 5, 1}, b[4] = {6 * m, 0, -5, 1}, c[4] = {3 * m, 0, 5, 1};
    const float p[4] = {6 * m, -1, -1, 1};  // edge A-B passes 0.4 from it, B is level with it in x
    DF_HIT_CylinderPolygon_YUKA(a, b, c, p);
    EXPECT_EQ(hit_probe_work().hit, 1);
    EXPECT_EQ(hit_probe_work().point[1], 0.0f);
  }
}

// The sloped rule in double precision. Answers whether there is a floor, and *edges when the edges
// decided it; *unsure when the answer lies so close to one of the rule's boundaries (the circle
// touching an edge's line, a crossing at an edge's end, the cast landing on the triangle's
// border) that single precision may decide it either way.
bool slope_rule(const float* fa, const float* fb, const float* fc, const float* fp, double r, double* height,
                bool* unsure, bool* edges = nullptr) {
  struct V {
    double x, y, z;
  };
  auto v = [](const float* f) { return V{f[0], f[1], f[2]}; };
  auto sub = [](V a, V b) { return V{a.x - b.x, a.y - b.y, a.z - b.z}; };
  auto dot = [](V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  auto cross = [](V a, V b) { return V{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; };
  const V A = v(fa), B = v(fb), C = v(fc), p = v(fp);
  *unsure = false;
  if (edges) *edges = false;
  const V ea = sub(A, B), eb = sub(C, B), n = cross(ea, eb);
  const double dist = dot(n, sub(A, p)) / n.y;
  const double len = std::sqrt(dot(n, n));
  const double hlen = std::hypot(n.x, n.z) / len;
  const double k = hlen * r / std::fabs(n.y / len);
  // The cast: the plane's highest point within the radius, inside the triangle?
  const double sign = dot(n, sub(A, p)) < 0 ? -1.0 : 1.0;
  const V dir{sign * n.x / len / hlen, 0.0, sign * n.z / len / hlen};
  const V start{p.x, p.y + dist - k, p.z};
  const double t = dot(n, sub(A, start)) / dot(dir, n);
  if (t >= 0) {
    const V q{start.x + dir.x * t, start.y, start.z + dir.z * t};
    // Barycentric weights from the areas in x/z (the plane is not upright).
    const double area = ea.x * eb.z - ea.z * eb.x;
    const V qb = sub(q, B);
    const double u = (qb.x * eb.z - qb.z * eb.x) / area, w = (ea.x * qb.z - ea.z * qb.x) / area;
    const double margin = std::fmin(std::fmin(u, w), 1.0 - u - w);
    if (std::fabs(margin) < 1e-5) *unsure = true;
    if (margin >= 0) {
      *height = q.y;
      return true;
    }
  }
  if (edges) *edges = true;
  bool crossed = false;
  double best = 1e7;
  const V* starts[3] = {&A, &C, &C};
  const V* ends[3] = {&B, &B, &A};
  for (int i = 0; i < 3; ++i) {
    const V s = sub(*starts[i], p), e = sub(*ends[i], p);
    const double dx = e.x - s.x, dz = e.z - s.z;
    const double a = dx * dx + dz * dz, b = s.x * dx + s.z * dz, c = s.x * s.x + s.z * s.z - r * r;
    const double disc = b * b - a * c;
    if (std::fabs(disc) < 1e-4 * a * r * r) *unsure = true;
    if (disc < 0) continue;
    double c1 = (-b - std::sqrt(disc)) / a, c2 = (-b + std::sqrt(disc)) / a;
    if (std::fabs(c2) < 1e-5 || std::fabs(c1 - 1) < 1e-5) *unsure = true;
    if (c2 < 0 || c1 > 1) continue;
    const double y1 = s.y, y2 = e.y;
    const double yc1 = y1 + (y2 - y1) * c1, yc2 = y1 + (y2 - y1) * c2;
    best = std::fmin(best, std::fmax(std::fmin(yc1, yc2), std::fmin(y1, y2)) + p.y);
    crossed = true;
  }
  *height = best;
  return crossed;
}

TEST(FloorRules, SlopedEdgeRuleKeepsItsDigitsFarFromTheStartVertex) {
  rule_radius(2);
  const float a[4] = {1870, -210, 882, 1}, b[4] = {-888, 260, -992, 1}, c[4] = {360, -409, 1674, 1};
  const float p[4] = {-592.375f, -2000, -793.25f, 1};
  DF_HIT_CylinderPolygon_YUKA(a, b, c, p);
  EXPECT_EQ(hit_probe_work().hit, 1);
  EXPECT_NEAR(hit_probe_work().point[1], 209.654f, 1e-3f);
  double want = 0;
  bool unsure = false;
  ASSERT_TRUE(slope_rule(a, b, c, p, 2, &want, &unsure));
  EXPECT_FALSE(unsure);
  EXPECT_NEAR(hit_probe_work().point[1], want, 1e-3);
}

// Large sloped triangles, probes scattered about their edges: the rule in single precision gives
// the floor the double-precision rule gives, up to rounding.
TEST(FloorRules, SlopedRuleOnLargeTrianglesMatchesDoublePrecision) {
  std::mt19937 rng(130);
  std::uniform_real_distribution<float> coord(-2000.0f, 2000.0f), along(-0.2f, 1.2f), unit(-1.0f, 1.0f);
  int compared = 0, by_edges = 0, no_floor = 0;
  double worst = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const float r = trial % 2 ? 2.0f : 12.0f;
    rule_radius(r);
    float v[3][4];
    for (auto& x : v) x[0] = coord(rng), x[1] = coord(rng) * 0.25f, x[2] = coord(rng), x[3] = 1;
    // Sloped only: neither a wall nor flat.
    double n[3];
    {
      const double e1[3] = {v[0][0] - v[1][0], v[0][1] - v[1][1], v[0][2] - v[1][2]};
      const double e2[3] = {v[2][0] - v[1][0], v[2][1] - v[1][1], v[2][2] - v[1][2]};
      n[0] = e1[1] * e2[2] - e1[2] * e2[1], n[1] = e1[2] * e2[0] - e1[0] * e2[2], n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    }
    const double ny = std::fabs(n[1]) / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (ny < 0.2 || ny >= 0.9998) continue;
    // A point on (or beyond) an edge, pushed across it by up to twice the radius.
    const int e = trial % 3;
    const float* s = v[e];
    const float* f = v[(e + 1) % 3];
    const float t = along(rng);
    const float dx = f[0] - s[0], dz = f[2] - s[2], l = std::sqrt(dx * dx + dz * dz);
    const float off = 2.0f * r * unit(rng);
    float p[4] = {s[0] + dx * t - dz / l * off, 0, s[2] + dz * t + dx / l * off, 1};
    const double plane_y = v[1][1] - (n[0] * (p[0] - v[1][0]) + n[2] * (p[2] - v[1][2])) / n[1];
    p[1] = static_cast<float>(plane_y - 300.0);
    double want = 0;
    bool unsure = false, edges = false;
    const bool floor = slope_rule(v[0], v[1], v[2], p, r, &want, &unsure, &edges);
    if (unsure) continue;
    ++compared;
    DF_HIT_CylinderPolygon_YUKA(v[0], v[1], v[2], p);
    const HitProbeWorkSt& w = hit_probe_work();
    ASSERT_EQ(w.hit, floor ? 1 : 0) << "trial " << trial;
    if (!floor) {
      ++no_floor;
      continue;
    }
    by_edges += edges;
    worst = std::fmax(worst, std::fabs(w.point[1] - want));
    ASSERT_NEAR(w.point[1], want, 0.01) << "trial " << trial;
  }
  EXPECT_GT(compared, 2000);
  EXPECT_GT(no_floor, compared / 20);
  EXPECT_GT(by_edges, compared / 10);
  RecordProperty("worst", std::to_string(worst));
}

}  // namespace
