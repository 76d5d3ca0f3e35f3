// Stage world services of the game's main: start-up, the stage event work and the stage
// information record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

// The light modifier applied when the base light table is copied into the working one.
struct LightParamSt {
  float mul[3];   // colour multipliers, 1.0 when reset
  uint8_t enable;
  uint8_t b0d;
  int8_t square;  // how many times the colours are squared
  uint8_t pad0f;
  float ofs[3];   // colour offsets, 0 when reset
};
static_assert(sizeof(LightParamSt) == 28);

// A stage light (32 per stage): four direction vectors, then four colours (r, g, b, w).
struct _map_light_st {
  float dir[4][4];
  float colour[4][4];
};
static_assert(sizeof(_map_light_st) == 128);
constexpr int STAGE_LIGHTS = 32;

// The stage information record: the loader's counts and table copies first, then what the
// sortie start writes.
struct StgInfoSt {
  uint16_t nChr;                // placed and NPC characters
  uint16_t nNpcChr;
  gptr<uint8_t> baseLight;      // 32 lights of 128 bytes, 64-byte aligned
  gptr<uint8_t> workLight;      // the same, rebuilt every frame from the base table
  gptr<uint8_t> fog;            // 32 fog records of 32 bytes
  gptr<uint8_t> fogParam;       // 512 bytes
  gptr<uint8_t> sound;          // 32 sound records of 32 bytes
  gptr<uint8_t> airTemp;        // 128 bytes
  gptr<uint8_t> scrEff;         // 16 screen-effect records of 96 bytes
  LightParamSt light;
  uint8_t flag;                 // the stage-information flag byte
  uint8_t pad3d[3];
  int32_t chrNum;               // the stage's placed characters
  int32_t rkSlots;              // mech slots taken by the players and mission mechs
  int32_t friends[3];           // mech friends, friends with computer data only, others
  uint8_t pad54[12];
};
static_assert(sizeof(StgInfoSt) == 96);
extern StgInfoSt StgInfo;

// Reads the logical stage table (file 800); 0 leaves the table as it was.
int StageInfo_Init();
// The logical stage number (row + 1) of the first row listing the real number, 0 when none.
int StageInfo_RealToLogicalStageNo(int real);
constexpr int STAGEINFO_FILE = 800;
constexpr int STAGEINFO_ROWS = 100;
extern uint8_t s_tblMapLtR[STAGEINFO_ROWS][8];
void DestObjMem_Init();
void DF_EVENT_EvStageWkInit();

// Byte offsets of the fields the sortie start writes (32-bit each).
constexpr int STGINFO_CHR_NUM = offsetof(StgInfoSt, chrNum);
constexpr int STGINFO_RK_SLOTS = offsetof(StgInfoSt, rkSlots);
constexpr int STGINFO_FRIENDS = offsetof(StgInfoSt, friends);

// ---- dummy regions: the run of stage markers of kind 2 ----
struct StageMarkerSt;
extern StageMarkerSt* s_pmkrDmyRegion;
extern int s_numDmyRegion;
void STAGE_InitDmyLocData();
// 1 when the point lies strictly inside a region whose first n key bytes equal the keys (key i
// for byte i below 5, the sixth key for every later byte; n at most 6).
int STAGE_IsInReg(const float* point, int n, int k1, int k2, int k3, int k4, int k5, int k6);
// The region nearest in x and z (distances of 10,000 or more never win, ties keep the first);
// *out the distance, 10,000 when none.
StageMarkerSt* STAGE_GetNearestDmyReg(const float* point, float* out);
StageMarkerSt* STAGE_GetNearestDmyRegForIndex(const float* point, float* out, int group);
