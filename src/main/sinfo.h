// Stage statistics: four tables of 32-bit counters (per player, per mech, per enemy, mission
// wide) in region 1, three sets of destroyed-object byte counters by model id, and the queries
// that count living and broken models of the stage.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

enum : int { INFO_PLAYER = 0, INFO_RK = 1, INFO_ENEMY = 2, INFO_MISSION = 3, INFO_TYPES = 4 };
constexpr int INFO_PLAYER_COUNTERS = 18;
constexpr int INFO_RK_COUNTERS = 10;
constexpr int INFO_ENEMY_COUNTERS = 2;
constexpr int INFO_MISSION_COUNTERS = 7;
constexpr int INFO_SETS = 3;
constexpr int DEST_MAP_IDS = 1024;
constexpr int DEST_OBJ_IDS = 768;
constexpr int DEST_DOBJ_IDS = 384;
constexpr int DEST_CHR_IDS = 256;
constexpr int DEST_RK_IDS = 4;
constexpr int DOBJ_MID_IDS = 768;

// Kind maps: the counter of each kind, -1 where the kind is not a counter.
extern const int16_t s_InfoToDataPlayer[24];
extern const int16_t s_InfoToDataRK[16];
extern const int16_t s_InfoToDataEnemy[8];
extern const int16_t s_InfoToDataMission[18];

extern gptr<gptr<int32_t>> s_ppPlayerData;
extern gptr<gptr<int32_t>> s_ppRKData;
extern gptr<gptr<int32_t>> s_ppEnemyData;
extern gptr<gptr<int32_t>> s_ppMissionData;

extern uint8_t s_DestCntMap[INFO_SETS][DEST_MAP_IDS];
extern uint8_t s_DestCntObj[INFO_SETS][DEST_OBJ_IDS];
extern uint8_t s_DestCntDobj[INFO_SETS][DEST_DOBJ_IDS];
extern uint8_t s_DestCntChr[INFO_SETS][DEST_CHR_IDS];
extern uint8_t s_DestCntRK[INFO_SETS][DEST_RK_IDS];
extern uint8_t s_DobjMid2Did[DOBJ_MID_IDS];

// Clears the byte counters and numbers the stage's destroyable-object model ids densely from 1.
void Info_InitVal();
// A type's table from region 1, rows zeroed: 1, or 0 when it cannot be allocated.
int Info_CreateData(int type, int rows);
// A counter or special value; -1 for what the tables do not hold.
int32_t Info_GetData(int type, int kind, int row, int pos);
void Info_IncData(int type, int kind, int row, int pos);
void Info_DecData(int type, int kind, int row);
void Info_SetData(int type, int kind, int row, int pos, int32_t value);
// Models of a category (0 map, 1 object, 2 character, 3 mech, 4 destroyable) with model id `id`.
int Sinfo_GetAliveModelNum(int category, int id);
int Sinfo_GetBreakModelNum(int category, int id);
// 1 when the model named by event work word `event` lies inside marker `marker`'s box.
int Sinfo_IsRegionModel(int event, int marker);
// No tables, counters cleared (tests).
void Info_Reset();
