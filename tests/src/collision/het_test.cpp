/*
 * Checks the octree's line queries against a brute-force search over the same triangles, and
 * checks with hand-computed cases how models are filed in the tree, re-filed when they move and
 * left out by flags. A test adds its models to a HitWorld, runs hit init and the collision space,
 * and then builds the tree, because each step works on what the one before it left. The tree is
 * built either with given half sizes or through the tuning, which must not raise HetDispersion.
 * Query results come back partly in the shared hit_work() area, so values needed after another
 * query are copied out first.
 */
#include "src/collision/het.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <unistd.h>

#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/collision/hitfunc.h"
#include "src/collision/hitgeo.h"
#include "src/collision/hitwork.h"
#include "tests/support/hit_world.h"

using hitfix::HitWorld;
using hitfix::Place;
using hitfix::Surface;
using mdlfix::Hmd;

namespace {

// Holds one world per test and the ways to build an octree over it. Models must be added before a
// build helper is called, since the helpers allocate the lists and register what is there.
class Het : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so the tree is gone while the models in
  // world_ still exist.
  void TearDown() override { HetReset(); }
  // Hit init and the collision space, then the octree over it as the stage start makes it.
  void init_world() {
    // The order matters: the lists must exist before DF_HIT_HitInit registers models in them, and
    // HitSpcInit measures the registered models.
    world_.alloc_lists();
    DF_HIT_HitInit();
    HitSpcInit();
  }
  // For tests whose expected hits do not depend on the node sizes that the build picks.
  void build_tuned() {
    init_world();
    hitfix::build_map_octree();
    ASSERT_NE(s_pOctNodeHead, nullptr);
  }
  // Builds a cube of the given half size around the origin without tuning, so that node centres
  // and sizes can be worked out by hand.
  void build_fixed(float half) {
    init_world();
    const float c[4] = {0, 0, 0, 1}, h[4] = {half, half, half, 0};
    HetBuildOctree(c, h);
    ASSERT_NE(s_pOctNodeHead, nullptr);
  }
  // Follows the model's list entry to the node it is filed in. Valid only after a build, because
  // the entry is dereferenced without a check.
  static const OctreeNodeSt* node_of(const StModel* m) {
    return static_cast<const OctreeListSt*>(m->octree.get())->node.get();
  }
  HitWorld world_{64};
};

// A triangle of the random scenes, in world coordinates, with the attribute it reports.
struct SceneTri {
  float a[4], b[4], c[4];
  uint8_t attr;
};

// The nearest of all triangles along the whole segment, as a brute-force search finds it.
bool brute_nearest(const std::vector<SceneTri>& tris, const float* start, const float* seg, float* t_out,
                   uint8_t* attr_out) {
  // The triangle test takes its segment from the work area, as a start and a full-length vector,
  // and leaves the hit there as a fraction of that vector.
  HitWorkSt& w = hit_work();
  CopyVector(w.query, start);
  CopyVector(w.query2, seg);
  // Starts above 1, the far end of the segment, so without a hit the function returns false. The
  // <= below lets the later of two equally near triangles win, the same rule the octree query is
  // held to.
  float best = 2.0f;
  for (const SceneTri& t : tris) {
    if (HitFuncLinePolygonSPR(t.a, t.b, t.c) && w.rate <= best) {
      best = w.rate;
      *attr_out = t.attr;
    }
  }
  *t_out = best;
  return best <= 1.0f;
}

// Compares both octree queries with the brute-force result on four seeded scenes of 40 models with
// 4 triangles each. The fixed seeds make a failure repeatable.
TEST_F(Het, LineQueryFindsTheBruteForceNearestHitOnRandomScenes) {
  int hits = 0, queries = 0;
  for (uint32_t seed : {1u, 7u, 42u, 1234u}) {
    SCOPED_TRACE(seed);
    // Each seed drops the previous tree and uses its own local world instead of world_.
    HetReset();
    HitWorld world(64);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> where(-600.0f, 600.0f), local(-60.0f, 60.0f), unit(-1.0f, 1.0f);
    std::vector<SceneTri> tris;
    // Gives each triangle of a scene its own attribute: 160 triangles take 10 to 169, which fits
    // in uint8_t, so an equal attribute later proves that the same triangle was hit.
    int attr = 10;
    for (int m = 0; m < 40; ++m) {
      Hmd h;
      Place p;
      for (float& v : p.pos) v = where(rng);
      for (int t = 0; t < 4; ++t, ++attr) {
        mdlfix::HmdStrip strip;
        SceneTri st;
        st.attr = static_cast<uint8_t>(attr);
        for (float* v : {st.a, st.b, st.c}) {
          const float l[3] = {local(rng), local(rng), local(rng)};
          // The entry is pushed before its vertex, so the current vertex count is the index the
          // vertex is about to get.
          strip.entries.push_back(hitfix::entry(static_cast<uint32_t>(h.vertices.size()), Surface::Wall,
                                                static_cast<uint16_t>(attr)));
          h.vertices.push_back({l[0], l[1], l[2]});
          // Only the position of the Place is set, so adding it to the local vertex gives the
          // world position that the brute-force search needs.
          SetVector(v, l[0] + p.pos[0], l[1] + p.pos[1], l[2] + p.pos[2], 1.0f);
        }
        h.strips.push_back(strip);
        tris.push_back(st);
      }
      // Every third model goes to the object list and the others to the map list, so the tree has
      // to file both kinds.
      world.add(m % 3 ? MODEL_KIND_MAP : MODEL_KIND_OBJECT, hitfix::hmd_with_flags(h), p);
    }
    world.alloc_lists();
    DF_HIT_HitInit();
    HitSpcInit();
    float lo[4], hi[4], c[4], half[4] = {0, 0, 0, 0};
    HitSpcGetMapBB(lo, hi);
    HitSpcGetCenter(c);
    // Half the extent of the space on each axis, but at least 160.
    for (int a = 0; a < 3; ++a) half[a] = std::max(160.0f, (hi[a] - lo[a]) * 0.5f);
    HetBuildOctree(c, half);
    // Measured on the tree with the plain sizes, before HetInit builds the tuned one that replaces
    // it. The tuning may keep the sizes it was given, so an equal dispersion passes too.
    const float untuned = HetDispersion();
    HetInit(c, half);
    EXPECT_LE(HetDispersion(), untuned);
    // The root's total counts the models in the whole tree, so 40 means that none was lost in
    // filing.
    EXPECT_EQ(s_pOctNodeHead->total, 40);

    for (int q = 0; q < 300; ++q, ++queries) {
      const float start[4] = {where(rng), where(rng), where(rng), 1.0f};
      // Every other segment is aimed near a triangle so that hits and misses both happen.
      float dir[4] = {unit(rng), unit(rng), unit(rng), 0.0f};
      if (q & 1) {
        // The multiplier spreads the aims over the 160 triangles: q = 1 aims at triangle 79, q = 3
        // at 77. The aim point is the centroid, shifted by up to 20 on each axis.
        const SceneTri& aim = tris[static_cast<size_t>(q * 7919) % tris.size()];
        for (int a = 0; a < 3; ++a) dir[a] = (aim.a[a] + aim.b[a] + aim.c[a]) / 3.0f + 20.0f * unit(rng) - start[a];
      }
      // HetProcLine takes direction and length apart, so the direction must have length 1 for len
      // to be a distance, here from 50 to 1250.
      ScaleVector(dir, dir, 1.0f / std::sqrt(Dist2Vector(dir)));
      const float len = 50.0f + 1200.0f * std::fabs(unit(rng));
      float seg[4];
      ScaleVector(seg, dir, len);
      float t = 0;
      uint8_t want_attr = 0;
      // Runs before the octree query because both use hit_work(). Its results are kept in locals,
      // and the hit flag read below is then the one HetProcLine left.
      const bool want = brute_nearest(tris, start, seg, &t, &want_attr);
      float out[4];
      const uint8_t got_attr = HetProcLine(start, dir, len, out, 0);
      ASSERT_EQ(hit_work().hit, want ? 1 : 0) << "query " << q;
      float end[4];
      float to[4];
      AddVector(to, start, seg);
      to[3] = 1.0f;
      float p2p[4];
      // The same segment given by its two end points must agree with the form that takes a
      // direction and a length.
      EXPECT_EQ(HetProcPoint2Point(start, to, p2p, 0), want ? 1 : 0) << "query " << q;
      if (!want) {
        // On a miss the query still writes its output point, which is the far end of the segment.
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(out[a], start[a] + seg[a], 1e-3f);
        continue;
      }
      ++hits;
      for (int a = 0; a < 3; ++a) {
        end[a] = start[a] + seg[a] * t;
        EXPECT_NEAR(out[a], end[a], 0.02f) << "query " << q;
        EXPECT_NEAR(p2p[a], end[a], 0.02f) << "query " << q;
      }
      EXPECT_EQ(out[3], 1.0f);
      EXPECT_EQ(got_attr, want_attr) << "query " << q;
    }
  }
  // The scenes must make the comparison mean something both ways.
  EXPECT_GT(hits, queries / 10);
  // Fails if every query hit, since misses would then never have been compared.
  EXPECT_LT(hits, queries);
}

TEST_F(Het, FilingDescendsToTheNearestChildThatHoldsTheBox) {
  Hmd big, small;
  hitfix::add_floor(big, -150, -150, 150, 150, 0);     // wider than any child's loose box
  hitfix::add_floor(small, 100, 100, 110, 110, -10);
  StModel* wide = world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(big));
  StModel* tiny = world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(small));
  build_fixed(160.0f);
  // A child's centre lies 80 from the root's on each axis and its loose half size is 1.5 x 80 =
  // 120, so it spans -40 to 200 or -200 to 40. A floor from -150 to 150 fits in neither and stays
  // in the root.
  EXPECT_EQ(node_of(wide), s_pOctNodeHead);
  const OctreeNodeSt* leaf = node_of(tiny);
  // The root counts as depth 1, so depth 4 is three steps down, through half sizes 160, 80, 40 and
  // 20.
  EXPECT_EQ(leaf->depth, 4);
  // Each level takes the child nearest the body centre (105, -10, 105): 80 + 40 - 20 in x and z,
  // -80 + 40 + 20 in y.
  EXPECT_FLOAT_EQ(leaf->centre[0], 100.0f);
  EXPECT_FLOAT_EQ(leaf->centre[1], -20.0f);
  EXPECT_FLOAT_EQ(leaf->centre[2], 100.0f);
  EXPECT_FLOAT_EQ(leaf->max[0] - leaf->centre[0], 30.0f);  // 1.5 x 160 / 8
  // own counts the models filed in the node itself, total also those below it: the wide floor
  // alone, then both floors.
  EXPECT_EQ(s_pOctNodeHead->own, 1);
  EXPECT_EQ(s_pOctNodeHead->total, 2);
  for (const OctreeNodeSt* n = leaf; n; n = n->parent) EXPECT_GE(n->total, 1);
  EXPECT_EQ(leaf->own, 1);
}

TEST_F(Het, WithoutHitModelsTheTuningKeepsTheGivenSizes) {
  init_world();
  float size[4];
  HitSpcGetMdlAvgSize(size);
  // The value an empty space leaves. It is finite and positive, so this case differs from the
  // spoiled means in the next test.
  EXPECT_EQ(size[0], FLT_MAX);
  const float c[4] = {5, 6, 7, 1}, h[4] = {200, 300, 400, 0};
  HetInit(c, h);
  ASSERT_NE(s_pOctNodeHead, nullptr);
  EXPECT_EQ(s_Region.half[0], 200.0f);
  EXPECT_EQ(s_Region.half[1], 300.0f);
  EXPECT_EQ(s_Region.half[2], 400.0f);
  EXPECT_EQ(HetDispersion(), 0.0f);
  const float start[4] = {0, 0, 0, 1}, dir[4] = {0, 1, 0, 0};
  float out[4];
  // A query on a tree without models must end as a plain miss, with the output at the segment's
  // end, y = 0 + 100.
  HetProcLine(start, dir, 100, out, 0);
  EXPECT_EQ(hit_work().hit, 0);
  EXPECT_EQ(out[1], 100.0f);
}

// Mean model sizes that are not finite and positive: a hit-always model without vertices (its
// tracked heights 1e9 and -1e9 make the mean height negative) and a model placed at a NaN position
// (NaN mean width). The tuning keeps such an axis. Each world is tuned in a child process, so that
// a search that never ends fails the test (the alarm) rather than hanging the run.
TEST_F(Het, TuningKeepsAnAxisWhoseMeanSizeIsNotFiniteAndPositive) {
  struct Case {
    const char* name;
    bool nan_position;
    int axis;  // an axis whose mean the world spoils
  };
  for (const Case& c : {Case{"model without vertices", false, 1}, Case{"NaN position", true, 0}}) {
    SCOPED_TRACE(c.name);
    auto tune = [&] {
      // If the search never ends, SIGALRM kills the child, which is not an exit with code 0, so
      // EXPECT_EXIT fails.
      alarm(30);
      Hmd floor;
      hitfix::add_floor(floor, -50, -50, 50, 50, 0);
      floor = hitfix::hmd_with_flags(floor);
      world_.add(MODEL_KIND_MAP, floor);
      Place p;
      // hit_always is what gets the model without vertices registered; otherwise it would not
      // reach the mean size at all.
      if (c.nan_position) p.pos[0] = std::nanf("");
      else p.hit_always = 1;
      world_.add(MODEL_KIND_OBJECT, c.nan_position ? floor : Hmd{}, p);
      init_world();
      float avg[4];
      HitSpcGetMdlAvgSize(avg);
      // Makes sure that the world really spoils the mean on this axis. Without this check the case
      // could pass while testing nothing.
      if (std::isfinite(avg[c.axis]) && avg[c.axis] > 0.0f) {
        std::fprintf(stderr, "mean size %g on axis %d\n", double(avg[c.axis]), c.axis);
        std::_Exit(2);
      }
      const float centre[4] = {0, 0, 0, 1}, half[4] = {400, 300, 200, 0};
      HetInit(centre, half);
      // All three half sizes must come back as given, not just the one on the spoiled axis.
      for (int a = 0; a < 3; ++a)
        if (s_Region.half[a] != half[a]) {
          std::fprintf(stderr, "half size %g on axis %d\n", double(s_Region.half[a]), a);
          std::_Exit(3);
        }
      std::_Exit(0);
    };
    // The lambda runs in a child process, so the models it adds to world_ are not there when the
    // second case starts.
    EXPECT_EXIT(tune(), ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(Het, MovingModelRefilesAndStaysInTheRootOutsideItsBox) {
  Hmd ground, crate;
  hitfix::add_floor(ground, -150, -150, 150, 150, 0);
  hitfix::add_floor(crate, -5, -5, 5, 5, -10);
  world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(ground));
  Place p;
  // This flag puts the model in the update list, which HetUpdateProc works through. The ground
  // lacks it, so the list has one entry.
  p.pflags = MODEL_PFLAG_MOVING_HIT;
  p.pos[0] = 100;
  p.pos[2] = 100;
  StModel* mover = world_.add(MODEL_KIND_OBJECT, hitfix::hmd_with_flags(crate), p);
  build_fixed(160.0f);
  ASSERT_NE(s_pOctListUpdate, nullptr);
  EXPECT_EQ(s_pOctListUpdate->model.get(), mover);
  EXPECT_EQ(s_pOctListUpdate->next.get(), nullptr);
  EXPECT_EQ(node_of(mover)->depth, 4);
  EXPECT_EQ(s_pOctListUpdate->node.get(), node_of(mover));

  struct Step {
    float x, z;
    bool in_root;
  };
  // The steps go outside the root's box, back inside, and then to the same place again, where
  // re-filing must change nothing.
  for (const Step& s : {Step{5000, 5000, true}, Step{-100, -100, false}, Step{-100, -100, false}}) {
    // Moves the body centre directly, since that is the point the filing goes by.
    mover->body->ref_point[0] = s.x;
    mover->body->ref_point[2] = s.z;
    HetUpdateProc();
    EXPECT_EQ(node_of(mover) == s_pOctNodeHead, s.in_root) << s.x;
    EXPECT_EQ(s_pOctListUpdate->node.get(), node_of(mover));
    // The total stays at 2 only if the mover leaves its old node's counts before it enters the new
    // ones.
    EXPECT_EQ(s_pOctNodeHead->total, 2);
    EXPECT_EQ(s_pOctNodeHead->own, s.in_root ? 2 : 1);
  }
  EXPECT_LT(node_of(mover)->centre[0], 0.0f);
  // A hidden mover is not re-filed.
  mover->disp_flags |= MODEL_DISP_NO_HIT;
  // This position would put the mover in the root, as the first step showed, so its staying in
  // another node proves that it was skipped.
  mover->body->ref_point[0] = 5000;
  HetUpdateProc();
  EXPECT_NE(node_of(mover), s_pOctNodeHead);
}

TEST_F(Het, HitReportsPointNormalAttributeAndTheLaterOfEqualTriangles) {
  Hmd h;
  hitfix::add_floor(h, -50, -50, 50, 50, 0, Surface::Floor, 3);
  hitfix::add_floor(h, -50, -50, 50, 50, 0, Surface::Floor, 9);  // the same plane, tested later
  hitfix::add_floor(h, -50, -50, 50, 50, 20, Surface::Invisible);
  StModel* m = world_.add(MODEL_KIND_OBJECT, hitfix::hmd_with_flags(h));
  m->owner = 77;
  build_tuned();
  const float start[4] = {10, -100, 10, 1}, down[4] = {0, 1, 0, 0};
  float out[4];
  // Heights grow downwards, so the line from y = -100 meets the two floors at 0 first, and
  // attribute 9 belongs to the later one.
  EXPECT_EQ(HetProcLine(start, down, 500, out, 0), 9);
  const HitWorkSt& w = hit_work();
  EXPECT_EQ(w.hit, 1);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[3], 1.0f);
  EXPECT_EQ(w.pos[1], 0.0f);
  EXPECT_EQ(w.model.get(), m);
  EXPECT_EQ(w.owner, 77);
  EXPECT_EQ(w.kind, MODEL_KIND_OBJECT);
  EXPECT_FLOAT_EQ(w.length, 100.0f);
  // The normal follows the box-grid line query's rule for the same triangle.
  const float normal[4] = {w.normal[0], w.normal[1], w.normal[2], w.normal[3]};
  // The second query overwrites the work area that w refers to, which is why the octree's normal
  // was copied before it.
  HitBoxInit();
  ASSERT_EQ(HitBoxHitProcLine(start, down, 500, 0, 0), 1);
  EXPECT_EQ(w.attr, 9);
  for (int a = 0; a < 4; ++a) EXPECT_EQ(normal[a], w.normal[a]);
  EXPECT_EQ(std::fabs(normal[1]), 1.0f);
  // TearDown resets just the octree, so the box lists made for the comparison are cleared here.
  s_pHitBoxHead = nullptr;
  s_pHitBoxUpdateList = nullptr;
  // Too short to reach; between identical points nothing lies.
  EXPECT_EQ(HetProcLine(start, down, 99, out, 0), 0);
  EXPECT_EQ(w.hit, 0);
  // The miss ends at -100 + 99 = -1, one unit above the floor.
  EXPECT_EQ(out[1], -1.0f);
  EXPECT_EQ(HetProcPoint2Point(start, start, out, 0), 0);
  const float below[4] = {10, 200, 10, 1};
  // Going up from y = 200, the segment crosses the invisible floor at 20 before it reaches 0, so a
  // hit at 0 also shows that invisible surfaces are passed through.
  EXPECT_EQ(HetProcPoint2Point(below, start, out, 0), 1);  // from underneath: two-sided
  EXPECT_EQ(out[1], 0.0f);
}

TEST_F(Het, FlagsLeaveOutExcludedAndAttachedModels) {
  Hmd a, b, c;
  hitfix::add_floor(a, -50, -50, 50, 50, 0, Surface::Floor, 1);
  hitfix::add_floor(b, -50, -50, 50, 50, 10, Surface::Floor, 2);
  hitfix::add_floor(c, -50, -50, 50, 50, 20, Surface::Floor, 3);
  Place excluded, attached, hidden;
  // From the top down the floors are hidden (-10, attribute 4), excluded (0, 1), attached (10, 2)
  // and plain (20, 3). The downward line reports the first one it may hit.
  excluded.exclude = 8;
  attached.disp_flags = MODEL_DISP_ATTACHMENT;
  hidden.disp_flags = MODEL_DISP_NO_HIT;
  Hmd top;
  hitfix::add_floor(top, -50, -50, 50, 50, -10, Surface::Floor, 4);
  world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(top), hidden);
  world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(a), excluded);
  world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(b), attached);
  world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(c));
  build_tuned();
  const float start[4] = {0, -100, 0, 1}, down[4] = {0, 1, 0, 0};
  float out[4];
  struct Case {
    uint32_t flags;
    uint8_t attr;
  };
  // Each flag uncovers the next floor it does not skip. Attribute 4 never appears, even with flags
  // 0, so a hidden model needs no flag to be left out.
  for (const Case& k : {Case{0, 1}, Case{HET_SKIP_EXCLUDED, 2}, Case{HET_SKIP_ATTACHMENT, 1},
                        Case{HET_SKIP_EXCLUDED | HET_SKIP_ATTACHMENT, 3}}) {
    EXPECT_EQ(HetProcLine(start, down, 500, out, k.flags), k.attr) << k.flags;
    EXPECT_EQ(hit_work().hit, 1);
  }
}

}  // namespace
