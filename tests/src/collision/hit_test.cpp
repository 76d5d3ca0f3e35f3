/*
 * Checks how models get into the collision lists and what is computed from them: bounds, radii,
 * the links between near models, the extent of the whole collision space and the world-space
 * vertex cache. Tests add models to world_, allocate the lists and call DF_HIT_HitInit, which
 * registers models and sets up their bodies; links and the collision space build on that result.
 * Bound boxes and cached vertices are left in shared scratch memory, so they are read straight
 * after the call that fills them. Two tests expect the process to stop and run that part in a
 * child process.
 */
#include "src/collision/hit.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "src/collision/hitfunc.h"
#include "src/collision/hitwork.h"
#include "src/stage/stage.h"
#include "tests/support/hit_world.h"
#include "tests/support/log_capture.h"

using hitfix::HitWorld;
using hitfix::Place;
using mdlfix::Hmd;

namespace {

// Supplies simple floor models, their placement, and copies of the link and registration lists as
// vectors, so that a test can compare contents and order in one step.
class HitModels : public ::testing::Test {
 protected:

  // A floor quad of half size s around the model's origin at height y.
  static Hmd floor_quad(float s = 5, float y = 0) {
    // The quad has the four vertices that registration normally asks for, and hmd_with_flags sets
    // the surface flags that DF_HIT_HitInit looks at.
    Hmd h;
    hitfix::add_floor(h, -s, -s, s, s, y);
    return hitfix::hmd_with_flags(h);
  }
  static Place at(float x, float z, uint8_t layer = 0) {
    Place p;
    p.pos[0] = x;
    p.pos[2] = z;
    p.layer = layer;
    return p;
  }
  static std::vector<StModel*> list_of(StModel* m) {
    std::vector<StModel*> out;
    // Walks the chain from the model's first link. A model without links gives an empty vector.
    for (HitLinkSt* n = static_cast<HitLinkSt*>(m->hit_link[0].get()); n; n = n->next) out.push_back(n->model);
    return out;
  }
  static std::vector<StModel*> registered(gptr<StModel>* list, int n) { return {list, list + n}; }

  HitWorld world_;
};

TEST_F(HitModels, UnflaggedModelsRegisterOnlyThroughRegistHitModel) {
  Hmd bare = floor_quad();
  // Clears the surface flags that floor_quad set while leaving the geometry in place, so
  // DF_HIT_HitInit passes the model over.
  bare.water = bare.wall = bare.floor = 0;
  StModel* plain = world_.add(MODEL_KIND_MAP, bare);
  Place hidden_place;
  hidden_place.disp_flags = MODEL_DISP_NO_HIT;
  world_.add(MODEL_KIND_MAP, bare, hidden_place);
  Hmd tri;
  hitfix::add_strip(tri, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, hitfix::Surface::Floor);
  world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(tri));  // 3 vertices, no word 0x46
  StModel* obj = world_.add(MODEL_KIND_OBJECT, floor_quad());
  StModel* dobj = world_.add(MODEL_KIND_DESTRUCTIBLE, floor_quad());
  world_.alloc_lists();

  DF_HIT_HitInit();
  // None of the three map models qualifies: two have no surface flags and the flagged one has too
  // few vertices.
  EXPECT_EQ(HitMapNum, 0);
  EXPECT_EQ(registered(HitObj, HitObjNum), (std::vector<StModel*>{obj, dobj}));
  EXPECT_EQ(plain->body->h_radius, 0.0f);  // nothing set up

  DF_HIT_RegistHitModel();
  // This call goes by the geometry and not by the flags, so the bare quad gets in, while the
  // hidden quad and the triangle stay out.
  EXPECT_EQ(registered(HitMap, HitMapNum), (std::vector<StModel*>{plain}));
  // Still two entries: the object list is filled anew, not appended to.
  EXPECT_EQ(registered(HitObj, HitObjNum), (std::vector<StModel*>{obj, dobj}));
}

TEST_F(HitModels, SetUpGivesBoundsRadiiAndBodyCentre) {
  Hmd h;
  hitfix::add_floor(h, 0, 0, 10, 20, 5);
  // Stretches the bounds upwards to y = -15, so that together they span 0 to 10, -15 to 5 and 0 to
  // 20.
  hitfix::add_wall(h, 0, 0, 10, 0, -15, 5);
  Place p = at(100, 50);
  p.pos[1] = -2;
  StModel* m = world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h), p);
  world_.alloc_lists();
  DF_HIT_HitInit();
  ASSERT_EQ(HitMapNum, 1);
  // The lowest and highest local y plus the model's y: -15 - 2 = -17 and 5 - 2 = 3.
  EXPECT_EQ(m->tracked_height[0], -17.0f);
  EXPECT_EQ(m->tracked_height[1], 3.0f);
  // The offset is the middle of the local bounds, (5, -5, 10). Adding the position (100, -2, 50)
  // gives the body centre checked below.
  EXPECT_EQ(m->body_offset[0], 5.0f);
  EXPECT_EQ(m->body_offset[1], -5.0f);
  EXPECT_EQ(m->body_offset[2], 10.0f);
  EXPECT_EQ(m->body_offset[3], 1.0f);
  EXPECT_EQ(m->body->ref_point[0], 105.0f);
  EXPECT_EQ(m->body->ref_point[1], -7.0f);
  EXPECT_EQ(m->body->ref_point[2], 60.0f);
  // The horizontal radius uses the half extents 5 and 10 in x and z; the body radius adds the half
  // height of 10.
  EXPECT_FLOAT_EQ(m->body->h_radius, std::sqrt(25.0f + 100.0f));
  EXPECT_FLOAT_EQ(m->body->body_radius, std::sqrt(25.0f + 100.0f + 100.0f));
}

TEST_F(HitModels, FewerThanFourVerticesNeedWord46OrAPadEvent) {
  Hmd tri;
  hitfix::add_strip(tri, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, hitfix::Surface::Wall);
  tri = hitfix::hmd_with_flags(tri);
  Place always;
  always.hit_always = 1;
  StModel* a = world_.add(MODEL_KIND_MAP, tri, always);
  StModel* b = world_.add(MODEL_KIND_MAP, tri);
  world_.alloc_lists();
  DF_HIT_HitInit();
  // Both models have three vertices, so at first the hit_always one alone gets in.
  EXPECT_EQ(registered(HitMap, HitMapNum), (std::vector<StModel*>{a}));
  static_cast<ArraySt*>(b->placement.get())->gimmick = 56;  // a hidden part: offers a pad event
  // A second init starts the list over; otherwise the first model would appear twice.
  DF_HIT_HitInit();
  EXPECT_EQ(registered(HitMap, HitMapNum), (std::vector<StModel*>{a, b}));
  // Neither has 4 vertices: the rebuilt list leaves both out.
  DF_HIT_RegistHitModel();
  EXPECT_EQ(HitMapNum, 0);
}

TEST_F(HitModels, ModelBeyondTheVertexCacheHasNoCollision) {
  StModel* big = world_.add(MODEL_KIND_OBJECT, floor_quad());
  StModel* ok = world_.add(MODEL_KIND_OBJECT, floor_quad());
  // Raises only the count, to 1009, while the array still holds the quad's vertices, so the model
  // has to be refused before any of them are read.
  big->hit_model->vertices = HIT_MAX_VERTICES + 1;  // built by another path than the HMD reader
  world_.alloc_lists();
  LogCapture log;
  DF_HIT_HitInit();
  EXPECT_EQ(log.starting("hit: "),
            (std::vector<std::string>{"hit: model 1: 1009 hit vertices above 1008, left without collision"}));
  EXPECT_EQ(registered(HitObj, HitObjNum), (std::vector<StModel*>{ok}));
  // The rebuild applies the same limit, so it does not bring the model back.
  DF_HIT_RegistHitModel();
  EXPECT_EQ(registered(HitObj, HitObjNum), (std::vector<StModel*>{ok}));
  DF_HIT_BuildHitLink(Obj, 2);
  EXPECT_FALSE(big->hit_link[0]);
  // For a refused model the box keeps its starting values, with the minimum above the maximum. The
  // minimum is at the start of the scratch memory and the maximum four floats later.
  HitSpcGetHitModelBoundBox(big);
  const float* box = reinterpret_cast<const float*>(g_ps2_spr);
  EXPECT_EQ(box[0], FLT_MAX);
  EXPECT_EQ(box[4], -FLT_MAX);
}

TEST_F(HitModels, LinksFollowDistanceAndLayers) {
  // Quads of half size 5: horizontal radius sqrt(50); linked within 2 sqrt(50) + 40 = 54.1.
  world_.connect(0, {2});
  StModel* m0 = world_.add(MODEL_KIND_MAP, floor_quad(), at(0, 0, 0));
  StModel* m1 = world_.add(MODEL_KIND_MAP, floor_quad(), at(50, 0, 0));
  StModel* m2 = world_.add(MODEL_KIND_MAP, floor_quad(), at(-40, -40, 0));   // in the box, not the circle
  StModel* m3 = world_.add(MODEL_KIND_MAP, floor_quad(), at(20, 0, 1));       // unconnected layer
  StModel* m4 = world_.add(MODEL_KIND_MAP, floor_quad(), at(0, 30, 2));       // connected from layer 0
  Place moving = at(5000, 5000, 9);
  moving.pflags = MODEL_PFLAG_MOVING_HIT;
  StModel* o0 = world_.add(MODEL_KIND_OBJECT, floor_quad(), moving);
  StModel* d0 = world_.add(MODEL_KIND_DESTRUCTIBLE, floor_quad(), at(-30, 30, 0));
  world_.alloc_lists();
  DF_HIT_HitInit();
  ASSERT_EQ(HitMapNum, 5);
  ASSERT_EQ(HitObjNum, 2);
  // Links are built per placement array. The destructible models are not passed here, so d0
  // appears in other lists but gets none of its own.
  DF_HIT_BuildHitLink(Map, Array[STAGE_ARRAY_MAP]);
  DF_HIT_BuildHitLink(Obj, Array[STAGE_ARRAY_OBJ]);

  // m1 is 50 away and d0 about 42.4, both within 54.1, while m2 at about 56.6 is not. The model
  // itself comes first, then map models, then objects.
  EXPECT_EQ(list_of(m0), (std::vector<StModel*>{m0, m1, m4, o0, d0}));
  EXPECT_EQ(list_of(m1), (std::vector<StModel*>{m1, m0, o0}));
  // The moving object is linked in spite of its distance and its layer, 9.
  EXPECT_EQ(list_of(m2), (std::vector<StModel*>{m2, o0}));
  EXPECT_EQ(list_of(m4), (std::vector<StModel*>{m4, o0}));  // layer 2 lists no other layer
  // A moving object in turn lists every registered model, including m3 on the unconnected layer.
  EXPECT_EQ(list_of(o0), (std::vector<StModel*>{o0, m0, m1, m2, m3, m4, d0}));
  // Four steps from the head reach d0, so the second link points at the last node of this list.
  EXPECT_EQ(m0->hit_link[1].get(), static_cast<HitLinkSt*>(m0->hit_link[0].get())->next->next->next->next.get());
  EXPECT_FALSE(d0->hit_link[0]);
}

TEST_F(HitModels, EmptyCollisionSpace) {
  world_.alloc_lists();
  DF_HIT_HitInit();
  // Returns the number of models measured.
  EXPECT_EQ(HitSpcInit(), 0);
  float lo[4], hi[4], c[4], size[4];
  HitSpcGetMapBB(lo, hi);
  HitSpcGetCenter(c);
  HitSpcGetMdlAvgSize(size);
  for (int k = 0; k < 3; ++k) {
    // The minimum starts at the largest value and the maximum at the smallest, so the first model
    // measured would replace both. For the centre, size and spread just the magnitude is checked.
    EXPECT_EQ(lo[k], FLT_MAX);
    EXPECT_EQ(hi[k], -FLT_MAX);
    EXPECT_EQ(std::fabs(c[k]), FLT_MAX);
    EXPECT_EQ(std::fabs(size[k]), FLT_MAX);
    EXPECT_EQ(std::fabs(s_HitSpaceInfo.spread[k]), FLT_MAX);
  }
  EXPECT_EQ(lo[3], 1.0f);
  EXPECT_EQ(c[3], 0.0f);
}

TEST_F(HitModels, CollisionSpaceOfTwoModels) {
  Hmd tall;
  hitfix::add_wall(tall, -3, 0, 3, 0, -20, 0);  // radius 3 horizontally, 20 high
  world_.add(MODEL_KIND_MAP, floor_quad(4), at(0, 0));
  world_.add(MODEL_KIND_OBJECT, hitfix::hmd_with_flags(tall), at(100, 10));
  world_.alloc_lists();
  DF_HIT_HitInit();
  ASSERT_EQ(HitSpcInit(), 2);
  const HitSpaceInfoSt& s = s_HitSpaceInfo;
  // The full body radii, with the height included: the tall wall counts 3 across and 10 for half
  // its height, about 10.44.
  const float r0 = std::sqrt(32.0f), r1 = std::sqrt(9.0f + 100.0f);
  EXPECT_FLOAT_EQ(s.min[0], -r0);
  EXPECT_FLOAT_EQ(s.max[0], 100 + r1);
  EXPECT_EQ(s.min[1], -20.0f);
  EXPECT_EQ(s.max[1], 0.0f);
  EXPECT_FLOAT_EQ(s.min[2], -r0);
  EXPECT_FLOAT_EQ(s.max[2], 10 + r1);
  // The mean of the two body centres, (0, 0, 0) and (100, -10, 10).
  EXPECT_FLOAT_EQ(s.centre[0], 50.0f);
  EXPECT_FLOAT_EQ(s.centre[1], -5.0f);
  EXPECT_FLOAT_EQ(s.centre[2], 5.0f);
  // The mean of the widths 2 r0 and 2 r1. In y it is the mean of the heights 0 and 20.
  EXPECT_FLOAT_EQ(s.size[0], r0 + r1);
  EXPECT_FLOAT_EQ(s.size[1], 10.0f);
  // The mean squared distance of the body centres from their mean, divided by half the extent of
  // the space: 50 squared in x, and 5 squared over 10 in y.
  EXPECT_FLOAT_EQ(s.spread[0], 2500.0f / ((100 + r1 + r0) * 0.5f));
  EXPECT_FLOAT_EQ(s.spread[1], 25.0f / 10.0f);
  EXPECT_EQ(s.centre[3], 0.0f);
  EXPECT_EQ(s.max[3], 1.0f);
}

TEST_F(HitModels, BoundBoxOfARotatedScaledModel) {
  Hmd h;
  hitfix::add_step(h, -10, -10, 10, 10, 2, 0, -6);
  Place p = at(30, -40);
  p.rot[0] = 0.3f;
  p.rot[1] = 0.7f;
  p.scale[0] = 2;
  p.scale[1] = 3;
  p.scale[2] = 0.5f;
  StModel* m = world_.add(MODEL_KIND_OBJECT, hitfix::hmd_with_flags(h), p);
  // Needs no hit init, since it works from the model's matrix and vertices. It fills both the
  // vertex cache and the box.
  HitSpcGetHitModelBoundBox(m);
  float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  const float* v = m->hit_model->vertex.get();
  const float(*cache)[4] = hit_vertex_cache();
  for (uint32_t i = 0; i < m->hit_model->vertices; ++i, v += 4) {
    for (int c = 0; c < 3; ++c) {
      // Recomputes each vertex as a row vector times the matrix, with the translation in row 3, to
      // check the cache and the box independently.
      const float w = v[0] * m->mtx[0][c] + v[1] * m->mtx[1][c] + v[2] * m->mtx[2][c] + v[3] * m->mtx[3][c];
      EXPECT_FLOAT_EQ(cache[i][c], w) << i;
      lo[c] = std::fmin(lo[c], w);
      hi[c] = std::fmax(hi[c], w);
    }
  }
  const float* box = reinterpret_cast<const float*>(g_ps2_spr);
  for (int c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(box[c], lo[c]);
    EXPECT_FLOAT_EQ(box[4 + c], hi[c]);
  }
  // Guards against a collapsed box, which the comparisons above would accept.
  EXPECT_LT(box[0], box[4]);
}

TEST_F(HitModels, HitEffectTriangleStopsHitInit) {
  Hmd h;
  hitfix::add_floor(h, 0, 0, 10, 10, 0);
  hitfix::add_strip(h, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, hitfix::Surface::HitEffect);
  world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h));
  world_.alloc_lists();
  // EXPECT_EXIT runs the init in a child process, so the exit with code 70 does not end the test
  // run.
  EXPECT_EXIT(DF_HIT_HitInit(), ::testing::ExitedWithCode(70),
              "reached DF_EFF2_HitEffectInit \\(src/sfx/heff\\)");
}

#ifndef NDEBUG
// Built only in debug builds. The outer HitWorkUse holds the work area until its scope ends, so
// the bound box call, which claims the area too, must stop the process and name both users.
TEST_F(HitModels, NestedUseOfTheWorkAreaStops) {
  StModel* m = world_.add(MODEL_KIND_MAP, floor_quad());
  EXPECT_DEATH(
      {
        HitWorkUse outer("a query");
        HitSpcGetHitModelBoundBox(m);
      },
      "hit: HitSpcGetHitModelBoundBox uses the collision work area while a query holds it");
}
#endif

}  // namespace
