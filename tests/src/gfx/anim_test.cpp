/*
 * Plays small hand-made motions on models and compares the poses with values worked out
 * separately. Keys are put into Mi2 motions, which the fixture's load packs into a guarded block
 * and reads into a model from stage memory; a test then starts a motion, steps it and looks at the
 * objects. The first tests cover play in which each object has its own frame, blend and group. The
 * later ones cover whole-model play, where a single frame in the motion table drives all nodes,
 * forwards or in reverse, with root motion, effects and child matrices.
 */
#include "src/gfx/anim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/main/memm.h"
#include "tests/support/model_blocks.h"
#include "tests/support/spell_rig.h"

using namespace mdlfix;

namespace {

// Hermite of one component, in double.
double cubic(double p0, double p1, double t0, double t1, double u) {
  // At u = 0 the weights leave p0 and at u = 1 they leave p1. When both tangents equal p1 - p0 the
  // curve is a straight line: cubic(0, 10, 10, 10, 0.5) is 5 + 1.25 - 1.25 = 5.
  return p0 * (2 * u * u * u - 3 * u * u + 1) + p1 * (3 * u * u - 2 * u * u * u) + t0 * (u * u * u - 2 * u * u + u) +
         t1 * (u * u * u - u * u);
}

// The span is the number of frames to the next key, so the last key of a motion has 0. Only x and
// the y rotation can be given here; tests set tangents and other components themselves.
Key key(uint16_t frame, uint16_t span, float x, float ry = 0.0f) {
  Key k;
  k.frame = frame;
  k.span = span;
  k.pos[0] = x;
  k.rot[1] = ry;
  return k;
}

// A one-node motion of `length` frames with the given keys.
Mi2 motion1(uint32_t length, std::vector<Key> keys, int nodes = 1) {
  // All nodes get the same keys and are chained as siblings, 0 to 1 to 2, so none is the child of
  // another.
  Mi2 m;
  m.length = length;
  m.nodes.resize(nodes);
  for (auto& n : m.nodes) n.keys = keys;
  for (int i = 0; i + 1 < nodes; ++i) m.nodes[i].sibling = i + 1;
  return m;
}

class Anim : public ::testing::Test {
 protected:
  void SetUp() override {
    // The models are allocated from this stage buffer, so it must exist before load is called.
    // TearDown resets the memory, and a model must not be used beyond its test.
    ASSERT_NE(Memm_AllocStageBuffer(0x40000), nullptr);
  }
  void TearDown() override {
    Memm_Reset();
  }

  // A model that read the motions, its objects cleared for play (no motion, group 0).
  StModel* load(const std::vector<Mi2>& motions) {
    blocks_.push_back(std::make_unique<Guarded>(mix(motions)));
    auto* m = static_cast<StModel*>(Memm_Alloc(1, sizeof(StModel), 16));
    std::memset(m, 0, sizeof *m);
    m->scale[0] = m->scale[1] = m->scale[2] = 1.0f;
    m->pos[3] = 1.0f;
    // The reader returns the place where it stopped. It must be the very end of the block, so the
    // mix was read whole and not beyond.
    EXPECT_EQ(Anim_ReadMixPointer(blocks_.back()->data(), m, 1, blocks_.back()->end()), blocks_.back()->end());
    for (int i = 0; i < m->obj_num; ++i) {
      ObjectSt& o = m->objects.get()[i];
      // Clears just the members from hidden up to mtx. The matrix pointer lies outside that range
      // and must survive, because later tests read matrices through it; the order of the members
      // in ObjectSt matters here.
      std::memset(&o.hidden, 0, offsetof(ObjectSt, mtx) - offsetof(ObjectSt, hidden));
      o.motion = 255;
      o.group_bits = 1;
    }
    std::memset(m->group_motion, 255, sizeof m->group_motion);
    return m;
  }
  static ObjectSt& obj(StModel* m, int i) { return m->objects.get()[i]; }

  // Keys are read from these blocks during play, so the blocks are held until the fixture is
  // destroyed.
  std::vector<std::unique_ptr<Guarded>> blocks_;
};

TEST_F(Anim, HermitePoseFollowsTheCubicAndBlendZeroTakesTheTarget) {
  Key a = key(0, 8, 1.0f), b = key(8, 0, 5.0f);
  a.pos_out[0] = 3.0f;
  b.pos_in[0] = -2.0f;
  a.rot[2] = 0.25f;
  a.rot_out[2] = 1.0f;
  b.rot[2] = -0.5f;
  StModel* m = load({motion1(8, {a, b})});
  obj(m, 0).pos[0] = 100.0f;  // taken over at once: blend length 0
  ASSERT_EQ(Anim_SetAnim(m, 0, 0), 1);
  for (int f = 0; f < 8; ++f) {
    Anim_Update(m);
    // An update poses the current frame and then advances, so call f shows u = f / 8, beginning
    // exactly on the first key.
    const double u = f / 8.0;
    EXPECT_NEAR(obj(m, 0).pos[0], cubic(1, 5, 3, -2, u), 1e-5) << f;
    EXPECT_NEAR(obj(m, 0).rot[2], cubic(0.25, -0.5, 1, 0, u), 1e-5) << f;
    EXPECT_EQ(obj(m, 0).blend_factor, 1.0f);
  }
  float out[4];
  Anim_CubicSpline(out, a.pos, b.pos, a.pos_out, b.pos_in, 0.5f);
  EXPECT_NEAR(out[0], cubic(1, 5, 3, -2, 0.5), 1e-6);
  // The fourth component is not a coordinate: it equals the weight of the incoming tangent, u³ -
  // u², which is -0.125 at u = 0.5.
  EXPECT_FLOAT_EQ(out[3], 0.125f - 0.25f);
}

// The first key has a span of 0, so frame / span would divide by zero. The pose must take the
// second key as it stands, and the tangent of 9 must have no effect.
TEST_F(Anim, SpanZeroPosesTheEndKeyWithoutNaN) {
  Key a = key(0, 0, 1.0f, 0.5f), b = key(5, 0, 7.0f, -0.25f);
  a.pos_out[0] = 9.0f;
  StModel* m = load({motion1(10, {a, b})});
  Anim_SetAnim(m, 0, 1);
  for (int f = 0; f < 3; ++f) Anim_Update(m);
  EXPECT_FALSE(std::isnan(obj(m, 0).pos[0]));
  EXPECT_FLOAT_EQ(obj(m, 0).pos[0], 7.0f);
  EXPECT_FLOAT_EQ(obj(m, 0).rot[1], -0.25f);
}

// Curve 1 is linear and curve 2 starts and ends gently. At step 2 of 8 the share is 0.25 or
// 0.15625, so the blend from 2 to 12 stands at 4.5 or 3.5625.
TEST_F(Anim, BlendCurvesFollowTheirShapes) {
  struct Case {
    uint8_t curve;
    double (*share)(double s);
  } cases[] = {
      {1, [](double s) { return s; }},
      {2, [](double s) { return 3 * s * s - 2 * s * s * s; }},
  };
  for (const Case& c : cases) {
    StModel* m = load({motion1(100, {key(0, 0, 2.0f)}), motion1(100, {key(0, 0, 12.0f)})});
    Anim_SetAnim(m, 0, 1);
    // One update puts the object on 2.0, which gives the blend a known pose to start from.
    Anim_Update(m);
    ASSERT_FLOAT_EQ(obj(m, 0).pos[0], 2.0f);
    obj(m, 0).blend_curve = c.curve;
    const int L = 8;
    EXPECT_EQ(Anim_ChangeAnim(m, 1, L, 1), 0);
    // Counts from 1 because the first update after the change already shows 1/8 of the way; step 8
    // lands on the target.
    for (int k = 1; k <= L; ++k) {
      Anim_Update(m);
      EXPECT_NEAR(obj(m, 0).pos[0], 2.0 + 10.0 * c.share(double(k) / L), 1e-4) << int(c.curve) << " " << k;
    }
    // The same call answers 0 while the blend is under way and 1 once it is complete, so a caller
    // can repeat it and wait for the 1.
    EXPECT_EQ(Anim_ChangeAnim(m, 1, L, 1), 1);
  }
}

// Angles are blended as plain numbers. From 3 to -3 the way across pi would be shorter, but the
// blend goes down through 0 in steps of 1.5.
TEST_F(Anim, RotationBlendTurnsThroughZero) {
  StModel* m = load({motion1(100, {key(0, 0, 0, 3.0f)}), motion1(100, {key(0, 0, 0, -3.0f)})});
  Anim_SetAnim(m, 0, 1);
  Anim_Update(m);
  obj(m, 0).blend_curve = 1;
  Anim_ChangeAnim(m, 1, 4, 1);
  const float want[] = {1.5f, 0.0f, -1.5f, -3.0f};
  for (float w : want) {
    Anim_Update(m);
    EXPECT_NEAR(obj(m, 0).rot[1], w, 1e-5);
  }
}

TEST_F(Anim, ChangeToThePlayingMotionKeepsFrameAndBlendTime) {
  StModel* m = load({motion1(60, {key(0, 60, 0), key(60, 0, 6)}), motion1(60, {key(0, 60, 0), key(60, 0, 6)})});
  Anim_SetAnim(m, 0, 1);
  Anim_ChangeAnim(m, 1, 10, 1);
  for (int i = 0; i < 3; ++i) Anim_Update(m);
  // Motion 1 is already playing, so its frame and blend time stay at 3 while the blend length,
  // loop flag and step are replaced. A restart here would make the pose jump.
  EXPECT_EQ(Anim_ChangeAnimNoInc(m, 1, 20, 0), 0);
  // A reference to the live object, so the last check sees what the later change writes.
  const ObjectSt& o = obj(m, 0);
  EXPECT_EQ(o.frame, 3);
  EXPECT_EQ(o.blend_time, 3);
  EXPECT_EQ(o.blend_length, 20);
  EXPECT_EQ(o.loop, 0);
  EXPECT_EQ(o.frame_step, 0);
  Anim_ChangeAnim(m, 1, -1, 1);  // a negative length takes the frame count
  EXPECT_EQ(o.blend_length, 60);
}

TEST_F(Anim, SameFrameKeepsThePhaseAndLastFrameStands) {
  StModel* m = load({motion1(60, {key(0, 60, 0), key(60, 0, 6)}), motion1(40, {key(0, 40, 0), key(40, 0, 4)})});
  Anim_SetAnim(m, 0, 1);
  for (int i = 0; i < 30; ++i) Anim_Update(m);
  ASSERT_EQ(obj(m, 0).frame, 30);
  Anim_ChangeAnimSameFrame(m, 1, 5, 1);
  // The phase is scaled to the new length: frame 30 of 60 becomes 30 * 40 / 60 = 20. The blend
  // still starts from 0.
  EXPECT_EQ(obj(m, 0).frame, 20);
  EXPECT_EQ(obj(m, 0).frame_count, 40);
  EXPECT_EQ(obj(m, 0).blend_time, 0);
  EXPECT_EQ(Anim_ChangeAnimLastFrame(m, 0, 0), 1);
  // The object is put on the final frame with a step of 0, so the motion counts as ended without a
  // single update.
  EXPECT_EQ(obj(m, 0).frame, 60);
  EXPECT_EQ(obj(m, 0).frame_step, 0);
  EXPECT_EQ(Anim_IsEnd(m), 1);
  // A start frame past the new length wraps when looping.
  Anim_ChangeAnimGroupXframe(m, 1, 1, 45, 0, 1);
  // Motion 1 has 40 frames, so the start frame 45 becomes 45 - 40 = 5.
  EXPECT_EQ(obj(m, 0).frame, 5);
}

TEST_F(Anim, NonLoopingStopsAtTheFrameCountLoopingNeverEnds) {
  StModel* m = load({motion1(5, {key(0, 5, 0), key(5, 0, 5)})});
  Anim_SetAnim(m, 0, 0);
  // Four updates reach frame 4, which is not the end yet. The fifth reaches 5, and further updates
  // leave it there.
  for (int i = 0; i < 4; ++i) {
    Anim_Update(m);
    EXPECT_EQ(Anim_IsEnd(m), 0);
  }
  Anim_Update(m);
  EXPECT_EQ(obj(m, 0).frame, 5);
  EXPECT_EQ(Anim_IsEnd(m), 1);
  EXPECT_EQ(Anim_IsEndAnim(m, 0), 1);
  Anim_Update(m);
  EXPECT_EQ(obj(m, 0).frame, 5);
  Anim_SetAnim(m, 0, 1);
  for (int i = 0; i < 12; ++i) {
    Anim_Update(m);
    EXPECT_EQ(Anim_IsEnd(m), 0);
  }
  // A looping motion goes back to 0 on reaching its length, so twelve updates over 5 frames end on
  // 12 - 10 = 2.
  EXPECT_EQ(obj(m, 0).frame, 2);
}

// Each object carries group bits, and a group call touches just the objects whose bits match.
// After the set-up, objects 0, 1 and 2 have the bits 1, 2 and 4.
TEST_F(Anim, GroupMasksSelectOnlyTheirObjects) {
  StModel* m = load({motion1(10, {key(0, 10, 1), key(10, 0, 2)}, 3), motion1(10, {key(0, 0, 9)}, 3)});
  Anim_MakeGroups(m, 0, 9, 1);  // clipped to the three objects
  Anim_MakeGroup(m, 1, 2);
  Anim_MakeGroup(m, 2, 4);
  Anim_MakeGroup(m, 7, 4);  // no such object
  EXPECT_EQ(obj(m, 0).group_bits, 1);
  EXPECT_EQ(Anim_SetAnim(m, 0, 1), 1);
  EXPECT_EQ(Anim_ChangeAnimGroup(m, 2, 1, 0, 1), 1);
  // The table is indexed by group number and not by mask: mask 2 is group 1.
  EXPECT_EQ(m->group_motion[1], 1);
  EXPECT_EQ(m->group_motion[0], 0);
  EXPECT_EQ(obj(m, 0).motion, 0);
  EXPECT_EQ(obj(m, 1).motion, 1);
  EXPECT_EQ(obj(m, 2).motion, 0);
  Anim_UpdateGroup(m, 2);
  EXPECT_EQ(obj(m, 0).frame, 0);
  EXPECT_EQ(obj(m, 1).frame, 1);
  EXPECT_FLOAT_EQ(obj(m, 1).pos[0], 9.0f);
  EXPECT_EQ(obj(m, 2).frame, 0);
  // This call takes a group number, unlike Anim_ChangeAnimGroup, which takes a mask. Here 2 means
  // bit 4 and reaches object 2, whereas 2 in the call above reached object 1.
  EXPECT_EQ(Anim_SetAnimGroup(m, 2, 1, 0), 1);
  EXPECT_EQ(obj(m, 2).motion, 1);
  EXPECT_EQ(obj(m, 0).motion, 0);
  // No object has bit 8, and an empty group counts as ended. Group mask 2 holds object 1, whose
  // motion loops, so it has not ended.
  EXPECT_EQ(Anim_IsEndGroup(m, 8), 1);
  EXPECT_EQ(Anim_IsEndGroup(m, 2), 0);
}

// The model has motion 0 alone, so 1 is the first number past the end. The objects and the group
// table are compared byte for byte to show that refused calls leave no trace.
TEST_F(Anim, BadMotionsChangeNothing) {
  StModel* m = load({motion1(10, {key(0, 10, 1), key(10, 0, 2)}, 2)});
  Anim_SetAnim(m, 0, 1);
  Anim_Update(m);
  std::vector<uint8_t> before(sizeof(ObjectSt) * 2);
  std::memcpy(before.data(), m->objects.get(), before.size());
  uint8_t groups[8];
  std::memcpy(groups, m->group_motion, sizeof groups);
  for (int bad : {-1, 1, 94, 255}) {
    EXPECT_EQ(Anim_SetAnim(m, bad, 1), 0);
    EXPECT_EQ(Anim_SetAnimGroup(m, 0, bad, 1), 0);
    // The change calls answer 1 for a bad motion, as for a finished blend, so a caller waiting for
    // that 1 does not wait for ever. The set calls answer 0.
    EXPECT_EQ(Anim_ChangeAnim(m, bad, 3, 1), 1);
    EXPECT_EQ(Anim_ChangeAnimNoInc(m, bad, 3, 1), 1);
    EXPECT_EQ(Anim_ChangeAnimGroup(m, 1, bad, 3, 1), 1);
    EXPECT_EQ(Anim_ChangeAnimGroupXframe(m, 1, bad, 2, 3, 1), 1);
    EXPECT_EQ(Anim_ChangeAnimGroupXframeStop(m, 1, bad, 2, 3, 1), 1);
    EXPECT_EQ(Anim_ChangeAnimSameFrame(m, bad, 3, 1), 1);
    EXPECT_EQ(Anim_ChangeAnimLastFrame(m, bad, 3), 0);
    EXPECT_EQ(Anim_IsEndAnim(m, bad), 1);
  }
  EXPECT_EQ(std::memcmp(before.data(), m->objects.get(), before.size()), 0);
  EXPECT_EQ(std::memcmp(groups, m->group_motion, sizeof groups), 0);
  // An object whose motion names nothing does not move.
  obj(m, 1).motion = 7;
  Anim_Update(m);
  EXPECT_EQ(obj(m, 1).frame, 1);
  // A null model gives 0 here, unlike a bad motion number, which gives 1.
  EXPECT_EQ(Anim_ChangeAnim(nullptr, 0, 0, 0), 0);
  EXPECT_EQ(Anim_ChangeAnimSameFrame(nullptr, 0, 0, 0), 0);
  EXPECT_EQ(Anim_SetAnim(nullptr, 0, 0), 0);
  EXPECT_EQ(Anim_IsEnd(nullptr), 1);
  EXPECT_EQ(Anim_IsEndGroupAnim(nullptr, 0, 0), 1);
}

// The vector is the root's movement for one frame. The keys go straight from 0 to 20 in 10 frames,
// so it is 2 at any point.
TEST_F(Anim, MoveVectorIsTheRootKeyDelta) {
  Key a = key(0, 10, 0), b = key(10, 0, 20);
  a.pos_out[0] = 20;  // linear: tangents equal the chord
  b.pos_in[0] = 20;
  StModel* m = load({motion1(10, {a, b}), motion1(10, {})});
  Anim_SetAnim(m, 0, 1);
  for (int i = 0; i < 4; ++i) Anim_Update(m);
  // Filled with 9 so that a component the call leaves unwritten shows up.
  float v[4] = {9, 9, 9, 9};
  Anim_GetMoveVector(m, v);
  EXPECT_NEAR(v[0], 2.0f, 1e-5);
  EXPECT_FLOAT_EQ(v[1], 0.0f);
  // This motion has no keys at all, and the result must be a plain zero movement with a fourth
  // component of 1.
  Anim_SetAnim(m, 1, 1);
  Anim_GetMoveVector(m, v);
  EXPECT_FLOAT_EQ(v[3], 1.0f);
  EXPECT_FLOAT_EQ(v[0], 0.0f);
}

// ---- whole-model play ----
Mi2 tod_motion() {
  // The child goes from 0 to 10 and back in 20 frames, in straight lines because the tangents
  // equal the differences between the keys. The root has no keys.
  Key a = key(0, 10, 0), b = key(10, 10, 10), c = key(20, 0, 0);
  a.pos_out[0] = b.pos_in[0] = 10;
  b.pos_out[0] = c.pos_in[0] = -10;
  Mi2 m;
  m.length = 20;
  m.nodes.resize(2);
  m.nodes[0].child = 1;
  m.nodes[1].keys = {a, b, c};
  return m;
}

TEST_F(Anim, LoopOffRunsPastTheLengthHoldingTheLastPose) {
  StModel* m = load({tod_motion()});
  Anim_SetAnimId(m, 0);
  Anim_SetLoop(m, 0);
  // With the loop off the frame counter is not stopped at the length: 26 updates from 0 leave it
  // at 26, while the pose holds the last key from frame 20 on.
  for (int f = 0; f <= 25; ++f) {
    Anim_AnimMi2TodUpdate(m);
    if (f == 5) {
      EXPECT_NEAR(obj(m, 1).pos[0], cubic(0, 10, 10, 10, 0.5), 1e-5);
    }
    if (f >= 20) {
      EXPECT_FLOAT_EQ(obj(m, 1).pos[0], 0.0f) << f;
      EXPECT_EQ(Anim_IsEndTod(m), 1);
    }
  }
  EXPECT_EQ(m->motion_table->frame, 26);
  Anim_SetLoop(m, 1);
  // From 19 the step reaches the length of 20 and wraps to 0 in the same update, and that update
  // also reports the end.
  m->motion_table->frame = 19;
  Anim_AnimMi2TodUpdate(m);
  EXPECT_EQ(m->motion_table->frame, 0);
  EXPECT_EQ(Anim_IsEndTod(m), 1);
}

TEST_F(Anim, ReversePlayFromTheLength) {
  StModel* m = load({tod_motion()});
  Anim_SetAnimId(m, 0);
  Anim_SetLoop(m, 0);
  m->motion_table->frame = 20;
  EXPECT_EQ(Anim_IsEndTopReverse(m), 0);
  Anim_AnimMi2TodUpdateReverse(m);
  EXPECT_FLOAT_EQ(obj(m, 1).pos[0], 0.0f);
  EXPECT_EQ(m->motion_table->frame, 19);
  // Four steps take the frame from 19 to 15, so the next update poses the middle of the second
  // segment, where x is 5.
  for (int f = 19; f > 15; --f) Anim_AnimMi2TodUpdateReverse(m);
  Anim_AnimMi2TodUpdateReverse(m);  // posed at 15
  EXPECT_NEAR(obj(m, 1).pos[0], cubic(10, 0, -10, -10, 0.5), 1e-5);
  while (m->motion_table->frame > 0) Anim_AnimMi2TodUpdateReverse(m);
  EXPECT_EQ(Anim_IsEndTopReverse(m), 1);
  Anim_AnimMi2TodUpdateReverse(m);  // at 0 it stays, never wrapping
  EXPECT_EQ(m->motion_table->frame, 0);
  Anim_SetLoop(m, 1);
  Anim_AnimMi2TodUpdateReverse(m);
  // With the loop on, a reverse step from 0 goes to the length itself, 20 and not 19, and the end
  // is reported along with it.
  EXPECT_EQ(m->motion_table->frame, 20);
  EXPECT_EQ(Anim_IsEndTopReverse(m), 1);
  // A current motion beyond the count: nothing moves.
  m->motion_table->cur = 3;
  Anim_AnimMi2TodUpdate(m);
  EXPECT_EQ(m->motion_table->frame, 20);
}

TEST_F(Anim, SegmentPoseStaysInsideTheKeys) {
  // The y rotation of 4.0 lies above pi on purpose, for the range checks below.
  Key a = key(0, 10, 1, 4.0f), b = key(10, 10, 3), c = key(20, 0, 5);
  a.pos_out[0] = b.pos_in[0] = 2;
  Mi2 mo;
  mo.length = 20;
  mo.nodes.resize(2);
  mo.nodes[0].child = 1;
  mo.nodes[1].keys = {a, b, c};
  Mi2 span0 = mo;
  span0.nodes[1].keys = {key(0, 0, 1), key(10, 0, 7)};
  // The three-key motion comes last, so a read past its keys meets the buffer's guard.
  StModel* m = load({span0, mo});
  struct Case {
    int motion;
    bool reverse;
    uint16_t F;
    float x;
  } cases[] = {
      {1, false, 0, 1.0f},  {1, false, 5, 2.0f},  {1, false, 10, 3.0f}, {1, false, 20, 5.0f},
      {1, false, 25, 5.0f}, {1, true, 0, 1.0f},   {1, true, 5, 2.0f},   {1, true, 10, 3.0f},
      {1, true, 20, 5.0f},  {1, true, 25, 5.0f},  {0, false, 5, 7.0f},  {0, true, 5, 7.0f},
  };
  // The first segment is straight, so frame 5 gives 2. Frames at or past 20 hold the last key, and
  // the motion with a span of 0 shows its second key, 7, at frame 5. Both directions must pose a
  // given frame alike.
  for (const Case& c : cases) {
    Anim_SetAnimId(m, c.motion);
    Anim_SetLoop(m, 0);
    m->motion_table->frame = c.F;
    if (c.reverse) Anim_AnimMi2TodUpdateReverseN(m);
    else Anim_AnimMi2TodUpdateN(m);
    EXPECT_NEAR(obj(m, 1).pos[0], c.x, 1e-5) << c.motion << " " << c.reverse << " " << c.F;
    EXPECT_FALSE(std::isnan(obj(m, 1).rot[1]));
    // Angles must come out above -pi and not above pi; 4.0 is the same turn as about -2.28.
    EXPECT_LE(obj(m, 1).rot[1], 3.1416f);
    EXPECT_GT(obj(m, 1).rot[1], -3.1416f);
  }
  // Frames after a step: forward holds the length, reverse at 0 takes the loop rule.
  m->motion_table->frame = 20;
  Anim_AnimMi2TodUpdateN(m);
  EXPECT_EQ(m->motion_table->frame, 20);
  m->motion_table->frame = 0;
  Anim_SetLoop(m, 1);
  Anim_AnimMi2TodUpdateReverseN(m);
  EXPECT_EQ(m->motion_table->frame, 20);
}

// The root node's keys move the whole model, starting from its placement, and the collision body
// and the tracked heights have to go with it.
TEST_F(Anim, RootMotionMovesModelBodyAndHeights) {
  Key a = key(0, 10, 0), b = key(10, 0, 10);
  a.pos[1] = 0;
  b.pos[1] = -4;
  a.pos_out[0] = b.pos_in[0] = 10;
  a.pos_out[1] = b.pos_in[1] = -4;
  Mi2 mo;
  mo.length = 10;
  mo.nodes.resize(2);
  mo.nodes[0].keys = {a, b};
  mo.nodes[0].child = 1;
  mo.nodes[1].keys = {key(0, 0, 1)};
  StModel* m = load({mo});
  alignas(16) static float place[3][4] = {{100, 0, 50, 1}, {0, 0, 0, 0}, {1, 1, 1, 0}};
  alignas(16) static StageRecSt body;
  body = StageRecSt{};
  body.body_radius = 3.0f;
  m->placement = place;
  m->body = &body;
  m->kind = MODEL_KIND_DESTRUCTIBLE;
  const float off[4] = {0, -2, 0, 1};
  std::memcpy(m->body_offset, off, sizeof off);
  m->tracked_height[0] = -1.0f;
  m->tracked_height[1] = 5.0f;
  Anim_SetAnimId(m, 0);
  Anim_SetLoop(m, 0);
  Anim_AnimMi2TodUpdateN(m);  // frame 0 places the model at the placement
  EXPECT_FLOAT_EQ(m->pos[0], 100.0f);
  EXPECT_FLOAT_EQ(body.ref_point[1], -2.0f);
  // Taken after the update at frame 0, so the check below measures just the drop of 4 between the
  // two poses.
  const float h0 = m->tracked_height[0];
  m->motion_table->frame = 10;
  Anim_AnimMi2TodUpdateN(m);
  EXPECT_NEAR(m->pos[0], 110.0f, 1e-4);
  EXPECT_NEAR(m->pos[1], -4.0f, 1e-4);
  EXPECT_NEAR(m->pos[2], 50.0f, 1e-4);
  EXPECT_NEAR(body.ref_point[0], 110.0f, 1e-4);
  // The body's reference point is the model's position plus the body offset: -4 - 2 = -6.
  EXPECT_NEAR(body.ref_point[1], -6.0f, 1e-4);
  EXPECT_FLOAT_EQ(body.body_radius, 3.0f);
  EXPECT_NEAR(m->tracked_height[0], h0 - 4.0f, 1e-4);
  // The movement went into the model, so the root object itself stays at the origin; otherwise it
  // would be counted twice in the matrices.
  EXPECT_FLOAT_EQ(obj(m, 0).pos[0], 0.0f);
  EXPECT_FLOAT_EQ(obj(m, 0).pos[3], 1.0f);
  EXPECT_NEAR((*obj(m, 0).mtx.get())[3][0], 110.0f, 1e-4);
  EXPECT_NEAR((*obj(m, 1).mtx.get())[3][0], 111.0f, 1e-4);  // the child rides on the root
}

TEST_F(Anim, EffectKeysSpawnOnlyOnTheirKeyFrame) {
  Mi2 mo;
  mo.length = 6;
  mo.nodes.resize(4);
  for (int i = 0; i < 4; ++i) {
    Key k0 = key(0, 3, 0), k1 = key(3, 3, 0), k2 = key(6, 0, 0);
    // The fraction of the effect value names the definition in ten-thousandths: 1.0123 gives entry
    // 123 of the spell file, which is the one checked below.
    k0.effect = 1.0456f;  // frame 0: never
    k1.effect = 1.0123f;
    mo.nodes[i].keys = {k0, k1, k2};
    mo.nodes[i].omd_obj = i == 3 ? 0 : MI2_NO_OBJECT;  // node 3 draws an object: never
    if (i + 1 < 4) mo.nodes[i].sibling = i + 1;
  }
  StModel* m = load({mo});
  Anim_SetAnimId(m, 0);
  Anim_SetSfx(m, 1);
  spellfix::SpellFile file(130);
  file[123] = spellfix::def(1);
  spellfix::pool_begin();
  std::vector<int> spawned_at;
  const float ahead[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  for (int f = 0; f < 14; ++f) {
    const size_t before = spellfix::spawned().size();
    // The frame is noted before the update, since the update poses it and then moves on.
    const int F = m->motion_table->frame;
    Anim_AnimMi2TodUpdate(m);
    for (size_t i = before; i < spellfix::spawned().size(); ++i) {
      const spellfix::Spawned& c = spellfix::spawned()[i];
      spawned_at.push_back(F);
      EXPECT_EQ(c.def, &file[123]);
      EXPECT_EQ(c.owner_kind, 0);
      EXPECT_EQ(std::memcmp(c.slot->angles, ahead, sizeof ahead), 0);
    }
  }
  // Fourteen updates of a six-frame loop pass frame 3 twice, at the fourth and the tenth update.
  EXPECT_EQ(spawned_at, (std::vector<int>{3, 3}));  // object 2 only, once per loop
  Anim_SetSfx(m, 0);
  m->motion_table->frame = 3;
  Anim_AnimMi2TodUpdate(m);
}

TEST_F(Anim, ChildMatricesFollowTheTree) {
  StModel* m = load({tod_motion()});
  ObjectSt& p = obj(m, 0);
  ObjectSt& c = obj(m, 1);
  p.child = &c;
  const float pp[4] = {1, 0, 0, 1}, cp[4] = {0, 2, 0, 1}, zero[4] = {0, 0, 0, 0};
  std::memcpy(p.pos, pp, 16);
  std::memcpy(c.pos, cp, 16);
  std::memcpy(p.rot, zero, 16);
  std::memcpy(c.rot, zero, 16);
  float world[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 5, 1}};
  Anim_UpdateChildObjMatrix(&p, world);
  // The child's matrix joins all three positions: x 1 from the parent, y 2 from the child and z 5
  // from the world matrix.
  EXPECT_FLOAT_EQ((*c.mtx.get())[3][0], 1.0f);
  EXPECT_FLOAT_EQ((*c.mtx.get())[3][1], 2.0f);
  EXPECT_FLOAT_EQ((*c.mtx.get())[3][2], 5.0f);
  c.world_relative = 1;
  Anim_UpdateChildObjMatrix(&p, world);
  // A world-relative child ignores both the parent and the world matrix passed in, so the 1 and
  // the 5 drop out.
  EXPECT_FLOAT_EQ((*c.mtx.get())[3][0], 0.0f);
  EXPECT_FLOAT_EQ((*c.mtx.get())[3][2], 0.0f);
  Anim_UpdateMyObjMatrix(&p, world);
  EXPECT_FLOAT_EQ((*p.mtx.get())[3][2], 5.0f);
}

}  // namespace
