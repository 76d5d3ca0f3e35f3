/*
 * Checks the model library's matrix, movement, body and packet code against results worked out
 * separately, as double-precision matrix products or hand-computed numbers. The first half builds
 * bare models, bodies and objects from the stage allocator and compares the library's float
 * matrices with products of small rotation and translation helpers. The second half builds OMD
 * blocks, has the library read them into a model, and inspects single bytes and words of the
 * packets. The tests share one fixture, whose stage buffer is set up before a test and reset after
 * it, so nothing is freed one by one.
 */
#include "src/gfx/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "src/lib/calc.h"
#include "src/lib/dfvu0.h"
#include "src/main/memm.h"
#include "tests/support/model_blocks.h"

using namespace mdlfix;

namespace {

using Mat = float[4][4];
using DMat = std::vector<std::vector<double>>;

// Row-vector matrices written out: p' = p x M.
DMat rx(double a) { return {{1, 0, 0, 0}, {0, cos(a), sin(a), 0}, {0, -sin(a), cos(a), 0}, {0, 0, 0, 1}}; }
// With these signs a quarter turn about Y sends (10, 0, 0) to (0, 0, -10) and (0, 0, 10) to (10,
// 0, 0); the body and local-move tests rely on that.
DMat ry(double a) { return {{cos(a), 0, -sin(a), 0}, {0, 1, 0, 0}, {sin(a), 0, cos(a), 0}, {0, 0, 0, 1}}; }
DMat rz(double a) { return {{cos(a), sin(a), 0, 0}, {-sin(a), cos(a), 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}; }
DMat tr(const float* t) { return {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {t[0], t[1], t[2], 1}}; }
DMat operator*(const DMat& a, const DMat& b) {
  DMat r(4, std::vector<double>(4, 0));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}
DMat of(const Mat m) {
  DMat r(4, std::vector<double>(4));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i][j] = m[i][j];
  return r;
}
// The local matrix of an object: X, then Z, then Y, then the translation.
DMat local(const ObjectSt& o) { return rx(o.rot[0]) * rz(o.rot[2]) * ry(o.rot[1]) * tr(o.pos); }

void expect_near(const Mat got, const DMat& want, double eps = 2e-5) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(got[i][j], want[i][j], eps) << i << "," << j;
}

class ModelLib : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(Memm_AllocStageBuffer(0x40000), nullptr); }
  void TearDown() override { Memm_Reset(); }

  static StModel* model(uint8_t kind = MODEL_KIND_OBJECT) {
    auto* m = static_cast<StModel*>(Memm_Alloc(1, sizeof(StModel), 16));
    // Zeroing leaves the pointers null and the counts 0, so a test sets only what it needs. Scale
    // 1 and w = 1 then make the pose an identity; a scale left at 0 would flatten the matrix.
    std::memset(m, 0, sizeof *m);
    m->kind = kind;
    for (int i = 0; i < 3; ++i) m->scale[i] = 1.0f;
    m->pos[3] = 1.0f;
    return m;
  }
  static StageRecSt* body(float x, float y, float z) {
    auto* b = static_cast<StageRecSt*>(Memm_Alloc(1, sizeof(StageRecSt), 16));
    std::memset(b, 0, sizeof *b);
    b->ref_point[0] = x, b->ref_point[1] = y, b->ref_point[2] = z;
    b->body_radius = 7.0f;
    return b;
  }
  // n objects with distinct poses.
  static ObjectSt* objects(StModel* m, int n) {
    ObjectSt* o = MDL_AllocObject(n);
    for (int i = 0; i < n; ++i) {
      // The clear stops before mtx because MDL_AllocObject has already pointed it at the object's
      // matrix; clearing the whole struct would lose it.
      std::memset(&o[i], 0, offsetof(ObjectSt, mtx));
      const float pos[4] = {float(i), 2.0f * float(i), -1.0f, 1.0f};
      // Object 2, for instance, gets position (2, 4, -1) and angles (0.3, -0.4, 2.3). From object
      // 1 on all three angles are non-zero, so a wrong rotation order shows.
      const float rot[4] = {0.1f * float(i + 1), -0.2f * float(i), 0.3f + float(i), 0.0f};
      std::memcpy(o[i].pos, pos, sizeof pos);
      std::memcpy(o[i].rot, rot, sizeof rot);
    }
    m->objects = o;
    m->obj_num = uint16_t(n);
    return o;
  }
};

TEST_F(ModelLib, AllocObjectTakesTheThreeRegions) {
  // Use is measured as a difference, so earlier allocations do not matter. Region 1 grows by the
  // structs, regions 2 and 3 by one 64-byte float matrix per object, 192 bytes each.
  const int used1 = Memm_GetInfo(1, 2), used2 = Memm_GetInfo(2, 2), used3 = Memm_GetInfo(3, 2);
  ObjectSt* o = MDL_AllocObject(3);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(o) % 16, 0u);
  EXPECT_EQ(Memm_GetInfo(1, 2) - used1, 3 * int(sizeof(ObjectSt)));
  EXPECT_EQ(Memm_GetInfo(2, 2) - used2, 3 * 64);
  EXPECT_EQ(Memm_GetInfo(3, 2) - used3, 3 * 64);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(o[i].mtx.get()) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(o[i].draw_mtx.get()) % 64, 0u);
  }
  EXPECT_EQ(MDL_AllocObject(0), nullptr);
}

TEST_F(ModelLib, LocalMatrixAndParentChainAgainstWrittenProducts) {
  StModel* m = model();
  ObjectSt* o = objects(m, 4);
  // 0 -> child 1 -> sibling 2; 1 -> child 3.
  o[0].child = &o[1];
  // A sibling hangs from the same parent, so object 2 takes object 0's matrix and not object 1's;
  // only object 3 goes through two parents.
  o[1].sibling = &o[2];
  o[1].child = &o[3];
  Mat l;
  DF_MakeObjectLocalMatrix(l, &o[2]);
  expect_near(l, local(o[2]));

  const float pos[4] = {5, -3, 2, 1}, rot[4] = {0.4f, -1.1f, 0.7f, 0}, scale[4] = {1, 2, 1, 1};
  std::memcpy(m->pos, pos, 16);
  std::memcpy(m->rot, rot, 16);
  std::memcpy(m->scale, scale, 16);
  m->anim_flags = MODEL_ANIM_ON;
  DF_CALC_UpdateModelMatrix(m);
  const DMat M = of(m->mtx);
  expect_near(*o[0].mtx.get(), local(o[0]) * M, 1e-4);
  expect_near(*o[1].mtx.get(), local(o[1]) * local(o[0]) * M, 1e-4);
  expect_near(*o[2].mtx.get(), local(o[2]) * local(o[0]) * M, 1e-4);
  expect_near(*o[3].mtx.get(), local(o[3]) * local(o[1]) * local(o[0]) * M, 1e-4);

  // Without a motion the objects are independent; hidden ones are not skipped.
  m->anim_flags = 0;
  o[2].hidden = 1;
  // The pose is unchanged, so M is still the right factor. The child and sibling links are also
  // still set, which shows that the flag decides whether parents count.
  update_model_matrix(m);
  for (int i = 0; i < 4; ++i) expect_near(*o[i].mtx.get(), local(o[i]) * M, 1e-4);

  // The copy form takes the given matrix as the model matrix.
  Mat given;
  DF_MakeObjectLocalMatrix(given, &o[3]);
  DF_CALC_UpdateModelMatrix_COPY(m, given);
  EXPECT_EQ(std::memcmp(m->mtx, given, sizeof given), 0);
  expect_near(*o[1].mtx.get(), local(o[1]) * of(given), 1e-4);
}

TEST_F(ModelLib, ZxyFormAndAnObjectCountOfZero) {
  StModel* m = model();
  const float rot[4] = {0.3f, 0.9f, -0.6f, 0};
  std::memcpy(m->rot, rot, 16);
  DF_CALC_UpdateModelMatrix_ZXY(m);
  expect_near(m->mtx, rz(rot[2]) * rx(rot[0]) * ry(rot[1]));
  // The model's objects pointer is null, so this passes only if no object is followed even with
  // the animation flag on.
  m->obj_num = 0;
  m->anim_flags = MODEL_ANIM_ON;
  update_model_matrix(m);  // nothing to do, nothing touched
}

TEST_F(ModelLib, AngleReduction) {
  EXPECT_NEAR(Model_ReduceAngle(10.0f * CALC_PI + 0.1f), 0.1f, 1e-4);
  // -7 + pi is about -3.858, or -0.61 of a turn, which truncates to none. The comparison is exact,
  // so pi has to be added and taken off in the same float steps.
  const float t = -7.0f + CALC_PI;  // below pi: the quotient truncates to 0, the angle stays
  EXPECT_EQ(Model_ReduceAngle(-7.0f), t - CALC_PI);
}

TEST_F(ModelLib, RotationWrapsByExactlyOneTurn) {
  StModel* m = model();
  // The steps leave the range at both ends: 3.5 is above pi and becomes about -2.783, -3.5 becomes
  // about 2.783, and 7 becomes about 0.717.
  m->rot[0] = 3.0f;
  m->rot[2] = -3.0f;
  const float d[4] = {0.5f, 7.0f, -0.5f, 0};
  DF_CALC_RotateModel2(m, d);
  EXPECT_EQ(m->rot[0], 3.5f - CALC_2PI);
  EXPECT_EQ(m->rot[1], 7.0f - CALC_2PI);
  EXPECT_EQ(m->rot[2], -3.5f + CALC_2PI);
  const float small[4] = {0.25f, 0, 0, 0};
  DF_CALC_RotateModel2(m, small);
  EXPECT_EQ(m->rot[0], (3.5f - CALC_2PI) + 0.25f);
}

TEST_F(ModelLib, BodyTurnsAboutThePositionForItsKinds) {
  struct Case {
    // The two flags say whether the body follows in DF_CALC_RotateModel and in its ZXY form. Kind
    // 8 is the one where they differ.
    uint8_t kind;
    bool xyz, zxy;
  };
  const float d[4] = {0, CALC_PI / 2, 0, 0};
  for (const Case c : {Case{1, true, true}, Case{2, true, true}, Case{3, false, false}, Case{4, false, false},
                       Case{6, false, false}, Case{7, false, false}, Case{8, true, false}}) {
    for (const bool zxy : {false, true}) {
      SCOPED_TRACE(int(c.kind) * 10 + zxy);
      StModel* m = model(c.kind);
      m->pos[0] = 100;
      m->body = body(110, 5, 0);
      if (zxy) DF_CALC_RotateModel_ZXY(m, d);
      else DF_CALC_RotateModel(m, d);
      const float* b = m->body->ref_point;
      if (zxy ? c.zxy : c.xyz) {
        EXPECT_NEAR(b[0], 100.0f, 1e-4);  // (10, 0, 0) turned a quarter about Y
        EXPECT_NEAR(b[2], -10.0f, 1e-4);
      } else {
        EXPECT_EQ(b[0], 110.0f);
        EXPECT_EQ(b[2], 0.0f);
      }
      EXPECT_EQ(b[1], 5.0f);
      EXPECT_EQ(m->body->body_radius, 7.0f);
      EXPECT_EQ(m->rot[1], CALC_PI / 2);
    }
  }
}

TEST_F(ModelLib, MoveBodyAndHeightsByKind) {
  struct Case {
    uint8_t kind;
    bool move, local;
  };
  const float v[4] = {1, 2, 3, 0};
  for (const Case c : {Case{1, true, true}, Case{2, true, true}, Case{3, false, false}, Case{8, true, false}}) {
    for (const bool loc : {false, true}) {
      SCOPED_TRACE(int(c.kind) * 10 + loc);
      StModel* m = model(c.kind);
      m->rot[1] = CALC_PI / 2;  // local x is world -z
      // The matrix is built while the position is still zero, so its z translation is 0. Finding
      // the new z there after the move proves that the move rebuilt it.
      DF_CALC_UpdateModelMatrix(m);
      m->body = body(0, 0, 0);
      m->tracked_height[0] = -4, m->tracked_height[1] = 6;
      if (loc) DF_CALC_MoveModel_Local(m, v);
      else DF_CALC_MoveModel(m, v);
      // Under the quarter turn local z points along world x, so the local step (1, 2, 3) becomes
      // (3, 2, -1).
      const float want[3] = {loc ? 3.0f : 1.0f, 2.0f, loc ? -1.0f : 3.0f};
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(m->pos[i], want[i], 1e-5);
      const bool follows = loc ? c.local : c.move;
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(m->body->ref_point[i], follows ? want[i] : 0.0f, 1e-5);
      EXPECT_EQ(m->tracked_height[0], follows ? -2.0f : -4.0f);
      EXPECT_EQ(m->tracked_height[1], follows ? 8.0f : 6.0f);
      EXPECT_NEAR(m->mtx[3][2], want[2], 1e-5);  // rebuilt
    }
  }
}

TEST_F(ModelLib, SetModelRebuildsAndMovesTheBody) {
  StModel* m = model(MODEL_KIND_MAP);
  ObjectSt* o = objects(m, 1);
  m->body = body(0, 0, 0);
  // The offset goes through the model matrix to place the body: y = 10 - 1 = 9 at first, then 13 -
  // 1 = 12. It lies on the Y axis, so the later half turn does not move it.
  const float off[4] = {0, -1, 0, 1};
  std::memcpy(m->body_offset, off, 16);
  m->pos[1] = 10;
  m->tracked_height[0] = 1, m->tracked_height[1] = 2;
  // Null arguments keep the current pose, but the matrices and the body are still refreshed. The
  // heights move only with a change of y, by 13 - 10 = 3 in the second call.
  DF_MDL_SetModel(m, nullptr, nullptr, nullptr);
  EXPECT_EQ(m->tracked_height[0], 1.0f);
  EXPECT_EQ(m->tracked_height[1], 2.0f);
  expect_near(m->mtx, tr(m->pos));
  expect_near(*o[0].mtx.get(), local(o[0]) * tr(m->pos));
  EXPECT_NEAR(m->body->ref_point[1], 9.0f, 1e-6);
  EXPECT_EQ(m->body->body_radius, 7.0f);

  const float pos[4] = {4, 13, 0, 1}, rot[4] = {0, CALC_PI, 0, 0};
  DF_MDL_SetModel(m, pos, rot, nullptr);
  EXPECT_EQ(m->tracked_height[0], 4.0f);
  EXPECT_EQ(m->tracked_height[1], 5.0f);
  EXPECT_NEAR(m->body->ref_point[0], 4.0f, 1e-5);
  EXPECT_NEAR(m->body->ref_point[1], 12.0f, 1e-5);

  // This model also rises by 13, yet its heights stay put, unlike those of the map model above. It
  // has no body either, and the call goes through without one.
  StModel* chr = model(MODEL_KIND_CHARACTER);
  chr->tracked_height[0] = 1;
  DF_MDL_SetModel(chr, pos, nullptr, nullptr);
  EXPECT_EQ(chr->tracked_height[0], 1.0f);
}

TEST_F(ModelLib, CentreByKind) {
  for (const uint8_t kind : {1, 2, 3, 4, 7, 8}) {
    SCOPED_TRACE(int(kind));
    StModel* m = model(kind);
    const float pos[4] = {1, 10, 3, 1};
    std::memcpy(m->pos, pos, 16);
    m->height = 4;
    m->body = body(7, 8, 9);
    float c[4] = {};
    EXPECT_EQ(DF_GetModelCenter(c, m), c);
    const bool own = kind == 1 || kind == 2 || kind == 8;
    // Kinds 1, 2 and 8 give the body's reference point, the others the position lowered by half
    // the height, 10 - 4 / 2 = 8. As y is 8 either way, x and z tell the two sources apart.
    const float want[4] = {own ? 7.0f : 1.0f, own ? 8.0f : 8.0f, own ? 9.0f : 3.0f, 1.0f};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i], want[i]) << i;
  }
}

TEST_F(ModelLib, TeamBitsAndViewMask) {
  StModel* m = model();
  m->team = 0x0401;
  Model_SetCflag(m, 0x1002, 1);
  EXPECT_EQ(m->team, 0x1403);
  Model_SetCflag(m, 0x0400, 0);
  EXPECT_EQ(m->team, 0x1003);
  ObjectSt* o = objects(m, 2);
  o[1].draw_mask = 0;
  DF_MODEL_SetObjViewMask(m, 1, 0x8);
  EXPECT_EQ(o[1].draw_mask, 0x8);
  DF_MODEL_SetObjViewMask(m, 2, 0x8);  // beyond the objects: nothing
}

// ---- packets ----

// A model over an OMD block read from a guarded buffer.
struct OmdModel {
  Guarded g;
  StModel* m;
  OmdModel(const Bytes& b, StModel* model) : g(b), m(model) {
    EXPECT_EQ(DF_ReadOMDPointer(g.data(), m, 0, g.end()), g.end());
    for (int i = 0; i < m->obj_num; ++i) std::memset(&m->objects.get()[i], 0, offsetof(ObjectSt, mtx));
  }
  // Packets differ in size with their vertex count, so the k-th is found by stepping from the
  // object's first. k is not checked; k equal to the packet count gives the address just past the
  // last packet, used as an end pointer.
  uint8_t* packet(int obj, int k) const {
    uint8_t* p = m->obj_table.get()[obj].packet;
    while (k--) p = Model_NextPacket(p);
    return p;
  }
};

TEST_F(ModelLib, DeleteDiscernVertexCollapsesMarkers) {
  OmdObject a;
  a.packets = {marker_packet(255, 0, 0, 1), [] {
                 Packet p;
                 p.verts = strip(3);
                 return p;
               }()};
  OmdModel om(omd({a}), model());
  const Bytes plain(om.packet(0, 1), om.packet(0, 2));
  float v[3][4];
  // Vertices start at byte 160, 64 bytes apart, position first. The three positions are saved
  // beforehand because the call overwrites them with their average, which shrinks the triangle to
  // a point.
  for (int k = 0; k < 3; ++k) std::memcpy(v[k], om.packet(0, 0) + 160 + 64 * k, 16);
  Model_DeleteDiscernVertex(om.m);
  const uint8_t* p = om.packet(0, 0);
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(getf(p, 160 + 64 * k + 4 * j), (v[0][j] + v[1][j] + v[2][j]) / 3.0f);
  EXPECT_EQ(getf(p, 160 + 64 * 3), 3.0f);  // the fourth vertex stays
  EXPECT_EQ(p[135] & 1, 1);
  EXPECT_EQ(Bytes(om.packet(0, 1), om.packet(0, 2)), plain);
}

TEST_F(ModelLib, DrawFlagFromTheMarkerColour) {
  // A packet's loop count is its vertex count.
  auto header = [](Packet p) {
    p.prim = 0x10u << 16;  // fog on
    return p;
  };
  auto plain = [&header](int n) {
    Packet p;
    p.verts = strip(n);
    return header(p);
  };
  OmdObject a, b, c;
  // Object 0: red and green 255: translucent and unfogged.
  a.packets = {plain(4), header(marker_packet(255, 255, 0, 1)), plain(8), plain(3)};
  // Object 1: green only: unfogged, opaque.
  b.packets = {header(marker_packet(0, 255, 0, 1)), plain(4)};
  // Object 2: no marker.
  c.packets = {plain(4)};
  OmdModel om(omd({a, b, c}), model());
  DF_MDL_SetDrawFlag(om.m, om.m->packet, om.m->obj_table);
  auto bits = [&](int o, int k) { return om.packet(o, k)[134]; };
  // Byte 134 holds bits 16 to 23 of the word at 132, so the fog bit set in header reads as 0x10
  // and translucency as 0x20. The packet before the marker changes too: the colour counts for the
  // whole object.
  EXPECT_EQ(bits(0, 0), 0x20);
  EXPECT_EQ(bits(0, 1), 0x10);  // the marker packet keeps its bits and is collapsed
  EXPECT_EQ(om.packet(0, 1)[135] & 1, 1);
  EXPECT_EQ(bits(0, 2), 0x20);
  // 4 is binary 100 and 8 is 1000, so both have a bit at position 2 or above; 3 is 11 and has
  // none, so this packet is left alone.
  EXPECT_EQ(bits(0, 3), 0x10);  // loop count 3: bits 2-14 clear
  EXPECT_EQ(bits(1, 1), 0x00);
  EXPECT_EQ(bits(2, 0), 0x10);
  const ObjectSt* o = om.m->objects;
  EXPECT_EQ(o[0].second_pass, 1);
  EXPECT_EQ(o[1].second_pass, 0);
  EXPECT_EQ(o[2].second_pass, 0);
  EXPECT_EQ(om.m->pflags, MODEL_PFLAG_HAS_XLU);

  // Count 0: nothing.
  StModel* none = model();
  DF_MDL_SetDrawFlag(none, nullptr, om.m->obj_table);
  EXPECT_EQ(none->pflags, 0u);
}

TEST_F(ModelLib, GetDiscernVertex) {
  OmdObject a, b;
  Packet pa;
  pa.verts = strip(5);
  const float col[4] = {10, 20, 30, 255};
  // The match sits on vertex 1 of five, so the position is the average of that vertex and the next
  // two, x = (1 + 2 + 3) / 3 = 2, while vec comes from the matching vertex alone.
  std::memcpy(pa.verts[1].rgba, col, 16);
  pa.verts[1].q2[0] = 42;
  a.packets = {pa};
  b.packets = {pa};
  OmdModel om(omd({a, b}), model());
  float pos[4] = {}, vec[4] = {};
  // Each component must be less than 0.5 away: 10.4 and 19.6 miss by 0.4 and still match. Both
  // objects hold the same packet, so 0 shows that the first visible one wins.
  EXPECT_EQ(Model_GetDiscernVertex(om.m, pos, vec, 10.4f, 19.6f, 30), 0);
  EXPECT_EQ(pos[0], (1.0f + 2.0f + 3.0f) / 3.0f);
  EXPECT_EQ(vec[0], 42.0f);
  EXPECT_EQ(Model_GetDiscernVertex(om.m, pos, vec, 10.5f, 20, 30), -1);  // exactly 0.5 away
  EXPECT_EQ(Model_GetDiscernVertex(om.m, pos, vec, 10, 20, 29.5f), -1);
  om.m->objects.get()[0].hidden = 1;
  EXPECT_EQ(Model_GetDiscernVertex(om.m, pos, vec, 10, 20, 30), 1);
  om.m->obj_num = 0;
  EXPECT_EQ(Model_GetDiscernVertex(om.m, pos, vec, 10, 20, 30), -1);
}

TEST_F(ModelLib, PrimChangeCallChangeAndOpc) {
  OmdObject a, b;
  Packet p;
  p.verts = strip(3);
  p.prim = 0xFFFFFFFFu;
  a.packets = {p, p};
  b.packets = {p};
  OmdModel om(omd({a, b}), model());
  DF_VU1ModelPrimChange(om.m->obj_table, 2, 0x1FFFFFF, 0x1000001);
  for (auto [o, k] : {std::pair{0, 0}, {0, 1}, {1, 0}}) EXPECT_EQ(get32(om.packet(o, k), 132), 0xFFFFu);
  DF_VU1ModelPrimChange(om.m->obj_table, 0, 0xFF, 0);
  DF_VU1ModelPrimChange(nullptr, 2, 0xFF, 0);
  EXPECT_EQ(get32(om.packet(0, 0), 132), 0xFFFFu);

  DF_VU1ModelCallFChange(om.m->packet, om.m->obj_table, 2, 0x200);
  // This reads the packet's last word, 4 bytes before the next packet. An object's first packet
  // carries the 0x200 passed in; the second packet of object 0 ends in 0x17000000 instead.
  auto call = [&](int o, int k) { return get32(Model_NextPacket(om.packet(o, k)) - 4, 0); };
  EXPECT_EQ(call(0, 0), 0x14000200u);
  EXPECT_EQ(call(0, 1), 0x17000000u);
  EXPECT_EQ(call(1, 0), 0x14000200u);

  uint8_t* q = om.packet(1, 0);
  // All bits are set so that the cleared ones show: 0xFF becomes 0x6F, which drops 0x90. The word
  // at 140 is rounded up to an even number, 7 to 8, while 8 stays.
  q[150] = 0xFF;
  uint32_t odd = 7, even = 8;
  std::memcpy(q + 140, &odd, 4);
  std::memcpy(om.packet(0, 0) + 140, &even, 4);
  DF_MDL_ChangeforOPC(om.m);
  EXPECT_EQ(om.m->disp_flags, MODEL_DISP_OPC);
  EXPECT_EQ(om.m->draw_param[0], 100);
  EXPECT_EQ(get32(q, 100), 0x8000000Au);
  EXPECT_EQ(get32(q, 96), 0x20213B40u);
  EXPECT_EQ(q[150], 0x6F);
  EXPECT_EQ(get32(q, 140), 8u);
  EXPECT_EQ(get32(om.packet(0, 0), 140), 8u);
}

TEST_F(ModelLib, TextureScrollInNodeOrder) {
  // Objects 0 and 1 have one packet each, object 2 two; the nodes draw objects 0, none, 2.
  OmdObject a, b, c;
  Packet p;
  p.verts = strip(3);
  a.packets = {p};
  b.packets = {p};
  c.packets = {p, p};
  OmdModel om(omd({a, b, c}), model());
  Mi2 m2;
  m2.nodes.resize(3);
  m2.nodes[0].omd_obj = 0;
  m2.nodes[1].omd_obj = 255;
  m2.nodes[2].omd_obj = 2;
  Guarded mx(mix({m2}));
  ASSERT_NE(Model_ReadAnim(om.m, mx.data(), 1, mx.end()), nullptr);
  EXPECT_EQ(DF_CALC_MyRKTSS(om.m, 3, 2, om.m->obj_table), -1);
  // The walk runs through the packet area from its start: node 0 takes the first packet, node 2
  // the next two (object 2 has two packets), whichever objects they belong to.
  const int32_t s[4] = {3, 3, 3, 0};
  const uint8_t* q = om.m->packet;
  // The area holds the packets of objects 0, 1, 2 and 2 in turn, so object 1's packet is scrolled
  // although no node draws it, and object 2's last packet stays at 0.
  for (int k = 0; k < 4; ++k, q = Model_NextPacket(const_cast<uint8_t*>(q))) {
    EXPECT_EQ(int32_t(get32(q, 64)), s[k]) << k;
    EXPECT_EQ(int32_t(get32(q, 68)), s[k] ? 64 : 0) << k;
  }
  om.m->obj_num = 0;
  EXPECT_EQ(DF_CALC_MyRKTSS(om.m, 3, 2, om.m->obj_table), -1);
  EXPECT_EQ(int32_t(get32(om.m->packet, 64)), 3);
}

TEST_F(ModelLib, AnimatedMarkerSearchFollowsTheNodeMap) {
  OmdObject a, b;
  Packet plain3;
  plain3.verts = strip(3);
  a.packets = {plain3};
  b.packets = {marker_packet(1, 2, 3)};
  OmdModel om(omd({a, b}), model());
  Mi2 m2;
  m2.nodes.resize(2);
  // Node 0 draws nothing and node 1 draws entry 0, which has no marker. The marker sits in entry
  // 1, unused until the second animation block below replaces the node map.
  m2.nodes[0].omd_obj = 255;
  m2.nodes[1].omd_obj = 0;
  Guarded mx(mix({m2}));
  ASSERT_NE(Model_ReadAnim(om.m, mx.data(), 1, mx.end()), nullptr);
  float pos[4], vec[4];
  EXPECT_EQ(Model_GetDiscernVertex(om.m, pos, vec, 1, 2, 3), -1);  // object 1 draws entry 0
  m2.nodes[1].omd_obj = 1;
  Guarded mx2(mix({m2}));
  ASSERT_NE(Model_ReadAnim(om.m, mx2.data(), 1, mx2.end()), nullptr);
  EXPECT_EQ(Model_GetDiscernVertex(om.m, pos, vec, 1, 2, 3), 1);
}

}  // namespace
