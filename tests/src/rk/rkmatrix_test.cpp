// The mech's matrices: body pose, attached models, carried parts, the extension frame, and the
// aiming joints with their recoil reactions and joint data.
#include "src/rk/rkmatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/rk/rkjcon.h"
#include "src/rk/rkloader.h"
#include "src/rk/rksfx.h"
#include "tests/support/log_capture.h"
#include "tests/support/rk_rig.h"

namespace {

RkRig rig;
alignas(16) float g_mtx[RkRig::OBJECTS][4][4];

// A model of one object with its own matrix.
struct Part {
  alignas(16) StModel model{};
  alignas(16) ObjectSt object{};
  alignas(16) float mtx[4][4]{};
  void init() {
    model = StModel{};
    object = ObjectSt{};
    object.mtx = &mtx;
    model.objects = &object;
    model.obj_num = 1;
    model.scale[0] = model.scale[1] = model.scale[2] = 1.0f;
  }
};
Part g_parts[11];

void identity(float m[4][4]) {
  std::memset(m, 0, 64);
  for (int k = 0; k < 4; ++k) m[k][k] = 1.0f;
}

class RkMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.init();
    for (int i = 0; i < RkRig::OBJECTS; ++i) {
      identity(g_mtx[i]);
      rig.objects[i].mtx = &g_mtx[i];
    }
    for (Part& p : g_parts) p.init();
  }
  void TearDown() override {
    FRAME = 0;
  }
  static RkPlayerSt* m() { return rig.m; }
};

TEST_F(RkMatrix, BodyPoseWithAnglesWrappedIntoTheHalfTurn) {
  m()->pos[0] = 3.0f;
  m()->pos[1] = -2.0f;
  m()->rot[0] = 4.0f;
  m()->rot[1] = -10.0f;
  m()->rot[2] = 0.5f;
  RkCtrl_UpdateMatrix(0);
  EXPECT_FLOAT_EQ(m()->rot[0], 4.0f - 6.2831855f);
  EXPECT_FLOAT_EQ(m()->rot[1], -10.0f + 2 * 6.2831855f);
  EXPECT_EQ(m()->rot[2], 0.5f);
  EXPECT_EQ(rig.body.rot[1], m()->rot[1]);
  EXPECT_EQ(rig.body.pos[0], 3.0f);
  // The root object took the model matrix.
  EXPECT_EQ(g_mtx[0][3][1], -2.0f);
  // While a cutscene drives the mech nothing moves.
  m()->inst->head.polyg = 1;
  m()->pos[0] = 9.0f;
  RkCtrl_UpdateMatrix(0);
  EXPECT_EQ(rig.body.pos[0], 3.0f);
}

TEST_F(RkMatrix, BoosterCoreUnitAndSublegFollowObjects3And14) {
  g_mtx[3][3][0] = 1.0f;
  g_mtx[3][3][1] = -7.0f;
  g_mtx[14][3][2] = 4.0f;
  m()->booster_model = &g_parts[8].model;
  m()->core_model = &g_parts[9].model;
  m()->subleg_model = &g_parts[10].model;
  RkCtrl_UpdateBoosterMatrix(m());
  RkCtrl_UpdateObMatrix(m());
  RkCtrl_UpdateSublegMatrix(m());
  EXPECT_EQ(g_parts[8].model.pos[1], -7.0f);
  EXPECT_EQ(g_parts[8].mtx[3][1], -7.0f);  // its root object follows
  EXPECT_EQ(g_parts[9].model.pos[0], 1.0f);
  EXPECT_EQ(g_parts[10].model.pos[2], 4.0f);
}

TEST_F(RkMatrix, BackWeaponsOnlyWhenTheirPartIsFittedAndPartsInheritTheBody) {
  alignas(16) static float source[4][4];  // game pointers reach it: low memory
  identity(source);
  source[3][0] = 5.0f;
  for (int i : {0, 1}) {
    m()->part_model[i] = &g_parts[i].model;
    identity(m()->obj_mtx[i].local);
    m()->obj_mtx[i].source = source;
    g_parts[i].model.pos[0] = -1.0f;
  }
  m()->asmp.asm_parts[10] = 0;  // no right back weapon, though its model pointer remains
  m()->asmp.asm_parts[11] = 7;
  rig.body.light_count = 2;
  rig.body.light_slot[1] = 9;
  rig.body.view_mask = 3;
  RkCtrl_GetSfxHead(m())->landing = 5;
  FRAME = 1;
  RkCtrl_UpdateMatrix(0);
  EXPECT_EQ(g_parts[1].model.pos[0], -1.0f);
  EXPECT_EQ(g_parts[0].model.pos[0], 5.0f);
  for (int i : {0, 1}) {
    EXPECT_EQ(g_parts[i].model.light_count, 2);
    EXPECT_EQ(g_parts[i].model.light_slot[1], 9);
    EXPECT_EQ(g_parts[i].model.view_mask, 3);
  }
  // The visual effects ran (their landing timer moved), but not for a hidden body.
  EXPECT_EQ(RkCtrl_GetSfxHead(m())->landing, 4);
  rig.body.disp_flags = MODEL_DISP_HIDDEN;
  RkCtrl_UpdateMatrix(0);
  EXPECT_EQ(RkCtrl_GetSfxHead(m())->landing, 4);
  FRAME = 0;
}

TEST_F(RkMatrix, PartMatrixIsTheSlotsLocalThenTheObjectWithTheXScale) {
  alignas(16) static float source[4][4];  // game pointers reach it: low memory
  identity(source);
  source[3][1] = 2.0f;
  m()->part_model[4] = &g_parts[4].model;
  g_parts[4].model.scale[0] = -1.0f;  // a mirrored hand weapon
  ObjCMatSt& slot = m()->obj_mtx[4];
  identity(slot.local);
  slot.local[3][2] = 3.0f;
  slot.source = source;
  RkCtrl_UpdatePartsMatrix(m(), 4);
  EXPECT_EQ(g_parts[4].model.mtx[0][0], -1.0f);
  EXPECT_EQ(g_parts[4].model.pos[1], 2.0f);
  EXPECT_EQ(g_parts[4].model.pos[2], 3.0f);
}

TEST_F(RkMatrix, ExtensionFrameIsOrthonormal) {
  alignas(16) static float source[4][4];  // game pointers reach it: low memory
  identity(source);
  source[0][0] = 2.0f;  // a scaled, slanted X row
  source[0][1] = 0.5f;
  source[3][0] = 10.0f;
  g_mtx[3][2][0] = 0.3f;  // the body's forward axis, tilted
  g_mtx[3][2][1] = 0.4f;
  m()->part_model[2] = &g_parts[2].model;
  ObjCMatSt& slot = m()->obj_mtx[2];
  identity(slot.local);
  slot.local[3][1] = 1.0f;
  slot.source = source;
  RkCtrl_UpdateExtMatrix(m(), 2);
  const float(*r)[4] = g_parts[2].model.mtx;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      const float dot = r[a][0] * r[b][0] + r[a][1] * r[b][1] + r[a][2] * r[b][2];
      EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5) << a << b;
    }
  EXPECT_EQ(g_parts[2].model.pos[0], 10.0f);
  EXPECT_FLOAT_EQ(g_parts[2].model.pos[1], 1.0f);
}

// ---- joints ----
int g_proc_calls;
int step_proc(RkPlayerSt*, _rk_jointctrl* jc, void*) {
  ++g_proc_calls;
  if (g_proc_calls == 2) jc->step = 1;
  return 0;
}

TEST_F(RkMatrix, JointControlCountsFramesWhileItsStepStays) {
  _rk_jointctrl jc;
  std::memset(&jc, 0xAB, sizeof jc);
  rkjcon_Init(&jc);
  EXPECT_EQ(jc.frames, 0);
  rkjcon_JointControl(m(), &jc);  // no procedure: nothing
  g_proc_calls = 0;
  static int arg = 0;  // the control keeps a game pointer to it
  rkjcon_SetControl(&jc, &arg, step_proc);
  for (int f = 0; f < 3; ++f) rkjcon_JointControl(m(), &jc);
  EXPECT_EQ(g_proc_calls, 3);
  EXPECT_EQ(jc.frames, 2);  // the frame that changed the step is not counted
}

TEST_F(RkMatrix, PlayIsIdleUntilTheLastRecoilEnds) {
  alignas(16) static uint8_t entries[2][RKJCON_ENTRY_BYTES];
  std::memset(entries, 0, sizeof entries);
  const float speed = 1.0f;
  for (auto& e : entries) std::memcpy(e + 20, &speed, 4);
  entries[0][0] = 0;   // parent: root
  entries[0][1] = 16;  // aimed: body object 4
  entries[0][2] = 0xFF;
  entries[1][0] = 0;
  entries[1][1] = 17;  // body object 5
  entries[1][2] = 0xFF;
  RkJconListSt list{2, entries[0]};
  const float target[4] = {0, 0, 100, 1};
  for (int f = 0; f < 3; ++f) EXPECT_TRUE(rkjcon_Play(m(), target, &list));
  EXPECT_TRUE(rkjcon_Play(m(), target, nullptr));
  // Recoils on objects 4 (ends after 3 frames) and 5 (after 5).
  m()->react[4].duration = 3;
  m()->react[5].delay = 1;
  m()->react[5].duration = 4;
  std::vector<bool> idle;
  for (int f = 0; f < 6; ++f) idle.push_back(rkjcon_Play(m(), target, &list));
  EXPECT_EQ(idle, (std::vector<bool>{false, false, false, false, true, true}));
  EXPECT_EQ(m()->react[5].duration, 0);
}

TEST_F(RkMatrix, ResetReactionOnlyForBodyObjectsOfTheMask) {
  rig.objects[4].group_bits = 2;
  rig.objects[4].motion = 5;
  rig.objects[15].group_bits = 2;  // beyond the reactions
  rig.objects[15].motion = 3;
  m()->react[4].duration = 9;
  rkjcon_ResetReaction(m(), 2, 7);
  EXPECT_EQ(rig.objects[4].motion, 0xFF);
  EXPECT_EQ(rig.objects[4].stopped, 1);
  EXPECT_EQ(rig.objects[4].blend_length, 7);
  EXPECT_EQ(m()->react[4].duration, 0);
  EXPECT_EQ(m()->react[4].vec[0], 1.0f);
  EXPECT_EQ(rig.objects[15].motion, 3);
}

TEST_F(RkMatrix, JointDataIsRelocatedOnceAndDamagedDataNotInstalled) {
  alignas(16) static uint8_t block[64];
  std::memset(block, 0, sizeof block);
  const uint32_t count = 2, offs[2] = {40, 48};
  std::memcpy(block + 8, &count, 4);
  std::memcpy(block + 20, &offs[0], 4);
  std::memcpy(block + 28, &offs[1], 4);
  Map_JconData(block, sizeof block);
  EXPECT_EQ(JconFileHeadp, block);
  uint32_t p0;
  std::memcpy(&p0, block + 20, 4);
  EXPECT_EQ(p0, gaddr(block + 40));
  Map_JconData(block, sizeof block);
  uint32_t again;
  std::memcpy(&again, block + 20, 4);
  EXPECT_EQ(again, p0);
  // An offset beyond the block, or a table longer than it: one line, nothing installed.
  for (const uint32_t bad_count : {2u, 9u}) {
    alignas(16) static uint8_t bad[64];
    std::memset(bad, 0, sizeof bad);
    const uint32_t off = 400;
    std::memcpy(bad + 8, &bad_count, 4);
    std::memcpy(bad + 20, &offs[0], 4);
    std::memcpy(bad + 28, &off, 4);
    LogCapture log;
    Map_JconData(bad, sizeof bad);
    EXPECT_EQ(JconFileHeadp, nullptr);
    EXPECT_EQ(log.starting("rkjcon:").size(), 1u);
    uint32_t first;
    std::memcpy(&first, bad + 20, 4);
    EXPECT_EQ(first, 40u);  // left as it was
  }
}

}  // namespace
