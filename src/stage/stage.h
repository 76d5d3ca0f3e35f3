// The stage's model arrays, allocated when a stage loads (null while none is loaded).
#pragma once
#include "src/gfx/model.h"

// Map pieces. The first one's light record holds the default light pair of characters.
extern StModel* Map;

// ---- sortie set-up and end ----
#include <cstdint>

// Object models and character models of the loaded stage.
extern StModel* Obj;
extern StModel* Chr;
// The stage array; its u16 entries 0, 1 and 63 count the Map, Obj and Dobj models.
extern uint16_t* Array;
constexpr int STAGE_ARRAY_MAP = 0;
constexpr int STAGE_ARRAY_OBJ = 1;

// The stage file's first 2,048 bytes.
constexpr int STAGE_HEADER_BYTES = 2048;
// The header's values that the stage code places (provisional until it lands): the character
// count, the two mission-mech counts and the two texture offsets.
struct StStageHeaderInfo {
  int chrNum;
  int missionRkNum[2];
  int16_t tbpValue;
  int16_t tbpOfs;
};
void StageHeader_GetInfo(const uint8_t* header, StStageHeaderInfo* out);

// A mission mech placement record of the stage's character array (provisional layout).
struct StMissionRkInfo {
  uint8_t frndComData;  // names a friend's computer data only
  uint8_t frndRk;       // the player's friend
  uint8_t data;         // the mission computer file number
  uint8_t r03[13];
  uint8_t placement[32];
};
const StMissionRkInfo* Stage_GetMissionRkInfo(int n);

// A position and heading where a mech starts.
struct StStageLocation {
  float position[4];
  float heading;
};
// The start location of a mech slot in the stage's system information.
const StStageLocation* Stage_GetStartLocation(int slot);
// The stage marker with this location id.
const StStageLocation* Stage_GetMarkerLocation(int id);
// How many character models Chr holds.
int Stage_GetChrModelNum();

// Loads the stage; null when it cannot be loaded.
void* Stage_Load(int stage, uint32_t size);
void Stage_Begin();
void Stage_End();
void EcmField_Init();
void EcmField_Cleanup();
void DF_SIGHT_SetVFCFactor(float h, float v);
void DF_TALK2_Init(void* buffer, int size);
void DF_TALK2_Start();
// The speaker slot of a character, -1 when absent.
int DF_TALK2_SearchTCom(int id);
void DF_TALK2_SetModel(int slot, StModel* model);
void DF_StageEventProcInit();
void DF_CAM_InitAll();
void DF_CALC_InitNeutralCamera();
void PTEMP_Reset();
void DOOR_Destroy();

// ---- the sortie frame ----
extern StModel* Dobj;
constexpr int STAGE_ARRAY_CHR = 2;
constexpr int STAGE_ARRAY_DOBJ = 63;
// A camera record (provisional: only the fields the sortie loop reads). Cameras 0 to 3 follow
// mechs 0 to 3, camera 4 is the neutral spectator camera.
struct StCamera {
  int8_t viewMode;
  int8_t prevMode;  // the mode before the last change
  int8_t curLayer;  // the map layer the camera stands in
  uint8_t visLayer;  // the map layer it shows; 0xFF all
};
constexpr int CAMERA_RECORDS = 6;
StCamera* DFcam_GetCamera(int k);
// Camera k's eye and target (w = 1) and its first rotation angle.
void DFcam_GetEye(int k, float out[4]);
void DFcam_GetTarget(int k, float out[4]);
float DFcam_GetRotation(int k);
// Pushes the stage's local matrices for the display list about to be kicked.
void DF_STAGE_PushLocalMatAll();
// The stage array's diffusion flag, and the world point of the stage's system information
// (CopyOfSysInfo) that the Diffuse screen effect aims at.
int Stage_GetDiffusionFlag();
const float* Stage_GetSysInfoPoint();
void DFcam_SetViewMode(int k, int mode);
void DFcam_SetNoDelay(int k);
void DF_CalculateCamera(int k, float ws[4][4], float clip[4][4]);
void DF_CALC_NeutralCameraProc(float ws[4][4]);
// Re-marks the view's models for `layer` when it differs from `previous` (the layer applied
// last): non-zero when something changed.
int DF_LayerConnectProc(int previous, int layer, int view);
void DF_StageEventProc(int type);
void DF_StageEventProcAfter();
void DF_EVT_TermProc();
void DF_EVT_GameQuit(int code);
void DF_EVT_QuitReplay();
void DF_EVMNG_Proc();
void DF_ScriptProc();
void DF_ScrMessage_Proc();
void DF_COLL_Update();
void HetUpdateProc();
void HitBoxUpdateProc();
void DF_RTRC_Proc();
void DF_TALK2_Exec();
void EcmField_Exec();
void Stage_ExecTransSpTexture();
void Stage_ExecMapScreenEffect();
void STAGE_MAddLight();
void DF_SIGHT_SightHitProc(int slot);
// 1 when the stage has mission scripts; the stage's lens flare and after-effects switches.
int Stage_HasScript();
int Stage_IsLensFlare();
int Stage_IsHitEffect();
int Stage_IsShake();
// The sun light the lens flare draws from.
void* Stage_GetSunLight();

// ---- stage statistics ----
// A stage marker (provisional layout): a base point and a box of offsets around it.
struct StMarker {
  float base[4];
  float lo[4];
  float hi[4];
};
// Model n of kind 1 map, 2 object, 3 character, 4 mech, 6 item, 8 destroyable object; null for
// other kinds and for n beyond them.
StModel* STAGE_GetModelPointer(int kind, int n);
StMarker* STAGE_GetMakerPointer(int n);
int STAGE_SightInOut(int n);
// The address of event work word n.
uint16_t* EVMNG_GetEventID(int n);
// The clear colour (four floats) of the stage's system information.
const float* Stage_GetClearColour();

// Nonzero when the model is of a destroyable gimmick kind.
int DF_GIMK_IsDestroyModel(const StModel* model);

// ---- what the sound layer reads ----
// Position (3 floats) and yaw (radians) of camera id 0..5: 0, or -1 for another id.
int CAM_GetSoundPose(int id, float* position, float* yaw);
// The stage sound table inside the stage array (8192 i16, -1 no sound), null when none.
const int16_t* Stage_GetSoundTable();
// The stage's voice controllers: per-frame steps and stops.
void DF_MPVCS_Proc();
void DF_OHVCS_Proc();
void DF_MPVCS_Stop();
void DF_OHVCS_Stop();
