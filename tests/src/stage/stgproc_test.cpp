// The stage services of the sortie frame: layer connection, map screen effects, the light
// modifier and the nearest opponent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "lib/vu0/vu0.h"
#include "tests/support/enemy_rig.h"
#include "src/gfx/model.h"
#include "src/gfx/scr_eff.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "tests/support/hit_world.h"

using hitfix::HitWorld;
using mdlfix::Hmd;

namespace {

TEST(LayerConnect, ViewBitFollowsTheConnectionRecordAndSameLayerChangesNothing) {
  HitWorld world;
  Hmd h;
  hitfix::add_floor(h, -1, -1, 1, 1, 0.0f);
  const Hmd flat = hitfix::hmd_with_flags(h);
  auto place = [](uint8_t layer) {
    hitfix::Place p;
    p.layer = layer;
    return p;
  };
  StModel* m1 = world.add(MODEL_KIND_MAP, flat, place(1));
  StModel* m2 = world.add(MODEL_KIND_MAP, flat, place(2));
  StModel* m5 = world.add(MODEL_KIND_MAP, flat, place(5));
  StModel* o2 = world.add(MODEL_KIND_OBJECT, flat, place(2));
  StModel* d1 = world.add(MODEL_KIND_DESTRUCTIBLE, flat, place(1));
  StModel* d9 = world.add(MODEL_KIND_DESTRUCTIBLE, flat, place(9));
  StModel* all[] = {m1, m2, m5, o2, d1, d9};
  world.connect(1, {2, 70});  // a listed layer beyond the 64 of the table is left out
  for (StModel* m : all) m->view_mask = 0xFF;
  EXPECT_EQ(DF_LayerConnectProc(0xFF, 1, 2), 1);
  for (StModel* m : {m1, m2, o2, d1}) EXPECT_EQ(m->view_mask, 0xFF);
  for (StModel* m : {m5, d9}) EXPECT_EQ(m->view_mask, 0xFB);
  // The same layer again: nothing changes.
  m5->view_mask = 0xFF;
  EXPECT_EQ(DF_LayerConnectProc(1, 1, 2), 0);
  EXPECT_EQ(m5->view_mask, 0xFF);
  // Layer 9 sees only itself; view 0.
  for (StModel* m : all) m->view_mask = 0xFF;
  EXPECT_EQ(DF_LayerConnectProc(1, 9, 0), 1);
  for (StModel* m : {m1, m2, m5, o2, d1}) EXPECT_EQ(m->view_mask, 0xFE) << int(m->area);
  EXPECT_EQ(d9->view_mask, 0xFF);
  // A layer or view outside the table changes nothing.
  for (StModel* m : all) m->view_mask = 0x0F;
  EXPECT_EQ(DF_LayerConnectProc(1, 64, 0), 0);
  EXPECT_EQ(DF_LayerConnectProc(1, 255, 0), 0);
  EXPECT_EQ(DF_LayerConnectProc(1, 2, 8), 0);
  for (StModel* m : all) EXPECT_EQ(m->view_mask, 0x0F);
}

// The placed characters (the stage array's count of them) follow their layers like the other
// stage models; the frame draws no model without its view's bit.
TEST(LayerConnect, PlacedCharactersTakeTheViewBitOfTheirLayer) {
  HitWorld world;
  Hmd h;
  hitfix::add_floor(h, -1, -1, 1, 1, 0.0f);
  world.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h));
  world.connect(1, {2});
  StModel chars[3] = {};
  const uint8_t layers[3] = {2, 5, 1};
  for (int i = 0; i < 3; ++i) chars[i].area = layers[i], chars[i].view_mask = 0x10;
  StModel* const saved = Chr;
  Chr = chars;
  Array[STAGE_ARRAY_CHR] = 2;  // the third is no placed character
  EXPECT_EQ(DF_LayerConnectProc(0xFF, 1, 0), 1);
  Chr = saved;
  EXPECT_EQ(chars[0].view_mask, 0x11);
  EXPECT_EQ(chars[1].view_mask, 0x10);
  EXPECT_EQ(chars[2].view_mask, 0x10);
}

// Map model 0's stage record names the wanted effect; the three records fill preset slot 0 with
// colour 100, 150 or 200 in its first channel.
class MapScreenEffect : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(static_cast<void*>(s_screff), 0, sizeof s_screff);
    std::memset(static_cast<void*>(tab_), 0, sizeof tab_);
    for (int i = 0; i < 3; ++i) {
      StMapScrEffPresetSt& p = tab_[i].preset[0];
      p.kind = 2;
      p.colour[0] = uint8_t(100 + 50 * i);
      p.mode[1] = {0xE4, 7};
      p.extra[0] = uint8_t(10 + 10 * i);
    }
    map_ = StModel{};
    rec_ = StageRecSt{};
    map_.body = &rec_;
    saved_map_ = Map;
    Map = &map_;
    MyRK[0].floor_model = nullptr;
    Stage_ResetMapScreenEffect();
  }
  void TearDown() override {
    Map = saved_map_;
    Stage_ResetMapScreenEffect();
  }
  void want(int effect) {
    rec_.screen_effect_index = uint8_t(effect);
    rec_.screen_effect = effect < 3 ? &tab_[effect] : nullptr;
  }
  // Frames until both slots are steady (at most 100).
  static int settle() {
    int n = 0;
    while (n < 100 && (s_PfxIntp.slot[0].state || s_PfxIntp.slot[1].state)) {
      Stage_ExecMapScreenEffect();
      ++n;
    }
    return n;
  }
  // The slot holding an effect once both are steady, and the other one.
  static int held() { return s_PfxIntp.slot[0].effect >= 0 ? 0 : 1; }
  static const PfxIntpSlotSt& steady() { return s_PfxIntp.slot[held()]; }
  static const PfxIntpSlotSt& other() { return s_PfxIntp.slot[1 - held()]; }
  alignas(16) static inline StMapScrEffSt tab_[3];
  alignas(16) static inline StModel map_;
  static inline StageRecSt rec_;
  StModel* saved_map_ = nullptr;
};

TEST_F(MapScreenEffect, FirstEffectSteadyThenABlendWithItsParameters) {
  want(0);
  Stage_ExecMapScreenEffect();
  EXPECT_EQ(s_PfxIntp.slot[0].effect, 0);
  EXPECT_EQ(s_PfxIntp.slot[0].state, 0);
  EXPECT_EQ(ScrEff_GetPresetKind(0), 2);
  const StScreenEffectParam* p = ScrEff_GetPresetParam(0);
  EXPECT_EQ(p->colA[0], 100);
  EXPECT_EQ(s_screff[0].status, 1);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
  EXPECT_EQ(std::vector<uint8_t>(b + 56, b + 61), (std::vector<uint8_t>{0, 1, 2, 3, 7}));
  EXPECT_EQ(b[72], 10);  // without a second record: no rounding term
  EXPECT_EQ(ScrEff_GetPresetKind(1), 0);

  want(2);
  Stage_ExecMapScreenEffect();
  const float wi = 0.05f, wo = 1.0f - 0.05f;
  EXPECT_EQ(p->colA[0], vu0_ftoi(200.0f * wi) + vu0_ftoi(100.0f * wo));
  EXPECT_EQ(b[72], uint8_t(vu0_ftoi(30.0f * wi + 10.0f * wo + 0.5f)));
  const int frames = settle();  // twenty steps of 0.05 in all, give or take the rounding
  EXPECT_GE(frames, 19);
  EXPECT_LE(frames, 20);
  EXPECT_EQ(steady().effect, 2);
  EXPECT_EQ(steady().weight, 1.0f);
  EXPECT_EQ(other().effect, -1);
  EXPECT_EQ(other().rec.get(), nullptr);
  EXPECT_EQ(p->colA[0], 200);
}

TEST_F(MapScreenEffect, AChangeDuringAFadeWaitsAndAChangeBackEndsTheFade) {
  want(0);
  Stage_ExecMapScreenEffect();
  want(1);
  for (int i = 0; i < 5; ++i) Stage_ExecMapScreenEffect();
  want(2);  // remembered while 1 fades in
  Stage_ExecMapScreenEffect();
  EXPECT_EQ(s_PfxIntp.pend_effect, 2);
  int frames = settle();
  EXPECT_GT(frames, 30);  // the rest of the first fade, then a whole second one
  EXPECT_EQ(steady().effect, 2);

  // Back to the effect being faded in: the fade simply ends.
  want(0);
  Stage_ExecMapScreenEffect();
  want(1);
  Stage_ExecMapScreenEffect();
  want(0);
  frames = settle();
  EXPECT_LT(frames, 20);
  EXPECT_EQ(steady().effect, 0);
  EXPECT_EQ(other().effect, -1);
  EXPECT_EQ(ScrEff_GetPresetParam(0)->colA[0], 100);
}

TEST_F(MapScreenEffect, RecordIndicesBeyondTheTableSelectNoEffect) {
  for (const int index : {16, 17, 200, 255}) {
    SCOPED_TRACE(index);
    SetUp();
    s_screff[0].kind = 5;
    want(index);
    Stage_ExecMapScreenEffect();
    EXPECT_EQ(s_PfxIntp.slot[0].effect, -1);
    EXPECT_EQ(ScrEff_GetPresetKind(0), 0);
  }
  // No map at all: no effect either.
  Map = nullptr;
  Stage_ExecMapScreenEffect();
  EXPECT_EQ(s_PfxIntp.slot[0].effect, -1);
}

TEST(LightModifier, MultiplyOffsetAndSquare) {
  alignas(64) static _map_light_st base[STAGE_LIGHTS], work[STAGE_LIGHTS];
  const StgInfoSt saved = StgInfo;
  for (int n = 0; n < STAGE_LIGHTS; ++n)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) {
        base[n].dir[c][k] = 9.0f;
        base[n].colour[c][k] = 0.25f;
      }
  StgInfo.baseLight = reinterpret_cast<uint8_t*>(base);
  StgInfo.workLight = reinterpret_cast<uint8_t*>(work);
  struct Case {
    uint8_t enable;
    int8_t square;
    float want;
  };
  // Multiplier 2 and offset 0 make 0.5; squared twice 0.0625; a negative count squares nothing.
  for (const Case c : {Case{1, 2, 0.0625f}, Case{1, 0, 0.5f}, Case{1, -3, 0.5f}, Case{1, 1, 0.25f}, Case{0, 2, 0.25f}}) {
    SCOPED_TRACE(testing::Message() << int(c.enable) << " " << int(c.square));
    std::memset(work, 0, sizeof work);
    StgInfo.light = LightParamSt{{2.0f, 2.0f, 2.0f}, c.enable, 0, c.square, 0, {0.0f, 0.0f, 0.0f}};
    STAGE_MAddLight();
    EXPECT_EQ(work[31].colour[3][0], c.want);
    EXPECT_EQ(work[0].colour[0][2], c.want);
    EXPECT_EQ(work[5].colour[1][3], 0.25f);             // w copied
    EXPECT_EQ(work[5].dir[0][0], c.enable ? 0.0f : 9.0f);  // directions only in the plain copy
  }
  StgInfo.light = LightParamSt{{1.0f, 0.5f, 1.0f}, 1, 0, 0, 0, {0.0f, 0.0f, 0.5f}};
  STAGE_MAddLight();
  EXPECT_EQ(work[1].colour[2][0], 0.25f);
  EXPECT_EQ(work[1].colour[2][1], 0.125f);
  EXPECT_EQ(work[1].colour[2][2], 0.75f);
  StgInfo = saved;
}

TEST(NearestEnemy, OpponentMechsAndLiveEnemiesWithinRange) {
  alignas(16) static StModel bodies[3], enemies[2];
  for (StModel& m : bodies) m = StModel{};
  for (StModel& m : enemies) m = StModel{};
  for (int i = 0; i < 3; ++i) {
    RkInst_Init(i);
    g_rk[i].body = &bodies[i];
    g_rk[i].ap = 100;
  }
  const int saved_players = NowPlayerNum;
  NowPlayerNum = 3;
  bodies[0].team = 1;
  bodies[1].team = 2, bodies[1].pos[0] = 10.0f;
  bodies[2].team = 1, bodies[2].pos[0] = 5.0f;  // on mech 0's side
  const float p[3] = {0, 0, 0};
  float d = -1.0f;
  EXPECT_EQ(DF_CALC_GetNearestEnemy(p, 100.0f, &d, 0), &bodies[1]);
  EXPECT_FLOAT_EQ(d, 10.0f);
  d = -1.0f;
  EXPECT_EQ(DF_CALC_GetNearestEnemy(p, 9.0f, &d, 0), nullptr);  // out of range: out untouched
  EXPECT_EQ(d, -1.0f);
  EXPECT_EQ(DF_CALC_GetNearestEnemy(p, 100.0f, &d, 2), &bodies[1]);
  // Stage enemies: the destroyed one and the unused record are passed over.
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = 3;
  EnemySt* rec = enemyfix::install(3, {&enemies[0], &enemies[1], &bodies[2]});
  enemies[0].pos[2] = 2.0f, enemies[0].disp_flags = 4;
  enemies[1].pos[2] = 4.0f, enemies[1].team = 8;
  rec[0].hp = 1, rec[1].hp = 1, rec[2].hp = 0;
  EXPECT_EQ(DF_CALC_GetNearestEnemy(p, 100.0f, &d, 0), &enemies[1]);
  EXPECT_FLOAT_EQ(d, 4.0f);
  enemies[1].team = 1;  // now on mech 0's side
  EXPECT_EQ(DF_CALC_GetNearestEnemy(p, 100.0f, &d, 0), &bodies[1]);
  // A mech out of action is no candidate.
  g_rk[1].dead = 1;
  EXPECT_EQ(DF_CALC_GetNearestEnemy(p, 100.0f, &d, 0), nullptr);
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = 0;
  NowPlayerNum = saved_players;
  for (int i = 0; i < 3; ++i) RkInst_Init(i);
  enemyfix::clear();
}

}  // namespace
