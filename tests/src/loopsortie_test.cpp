// The sortie start and end on synthetic discs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lib/libc/libc.h"
#include "runtime/kernel/vsync.h"
#include "src/com/com.h"
#include "src/enemy/enemy.h"
#include "src/main/game_main.h"
#include "src/main/gamedata.h"
#include "src/main/loop.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/main/myopt.h"
#include "src/main/npctab.h"
#include "src/main/rplay.h"
#include "src/main/sortie.h"
#include "src/menu/comdata.h"
#include "src/menu/mvs.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"
#include "src/snd/snd.h"
#include "src/sound/sndse.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "src/stat/gauge.h"
#include "src/stat/mapst.h"
#include "src/stat/rkst2.h"
#include "src/stat/sgnl.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"
#include "src/sfx/screenfx.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/synthetic_stage.h"

namespace {

// Whether mech s's carried parts cannot be shot off.
int no_destroy(int s) { return g_rk[s].special & RK_SPECIAL_NO_DESTROY_PARTS ? 1 : 0; }
// A booted mech has its body model; its collision group is the low nibble of its lock team.
int booted(int s) { return g_rk[s].body.get() == &MyRK[s] ? 1 : 0; }
int group(int s) { return int(g_rk[s].lock.lock_mask & 0xF); }
std::vector<int> groups() { return {group(0), group(1), group(2), group(3)}; }
// The kinds of the map labels in use, in slot order.
std::vector<int> label_kinds() {
  std::vector<int> out;
  for (int i = 0; i < NowMapString; ++i)
    if (MapString[i].slot) out.push_back(MapString[i].kind);
  return out;
}

class LoopSortie : public GameKernelTest {
 protected:
  void SetUp() override {
    GameKernelTest::SetUp();
    Game_InitAllData();
    clear_request();
  }
  void TearDown() override {
    clear_request();
    Enemy_Reset();
    GameKernelTest::TearDown();
  }
  static void clear_request() {
    LoopSortie_Reset();
    std::memset(static_cast<void*>(&g_nextstage), 0, sizeof g_nextstage);
    std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    std::memset(static_cast<void*>(vs_rk_info), 0, sizeof vs_rk_info);
    std::memset(RkOptFlag, 0, sizeof RkOptFlag);
    std::memset(static_cast<void*>(&StgInfo), 0, sizeof StgInfo);
    std::memset(ComData, 0, sizeof ComData);
    std::memset(static_cast<void*>(ComWare), 0, sizeof ComWare);
    MyI.sortieSeed = 100;
  }
  int begin(uint8_t type) {
    g_nextstage.type = type;
    LogCapture quiet;
    return LoopSortie_Begin();
  }
  // A disc whose stage 0 file has this header.
  void stage_disc(const SynthStageHeader& h, size_t size = SYNTH_STAGE_SIZE) {
    open_game_disc({{10001, synthetic_stage_file(h, size)}});
  }
  static int32_t stginfo(int at) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&StgInfo) + at, 4);
    return v;
  }
  // A disc whose stage 0 has these mission mech records (`counted` of them in the first count,
  // the rest in the second word the sortie start adds to it).
  void mission_disc(const std::vector<std::vector<uint8_t>>& records, int counted) {
    stgfix::Stage st = stgfix::default_stage();
    st.mission = records;
    st.missionNum = counted;
    st.missionWord2 = uint16_t(records.size() - size_t(counted));
    open_game_disc(stgfix::files(st));
  }
  static std::vector<uint8_t> mission(uint8_t comData, uint8_t data) {
    std::vector<uint8_t> r(64, 0);
    r[0] = comData;
    r[2] = data;
    return r;
  }
  // The mechs the loader set up: each has its body motion.
  static std::vector<int> loaded() {
    std::vector<int> out;
    for (int m = 0; m < RK_SLOTS; ++m)
      if (MyRK[m].motion_table) out.push_back(m);
    return out;
  }
};

// ---- the players, views and cameras of each sortie type ----

TEST_F(LoopSortie, PerTypeSetUp) {
  struct Case {
    const char* name;
    uint8_t type, split, replay;
    int8_t players, coms, index;
    uint8_t mask;
    uint8_t flags[4];  // the form's computer flag per slot
    // expected
    int num, user, arena, ai, views, cam0, cam1, local, second, spectator;
    std::vector<int> centres;  // view, x, y per call
  };
  const std::vector<int> mid = {0, 256, 224, 1, 256, 224, 2, 256, 224, 3, 256, 224};
  const std::vector<int> sides = {0, 128, 224, 1, 384, 224, 2, 128, 224, 3, 384, 224};
  const Case cases[] = {
      {"mission", 0, 0, 0, 0, 0, 0, 0, {}, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, mid},
      {"test run", 1, 0, 0, 0, 0, 0, 0, {}, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, mid},
      {"arena", 2, 0, 0, 0, 0, 0, 0, {}, 2, 1, 1, 0, 1, 0, 1, 0, 9, 0, mid},
      {"arena of three", 3, 0, 0, 0, 0, 0, 0, {}, 3, 1, 2, 0, 1, 0, 1, 0, 9, 0, mid},
      {"single", 6, 0, 0, 0, 0, 0, 0, {}, 1, 1, 0, 1, 1, 0, 1, 0, 9, 0, mid},
      {"type 7", 7, 0, 0, 0, 0, 0, 0, {}, 0, 0, 0, 0, 1, 0, 1, 9, 9, 0, mid},
      {"versus, own screen", 4, 0, 0, 2, 1, 1, 0, {0, 0, 1, 0}, 2, 2, 0, 0, 1, 1, 1, 1, 9, 0, mid},
      {"versus, watching", 4, 0, 0, 2, 0, 2, 0, {}, 2, 2, 0, 0, 1, 4, 1, 9, 9, 1, mid},
      {"versus split, console 0", 4, 1, 0, 2, 1, 0, 0, {0, 0, 1, 0}, 2, 2, 0, 0, 2, 0, 1, 0, 1, 0, sides},
      {"versus split, console 1", 4, 1, 0, 3, 0, 1, 0, {}, 3, 3, 0, 0, 2, 2, 4, 2, 3, 0, sides},
      {"versus split, console 2", 4, 1, 0, 4, 0, 2, 0, {}, 4, 4, 0, 0, 1, 4, 1, 9, 9, 1, sides},
      {"versus split, replay", 4, 1, 1, 2, 0, 0, 0, {}, 2, 2, 0, 0, 1, 4, 1, 9, 9, 1, mid},
      {"network split, reordered", 5, 1, 0, 2, 1, 0, 0xA, {1, 0, 0, 0}, 2, 2, 0, 0, 2, 1, 4, 1, 4, 0,
       {1, 128, 224, 3, 384, 224, 0, 128, 224, 2, 384, 224}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopSortie_Reset();
    MyI.localPlayer = MyI.secondPlayer = 9;
    MyI.spectator = 1;  // left over from an earlier sortie
    MyI.replayMode = c.replay;
    s_sortie.type = c.type;
    s_sortie.split = c.split;
    play_info.players = c.players;
    play_info.coms = c.coms;
    play_info.consoles = 3;
    play_info.consoleIndex = c.index;
    play_info.slotMask = c.mask;
    std::memcpy(play_info.slotFlags, c.flags, 4);
    LoopSortie_SetupPlayers();
    LoopSortie_SetupSignals();
    EXPECT_EQ(NowPlayerNum, c.num);
    EXPECT_EQ(NowUserPlayerNum, c.user);
    EXPECT_EQ(NowArenaRKNum, c.arena);
    EXPECT_EQ(NowAIRKNum, c.ai);
    EXPECT_EQ(ViewNum, c.views);
    EXPECT_EQ(ViewCamID[0], c.cam0);
    EXPECT_EQ(ViewCamID[1], c.cam1);
    EXPECT_EQ(MyI.localPlayer, c.local);
    EXPECT_EQ(MyI.secondPlayer, c.second);
    EXPECT_EQ(MyI.spectator, c.spectator);
    const bool vs = c.type == SORTIE_VERSUS || c.type == SORTIE_VERSUS_NET;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(UseAI[k], vs ? c.flags[k] & 1 : 0) << k;
    // The centres the set-up gave each signal, in call order {record, x, y}.
    int centre[SGNL_RECORDS][2] = {};
    for (size_t k = 0; k + 2 < c.centres.size(); k += 3)
      centre[c.centres[k]][0] = c.centres[k + 1], centre[c.centres[k]][1] = c.centres[k + 2];
    for (int i = 0; i < SGNL_RECORDS; ++i) {
      EXPECT_EQ(sgnl[i].cx, centre[i][0]) << i;
      EXPECT_EQ(sgnl[i].cy, centre[i][1]) << i;
    }
    EXPECT_EQ(MyI.linkedConsoles, vs ? 3 : 1);
  }
}

TEST_F(LoopSortie, NetworkVersusReordersTheTeamTable) {
  s_sortie.type = SORTIE_VERSUS_NET;
  play_info.slotMask = 0xA;  // slots 1 and 3 first
  const uint8_t bytes[4] = {0x11, 0x02, 0x01, 0x12};
  std::memcpy(play_info.slotByte, bytes, 4);
  LoopSortie_SetupPlayers();
  EXPECT_EQ(std::vector<uint8_t>(team_condition, team_condition + 4), (std::vector<uint8_t>{0x02, 0x12, 0x11, 0x01}));
  s_sortie.type = SORTIE_VERSUS;
  LoopSortie_SetupPlayers();
  EXPECT_EQ(std::vector<uint8_t>(team_condition, team_condition + 4), std::vector<uint8_t>(bytes, bytes + 4));
}

// ---- the start on synthetic discs ----

TEST_F(LoopSortie, TestRunStartsOnTheDefaultDisc) {
  ASSERT_EQ(begin(SORTIE_TEST_RUN), 0);
  // The default stage 0: three map pieces and one object, mech 0 at its start location.
  EXPECT_EQ(STAGE_ModelNum[1], 3);
  EXPECT_EQ(STAGE_ModelNum[2], 1);
  EXPECT_EQ(STAGE_ModelNum[4], 1);
  // The request's volume (127 when none) scaled by the header's volume byte.
  EXPECT_EQ(SndManage_GetSortieVolume(), SYNTH_STAGE_VOLUME);
  EXPECT_EQ(Memm_GetInfo(3, 4), 64 * SYNTH_STAGE_REGION_WORD);
  ps2_srand(100);
  EXPECT_EQ(MyI.sortieRandom, uint32_t(ps2_rand()));
  EXPECT_EQ(FRAME, 0);
  EXPECT_EQ(MyI.sceneLock, 0);  // the stage events' start lifts the start's lock
  EXPECT_EQ(MyI.hudOn, 0);
  EXPECT_EQ(MyI.partsBreakable, 1);
  EXPECT_EQ(loaded(), std::vector<int>{0});  // player 1's mech
  EXPECT_EQ(booted(0), 1);
  // Placed at start location 0, two units above the floor it stands on.
  EXPECT_EQ(g_rk[0].pos[1], -2.0f);
  EXPECT_EQ(MyRK[0].floor_model.get(), &Map[0]);
  EXPECT_EQ(MyRK[0].marker, 0xFF);
  EXPECT_EQ(DF_RPLAY_State().stride, 4);  // one mech
  EXPECT_EQ(DF_RPLAY_State().capacity, int(MEMM_REPLAY_SIZE) - 128);
  EXPECT_EQ(RK_VS_RESTTIME, -1);
  EXPECT_EQ(StatType, 0);  // the type the HUD texture reader was given
  for (const GaugeInfoSt& r : ginfo) {
    EXPECT_EQ(r.mech, -1);
    EXPECT_EQ(r.makerCode, -1);
  }
  EXPECT_EQ(stginfo(STGINFO_RK_SLOTS), 1);
  EXPECT_NE(Array, nullptr);
}

TEST_F(LoopSortie, FailureCodesOnDamagedDiscs) {
  struct Case {
    const char* name;
    int want;
    bool ends;  // the start ran the end itself
  };
  const auto run = [&](const Case& c) {
    SCOPED_TRACE(c.name);
    HitEffect[0].active = 1;  // the end clears the hit-effect list
    EXPECT_EQ(begin(SORTIE_TEST_RUN), c.want);
    EXPECT_EQ(HitEffect[0].active, c.ends ? 0 : 1);
    HitEffect[0].active = 0;
    clear_request();
  };
  open_game_disc({{2500, ""}});
  run({"no sound-effect table", -1, false});
  open_game_disc({{2500, std::string(MEMM_WORK_SIZE + 1, 'x')}});
  run({"a table larger than the working memory", -1, false});
  open_game_disc({{10001, ""}});
  run({"no stage file", -4, false});
  stage_disc({}, MEMM_READ_SIZE + 1);
  run({"a stage file larger than the read buffer", -4, false});
  stage_disc({}, 1000);
  run({"a stage file shorter than its header", -4, false});
  SynthStageHeader negative;
  negative.regionWord = -1;
  stage_disc(negative);
  run({"a negative region word", -4, false});
  open_game_disc({{10016, ""}});
  run({"the stage does not load", -4, false});
  open_game_disc({{60001, ""}});  // the empty assembly's motion file
  run({"the mech loader fails", -3, true});
  open_game_disc();
  // Two consoles without a transport: the link start fails at once.
  play_info.players = 2;
  play_info.consoles = 2;
  g_nextstage.type = SORTIE_VERSUS;
  EXPECT_EQ(begin(SORTIE_VERSUS), -2);
  clear_request();
  // With the player five mechs for four slots.
  mission_disc({mission(0, 0), mission(0, 1), mission(0, 2), mission(0, 3)}, 2);
  run({"more mechs than slots", -3, true});
}

// The sound-effect table is read to the working memory's first 256-byte boundary.
TEST_F(LoopSortie, SoundEffectTableGoesToA256ByteBoundary) {
  std::string table(600, '\0');
  for (size_t i = 0; i < table.size(); ++i) table[i] = char(1 + i % 251);
  open_game_disc({{2500, table}, {10001, ""}});  // the start stops at the stage file
  uint8_t* const start = g_pbufGlobal;
  g_pbufGlobal = start + 16;
  std::memset(start, 0, 1024);
  EXPECT_EQ(begin(SORTIE_TEST_RUN), -4);
  const auto at = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(start + 16) + 255) & ~uintptr_t(255));
  g_pbufGlobal = start;
  EXPECT_EQ(std::memcmp(at, table.data(), table.size()), 0);
  EXPECT_EQ(start[16], 0);
}

TEST_F(LoopSortie, StartCallsInOrder) {
  const std::vector<std::string> expected = {
      "Draw_SetupFrameBuffer(1,1)", "Draw_SetLastDrawFunc", "CombatRecord_Init", "CombatRecord_OnSortie",
      "SndManage_SetSortieVolume", "DF_SND_Setting_SECOM", "DRAW_Reset", "MAPSTR_Reset", "RkLoader_Init",
      "DF_SIGHT_SetVFCFactor", "DF_MkDL_SetVFCFactor", "DF_MkDL_ViewReset", "SndManage_SetSortieVolume",
      "DestObjMem_ReadMissionState", "Stage_Load", "EcmField_Init", "RkLoader_AllocRkBuffer", "DF_RPLAY_Init",
      "DF_TALK2_Init", "DF_TALK2_Start", "DF_MAGIC2_AllInit", "DF_MAGIC3_Init", "DF_EYE2_Init", "DF_SPELL2_Init",
      "DF_SHAKE_Init", "CLOUD_Init", "RkCtrl_Init", "RkCtrl_Init", "RkCtrl_Init", "RkCtrl_Init", "WEPICON_Create",
      "RkLoader_LoadAndSetup", "RkCtrl_BootupStage", "ViewMode_UseCockpit", "StatTex_MakeType", "DF_RKST2_Open",
      "DF_SGNL_Init", "DF_SGNL_SetCenter", "DF_SGNL_SetCenter", "DF_SGNL_SetCenter", "DF_SGNL_SetCenter",
      "MsgWnd_Clear", "Lock_Init", "WEPICON_SetWepName", "EmsVag_Reset", "Ads_Reset", "Stage_Begin",
      "DF_EFF_InitBlur", "SHIMMER_Init", "DF_FADE_Init", "DF_CAM_InitAll", "DF_CALC_InitNeutralCamera",
      "ViewMode_CheckAll", "DF_AMAP_Init", "DF_SND_SetMode", "Snd_BeginStage", "DF_StageEventProcInit",
      "AbVal_Init", "MkDL_Init", "sync_link"};
  ASSERT_EQ(begin(SORTIE_MISSION), 0);
}

TEST_F(LoopSortie, VersusStartsWithTheFormsTimeLimitAndUnbreakableParts) {
  play_info.players = 2;
  play_info.teamMode = 1;
  play_info.slotByte[0] = TEAM_1 | TEAM_LEADER;
  play_info.slotByte[1] = TEAM_2;
  g_nextstage.timeLimit = 3600;
  ASSERT_EQ(begin(SORTIE_VERSUS), 0);
  EXPECT_EQ(RK_VS_RESTTIME, 3600);
  EXPECT_EQ(loaded(), (std::vector<int>{0, 1}));
  EXPECT_EQ(booted(1), 1);
  EXPECT_EQ(group(0), 1);
  EXPECT_EQ(group(1), 2);
  EXPECT_EQ(label_kinds(), (std::vector<int>{7, 10}));
  EXPECT_EQ(MapString[1].model.get(), RkCtrl_GetBodyModel(1));
  EXPECT_EQ(MapString[1].offset[1], -10.0f);
  EXPECT_EQ(no_destroy(0) + no_destroy(1), 2);
  EXPECT_EQ(MyI.hudOn, 1);
  EXPECT_EQ(RkOptFlag[1], 0);  // one screen per console with two mechs
}

// ---- the mechs and their numbering ----

TEST_F(LoopSortie, MissionMechsAndForcedFriendsTakeSlotsInOrder) {
  // The first only names its computer data: no slot.
  mission_disc({mission(1, 0), mission(0, 3), mission(0, 4)}, 2);
  ASSERT_EQ(DF_NPCTAB_Add(7, 2, 5, 1), 0);  // a forced friend, read like a computer player
  ASSERT_EQ(begin(SORTIE_MISSION), 0);
  EXPECT_EQ(loaded(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(stginfo(STGINFO_RK_SLOTS), 3);
  EXPECT_EQ(stginfo(STGINFO_FRIENDS), 1);
  // The mission mechs went to computer slots 0 and 1 in their running order.
  EXPECT_EQ(ComData[0][0], 3);
  EXPECT_EQ(ComData[1][0], 4);
  EXPECT_EQ(ComWare[1].optionalParts, 0x05050505u);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(booted(s), 1) << s;
}

// Any non-zero forced byte marks a forced friend, also one that reads negative as a signed byte.
TEST_F(LoopSortie, AForcedByteWithItsHighBitSetIsForced) {
  ASSERT_EQ(DF_NPCTAB_Add(7, 2, 5, 0x80), 0);
  ASSERT_EQ(DF_NPCTAB_GetRKNum(), 0);
  ASSERT_EQ(begin(SORTIE_MISSION), 0);
  EXPECT_EQ(loaded(), (std::vector<int>{0, 1}));
  EXPECT_EQ(stginfo(STGINFO_FRIENDS), 1);
}

TEST_F(LoopSortie, NpcMechFriendsNeedAComputerSlotTheirIdCannotBe) {
  // A friend of mech type 0 is read with its friend id (pilot + 49) as the computer slot, which
  // the four computer slots do not hold: the mech cannot be read.
  ASSERT_EQ(DF_NPCTAB_Add(0, 1, 3, 0), 0);
  LogCapture log;
  g_nextstage.type = SORTIE_MISSION;
  EXPECT_EQ(LoopSortie_Begin(), -3);
  EXPECT_EQ(log.starting("npctab: computer mech 1 in computer slot 49").size(), 1u);
}

TEST_F(LoopSortie, ArenaOpponentsAndComputerMechs) {
  g_nextstage.opponent = 0x0304;  // opponent bytes 4, then 3
  ASSERT_EQ(begin(SORTIE_ARENA3), 0);
  EXPECT_EQ(loaded(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ComData[0][0], 4);
  EXPECT_EQ(ComData[1][0], 3);
  EXPECT_EQ(groups(), (std::vector<int>{1, 1, 2, 0}));
  EXPECT_EQ(MyI.teamLeader[0], 0);
  EXPECT_EQ(MyI.teamLeader[1], 2);
  EXPECT_EQ(MyI.sceneLock, 0);

  clear_request();
  ASSERT_EQ(begin(SORTIE_SINGLE), 0);
  EXPECT_EQ(loaded(), (std::vector<int>{0, 1}));  // the computer-driven mech in slot 1
  EXPECT_EQ(DF_RPLAY_State().capacity, int(MEMM_REPLAY_SIZE) - 217216);
}

TEST_F(LoopSortie, InitTeamGroupsLeadersAndLabels) {
  struct Case {
    int mode;
    uint8_t breakable;
    std::vector<int> groups, labels;
    uint16_t leader[2];
    int noDestroy;
  };
  const uint8_t teams[4] = {TEAM_1 | TEAM_LEADER, TEAM_1, TEAM_2 | TEAM_LEADER, 0};
  for (const Case& c : {Case{1, 0, {1, 1, 2, 8}, {7, 8, 9}, {0, 2}, 1}, Case{2, 0, {1, 1, 2, 8}, {16, 17, 18}, {9, 9}, 1},
                        Case{0, 0, {0, 0, 0, 0}, {}, {9, 9}, 1}, Case{1, 1, {1, 1, 2, 8}, {7, 8, 9}, {0, 2}, 0}}) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.breakable));
    MAPSTR_Reset();
    for (int s = 0; s < 4; ++s) RkInst_Init(s);
    s_sortie.type = SORTIE_VERSUS;
    MyI.teamMode = uint8_t(c.mode);
    MyI.partsBreakable = c.breakable;
    MyI.teamLeader[0] = MyI.teamLeader[1] = 9;
    std::memcpy(team_condition, teams, 4);
    for (int s = 0; s < 4; ++s) init_team(s);
    EXPECT_EQ(groups(), c.groups);
    EXPECT_EQ(label_kinds(), c.labels);
    EXPECT_EQ(MyI.teamLeader[0], c.leader[0]);
    EXPECT_EQ(MyI.teamLeader[1], c.leader[1]);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(no_destroy(s), c.noDestroy) << s;
  }
  // Team 2 members of mode 1 take kind 10; other sortie types have no teams.
  MAPSTR_Reset();
  MyI.teamMode = 1;
  team_condition[0] = TEAM_2;
  init_team(0);
  EXPECT_EQ(label_kinds(), (std::vector<int>{10}));
  RkInst_Init(0);
  s_sortie.type = SORTIE_MISSION;
  init_team(0);
  EXPECT_EQ(group(0), 0);
  EXPECT_EQ(no_destroy(0), 0);
}

// ---- the end ----

TEST_F(LoopSortie, EndFadesTheMasterVolumeOverSixtyVblanksThenWaitsThirty) {
  ASSERT_EQ(begin(SORTIE_TEST_RUN), 0);
  // One enemy with a voice playing in each slot.
  alignas(16) static EnemySt enemy;
  const auto playing = [] {
    enemy = EnemySt{};
    for (int s = 0; s < 3; ++s) enemy.voice[s] = uint8_t(20 + s);
    Enemy = &enemy;
    EnemyNum = 1;
    StgInfo.nChr = 1;
  };
  playing();
  const int stops = DF_SND2_CallCounts().stop;
  const uint32_t start = sp_vblank();
  LoopSortie_End();
  EXPECT_EQ(DF_SND2_CallCounts().stop, stops + 3);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(enemy.voice[s], ENE_VOICE_NONE) << s;
  // The fade's 60 vblanks and the 30 waits among the end's steps, and the frame-buffer set-up's
  // wait (the sound system is not started here: its own removal waits for nothing).
  EXPECT_EQ(sp_vblank() - start, 97u);
  const std::vector<std::string> expected = {
      "DF_SND_SetMVolume", "DF_SND_SetRevVolume", "Snd_EndStage", "MsgWnd_Clear",
      "PLIT_Reset", "PTEMP_Reset", "HEFF_Reset", "WETH_Reset", "DOOR_Destroy", "WEPICON_Destroy",
      "EcmField_Cleanup", "Stage_End", "CombatRecord_Save", "CopyCombatRecordToTrainingTrend", "DF_SND_SetMode",
      "DF_SND_SetReverb", "DF_SND_SetMVolume", "Draw_SetupFrameBuffer(0,0)", "Draw_SetLastDrawFunc"};
  EXPECT_EQ(Array, nullptr);
  // Without a loaded stage, or for an arena, the enemies' voices are not stopped.
  playing();
  LoopSortie_End();
  for (int s = 0; s < 3; ++s) EXPECT_EQ(enemy.voice[s], 20 + s) << s;
  Enemy = nullptr;
  EnemyNum = 0;
  StgInfo.nChr = 0;
}

// ---- the mech option records ----

TEST_F(LoopSortie, MechOptionRecordsByType) {
  for (int k = 0; k < SORTIE_SLOTS; ++k) s_sortie.rkOpt[k] = reinterpret_cast<RkOpt*>(g_nextstage.rkOpt[k]);
  auto record = [](int k) { return reinterpret_cast<const StRkOptRecord*>(g_nextstage.rkOpt[k]); };
  for (int n = 0; n < 2; ++n) {
    g_gamedata[n].cockpitWord = 0x11110000u + uint32_t(n);
    g_gamedata[n].setupWord = uint16_t(0x2220 + n);
    g_gamedata[n].cockpitColor = int8_t(3 + n);
    g_gamedata[n].option[OPT_RKOPT] = uint8_t(40 + n);
    g_gamedata[n].setupByte = uint8_t(50 + n);
    g_gamedata[n].keyConfig.map[0][0] = uint8_t(60 + n);
  }
  std::memset(g_nextstage.rkOpt, 0xEE, sizeof g_nextstage.rkOpt);
  s_sortie.type = SORTIE_TEST_RUN;
  NowPlayerNum = 2;
  InitMyOption();
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(record(n)->cockpitWord, 0x11110000u + uint32_t(n));
    EXPECT_EQ(record(n)->setupWord, 0x2220 + n);
    EXPECT_EQ(record(n)->cockpitColor, 3 + n);
    EXPECT_EQ(record(n)->option7, 40 + n);
    EXPECT_EQ(record(n)->setupByte, 50 + n);
    EXPECT_EQ(record(n)->keyConfig.map[0][0], 60 + n);
    EXPECT_EQ(record(n)->rest[0], 0);
  }
  EXPECT_EQ(g_nextstage.rkOpt[2][0], 0xEE);  // beyond the sortie's mechs

  // Versus: players from their versus mech records unless a computer drives them; built-in
  // computer pilots (99 or less) get a blank record with the default keys.
  std::memset(g_nextstage.rkOpt, 0xEE, sizeof g_nextstage.rkOpt);
  std::memset(vs_rk_info[0].rkOpt, 0x31, sizeof vs_rk_info[0].rkOpt);
  s_sortie.type = SORTIE_VERSUS;
  NowUserPlayerNum = 2;
  NowPlayerNum = 4;
  UseAI[1] = 1;
  play_info.comPilot[0] = 5;
  play_info.comPilot[1] = 100;
  InitMyOption();
  EXPECT_EQ(std::memcmp(g_nextstage.rkOpt[0], vs_rk_info[0].rkOpt, 64), 0);
  EXPECT_EQ(g_nextstage.rkOpt[1][0], 0xEE);
  EXPECT_EQ(record(2)->cockpitWord, 0u);
  EXPECT_EQ(record(2)->keyConfig.setInUse, 1);
  EXPECT_EQ(record(2)->keyConfig.map[0][4], 4);  // the default map
  EXPECT_EQ(g_nextstage.rkOpt[3][0], 0xEE);
}

using LoopSortieDeath = LoopSortie;

TEST_F(LoopSortieDeath, NetworkVersusOptionsAreUnported) {
  s_sortie.type = SORTIE_VERSUS_NET;
  NowPlayerNum = 2;
  EXPECT_EXIT(InitMyOption(), ::testing::ExitedWithCode(70), "init_myopt_modem");
}

}  // namespace
