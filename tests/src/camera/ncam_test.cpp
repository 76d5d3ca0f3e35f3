#include "src/camera/ncam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "src/camera/cam.h"
#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/gfx/model.h"
#include "src/lib/mathtbl.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"
#include "src/sound/sndmanage.h"
#include "src/stage/stage.h"
#include "tests/support/hit_world.h"

namespace {

alignas(16) uint8_t g_array[STG_MARKERS + STG_MARKERS_NUM * sizeof(StageMarkerSt)];
int g_queries;
float g_query_start[4];

void count_query(const float* start, const float*, float, float*) {
  ++g_queries;
  std::memcpy(g_query_start, start, 16);
}

// Two mechs on a floor far below, camera points (marker kind 1) placed by the test.
class NeutralCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    CAM_Reset();
    MyI = StMyInfo{};
    s_sortie = StSortie{};
    g_sortie.ctrl = nullptr;
    ViewNum = 1;
    NowPlayerNum = 2;
    FRAME = 0;
    std::memset(g_array, 0, sizeof g_array);
    Array = reinterpret_cast<uint16_t*>(g_array);
    SysInfo = nullptr;
    for (int s = 0; s < 4; ++s) {
      RkInst_Init(s);
      g_rk[s].pos[3] = 1.0f;
      MyRK[s].pos[3] = 1.0f;
    }
    set_mech(0, 0, 0, 0);
    set_mech(1, 100, 0, 0);
    for (float& g : GiziRand) g = 0.5f;  // r = 50: camera-point shots
    mdlfix::Hmd h;
    hitfix::add_floor(h, -1000, -1000, 1000, 1000, 50.0f);
    world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h), hitfix::Place{});
    world_.alloc_lists();
    DF_HIT_HitInit();
    HitSpcInit();
    HitBoxInit();
    g_queries = 0;
    DF_CALC_NeutralLineQuery = count_query;
    DF_CALC_InitNeutralCamera();
  }
  void TearDown() override {
    DF_CALC_NeutralLineQuery = saved_;
    s_pHitBoxHead = nullptr;
    s_pHitBoxUpdateList = nullptr;
    Array = nullptr;
    CAM_Reset();
  }
  static void set_mech(int n, float x, float y, float z) {
    const float p[4] = {x, y, z, 1.0f};
    std::memcpy(g_rk[n].pos, p, 16);
    std::memcpy(MyRK[n].pos, p, 16);
  }
  static void marker(int i, uint8_t kind, float x, float y, float z) {
    auto* m = reinterpret_cast<StageMarkerSt*>(g_array + STG_MARKERS) + i;
    m->kind = kind;
    m->pos[0] = x;
    m->pos[1] = y;
    m->pos[2] = z;
    m->pos[3] = 1.0f;
  }
  static void frames(int n) {
    float out[4][4];
    for (int i = 0; i < n; ++i, ++FRAME) DF_CALC_NeutralCameraProc(out);
  }
  NcamLineQuery* saved_ = DF_CALC_NeutralLineQuery;
  hitfix::HitWorld world_;
};

TEST_F(NeutralCamera, FirstFrameTakesTheNearestPointAndTheSecondReachesTheLineQuery) {
  marker(0, 2, 1, 0, 0);       // not a camera point
  marker(3, 1, 30, -5, 0);     // nearest, first of two equals
  marker(5, 1, -30, -5, 0);
  marker(7, 1, 500, 0, 0);
  EXPECT_FLOAT_EQ(NeutralCamVec[0], 50.0f);  // midpoint of the two mechs
  EXPECT_EQ(CAM[NCAM_RECORD].screen_dist, 512.0f);
  EXPECT_EQ(CAM[NCAM_RECORD].applied_layer, 255);
  frames(1);
  EXPECT_EQ(NeutralCamWork[NCW_POINT], 3);
  EXPECT_FLOAT_EQ(NeutralCamVec[0], 30.0f);
  EXPECT_FLOAT_EQ(NeutralCamVecBack[1], -5.0f);
  EXPECT_EQ(NeutralCameraInitialized, 0);
  EXPECT_EQ(g_queries, 0);
  EXPECT_EQ(CAM[NCAM_RECORD].eye[0], 30.0f);

  // The second frame starts a shot at the same point: nothing lies between, the camera stays.
  DF_CALC_NeutralLineQuery = saved_;
  frames(1);
  EXPECT_EQ(NeutralCamWork[NCW_LENGTH], 200);
  EXPECT_EQ(NeutralCamVec[0], 30.0f);
  EXPECT_EQ(NeutralCamVec[1], -5.0f);
}

// Follow shots over 600 frames with the collision world's line query: a wall between the view
// and the new camera position moves the camera to the wall, and without walls it stays where
// the shot put it.
TEST_F(NeutralCamera, FollowShotsMeetTheWallsBetweenViewAndCamera) {
  // The boot fills the sine table from the disc; the circle of the shots needs it here.
  for (int i = 0; i < SINTABLE_SIZE; ++i) Sintable[i] = static_cast<float>(std::sin(i * 2.0 * M_PI / SINTABLE_STEPS));
  for (bool walled : {false, true}) {
    SCOPED_TRACE(walled);
    if (walled) {  // a pen 15 units each way around mech 0; the shots' camera lies 30 away
      mdlfix::Hmd pen;
      hitfix::add_wall(pen, -15, -15, 15, -15, -40, 0);
      hitfix::add_wall(pen, 15, -15, 15, 15, -40, 0);
      hitfix::add_wall(pen, 15, 15, -15, 15, -40, 0);
      hitfix::add_wall(pen, -15, 15, -15, -15, -40, 0);
      world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(pen));
      world_.alloc_lists();
      DF_HIT_HitInit();
      HitSpcInit();
      HitBoxInit();
    }
    for (float& g : GiziRand) g = 0.8f;  // r = 80: follow shots, and mech 0 stays followed
    DF_CALC_NeutralLineQuery = saved_;
    FRAME = 0;
    DF_CALC_InitNeutralCamera();
    int shots = 0;
    for (int f = 0; f < 600; ++f) {
      frames(1);
      ASSERT_EQ(NeutralCamWork[NCW_MECH], 0);
      const float dx = NeutralCamVec[0], dz = NeutralCamVec[2];
      const float reach = std::fmax(std::fabs(dx), std::fabs(dz));
      if (NeutralCamWork[NCW_COUNTER] == 0 && f > 0) {
        ++shots;
        ASSERT_EQ(NeutralCamWork[NCW_KIND], NCAM_KIND_FOLLOW);
        EXPECT_FLOAT_EQ(NeutralCamVec[1], -10.0f);
        if (walled) {
          EXPECT_NEAR(reach, 15.0f, 1e-3f) << "frame " << f;  // on the pen's wall
        } else {
          const float s = Sintable[(FRAME - 1) & (SINTABLE_STEPS - 1)];
          const float c = Sintable[(FRAME - 1 + 1024) & (SINTABLE_STEPS - 1)];
          EXPECT_EQ(dx, 30.0f * s) << "frame " << f;  // where the shot put it
          EXPECT_EQ(dz, 30.0f * c) << "frame " << f;
        }
      }
      if (walled && f > 0) {
        EXPECT_LE(reach, 15.0f + 1e-3f) << "frame " << f;  // never out of the pen
      }
    }
    EXPECT_EQ(shots, 3);
  }
  std::memset(Sintable, 0, sizeof Sintable);
}

// Shot lengths: a camera-point shot counts two per frame over 200, a follow shot one over 240.
TEST_F(NeutralCamera, ShotsLastHundredOrTwoHundredFortyFrames) {
  marker(0, 1, 0, -20, 40);
  struct Case {
    float gizi;
    int kind, length, frames;
  } cases[] = {{0.5f, NCAM_KIND_POINT, 200, 100}, {0.8f, NCAM_KIND_FOLLOW, 240, 240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    for (float& g : GiziRand) g = c.gizi;
    DF_CALC_InitNeutralCamera();
    g_queries = 0;
    frames(2);  // placement, then the first shot
    ASSERT_EQ(g_queries, 1);
    EXPECT_EQ(NeutralCamWork[NCW_KIND], c.kind);
    EXPECT_EQ(NeutralCamWork[NCW_LENGTH], c.length);
    int n = 0;
    while (g_queries == 1 && n < 1000) {
      frames(1);
      ++n;
    }
    EXPECT_EQ(n, c.frames);
  }
}

TEST_F(NeutralCamera, ReplayModeGivesOnlyCameraPointShots) {
  marker(0, 1, 0, -20, 40);
  for (float& g : GiziRand) g = 0.9f;  // r = 90 would pick follow shots
  DF_CALC_SetNeutralCameraMode(1);
  frames(1);
  for (int shot = 0; shot < 4; ++shot) {
    NeutralCamWork[NCW_COUNTER] = NeutralCamWork[NCW_LENGTH];
    frames(1);
    EXPECT_EQ(NeutralCamWork[NCW_KIND], NCAM_KIND_POINT);
    EXPECT_EQ(NeutralCamWork[NCW_LENGTH], 200);
  }
}

TEST_F(NeutralCamera, SameNearestPointKeepsTheCameraAndRenewsTheShot) {
  marker(2, 1, 0, -20, 40);
  frames(1);
  ASSERT_EQ(NeutralCamWork[NCW_POINT], 2);
  const float kept[4] = {7, -8, 9, 1};
  std::memcpy(NeutralCamVec, kept, 16);
  set_mech(0, 3, -1, 4);
  NeutralCamWork[NCW_LENGTH] = 50;
  NeutralCamWork[NCW_COUNTER] = 50;
  frames(1);
  EXPECT_EQ(0, std::memcmp(NeutralCamVec, kept, 12));
  EXPECT_FLOAT_EQ(NeutralCamView[0], 3.0f);
  EXPECT_FLOAT_EQ(NeutralCamView[1], -5.0f);
  EXPECT_FLOAT_EQ(NeutralCamView[2], 4.0f);
  EXPECT_EQ(NeutralCamWork[NCW_LENGTH], 200);
  EXPECT_EQ(NeutralCamWork[NCW_COUNTER], 0);
  EXPECT_EQ(g_queries, 1);
  // The other point: the camera jumps beside it.
  marker(1, 1, 0, 0, 0);
  NeutralCamWork[NCW_COUNTER] = 200;
  frames(1);
  EXPECT_EQ(NeutralCamWork[NCW_POINT], 1);
  EXPECT_NEAR(NeutralCamVec[0], 0.0f, 10.01f);
  EXPECT_NE(0, std::memcmp(NeutralCamVec, kept, 12));
}

TEST_F(NeutralCamera, FollowedMechGoingDownSwitchesWithinSixtyFrames) {
  marker(0, 1, 0, -20, 40);
  frames(1);
  NeutralCamWork[NCW_MECH] = NeutralCamWork[NCW_PREV_MECH] = 0;
  NeutralCamWork[NCW_CHANGE] = 800;
  NeutralCamWork[NCW_LENGTH] = 100000;  // one long shot
  frames(10);
  EXPECT_EQ(NeutralCamWork[NCW_MECH], 0);
  g_sound_manage_data.doppler_off = 0;
  g_rk[0].dead = 1;
  int n = 0;
  while (NeutralCamWork[NCW_MECH] == 0 && n < 200) {
    frames(1);
    ++n;
  }
  EXPECT_EQ(NeutralCamWork[NCW_MECH], 1);
  EXPECT_LE(n, 61);
  EXPECT_GE(n, 60);
  EXPECT_EQ(g_sound_manage_data.doppler_off, 2);
  EXPECT_EQ(NeutralCamWork[NCW_PREV_MECH], 1);
  EXPECT_EQ(NeutralCamWork[NCW_KIND], NCAM_KIND_POINT);
  // r = 50: the next change in (50 mod 20) x 30 + 300 frames.
  EXPECT_EQ(NeutralCamWork[NCW_CHANGE], 600);
}

// Steeper than 45 degrees the arcsine's argument is clamped: the pitch is +-pi/2 and the
// matrices stay finite.
TEST_F(NeutralCamera, SteepSightClampsThePitch) {
  const float eye[4] = {0, 0, 0, 1};
  struct Case {
    float target[4];
    float pitch;
  } cases[] = {{{1, -10, 0, 1}, 1.57079637f}, {{0, 10, 1, 1}, -1.57079637f}, {{0, -5, 0, 1}, 1.57079637f},
               {{0, 0, 0, 1}, 0.0f}};
  for (const Case& c : cases) {
    float out[4][4];
    DF_CALC_ncamera(&CAM[NCAM_RECORD], eye, c.target, out);
    EXPECT_NEAR(CAM[NCAM_RECORD].pitch, c.pitch, 1e-5f);
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(std::isfinite(out[r][k]));
        EXPECT_TRUE(std::isfinite(CAMERA_MATRIX1[r][k]));
      }
  }
}

}  // namespace
