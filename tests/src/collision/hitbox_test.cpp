/*
 * Tests the collision grid with small scenes whose answers can be worked out by hand, plus seeded
 * random scenes compared with a brute force search. A test adds its models to the fixture's world
 * first and builds afterwards, because the grid's size and cell lists follow from the models
 * present at that moment. Line, wall and floor queries return a hit flag and leave details such as
 * attribute, position and model in the shared hit_work() record, so these must be read before the
 * next query. The y axis points down: a foot has a larger y than the top of its body.
 */
#include "src/collision/hitbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "src/rk/rkctrl.h"
#include "src/collision/hit.h"
#include "src/collision/hitfunc.h"
#include "src/collision/hitgeo.h"
#include "src/collision/hitwork.h"
#include "src/stage/stage.h"
#include "tests/support/hit_world.h"
#include "tests/support/log_capture.h"

using hitfix::HitWorld;
using hitfix::Place;
using hitfix::Surface;
using mdlfix::Hmd;

namespace {

class HitBox : public ::testing::Test {
 protected:
  // The grid is reached through globals that outlast the fixture, so both pointers are cleared to
  // keep the next test from seeing this one's cells.
  void TearDown() override {
    s_pHitBoxHead = nullptr;
    s_pHitBoxUpdateList = nullptr;
  }
  // Call this after the last world_.add(). The lists are allocated first, then the inits run with
  // the grid last. The return type has to stay void, because ASSERT_NE returns without a value
  // when it fails.
  void build() {
    world_.alloc_lists();
    DF_HIT_HitInit();
    HitSpcInit();
    HitBoxInit();
    ASSERT_NE(s_pHitBoxHead, nullptr);
  }
  static int index_of(const HitBoxBoxSt* c) { return static_cast<int>(c - s_pHitBoxHead); }
  // x is the outermost axis and z runs fastest: with 4 x 2 x 3 cells, index(1, 0, 2) is (1 * 2 +
  // 0) * 3 + 2 = 8. The counts come from the live grid, so the result is valid only after build().
  static int index(int i, int j, int k) {
    return (i * s_HitBoxInfo.cells[1] + j) * s_HitBoxInfo.cells[2] + k;
  }
  // Walks the cell's linked list to its null end and compares addresses, so a copy of the model
  // would not count.
  static bool lists(const HitBoxBoxSt* c, const StModel* m) {
    for (const HitBoxListSt* e = c->list; e; e = e->next)
      if (e->model.get() == m) return true;
    return false;
  }
  // Scans the cells in ascending order, so the result is sorted and an expected vector must be
  // sorted too.
  static std::vector<int> cells_listing(const StModel* m) {
    std::vector<int> out;
    for (int i = 0; i < s_HitBoxInfo.total; ++i)
      if (lists(&s_pHitBoxHead[i], m)) out.push_back(i);
    return out;
  }
  static Hmd flagged(const Hmd& h) { return hitfix::hmd_with_flags(h); }
  HitWorld world_;
};

TEST_F(HitBox, GridOfABuiltStageAndItsBorderCells) {
  Hmd h;
  hitfix::add_floor(h, 0, 0, 300, 200, 0);
  StModel* big = world_.add(MODEL_KIND_MAP, flagged(h));
  build();
  const HitBoxInfoSt& g = s_HitBoxInfo;
  // The cells are 160 wide: x has (480 + 160) / 160 = 4, y has (160 + 160) / 160 = 2 and z has
  // (320 + 160) / 160 = 3, which multiply to 24.
  EXPECT_EQ(g.origin[0], -160.0f);
  EXPECT_EQ(g.origin[1], -160.0f);
  EXPECT_EQ(g.origin[2], -160.0f);
  EXPECT_EQ(g.far[0], 480.0f);
  EXPECT_EQ(g.far[1], 160.0f);
  EXPECT_EQ(g.far[2], 320.0f);
  EXPECT_EQ(g.cells[0], 4);
  EXPECT_EQ(g.cells[1], 2);
  EXPECT_EQ(g.cells[2], 3);
  EXPECT_EQ(g.total, 24);
  const HitBoxBoxSt* c = &s_pHitBoxHead[index(1, 0, 2)];
  // Cell 1 in x starts at -160 + 1 * 160 = 0, and cell 2 in z ends at -160 + 3 * 160 = 320.
  EXPECT_EQ(c->min[0], 0.0f);
  EXPECT_EQ(c->min[1], -160.0f);
  EXPECT_EQ(c->max[2], 320.0f);
  EXPECT_EQ(c->next[0].get(), &s_pHitBoxHead[index(2, 0, 2)]);
  EXPECT_EQ(c->next[2].get(), nullptr);  // beyond the grid in z
  // Larger than a cell: listed in all four cells its box reaches (y = 0 lies in the upper cell).
  EXPECT_EQ(cells_listing(big), (std::vector<int>{index(1, 0, 1), index(1, 0, 2), index(2, 0, 1), index(2, 0, 2)}));
  EXPECT_EQ(s_pHitBoxHead[index(1, 0, 1)].attr, HITBOX_FLOOR);
  EXPECT_EQ(s_pHitBoxHead[index(0, 0, 0)].attr, 0);
  // A cell that lists nothing has no attribute bits but still points to the nearest model.
  EXPECT_EQ(s_pHitBoxHead[index(0, 0, 0)].nearest.get(), big);

  struct Case {
    float p[3];
    int i, j, k;
  };
  // The first six points lie far outside on one axis each and are clamped to the border cell of
  // that axis. The last two straddle shared faces: x = 160 still belongs to cell 1 and 160.01 to
  // cell 2, and for y the face is at 0.
  const Case cases[] = {
      {{-1e6f, -50, 50}, 0, 0, 1}, {{1e6f, -50, 50}, 3, 0, 1}, {{10, -1e6f, 50}, 1, 0, 1},
      {{10, 1e6f, 50}, 1, 1, 1},   {{10, -50, -1e6f}, 1, 0, 0}, {{10, -50, 1e6f}, 1, 0, 2},
      {{160, 0, 160}, 1, 0, 1},    {{160.01f, 0.01f, 160.01f}, 2, 1, 2},
  };
  for (const Case& k : cases) {
    const float p[4] = {k.p[0], k.p[1], k.p[2], 1};
    EXPECT_EQ(index_of(HitBoxGetBox(p)), index(k.i, k.j, k.k)) << k.p[0] << "," << k.p[1] << "," << k.p[2];
  }
  LogCapture log;
  // A NaN coordinate belongs to no cell; the lookup answers with the first one and logs exactly
  // one line.
  const float nan[4] = {NAN, 0, 0, 1};
  EXPECT_EQ(HitBoxGetBox(nan), s_pHitBoxHead);
  EXPECT_EQ(log.starting("hitbox: ").size(), 1u);
}

// Hit models whose vertices run out to the float range: the grid is refused with one line
// (its cell count would not fit any memory, nor a 64-bit product) and queries find no cell.
TEST_F(HitBox, BoundsAtTheFloatRangeRefuseTheGrid) {
  Hmd h;
  hitfix::add_strip(h, {{-1e30f, -1e30f, -1e30f}, {1e30f, -1e30f, 1e30f}, {-1e30f, 1e30f, 1e30f}, {1e30f, 1e30f, -1e30f}},
                    Surface::Wall);
  world_.add(MODEL_KIND_MAP, flagged(h));
  // The steps of build() are repeated by hand because build() asserts that a grid exists, and here
  // none may.
  world_.alloc_lists();
  DF_HIT_HitInit();
  HitSpcInit();
  // Capture starts just before HitBoxInit(), so lines logged by the earlier inits are not counted.
  LogCapture log;
  HitBoxInit();
  EXPECT_EQ(s_pHitBoxHead, nullptr);
  EXPECT_EQ(log.starting("hitbox: ").size(), 1u);
  const float p[4] = {0, 0, 0, 1};
  EXPECT_EQ(HitBoxGetBox(p), nullptr);
}

TEST_F(HitBox, MovingModelKeepsToItsBlockAndRefilesOnlyOnACellChange) {
  Hmd h;
  hitfix::add_floor(h, -500, -500, 500, 500, 0);
  world_.add(MODEL_KIND_MAP, flagged(h));
  Hmd crate;
  hitfix::add_floor(crate, 0, 0, 400, 400, -20);  // larger than a cell
  hitfix::add_floor(crate, 0, 0, 400, 400, 0);
  Place p;
  p.pflags = MODEL_PFLAG_MOVING_HIT;
  StModel* mover = world_.add(MODEL_KIND_OBJECT, flagged(crate), p);
  build();
  // This is the low corner of the crate's box; the cell holding it is the primary cell of the
  // model's block.
  const float lo[4] = {0, -20, 0, 1};
  const HitBoxBoxSt* primary = HitBoxGetBox(lo);
  // The block is the primary cell and its seven next neighbours, 2 x 2 x 2 = 8 cells, even though
  // the crate is 400 wide. Null neighbours are skipped, and the sort matches the order of
  // cells_listing().
  std::vector<int> block{index_of(primary)};
  for (int n = 0; n < 7; ++n)
    if (primary->next[n]) block.push_back(index_of(primary->next[n]));
  std::sort(block.begin(), block.end());
  EXPECT_EQ(cells_listing(mover), block);
  EXPECT_EQ(block.size(), 8u);

  // The work counter is compared with this earlier reading: it must stand still while the crate
  // stays in its cell and rise once it is refiled.
  const int64_t work = HitBoxListWork();
  HitBoxUpdateProc();
  EXPECT_EQ(HitBoxListWork(), work);  // same cell: no list work
  // Moved 320 along x: a new block, the old cells no longer list it.
  mover->body->ref_point[0] += 320;
  HitBoxUpdateProc();
  EXPECT_GT(HitBoxListWork(), work);
  const float moved[4] = {320, -20, 0, 1};
  const HitBoxBoxSt* now = HitBoxGetBox(moved);
  EXPECT_NE(now, primary);
  EXPECT_TRUE(lists(now, mover));
  EXPECT_FALSE(lists(primary, mover));
  EXPECT_EQ(cells_listing(mover).size(), 8u);
  // Refiling must leave each cell's count equal to the length of its list, in the cells left
  // behind as well as the new ones.
  for (int i = 0; i < s_HitBoxInfo.total; ++i) {
    int n = 0;
    for (const HitBoxListSt* e = s_pHitBoxHead[i].list; e; e = e->next) ++n;
    EXPECT_EQ(n, s_pHitBoxHead[i].count) << i;
  }
}

TEST_F(HitBox, WallPushOut) {
  Hmd h;
  hitfix::add_wall(h, -50, 0, 50, 0, -100, 0);
  world_.add(MODEL_KIND_MAP, flagged(h));
  build();
  float out[4];
  // The axis is exactly one radius (10) from the wall at z = 0. That counts as a hit with a push
  // of zero, and out[3] takes the foot's w of 2.
  const float touching[4] = {0, -5, -10, 2};
  ASSERT_EQ(HitBoxHitProcKabe(nullptr, touching, 20, 10, out), 1);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[2], 0.0f);
  EXPECT_EQ(out[3], 2.0f);
  // At distance 6 with radius 10 there are 4 units to make up, toward -z, the side on which the
  // cylinder stands.
  const float inside[4] = {0, -5, -6, 1};
  ASSERT_EQ(HitBoxHitProcKabe(nullptr, inside, 20, 10, out), 1);
  EXPECT_FLOAT_EQ(out[2], -4.0f);  // radius - distance
  EXPECT_EQ(hit_work().kind, MODEL_KIND_MAP);
  const float clear[4] = {0, -5, -11, 1};
  EXPECT_EQ(HitBoxHitProcKabe(nullptr, clear, 20, 10, out), 0);
  // After a miss out[2] holds the foot's own z, not the push of -4 from the call before.
  EXPECT_EQ(out[2], -11.0f);
}

TEST_F(HitBox, FloorsEquallyFarFromTheMiddleKeepTheFirst) {
  Hmd h;
  hitfix::add_floor(h, -50, -50, 50, 50, 10, Surface::Floor, 0x21);
  hitfix::add_floor(h, -50, -50, 50, 50, -10, Surface::Floor, 0x22);
  StModel* ground = world_.add(MODEL_KIND_MAP, flagged(h));
  static StModel mech;
  // Static storage outlives a single run of the test, so the floor fields are reset before use.
  mech = StModel{};
  build();
  // With height 40 the body spans y -20 to 20, so the floors at 10 and -10 are both 10 from its
  // middle and the first one added wins.
  const float foot[4] = {0, 20, 0, 1};  // middle at 0
  float y = 0;
  ASSERT_EQ(HitBoxHitProcYuka(&mech, foot, 40, 5, &y), 1);
  EXPECT_EQ(y, 10.0f);
  EXPECT_EQ(mech.floor_model.get(), ground);
  EXPECT_EQ(mech.floor_attr, 0x21);
  EXPECT_EQ(hit_work().pos[1], 10.0f);
  // The body now spans -35 to 5. The floor at -10 is 5 from the middle, while the one at 10 is 25
  // away and below the foot.
  const float high[4] = {0, 5, 0, 1};  // middle -15: the upper floor
  ASSERT_EQ(HitBoxHitProcYuka(&mech, high, 40, 5, &y), 1);
  EXPECT_EQ(y, -10.0f);
  EXPECT_EQ(mech.floor_attr, 0x22);
}

TEST_F(HitBox, SurfaceKindsHiddenModelsAndLeaveOutFlags) {
  // The surfaces are kept apart so that each query meets one model: water at x -50 to 50, the
  // invisible floor at 100 to 200, and the solid model at -300 to -200, placed three times at z 0,
  // 400 and 800.
  Hmd water;
  hitfix::add_floor(water, -50, -50, 50, 50, 0, Surface::Water);
  world_.add(MODEL_KIND_MAP, flagged(water));
  Hmd ghost;
  hitfix::add_floor(ghost, 100, -50, 200, 50, 0, Surface::Invisible);
  hitfix::add_floor(ghost, 100, -50, 101, -49, 0);  // something real far off, so the model counts
  world_.add(MODEL_KIND_MAP, flagged(ghost));
  Hmd solid;
  hitfix::add_floor(solid, -300, -50, -200, 50, 0);
  hitfix::add_wall(solid, -300, 0, -200, 0, -50, 0);
  Place hidden;
  hidden.disp_flags = MODEL_DISP_NO_HIT;
  world_.add(MODEL_KIND_OBJECT, flagged(solid), hidden);
  Place excl8 = {};
  excl8.pos[2] = 400;
  excl8.exclude = 8;
  world_.add(MODEL_KIND_OBJECT, flagged(solid), excl8);
  Place excl4 = {};
  excl4.pos[2] = 800;
  excl4.exclude = 4;
  world_.add(MODEL_KIND_OBJECT, flagged(solid), excl4);
  build();
  static StModel mech;
  mech = StModel{};
  float y, push[4];
  const float down[4] = {0, 1, 0, 0};
  // The vector is a temporary that lives until the end of the full expression, so its data() may
  // be passed to a call but not stored.
  auto at = [](float x, float y, float z) { return std::vector<float>{x, y, z, 1}; };
  // Water: only the water query sees it.
  EXPECT_EQ(HitBoxHitProcYuka(&mech, at(0, 5, 0).data(), 20, 3, &y), 0);
  // Preset to a nonzero value so that a query which writes nothing is noticed: a hit stores the
  // surface kind, and the miss further down stores 0.
  mech.water_attr = 9;
  EXPECT_EQ(HitBoxHitProcWater(&mech, at(0, 5, 0).data(), 20, 3, &y), 1);
  EXPECT_EQ(mech.water_attr, HMD_KIND_WATER);
  EXPECT_EQ(HitBoxHitProcWater(&mech, at(150, 5, 0).data(), 20, 3, &y), 0);
  EXPECT_EQ(mech.water_attr, 0);
  EXPECT_EQ(HitBoxHitProcKabe(nullptr, at(0, 5, 0).data(), 20, 3, push), 0);
  // Kind 7: no query sees it.
  EXPECT_EQ(HitBoxHitProcYuka(&mech, at(150, 5, 0).data(), 20, 3, &y), 0);
  // From y = -10 over a length of 20 the line ends at y = 10, so it would cross the floor at y = 0
  // halfway if that surface counted.
  EXPECT_EQ(HitBoxHitProcLine(at(150, -10, 0).data(), down, 20, 0, 0), 0);
  EXPECT_EQ(HitBoxHitProcSphere(at(150, -1, 0).data(), 2, 0, 0), 0);
  // Hidden: never hit.
  EXPECT_EQ(HitBoxHitProcYuka(&mech, at(-250, 5, 0).data(), 20, 3, &y), 0);
  EXPECT_EQ(HitBoxHitProcLine(at(-250, -10, 0).data(), down, 20, 0, 0), 0);
  // Leave-out 8: line and sphere only when asked; floors still found.
  EXPECT_EQ(HitBoxHitProcLine(at(-250, -10, 400).data(), down, 20, 0, 0), 1);
  // The fourth argument of the line query leaves out models marked 8, and the fifth does the same
  // for 4.
  EXPECT_EQ(HitBoxHitProcLine(at(-250, -10, 400).data(), down, 20, 1, 0), 0);
  EXPECT_EQ(HitBoxHitProcSphere(at(-250, -1, 400).data(), 2, 1, 0), 0);
  EXPECT_EQ(HitBoxHitProcYuka(&mech, at(-250, 5, 400).data(), 20, 3, &y), 1);
  // Leave-out 4: never walls and floors; line only when asked.
  EXPECT_EQ(HitBoxHitProcYuka(&mech, at(-250, 5, 800).data(), 20, 3, &y), 0);
  // The foot is 1 unit from the wall at z = 800 with radius 3, so only the exclusion prevents a
  // push.
  EXPECT_EQ(HitBoxHitProcKabe(nullptr, at(-250, -5, 801).data(), 20, 3, push), 0);
  EXPECT_EQ(HitBoxHitProcLine(at(-250, -10, 800).data(), down, 20, 0, 0), 1);
  EXPECT_EQ(HitBoxHitProcLine(at(-250, -10, 800).data(), down, 20, 0, 1), 0);
}

TEST_F(HitBox, LineReportsTheLaterOfEqualHitsAndBackFaces) {
  Hmd h;
  hitfix::add_floor(h, -50, -50, 50, 50, 0, Surface::Floor, 0x31);
  hitfix::add_floor(h, -50, -50, 50, 50, 0, Surface::Floor, 0x32);  // same plane, tested later
  hitfix::add_ceiling(h, -50, -50, 50, 50, -40);
  world_.add(MODEL_KIND_MAP, flagged(h));
  build();
  const float start[4] = {1, -20, 2, 5}, down[4] = {0, 1, 0, 0}, up[4] = {0, -1, 0, 0};
  // Both floors are 20 below the start, and the later one's attribute is reported. The floor query
  // settles ties the other way and keeps the first.
  ASSERT_EQ(HitBoxHitProcLine(start, down, 100, 0, 0), 1);
  // This refers to the shared record, so the checks further down see the latest query's results
  // without fetching it again.
  HitWorkSt& w = hit_work();
  EXPECT_EQ(w.attr, 0x32);
  EXPECT_EQ(w.pos[0], 1.0f);
  EXPECT_EQ(w.pos[1], 0.0f);
  EXPECT_EQ(w.pos[3], 5.0f);
  EXPECT_EQ(w.length, 20.0f);
  EXPECT_EQ(std::fabs(w.normal[1]), 1.0f);
  // Upward from inside the model's box: the ceiling faces down toward it, the line hits it anyway,
  // and from above the floor its back face is hit too.
  ASSERT_EQ(HitBoxHitProcLine(start, up, 100, 0, 0), 1);
  EXPECT_EQ(w.pos[1], -40.0f);
  // Going up from y = 20, the floor at 0 is 20 away and the ceiling at -40 is 60 away, so the
  // floor's back face is the nearer hit.
  const float below[4] = {1, 20, 2, 1};
  ASSERT_EQ(HitBoxHitProcLine(below, up, 100, 0, 0), 1);
  EXPECT_EQ(w.pos[1], 0.0f);
}

TEST_F(HitBox, RandomScenesLineNearestMatchesBruteForce) {
  // Six models of ten random triangles; each triangle carries its own id as surface attribute.
  std::vector<hitfix::Tri> all;
  // Runs parallel to all: entry m * 10 + t is the model that holds that triangle.
  std::vector<StModel*> owner;
  for (int m = 0; m < 6; ++m) {
    const auto tris = hitfix::random_triangles(100 + m, 10, 60.0f);
    Hmd h;
    for (int t = 0; t < 10; ++t) {
      const auto& x = tris[t];
      // With m = 2 and t = 3 the attribute is 8 + 23 = 31 and the triangle's index in all is 23,
      // so 8 + best_id gives the attribute back.
      hitfix::add_strip(h, {{x.a[0], x.a[1], x.a[2]}, {x.b[0], x.b[1], x.b[2]}, {x.c[0], x.c[1], x.c[2]}},
                        Surface::Floor, static_cast<uint16_t>(8 + m * 10 + t));
      all.push_back(x);
    }
    StModel* model = world_.add(MODEL_KIND_MAP, flagged(h));
    for (int t = 0; t < 10; ++t) owner.push_back(model);
  }
  build();
  const auto rays = hitfix::random_triangles(999, 400, 70.0f);
  int hits = 0;
  for (size_t r = 0; r < rays.size(); ++r) {
    float d[4];
    SubVector(d, rays[r].b, rays[r].a);
    const float len = std::sqrt(Dist2Vector(d));
    // Skipping lengths under 1 also keeps a zero length out of the division on the next line.
    if (len > 150.0f || len < 1.0f) continue;
    const float dir[4] = {d[0] / len, d[1] / len, d[2] / len, 0};
    // Brute force over every triangle with the same primitive on the whole segment.
    float best = FLT_MAX;
    int best_id = -1;
    for (size_t t = 0; t < all.size(); ++t) {
      // The primitive reads its segment from the shared record and writes rate back into it.
      HitWorkSt& w = hit_work();
      CopyVector(w.query, rays[r].a);
      ScaleVector(w.query2, dir, len);
      // rate is a fraction of the segment, so rate * len is the distance. The <= lets the later of
      // equally near triangles win, the same tie rule as the grid's line query.
      if (HitFuncLinePolygonSPR(all[t].a, all[t].b, all[t].c) && w.rate * len <= best) {
        best = w.rate * len;
        best_id = static_cast<int>(t);
      }
    }
    // This must follow the brute force loop: both write hit_work(), and the checks below need the
    // grid's result to be the last one there.
    const int got = HitBoxHitProcLine(rays[r].a, dir, len, 0, 0);
    ASSERT_EQ(got, best_id >= 0) << r;
    if (!got) continue;
    ++hits;
    HitWorkSt& w = hit_work();
    EXPECT_NEAR(w.length, best, 1e-3f) << r;
    EXPECT_EQ(w.attr, 8 + best_id) << r;
    EXPECT_EQ(w.model.get(), owner[best_id]) << r;
  }
  // Guards against a pass in which hardly a ray hit anything.
  EXPECT_GT(hits, 20);
}

TEST_F(HitBox, RegionListsAndParentUnderAPoint) {
  Hmd pad;
  hitfix::add_floor(pad, -20, -20, 20, 20, 0);
  StModel* a = world_.add(MODEL_KIND_MAP, flagged(pad), {});
  Place pb;
  pb.pos[0] = 60;
  StModel* b = world_.add(MODEL_KIND_MAP, flagged(pad), pb);
  Place pc;
  pc.pos[0] = 120;
  pc.pflags = MODEL_PFLAG_NO_CULL;
  StModel* c = world_.add(MODEL_KIND_MAP, flagged(pad), pc);
  build();
  StModel* got[4] = {};
  int32_t n = 0;
  const float centre[4] = {60, 0, 0, 1};
  // The outer pads are placed 60 from the centre, but their near edges at x = 20 and x = 100 are
  // only 40 away, so radius 50 takes in all three.
  HitBoxGetInSphereModel(centre, 50, 0, 0, &n, got, 4);
  EXPECT_EQ(std::vector<StModel*>(got, got + n), (std::vector<StModel*>{a, b, c}));
  n = 0;
  // The mask leaves out models that carry the flag, which here is c.
  HitBoxGetInCylinderModel(centre, 50, 10, MODEL_PFLAG_NO_CULL, 0, &n, got, 4);
  EXPECT_EQ(std::vector<StModel*>(got, got + n), (std::vector<StModel*>{a, b}));
  n = 0;
  HitBoxGetInSphereModel(centre, 50, 0, 0, &n, got, 2);  // capacity
  EXPECT_EQ(n, 2);
  StModel* in[2] = {};
  StModel* out[2] = {};
  int32_t ni = 0, no = 0;
  // b qualifies too but finds the first array full; it is dropped and does not move to the second
  // list. c goes there because of its flag, although it is within reach.
  HitBoxGetInOutSphereModel(centre, 50, MODEL_PFLAG_NO_CULL, 0, &ni, in, 1, &no, out, 2);
  EXPECT_EQ(ni, 1);  // capped at the caller's array
  EXPECT_EQ(in[0], a);
  EXPECT_EQ(std::vector<StModel*>(out, out + no), (std::vector<StModel*>{c}));

  // A floor 100 below: found by the one probe; 200 below with n = 0: the cell's nearest listed model.
  const float above[4] = {60, -100, 0, 1};
  float where[4];
  EXPECT_EQ(HitBoxLineDecideParent(above, 0, where), b);
  EXPECT_EQ(where[1], 0.0f);
  // The probe ends 150 below the start, at -200 + 150 = -50, short of the floor at 0.
  const float high[4] = {55, -200, 0, 1};
  StModel* parent = HitBoxLineDecideParent(high, 0, where);
  EXPECT_EQ(where[1], -50.0f);
  EXPECT_NE(parent, nullptr);
}

}  // namespace

namespace {

TEST_F(HitBox, NearSightModelStrictlyWithinTheLimit) {
  Hmd pad;
  hitfix::add_floor(pad, -5, -5, 5, 5, 0);
  hitfix::add_wall(pad, -5, 0, 5, 0, -40, 0);
  Place lever;
  // This flag is what sets the lever apart from the second model, which is never reported.
  lever.hit_always = 1;
  lever.pos[0] = 15;
  StModel* m = world_.add(MODEL_KIND_OBJECT, hitfix::hmd_with_flags(pad), lever);
  // It stands at the origin, nearer to the query points than the lever, so it would be the one
  // picked if it were a candidate.
  world_.add(MODEL_KIND_OBJECT, hitfix::hmd_with_flags(pad), Place{});  // not interactive
  build();
  static RkPlayerSt mech;
  mech = RkPlayerSt{};
  mech.height = 20;
  StModel* out = nullptr;
  const float at_limit[4] = {0, -5, 0, 1};
  HitBoxGetNearSightModel(&out, &mech, at_limit, 225);  // 15 away: exactly the limit
  EXPECT_EQ(out, nullptr);
  // The limit is a squared distance: from x = 1 the lever is 14 away along x, and 14 * 14 = 196 is
  // under 15 * 15 = 225.
  const float near[4] = {1, -5, 0, 1};
  HitBoxGetNearSightModel(&out, &mech, near, 225);
  EXPECT_EQ(out, m);
  StModel* none = nullptr;
  const float high[4] = {1, -70, 0, 1};  // 70 up less a height of 20 is above its top (-40)
  HitBoxGetNearSightModel(&none, &mech, high, 225);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
