// The stage event set-up, the stage frame and the destruction of stage models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "src/com/com.h"
#include "src/com/comtg.h"
#include "src/enemy/enemy.h"
#include "src/event/event.h"
#include "src/event/evmng.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/npctab.h"
#include "src/main/myinfo.h"
#include "src/main/sinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/script/script.h"
#include "src/stage/destobj.h"
#include "src/stage/stage.h"
#include "src/stage/stgconf.h"
#include "src/stage/stginfo.h"
#include "src/stat/fade.h"
#include "src/stat/msgwnd.h"
#include "tests/support/event_script.h"

namespace {
// Backs the Array pointer, which reads it as 16-bit counts. SetUp zeroes it before writing the
// object count, so no count survives from an earlier test.
alignas(16) uint8_t g_array[STG_ARRAY_BYTES];
alignas(16) StModel g_obj[4];
alignas(16) StModel g_chr[2];
ArraySt g_entry[4];
StageRecSt g_rec[4];

// Points the stage globals at the storage above, so a test describes its stage by editing g_obj,
// g_chr and g_entry, calls init(), then calls DF_StageEventProc() once per frame. Flags and
// attachments are set before init(); a live model is destroyed afterwards by lowering its
// durability.
class StageEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    LoopSortie_Reset();
    Enemy_Reset();
    Memm_InitGeneralBuffer();
    EVMNG_Reset();
    Script_Reset();
    Info_Reset();
    DestObjMem_Init();
    std::memset(g_array, 0, sizeof g_array);
    std::memset(STAGE_ModelNum, 0, sizeof STAGE_ModelNum);
    std::memset(StgConf, 0, sizeof StgConf);
    s_sortie = StSortie{};
    MyI = StMyInfo{};
    Array = reinterpret_cast<uint16_t*>(g_array);
    Map = Dobj = nullptr;
    Obj = g_obj;
    Chr = g_chr;
    // Model numbers run from 10 to 13, so the second index of s_DestCntObj tells which object was
    // counted: g_obj[2] is entry 12.
    for (int i = 0; i < 4; ++i) {
      g_obj[i] = StModel{};
      g_entry[i] = ArraySt{};
      g_rec[i] = StageRecSt{};
      g_obj[i].kind = MODEL_KIND_OBJECT;
      g_obj[i].model_no = uint16_t(10 + i);
      g_obj[i].placement = &g_entry[i];
      g_obj[i].body = &g_rec[i];
      g_obj[i].durability = 100;
    }
    for (StModel& c : g_chr) c = StModel{};
    // The object count is held twice, in Array and in STAGE_ModelNum. A test that adds another
    // kind of model has to set both as well.
    Array[STAGE_ARRAY_OBJ] = 4;
    STAGE_ModelNum[MODEL_KIND_OBJECT] = 4;
  }
  // The locals of the test body are gone by now, and s_pCmdBuf and ScrTopP may still point into
  // them. Clearing pointers and sizes together keeps the next test from reading freed memory.
  void TearDown() override {
    Array = nullptr;
    Obj = Chr = nullptr;
    std::memset(STAGE_ModelNum, 0, sizeof STAGE_ModelNum);
    std::memset(StgConf, 0, sizeof StgConf);
    ScrTopP = nullptr;
    g_ScriptSize = 0;
    s_pCmdBuf = nullptr;
    s_CmdSize = 0;
    EVMNG_Reset();
    Script_Reset();
    Info_Reset();
    LoopSortie_Reset();
  }
  void init() {
    // Overwrites both counts with 1, so tests with more players set the counts themselves and call
    // DF_StageEventProcInit() directly.
    NowUserPlayerNum = NowPlayerNum = 1;
    DF_StageEventProcInit();
  }
};

TEST_F(StageEvents, SetUpCallOrder) {
  evfix::Event e;
  e.atStart = true;
  e.length = 10;
  evfix::LowBuffer cmd(evfix::section({e}));
  s_pCmdBuf = cmd.data();
  s_CmdSize = cmd.size();
  evfix::LowBuffer scr(evfix::Program().label(32767).cmd(702, {{0, 7}}).end().bytes());
  ScrTopP = scr.data();
  g_ScriptSize = scr.size();
  ScriptInit(ScrTopP);
  StgConf[STGCONF_IMMEDIATE_EVENT] = 1;
  StgConf[STGCONF_START_SCRIPT] = 1;
  // A stale value that the set-up has to clear: the test expects 0 here afterwards.
  Evwk[5] = 3;
  g_nextstage.missionState = 1;
  DF_FADE_Init(1);
  MsgWnd_Reset();
  init();
  // The stage starts fading in over 50 frames; the start script's operator message is up.
  EXPECT_EQ(s_FadeMng.fade[0].state, FADE_REQUESTED);
  EXPECT_EQ(s_FadeMng.fade[0].proc, FADE_PROC_IN);
  EXPECT_EQ(s_FadeMng.fade[0].frames, 50);
  EXPECT_EQ(s_msgwndSortie.kind, 1);
  EXPECT_EQ(MsgWnd_IsBusy(1), 1);
  EXPECT_EQ(Evwk[5], 0);
  EXPECT_EQ(Evwk[63], 1);  // quick start
  EXPECT_EQ(EVMNG_IsEventExec(0), EVSLOT_RUNNING);  // the immediate step ran
  EXPECT_EQ(s_ScrData[0].id, 0);                   // the start script ran to its end
  // Put back by hand, because neither SetUp nor TearDown assigns it directly.
  g_nextstage.missionState = 0;
}

// The first index of s_DestCntObj follows the hitter: g_obj[0], hit by mech 0, is counted in row
// 0, while g_obj[1], hit by an enemy that has no record, goes to row 2.
TEST_F(StageEvents, DestructionAndItsCounts) {
  g_obj[0].pflags = 0x8;
  g_obj[0].hit_kind = 2;  // mech 0
  g_obj[1].pflags = 0x8;
  g_obj[1].hit_kind = 1;  // an enemy without a record
  g_obj[2].pflags = 0x10 | 0x8;
  // Starts hidden, with both low display bits set. Showing it as the destroyed form of g_obj[1]
  // clears them.
  g_obj[2].disp_flags = 0x3;
  g_obj[2].durability = 0;
  init();
  g_obj[0].durability = 0;
  // g_obj[1] follows g_obj[0] but lacks flag 0x10, so it is not taken for a destroyed form and its
  // display flags stay 0.
  DF_StageEventProc(0);
  EXPECT_EQ(g_obj[0].disp_flags & 7, 7);
  EXPECT_EQ(s_DestCntObj[0][10], 1);
  EXPECT_EQ(g_obj[1].disp_flags & 7, 0);
  // The next model is its destroyed form, itself destroyable at AP 0: both go in one frame, once.
  g_obj[1].durability = -5;
  DF_StageEventProc(0);
  DF_StageEventProc(0);
  EXPECT_EQ(g_obj[1].disp_flags & 7, 7);
  EXPECT_EQ(s_DestCntObj[2][11], 1);
  EXPECT_EQ(g_obj[2].disp_flags & 3, 0);
  EXPECT_EQ(s_DestCntObj[2][12], 1);
  // SetUp zeroed the counter, and the three DF_StageEventProc() calls above advanced it by one
  // each.
  EXPECT_EQ(s_sortie.missionFrame, 3);
}

TEST_F(StageEvents, AModelOnAHiddenCharacterGoesTheNextFrame) {
  Array[STAGE_ARRAY_CHR] = 2;
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = 2;
  g_obj[0].pflags = 0x8;
  g_entry[0].attach = 1;  // character 1, object 0
  init();
  DF_StageEventProc(0);
  EXPECT_EQ(g_obj[0].disp_flags & 7, 0);
  // The character was visible in the first frame, so the object stayed. Once this bit is set, the
  // next call takes the object's durability from 100 to 0 and destroys it without a hit.
  g_chr[1].disp_flags |= 0x4;
  DF_StageEventProc(0);
  EXPECT_EQ(g_obj[0].durability, 0);
  EXPECT_EQ(g_obj[0].disp_flags & 7, 7);
}

TEST_F(StageEvents, DestroyedObjectPhaseBySize) {
  s_sortie.stage = 42;
  // Rows count from 0 and logical stages from 1, so row 2 is the stage 3 queried below. The entry
  // is cleared again at the end because the fixture does not touch this table.
  s_tblMapLtR[2][0] = 42;  // logical stage 3
  struct Case {
    float size;
    int phase;
  };
  int slot = 1;
  // The cases sit on the limits, which belong to the upper phase: 4.99 gives 2, 5.0 and 9.99 give
  // 4, and 10.0 gives 6.
  for (const Case c : {Case{5.0f, 4}, Case{9.99f, 4}, Case{10.0f, 6}, Case{4.99f, 2}}) {
    StModel& m = g_obj[0];
    m.kind = MODEL_KIND_OBJECT;
    // A fresh slot for each case keeps one recorded phase from hiding the next.
    g_entry[0].destmem = uint16_t(slot);
    // The three reference floats sum to size / 0.33.
    g_rec[0].ref_point[0] = c.size / 0.33f;
    g_rec[0].ref_point[1] = g_rec[0].ref_point[2] = 0.0f;
    // The division may round down, and 5.0 would then come back as slightly less and fall into
    // phase 2. Moving up to the next float keeps the product on the intended side of the limit.
    if (g_rec[0].ref_point[0] * 0.33f < c.size) g_rec[0].ref_point[0] = std::nextafter(g_rec[0].ref_point[0], 1e9f);
    Event_MdlDestroyCnt(&m);
    EXPECT_EQ(DestObjMem_GetDestObjCnt(3, slot), c.phase) << c.size;
    ++slot;
  }
  // Bits from 10 up carry a phase that overrides the size. Here slot is 5, so the value is 5 +
  // 5120 = 5125; the size is still 4.99, which alone would give phase 2.
  g_entry[0].destmem = uint16_t(slot | 5 << 10);
  Event_MdlDestroyCnt(&g_obj[0]);
  EXPECT_EQ(DestObjMem_GetDestObjCnt(3, slot), 5);
  s_tblMapLtR[2][0] = 0;
}

TEST_F(StageEvents, AnAnimatedDestroyedFormPlaysWithItsEffectKeysOn) {
  alignas(16) static StMixAnimationTable table;
  table = StMixAnimationTable{};
  g_obj[0].pflags = 0x8;
  g_obj[1].pflags = 0x10;
  g_obj[1].disp_flags = 0x3;
  g_obj[1].anim_flags = MODEL_ANIM_ON;
  g_obj[1].motion_table = &table;
  // A non-zero start value, so that the 0 expected below shows the motion was set back to its
  // beginning.
  table.cur = 3;
  init();
  g_obj[0].durability = 0;
  DF_StageEventProc(0);
  EXPECT_EQ(g_obj[1].disp_flags & 0x3, 0);  // shown (its empty motion ends at once)
  EXPECT_EQ(table.cur, 0);
  EXPECT_EQ(g_obj[1].effect_keys, 1);
  g_obj[1].motion_table = nullptr;
}

// Computer pilots at stage start: the slots each sortie gets, and in arena and versus sorties
// the other mechs listed as targets once more on top of the pilot's own whole-list set-up.
alignas(16) StModel body_[4];
// Adds four mechs to the stage, each linked both ways with its model through body and msg_ctx.
// Target lists name models, so listed() can identify a mech by the address of its entry in body_.
class StageComputerPilots : public StageEvents {
 protected:
  void SetUp() override {
    StageEvents::SetUp();
    Com_Reset();
    DF_NPCTAB_Reset();
    for (int i = 0; i < 4; ++i) {
      RkInst_Init(i);
      body_[i] = StModel{};
      body_[i].kind = MODEL_KIND_MECH;
      body_[i].msg_ctx = &g_rk[i];
      g_rk[i].index = i;
      g_rk[i].body = &body_[i];
      g_rk[i].eye_handle = 0xFF;
    }
  }
  void TearDown() override {
    for (int i = 0; i < 4; ++i) g_rk[i].body = nullptr;
    DF_NPCTAB_Reset();
    Com_Reset();
    StageEvents::TearDown();
  }
  // Nodes of slot's target list that name mech i's model; the last one's values go to `last`.
  int listed(int slot, int i, stComTgNode* last = nullptr) const {
    int n = 0;
    // Walks the whole list instead of stopping at the first match, because the same mech may be
    // listed twice and the tests check that number.
    for (auto* t = static_cast<stComTgNode*>(com_info[slot].tg.first.get()); t; t = t->next.get())
      if (t->model.get() == &body_[i]) {
        ++n;
        if (last) *last = *t;
      }
    return n;
  }
};

TEST_F(StageComputerPilots, ArenaAndVersusPilotsListTheOtherMechsOffTheirTeam) {
  struct Case {
    uint8_t type;
    int users, arena;
    uint8_t ai[2];
    uint16_t team[2];
    int slots;
    int listed;  // nodes of the other mech in each slot's list
  } cases[] = {
      {SORTIE_ARENA, 1, 1, {0, 0}, {1, 2}, 1, 2},
      {SORTIE_ARENA, 1, 1, {0, 0}, {1, 3}, 1, 0},  // a shared team bit
      {SORTIE_VERSUS, 2, 0, {1, 1}, {1, 2}, 2, 2},
      {SORTIE_VERSUS_NET, 2, 0, {1, 1}, {4, 8}, 2, 2},
      {SORTIE_MISSION, 1, 1, {0, 0}, {1, 2}, 1, 1},  // the pilot's own whole list only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type) * 10 + c.team[1]);
    // Run by hand to give each case a clean state. The framework also calls SetUp and TearDown
    // around the whole test, so both have to tolerate being run twice in a row.
    SetUp();
    s_sortie.type = c.type;
    NowUserPlayerNum = c.users;
    NowArenaRKNum = c.arena;
    NowPlayerNum = 2;
    UseAI[0] = c.ai[0];
    UseAI[1] = c.ai[1];
    body_[0].team = c.team[0];
    body_[1].team = c.team[1];
    DF_StageEventProcInit();
    ASSERT_EQ(ComNum, c.slots);
    for (int slot = 0; slot < c.slots; ++slot) {
      const int mech = ComKeyIndex[slot];
      // With two slots, slot and mech numbers agree; a single slot belongs to mech 1, since mech 0
      // is the user's.
      EXPECT_EQ(mech, c.slots == 2 ? slot : 1);
      stComTgNode node{};
      EXPECT_EQ(listed(slot, 1 - mech, &node), c.listed) << slot;
      EXPECT_EQ(listed(slot, mech), 0) << slot;
      if (c.listed) {
        EXPECT_EQ(node.score, 6400);
        EXPECT_EQ(node.min, 0);
        EXPECT_EQ(node.max, 12800);
      }
    }
    TearDown();
  }
}

TEST_F(StageComputerPilots, FriendsOfTheNpcTableDriveTheMechsAfterThePlayers) {
  s_sortie.type = SORTIE_MISSION;
  NowUserPlayerNum = 1;
  NowPlayerNum = 3;
  // The forced entry in the middle is skipped without leaving a gap: the first and third entries
  // fill slots 0 and 1 and drive mechs 1 and 2.
  ASSERT_EQ(DF_NPCTAB_Add(1, 0, 0, 0), 0);
  ASSERT_EQ(DF_NPCTAB_Add(2, 0, 0, 1), 0);  // forced: no slot of its own here
  ASSERT_EQ(DF_NPCTAB_Add(3, 0, 0, 0), 0);
  DF_StageEventProcInit();
  ASSERT_EQ(ComNum, 2);
  EXPECT_EQ(ComKeyIndex[0], 1);
  EXPECT_EQ(ComKeyIndex[1], 2);
  EXPECT_EQ(com_info[1].driven.get(), &g_rk[2]);
}

using StageEventsDeath = StageEvents;
TEST_F(StageEventsDeath, AMissionStageReachesItsInitialiser) {
  s_sortie.stage = 126;
  // EXPECT_EXIT runs init() in a child process, so the exit with code 70 does not end the test
  // program. The text is matched against what the child writes to stderr.
  EXPECT_EXIT(init(), testing::ExitedWithCode(70), "StageEventInit_120");
}
}  // namespace
