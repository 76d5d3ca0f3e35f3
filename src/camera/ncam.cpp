/*
 * Runs a camera that watches one live mech at a time and cuts between two kinds of shot: from a
 * stage marker, or following the mech. After the initialisation, the per-frame routine picks the
 * mech, moves the eye and look-at point, and turns them into a camera record and the global
 * matrices. Shot kind, timers and marker index persist between frames in NeutralCamWork, while the
 * eye and look-at point persist in their own vectors.
 */
#include "src/camera/ncam.h"

#include <cmath>
#include <cstring>

#include "lib/m/ps2math.h"
#include "lib/tqmath/tqmath.h"
#include "lib/vu0/vu0.h"
#include "runtime/boot/hooks.h"
#include "src/camera/cam.h"
#include "src/collision/hitbox.h"
#include "src/collision/hitline.h"
#include "src/event/evmsg.h"
#include "src/gfx/model.h"
#include "src/lib/mathtbl.h"
#include "src/main/game_main.h"
#include "src/main/myinfo.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"
#include "src/sound/sndsys.h"
#include "src/stage/stage.h"

alignas(16) float NeutralCamVec[4];
// The position a marker shot's eye drifts back to, and the start of its wall test.
alignas(16) float NeutralCamVecBack[4];
alignas(16) float NeutralCamView[4];
alignas(16) float NeutralCamViewBack[4];
// Non-zero until the first computed frame, which jumps to the nearest marker and clears it.
int32_t NeutralCameraInitialized;
int32_t ReplayCameraMode;
int32_t NeutralCamWork[NCW_WORDS];

namespace {

// Compared with squared distances, so it reaches 100000 units.
constexpr float NEAREST_LIMIT = 10000000000.0f;
constexpr int CAMERA_CEILING = 0x15C;

void copy4(float* d, const float* s) { std::memcpy(d, s, 16); }

// The frame's random value: a table float times 100, saturated.
int frame_rand() { return vu0_ftoi(GiziRand[FRAME & 255] * 100.0f); }

// A non-negative remainder, so a negative table value still picks inside the list.
int rand_mod(int r, int n) {
  // The remainder takes the sign of r: -7 % 3 is -1, which becomes 2. n must be positive.
  const int m = r % n;
  return m < 0 ? m + n : m;
}

float sine(int step) { return Sintable[step & (SINTABLE_STEPS - 1)]; }

bool down(const RkPlayerSt* m) { return !m || m->dead || m->out_of_area; }

// The segment query from `from` towards `to`: a hit moves `to` there.
void wall_test(const float* from, float* to) {
  const float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  const float len = std::sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]);
  const float dir[4] = {vu0_fdiv(d[0], len), vu0_fdiv(d[1], len), vu0_fdiv(d[2], len), 0.0f};
  DF_CALC_NeutralLineQuery(from, dir, len, to);
}

// A wall in the sight line moves the camera to it; without one the camera stays.
void line_query(const float* start, const float* dir, float length, float* point) {
  DF_HIT_HitProc_Line(start, dir, length, point);
}

}  // namespace

// wall_test calls through this pointer without a null check. A replacement must write point only
// on a hit, since point already holds the wanted eye.
NcamLineQuery* DF_CALC_NeutralLineQuery = line_query;

void DF_CALC_InitNeutralCamera() {
  float mid[4];
  for (int a = 0; a < 3; ++a) mid[a] = (MyRK[0].pos[a] + MyRK[1].pos[a]) * 0.5f;
  mid[3] = 1.0f;
  copy4(NeutralCamVec, mid);
  copy4(NeutralCamVecBack, mid);
  copy4(NeutralCamView, mid);
  copy4(NeutralCamViewBack, mid);
  NeutralCameraInitialized = 1;
  // Zeroed timers make the first per-frame call pick a mech, and the second computed frame start a
  // new shot.
  std::memset(NeutralCamWork, 0, sizeof NeutralCamWork);
  NeutralCamWork[NCW_CAMID] = int32_t(MyI.viewCamera);
  CameraSt& c = CAM[NCAM_RECORD];
  c = CameraSt{};
  c.near_dist = 1.0f;
  c.screen_dist = 512.0f;
  c.applied_layer = 255;
  ReplayCameraMode = 0;
  NeutralCamWork[NCW_KIND] = NCAM_KIND_POINT;
}

void DF_CALC_SetNeutralCameraMode(int mode) { ReplayCameraMode = mode; }

// Without a camera marker the result is 0 and out is untouched, so callers must fill out
// beforehand. On equal distances the lowest index wins.
int DF_CALC_GetNearestNeutralCamera(const float* p, float* out) {
  int best = 0;
  float best_d = NEAREST_LIMIT;
  for (int i = 0; i < STG_MARKERS_NUM; ++i) {
    const StageMarkerSt* mk = STAGE_GetMakerPointer(i);
    if (!mk) break;
    if (mk->kind != MARKER_KIND_CAMERA) continue;
    const float dx = mk->pos[0] - p[0], dy = mk->pos[1] - p[1], dz = mk->pos[2] - p[2];
    const float d = (dx * dx + dy * dy) + dz * dz;
    if (d < best_d) {
      best_d = d;
      best = i;
      for (int a = 0; a < 3; ++a) out[a] = mk->pos[a];
    }
  }
  return best;
}

void DF_CALC_NeutralCameraProc(float out[4][4]) {
  int32_t* w = NeutralCamWork;
  // Once the watched mech is down, the view stays on it for at most about 60 more frames.
  if (down(RkCtrl_GetPlayer(w[NCW_MECH])) && w[NCW_CHANGE] > 60) w[NCW_CHANGE] = 60;
  if (w[NCW_CHANGE]-- <= 0) {
    DF_SND_SetDopplerDisable(2);
    w[NCW_PREV_MECH] = w[NCW_MECH];
    int live[RK_SLOTS];
    const int n = get_live_rk(live);
    const int r = frame_rand();
    // With no live mech the current one is kept, which also keeps rand_mod from dividing by zero.
    if (n > 0) w[NCW_MECH] = live[rand_mod(r, n)];
    // Gives 300 to 870 frames in steps of 30; r = 47 gives 7 * 30 + 300 = 510.
    w[NCW_CHANGE] = rand_mod(r, 20) * 30 + 300;
  }
  if (w[NCW_MECH] != w[NCW_PREV_MECH]) {
    w[NCW_PREV_MECH] = w[NCW_MECH];
    w[NCW_KIND] = NCAM_KIND_POINT;
  }
  DF_CALC_NeutralCamera2(out, w[NCW_MECH]);
}

void DF_CALC_NeutralCamera2(float out[4][4], int mech) {
  int32_t* w = NeutralCamWork;
  const RkPlayerSt* m = RkCtrl_GetPlayer(mech);
  // An absent mech leaves out and the camera unchanged.
  if (!m) return;
  const float* P = m->pos;
  const float F[3] = {ps2_sinf(m->rot[1]), 0.0f, ps2_cosf(m->rot[1])};

  if (NeutralCameraInitialized) {
    w[NCW_POINT] = DF_CALC_GetNearestNeutralCamera(P, NeutralCamVec);
    copy4(NeutralCamVecBack, NeutralCamVec);
    NeutralCameraInitialized = 0;
  } else {
    if (int32_t(MyI.viewCamera) != w[NCW_CAMID]) w[NCW_COUNTER] = w[NCW_LENGTH];
    if (w[NCW_COUNTER] < w[NCW_LENGTH]) {
      if (w[NCW_KIND] == NCAM_KIND_FOLLOW) {
        const float v[2] = {P[0] - NeutralCamVec[0], P[2] - NeutralCamVec[2]};
        const float l2 = v[0] * v[0] + v[1] * v[1];
        // The eye closes in by a share that grows with the squared horizontal distance and stops
        // growing at 40 units: 0.015 there, 0.00375 at 20.
        const float s = (l2 < 1600.0f ? l2 : 1600.0f) * 0.015f / 1600.0f;
        const float nx = NeutralCamVec[0] + v[0] * s, nz = NeutralCamVec[2] + v[1] * s;
        const float ex = P[0] - nx, ez = P[2] - nz;
        // The step is taken only if it leaves the eye more than 11 units from the mech
        // horizontally, so the camera does not run into it.
        if (ex * ex + ez * ez > 121.0f) {
          NeutralCamVec[0] = nx;
          NeutralCamVec[2] = nz;
          NeutralCamVec[1] += (P[1] - NeutralCamVec[1] - 16.0f) * s;
        }
        // The look-at point slides ahead of the mech along its facing, one unit per 40 frames.
        const float t = float(w[NCW_COUNTER]) / 40.0f;
        for (int a = 0; a < 3; ++a) NeutralCamView[a] = P[a] + F[a] * t;
        NeutralCamView[1] -= 10.0f;
        w[NCW_COUNTER] += 1;
      } else {
        // The drift is slow: an offset of 10 units is still about 8.6 after 100 frames.
        trace_fv(NeutralCamVec, NeutralCamVecBack, 0.0015f);
        copy4(NeutralCamView, P);
        NeutralCamView[1] -= 4.0f;
        // Counting by 2 towards a length of 200 makes a marker shot last about 100 frames, against
        // 240 for a follow shot.
        w[NCW_COUNTER] += 2;
      }
    }
    if (w[NCW_COUNTER] >= w[NCW_LENGTH]) {
      const int r = frame_rand();
      w[NCW_KIND] = ReplayCameraMode == 1 ? NCAM_KIND_POINT : r >= 70 ? NCAM_KIND_FOLLOW : NCAM_KIND_POINT;
      if (w[NCW_KIND] == NCAM_KIND_FOLLOW) {
        // Storing 255 makes the next marker shot see a changed index and place its eye afresh,
        // even at the marker used before.
        w[NCW_POINT] = 255;
        copy4(NeutralCamVecBack, P);
        NeutralCamVecBack[1] -= 10.0f;
        copy4(NeutralCamVec, NeutralCamVecBack);
        NeutralCamVec[0] += 30.0f * sine(FRAME);
        NeutralCamVec[2] += 30.0f * sine(FRAME + 1024);
        copy4(NeutralCamView, P);
        NeutralCamView[1] -= 10.0f;
        w[NCW_LENGTH] = 240;
        // The look-at point must be set first, because the test runs from it to the eye and pulls
        // the eye to a wall in between.
        wall_test(NeutralCamView, NeutralCamVec);
      } else {
        float at[4] = {0, 0, 0, 1};
        const int k = DF_CALC_GetNearestNeutralCamera(P, at);
        // If the nearest marker is unchanged, the eye keeps its drifted position instead of
        // jumping.
        if (k != w[NCW_POINT]) {
          copy4(NeutralCamVecBack, at);
          NeutralCamVec[0] = at[0] + 10.0f * sine(FRAME);
          NeutralCamVec[1] = at[1] + 10.0f * sine(FRAME + 512);
          NeutralCamVec[2] = at[2] + 10.0f * sine(FRAME + 1024);
          w[NCW_POINT] = k;
        }
        copy4(NeutralCamView, P);
        NeutralCamView[1] -= 4.0f;
        w[NCW_LENGTH] = 200;
        wall_test(NeutralCamVecBack, NeutralCamVec);
      }
      w[NCW_COUNTER] = 0;
    }
  }

  if (SysInfo) {
    float ceiling;
    std::memcpy(&ceiling, SysInfo + CAMERA_CEILING, sizeof ceiling);
    // This overrides the height chosen above and carries into the next frame: with a limit of 100
    // and the mech at y = 120, the eye goes to y = 85.
    if (ceiling < P[1]) NeutralCamVec[1] = ceiling - 15.0f;
  }
  CameraSt* c = &CAM[NCAM_RECORD];
  DF_CALC_ncamera(c, NeutralCamVec, NeutralCamView, out);
  if (!(c->flags & CAM_FLAG_NO_FLOOR)) {
    // The probe reads the eye that DF_CALC_ncamera has just stored, so it must come after that
    // call. If neither the probe nor the mech supplies a floor model, the old area stays.
    StModel* f = HitBoxLineDecideParent(c->eye, 1, nullptr);
    if (!f) f = MyRK[mech].floor_model.get();
    if (f) c->area = f->area;
  }
}

void DF_CALC_ncamera(CameraSt* cam, const float* eye, const float* target, float out[4][4]) {
  copy4(cam->eye, eye);
  copy4(cam->target, target);
  float d[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
  // Coinciding eye and target give no direction, so the camera looks along +z.
  if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f) d[2] = 1.0f;
  const float h = std::sqrt(d[0] * d[0] + d[2] * d[2]);
  cam->yaw = ps2_atan2f(vu0_fdiv(d[0], h), vu0_fdiv(d[2], h));
  // Steeper than 45 degrees the ratio leaves the arcsine's range: clamp, so the pitch is +-pi/2
  // and no NaN reaches the matrices.
  float s = vu0_fdiv(-d[1], h);
  s = s > 1.0f ? 1.0f : s < -1.0f ? -1.0f : s;
  cam->pitch = tqmath_AsinVU0(s);
  float r[4][4];
  sceVu0UnitMatrix(r);
  sceVu0RotMatrixY(r, r, -cam->yaw);
  sceVu0RotMatrixX(r, r, -cam->pitch);
  // Taken before the translation is written into r, so CAMERA_MATRIX2 holds rotation only.
  sceVu0InversMatrix(CAMERA_MATRIX2, r);
  float t[4];
  const float e[4] = {eye[0], eye[1], eye[2], 1.0f};
  sceVu0ApplyMatrix(t, r, e);
  // The translation is the negated rotated eye, so the eye maps to the view origin.
  for (int a = 0; a < 3; ++a) r[3][a] = -t[a];
  r[3][3] = 1.0f;
  std::memcpy(CAMERA_MATRIX1, r, sizeof r);
  float aspect = 0.8f, dist = cam->screen_dist;
  // The hook may change the local aspect and distance; the record's screen_dist is not altered.
  if (hook_view_screen) hook_view_screen(1, &aspect, &dist);
  // The near plane is the literal 1.0 here, so changing near_dist in the record has no effect on
  // this projection.
  sceVu0ViewScreenMatrix(VIEW_SCREEN_MATRIX, dist, aspect, 0.5f, 2048.0f, 2048.0f, 0.0f, 16777215.0f, 1.0f,
                         65536.0f);
  sceVu0MulMatrix(out, VIEW_SCREEN_MATRIX, CAMERA_MATRIX1);
}
