// The command families: argument conversion, the carried commands and the uncarried entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "src/event/evmng.h"
#include "src/event/cond.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/script/scrfamily.h"
#include "src/script/script.h"
#include "src/sound/ads.h"
#include "src/stage/stage.h"
#include "src/stage/stgconf.h"
#include "src/stat/msgwnd.h"
#include "tests/support/enemy_rig.h"
#include "tests/support/event_script.h"
#include "tests/support/log_capture.h"
#include "tests/support/msgwnd_probe.h"

namespace {

// Builds a job record by hand: word 0 is the command type, nonzero while the command is pending,
// and argument k takes two words from SCR_ARG_WORD + 2k, its type and then the raw bits of the
// float. The arguments must fit in the record.
__scr_fifo_st record(uint32_t type, std::vector<float> args) {
  __scr_fifo_st r{};
  r.word[0] = type;
  for (size_t k = 0; k < args.size(); ++k) {
    r.word[SCR_ARG_WORD + 2 * k] = SCR_ARG_FLOAT;
    std::memcpy(&r.word[SCR_ARG_WORD + 2 * k + 1], &args[k], 4);
  }
  return r;
}

class ScrFamily : public ::testing::Test {
 protected:
  void SetUp() override {
    MsgWnd_Reset();
    ScrFamily_Reset();
    EVMNG_Reset();
    Memm_InitGeneralBuffer();
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
    for (int i = 0; i < RK_SLOTS_MAX; ++i) {
      RkInst_Init(i);
      g_rk[i].index = i;
      // Mission end waits while mech 0 has no armour, so every mech starts with some.
      g_rk[i].ap = 100;
    }
    NowPlayerNum = 2;
  }
  void TearDown() override {
    std::memset(StgConf, 0, sizeof StgConf);
    s_ads.enabled = 0;
    // The command buffer belonged to a local of the test body and is gone by now, so the pointer
    // must not outlive the test.
    s_pCmdBuf = nullptr;
    s_CmdSize = 0;
    EVMNG_Reset();
  }

};

TEST_F(ScrFamily, ArgumentsTruncateAndSaturate) {
  struct Case {
    float v;
    int32_t i;
    uint8_t b;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Fractions are cut toward zero, and the byte form then clamps to 0 to 255: -1.9 gives -1 as an
  // int but 0 as a byte. 2147483648 is one past INT32_MAX and saturates, and NaN becomes 0.
  for (const Case c : {Case{1.9f, 1, 1}, Case{-1.9f, -1, 0}, Case{300.0f, 300, 255}, Case{3e9f, INT32_MAX, 255},
                       Case{-3e9f, INT32_MIN, 0}, Case{2147483648.0f, INT32_MAX, 255}, Case{nan, 0, 0}}) {
    SCOPED_TRACE(c.v);
    // The value sits in argument 1 behind a zero, so reading the wrong argument would show.
    const __scr_fifo_st r = record(1, {0.0f, c.v});
    EXPECT_EQ(Scr_ArgInt(&r, 1), c.i);
    EXPECT_EQ(Scr_ArgByte(&r, 1), c.b);
  }
}

// Script opcode 1003 and an event job of family byte 9, command byte 2 both enter an event.
TEST_F(ScrFamily, ScriptAndEventJobRunTheSameEventEntry) {
  evfix::Event waiting;  // never triggers, so it stays entered
  waiting.sense = 0;
  evfix::Event entering;
  // The job's argument 1 is the number of the event to enter.
  entering.jobs = {evfix::Job{9, 2, 0, {1.0f}}};
  // Events are numbered by their place in the section: 0 carries the job, 1 is entered by that job
  // and 2 is left for the script below.
  evfix::LowBuffer cmd(evfix::section({entering, waiting, waiting}));
  s_pCmdBuf = cmd.data();
  s_CmdSize = cmd.size();
  EVMNG_Init();
  EVMNG_Exec(0);
  DF_EVMNG_Proc();
  EXPECT_EQ(EVMNG_IsEventEntry(1), EVSLOT_ENTERED);

  evfix::LowBuffer scr(evfix::Program().label(1).cmd(1003, {{0, 2}}).end().bytes());
  ScrTopP = scr.data();
  g_ScriptSize = scr.size();
  ScriptInit(ScrTopP);
  DF_ScriptStart(1, nullptr);
  DF_ScriptProc();
  EXPECT_EQ(EVMNG_IsEventEntry(2), EVSLOT_ENTERED);
  EXPECT_EQ(s_ScrData[0].id, 0);  // the command finished and the script ran to its end
  // The fixture's TearDown does not touch the script globals, and scr dies with this body, so they
  // are detached here.
  ScrTopP = nullptr;
  g_ScriptSize = 0;
  Script_Reset();
}

TEST_F(ScrFamily, MissionEndKinds) {
  struct Case {
    float kind;
    uint8_t result, cleared, quiet;
  };
  // Kinds 5 and 6 give the results of 3 and 1 but also set missionEnd. Kinds 0, 2 and 4 set
  // nothing, yet the command still finishes and clears word 0.
  for (const Case c : {Case{1, 1, 0, 0}, Case{3, 3, 1, 0}, Case{5, 3, 1, 1}, Case{6, 1, 0, 1}, Case{7, 5, 1, 0},
                       Case{8, 3, 1, 0}, Case{9, 3, 1, 0}, Case{2, 0, 0, 0}, Case{4, 0, 0, 0}, Case{0, 0, 0, 0}}) {
    SCOPED_TRACE(c.kind);
    // The command keeps a result that is already there, so each case must start from an empty
    // control block.
    s_sortie.ctrl = StSortieCtrl{};
    MyI.missionEnd = 0;
    __scr_fifo_st r = record(1, {c.kind});
    SCRSYS_CallScript(15, &r);
    EXPECT_EQ(r.word[0], 0u);
    EXPECT_EQ(s_sortie.ctrl.result, c.result);
    EXPECT_EQ(s_sortie.ctrl.cleared, c.cleared);
    EXPECT_EQ(MyI.missionEnd, c.quiet);
  }
  // While mech 0 has no armour the command waits; a result set meanwhile is kept.
  s_sortie.ctrl = StSortieCtrl{};
  g_rk[0].ap = 0;
  __scr_fifo_st r = record(1, {3});
  SCRSYS_CallScript(15, &r);
  EXPECT_EQ(r.word[0], 1u);
  EXPECT_EQ(s_sortie.ctrl.result, 0);
  // Once armour is back the waiting command finishes, but kind 3 neither replaces this 2 nor sets
  // cleared.
  s_sortie.ctrl.result = 2;
  g_rk[0].ap = 1;
  SCRSYS_CallScript(15, &r);
  EXPECT_EQ(r.word[0], 0u);
  EXPECT_EQ(s_sortie.ctrl.result, 2);
  EXPECT_EQ(s_sortie.ctrl.cleared, 0);
}

TEST_F(ScrFamily, ConditionChange) {
  Cond_Init();
  // The arguments are from, to, length, curve and slot. Slot 0 addresses all the elements, which
  // sets the four bits 0xF, and the current condition becomes the target 12 at once, not the
  // starting 10.
  __scr_fifo_st all = record(1, {10, 12, 30, 2, 0});
  SCRSYS_CallScript(16, &all);
  EXPECT_EQ(all.word[0], 0u);
  EXPECT_EQ(s_CondMng.run, 1);
  EXPECT_EQ(s_CondMng.elements, 0xF);
  for (int e = 0; e < COND_ELEMENTS; ++e) {
    const __cond_element_st& x = s_CondMng.elmt[e];
    EXPECT_EQ(x.from, 10);
    EXPECT_EQ(x.to, 12);
    EXPECT_EQ(x.length, 30);
    EXPECT_EQ(x.curve, 2);
    EXPECT_EQ(s_NowCond[e], 12);
  }
  // A condition number past the sixteen sets changes nothing for its element.
  Cond_Init();
  LogCapture cond_log;
  // Slot 2 addresses element 1, and its target is 300. No element bit is set, and the log names
  // the number.
  __scr_fifo_st one = record(1, {1, 300, 3, 4, 2});
  SCRSYS_CallScript(16, &one);
  EXPECT_EQ(s_CondMng.elements, 0);
  EXPECT_EQ(s_NowCond[1], 0);
  EXPECT_EQ(cond_log.starting("cond: condition 300").size(), 1u);

  // Slot 5 blocks its script for good: the message after it never shows.
  evfix::LowBuffer scr(
      evfix::Program().label(1).cmd(116, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 5}}).cmd(702, {{0, 9}}).end().bytes());
  ScrTopP = scr.data();
  g_ScriptSize = scr.size();
  ScriptInit(ScrTopP);
  DF_ScriptStart(1, nullptr);
  LogCapture log;
  // If the held command ever let go, ShowCom(9) would turn up within these five frames.
  EXPECT_TRUE(msgwnd_com_step([] {
                for (int f = 0; f < 5; ++f) DF_ScriptProc();
              }).empty());
  EXPECT_EQ(s_ScrData[0].id, 1);
  // One line in total, although the command stays pending over five frames.
  EXPECT_EQ(log.starting("script: condition slot 5 does not exist").size(), 1u);
  ScrTopP = nullptr;
  g_ScriptSize = 0;
  Script_Reset();
}

TEST_F(ScrFamily, StageMusic) {
  StgConf[35] = 1;  // the stage plays ADS music
  s_ads.enabled = 1;
  MyI.sortieRandom = 13;  // the random choice plays track 13 mod 8
  // Each request for a track leaves a log line naming it, which stands in for the sound. Clearing
  // the log after reading makes every check see only the requests since the last one.
  auto played = [](LogCapture& log) {
    std::vector<std::string> out = log.starting("sound: no track ");
    log.clear();
    return out;
  };
  LogCapture log;
  // ADSRandPlayBack(3): one start, then it counts its frames down and finishes on its third run.
  __scr_fifo_st r = record(6, {3});
  std::vector<uint32_t> left;
  // The bound of four runs keeps a command that never finishes from hanging the test. Word 0 stays
  // 6 after the first two runs and is 0 after the third, with a single track request among them.
  for (int run = 0; run < 4 && r.word[0]; ++run) {
    SCRSND_CallScript(14, &r);
    left.push_back(r.word[0]);
  }
  EXPECT_EQ(left, (std::vector<uint32_t>{6, 6, 0}));
  EXPECT_EQ(played(log), (std::vector<std::string>{"sound: no track 5"}));
  // The words between the header and the arguments must be zero again once the command is done, so
  // no count is left for a later command in the same record.
  for (int w = 2; w < 16; ++w) EXPECT_EQ(r.word[w], 0u) << w;
  // With a count of 1 the start and the finish fall in the same run.
  __scr_fifo_st once = record(6, {1});
  SCRSND_CallScript(14, &once);
  EXPECT_EQ(once.word[0], 0u);
  EXPECT_EQ(played(log).size(), 1u);
  // ADSPlayBack: the second track only with the sortie's music byte set and a second track named.
  struct Case {
    uint8_t variant;
    float second;
    const char* line;
  };
  // A second track of 0 means that none is named, so the last case plays track 2 even with the
  // music byte set.
  for (const Case c : {Case{0, 4, "sound: no track 2"}, Case{1, 4, "sound: no track 4"}, Case{1, 0, "sound: no track 2"}}) {
    s_sortie.variant = c.variant;
    __scr_fifo_st p = record(6, {2, c.second});
    SCRSND_CallScript(13, &p);
    EXPECT_EQ(played(log), (std::vector<std::string>{c.line}));
  }
  // The versus map music is the random one in a versus sortie, else the track named.
  for (const auto& [type, line] : std::vector<std::pair<uint8_t, std::string>>{{SORTIE_VERSUS, "sound: no track 5"},
                                                                              {SORTIE_ARENA, "sound: no track 6"}}) {
    s_sortie.type = type;
    // The named track is 6. In a versus sortie it is passed over for 13 mod 8 = 5.
    __scr_fifo_st p = record(6, {6});
    SCRSND_CallScript(3, &p);
    EXPECT_EQ(played(log), (std::vector<std::string>{line}));
  }
}

TEST_F(ScrFamily, CommunicationMessageIsDroppedWhileTheWindowIsBusy) {
  __scr_fifo_st r = record(7, {65541});  // a signed 16-bit number: 5
  EXPECT_EQ(msgwnd_com_step([&] { SCRMSG_CallScript(2, &r); }), (std::vector<std::string>{"ShowCom(5)"}));
  // The first run cleared word 0, so the record is built anew.
  r = record(7, {7});
  EXPECT_TRUE(msgwnd_com_step([&] {
                // The window is taken inside the step, so it is busy when the command runs. The
                // command still clears word 0: the message is lost, not retried.
                MsgWnd_ShowArb("BUSY", 0);
                SCRMSG_CallScript(2, &r);
              }).empty());
  EXPECT_EQ(r.word[0], 0u);
  EXPECT_STREQ(s_msgwndSortie.text, "BUSY");
}

TEST_F(ScrFamily, MechControlOnAndOff) {
  // An event id holds the mech index above the low five bits and the model kind within them, so
  // event model 1 is mech 0 and event model 2 is mech 1.
  s_EventID[1] = 0 << 5 | MODEL_KIND_MECH;
  s_EventID[2] = 1 << 5 | MODEL_KIND_MECH;
  struct Case {
    float id, control;
    int mech;
    bool invulnerable, controlOff;
    uint8_t sceneLock, script;
  };
  // Control 0 switches the mech off and makes it invulnerable, and 1 undoes both. For mech 0 the
  // scene lock follows as 1 or 0.
  for (const Case c : {Case{1, 0, 0, true, true, 1, 1}, Case{1, 1, 0, false, false, 0, 0},
                       Case{2, 0, 1, true, true, 7, 1}, Case{2, 1, 1, false, false, 7, 0}}) {
    SCOPED_TRACE(testing::Message() << c.mech << " " << c.control);
    // 7 is neither value the command writes, so an untouched lock can be told from a written one.
    MyI.sceneLock = 7;  // mech 1 leaves it alone
    __scr_fifo_st r = record(3, {c.id, c.control});
    SCRRK_CallScript(1, &r);
    const RkPlayerSt& m = g_rk[c.mech];
    EXPECT_EQ(r.word[0], 0u);
    EXPECT_EQ((m.state & RK_STATE_INVULNERABLE) != 0, c.invulnerable);
    EXPECT_EQ((m.state & RK_STATE_CONTROL_OFF) != 0, c.controlOff);
    EXPECT_EQ(m.script_control, c.script);
    EXPECT_EQ(MyI.sceneLock, c.sceneLock);
  }
  // An event model that is no mech is dropped with one line.
  s_EventID[3] = 9 << 5 | MODEL_KIND_MECH;
  LogCapture log;
  // Event model 3 points at mech 9, which is not there. Both ids end the command, but 300 adds no
  // line of its own.
  for (float id : {3.0f, 300.0f}) {
    __scr_fifo_st r = record(3, {id, 0});
    SCRRK_CallScript(1, &r);
    EXPECT_EQ(r.word[0], 0u);
  }
  EXPECT_EQ(log.starting("script: event model 3 names no mech").size(), 1u);
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(ScrFamily, SmallSwitches) {
  s_EventID[2] = 1 << 5 | MODEL_KIND_MECH;
  g_rk[1].pos[0] = 3.0f;
  g_rk[1].velocity[0] = 5.0f;
  __scr_fifo_st r = record(3, {2});
  SCRRK_CallScript(19, &r);
  EXPECT_EQ(g_rk[1].velocity[0], 0.0f);  // placed where it stands (no model: its own position)
  EXPECT_EQ(g_rk[1].prev_pos[0], 3.0f);
  // 400 does not fit the byte and saturates to 255.
  r = record(3, {400});
  SCRRK_CallScript(27, &r);
  EXPECT_EQ(MyI.deathStop, 255);
  // Thinking of every enemy off, then on.
  EnemySt* e = enemyfix::install(2);
  // Both bits are set so that the checks show the command changing the think bit alone and keeping
  // the run bit.
  e[0].ctrl = e[1].ctrl = ENE_CTRL_THINK | ENE_CTRL_RUN;
  r = record(5, {0});
  SCRCHARA_CallScript(26, &r);
  EXPECT_EQ(e[0].ctrl, ENE_CTRL_RUN);
  EXPECT_EQ(e[1].ctrl, ENE_CTRL_RUN);
  r = record(5, {1});
  SCRCHARA_CallScript(26, &r);
  EXPECT_EQ(e[1].ctrl, ENE_CTRL_THINK | ENE_CTRL_RUN);
  enemyfix::clear();
  // An entry past a table or an empty one is dropped with one line.
  LogCapture log;
  // Three dropped entries still make one line in all, and each clears word 0 so that a script
  // would not hang on it.
  for (int e : {22, 26, 99}) {
    r = record(6, {});
    SCRSND_CallScript(e, &r);
    EXPECT_EQ(r.word[0], 0u);
  }
  EXPECT_EQ(log.lines().size(), 1u);
}

// EXPECT_EXIT runs each call in a child process, so the test goes on after the exit and r stays as
// it was. The pattern matches the entry name printed before the exit with code 70.
TEST(ScrFamilyDeath, UncarriedEntriesEndTheProgram) {
  __scr_fifo_st r{};
  r.word[0] = 1;
  EXPECT_EXIT(SCRSYS_CallScript(2, &r), testing::ExitedWithCode(70), "__scrsys_TimeDispOnOff");
  EXPECT_EXIT(SCRCMD_CallScript(0, &r), testing::ExitedWithCode(70), "ScrNoUse");
  EXPECT_EXIT(SCRCHARA_CallScript(33, &r), testing::ExitedWithCode(70), "__srcchara_StopEnemy");
}

}  // namespace
