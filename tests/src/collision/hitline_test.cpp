#include "src/collision/hitline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "src/collision/het.h"
#include "src/collision/hit.h"
#include "src/collision/hitgeo.h"
#include "src/collision/hitwork.h"
#include "tests/support/hit_world.h"

using hitfix::HitWorld;
using hitfix::Place;
using hitfix::Surface;
using mdlfix::Hmd;

namespace {

class HitLine : public ::testing::Test {
 protected:
  void TearDown() override { HetReset(); }
  // Hit init, then the octree over the collision space as the stage start builds it.
  static void build() {
    DF_HIT_HitInit();
    HitSpcInit();
    hitfix::build_map_octree();
    ASSERT_NE(s_pOctNodeHead, nullptr);
  }

  struct Answer {
    int hit;
    float out[4];
    uint8_t attr;
    StModel* model;
  };
  // The line query, through the octree and again over the whole lists (as before the octree is
  // built): both give the same answer.
  static Answer line(const float* start, const float* dir, float len) {
    Answer a{0, {-7, -7, -7, -7}, 0, nullptr};
    for (bool tree : {true, false}) {
      SCOPED_TRACE(tree);
      OctreeNodeSt* root = s_pOctNodeHead;
      if (!tree) s_pOctNodeHead = nullptr;
      Answer b{0, {-7, -7, -7, -7}, 0, nullptr};
      b.hit = DF_HIT_HitProc_Line(start, dir, len, b.out);
      s_pOctNodeHead = root;
      EXPECT_EQ(hit_work().hit, b.hit);
      b.attr = hit_work().attr;
      b.model = hit_work().model.get();
      if (b.hit) {
        EXPECT_EQ(0, std::memcmp(hit_work().pos, b.out, 16));
      }
      if (tree) {
        a = b;
        continue;
      }
      EXPECT_EQ(b.hit, a.hit);
      EXPECT_EQ(b.model, a.model);
      EXPECT_EQ(b.attr, a.attr);
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(b.out[k], a.out[k], 1e-3f);
    }
    return a;
  }
  static Answer octree(const float* start, const float* dir, float len) {
    Answer a{0, {}, 0, nullptr};
    a.attr = HetProcLine(start, dir, len, a.out, 0);
    a.hit = hit_work().hit;
    a.model = hit_work().model.get();
    return a;
  }
  HitWorld world_{64};
};

// Segments against single triangles and whole models: the hit point and model the octree's
// query reports, and a miss leaves out as it was.
TEST_F(HitLine, SegmentsAgainstTrianglesAndModelsAgreeWithTheOctree) {
  Hmd tri;  // one triangle: (0,0,0) (10,0,0) (0,0,10), attribute 5
  hitfix::add_strip(tri, {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}}, Surface::Floor, 5);
  tri.vertices.push_back({0, 0, 0});  // a fourth vertex, as every hit model has
  StModel* lone = world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(tri));
  Hmd pair;  // a floor at 0 under a ceiling at -30, at x 200
  hitfix::add_floor(pair, 180, -20, 220, 20, 0, Surface::Floor, 8);
  hitfix::add_ceiling(pair, 180, -20, 220, 20, -30);
  StModel* room = world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(pair));
  Hmd lid;  // an object hovering over the room's floor: met before the floor from above
  hitfix::add_floor(lid, -5, -5, 5, 5, -10, Surface::Wall, 9);
  Place over;
  over.pos[0] = 200;
  StModel* crate = world_.add(MODEL_KIND_OBJECT, hitfix::hmd_with_flags(lid), over);
  Hmd ghost;  // no collision: kind 7, and a hidden model
  hitfix::add_floor(ghost, 380, -20, 420, 20, 0, Surface::Invisible);
  world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(ghost));
  Hmd veil;
  hitfix::add_floor(veil, 380, -20, 420, 20, -5);
  Place hidden;
  hidden.disp_flags = MODEL_DISP_NO_HIT;
  world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(veil), hidden);
  Hmd far;  // a wall at the far end
  hitfix::add_wall(far, 600, -20, 600, 20, -40, 0);
  StModel* wall = world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(far));
  world_.alloc_lists();
  build();

  struct Case {
    const char* what;
    float start[4], dir[4], len;
    StModel* model;  // null: no hit
    float at[3];
  } cases[] = {
      {"through the middle", {2, -10, 2, 1}, {0, 1, 0, 0}, 50, lone, {2, 0, 2}},
      {"from underneath", {2, 10, 2, 1}, {0, -1, 0, 0}, 50, lone, {2, 0, 2}},
      {"on the edge", {5, -10, 5, 1}, {0, 1, 0, 0}, 50, lone, {5, 0, 5}},
      {"at a vertex", {10, -10, 0, 1}, {0, 1, 0, 0}, 50, lone, {10, 0, 0}},
      {"beside it", {6, -10, 6, 1}, {0, 1, 0, 0}, 50, nullptr, {}},
      {"ending short", {2, -10, 2, 1}, {0, 1, 0, 0}, 9.5f, nullptr, {}},
      {"ending on it", {2, -10, 2, 1}, {0, 1, 0, 0}, 10, lone, {2, 0, 2}},
      {"in its plane", {-5, 0, 2, 1}, {1, 0, 0, 0}, 50, nullptr, {}},
      {"slanting", {-8, -10, 2, 1}, {0.70710678f, 0.70710678f, 0, 0}, 50, lone, {2, 0, 2}},
      {"object over the floor", {200, -20, 0, 1}, {0, 1, 0, 0}, 50, crate, {200, -10, 0}},
      {"beside the object", {210, -20, 0, 1}, {0, 1, 0, 0}, 50, room, {210, 0, 0}},
      {"up to the ceiling", {210, -20, 0, 1}, {0, -1, 0, 0}, 50, room, {210, -30, 0}},
      {"the object before the floor", {190, -20, 0, 1}, {0.6f, 0.8f, 0, 0}, 50, crate, {197.5f, -10, 0}},
      {"no collision, hidden", {400, -20, 0, 1}, {0, 1, 0, 0}, 50, nullptr, {}},
      {"the length of the stage", {-100, -5, 3, 1}, {1, 0, 0, 0}, 1000, wall, {600, -5, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer got = line(c.start, c.dir, c.len);
    const Answer oct = octree(c.start, c.dir, c.len);
    ASSERT_EQ(got.hit, c.model ? 1 : 0);
    EXPECT_EQ(oct.hit, got.hit);
    if (!c.model) {
      for (float v : got.out) EXPECT_EQ(v, -7.0f);  // untouched
      continue;
    }
    EXPECT_EQ(got.model, c.model);
    EXPECT_EQ(oct.model, got.model);
    EXPECT_EQ(oct.attr, got.attr);
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(got.out[a], c.at[a], 1e-4f);
      EXPECT_NEAR(got.out[a], oct.out[a], 1e-4f);
    }
    EXPECT_EQ(got.out[3], 1.0f);
  }
  // The attribute of the triangle hit, and the remaining length.
  const float s[4] = {2, -10, 2, 1}, down[4] = {0, 1, 0, 0};
  line(s, down, 50);
  EXPECT_EQ(hit_work().attr, 5);
  EXPECT_FLOAT_EQ(hit_work().length, 10.0f);
  EXPECT_EQ(std::fabs(hit_work().normal[1]), 1.0f);
}

// Random scenes of map and object models: every segment meets what the octree's query meets,
// with and without the octree.
TEST_F(HitLine, RandomScenesAgreeWithTheOctree) {
  int hits = 0, queries = 0;
  for (uint32_t seed : {3u, 130u}) {
    SCOPED_TRACE(seed);
    HetReset();
    HitWorld world(64);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> where(-600.0f, 600.0f), local(-60.0f, 60.0f), unit(-1.0f, 1.0f);
    std::vector<float> centres;
    for (int m = 0; m < 40; ++m) {
      Hmd h;
      Place p;
      for (float& v : p.pos) v = where(rng);
      for (int t = 0; t < 4; ++t) {
        mdlfix::HmdStrip strip;
        for (int k = 0; k < 4; ++k) {
          strip.entries.push_back(hitfix::entry(static_cast<uint32_t>(h.vertices.size()), Surface::Wall,
                                                static_cast<uint16_t>(m * 4 + t)));
          h.vertices.push_back({local(rng), local(rng), local(rng)});
        }
        h.strips.push_back(strip);
      }
      world.add(m % 3 ? MODEL_KIND_MAP : MODEL_KIND_OBJECT, hitfix::hmd_with_flags(h), p);
      centres.insert(centres.end(), p.pos, p.pos + 3);
    }
    world.alloc_lists();
    build();
    for (int q = 0; q < 400; ++q, ++queries) {
      const float start[4] = {where(rng), where(rng), where(rng), 1.0f};
      float dir[4] = {unit(rng), unit(rng), unit(rng), 0.0f};
      if (q & 1) {  // aimed at a model, so that hits and misses both happen
        const float* c = &centres[3 * (static_cast<size_t>(q * 7919) % 40)];
        for (int a = 0; a < 3; ++a) dir[a] = c[a] + 30.0f * unit(rng) - start[a];
      }
      ScaleVector(dir, dir, 1.0f / std::sqrt(Dist2Vector(dir)));
      const float len = 50.0f + 1500.0f * std::fabs(unit(rng));
      const Answer got = line(start, dir, len);
      const Answer oct = octree(start, dir, len);
      ASSERT_EQ(got.hit, oct.hit) << "query " << q;
      if (!got.hit) continue;
      ++hits;
      EXPECT_EQ(got.model, oct.model) << "query " << q;
      EXPECT_EQ(got.attr, oct.attr) << "query " << q;
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(got.out[a], oct.out[a], 1e-3f) << "query " << q;
    }
  }
  EXPECT_GT(hits, queries / 10);
  EXPECT_LT(hits, queries);
}

// Without an octree (a world before the stage start builds it) the query still sees every model.
TEST_F(HitLine, NeedsNoOctree) {
  Hmd h;
  hitfix::add_floor(h, -50, -50, 50, 50, 0);
  world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h));
  world_.alloc_lists();
  DF_HIT_HitInit();
  ASSERT_EQ(s_pOctNodeHead, nullptr);
  const float s[4] = {0, -10, 0, 1}, down[4] = {0, 1, 0, 0};
  float out[4] = {};
  EXPECT_EQ(DF_HIT_HitProc_Line(s, down, 20, out), 1);
  EXPECT_EQ(out[1], 0.0f);
}

}  // namespace
