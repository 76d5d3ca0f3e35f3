// The sortie cameras: six camera records, the view modes that move them each frame, and the
// camera matrices that drawing, effects, sound and the HUD read.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

struct StModel;
struct EnemySt;

// Camera flag bits.
constexpr uint16_t CAM_FLAG_INIT = 1u << 0;      // the record was initialised
constexpr uint16_t CAM_FLAG_NO_DELAY = 1u << 1;  // jump straight to the new eye and target this frame
constexpr uint16_t CAM_FLAG_NO_FLOOR = 1u << 2;  // no floor probe under the eye

// View modes (index into the mode table; 3, 6 and 7 hold the camera).
constexpr int CAM_MODE_BACK = 0;
constexpr int CAM_MODE_COCKPIT = 1;
constexpr int CAM_MODE_ENEMY = 2;
constexpr int CAM_MODE_HOLD = 3;
constexpr int CAM_MODE_FREE = 4;
constexpr int CAM_MODE_EVENT = 5;
constexpr int CAM_MODE_PAUSE = 7;
constexpr int CAM_MODES = 8;

constexpr int CAM_RECORDS = 6;
// A camera's mech value that follows no mech.
constexpr uint8_t CAM_NO_MECH = 0xFF;

// A camera record. Values after DF_InitCamera are given per field.
struct alignas(16) CameraSt {
  uint8_t mode;          // view mode: 0
  uint8_t prev_mode;     // mode before the last change: 0
  uint8_t mech;          // mech followed (0..3, else none): the given mech
  uint8_t pad03;
  uint16_t flags;        // CAM_FLAG_*: INIT | NO_DELAY
  uint8_t hold;          // bit 0: the back view keeps its previous eye and target: 0
  uint8_t pad07;
  uint32_t frame;        // +1 after each computed frame: 0
  gptr<EnemySt> enemy;   // the enemy view's target: null
  float eye[4];          // w = 1: the mech's position raised by its height
  float pitch, yaw, roll;  // from the view direction (roll stays as set): 0
  uint32_t pad2c;
  float target[4];       // 0
  float look_pitch, look_yaw;  // steered by the right stick: 0
  uint32_t pad48[2];
  float dir[4];          // unit eye-to-target vector, w = -(eye . dir): 0
  float distance;        // back-view distance: 30.0 with the second-pad flag, else 21.0
  float height_ofs;      // extra rise of the back-view eye: 1.0
  float eye_smooth;      // share of the old eye kept per frame: 0.9
  float target_smooth;   // share of the old target kept per frame: 0.821
  float ang_speed;       // largest look-angle change per frame: 0.01745
  float look_gain;       // stick-to-angle gain: 0.5
  gptr<StModel> floor;   // model beneath the eye (last probe): null
  uint8_t area;          // the floor model's area byte, or the low-altitude layer: 0
  uint8_t applied_layer; // layer last applied to the view masks: 255
  uint8_t pad7e[2];
  float ev_eye[4];       // event camera: start eye or eye step: 0
  float ev_target[4];    // event camera: target or angle steps: 0
  float ev_point[4];     // event camera: fixed target: 0
  uint16_t eye_count, target_count;  // event camera frame counters: 0
  uint16_t ev_mode;      // event camera mode bits: 0
  uint8_t eye_model, target_model;   // event work ids of followed models: 0
  uint8_t follow_smooth; // non-zero: the event camera eases towards followed models: 0
  uint8_t padb9[3];
  float target_ofs[3];   // added to the followed target model's position: 0
  float free_turn;       // free camera turn per frame: 0.01745
  float free_speed, free_fast;  // free camera moves per frame: 0.25, 1.5
  float pitch_ofs, yaw_ofs, roll_ofs;  // added when the matrix is built: 0
  float near_dist;       // near plane: 1.0
  float eye_shift[3];    // subtracted from the view matrix's translation: 0
  float screen_dist;     // projection distance in screen units: 512.0
  uint32_t padf4[3];
};
static_assert(sizeof(CameraSt) == 0x100);
static_assert(offsetof(CameraSt, eye) == 0x10 && offsetof(CameraSt, target) == 0x30 &&
              offsetof(CameraSt, dir) == 0x50 && offsetof(CameraSt, ev_eye) == 0x80);
static_assert(offsetof(CameraSt, floor) == 0x78 && offsetof(CameraSt, screen_dist) == 0xF0);

extern CameraSt CAM[CAM_RECORDS];

// World-to-camera matrix of the camera computed last.
extern float CAMERA_MATRIX1[4][4];
// Camera-to-world rotation (the inverse of the camera rotation): billboards turn by it.
extern float CAMERA_MATRIX2[4][4];
// Turns sprites about the vertical axis only.
extern float CAMERA_MATRIX3[4][4];
// View to screen, world to screen (CAMERA_MATRIX1 then VIEW_SCREEN_MATRIX), view to clip,
// clip to screen and world to clip.
extern float VIEW_SCREEN_MATRIX[4][4];
extern float WORLD_SCREEN_MATRIX[4][4];
extern float g_matViewClip[4][4];
extern float g_matClipScreen[4][4];
extern float g_matWorldClip[4][4];
// The camera the display list draws with now.
extern int CUR_DRAW_CAM;

// Initialises the six cameras (camera n follows mech n, 4 and 5 follow mech 0).
void DF_CAM_InitAll();
// Unless force is 0 and the camera is initialised: sets the initial values and puts the eye
// above mech `mech` (when it is 0..3).
void DF_InitCamera(int n, int mech, int force);
// mode -1 returns to the previous mode; in cockpit view the mech's own pieces are hidden.
void DFcam_SetViewMode(int n, int mode);
// The next back-view or enemy-view computation jumps straight to its eye and target.
void DFcam_SetNoDelay(int n);
// One frame of camera n: eye and target by its mode, the camera matrices, world to screen into
// ws and world to clip into clip, and the floor probe.
void DF_CalculateCamera(int n, float ws[4][4], float clip[4][4]);
// The floor probe under the camera's eye.
void CAM_SetParentGroup(CameraSt* cam);
// Screen distance from a field of view in degrees.
void CAM_SetFovy(CameraSt* cam, float fovy);
void Cam_SetScreenZ(int n, float distance);
// Sets the camera from a camera-to-world matrix.
void CAM_SetWorldViewMatrix(CameraSt* cam, const float m[4][4]);
// The yaw-only sprite matrix built from m's third row.
void CAM_CalcYSpriteMatrix(float out[4][4], const float m[4][4]);
// VIEW_SCREEN_MATRIX, g_matViewClip and g_matClipScreen from the camera's projection.
void CAM_UpdateViewScreenMatrix(CameraSt* cam);
void CAM_UpdateWorldScreenMatrix();
// v := (v - target) * (1 - rate) + target for x, y and z.
void trace_fv(float* v, const float* target, float rate);

// Camera k (0..5), or null.
CameraSt* DFcam_GetCamera(int k);
// Camera k's eye and target (w = 1), the origin for another k, and its yaw.
void DFcam_GetEye(int k, float out[4]);
void DFcam_GetTarget(int k, float out[4]);
float DFcam_GetRotation(int k);
// What the sound layer hears from: camera id's eye and yaw; -1 for another id.
int CAM_GetSoundPose(int id, float* position, float* yaw);
// Puts the cameras and matrices back to their state at program start (tests).
void CAM_Reset();
