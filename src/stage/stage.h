// The loaded stage: its records, the model arrays and the stage array, the loader and the
// accessors through which the rest of the sortie reaches stage data.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/gfx/model.h"

// A placement entry of the stage array or of the character and destroyable-object files.
struct ArraySt {
  float pos[4];
  float rot[4];
  float scale[4];
  uint32_t model_id;   // 0: the entry places no model; equal ids share one model in the chain
  uint32_t attr;       // 0x34: packet variant, primitive bits, display and special-list bits
  uint16_t gimmick;    // 0x38
  uint8_t layer;       // 0x3A
  uint8_t pad3b[5];
  int32_t ap;          // 0x40
  uint16_t team;       // 0x44
  uint16_t hit_force;  // 0x46
  int16_t script;      // 0x48
  uint16_t pad4a;
  uint16_t attach;     // 0x4C
  uint8_t pad4e[5];
  uint8_t event_id;    // 0x53
  uint16_t pad54;
  uint16_t destmem;    // 0x56
  uint8_t rest[40];     // 0x58
};
static_assert(sizeof(ArraySt) == 128 && offsetof(ArraySt, attr) == 0x34 && offsetof(ArraySt, ap) == 0x40);
static_assert(offsetof(ArraySt, attach) == 0x4C && offsetof(ArraySt, event_id) == 0x53 &&
              offsetof(ArraySt, destmem) == 0x56);
// A character's placement bytes (offsets in the entry): its type-data id, initial logic state + 1
// (0: state 2), ECM side, destruction group and squad number.
constexpr int ARRAY_CHR_DATA_ID = 0x58, ARRAY_CHR_STATE = 0x59, ARRAY_CHR_ECM_SIDE = 0x5A, ARRAY_CHR_GROUP = 0x5B;
constexpr int ARRAY_CHR_SQUAD = 0x5C;

// A stage marker: a point and the box of offsets around it.
struct StageMarkerSt {
  float pos[4];
  uint8_t kind;      // 2 dummy region, 12 special-texture trigger
  int8_t number;     // special texture 1..4, or the dummy region's group
  uint8_t b12[14];
  float lo[4];       // the box is pos + lo .. pos + hi
  float hi[4];
};
static_assert(sizeof(StageMarkerSt) == 64);
constexpr uint8_t MARKER_KIND_DUMMY = 2;
constexpr uint8_t MARKER_KIND_SPTEX = 12;

// A layer-connection record: the layers connected to this one, ended by 0xFF, and their count.
struct LayerConnectSt {
  uint8_t layer[63];
  uint8_t count;
};
static_assert(sizeof(LayerConnectSt) == 64);

// The stage's system information block (SysInfo inside the stage array, CopyOfSysInfo for play).
constexpr int SYSINFO_BYTES = 512;
constexpr int SYSINFO_START = 0x00;        // 4 start locations: x, y, z, heading
constexpr int SYSINFO_CLEAR = 0x40;        // clear colour, 4 floats
constexpr int SYSINFO_EFFECT_COLOUR = 0x50; // 3 bytes R, G, B of the stage-coloured effects
constexpr int SYSINFO_FLARE = 0x61;        // byte
constexpr int SYSINFO_SHADOW_OFF = 0x62;   // byte
constexpr int SYSINFO_TEX_WORDS = 0x64;    // 2 uint16 from the character file
constexpr int SYSINFO_SHADOW_ANGLE = 0x74; // 2 floats
constexpr int SYSINFO_OFFSETS = 0xA0;      // 10 offsets from the stage block, made pointers
constexpr int SYSINFO_SUN = 0x160;
constexpr int SYSINFO_FLARE_FLOAT = 0x17C;
constexpr int SYSINFO_ECM = 0x180;         // 6 floats
// The world point the Diffuse screen effect aims at (x, y, z, w floats). Nothing else places it in
// the block; it is kept in the 16 bytes after the stage area corners, which no other reader uses.
constexpr int SYSINFO_DIFFUSION_POINT = 0x1D0;
constexpr int SYSINFO_OFFSET_COUNT = 10;
extern uint8_t* SysInfo;
extern uint8_t CopyOfSysInfo[SYSINFO_BYTES];

// The stage array: counts (16-bit) and the areas at fixed offsets.
constexpr uint32_t STG_ARRAY_BYTES = 0x6F180;
constexpr uint32_t STG_MAP_ENTRIES = 0x280, STG_OBJ_ENTRIES = 0x20280, STG_LAYERS = 0x38280;
constexpr uint32_t STG_MAP_RECORDS = 0x3C280, STG_OBJ_RECORDS = 0x4C280, STG_SOUND_TABLE = 0x58280;
constexpr uint32_t STG_FOG = 0x5C280, STG_LIGHT = 0x5C680, STG_FOG_PARAM = 0x5D680, STG_SOUND = 0x5D880;
constexpr uint32_t STG_MESSAGES = 0x5DC80, STG_AIR_TEMP = 0x60480, STG_MARKERS = 0x60500;
constexpr uint32_t STG_CLOUDS = 0x62B40, STG_SCREEN_EFFECTS = 0x6EB80;
// The enemies' squad list (32 signed 16-bit squad ids), the area they must stay in (maximum x,
// maximum z, minimum x, minimum z) and the height below which they are lost (y grows downwards);
// the last two lie in the unused tail of the system information block.
constexpr uint32_t STG_SQUADS = 0x63B40, STG_ENEMY_REGION = 0x260, STG_ENEMY_FALL_LIMIT = 0x270;
// The diffusion flag that turns the Diffuse screen effect towards SYSINFO_DIFFUSION_POINT. Nothing
// else places it; it is kept as the byte at 0x06 of the head, between the character count and the
// level-of-detail byte, which no other reader uses.
constexpr uint32_t STG_DIFFUSION_FLAG = 0x06;
constexpr int STG_MAX_MAP = 1024, STG_MAX_OBJ = 768, STG_MAX_DOBJ = 384, STG_MAX_CHR = 256;
constexpr int STG_MAX_LAYERS = 256, STG_MAX_MISSION = 8, STG_MARKERS_NUM = 128;
constexpr int STG_MESSAGE_BYTES = 10240;
constexpr int STG_SOUND_ENTRIES = 8192;
// The stage array (the global points at its counts).
extern uint16_t* Array;
// The end of the loaded stage block (null without one): the sets of the stage conditions lie past
// the array and are read only where the block holds them.
extern uint8_t* s_blockEnd;
constexpr int STAGE_ARRAY_MAP = 0;
constexpr int STAGE_ARRAY_OBJ = 1;
constexpr int STAGE_ARRAY_CHR = 2;
constexpr int STAGE_ARRAY_LAYERS = 5;
constexpr int STAGE_ARRAY_MISSION = 6;
constexpr int STAGE_ARRAY_MISSION2 = 7;
constexpr int STAGE_ARRAY_DOBJ = 63;

// The stage block in front of the stage array.
constexpr int STG_HEAD_BG_SIZE = 0x0C, STG_HEAD_MAP_TEX = 0x10, STG_HEAD_BG_TEX = 0x14, STG_HEAD_SP_TEX = 0x18;
constexpr int STG_HEAD_BYTES = 0x40;

// The destroyable-object and character files.
constexpr uint32_t DOBJ_RECORDS = 0xC000, DOBJ_COUNT = 0x12000, DOBJ_CHAIN = 0x12010;
constexpr uint32_t CHR_COUNT = 0x8000, CHR_TEX_WORDS = 0x800C, CHR_MISSION = 0x8010, CHR_MISSION_NUM = 0x8210;
constexpr uint32_t CHR_MISSION_NUM2 = 0x8212, CHR_CHAIN = 0x8220;

// The special textures.
struct SpTexSt {
  uint32_t enabled;
  uint32_t marker[4];
  gptr<uint8_t> pack[4];
  uint8_t loaded[4];
};
static_assert(sizeof(SpTexSt) == 40);
extern SpTexSt s_spttex;

// The model arrays (null when their count is 0) and their counts by kind.
extern StModel* Map;
extern StModel* MapS;
extern StModel* Obj;
extern StModel* ObjS;
extern StModel* Chr;
extern StModel* ChrS;
extern StModel* Dobj;
extern StModel* DobjS;
extern int32_t STAGE_ModelNum[16];
extern uint8_t* Farray;
extern StModel Envball;
extern uint8_t* Envballbuf;
extern uint8_t* TmxTopP;
extern uint8_t* BgTexP;
extern uint32_t* BLTtagMap;
extern uint32_t* BLTtagSFX;
extern uint32_t* BLTtagBG;
extern uint8_t* ScrTopP;
extern int32_t g_ScriptSize;
extern uint8_t* ChrKickP;
extern uint8_t* ChrShadowKickP;
// The event file and its sections.
extern uint8_t* s_pEvDataBuf;
extern uint8_t* s_pCmdBuf;
// Sizes of the command and polygon vertex sections (0 when absent).
extern int32_t s_CmdSize;
extern int32_t s_PgvSize;
extern uint8_t* s_pPgvBuf;
extern uint8_t* s_pPgcBuf;
extern uint8_t* s_pMesBuf;
extern uint8_t* s_pScrBuf;
extern uint8_t* s_pPpgBuf;
extern uint8_t* s_paeDobj;
extern uint8_t* s_paeChr;

// The environment ball's packet buffer.
constexpr int ENVBALL_PACKET_BYTES = 22528;
constexpr int ENVBALL_FILE = 6;
// GS blocks the map textures are read back from and loaded to.
constexpr int STG_TEX_BLOCK0 = 11840, STG_TEX_BLOCK1 = 12864;
constexpr int BLT_MAP_BYTES = 400, BLT_BG_BYTES = 208;

// Applies a placement entry to a model.
void DF_SetOneModelAttribute(StModel* model, ArraySt* entry);
// Kind 0 map, 1 object, 2 destroyable object, 3 character entry n; null otherwise.
ArraySt* Stage_GetArrayPointer(int kind, int n);
uint8_t* Stage_GetCmdBuf();
uint8_t* Stage_GetPgvBuf();
uint8_t* Stage_GetPgcBuf();
void DF_STAGE_PushLocalMatAll();
void Stage_TransSpTexture(int k);
// Puts the module back to its state at program start (tests).
void Stage_Reset();

// ---- sortie set-up and end ----
#include <cstdint>

// The stage file's first 2,048 bytes.
constexpr int STAGE_HEADER_BYTES = 2048;
// What the sortie start reads of the loaded stage: the character count, the two mission-mech
// counts and the two texture words.
struct StStageHeaderInfo {
  int chrNum;
  int missionRkNum[2];
  int16_t tbpValue;
  int16_t tbpOfs;
};
void StageHeader_GetInfo(StStageHeaderInfo* out);

// A mission mech record of the character file (the fields the sortie start reads).
struct StMissionRkInfo {
  uint8_t frndComData;  // names a friend's computer data only
  uint8_t frndRk;       // the player's friend
  uint8_t data;         // the mission computer file number
  uint8_t r03[13];
  uint8_t placement[32];
  uint8_t r30[16];
};
static_assert(sizeof(StMissionRkInfo) == 64);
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

// Loads stage `stage`; `limit` bounds the three decompressed sizes. The end of the stage block
// and its texture space, or null (one line) when the stage cannot be loaded.
void* Stage_Load(int stage, uint32_t limit);
void Stage_Begin();
void Stage_End();
void EcmField_Init();
void EcmField_Cleanup();
void DF_SIGHT_SetVFCFactor(float h, float v);
// The two frustum slopes the sight uses (either out may be null).
float Sight_GetVFCFactor(float* x, float* y);
void DF_TALK2_Init(void* buffer, int size);
void DF_TALK2_Start();
// The speaker slot of a character, -1 when absent.
int DF_TALK2_SearchTCom(int id);
void DF_TALK2_SetModel(int slot, StModel* model);
void DF_StageEventProcInit();
// What the loader and the stage begin call of the rest of the stage world.
int GetGimkCount(const ArraySt* entries, int count);
void* DF_GIMK_Alloc(void* buffer, ArraySt* mapEntries, StModel* map, int nMap, ArraySt* objEntries, StModel* obj,
                    int nObj, ArraySt* dobjEntries, StModel* dobj, int nDobj);
void ScriptInit(uint8_t* scripts);
void STAGE_InitDmyLocData();
void STAGE_InitDummy();
int EcmField_RegisterEcm(int kind, int side, int tag, uint16_t strength);
// A map screen-effect record (16 per stage): one 24-byte preset per screen-effect slot 0..3.
struct StMapScrEffPresetSt {
  uint8_t colour[12];  // three colours of four bytes
  struct {
    uint8_t mode;      // four 2-bit fields, low bits first
    uint8_t param;
  } mode[3];
  uint8_t extra[4];
  uint8_t b22;
  uint8_t kind;        // 0: the slot is off
};
struct StMapScrEffSt {
  StMapScrEffPresetSt preset[4];
};
static_assert(sizeof(StMapScrEffPresetSt) == 24 && sizeof(StMapScrEffSt) == 96);
constexpr int MAP_SCREFF_RECORDS = 16, MAP_SCREFF_PRESETS = 4;
// The map screen-effect blend state: two slots (effect -1 empty; state 0 steady, 1 fading in,
// 2 fading out) and a pending request (effect -1 none).
struct PfxIntpSlotSt {
  int32_t effect;
  float weight;
  gptr<StMapScrEffSt> rec;
  uint8_t state;
  uint8_t pad[3];
};
struct PfxIntpSt {
  PfxIntpSlotSt slot[2];
  int32_t pend_effect;
  float pend_weight;
  gptr<StMapScrEffSt> pend_rec;
  uint32_t pad;
};
static_assert(sizeof(PfxIntpSt) == 48);
extern PfxIntpSt s_PfxIntp;
// Empties both slots and the pending request.
void Stage_ResetMapScreenEffect();
void DF_CAM_InitAll();
void DF_CALC_InitNeutralCamera();
void PTEMP_Reset();
void DOOR_Destroy();

// ---- the sortie frame ----
// The cameras (CAM, DFcam_*, DF_CalculateCamera).
#include "src/camera/cam.h"
// The stage array's diffusion flag (0 without a stage array), and the world point of the stage's
// system information (CopyOfSysInfo) that the Diffuse screen effect aims at.
int Stage_GetDiffusionFlag();
const float* Stage_GetSysInfoPoint();
void DF_CALC_NeutralCameraProc(float ws[4][4]);
// Re-marks the view's models for `layer` when it differs from `previous` (the layer applied
// last): non-zero when something changed.
int DF_LayerConnectProc(int previous, int layer, int view);
// Layers the connection table covers.
constexpr int LAYER_TABLE = 64;
// The nearest opponent of mech a within range of p (null when none); *out its distance.
StModel* DF_CALC_GetNearestEnemy(const float* p, float range, float* out, int a);
void DF_StageEventProc(int type);
void DF_StageEventProcAfter();
void DF_EVT_TermProc();
void DF_EVT_GameQuit(int code);
void DF_EVT_QuitReplay();
void DF_EVMNG_Proc();
int DF_ScriptProc();
void DF_ScrMessage_Proc();
void HitBoxUpdateProc();
void DF_RTRC_Proc();
void DF_TALK2_Exec();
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
// Model n of kind 1 map, 2 object, 3 character, 4 mech, 6 item, 8 destroyable object; null for
// other kinds and for n beyond them.
StModel* STAGE_GetModelPointer(int kind, int n);
StageMarkerSt* STAGE_GetMakerPointer(int n);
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
// The air temperature around a mech's body model.
void DF_PTEMP_CalcAirTemp(StModel* model);
