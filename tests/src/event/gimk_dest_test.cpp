// Destructible gimmicks on a small hand-made stage: thresholds, chains, the broken looks, riders
// passing hits on, objects destroyed before the sortie, and the polygon-group pieces.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/libc/libc.h"
#include "lib/vu0/vu0.h"
#include "src/event/gimk.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/sound/sndse.h"
#include "src/stage/destobj.h"
#include "src/stage/ecmfield.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "tests/support/magic_rig.h"
#include "tests/support/log_capture.h"
#include "tests/support/model_blocks.h"
#include "tests/support/stage_models.h"

namespace {

constexpr int N = 8;
alignas(16) StModel g_m[N];
alignas(16) ArraySt g_e[N];
alignas(16) StageRecSt g_rec[N];
alignas(16) uint8_t g_buf[N * 64 + GIMK_POOL_BYTES + 32];
alignas(16) ObjectSt g_obj[8];
alignas(16) float g_mtx[8][4][4];

template <typename T>
void put(ArraySt& e, int offset, T v) {
  std::memcpy(reinterpret_cast<uint8_t*>(&e) + offset, &v, sizeof v);
}
uint8_t& byte(ArraySt& e, int offset) { return reinterpret_cast<uint8_t*>(&e)[offset]; }

// A hit status: damage in the second 16-bit word, heat in the third.
struct Status {
  uint16_t w[4];
};

class Destructibles : public ::testing::Test {
 protected:
  void SetUp() override {
    DF_SND2_Reset();
    EcmField_Init();
    ASSERT_NE(Memm_AllocStageBuffer(0x40000), nullptr);
    std::memset(static_cast<void*>(g_m), 0, sizeof g_m);
    std::memset(static_cast<void*>(g_e), 0, sizeof g_e);
    std::memset(static_cast<void*>(g_rec), 0, sizeof g_rec);
    std::memset(static_cast<void*>(g_obj), 0, sizeof g_obj);
    for (int i = 0; i < 8; ++i) {
      sceVu0UnitMatrix(g_mtx[i]);
      g_obj[i].mtx = &g_mtx[i];
    }
    stagefix::install_map_models(g_m, g_e, g_rec, N);
    FRAME = 0;
    s_sortie = StSortie{};
    g_sortie.ctrl = &s_sortie.ctrl;
    NowPlayerNum = 0;
  }
  void TearDown() override {
    DF_GIMK_Alloc(nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0);
    Map = nullptr;
    STAGE_ModelNum[MODEL_KIND_MAP] = 0;
    g_sortie.ctrl = nullptr;
    FRAME = 0;
    EcmField_Init();
    Memm_Reset();
  }
  // Model i as a destructible of the type with the placement's destruction bits.
  static void destructible(int i, uint16_t type, uint16_t bits, int32_t durability = 100) {
    g_e[i].gimmick = type;
    put(g_e[i], 0x70, durability);
    put(g_e[i], 0x74, bits);
  }
  static void body_at(int i, float x, float y, float z) {
    g_rec[i].ref_point[0] = x;
    g_rec[i].ref_point[1] = y;
    g_rec[i].ref_point[2] = z;
  }
  static void start(int n) {
    DF_GIMK_Alloc(g_buf, g_e, g_m, n, nullptr, nullptr, 0, nullptr, nullptr, 0);
    InitAllGimk();
  }
  static GimkSt* gimmick_of(int i) { return static_cast<GimkSt*>(g_m[i].msg_ctx.get()); }
  static void hit(int i, const Status* s, int32_t durability = 0) {
    g_m[i].durability = durability;  // what the projectile code left
    const float at[4] = {0, 0, 0, 1};
    __gimk_ReceiveMsg(gimmick_of(i), 2, reinterpret_cast<StModel*>(const_cast<float*>(at)),
                      const_cast<Status*>(s));
  }
  static void frames(int n) {
    for (int i = 0; i < n; ++i) {
      ExecGimk();
      ++FRAME;
    }
  }
  static bool breaking(int i) { return (g_m[i].disp_flags & GIMK_MDL_BREAKING) != 0; }
  // Breaking or already broken (a breaking node added during a walk runs in that walk).
  static bool broken(int i) { return (g_m[i].disp_flags & (GIMK_MDL_BREAKING | GIMK_MDL_DESTROYED)) != 0; }
  static bool set_off(int i) { return gimk_dest(gimmick_of(i))->chain_frame != uint32_t(INT32_MAX); }
};

// Motions: one of `length` frames whose nodes 2 and 3 (the two object groups) carry keys.
class Looks : public Destructibles {
 protected:
  void SetUp() override {
    Destructibles::SetUp();
    // Object 0 with children 1, 2 (intact head) and 3 (broken head); 4 under 2, 5 under 3.
    g_obj[0].child = &g_obj[1];
    g_obj[1].sibling = &g_obj[2];
    g_obj[2].sibling = &g_obj[3];
    g_obj[2].child = &g_obj[4];
    g_obj[3].child = &g_obj[5];
  }
  void TearDown() override {
    blocks_.clear();
    Destructibles::TearDown();
  }
  void read(int i, int objects, uint32_t length = 3) {
    mdlfix::Key a, b;
    a.span = uint16_t(length);
    b.frame = uint16_t(length);
    mdlfix::Mi2 m;
    m.length = length;
    m.nodes.resize(size_t(objects));
    for (int k = 2; k < objects && k < 4; ++k) m.nodes[size_t(k)].keys = {a, b};
    if (objects == 6) {  // the tree of the fixture's objects: reading takes the links from here
      m.nodes[0].child = 1;
      m.nodes[1].sibling = 2;
      m.nodes[2].sibling = 3;
      m.nodes[2].child = 4;
      m.nodes[3].child = 5;
    }
    blocks_.push_back(std::make_unique<mdlfix::Guarded>(mdlfix::mix({m})));
    ASSERT_EQ(Anim_ReadMixPointer(blocks_.back()->data(), &g_m[i], 1, blocks_.back()->end()), blocks_.back()->end());
  }
  std::vector<std::unique_ptr<mdlfix::Guarded>> blocks_;
};

TEST_F(Destructibles, ThresholdsOfDamageAndHeatClasses) {
  struct Case {
    uint8_t damage_class, heat_class;
    uint16_t damage, heat;
    bool breaks;
  };
  for (const Case c : {Case{0, 0, 0, 0, true}, Case{5, 5, 4000, 1000, true}, Case{5, 5, 3999, 1000, false},
                       Case{5, 5, 4000, 999, false}, Case{3, 0, 1000, 0, true}, Case{3, 1, 1000, 1, false}}) {
    g_m[0].disp_flags = 0;
    destructible(0, 16, 0);
    byte(g_e[0], 0x7e) = c.damage_class;
    byte(g_e[0], 0x7f) = c.heat_class;
    start(1);
    const Status s{{0, c.damage, c.heat, 0}};
    hit(0, &s);
    EXPECT_EQ(breaking(0), c.breaks) << int(c.damage_class) << " " << c.damage << " " << c.heat;
    EXPECT_EQ(g_m[0].durability, c.breaks ? 0 : 1);
    if (!c.breaks) {
      hit(0, nullptr);  // a blow-up ignores the thresholds
      EXPECT_TRUE(breaking(0));
    }
  }
  // Durability left, or already started: nothing.
  destructible(1, 16, 0);
  start(2);
  const Status strong{{0, 60000, 60000, 0}};
  hit(1, &strong, 5);
  EXPECT_FALSE(breaking(1));
}

TEST_F(Destructibles, ChainModesByGeometry) {
  // Model 0 sets off; 1 level with it, 2 at 0.1 up the y axis, 3 at 0.1 down, 4 in its column
  // 3 below, 5 out of reach.
  const float where[6][3] = {{0, 0, 0}, {5, 0, 0}, {5, -0.1f, 0}, {5, 0.1f, 0}, {0.5f, 3, 0.5f}, {200, 0, 0}};
  struct Case {
    int mode;
    std::vector<int> off;
  };
  for (const Case& c : {Case{1, {1, 2, 3, 4}}, Case{2, {1, 2, 3}}, Case{3, {2}}, Case{4, {3, 4}}, Case{5, {4}}}) {
    for (int i = 0; i < 6; ++i) {
      g_m[i].disp_flags = 0;
      destructible(i, 16, 4);  // bit 2: a neighbour may set it off
      body_at(i, where[i][0], where[i][1], where[i][2]);
    }
    put<uint16_t>(g_e[0], 0x74, uint16_t(4 | c.mode << 5));
    put<uint16_t>(g_e[0], 0x78, 100);
    start(6);
    hit(0, nullptr);
    std::vector<int> off;
    for (int i = 1; i < 6; ++i)
      if (set_off(i)) off.push_back(i);
    EXPECT_EQ(off, c.off) << c.mode;
  }
}

TEST_F(Destructibles, ChainDelaysAndWhoIsNotSetOff) {
  for (uint16_t delay : {uint16_t(0), uint16_t(2)}) {
    for (int i = 0; i < 5; ++i) {
      g_m[i].disp_flags = 0;
      g_m[i].hit_kind = g_m[i].hit_detail = 0;
      destructible(i, 16, 4);
    }
    put<uint16_t>(g_e[0], 0x74, uint16_t(4 | 1 << 5));
    put<uint16_t>(g_e[0], 0x76, delay);
    put<uint16_t>(g_e[0], 0x78, 100);
    g_e[3].gimmick = 12;  // a destructible rider is no destructible gimmick of the stage
    byte(g_e[3], 0x64) = 1;
    put<uint16_t>(g_e[4], 0x74, 0);  // not chainable
    start(5);
    __gimk_ReceiveMsg(gimmick_of(2), 4, nullptr, nullptr);  // paused
    FRAME = 10;
    g_m[0].hit_kind = 2;
    g_m[0].hit_detail = 1;
    hit(0, nullptr);
    EXPECT_TRUE(set_off(1));
    EXPECT_FALSE(set_off(2));
    EXPECT_FALSE(breaking(1));
    frames(delay);
    EXPECT_FALSE(broken(1)) << delay;
    frames(1);
    EXPECT_TRUE(broken(1)) << delay;
    EXPECT_EQ(g_m[1].hit_kind, 2);
    EXPECT_EQ(g_m[1].hit_detail, 1);
    EXPECT_FALSE(broken(2) || broken(3) || broken(4));
  }
}

TEST_F(Destructibles, ChainMode6SetsOffTheFollowingModels) {
  for (bool separate : {false, true}) {
    for (int i = 0; i < 5; ++i) {
      g_m[i].disp_flags = 0;
      destructible(i, 16, 4);
    }
    put<uint16_t>(g_e[0], 0x74, uint16_t(4 | 6 << 5 | (separate ? 1 : 0)));
    put<uint16_t>(g_e[0], 0x78, 2);
    start(5);
    hit(0, nullptr);
    const int first = separate ? 2 : 1;
    for (int i = 1; i < 5; ++i) EXPECT_EQ(set_off(i), i >= first && i < first + 2) << separate << " " << i;
  }
}

TEST_F(Destructibles, DestroyedBeforeTheSortieStartsBroken) {
  std::memset(s_tblMapLtR, 0, sizeof s_tblMapLtR);
  s_tblMapLtR[2][0] = 40;
  s_sortie.stage = 40;
  DestObjMem_Init();
  DestObjMem_MemoryDestObj(3, 5, 1);
  // An animated kind with an ECM source and a separate broken model (model 1).
  destructible(0, 18, 1 | 0x10);
  g_e[0].destmem = 5;
  byte(g_e[0], 0x4f) = 2;
  put<uint16_t>(g_e[0], 0x58, 300);
  start(1);
  GimkSt* g = gimmick_of(0);
  EXPECT_EQ(g->ecm, 0);
  EXPECT_EQ(gimk_dest(g)->flags & GIMK_DEST_ANIM, 0);
  EXPECT_EQ(s_pGimkExecListFirst->next.get(), nullptr);  // no touch or animation node
  EXPECT_EQ(g_m[0].disp_flags & (GIMK_MDL_HIDDEN | GIMK_MDL_NO_HIT | GIMK_MDL_DESTROYED),
            GIMK_MDL_HIDDEN | GIMK_MDL_NO_HIT | GIMK_MDL_DESTROYED);
  EXPECT_EQ(g_m[1].disp_flags & (GIMK_MDL_HIDDEN | GIMK_MDL_NO_HIT), 0);
  EXPECT_TRUE(g_m[0].pflags & MODEL_PFLAG_NO_AMAP);
  // Not remembered: the source is registered.
  g_e[0].destmem = 6;
  start(1);
  EXPECT_NE(gimmick_of(0)->ecm, 0);
  DestObjMem_Init();
  std::memset(s_tblMapLtR, 0, sizeof s_tblMapLtR);
}

TEST_F(Looks, OwnMotionThenTheModelGoes) {
  read(0, 1);
  destructible(0, 16, 0);
  byte(g_e[0], 0x4f) = 1;
  put<uint16_t>(g_e[0], 0x58, 300);
  start(1);
  ASSERT_NE(gimmick_of(0)->ecm, 0);
  hit(0, nullptr);
  EXPECT_TRUE(breaking(0));
  frames(3);  // the motion plays
  EXPECT_EQ(g_m[0].disp_flags & GIMK_MDL_DESTROYED, 0);
  frames(1);
  EXPECT_EQ(g_m[0].disp_flags & (GIMK_MDL_HIDDEN | GIMK_MDL_NO_HIT | GIMK_MDL_DESTROYED | GIMK_MDL_BREAKING),
            GIMK_MDL_HIDDEN | GIMK_MDL_NO_HIT | GIMK_MDL_DESTROYED);
  EXPECT_EQ(gimmick_of(0)->state, GIMK_END);
  EXPECT_EQ(gimmick_of(0)->ecm, 0);
  EXPECT_EQ(s_EcmField.source[0].strength, 0);
}

TEST_F(Looks, SwappedObjectGroups) {
  g_m[0].objects = g_obj;
  g_m[0].obj_num = 6;
  read(0, 6);
  destructible(0, 16, 2);
  start(1);
  EXPECT_EQ(DF_GIMK_GetDrawObject(&g_m[0]), &g_obj[2]);
  EXPECT_EQ(DF_GIMK_GetDestObject(&g_m[0]), &g_obj[3]);
  EXPECT_EQ(g_obj[3].hidden, 1);
  EXPECT_EQ(g_obj[5].hidden, 1);
  EXPECT_EQ(g_obj[2].hidden, 0);
  hit(0, nullptr);
  EXPECT_EQ(g_obj[3].hidden + g_obj[5].hidden, 0);
  EXPECT_EQ(g_obj[2].hidden + g_obj[4].hidden, 2);
  EXPECT_EQ(g_obj[1].hidden, 0);  // only the head and its children
  EXPECT_TRUE(g_m[0].disp_flags & GIMK_MDL_NO_HIT);
  EXPECT_EQ(g_m[0].disp_flags & GIMK_MDL_HIDDEN, 0);
  frames(4);
  EXPECT_TRUE(g_m[0].disp_flags & GIMK_MDL_DESTROYED);
  EXPECT_EQ(g_m[0].disp_flags & GIMK_MDL_HIDDEN, 0);
}

TEST_F(Looks, SeparateBrokenModelAtOnceOrAfterTheMotion) {
  for (bool swap : {true, false}) {
    for (int i = 0; i < 2; ++i) g_m[i].disp_flags = 0;
    g_m[1].pos[0] = 0.0f;
    DF_CALC_UpdateModelMatrix_ZXY(&g_m[1]);
    read(0, 1);
    read(1, 1);
    destructible(0, 16, uint16_t(1 | (swap ? 2 : 0)));
    byte(g_e[1], 0x34) = 0x80;  // the broken model stays off the area map
    g_m[0].area = 7;
    g_m[0].pos[0] = 12.0f;
    DF_CALC_UpdateModelMatrix_ZXY(&g_m[0]);
    start(1);
    EXPECT_EQ(g_m[1].disp_flags & (GIMK_MDL_HIDDEN | GIMK_MDL_NO_HIT), GIMK_MDL_HIDDEN | GIMK_MDL_NO_HIT);
    hit(0, nullptr);
    EXPECT_EQ((g_m[1].disp_flags & GIMK_MDL_HIDDEN) == 0, swap) << swap;
    frames(4);
    EXPECT_EQ(g_m[1].disp_flags & (GIMK_MDL_HIDDEN | GIMK_MDL_NO_HIT), 0) << swap;
    EXPECT_EQ(g_m[1].pos[0], 12.0f);
    EXPECT_EQ(g_m[1].area, 7);
    EXPECT_TRUE(g_m[1].pflags & MODEL_PFLAG_NO_AMAP);
    EXPECT_EQ(g_m[0].disp_flags & (GIMK_MDL_HIDDEN | GIMK_MDL_DESTROYED), GIMK_MDL_HIDDEN | GIMK_MDL_DESTROYED);
    blocks_.clear();
  }
}

TEST_F(Destructibles, RiderPassesItsHitsToItsParent) {
  destructible(0, 16, 0, 500);
  g_e[1].gimmick = 12;
  byte(g_e[1], 0x60) = MODEL_KIND_MAP;  // on map model 0, object 0
  g_m[0].objects = g_obj;
  g_m[0].obj_num = 1;
  start(2);
  const Status s{{0, 100, 0, 0}};
  hit(1, &s, INT32_MAX - 300);
  EXPECT_EQ(g_m[0].durability, 200);
  EXPECT_FALSE(breaking(0));
  hit(1, &s, INT32_MAX - 550);
  EXPECT_EQ(g_m[0].durability, 0);
  EXPECT_TRUE(breaking(0));
  // A destructible rider breaks itself.
  g_m[0].disp_flags = 0;
  byte(g_e[1], 0x64) = 1;
  destructible(1, 12, 0, 50);
  g_e[1].gimmick = 12;
  start(2);
  EXPECT_EQ(g_m[1].durability, 50);
  hit(1, nullptr);
  EXPECT_TRUE(breaking(1));
  EXPECT_EQ(g_m[0].durability, 500);
}

TEST_F(Destructibles, TouchAndStandingBlowUp) {
  static StModel mech;
  mech = StModel{};
  mech.kind = MODEL_KIND_MECH;
  mech.height = 4.0f;
  mech.radius = 1.0f;
  mech.pos[0] = 50.0f;
  g_rk[0].body = &mech;
  NowPlayerNum = 1;
  destructible(0, 16, 0x10);
  g_rec[0].h_radius = 2.0f;
  g_m[0].tracked_height[0] = -2.0f;
  g_m[0].tracked_height[1] = 2.0f;
  destructible(1, 20, 0x08);
  start(2);
  frames(2);
  EXPECT_FALSE(breaking(0));
  mech.pos[0] = 2.5f;  // within the two radii
  frames(1);
  EXPECT_TRUE(breaking(0));
  __gimk_ReceiveMsg(gimmick_of(1), 1, &mech, nullptr);  // standing on model 1
  EXPECT_TRUE(breaking(1));
  g_rk[0].body = nullptr;
  NowPlayerNum = 0;
}

TEST_F(Looks, AnimatedKindsStepInAViewUntilTheyBreak) {
  read(0, 1, 20);
  destructible(0, 22, 0);
  start(1);
  g_m[0].view_mask = 0;
  frames(2);
  EXPECT_EQ(g_m[0].motion_table->frame, 0);
  g_m[0].view_mask = 1;
  frames(2);
  EXPECT_EQ(g_m[0].motion_table->frame, 2);
  hit(0, nullptr);
  EXPECT_EQ(g_m[0].motion_table->frame, 0);  // rewound for the breaking
  EXPECT_EQ(gimk_dest(gimmick_of(0))->flags & GIMK_DEST_ANIM, 0);
}

// ---- polygon groups ----

// Model 0 breaks into pieces model 1 (objects 2.. of it, four pieces at x = 0, 8, 16, 20);
// model 2 is an extra model.
class Pieces : public Destructibles {
 protected:
  void SetUp() override {
    Destructibles::SetUp();
    g_obj[0].child = &g_obj[1];
    for (int k = 1; k < 5; ++k) g_obj[k].sibling = &g_obj[k + 1];
    const float x[4] = {0, 8, 16, 20};
    for (int k = 0; k < 4; ++k) g_obj[k + 2].pos[0] = x[k];
    g_m[1].objects = g_obj;
    g_m[1].obj_num = 6;
    g_m[1].tracked_height[0] = -4.0f;  // half height 4: distance steps of 4 x 8 / 4 = 8
    g_m[1].tracked_height[1] = 4.0f;
    DF_CALC_UpdateModelMatrix_ZXY(&g_m[1]);
    g_e[0].gimmick = 24;
    byte(g_e[0], 0x73) = 1;
    put<uint16_t>(g_e[0], 0x6c, 40);
    put<int16_t>(g_e[0], 0x74, 100);  // floor far below
    byte(g_e[0], 0x66) = 0;           // speed class 0
    byte(g_e[0], 0x67) = 0;           // spin class 0
    g_e[1].gimmick = 26;
  }
  float* piece_delays() {
    auto* b = reinterpret_cast<GimkDestPGSt*>(gimmick_of(0)->data);
    return b->pieces.get() + 8 * 4;
  }
  uint32_t delay(int k) { return reinterpret_cast<uint32_t*>(piece_delays())[k]; }
  float velocity(int k, int axis) {
    return reinterpret_cast<GimkDestPGSt*>(gimmick_of(0)->data)->pieces.get()[4 * k + axis];
  }
};

TEST_F(Pieces, HitShowsThePiecesAndHidesTheIntactLook) {
  put<uint16_t>(g_e[0], 0x70, 50);  // minimum damage
  start(3);
  EXPECT_EQ(g_m[1].disp_flags & GIMK_MDL_HIDDEN, GIMK_MDL_HIDDEN);
  EXPECT_EQ(g_m[2].disp_flags & GIMK_MDL_HIDDEN, GIMK_MDL_HIDDEN);
  const Status weak{{0, 49, 0, 0}};
  hit(0, &weak);
  EXPECT_EQ(g_m[0].durability, 1);
  EXPECT_EQ(g_m[1].disp_flags & GIMK_MDL_HIDDEN, GIMK_MDL_HIDDEN);
  hit(0, nullptr);
  EXPECT_EQ(g_m[0].disp_flags & (GIMK_MDL_HIDDEN | GIMK_MDL_NO_HIT | GIMK_MDL_DESTROYED),
            GIMK_MDL_HIDDEN | GIMK_MDL_NO_HIT | GIMK_MDL_DESTROYED);
  EXPECT_EQ(g_m[1].disp_flags, GIMK_MDL_BREAKING);
  EXPECT_EQ(g_m[2].disp_flags & GIMK_MDL_HIDDEN, 0);
  frames(41);
  EXPECT_EQ(g_m[1].disp_flags & (GIMK_MDL_HIDDEN | GIMK_MDL_DESTROYED), GIMK_MDL_HIDDEN | GIMK_MDL_DESTROYED);
  EXPECT_EQ(gimmick_of(0)->state, GIMK_END);
}

TEST_F(Pieces, DelayClassesSpreadByDistanceFromTheImpact) {
  struct Case {
    uint8_t cls;
    std::vector<uint32_t> delays;
  };
  for (const Case& c : {Case{0, {0, 30, 60, 60}}, Case{2, {0, 5, 10, 10}}, Case{4, {0, 0, 0, 0}}, Case{9, {0, 0, 0, 0}}}) {
    g_m[0].disp_flags = g_m[1].disp_flags = 0;
    byte(g_e[0], 0x68) = c.cls;
    start(3);
    hit(0, nullptr);  // centre: the body centre at the origin
    std::vector<uint32_t> d;
    for (int k = 0; k < 4; ++k) d.push_back(delay(k));
    EXPECT_EQ(d, c.delays) << int(c.cls);
  }
}

TEST_F(Pieces, SpeedClassZeroFallsStraightDown) {
  byte(g_e[0], 0x64) = 2;  // random directions, but no speed
  byte(g_e[0], 0x68) = 4;
  start(3);
  hit(0, nullptr);
  frames(5);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(velocity(k, 0), 0.0f);
    EXPECT_EQ(g_obj[k + 2].pos[2], 0.0f);
    EXPECT_GT(g_obj[k + 2].pos[1], 0.0f);  // y grows downwards
  }
  EXPECT_EQ(g_obj[3].pos[0], 8.0f);
}

TEST_F(Pieces, GravityCurves) {
  // Speed 0, delay 0: the y step of frame t is mass x t x f.
  const float mass = s_DestPGMassCof[0];
  struct Case {
    uint8_t curve;
    float y;
  };
  for (const Case c : {Case{2, mass * 6}, Case{7, mass * 6}, Case{1, mass * (1 + 4 + 9) / 40.0f}}) {
    std::memset(static_cast<void*>(&g_obj[2]), 0, offsetof(ObjectSt, child));
    g_m[0].disp_flags = g_m[1].disp_flags = 0;
    byte(g_e[0], 0x68) = 4;
    byte(g_e[0], 0x6a) = c.curve;
    start(3);
    FRAME = 0;
    hit(0, nullptr);
    frames(4);  // t = 0, 1, 2, 3
    EXPECT_NEAR(g_obj[2].pos[1], c.y, 1e-6f) << int(c.curve);
  }
}

TEST_F(Pieces, ElasticityClass4StopsEveryPieceAtTheFloor) {
  byte(g_e[0], 0x68) = 4;
  byte(g_e[0], 0x69) = 4;
  byte(g_e[0], 0x65) = 4;           // heavy
  put<int16_t>(g_e[0], 0x74, 0);    // floor at the pieces model's height
  start(3);
  hit(0, nullptr);
  frames(3);
  float y[4];
  for (int k = 0; k < 4; ++k) y[k] = g_obj[k + 2].pos[1];
  frames(10);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(g_obj[k + 2].pos[1], y[k]) << k;
  // A bouncing class turns the fall around.
  g_m[0].disp_flags = g_m[1].disp_flags = 0;
  for (int k = 0; k < 4; ++k) g_obj[k + 2].pos[1] = 0.0f;
  byte(g_e[0], 0x69) = 0;
  start(3);
  hit(0, nullptr);
  frames(3);  // t = 2 passes the floor: the piece now moves up (y grows downwards)
  EXPECT_LT(velocity(0, 1), 0.0f);
}

TEST_F(Pieces, FewerThanThreeObjectsOnlyFadeAndGo) {
  g_m[1].obj_num = 2;
  g_m[1].pflags = MODEL_PFLAG_XLU_ONLY;
  put<uint16_t>(g_e[0], 0x6c, 10);
  put<uint16_t>(g_e[0], 0x6e, 4);
  start(3);
  hit(0, nullptr);
  EXPECT_TRUE(breaking(1));
  frames(8);  // t = 7: h = (7 - 10 + 4) / 4
  EXPECT_FLOAT_EQ(g_m[1].fade, 0.75f);
  frames(3);
  EXPECT_TRUE(g_m[1].disp_flags & GIMK_MDL_DESTROYED);
  EXPECT_EQ(g_obj[2].pos[0], 0.0f);
}

TEST_F(Pieces, EffectSlotsDrawTheirJitterInOrder) {
  // Both slots: magic effects at the model position, window 0..100, interval 2, jitter 3; slot 1
  // also draws a random point (three numbers) for its effect.
  for (int slot = 0; slot < 2; ++slot) {
    const int at = 0x60 + 16 * slot;
    byte(g_e[1], at + 1) = slot == 1 ? 3 : 0;
    put<uint16_t>(g_e[1], at + 2, 100);
    put<int16_t>(g_e[1], at + 4, int16_t(20 + slot));
    byte(g_e[1], at + 9) = 3;
    put<uint16_t>(g_e[1], at + 10, 2);
  }
  start(3);
  GimkSt* rec = gimmick_of(1);
  ASSERT_NE(rec, nullptr);
  ps2_srand(7);
  std::vector<int> seq;
  for (int i = 0; i < 12; ++i) seq.push_back(ps2_rand());
  ps2_srand(7);
  magicfix::pool_begin();
  __DestSfxProc(rec, &g_m[1], 10, 0);
  __DestSfxProc(rec, &g_m[1], 10, 1);
  // Slot 0: J and its sign; slot 1: J, its sign and the three numbers of the point.
  EXPECT_EQ(ps2_rand(), seq[7]);
  EXPECT_EQ(magicfix::emitters().size(), 2u);
  EXPECT_EQ(rec->data[0], 1);
  EXPECT_EQ(rec->data[16], 1);
  // At t = 1 with an interval the first effect comes at once, without a draw.
  ps2_srand(7);
  __DestSfxProc(rec, &g_m[1], 1, 0);
  EXPECT_EQ(ps2_rand(), seq[0]);
  EXPECT_EQ(rec->data[0], 2);
}

TEST_F(Pieces, SoundsFollowTheirEffects) {
  // Slot 0: sound 90 in the window 5..15 with every second effect; no jitter, interval 0.
  put<int16_t>(g_e[1], 0x64, 20);
  put<uint16_t>(g_e[1], 0x66, 90);
  byte(g_e[1], 0x68) = 2;
  put<uint16_t>(g_e[1], 0x62, 10);
  put<uint16_t>(g_e[1], 0x6c, 5);
  start(3);
  GimkSt* rec = gimmick_of(1);
  for (int t = 0; t <= 20; ++t) __DestSfxProc(rec, &g_m[1], t, 0);
  EXPECT_EQ(rec->data[0], 10);  // t = 6..15
  // The first effect brings a sound; then every second effect (t = 7, 9, 11, 13, 15).
  EXPECT_EQ(rec->data[1], 1 + 5);
  EXPECT_EQ(DF_SND2_CallCounts().point, 6);
}

TEST_F(Pieces, ModelsPastTheArrayEndAreLeftAlone) {
  // Model 6 counts three intact-look models and two extras: its pieces model would be model 9.
  g_e[6].gimmick = 24;
  byte(g_e[6], 0x72) = 3;
  byte(g_e[6], 0x73) = 2;
  g_e[0].gimmick = 0;
  g_e[1].gimmick = 0;
  LogCapture log;
  DF_GIMK_Alloc(g_buf, &g_e[6], &g_m[6], 2, nullptr, nullptr, 0, nullptr, nullptr, 0);
  InitAllGimk();
  EXPECT_EQ(log.starting("gimk: gimmick 0: its pieces model").size(), 1u);
  EXPECT_EQ(g_m[7].disp_flags, 0);  // the second look stays as it is until a hit
  hit(6, nullptr);
  EXPECT_EQ(g_m[6].disp_flags & GIMK_MDL_DESTROYED, 0);  // nothing to break into
}

TEST_F(Destructibles, ChainModeBeyondSixSetsOffNothing) {
  for (int i = 0; i < 2; ++i) destructible(i, 16, 4);
  put<uint16_t>(g_e[0], 0x74, uint16_t(4 | 9 << 5));
  put<uint16_t>(g_e[0], 0x78, 100);
  LogCapture log;
  start(2);
  EXPECT_EQ(log.starting("gimk: gimmick 0 has chain mode 9").size(), 1u);
  hit(0, nullptr);
  EXPECT_TRUE(breaking(0));
  EXPECT_FALSE(set_off(1));
}

}  // namespace
