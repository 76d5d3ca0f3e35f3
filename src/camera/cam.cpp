/*
 * Keeps the camera records and turns the selected one into the frame's view matrices.
 * DF_CalculateCamera runs the procedure of the camera's mode, which proposes an eye and a target
 * from the mech, an enemy, the pad or event data. It then derives direction, yaw and pitch from
 * these two points and builds the shared matrices and the caller's two outputs. The procedures
 * ease from the eye and target stored in the record, so these must hold the previous frame's
 * values until the procedure returns. The matrices are globals, so they describe the camera
 * calculated last.
 */
#include "src/camera/cam.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "lib/m/ps2math.h"
#include "lib/tqmath/tqmath.h"
#include "lib/vu0/vu0.h"
#include "runtime/boot/hooks.h"
#include "src/camera/camcoll.h"
#include "src/collision/hitbox.h"
#include "src/com/com.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/main/viewmode.h"
#include "src/rk/rkctrl.h"
#include "src/stage/stage.h"

CameraSt CAM[CAM_RECORDS];

// World to view for the camera handled last. CAMERA_MATRIX2 undoes just its rotation, and
// CAMERA_MATRIX3 keeps only the turn about the vertical, for upright sprites.
alignas(16) float CAMERA_MATRIX1[4][4];
alignas(16) float CAMERA_MATRIX2[4][4];
alignas(16) float CAMERA_MATRIX3[4][4];
alignas(16) float VIEW_SCREEN_MATRIX[4][4];
alignas(16) float WORLD_SCREEN_MATRIX[4][4];
alignas(16) float g_matViewClip[4][4];
alignas(16) float g_matClipScreen[4][4];
alignas(16) float g_matWorldClip[4][4];
int CUR_DRAW_CAM;

// The display-list frame's question: which view shows a camera (-1 none).
int GetPlayerViewID(int camera);

namespace {

constexpr float BACK_DISTANCE = 21.0f, BACK_DISTANCE_SPLIT = 30.0f;
constexpr float BACK_TARGET_LEAD = 7.0f;
constexpr float ENEMY_EYE_RATE = 0.10000002f, ENEMY_TARGET_RATE = 0.17900002f;
constexpr float EVENT_EASE = 0.00999999f;
constexpr float COCKPIT_PITCH_MAX = CALC_PI / 3.0f;
constexpr float FREE_PITCH_MAX = CALC_HALF_PI;
constexpr float FREE_REACH = 100.0f;
constexpr float FREE_BLEND = 0.75f;
constexpr int FREE_FAST_AFTER = 60;
constexpr float FAR_PLANE = 65536.0f;
constexpr float SCREEN_ASPECT = 0.8f;
constexpr int COCKPIT_OBJECT = 4;
// Attribute bit of floor models that the camera's floor probe passes through.
constexpr uint32_t FLOOR_PROBE_SKIP = 0x100000u;
// Stage system information read by the floor probe.
constexpr int SYSINFO_LOW_SWITCH = 0x5A, SYSINFO_LOW_LAYER = 0x5B, SYSINFO_LOW_HEIGHT = 0x5C;

bool valid(int n) { return n >= 0 && n < CAM_RECORDS; }

void copy4(float* d, const float* s) { std::memcpy(d, s, 16); }

// A mech number above 3 means no mech. A negative number given to DF_InitCamera ends up here too,
// because the field is an unsigned byte.
RkPlayerSt* mech_of(const CameraSt* cam) { return cam->mech <= 3 ? RkCtrl_GetPlayer(cam->mech) : nullptr; }

// p := old + (p - old) * rate for x, y and z.
void ease(float* p, const float* old, float rate) {
  // A rate of 0.1 moves from 10 towards 20 by 1, to 11. The fourth component is left as the
  // procedure set it.
  for (int a = 0; a < 3; ++a) p[a] = old[a] + (p[a] - old[a]) * rate;
}

// Handles angles up to three half turns; values below minus pi pass through unchanged.
float wrap_once(float a) { return a > CALC_PI ? a - CALC_2PI : a; }

// The look angles follow the right stick of the mech's pad (axes 2 and 3, full deflection 120).
void steer_look(CameraSt* cam, RkPlayerSt* m) {
  // With no usable pad input the wanted angles stay 0, so the view swings back to the centre at
  // ang_speed.
  float want_pitch = 0.0f, want_yaw = 0.0f;
  const RkUidevSt* dev = RkCtrl_GetUidev(m);
  uint32_t first = 0;
  // A pad state whose first four bytes are all zero counts as no input.
  if (dev) std::memcpy(&first, &dev->cur, sizeof first);
  if (dev && first != 0 && dev->priv && (dev->priv->mode & 2)) {
    // Half deflection, 60, with a look_gain of 0.5 gives 0.25 radians.
    want_pitch = float(dev->cur.axis[3]) / 120.0f * cam->look_gain;
    want_yaw = float(dev->cur.axis[2]) / 120.0f * cam->look_gain;
  }
  cam->look_pitch = wrap_once(go_angf(cam->look_pitch, want_pitch, cam->ang_speed));
  cam->look_yaw = wrap_once(go_angf(cam->look_yaw, want_yaw, cam->ang_speed));
}

using CamFunc = void (*)(float* eye, float* target, CameraSt* cam);

// Places the eye behind the mech along its heading plus the look angles, then pulls it in for
// collisions and eases it. Up is negative y, so heights are subtracted. Without a mech the camera
// holds still.
void __cam_CamFuncBackView(float* eye, float* target, CameraSt* cam) {
  RkPlayerSt* m = mech_of(cam);
  if (!m) {
    copy4(eye, cam->eye);
    copy4(target, cam->target);
    return;
  }
  cam->distance = ViewNum < 2 ? BACK_DISTANCE : BACK_DISTANCE_SPLIT;
  copy4(target, m->pos);
  target[1] -= m->eye_height;
  target[3] = 1.0f;
  steer_look(cam, m);
  const float h = calc_wrap_angle(m->rot[1] + CALC_PI + cam->look_yaw);
  const float v = m->view_angle[0] + cam->look_pitch;
  float d[4];
  ang2vec(d, h, v);
  for (int a = 0; a < 3; ++a) eye[a] = target[a] - d[a] * cam->distance;
  eye[1] -= cam->height_ofs;
  eye[3] = 1.0f;
  const bool outside = (m->area_state & 2) != 0;
  // The flag lasts for one frame: the camera jumps to its place without collision, easing or
  // target lead, which avoids a long glide after a cut.
  if (cam->flags & CAM_FLAG_NO_DELAY) {
    cam->flags &= uint16_t(~CAM_FLAG_NO_DELAY);
    if (MyI.noCockpit && outside) copy4(eye, cam->eye);
    return;
  }
  // Collision comes before easing, so the eye eases towards the corrected place rather than the
  // blocked one.
  __cam_SetCollPos(eye, target);
  ease(eye, cam->eye, 1.0f - cam->eye_smooth);
  // The lead is added after the eye is placed, so it shifts the point looked at without pushing
  // the eye forward.
  for (int a = 0; a < 3; ++a) target[a] += d[a] * BACK_TARGET_LEAD;
  ease(target, cam->target, 1.0f - cam->target_smooth);
  // The stored eye and target are put back, which freezes the camera while the look angles go on
  // changing.
  if (outside || (cam->hold & 1)) {
    copy4(eye, cam->eye);
    copy4(target, cam->target);
  }
}

// Takes the eye from the translation row of body object 4 and looks one unit ahead along the
// mech's heading and look angles. If that object or its matrix is absent, the previous eye stays.
void __cam_CamFuncCockpit(float* eye, float* target, CameraSt* cam) {
  RkPlayerSt* m = mech_of(cam);
  copy4(eye, cam->eye);
  if (!m) {
    copy4(target, cam->target);
    return;
  }
  const StModel* body = m->body;
  if (body && body->objects && body->obj_num > COCKPIT_OBJECT) {
    const ObjectSt& o = body->objects.get()[COCKPIT_OBJECT];
    if (o.mtx) copy4(eye, (*o.mtx.get())[3]);
  }
  copy4(target, eye);
  steer_look(cam, m);
  float h = m->rot[1] + cam->look_yaw + CALC_PI;
  while (h > CALC_PI) h -= CALC_2PI;
  while (h < -CALC_PI) h += CALC_2PI;
  float v = m->view_angle[0] + cam->look_pitch;
  // Limits the view to 60 degrees up or down; the stored look angles themselves are not limited.
  if (v > COCKPIT_PITCH_MAX) v = COCKPIT_PITCH_MAX;
  if (v < -COCKPIT_PITCH_MAX) v = -COCKPIT_PITCH_MAX;
  float d[4];
  ang2vec(d, h, v);
  for (int a = 0; a < 3; ++a) target[a] = eye[a] + d[a];
}

void __cam_CamFuncEnemy(float* eye, float* target, CameraSt* cam) {
  const EnemySt* e = cam->enemy;
  const StModel* mdl = e ? e->model.get() : nullptr;
  if (!mdl) return;  // eye and target stay at the origin
  copy4(target, mdl->pos);
  target[1] -= mdl->height;
  target[3] = 1.0f;
  // The model's radius is added so that a large enemy does not swallow the eye.
  const float distance = mdl->radius + cam->distance;
  float d[4];
  ang2vec(d, e->heading, e->pitch);
  for (int a = 0; a < 3; ++a) eye[a] = target[a] - d[a] * distance;
  eye[1] -= cam->height_ofs;
  eye[3] = 1.0f;
  if (cam->flags & CAM_FLAG_NO_DELAY) {
    cam->flags &= uint16_t(~CAM_FLAG_NO_DELAY);
    return;
  }
  __cam_SetCollPos(eye, target);
  // Fixed rates are used here instead of the record's smoothing values, and the target closes in
  // faster than the eye.
  ease(eye, cam->eye, ENEMY_EYE_RATE);
  ease(target, cam->target, ENEMY_TARGET_RATE);
}

// Frames each free-camera input has been held: up, down, left, right, triangle, cross, square,
// circle, L1, L2, R1, R2.
enum FreeKey { F_UP, F_DOWN, F_LEFT, F_RIGHT, F_TRI, F_CROSS, F_SQUARE, F_CIRCLE, F_L1, F_L2, F_R1, F_R2, F_KEYS };
// Pad bits in the order of FreeKey; both lists must be changed together.
constexpr uint16_t FREE_BUTTON[F_KEYS] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x4000,
                                          0x8000, 0x2000, 0x0400, 0x0100, 0x0800, 0x0200};
// Shared by all cameras and advanced on each call of the free procedure, so the counts are frames
// only while one camera uses it.
int s_freeHeld[F_KEYS];

void __cam_CamFuncFree(float* eye, float* target, CameraSt* cam) {
  // The free camera is steered by player 1's pad, whichever mech the camera belongs to.
  RkPlayerSt* pad_mech = RkCtrl_GetPlayer(1);
  const RkUidevSt* dev = pad_mech ? RkCtrl_GetUidev(pad_mech) : nullptr;
  const uint16_t held = dev ? dev->cur.held : 0;
  for (int k = 0; k < F_KEYS; ++k) s_freeHeld[k] = (held & FREE_BUTTON[k]) ? s_freeHeld[k] + 1 : 0;
  copy4(eye, cam->eye);
  // Turning speeds up over 15 frames: after 3 frames it runs at a fifth of free_turn.
  auto turn = [&](int k) { return std::fmin(float(s_freeHeld[k]) / 15.0f, 1.0f) * cam->free_turn; };
  if (s_freeHeld[F_RIGHT]) cam->yaw += turn(F_RIGHT);
  if (s_freeHeld[F_LEFT]) cam->yaw -= turn(F_LEFT);
  // Both buttons together level the view, so this test must come before the single ones.
  if (s_freeHeld[F_L2] && s_freeHeld[F_R2]) {
    cam->pitch = 0.0f;
  } else if (s_freeHeld[F_L2]) {
    cam->pitch = std::fmin(cam->pitch + cam->free_turn, FREE_PITCH_MAX);
  } else if (s_freeHeld[F_R2]) {
    cam->pitch = std::fmax(cam->pitch - cam->free_turn, -FREE_PITCH_MAX);
  }
  // Nothing in this procedure clears the flag, so the floor probe in DF_CalculateCamera stays off
  // after the button is released.
  if (s_freeHeld[F_CIRCLE]) cam->flags |= CAM_FLAG_NO_FLOOR;
  float d[4];
  ang2vec(d, cam->yaw, cam->pitch);
  const RkPlayerSt* m = mech_of(cam);
  // Bends the direction three quarters of the way towards the mech. DF_CalculateCamera reads yaw
  // and pitch back from the result, so the turn carries on into the next frame.
  if (s_freeHeld[F_SQUARE] && m && m->body) {
    float to[4];
    for (int a = 0; a < 3; ++a) to[a] = m->body->pos[a] - eye[a];
    to[3] = 0.0f;
    const float len = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
    // An eye exactly on the mech has no direction to it and would divide by zero.
    if (len > 0.0f)
      for (int a = 0; a < 3; ++a) d[a] += (to[a] / len - d[a]) * FREE_BLEND;
  }
  auto step = [&](int k) { return s_freeHeld[k] > FREE_FAST_AFTER ? cam->free_fast : cam->free_speed; };
  // Movement uses the yaw alone, so looking up or down changes neither height nor speed.
  const float fx = std::sin(cam->yaw), fz = std::cos(cam->yaw);
  if (s_freeHeld[F_UP]) eye[0] += fx * step(F_UP), eye[2] += fz * step(F_UP);
  if (s_freeHeld[F_DOWN]) eye[0] -= fx * step(F_DOWN), eye[2] -= fz * step(F_DOWN);
  // The side axis is the heading crossed with the vertical.
  if (s_freeHeld[F_L1]) eye[0] -= fz * step(F_L1), eye[2] += fx * step(F_L1);
  if (s_freeHeld[F_R1]) eye[0] += fz * step(F_R1), eye[2] -= fx * step(F_R1);
  if (s_freeHeld[F_TRI]) eye[1] -= step(F_TRI);
  if (s_freeHeld[F_CROSS]) eye[1] += step(F_CROSS);
  for (int a = 0; a < 3; ++a) target[a] = eye[a] + d[a] * FREE_REACH;
  target[3] = 1.0f;
}

// The position of the model named by event work word `id` (low 5 bits kind, the rest index).
const StModel* event_model(int id) {
  // A word of 0x0123 names kind 3, index 9. An event id without a word gives null.
  const uint16_t* w = EVMNG_GetEventID(id);
  return w ? STAGE_GetModelPointer(*w & 31, *w >> 5) : nullptr;
}

void forward_target(float* target, const float* eye, const CameraSt* cam) {
  float d[4];
  ang2vec(d, cam->yaw, cam->pitch);
  for (int a = 0; a < 3; ++a) target[a] = eye[a] + d[a];
  target[3] = 1.0f;
}

// Commands come from CAM[0], whichever camera runs: the low byte of ev_mode moves the eye and bits
// 8 to 11 the target. Counters, models and smoothing come from the camera itself. Eye and target
// start from the previous frame, so an unknown eye command holds the eye. The eye is settled first
// because the forward target is measured from it.
void __cam_CamFuncEvPolyg(float* eye, float* target, CameraSt* cam) {
  CameraSt& c0 = CAM[0];
  copy4(eye, cam->eye);
  copy4(target, cam->target);
  switch (c0.ev_mode & 0xFF) {
    case 1:
      copy4(eye, c0.ev_eye);
      copy4(target, c0.ev_target);
      break;
    case 2:
      // Adds the same step each frame until the count runs out, after which the eye rests.
      if (cam->eye_count) {
        for (int a = 0; a < 3; ++a) eye[a] += c0.ev_eye[a];
        --cam->eye_count;
      }
      break;
    case 4: {
      float point[4];
      copy4(point, c0.ev_eye);
      if (cam->eye_model) {
        const StModel* m = event_model(cam->eye_model);
        if (m) copy4(point, m->pos);
      }
      // Smooth following covers about a hundredth of the remaining way per frame; otherwise the
      // eye jumps to the point.
      if (cam->follow_smooth) {
        for (int a = 0; a < 3; ++a) eye[a] = cam->eye[a] + (point[a] - cam->eye[a]) * EVENT_EASE;
      } else {
        copy4(eye, point);
        copy4(cam->ev_eye, point);
      }
      break;
    }
    default:
      break;
  }
  switch (c0.ev_mode & 0xF00) {
    case 0x100:
      if (cam->target_count) {
        // Turns by a fixed step per frame while the count lasts. The roll does not affect the
        // target; DF_CalculateCamera applies it when it builds the rotation.
        cam->pitch += c0.ev_target[0];
        cam->yaw += c0.ev_target[1];
        cam->roll += c0.ev_target[2];
        --cam->target_count;
      }
      forward_target(target, eye, cam);
      break;
    case 0x200:
      copy4(target, c0.ev_point);
      // Clearing the bit makes this a single jump. Later frames take the default branch, which
      // looks along the yaw and pitch that resulted from it.
      c0.ev_mode &= uint16_t(~0x200u);
      break;
    case 0x400:
      if ((c0.ev_mode >> 12) == 2) {
        float point[4];
        // Starting from the current target keeps the view steady when the model cannot be found.
        copy4(point, cam->target);
        if (const StModel* m = event_model(cam->target_model)) {
          for (int a = 0; a < 3; ++a) point[a] = m->pos[a] + cam->target_ofs[a];
          point[3] = 1.0f;
        }
        if (cam->follow_smooth) {
          for (int a = 0; a < 3; ++a) target[a] = cam->target[a] + (point[a] - cam->target[a]) * EVENT_EASE;
        } else {
          copy4(target, point);
        }
      } else {
        copy4(target, c0.ev_point);
      }
      break;
    default:
      forward_target(target, eye, cam);
      break;
  }
}

// Indexed by camera mode, so the order must match the mode values. A null entry makes the camera
// hold its eye and target.
const CamFunc s_pCamFunc[CAM_MODES] = {__cam_CamFuncBackView, __cam_CamFuncCockpit, __cam_CamFuncEnemy, nullptr,
                                       __cam_CamFuncFree,     __cam_CamFuncEvPolyg, nullptr,            nullptr};

// CAMERA_MATRIX3 from a camera-to-world matrix: its third row flattened onto the ground.
void y_sprite(float out[4][4], const float m[4][4]) {
  float v[4] = {m[2][0], 0.0f, m[2][2], m[2][3]};
  const float len = std::sqrt(v[0] * v[0] + v[2] * v[2]);
  const float s = vu0_fdiv(1.0f, len);
  v[0] *= s;
  v[2] *= s;
  // A rotation about the vertical alone. A third row of (0.6, 0.8, 0) flattens to (1, 0, 0), which
  // gives the rows (0, 0, -1), (0, 1, 0) and (1, 0, 0).
  const float r[4][4] = {{v[2], 0, -v[0], 0}, {0, 1, 0, 0}, {v[0], 0, v[2], v[3]}, {0, 0, 0, 1}};
  std::memcpy(out, r, sizeof r);
}

}  // namespace

// Moves v towards the target by the share rate: from 10 towards 20 with 0.25 it reaches 12.5.
void trace_fv(float* v, const float* target, float rate) {
  for (int a = 0; a < 3; ++a) v[a] = (v[a] - target[a]) * (1.0f - rate) + target[a];
}

// Resets a camera to its defaults. Unless forced, a camera already set up is left alone, which
// lets DF_CalculateCamera call this each frame. The no-delay flag makes the first back or enemy
// view start in place.
void DF_InitCamera(int n, int mech, int force) {
  if (!valid(n)) return;
  CameraSt& c = CAM[n];
  if (!force && (c.flags & CAM_FLAG_INIT)) return;
  c = CameraSt{};
  c.mech = uint8_t(mech);
  c.flags = CAM_FLAG_INIT | CAM_FLAG_NO_DELAY;
  c.distance = s_sortie.split ? BACK_DISTANCE_SPLIT : BACK_DISTANCE;
  c.height_ofs = 1.0f;
  c.eye_smooth = 0.9f;
  c.target_smooth = 0.821f;
  // About one degree per frame, in radians.
  c.ang_speed = 0.01745f;
  c.look_gain = 0.5f;
  c.applied_layer = 0xFF;
  c.free_turn = 0.01745f;
  c.free_speed = 0.25f;
  c.free_fast = 1.5f;
  c.near_dist = 1.0f;
  c.screen_dist = 512.0f;
  // For any other mech number the eye stays at the origin.
  if (mech >= 0 && mech <= 3) {
    if (const RkPlayerSt* m = RkCtrl_GetPlayer(mech)) {
      copy4(c.eye, m->pos);
      c.eye[1] -= m->height;
    }
  }
  c.eye[3] = 1.0f;
}

void DF_CAM_InitAll() {
  // Cameras 0 to 3 each follow the mech of their own number; any further ones get mech 0.
  for (int n = 0; n < CAM_RECORDS; ++n) DF_InitCamera(n, n < 4 ? n : 0, 1);
}

// Mode -1 returns to the mode before the last change. prev_mode moves only when the mode really
// changes, so setting the same mode twice does not lose the way back, and a second -1 in a row
// stays where it is.
void DFcam_SetViewMode(int n, int mode) {
  if (!valid(n)) return;
  CameraSt& c = CAM[n];
  if (mode == -1) {
    mode = c.prev_mode;
  } else if (mode != c.mode) {
    c.prev_mode = c.mode;
  }
  c.mode = uint8_t(mode);
  // The free and pause modes leave the mech's visibility as it was.
  if (n <= 3 && mode != CAM_MODE_FREE && mode != CAM_MODE_PAUSE)
    ViewMode_HideRkObject(n, GetPlayerViewID(n), mode == CAM_MODE_COCKPIT);
}

// Asks for a jump on the next calculation. The back and enemy procedures act on the flag and clear
// it; the other procedures leave it pending.
void DFcam_SetNoDelay(int n) {
  if (valid(n)) CAM[n].flags |= CAM_FLAG_NO_DELAY;
}

void CAM_SetParentGroup(CameraSt* cam) {
  if (SysInfo && SysInfo[SYSINFO_LOW_SWITCH]) {
    float height;
    std::memcpy(&height, SysInfo + SYSINFO_LOW_HEIGHT, sizeof height);
    // Where the stage sets a low layer, an eye whose y is below this height gets that layer
    // without a probe, and cam->floor keeps its earlier value.
    if (height > cam->eye[1]) {
      cam->area = SysInfo[SYSINFO_LOW_LAYER];
      return;
    }
  }
  StModel* m = HitBoxLineDecideParent(cam->eye, 1, nullptr);
  // Hitting a model with the skip bit keeps both the floor and the area of the previous frame.
  if (m && (m->pflags & FLOOR_PROBE_SKIP)) return;
  cam->floor = m;
  cam->area = m ? m->area : 0;
}

void CAM_SetFovy(CameraSt* cam, float fovy) {
  // fovy is in degrees, and dividing by 360 yields half the angle in radians. 90 degrees gives
  // 256; the default distance of 512 matches about 53 degrees.
  cam->screen_dist = vu0_fdiv(256.0f, ps2_tanf(fovy * CALC_PI / 360.0f));
}

void Cam_SetScreenZ(int n, float distance) {
  if (valid(n)) CAM[n].screen_dist = distance;
}

// Sets the camera from a camera-to-world matrix instead of a mode procedure: row 3 is the eye and
// row 2 the direction. The projection and the world-to-screen matrix are not refreshed here.
void CAM_SetWorldViewMatrix(CameraSt* cam, const float m[4][4]) {
  sceVu0InversMatrix(CAMERA_MATRIX1, m);
  copy4(cam->eye, m[3]);
  copy4(cam->dir, m[2]);
  cam->dir[3] = m[3][2];
  cam->yaw = ps2_atan2f(cam->dir[0], cam->dir[2]);
  // A third column off unit length would give a NaN pitch that spreads into every matrix.
  cam->pitch = tqmath_AsinVU0(std::fmin(std::fmax(-cam->dir[1], -1.0f), 1.0f));
  for (int a = 0; a < 3; ++a) cam->target[a] = cam->eye[a] + cam->dir[a];
  cam->target[3] = cam->eye[3];
  float r[4][4];
  sceVu0UnitMatrix(r);
  sceVu0RotMatrixX(r, r, cam->pitch);
  sceVu0RotMatrixY(r, r, cam->yaw);
  sceVu0RotMatrixZ(r, r, cam->roll);
  sceVu0InversMatrix(CAMERA_MATRIX2, r);
  y_sprite(CAMERA_MATRIX3, CAMERA_MATRIX2);
}

void CAM_CalcYSpriteMatrix(float out[4][4], const float m[4][4]) { y_sprite(out, m); }

// Builds the projection twice: whole in VIEW_SCREEN_MATRIX, and split into a clip and a screen
// part whose product has the same scales.
void CAM_UpdateViewScreenMatrix(CameraSt* cam) {
  float aspect = SCREEN_ASPECT;
  float d = cam->screen_dist;
  const float near = cam->near_dist, far = FAR_PLANE;
  // The hook works on local copies, so its changes affect this projection but never the camera
  // record.
  if (hook_view_screen) hook_view_screen(0, &aspect, &d);
  sceVu0ViewScreenMatrix(VIEW_SCREEN_MATRIX, d, aspect, 0.5f, 2048.0f, 2048.0f, 0.0f, 16777215.0f, near, far);
  // Multiplied by the screen factors 2047 * aspect and 1023.5, this gives d * aspect across and d
  // * 0.5 down. For d = 512 and an aspect of 0.8 that is 409.6 and 256.
  const float s = d / 2047.0f;
  // After the division by depth the near plane lands on -1 and the far plane on 1.
  const float a = (far + near) / (far - near), b = -2.0f * far * near / (far - near);
  const float clip[4][4] = {{s, 0, 0, 0}, {0, s, 0, 0}, {0, 0, a, 1}, {0, 0, b, 0}};
  std::memcpy(g_matViewClip, clip, sizeof clip);
  // The negative depth scale turns the range round: -1 at the near plane becomes 16777215 and 1 at
  // the far plane becomes 0, so nearer points have larger depth values.
  const float screen[4][4] = {
      {2047.0f * aspect, 0, 0, 0}, {0, 1023.5f, 0, 0}, {0, 0, -8388607.5f, 0}, {2048.0f, 2048.0f, 8388607.5f, 1}};
  std::memcpy(g_matClipScreen, screen, sizeof screen);
}

// Call it after both factors are up to date. DF_CalculateCamera writes its product to the caller's
// ws and leaves this global alone.
void CAM_UpdateWorldScreenMatrix() { sceVu0MulMatrix(WORLD_SCREEN_MATRIX, VIEW_SCREEN_MATRIX, CAMERA_MATRIX1); }

// Calculates camera n for the frame and fills ws (world to screen) and clip (world to clip). With
// a bad number or while the sortie is halted it returns early and leaves both outputs untouched,
// so callers keep the previous matrices.
void DF_CalculateCamera(int n, float ws[4][4], float clip[4][4]) {
  if (!valid(n)) return;
  if (g_sortie.ctrl && g_sortie.ctrl->halt == 1) return;
  DF_InitCamera(n, n, 0);
  CameraSt& c = CAM[n];
  alignas(16) float eye[4] = {0, 0, 0, 0}, target[4] = {0, 0, 0, 0};
  // Modes above 7 hold the camera like the modes without a procedure.
  const CamFunc f = c.mode < CAM_MODES ? s_pCamFunc[c.mode] : nullptr;
  if (f) {
    f(eye, target, &c);
  } else {
    copy4(eye, c.eye);
    copy4(target, c.target);
  }
  // Stored only now because the procedures read these fields as last frame's position.
  copy4(c.eye, eye);
  copy4(c.target, target);

  float d[4] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2], 0.0f};
  const float len = std::sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]);
  const float inv = vu0_fdiv(1.0f, len);
  for (int a = 0; a < 3; ++a) c.dir[a] = d[a] * inv;
  // Makes dir a plane through the eye: the dot product with a point plus this term is the point's
  // distance in front of the camera.
  c.dir[3] = -((eye[0] * c.dir[0] + eye[1] * c.dir[1]) + eye[2] * c.dir[2]);
  // Rounding can push the component just past 1, which lies outside the range of the arcsine.
  c.dir[1] = std::fmin(std::fmax(c.dir[1], -1.0f), 1.0f);
  c.yaw = ps2_atan2f(c.dir[0], c.dir[2]);
  c.pitch = tqmath_AsinVU0(-c.dir[1]);

  float r[4][4];
  sceVu0UnitMatrix(r);
  // The offsets enter the matrix but not the stored angles, so they do not add up from frame to
  // frame.
  sceVu0RotMatrixY(r, r, -(c.yaw + c.yaw_ofs));
  sceVu0RotMatrixX(r, r, -(c.pitch + c.pitch_ofs));
  sceVu0RotMatrixZ(r, r, -(c.roll + c.roll_ofs));
  // Only the turn is undone: billboards, rain and effects add their own position to this matrix,
  // so the eye's translation would carry them off by the eye's place.
  sceVu0InversMatrix(CAMERA_MATRIX2, r);
  float t[4];
  sceVu0ApplyMatrix(t, r, eye);
  // The negated rotated eye puts the camera at the view's origin. eye_shift is subtracted after
  // the rotation, so it moves along the camera's own axes.
  for (int a = 0; a < 3; ++a) r[3][a] = -t[a] - c.eye_shift[a];
  r[3][3] = 1.0f;
  std::memcpy(CAMERA_MATRIX1, r, sizeof r);
  y_sprite(CAMERA_MATRIX3, CAMERA_MATRIX2);

  CAM_UpdateViewScreenMatrix(&c);
  sceVu0MulMatrix(ws, VIEW_SCREEN_MATRIX, CAMERA_MATRIX1);
  sceVu0MulMatrix(clip, g_matViewClip, CAMERA_MATRIX1);

  // Uses the eye stored above, so the floor and area belong to this frame's position.
  if (!(c.flags & CAM_FLAG_NO_FLOOR)) CAM_SetParentGroup(&c);
  ++c.frame;
}

CameraSt* DFcam_GetCamera(int k) { return valid(k) ? &CAM[k] : nullptr; }

// An invalid number gives the origin with w = 1, so the result can still be used as a point.
void DFcam_GetEye(int k, float out[4]) {
  static const float origin[4] = {0, 0, 0, 1};
  copy4(out, valid(k) ? CAM[k].eye : origin);
}

void DFcam_GetTarget(int k, float out[4]) {
  static const float origin[4] = {0, 0, 0, 1};
  copy4(out, valid(k) ? CAM[k].target : origin);
}

float DFcam_GetRotation(int k) { return valid(k) ? CAM[k].yaw : 0.0f; }

// Returns -1 and leaves the outputs as they were when the camera number is invalid.
int CAM_GetSoundPose(int id, float* position, float* yaw) {
  if (!valid(id)) return -1;
  for (int a = 0; a < 3; ++a) position[a] = CAM[id].eye[a];
  *yaw = CAM[id].yaw;
  return 0;
}

void CAM_Reset() {
  for (CameraSt& c : CAM) c = CameraSt{};
  // m is a pointer to rows, so the size of a whole matrix has to be spelled out.
  for (float(*m)[4] : {CAMERA_MATRIX1, CAMERA_MATRIX2, CAMERA_MATRIX3, VIEW_SCREEN_MATRIX, WORLD_SCREEN_MATRIX,
                       g_matViewClip, g_matClipScreen, g_matWorldClip})
    std::memset(m, 0, sizeof(float) * 16);
  for (int& k : s_freeHeld) k = 0;
  CUR_DRAW_CAM = 0;
}
