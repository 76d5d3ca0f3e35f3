// The spectator camera: camera record 4 shows the living mechs one after another, from the
// stage's camera points or circling near the followed mech.
#pragma once
#include <cstdint>

struct CameraSt;

// NeutralCamWork words.
enum : int {
  NCW_COUNTER = 0,  // shot frame counter
  NCW_LENGTH,       // shot length in frames
  NCW_KIND,         // 0 camera point, 1 circling follow
  NCW_POINT,        // camera point in use (255 for a follow shot)
  NCW_CAMID,        // camera id captured at initialisation
  NCW_MECH,         // followed mech
  NCW_CHANGE,       // frames until the next mech change
  NCW_PREV_MECH,    // mech followed before the last change
  NCW_WORDS
};
constexpr int NCAM_KIND_POINT = 0, NCAM_KIND_FOLLOW = 1;
constexpr int NCAM_RECORD = 4;
constexpr uint8_t MARKER_KIND_CAMERA = 1;

extern float NeutralCamVec[4];
extern float NeutralCamVecBack[4];
extern float NeutralCamView[4];
extern float NeutralCamViewBack[4];
extern int32_t NeutralCameraInitialized;
extern int32_t ReplayCameraMode;
extern int32_t NeutralCamWork[NCW_WORDS];

// The wall test of a new shot: the segment from start along the unit direction dir for length;
// a hit moves `point` to it, otherwise it stays. The collision world's line query by default
// (tests put their own here).
using NcamLineQuery = void(const float* start, const float* dir, float length, float* point);
extern NcamLineQuery* DF_CALC_NeutralLineQuery;

void DF_CALC_InitNeutralCamera();
void DF_CALC_SetNeutralCameraMode(int mode);
void DF_CALC_NeutralCameraProc(float out[4][4]);
void DF_CALC_NeutralCamera2(float out[4][4], int mech);
// Index of the camera point nearest to p (0 when there is none); its position into out.
int DF_CALC_GetNearestNeutralCamera(const float* p, float* out);
void DF_CALC_ncamera(CameraSt* cam, const float* eye, const float* target, float out[4][4]);
