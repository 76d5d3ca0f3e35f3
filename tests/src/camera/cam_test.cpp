#include "src/camera/cam.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "runtime/boot/hooks.h"
#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/com/com.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/event/evmng.h"
#include "src/stage/stage.h"
#include "tests/support/hit_world.h"

using hitfix::HitWorld;
using mdlfix::Hmd;

namespace {

constexpr float PI = 3.14159274f;

// A flat stage: a floor of layer 3 at y = 50 far below the mechs, which float at y = 0.
class Cameras : public ::testing::Test {
 protected:
  void SetUp() override {
    CAM_Reset();
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
    g_sortie.ctrl = nullptr;
    ViewNum = 1;
    for (int s = 0; s < 4; ++s) {
      RkInst_Init(s);
      g_rk[s].eye_height = 2.0f;
      g_rk[s].height = 3.0f;
      g_rk[s].pos[3] = 1.0f;
    }
    Hmd h;
    hitfix::add_floor(h, -1000, -1000, 1000, 1000, 50.0f);
    hitfix::Place floor;
    floor.layer = 3;
    world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h), floor);
    world_.alloc_lists();
    DF_HIT_HitInit();
    HitSpcInit();
    HitBoxInit();
  }
  void TearDown() override {
    s_pHitBoxHead = nullptr;
    s_pHitBoxUpdateList = nullptr;
    hook_view_screen = nullptr;
    g_sortie.ctrl = nullptr;
    CAM_Reset();
  }
  static void calc(int n, int frames = 1) {
    for (int i = 0; i < frames; ++i) DF_CalculateCamera(n, WORLD_SCREEN_MATRIX, g_matWorldClip);
  }
  // A world point through a row-vector matrix, divided by its w.
  static void project(float out[3], const float m[4][4], const float p[3]) {
    const float v[4] = {p[0], p[1], p[2], 1.0f};
    float r[4];
    sceVu0ApplyMatrix(r, m, v);
    for (int a = 0; a < 3; ++a) out[a] = r[a] / r[3];
  }
  HitWorld world_;
};

TEST_F(Cameras, InitialValuesAndTheDistanceBySecondPad) {
  for (const int split : {0, 1}) {
    SCOPED_TRACE(split);
    s_sortie.split = uint8_t(split);
    g_rk[2].pos[0] = 5.0f;
    DF_CAM_InitAll();
    const CameraSt& c = CAM[2];
    EXPECT_EQ(c.distance, split ? 30.0f : 21.0f);
    EXPECT_EQ(c.mech, 2);
    EXPECT_EQ(CAM[4].mech, 0);
    EXPECT_EQ(CAM[5].mech, 0);
    EXPECT_EQ(c.flags, CAM_FLAG_INIT | CAM_FLAG_NO_DELAY);
    EXPECT_EQ(c.applied_layer, 0xFF);
    EXPECT_EQ(c.eye[0], 5.0f);
    EXPECT_EQ(c.eye[1], -3.0f);  // raised by the mech's height
    EXPECT_EQ(c.eye[3], 1.0f);
    EXPECT_EQ(c.screen_dist, 512.0f);
    EXPECT_EQ(c.target_smooth, 0.821f);
    // An initialised camera is kept unless forced.
    CAM[2].mode = 4;
    DF_InitCamera(2, 2, 0);
    EXPECT_EQ(CAM[2].mode, 4);
    DF_InitCamera(2, 2, 1);
    EXPECT_EQ(CAM[2].mode, 0);
  }
}

TEST_F(Cameras, BackViewJumpsFirstThenSmoothsToItsFixedPoint) {
  DF_CAM_InitAll();
  calc(0);  // the initial no-delay frame jumps
  const CameraSt& c = CAM[0];
  EXPECT_FALSE(c.flags & CAM_FLAG_NO_DELAY);
  EXPECT_NEAR(c.eye[0], 0.0f, 1e-4f);
  EXPECT_FLOAT_EQ(c.eye[1], -3.0f);  // eye height 2 and the height offset 1
  EXPECT_FLOAT_EQ(c.eye[2], 21.0f);
  EXPECT_FLOAT_EQ(c.target[1], -2.0f);
  EXPECT_EQ(c.frame, 1u);
  // The floor probe found the floor of layer 3.
  EXPECT_EQ(c.area, 3);
  EXPECT_NE(c.floor.get(), nullptr);

  // Moving the mech: the eye follows by a tenth per frame and converges; the target leads by 7.
  g_rk[0].pos[0] = 10.0f;
  calc(0);
  EXPECT_NEAR(c.eye[0], 1.0f, 1e-4f);
  calc(0, 300);
  EXPECT_NEAR(c.eye[0], 10.0f, 1e-3f);
  EXPECT_NEAR(c.eye[2], 21.0f, 1e-3f);
  EXPECT_NEAR(c.target[2], -7.0f, 1e-3f);
  // Two split views: 30 behind.
  ViewNum = 2;
  calc(0, 400);
  EXPECT_NEAR(c.eye[2], 30.0f, 1e-3f);
  EXPECT_EQ(c.distance, 30.0f);

  // No delay: one frame reaches the new place.
  g_rk[0].pos[0] = -40.0f;
  DFcam_SetNoDelay(0);
  calc(0);
  EXPECT_NEAR(c.eye[0], -40.0f, 1e-3f);
  // The hold bit keeps eye and target.
  CAM[0].hold = 1;
  g_rk[0].pos[0] = 0.0f;
  calc(0, 3);
  EXPECT_NEAR(c.eye[0], -40.0f, 1e-3f);
}

TEST_F(Cameras, FreezeByteHoldsCamerasAndMatrices) {
  DF_CAM_InitAll();
  calc(0);
  s_sortie.ctrl.halt = 1;
  g_sortie.ctrl = &s_sortie.ctrl;
  g_rk[0].pos[0] = 50.0f;
  CameraSt before = CAM[0];
  float m1[4][4], ws[4][4], vs[4][4];
  std::memcpy(m1, CAMERA_MATRIX1, sizeof m1);
  std::memcpy(ws, WORLD_SCREEN_MATRIX, sizeof ws);
  std::memcpy(vs, VIEW_SCREEN_MATRIX, sizeof vs);
  calc(0, 5);
  EXPECT_EQ(std::memcmp(&before, &CAM[0], sizeof before), 0);
  EXPECT_EQ(std::memcmp(m1, CAMERA_MATRIX1, sizeof m1), 0);
  EXPECT_EQ(std::memcmp(ws, WORLD_SCREEN_MATRIX, sizeof ws), 0);
  EXPECT_EQ(std::memcmp(vs, VIEW_SCREEN_MATRIX, sizeof vs), 0);
  s_sortie.ctrl.halt = 0;
  calc(0);
  EXPECT_GT(CAM[0].eye[0], 1.0f);
}

TEST_F(Cameras, MatricesInverseYawOnlyAndProjection) {
  DF_CAM_InitAll();
  g_rk[0].rot[1] = 0.7f;
  g_rk[0].view_angle[0] = 0.3f;
  calc(0);
  // CAMERA_MATRIX2 undoes CAMERA_MATRIX1's turn and moves nothing, wherever the eye is.
  ASSERT_GT(std::fabs(CAM[0].eye[0]) + std::fabs(CAM[0].eye[1]) + std::fabs(CAM[0].eye[2]), 1.0f);
  float turn[4][4], id[4][4];
  std::memcpy(turn, CAMERA_MATRIX1, sizeof turn);
  turn[3][0] = turn[3][1] = turn[3][2] = 0.0f;
  sceVu0MulMatrix(id, CAMERA_MATRIX2, turn);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(id[i][j], i == j ? 1.0f : 0.0f, 1e-4f) << i << j;
  // So a camera-facing square placed at a point through it is centred on that point's screen
  // position, and faces the camera (its side along x stays level on screen).
  const float at[3] = {2.0f, -4.8f, -15.0f};
  float face[4][4];
  std::memcpy(face, CAMERA_MATRIX2, sizeof face);
  for (int a = 0; a < 3; ++a) face[3][a] += at[a];
  float local_screen[4][4];
  sceVu0MulMatrix(local_screen, WORLD_SCREEN_MATRIX, face);
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  float centre[3], point[3];
  project(centre, local_screen, origin);
  project(point, WORLD_SCREEN_MATRIX, at);
  EXPECT_NEAR(centre[0], point[0], 1e-2f);
  EXPECT_NEAR(centre[1], point[1], 1e-2f);
  const float left[3] = {-1.0f, 0.0f, 0.0f}, right[3] = {1.0f, 0.0f, 0.0f};
  float lft[3], rgt[3];
  project(lft, local_screen, left);
  project(rgt, local_screen, right);
  EXPECT_NEAR(lft[1], rgt[1], 1e-2f);
  EXPECT_LT(lft[0], rgt[0]);
  // CAMERA_MATRIX3 turns about y only, by the camera's yaw.
  EXPECT_EQ(CAMERA_MATRIX3[1][0], 0.0f);
  EXPECT_EQ(CAMERA_MATRIX3[1][1], 1.0f);
  EXPECT_EQ(CAMERA_MATRIX3[0][1], 0.0f);
  EXPECT_EQ(CAMERA_MATRIX3[2][1], 0.0f);
  EXPECT_NEAR(CAMERA_MATRIX3[2][0], std::sin(CAM[0].yaw), 1e-5f);
  EXPECT_NEAR(CAMERA_MATRIX3[2][2], std::cos(CAM[0].yaw), 1e-5f);
  // The target lies at the centre of the screen; world to screen is CAMERA_MATRIX1 then
  // VIEW_SCREEN_MATRIX, and the clip path lands on the same screen point.
  float s[3], s2[3], clip[3];
  project(s, WORLD_SCREEN_MATRIX, CAM[0].target);
  EXPECT_NEAR(s[0], 2048.0f, 1e-2f);
  EXPECT_NEAR(s[1], 2048.0f, 1e-2f);
  float ws[4][4];
  std::memcpy(ws, WORLD_SCREEN_MATRIX, sizeof ws);
  CAM_UpdateWorldScreenMatrix();
  EXPECT_EQ(std::memcmp(ws, WORLD_SCREEN_MATRIX, sizeof ws), 0);
  const float p[3] = {3.0f, -4.0f, -20.0f};
  project(s, WORLD_SCREEN_MATRIX, p);
  project(clip, g_matWorldClip, p);
  const float c4[4] = {clip[0], clip[1], clip[2], 1.0f};
  float r[4];
  sceVu0ApplyMatrix(r, g_matClipScreen, c4);
  for (int a = 0; a < 2; ++a) s2[a] = r[a] / r[3];
  EXPECT_NEAR(s2[0], s[0], 1e-2f);
  EXPECT_NEAR(s2[1], s[1], 1e-2f);
}

TEST_F(Cameras, ProjectionDepthFovyAndTheViewScreenHook) {
  CameraSt c{};
  c.near_dist = 1.0f;
  c.screen_dist = 512.0f;
  CAM_UpdateViewScreenMatrix(&c);
  float s[3];
  const float near[3] = {0, 0, 1.0f}, far[3] = {0, 0, 65536.0f}, side[3] = {10.0f, 10.0f, 100.0f};
  project(s, VIEW_SCREEN_MATRIX, near);
  EXPECT_NEAR(s[2], 16777215.0f, 4.0f);
  project(s, VIEW_SCREEN_MATRIX, far);
  EXPECT_NEAR(s[2], 0.0f, 4.0f);
  project(s, VIEW_SCREEN_MATRIX, side);
  EXPECT_NEAR(s[0], 2048.0f + 0.8f * 512.0f * 0.1f, 1e-2f);
  EXPECT_NEAR(s[1], 2048.0f + 0.5f * 512.0f * 0.1f, 1e-2f);
  // A hook may change aspect and distance.
  hook_view_screen = [](int mode, float* aspect, float* d) {
    EXPECT_EQ(mode, 0);
    *aspect = 1.0f;
    *d = 256.0f;
  };
  CAM_UpdateViewScreenMatrix(&c);
  project(s, VIEW_SCREEN_MATRIX, side);
  EXPECT_NEAR(s[0], 2048.0f + 25.6f, 1e-2f);
  EXPECT_NEAR(s[1], 2048.0f + 12.8f, 1e-2f);
  EXPECT_EQ(g_matClipScreen[0][0], 2047.0f);
  EXPECT_EQ(c.screen_dist, 512.0f);  // the record keeps its own distance
  // Field of view: 90 degrees gives 256; 0 the largest float.
  CAM_SetFovy(&c, 90.0f);
  EXPECT_NEAR(c.screen_dist, 256.0f, 1e-3f);
  CAM_SetFovy(&c, 0.0f);
  EXPECT_EQ(c.screen_dist, FLT_MAX);
  Cam_SetScreenZ(1, 300.0f);
  EXPECT_EQ(CAM[1].screen_dist, 300.0f);
}

TEST_F(Cameras, WorldViewMatrixSetsEyeAnglesAndNeverAFaultyPitch) {
  float m[4][4];
  sceVu0UnitMatrix(m);
  sceVu0RotMatrixY(m, m, 0.5f);
  m[3][0] = 4.0f, m[3][1] = -6.0f, m[3][2] = 8.0f;
  CameraSt& c = CAM[0];
  CAM_SetWorldViewMatrix(&c, m);
  EXPECT_EQ(c.eye[0], 4.0f);
  EXPECT_NEAR(c.yaw, 0.5f, 1e-5f);
  EXPECT_NEAR(c.pitch, 0.0f, 1e-6f);
  EXPECT_EQ(c.dir[3], 8.0f);
  EXPECT_NEAR(c.target[2], 8.0f + std::cos(0.5f), 1e-5f);
  float id[4][4];
  sceVu0MulMatrix(id, CAMERA_MATRIX1, m);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(id[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
  // CAMERA_MATRIX2 is the inverse of the turn by the angles found.
  EXPECT_NEAR(CAMERA_MATRIX2[2][0], -std::sin(0.5f), 1e-5f);
  EXPECT_NEAR(CAMERA_MATRIX3[2][0], -std::sin(0.5f), 1e-5f);
  float sprite[4][4];
  CAM_CalcYSpriteMatrix(sprite, CAMERA_MATRIX2);
  EXPECT_EQ(std::memcmp(sprite, CAMERA_MATRIX3, sizeof sprite), 0);
  // A third column longer than 1 pointing up: the pitch stops at a quarter turn.
  m[2][0] = 0.0f, m[2][1] = -2.0f, m[2][2] = 0.0f;
  CAM_SetWorldViewMatrix(&c, m);
  EXPECT_FALSE(std::isnan(c.pitch));
  EXPECT_NEAR(c.pitch, PI / 2, 1e-5f);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_FALSE(std::isnan(CAMERA_MATRIX2[i][j]));
  float v[4] = {10.0f, 20.0f, 30.0f, 1.0f};
  const float t[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  trace_fv(v, t, 0.25f);
  EXPECT_EQ(v[0], 7.5f);
  EXPECT_EQ(v[2], 22.5f);
  EXPECT_EQ(v[3], 1.0f);
}

TEST_F(Cameras, ModeChangesAndTheMechsOwnPieces) {
  DF_CAM_InitAll();
  DFcam_SetViewMode(0, 1);
  DFcam_SetViewMode(0, 2);
  EXPECT_EQ(CAM[0].prev_mode, 1);
  DFcam_SetViewMode(0, -1);
  EXPECT_EQ(CAM[0].mode, 1);
  DFcam_SetViewMode(0, -1);  // only the mode before the last change
  EXPECT_EQ(CAM[0].mode, 1);
  DFcam_SetViewMode(0, 0);
  DFcam_SetViewMode(0, 0);  // the same mode again keeps the previous one
  EXPECT_EQ(CAM[0].prev_mode, 1);
  // Cockpit view hides the mech's own pieces in its view; other modes show them.
  alignas(16) static StModel body;
  alignas(16) static ObjectSt objects[8];
  body = StModel{};
  body.objects = objects;
  body.obj_num = 8;
  g_rk[0].body = &body;
  ViewCamID[0] = 0;
  DFcam_SetViewMode(0, 1);
  EXPECT_EQ(objects[3].draw_mask, 1);
  DFcam_SetViewMode(0, 7);  // the pause's hold leaves them
  EXPECT_EQ(objects[3].draw_mask, 1);
  DFcam_SetViewMode(0, 0);
  EXPECT_EQ(objects[3].draw_mask, 0);
  g_rk[0].body = nullptr;
}

TEST_F(Cameras, CockpitAndFreePitchLimits) {
  DF_CAM_InitAll();
  // The cockpit eye is the head object's (object 4) world position.
  alignas(16) static StModel body;
  alignas(16) static ObjectSt objects[5];
  alignas(16) static float head[4][4];
  body = StModel{};
  body.objects = objects;
  body.obj_num = 5;
  sceVu0UnitMatrix(head);
  head[3][0] = 1.0f, head[3][1] = -7.0f, head[3][2] = 3.0f;
  objects[4].mtx = &head;
  g_rk[0].body = &body;
  DFcam_SetViewMode(0, 1);
  for (const float pitch : {2.0f, -2.0f, 0.5f}) {
    SCOPED_TRACE(pitch);
    g_rk[0].view_angle[0] = pitch;
    calc(0);
    const float want = std::fabs(pitch) > PI / 3 ? std::copysign(PI / 3, pitch) : pitch;
    EXPECT_NEAR(CAM[0].pitch, want, 1e-4f);
    EXPECT_EQ(CAM[0].eye[1], -7.0f);
  }
  g_rk[0].body = nullptr;
  // The free camera on the second pad: L2 raises, R2 lowers, both level; a quarter turn at most.
  DFcam_SetViewMode(0, 4);
  RkUidevSt* pad = RkCtrl_GetUidev(&g_rk[1]);
  pad->cur.held = 0x0100;
  calc(0, 200);
  EXPECT_NEAR(CAM[0].pitch, PI / 2, 1e-3f);
  EXPECT_LE(CAM[0].pitch, PI / 2 + 1e-6f);
  pad->cur.held = 0x0200;
  calc(0, 400);
  EXPECT_NEAR(CAM[0].pitch, -PI / 2, 1e-3f);
  pad->cur.held = 0x0300;
  calc(0);
  EXPECT_NEAR(CAM[0].pitch, 0.0f, 1e-5f);
  // Up moves along the heading; circle stops the floor probe.
  const float z0 = CAM[0].eye[2];
  pad->cur.held = 0x0010 | 0x2000;
  calc(0, 2);
  EXPECT_NEAR(CAM[0].eye[2] - z0, std::cos(CAM[0].yaw) * 0.5f, 1e-4f);
  EXPECT_TRUE(CAM[0].flags & CAM_FLAG_NO_FLOOR);
}

TEST_F(Cameras, EnemyViewWithoutTargetAndFirstCalculationInitialises) {
  DF_CAM_InitAll();
  g_rk[0].pos[0] = 9.0f;
  calc(0);
  DFcam_SetViewMode(0, 2);
  calc(0);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(CAM[0].eye[a], 0.0f);
    EXPECT_EQ(CAM[0].target[a], 0.0f);
  }
  // With a target enemy: behind it by its radius and the camera's distance.
  alignas(16) static StModel model;
  model = StModel{};
  model.pos[2] = 100.0f;
  model.height = 4.0f;
  model.radius = 9.0f;
  // The view follows the record's heading and pitch, not the model's angles.
  model.rot[0] = 0.7f, model.rot[1] = 1.0f;
  alignas(16) static EnemySt enemy;
  enemy = EnemySt{};
  enemy.model = &model;
  CAM[0].enemy = &enemy;
  DFcam_SetNoDelay(0);
  calc(0);
  EXPECT_FLOAT_EQ(CAM[0].target[1], -4.0f);
  EXPECT_NEAR(CAM[0].eye[2], 100.0f - 30.0f, 1e-3f);
  CAM[0].enemy = nullptr;

  // Camera 3 was never initialised: its first calculation does it, above mech 3.
  CAM[3] = CameraSt{};
  g_rk[3].pos[2] = 5.0f;
  calc(3);
  EXPECT_TRUE(CAM[3].flags & CAM_FLAG_INIT);
  EXPECT_EQ(CAM[3].mech, 3);
  EXPECT_EQ(CAM[3].frame, 1u);
  EXPECT_EQ(CAM[3].distance, 21.0f);
  EXPECT_NEAR(CAM[3].target[2], 5.0f, 1e-4f);
}

// The event camera reads camera 0's mode word and vectors.
TEST_F(Cameras, EventCameraEyeAndTargetParts) {
  DF_CAM_InitAll();
  DFcam_SetViewMode(1, 5);
  CameraSt& c0 = CAM[0];
  const float eye[4] = {1, 2, 3, 1}, target[4] = {1, 2, 13, 1}, point[4] = {-5, 2, 3, 1};
  std::memcpy(c0.ev_eye, eye, 16);
  std::memcpy(c0.ev_target, target, 16);
  std::memcpy(c0.ev_point, point, 16);
  c0.ev_mode = 0x001 | 0x200;  // eye and target from the event vectors, then the fixed target once
  calc(1);
  EXPECT_EQ(CAM[1].eye[2], 3.0f);
  EXPECT_EQ(CAM[1].target[0], -5.0f);
  EXPECT_EQ(c0.ev_mode, 0x001);
  // The target part always has the last word: without one, a unit along the view (now -x).
  calc(1);
  EXPECT_NEAR(CAM[1].target[0], 0.0f, 1e-4f);
  EXPECT_NEAR(CAM[1].target[2], 3.0f, 1e-4f);
  // Eye steps while the eye counter runs.
  c0.ev_mode = 0x002;
  CAM[1].eye_count = 2;
  calc(1, 4);
  EXPECT_EQ(CAM[1].eye[0], 3.0f);
  EXPECT_EQ(CAM[1].eye[2], 9.0f);
  EXPECT_EQ(CAM[1].eye_count, 0);
  EXPECT_NEAR(CAM[1].target[0], 2.0f, 1e-4f);
  // A followed model with easing moves the eye a hundredth of the way per frame.
  alignas(16) static StModel mech;
  mech = StModel{};
  mech.pos[2] = 109.0f;
  g_rk[0].body = &mech;
  STAGE_ModelNum[MODEL_KIND_MECH] = 1;
  s_EventID[3] = MODEL_KIND_MECH;  // mech 0
  c0.ev_mode = 0x004;
  CAM[1].eye_model = 3;
  CAM[1].follow_smooth = 1;
  calc(1);
  EXPECT_NEAR(CAM[1].eye[2], 9.0f + 100.0f * 0.00999999f, 1e-4f);
  CAM[1].follow_smooth = 0;
  calc(1);
  EXPECT_EQ(CAM[1].eye[2], 109.0f);
  STAGE_ModelNum[MODEL_KIND_MECH] = 0;
  g_rk[0].body = nullptr;
}

TEST_F(Cameras, OutOfRangeCamerasAndModes) {
  DF_CAM_InitAll();
  calc(0);
  CameraSt before[CAM_RECORDS];
  std::memcpy(static_cast<void*>(before), CAM, sizeof before);
  float ws[4][4];
  std::memcpy(ws, WORLD_SCREEN_MATRIX, sizeof ws);
  for (const int n : {-1, 6, 100}) {
    SCOPED_TRACE(n);
    DF_InitCamera(n, 0, 1);
    DFcam_SetViewMode(n, 1);
    DFcam_SetNoDelay(n);
    Cam_SetScreenZ(n, 1.0f);
    calc(n);
    EXPECT_EQ(DFcam_GetCamera(n), nullptr);
    float pos[3], yaw;
    EXPECT_EQ(CAM_GetSoundPose(n, pos, &yaw), -1);
  }
  EXPECT_EQ(std::memcmp(static_cast<void*>(before), CAM, sizeof before), 0);
  EXPECT_EQ(std::memcmp(ws, WORLD_SCREEN_MATRIX, sizeof ws), 0);
  // A mode above 7 holds the camera like mode 3.
  DFcam_SetViewMode(0, 9);
  g_rk[0].pos[0] = 30.0f;
  calc(0, 3);
  EXPECT_NEAR(CAM[0].eye[0], before[0].eye[0], 1e-6f);
  EXPECT_EQ(CAM[0].frame, before[0].frame + 3);
  // The sound layer hears from the eye with the camera's yaw.
  float pos[3], yaw;
  EXPECT_EQ(CAM_GetSoundPose(0, pos, &yaw), 0);
  EXPECT_EQ(pos[2], CAM[0].eye[2]);
  EXPECT_EQ(yaw, CAM[0].yaw);
}

}  // namespace
