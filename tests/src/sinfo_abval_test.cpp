// Stage statistics, ability statistics and the replay buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "lib/vu0/vu0.h"
#include "tests/support/enemy_rig.h"
#include "src/gfx/model.h"
#include "src/main/abval.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/rplay.h"
#include "src/main/sinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/event/evmng.h"
#include "src/stage/stage.h"

namespace {

class Stats : public ::testing::Test {
 protected:
  void SetUp() override {
    LoopSortie_Reset();
    Memm_InitGeneralBuffer();
    std::memset(g_stage_array, 0, sizeof g_stage_array);
    std::memset(STAGE_ModelNum, 0, sizeof STAGE_ModelNum);
    Array = array_;
    Map = Obj = Chr = Dobj = nullptr;
    Info_Reset();
    NowUserPlayerNum = 1;
    NowPlayerNum = 2;
    ASSERT_EQ(Info_CreateData(INFO_PLAYER, 1), 1);
    ASSERT_EQ(Info_CreateData(INFO_RK, 2), 1);
    ASSERT_EQ(Info_CreateData(INFO_ENEMY, 2), 1);
    ASSERT_EQ(Info_CreateData(INFO_MISSION, 1), 1);
  }
  void TearDown() override {
    Array = nullptr;
    std::memset(STAGE_ModelNum, 0, sizeof STAGE_ModelNum);
    Map = Obj = Chr = Dobj = nullptr;
    Info_Reset();
    LoopSortie_Reset();
  }
  // A stage array as the loader leaves it (counts and markers), without its models.
  alignas(16) static inline uint8_t g_stage_array[STG_ARRAY_BYTES];
  uint16_t* const array_ = reinterpret_cast<uint16_t*>(g_stage_array);
};

TEST_F(Stats, KindMapsSelectTheCounters) {
  struct Case {
    int type, kind, counter;
  };
  const gptr<gptr<int32_t>>* tables[] = {&s_ppPlayerData, &s_ppRKData, &s_ppEnemyData, &s_ppMissionData};
  for (const Case c : {Case{0, 0, 0}, Case{0, 17, 17}, Case{1, 2, 0}, Case{1, 5, 3}, Case{1, 11, 9}, Case{2, 2, 0},
                       Case{2, 3, 1}, Case{2, 6, 0}, Case{2, 7, 0}, Case{3, 1, 0}, Case{3, 7, 6}}) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.kind);
    Info_SetData(c.type, c.kind, 0, 99, 1234);
    EXPECT_EQ((*tables[c.type])[0][c.counter], 1234);
    EXPECT_EQ(Info_GetData(c.type, c.kind, 0, 0), 1234);
    Info_IncData(c.type, c.kind, 0, 0);
    Info_DecData(c.type, c.kind, 0);
    Info_DecData(c.type, c.kind, 0);
    EXPECT_EQ((*tables[c.type])[0][c.counter], 1233);
    (*tables[c.type])[0][c.counter] = 0;
  }
  // Kinds without a counter, and types beyond the four.
  for (const auto& [type, kind] : std::vector<std::pair<int, int>>{{1, 16}, {2, 8}, {3, 18}, {4, 0}, {0, 24}})
    EXPECT_EQ(Info_GetData(type, kind, 0, 0), -1) << type << " " << kind;
}

TEST_F(Stats, CountersSaturateAndByteCountersStopAt255) {
  Info_SetData(INFO_RK, 2, 1, 0, INT32_MAX);
  Info_IncData(INFO_RK, 2, 1, 0);
  EXPECT_EQ(Info_GetData(INFO_RK, 2, 1, 0), INT32_MAX);
  for (int i = 0; i < 300; ++i) Info_IncData(INFO_PLAYER, 19, 0, 5);
  EXPECT_EQ(Info_GetData(INFO_PLAYER, 19, 0, 5), 255);
  EXPECT_EQ(s_DestCntMap[0][5], 255);
  Info_IncData(INFO_MISSION, 9, 0, 7);   // set 1 of the objects
  Info_IncData(INFO_MISSION, 17, 0, 2);  // set 2 of the mechs
  EXPECT_EQ(s_DestCntObj[1][7], 1);
  EXPECT_EQ(s_DestCntRK[2][2], 1);
  Info_SetData(INFO_PLAYER, 19, 0, 5, 7);  // special kinds are not set
  EXPECT_EQ(s_DestCntMap[0][5], 255);
}

TEST_F(Stats, IndicesOutsideTheTablesReadNothingAndWriteNothing) {
  // Rows of every type.
  for (int type = 0; type < INFO_TYPES; ++type) {
    const int kind = type == INFO_RK || type == INFO_ENEMY ? 2 : 1;
    Info_IncData(type, kind, 5, 0);
    Info_SetData(type, kind, -1, 0, 9);
    EXPECT_EQ(Info_GetData(type, kind, 5, 0), -1) << type;
    EXPECT_EQ(Info_GetData(type, kind, -1, 0), -1) << type;
  }
  Info_IncData(INFO_RK, 2, NowPlayerNum, 0);
  EXPECT_EQ(Info_GetData(INFO_RK, 2, NowPlayerNum, 0), -1);
  // Positions of each byte-counter array, and model ids beyond the dense map.
  const uint8_t before = s_DestCntMap[1][0];
  for (const auto& [kind, pos] :
       std::vector<std::pair<int, int>>{{19, 1024}, {20, 768}, {21, 768}, {21, 5}, {22, 256}, {23, 4}, {23, -1}}) {
    Info_IncData(INFO_PLAYER, kind, 0, pos);
    EXPECT_EQ(Info_GetData(INFO_PLAYER, kind, 0, pos), 0) << kind << " " << pos;
  }
  EXPECT_EQ(s_DestCntMap[1][0], before);
  // An enemy row without an enemy, and the special kinds of the mechs beyond the players.
  EXPECT_EQ(Info_GetData(INFO_ENEMY, 0, 0, 0), -1);
  EXPECT_EQ(Info_GetData(INFO_RK, 0, 4, 0), -1);
}

// A stage without enemies: the empty table is made (nothing failed) and every row reads -1.
TEST_F(Stats, EmptyTableIsCreatedAndHoldsNoRow) {
  EXPECT_EQ(Info_CreateData(INFO_ENEMY, 0), 1);
  EXPECT_EQ(Info_GetData(INFO_ENEMY, 2, 0, 0), -1);
  Info_IncData(INFO_ENEMY, 2, 0, 0);
  EXPECT_EQ(Info_GetData(INFO_ENEMY, 2, 0, 0), -1);
}

TEST_F(Stats, DestroyableObjectsAreNumberedDenselyInStageOrder) {
  static StModel dobj[5];
  const uint16_t ids[5] = {40, 12, 40, 7, 900};
  for (int i = 0; i < 5; ++i) dobj[i].model_no = ids[i];
  Dobj = dobj;
  array_[STAGE_ARRAY_DOBJ] = 5;
  Info_InitVal();
  EXPECT_EQ(s_DobjMid2Did[40], 1);
  EXPECT_EQ(s_DobjMid2Did[12], 2);
  EXPECT_EQ(s_DobjMid2Did[7], 3);
  // Broken and alive destroyable objects count through the dense numbers.
  Info_IncData(INFO_PLAYER, 21, 0, 40);
  Info_IncData(INFO_MISSION, 15, 0, 40);
  EXPECT_EQ(s_DestCntDobj[0][1], 1);
  EXPECT_EQ(Sinfo_GetBreakModelNum(4, 40), 2);
  EXPECT_EQ(Sinfo_GetAliveModelNum(4, 40), 0);
  EXPECT_EQ(Sinfo_GetAliveModelNum(4, 12), 1);
  EXPECT_EQ(Sinfo_GetAliveModelNum(5, 12), 0);
}

TEST_F(Stats, SpecialKinds) {
  RkInst_Init(1);
  RkPlayerSt* m = &g_rk[1];
  m->ap = 0;
  m->asmp.max_ap = 5000;
  static StModel body;
  body.area = 0xFE;  // -2
  body.clip_bits = 3;
  m->body = &body;
  EXPECT_EQ(Info_GetData(INFO_RK, 0, 1, 0), 5000);
  EXPECT_EQ(Info_GetData(INFO_RK, 12, 1, 0), int32_t(0x0003FFFE));
  m->ap = 10;
  EXPECT_EQ(Info_GetData(INFO_RK, 12, 1, 0), -1);
  s_sortie.input.time = 777;
  EXPECT_EQ(Info_GetData(INFO_MISSION, 0, 0, 0), 777);
  // Region 3 in front of a camera at the origin looking along +z is in sight, behind it not.
  sceVu0UnitMatrix(CAMERA_MATRIX1);
  StageMarkerSt& region = *STAGE_GetMakerPointer(3);
  for (int a = 0; a < 3; ++a) region.lo[a] = -1.0f, region.hi[a] = 1.0f;
  region.pos[2] = 10.0f;
  EXPECT_EQ(Info_GetData(INFO_PLAYER, 18, 0, 3), 1);
  region.pos[2] = -10.0f;
  EXPECT_EQ(Info_GetData(INFO_PLAYER, 18, 0, 3), 0);
  EXPECT_EQ(Info_GetData(INFO_PLAYER, 18, 0, STG_MARKERS_NUM), 0);
  // An enemy's maximum durability is its type's armour; the area bytes only once it is dying.
  EnemySt* e = enemyfix::install(1);
  enemyfix::data(0).armour = 4321;
  e->hp = 99;
  e->life = 0x3F;
  EXPECT_EQ(Info_GetData(INFO_ENEMY, 0, 0, 0), 4321);
  EXPECT_EQ(Info_GetData(INFO_ENEMY, 1, 0, 0), 99);
  EXPECT_EQ(Info_GetData(INFO_ENEMY, 4, 0, 0), -1);
  enemyfix::clear();
}

TEST_F(Stats, RegionBoundsAreInclusiveOnEachAxis) {
  static StModel obj[2];
  Obj = obj;
  array_[STAGE_ARRAY_OBJ] = 2;
  STAGE_ModelNum[2] = 2;
  StageMarkerSt& k = *STAGE_GetMakerPointer(1);
  for (int a = 0; a < 3; ++a) {
    k.pos[a] = 10.0f;
    k.lo[a] = -2.0f;
    k.hi[a] = 3.0f;
  }
  s_EventID[0] = uint16_t(1 << 5 | 2);  // object 1
  struct Case {
    float x, y, z;
    int in;
  };
  for (const Case c : {Case{8, 8, 8, 1}, Case{13, 13, 13, 1}, Case{8, 13, 10, 1}, Case{7.99f, 10, 10, 0},
                       Case{10, 13.01f, 10, 0}, Case{10, 10, 7.5f, 0}}) {
    obj[1].pos[0] = c.x;
    obj[1].pos[1] = c.y;
    obj[1].pos[2] = c.z;
    EXPECT_EQ(Sinfo_IsRegionModel(0, 1), c.in) << c.x << " " << c.y << " " << c.z;
  }
  s_EventID[0] = uint16_t(1 << 5 | 5);  // a kind without models
  EXPECT_EQ(Sinfo_IsRegionModel(0, 1), 0);
}

// ---- ability statistics ----
class AbVal : public Stats {
 protected:
  void SetUp() override {
    Stats::SetUp();
    static StModel me, target;
    me = StModel{};
    target = StModel{};
    target.pos[2] = 100.0f;
    std::memset(weapon_, 0, sizeof weapon_);
    weapon_[1] = 1;  // type code 1
    const float range = 800.0f;
    std::memcpy(&weapon_[8], &range, 4);
    RkInst_Init(0);
    RkPlayerSt& m = g_rk[0];
    m.body = &me;
    lockSlot_.target = &target;
    m.lock.current = &lockSlot_;
    m.weapon[0].params = reinterpret_cast<_weapon_st*>(weapon_);
    RkCtrl_GetPartsExt(&m)->kind = 17;  // none
    AbVal_Init(1);
  }
  // Game records hold their addresses: statics below 2 GB. The weapon words are the weapon's
  // parameters (kind in word 1's low byte, range at word 8); the lock manager's current slot
  // holds the target.
  alignas(16) static inline uint32_t weapon_[sizeof(_weapon_st) / 4];
  static inline StWepLock lockSlot_;
};

TEST_F(AbVal, ShotsByRangeRatioAndType) {
  AbVal_AddShootRangeCount(0, weapon_);  // 100 / 800 = 0.125: not below the first bound
  EXPECT_EQ(s_Result.shotRange[1], 1);
  EXPECT_EQ(s_Result.shotRange[0], 0);
  for (uint32_t code : {3u, 8u, 13u, 0x103u}) {
    weapon_[1] = code;
    AbVal_AddShootRangeCount(0, weapon_);
  }
  EXPECT_EQ(s_Result.shotRange[1], 1);
  weapon_[1] = 1;
  g_rk[0].lock.current = nullptr;
  AbVal_AddShootRangeCount(0, weapon_);
  EXPECT_EQ(s_Result.shotNoTarget, 1);
  AbVal_Init(0);  // not recording
  AbVal_AddShootRangeCount(0, weapon_);
  EXPECT_EQ(s_Result.shotNoTarget, 0);
}

TEST_F(AbVal, FramesByRangeActionBoosterFrontAndTheUnhitRun) {
  RkPlayerSt& m = g_rk[0];
  m.action = 8;
  RkCtrl_GetPartsExt(&m)->kind = 5;
  RkCtrl_GetPartsExt(&m)->open = 1;
  m.ap = 100;
  Info_SetData(INFO_RK, 2, 0, 0, 11);
  for (int f = 0; f < 3; ++f) AbVal_Proc();
  EXPECT_EQ(s_Result.moveRange[0], 3);  // 0.125 of the range
  EXPECT_EQ(s_Result.action[3], 3);
  EXPECT_EQ(s_Result.booster, 3);
  EXPECT_EQ(s_Result.targetFrames, 3);
  EXPECT_EQ(s_Result.outsideFront, 3);  // behind a target facing +Z: dx sin - dz cos = 1
  lockSlot_.target->rot[1] = 3.14159265f;  // facing the player: -1
  AbVal_Proc();
  EXPECT_EQ(s_Result.outsideFront, 3);
  // The AP changed once (from 0 at the start to 100): the run since is 3 frames.
  AbVal_End();
  EXPECT_EQ(s_Result.longestUnhit, 3);
  EXPECT_EQ(s_Result.rk[0], 11);
}

// ---- the replay buffer ----
class Replay : public ::testing::Test {
 protected:
  void SetUp() override {
    DF_RPLAY_Reset();
    std::memset(buffer_, 0xAB, sizeof buffer_);
  }
  void TearDown() override { DF_RPLAY_Reset(); }
  // A capacity of 64 bytes inside a buffer with guard bytes behind it.
  alignas(16) uint8_t buffer_[64 + 128];
};

TEST_F(Replay, KFramesRecordedPlayBackExactlyK) {
  DF_RPLAY_Init(0, 2, buffer_, 64);
  for (uint32_t f = 0; f < 5; ++f) {
    ASSERT_EQ(DF_RPLAY_Count(0, 0, 1), 1);
    for (int m = 0; m < 2; ++m) {
      DF_RPLAY_SetData(m, f * 10 + uint32_t(m));
      DF_RPLAY_NextData(m);
    }
  }
  EXPECT_EQ(DF_RPLAY_State().length, 40);
  EXPECT_EQ(DF_RPLAY_Count(0, 0, 0), 0);  // not active
  DF_RPLAY_Init(1, 2, buffer_, 64);
  for (uint32_t f = 0; f < 5; ++f) {
    ASSERT_EQ(DF_RPLAY_Count(0, 1, 1), 1) << f;
    for (int m = 0; m < 2; ++m) {
      EXPECT_EQ(DF_RPLAY_GetData(m), f * 10 + uint32_t(m));
      DF_RPLAY_NextData(m);
    }
  }
  EXPECT_EQ(DF_RPLAY_Count(0, 1, 1), -1);
}

TEST_F(Replay, EmptyRecordingEndsAtOnce) {
  DF_RPLAY_Init(0, 1, buffer_, 64);
  DF_RPLAY_Init(1, 1, buffer_, 64);
  EXPECT_EQ(DF_RPLAY_Count(0, 1, 1), -1);
}

// Named by the previous recording: null records anew, a recording plays it back.
TEST_F(Replay, InitByThePreviousRecording) {
  DF_RPLAY_Init(nullptr, 1, buffer_, 64);
  ASSERT_EQ(DF_RPLAY_Count(0, 0, 1), 1);
  DF_RPLAY_Init(buffer_, 1, buffer_, 64);
  EXPECT_EQ(DF_RPLAY_Count(0, 1, 1), 1);
  EXPECT_EQ(DF_RPLAY_Count(0, 1, 1), -1);
}

TEST_F(Replay, FullBufferStopsRecordingAndKeepsItsLength) {
  DF_RPLAY_Init(0, 3, buffer_, 64);  // 12 bytes a frame: 6 frames fit (72 >= 64 after the sixth)
  int frames = 0;
  for (int f = 0; f < 10; ++f) {
    // The loop stores every frame, also after the count reported the buffer full.
    if (DF_RPLAY_Count(0, 0, 1) == 1) ++frames;
    for (int m = 0; m < 3; ++m) {
      DF_RPLAY_SetData(m, 0x11111111u);
      DF_RPLAY_NextData(m);
    }
  }
  EXPECT_EQ(frames, 6);
  EXPECT_EQ(DF_RPLAY_State().length, 72);
  EXPECT_EQ(DF_RPLAY_Count(0, 0, 1), 0);
  for (size_t i = 64; i < sizeof buffer_; ++i) EXPECT_EQ(buffer_[i], 0xAB) << i;
}

}  // namespace
