// The end of a sortie: the mission procedure's timeline, the versus end rules and the quits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/event/evterm.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/main/sinfo.h"
#include "src/main/sortie.h"
#include "src/menu/mvs.h"
#include "src/rk/rkctrl.h"
#include "src/stat/fade.h"
#include "src/stat/msgwnd.h"
#include "tests/support/log_capture.h"

namespace {

// Steps the end of a sortie by hand and checks the global state it leaves: phase and counter,
// result byte, after-sortie action, end pictures and recorded results. Mission cases go through
// run_mission, which calls DF_EVT_TermProc once per frame and can hold the fades still. Versus
// cases fill the slots with mechs, then call either one EndCond rule directly or the whole
// procedure. Since everything lives in globals, SetUp has to come before each case's own settings,
// and tests with several cases call it again themselves. These bodies back g_rk[i].body, so the
// array needs an entry for each of the RK_SLOTS_MAX slots.
StModel g_body[4];

class Termination : public ::testing::Test {
 protected:
  // Also called from inside the tests, without a TearDown in between, so whatever a case changes
  // and a later one relies on must be restored here.
  void SetUp() override {
    EvTerm_Reset();
    MsgWnd_Reset();
    DF_FADE_Init(1);
    DF_SGNL_Init(0);
    Memm_InitGeneralBuffer();
    Info_Reset();
    // The mission record must exist before a run, because special end 5 is checked through
    // Info_GetData on this same record.
    ASSERT_EQ(Info_CreateData(INFO_MISSION, 1), 1);
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
    std::memset(static_cast<void*>(vs_rk_info), 0, sizeof vs_rk_info);
    for (int i = 0; i < RK_SLOTS_MAX; ++i) {
      RkInst_Init(i);
      g_rk[i].index = i;
      g_rk[i].ap = 100;
      g_body[i] = StModel{};
      g_rk[i].body = &g_body[i];
    }
    NowPlayerNum = 1;
    ViewNum = 1;
    RK_VS_RESTTIME = 0;
    // An arbitrary mark: the special end 5 case expects to read this frame number back from the
    // mission record.
    FRAME = 77;
  }
  void TearDown() override {
    Info_Reset();
  }
  // The end pictures running, as "mech picture" in mech order.
  static std::vector<std::string> signals() {
    std::vector<std::string> out;
    // Scans all records, not just NowPlayerNum, so a picture started for a slot outside the sortie
    // would show up too. The offset from SGNL_ST_WIN gives 0 win, 1 lose, 2 draw, 3 out; "2 3" is
    // mech 2 out.
    for (int i = 0; i < SGNL_RECORDS; ++i)
      if (sgnl[i].state >= SGNL_ST_WIN && sgnl[i].state <= SGNL_ST_OUT)
        out.push_back(std::to_string(i) + " " + std::to_string(sgnl[i].state - SGNL_ST_WIN));
    return out;
  }
  // Every end picture of the sortie's mechs runs to its end.
  static void end_pictures() {
    for (int f = 0; f < SGNL_END_FRAMES; ++f)
      for (int i = 0; i < NowPlayerNum; ++i) DF_SGNL_Proc(i);
  }
};

// What a mission's end did, frame by frame.
struct Timeline {
  std::vector<std::string> messages;
  uint8_t result = 0;
  int endFrame = 0;  // the frame (1-based) that set the after-sortie action, 0 none within the run
  uint8_t action = 0;
  int fades = 0;
  int hudOffAt = 0;  // the frame from which the gauges were off
};

// The operator message the radio window holds, as "ShowCom(id)" (the pilot's voice numbers start
// at 2000 for id 1); none when the window is closed.
std::vector<std::string> shown() {
  const MsgWndSt& w = s_msgwndSortie;
  if (!w.state || w.kind != 1) return {};
  // Voice 2004 gives ShowCom(5), as 2004 - 1999 = 5.
  return {"ShowCom(" + std::to_string(w.voice - 1999) + ")"};
}

// The frames of a mission's end; the fades step after the termination as in the sortie loop.
Timeline run_mission(int frames, bool stepFades = true) {
  Timeline t;
  // SetUp leaves hudOn at 0, so it is switched on here; otherwise hudOffAt would be 1 in every
  // run.
  MyI.hudOn = 1;
  // Stops at the first frame with a follow-up action, so endFrame is the earliest one. A run that
  // never ends uses up all frames and keeps endFrame 0.
  for (int f = 1; f <= frames && !t.endFrame; ++f) {
    DF_EVT_TermProc();
    if (stepFades) DF_FADE_Exec();
    if (MyI.followUp) {
      t.endFrame = f;
      t.action = MyI.followUp;
    }
    if (!MyI.hudOn && !t.hudOffAt) t.hudOffAt = f;
  }
  // Read once after the loop, so this is the message the window still holds at the end, not a
  // history of messages.
  t.messages = shown();
  t.fades = s_FadeMng.fade[0].proc == FADE_PROC_OUT;
  t.result = s_sortie.ctrl.result;
  return t;
}

TEST_F(Termination, MissionTimelines) {
  // The fields up to result are inputs set before the run, and those from messages on are the
  // expected Timeline. The area input goes to area_state and quiet goes to MyI.missionEnd.
  struct Case {
    const char* what;
    uint8_t type = SORTIE_MISSION;
    int32_t ap = 100;
    uint16_t area = 0;
    uint8_t deathStop = 0, quiet = 0, noMessage = 0, menuByte = 0, result = 0;
    std::vector<std::string> messages;
    uint8_t endResult = 0;
    int endFrame = 0;
    uint8_t action = 0;
    int fades = 0;
  };
  // An ordinary end falls on frame 541: the first frame, the 480 of the countdown and 60 more. The
  // action is 2, or 4 with noMessage set, but a menuByte of 1 or 2 gives 9 or 10 even then.
  // noMessage silences the message for a destroyed mech, yet the completed and failed rows keep
  // theirs.
  const Case cases[] = {
      {"destroyed inside the area", SORTIE_MISSION, 0, 0, 0, 0, 0, 0, 0, {"ShowCom(5)"}, 2, 541, 2, 1},
      {"destroyed in a test run", SORTIE_TEST_RUN, 0, 0, 0, 0, 0, 0, 0, {"ShowCom(21)"}, 2, 541, 2, 1},
      {"outside and alive", SORTIE_MISSION, 100, 2, 0, 0, 0, 0, 0, {"ShowCom(6)"}, 1, 541, 2, 1},
      {"destroyed while outside", SORTIE_MISSION, 0, 2, 0, 0, 0, 0, 0, {}, 0, 0, 0, 0},
      {"destroyed with the mission stop", SORTIE_MISSION, 0, 0, 1, 0, 0, 0, 0, {}, 0, 0, 0, 0},
      {"a stage without end messages", SORTIE_MISSION, 0, 0, 0, 0, 1, 0, 0, {}, 2, 541, 4, 1},
      {"special end 5", SORTIE_MISSION, 100, 0, 0, 0, 0, 0, 5, {}, 5, 6, 7, 0},
      {"completed", SORTIE_MISSION, 100, 0, 0, 0, 0, 0, 3, {"ShowCom(4)"}, 3, 541, 2, 1},
      {"completed in a test run", SORTIE_TEST_RUN, 100, 0, 0, 0, 0, 0, 3, {"ShowCom(20)"}, 3, 541, 2, 1},
      {"completed quietly, first movie", SORTIE_MISSION, 100, 0, 0, 1, 0, 1, 3, {}, 3, 541, 9, 1},
      {"completed, second movie", SORTIE_MISSION, 100, 0, 0, 0, 1, 2, 3, {"ShowCom(4)"}, 3, 541, 10, 1},
      {"failed by an event", SORTIE_MISSION, 100, 0, 0, 0, 0, 0, 1, {"ShowCom(8)"}, 1, 541, 2, 1},
      {"failed without the stage's messages", SORTIE_MISSION, 100, 0, 0, 0, 1, 0, 1, {"ShowCom(8)"}, 1, 541, 4,
       1},
      {"special end 4", SORTIE_MISSION, 100, 0, 0, 0, 0, 0, 4, {}, 4, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    s_sortie.type = c.type;
    g_rk[0].ap = c.ap;
    g_rk[0].area_state = c.area;
    MyI.deathStop = c.deathStop;
    MyI.missionEnd = c.quiet;
    s_sortie.noMessage = c.noMessage;
    s_sortie.ctrl.menuByte = c.menuByte;
    s_sortie.ctrl.result = c.result;
    // 600 frames reach past 541, so an expected endFrame of 0 really means that the mission did
    // not end.
    const Timeline t = run_mission(600);
    EXPECT_EQ(t.messages, c.messages);
    EXPECT_EQ(t.result, c.endResult);
    EXPECT_EQ(t.endFrame, c.endFrame);
    EXPECT_EQ(t.action, c.action);
    EXPECT_EQ(t.fades, c.fades);
    if (c.endResult == 5) {
      EXPECT_EQ(Info_GetData(INFO_MISSION, 1, 0, 0), 77);
    }
  }
}

TEST_F(Termination, GaugesGoOffFrom239FramesLeftAndTheEndWaitsForTheFade) {
  g_rk[0].ap = 0;
  const Timeline t = run_mission(700, false);
  // Frame 1 starts with 480 left and each later frame takes one off, so 239 are left on frame 242.
  EXPECT_EQ(t.hudOffAt, 1 + 480 - 239);
  // With the fades never stepped, even 700 frames do not bring the action; the procedure stays in
  // TERM_FADING with the end already requested.
  EXPECT_EQ(t.endFrame, 0);
  EXPECT_EQ(s_TermPhase, TERM_FADING);
  EXPECT_EQ(MyI.endRequest, 1);
}

TEST_F(Termination, QuitsOnlyFromARunningSortie) {
  // Two mechs, to show that control goes off for both and not only for the player's.
  NowPlayerNum = 2;
  DF_EVT_GameQuit(1);
  EXPECT_EQ(s_sortie.ctrl.result, 1);
  EXPECT_EQ(s_TermPhase, TERM_COUNTDOWN);
  EXPECT_EQ(s_TermFrame, 120);
  EXPECT_EQ(MyI.sceneLock, 1);
  EXPECT_EQ(MyI.endRequest, 1);
  EXPECT_NE(g_rk[0].state & RK_STATE_INVULNERABLE, 0);
  for (int i = 0; i < 2; ++i) EXPECT_NE(g_rk[i].state & RK_STATE_CONTROL_OFF, 0) << i;
  // Neither a second quit nor a replay quit may replace the running one: result, phase and the
  // count of 120 stay as the first call set them.
  DF_EVT_GameQuit(4);
  DF_EVT_QuitReplay();
  EXPECT_EQ(s_sortie.ctrl.result, 1);
  EXPECT_EQ(s_TermPhase, TERM_COUNTDOWN);
  EXPECT_EQ(s_TermFrame, 120);

  SetUp();
  DF_EVT_QuitReplay();
  EXPECT_EQ(s_TermPhase, TERM_REPLAY_QUIT);
  EXPECT_EQ(s_TermFrame, 480);
  EXPECT_EQ(MyI.sceneLock, 1);
  EXPECT_EQ(MyI.endRequest, 0);
  // The exclusion works the other way too: during a replay quit a game quit leaves the result at
  // 0.
  DF_EVT_GameQuit(1);
  EXPECT_EQ(s_sortie.ctrl.result, 0);
  // A replay quit of a mission only stops the control.
  s_sortie.type = SORTIE_MISSION;
  DF_EVT_TermProc();
  // The count has not moved after a step, so in a mission this phase does not run down towards an
  // end.
  EXPECT_EQ(s_TermFrame, 480);
}

// A mech by AP, dead byte, out-of-area byte and team word.
struct Mech {
  // The order lets rows leave out trailing zeros: {10, 0, 1} is a mech with 10 AP, not dead, out
  // of the area, team word 0.
  int32_t ap;
  uint8_t dead = 0, out = 0;
  uint16_t team = 0;
};
// Call after SetUp, which links the bodies and resets the slots. The list may not be longer than
// the slots, and it also sets NowPlayerNum.
void mechs(const std::vector<Mech>& ms) {
  NowPlayerNum = int(ms.size());
  for (size_t i = 0; i < ms.size(); ++i) {
    g_rk[i].ap = ms[i].ap;
    g_rk[i].dead = ms[i].dead;
    g_rk[i].out_of_area = ms[i].out;
    g_body[i].team = ms[i].team;
  }
}

TEST_F(Termination, VersusEndRules) {
  struct Case {
    const char* what;
    // Index into EndCond: 0 battle royal, 1 team with captains, 2 annihilation.
    int rule;
    int time;
    std::vector<Mech> ms;
    int decided;
    std::vector<std::string> signals;  // "mech signal": 0 win, 1 lose, 2 draw, 3 out
    uint8_t winner;                    // MyI.vsWinner afterwards (starts at 0xEE)
    uint8_t timeOver;
  };
  // In "royal: one left" mech 0 is dead and mech 2 is outside, so mech 1 wins although mech 2 has
  // more AP. In the team rows mechs 0 and 1 are the captains; a further mech with team word 1
  // shares mech 0's outcome, and one with word 0 shares mech 1's. Annihilation compares AP sums at
  // time 0, such as 10 + 10 against 15, and leaves vsWinner untouched even when decided.
  const Case cases[] = {
      {"royal: none left", 0, 5, {{10, 1}, {10, 0, 1}}, 1, {"0 2", "1 2"}, 0xEE, 0},
      {"royal: one left", 0, 5, {{10, 1}, {10}, {20, 0, 1}}, 1, {"0 1", "1 0", "2 1"}, 1, 0},
      {"royal: two left with time", 0, 5, {{10}, {10}, {0, 1}}, 0, {"2 3"}, 0xEE, 0},
      {"royal: two left at time 0, equal AP", 0, 0, {{10}, {10}, {50, 1}}, 1, {"0 2", "1 2", "2 1"}, 0xEE, 1},
      {"royal: the leader at time 0", 0, 0, {{10}, {30}}, 1, {"0 1", "1 0"}, 1, 1},
      {"team: the first captain out", 1, 5, {{10, 1}, {10}, {10, 0, 0, 1}, {10}}, 1,
       {"0 1", "1 0", "2 1", "3 0"}, 1, 0},
      {"team: both captains out", 1, 5, {{10, 1}, {10, 1}, {10}}, 1, {"0 2", "1 2", "2 2"}, 0xEE, 0},
      {"team: the second captain out", 1, 5, {{10}, {10, 0, 1}, {10, 0, 0, 1}}, 1, {"0 0", "1 1", "2 0"}, 0, 0},
      {"team: captains in, time left", 1, 5, {{10}, {10}, {10, 1}}, 0, {"2 3"}, 0xEE, 0},
      {"team: captains' AP at time 0", 1, 0, {{10}, {30}}, 1, {"0 1", "1 0"}, 1, 1},
      {"team: equal captains at time 0", 1, 0, {{30}, {30}}, 1, {"0 2", "1 2"}, 0xEE, 1},
      {"annihilation: both teams empty", 2, 5, {{10, 1, 0, 1}, {10, 0, 1, 2}}, 1, {"0 2", "1 2"}, 0xEE, 0},
      {"annihilation: team 1 empty", 2, 5, {{10, 1, 0, 1}, {10, 0, 0, 2}}, 1, {"0 1", "1 0"}, 0xEE, 0},
      {"annihilation: time left", 2, 5, {{10, 0, 0, 1}, {10, 0, 0, 2}, {5, 1, 0, 1}}, 0, {"2 3"}, 0xEE, 0},
      {"annihilation: sums at time 0", 2, 0, {{10, 0, 0, 1}, {15, 0, 0, 2}, {10, 0, 0, 1}}, 1, {"0 0", "1 1", "2 0"},
       0xEE, 1},
      {"annihilation: equal sums at time 0", 2, 0, {{20, 0, 0, 1}, {20, 0, 0, 2}}, 1, {"0 2", "1 2"}, 0xEE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    s_sortie.type = SORTIE_ARENA;
    // A value no mech index uses, so a rule that leaves the winner alone can be told from one that
    // writes 0.
    MyI.vsWinner = 0xEE;
    MyI.teamLeader[0] = 0;
    MyI.teamLeader[1] = 1;
    RK_VS_RESTTIME = c.time;
    mechs(c.ms);
    EXPECT_EQ(EndCond[c.rule](), c.decided);
    EXPECT_EQ(signals(), c.signals);
    EXPECT_EQ(MyI.vsWinner, c.winner);
    EXPECT_EQ(s_sortie.input.timeOver, c.timeOver);
    if (c.decided) {
      // Each mech's result is recorded: won or not, and its out-of-area byte.
      for (size_t i = 0; i < c.ms.size(); ++i) {
        // Indexing by mech works because decided rows list one signal per mech in mech order;
        // undecided rows list only the mechs that are out.
        const bool won = c.signals[i] == std::to_string(i) + " 0";
        // VS_LOST follows the out-of-area byte, not defeat: a dead loser inside the area is
        // expected to have 0.
        EXPECT_EQ(s_sortie.input.vsResult[i], (won ? VS_WON : 0) | (c.ms[i].out ? VS_LOST : 0)) << i;
      }
    }
  }
}

TEST_F(Termination, VersusRecordsCountOnlyInVersusSorties) {
  for (const uint8_t type : {SORTIE_ARENA, SORTIE_VERSUS, SORTIE_VERSUS_NET}) {
    SCOPED_TRACE(int(type));
    SetUp();
    s_sortie.type = type;
    mechs({{10}, {10, 1}});
    ASSERT_EQ(EndCond[0](), 1);
    // The arena uses the same end rules but must leave the win and loss counters alone.
    const int counted = type == SORTIE_ARENA ? 0 : 1;
    EXPECT_EQ(vs_rk_info[0].wins, counted);
    EXPECT_EQ(vs_rk_info[1].losses, counted);
    EXPECT_EQ(vs_rk_info[0].losses + vs_rk_info[1].wins, 0);
  }
  // Without the cockpit flag clear nothing is recorded.
  SetUp();
  s_sortie.type = SORTIE_VERSUS;
  MyI.noCockpit = 1;
  MyI.vsWinner = 0xEE;
  mechs({{10}, {10, 1}});
  ASSERT_EQ(EndCond[0](), 1);
  EXPECT_EQ(vs_rk_info[0].wins, 0);
  EXPECT_EQ(s_sortie.input.vsResult[0], 0);
  EXPECT_EQ(MyI.vsWinner, 0xEE);
  // The end pictures still run; only the records and the winner are held back.
  EXPECT_EQ(signals(), (std::vector<std::string>{"0 0", "1 1"}));
}

// A versus battle: decided, the signals, the result pause, the fade and the results.
TEST_F(Termination, VersusPhases) {
  s_sortie.type = SORTIE_VERSUS;
  MyI.teamMode = 7;  // no such rule: battle royal decides
  // Time is left, so the decision comes from mech 1 being dead and not from the clock.
  RK_VS_RESTTIME = 5;
  mechs({{10}, {10, 1}});
  LogCapture log;
  DF_EVT_TermProc();
  EXPECT_EQ(log.starting("event: versus end rule 7 does not exist").size(), 1u);
  EXPECT_EQ(s_TermPhase, TERM_SIGNALS);
  EXPECT_EQ(MyI.sceneLock, 1);
  EXPECT_NE(g_rk[1].state & RK_STATE_CONTROL_OFF, 0);
  DF_EVT_TermProc();
  EXPECT_EQ(s_TermPhase, TERM_SIGNALS);  // the pictures still run
  end_pictures();
  // Switched on by hand, so that the check for 0 below proves this step turned the gauges off.
  MyI.hudOn = 1;
  DF_EVT_TermProc();
  EXPECT_EQ(s_TermPhase, TERM_RESULT_PAUSE);
  EXPECT_EQ(MyI.pauseState, 3);
  EXPECT_EQ(MyI.hudOn, 0);
  DF_EVT_TermProc();
  EXPECT_EQ(s_TermPhase, TERM_RESULT_PAUSE);  // while paused
  // Stands in for the result pause being closed; the procedure moves on only once pauseState is 0.
  MyI.pauseState = 0;
  DF_EVT_TermProc();
  EXPECT_EQ(s_TermPhase, TERM_FADING);
  EXPECT_EQ(MyI.endRequest, 1);
  DF_EVT_TermProc();
  EXPECT_EQ(MyI.followUp, 0) << "the fade out has not run";
  // The action waits for the fade out, so the fade is stepped to its end before the next call.
  for (int f = 0; f < TERM_FADE_FRAMES; ++f) DF_FADE_Exec();
  DF_EVT_TermProc();
  EXPECT_EQ(MyI.followUp, 3);
  // An arena round whose winner byte is 0 offers the retry menu.
  SetUp();
  s_sortie.type = SORTIE_ARENA;
  s_sortie.continueRound = 1;
  mechs({{10}, {10, 1}});
  DF_EVT_TermProc();
  end_pictures();
  DF_EVT_TermProc();
  EXPECT_EQ(MyI.vsWinner, 0);
  // The arena round pauses with 2, where the versus battle above paused with 3.
  EXPECT_EQ(MyI.pauseState, 2);
}

}  // namespace
