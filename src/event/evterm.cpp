/*
 * Decides when a sortie is over and steps it through its ending until MyI.followUp holds the next
 * action. Each DF_EVT_TermProc call advances one step: mission() judges mech 0 and the sortie's
 * result, while battle() asks one of the EndCond rules whether the fight is decided. Both keep
 * their progress in s_TermPhase and s_TermFrame, with s_TermFrame counting calls in the timed
 * phases. DF_EVT_GameQuit and DF_EVT_QuitReplay enter the same phases from outside, but only from
 * TERM_RUNNING, the phase EvTerm_Reset restores.
 */
#include "src/event/evterm.h"

#include "runtime/log/log.h"
#include "src/camera/cam.h"
#include "src/main/abval.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/pause.h"
#include "src/main/sinfo.h"
#include "src/main/sortie.h"
#include "src/main/viewmode.h"
#include "src/menu/mvs.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkctrl_frame.h"
#include "src/sfx/effects.h"
#include "src/stage/stage.h"
#include "src/stat/msgwnd.h"

// Restoring a mech's part images after the cockpit view is not carried by this build.
extern "C" [[noreturn]] void RkLoader_RestoreImage();

int32_t s_TermPhase;
int32_t s_TermFrame;

// The order matters: versus sorties index this with MyI.teamMode, and DF_EVT_TermProc passes 0 and
// 1 directly for the arena and single forms.
EndCondFunc* const EndCond[END_RULES] = {
    __event_EndConditionsForBattleRoyal,
    __event_EndConditionsForTeam,
    __event_EndConditionsForTeamAnn,
};

namespace {
// Communication messages of the mission's end.
enum : int {
  MSG_COMPLETED = 4, MSG_DESTROYED = 5, MSG_LEFT_AREA = 6, MSG_FAILED = 8,
  MSG_TEST_COMPLETED = 20, MSG_TEST_DESTROYED = 21,
};
// After-sortie actions (MyI.followUp).
enum : uint8_t {
  AFTER_MENU = 2, AFTER_RESULTS = 3, AFTER_SPECIAL = 4, AFTER_REBOOT = 7, AFTER_MOVIE1 = 9, AFTER_MOVIE2 = 10,
};
constexpr uint8_t AREA_OUTSIDE = 2;
constexpr int FADE_OUT = 3;

bool s_warnedRule;

int mechs() { return NowPlayerNum < 0 ? 0 : NowPlayerNum > RK_SLOTS_MAX ? RK_SLOTS_MAX : NowPlayerNum; }
RkPlayerSt& rk(int i) { return g_rk[i]; }
bool out(int i) { return rk(i).dead || rk(i).out_of_area; }
int type() { return s_sortie.type; }
bool test_run() { return type() == SORTIE_TEST_RUN; }
bool versus() { return type() == SORTIE_VERSUS || type() == SORTIE_VERSUS_NET; }
uint16_t team_word(int i) {
  const StModel* body = rk(i).body;
  return body ? body->team : 0;
}

void controls_off() {
  for (int i = 0; i < mechs(); ++i) RK_SetControl(&rk(i), 0);
}

void fade_out() { DF_FADE_SetProc(0, FADE_OUT, TERM_FADE_FRAMES); }

// The mech view i shows.
int view_mech(int i) {
  switch (i) {
    case 0: return MyI.localPlayer;
    case 1: return MyI.secondPlayer;
    default: return i;
  }
}

bool cockpit_chosen(int mech) {
  const RkOpt* o = Sortie_GetRkOption(mech);
  return o && reinterpret_cast<const uint8_t*>(o)[RKOPT_COCKPIT_VIEW] != 0;
}

// Views whose mech left the area go to the back view once.
void end_views() {
  for (int i = 0; i < ViewNum && i < SORTIE_VIEWS; ++i) {
    const int m = view_mech(i);
    // Bit i of termBits marks view i as done, so view 1 sets the value 2. Without it the view mode
    // would be forced again on every call while the mech is outside.
    if (m < 0 || m >= mechs() || !rk(m).out_of_area || (MyI.termBits & (1u << i))) continue;
    if (cockpit_chosen(m)) {
      if (!MyI.noCockpit) {
        DFcam_SetViewMode(m, 0);
        DFcam_SetNoDelay(m);
        MyI.hudOn = type() >= SORTIE_ARENA ? 1 : 0;
      }
      if (RkOptFlag[0] == 0 && !s_sortie.split) RkLoader_RestoreImage();
    }
    MyI.termBits = uint8_t(MyI.termBits | (1u << i));
  }
}

// The end messages of a mission that the stage may keep quiet.
bool stage_quiet() { return s_sortie.noMessage && s_sortie.retry == 0; }

void begin_end(int frames) {
  s_TermFrame = frames;
  MyI.endRequest = 1;
  s_TermPhase = TERM_COUNTDOWN;
}

void mission() {
  StSortieCtrl& c = s_sortie.ctrl;
  // Mech 0 is dead once its armour is gone (it need not have finished falling).
  const bool dead = !RkCtrl_IsAlive(0), outside = rk(0).area_state == AREA_OUTSIDE;
  switch (s_TermPhase) {
    case TERM_RUNNING:
      // A mech both dead and outside matches neither of the first two cases; then only a result
      // already in c.result ends the mission.
      if (dead && !outside && !MyI.deathStop) {
        if (!stage_quiet()) MsgWnd_ShowCom(test_run() ? MSG_TEST_DESTROYED : MSG_DESTROYED, 0);
        c.result = 2;
        begin_end(TERM_FRAMES);
      } else if (outside && !dead && !MyI.sceneLock) {
        if (!stage_quiet()) MsgWnd_ShowCom(MSG_LEFT_AREA, 0);
        c.result = 1;
        begin_end(TERM_FRAMES);
      } else if (c.result == 5) {
        Info_SetData(INFO_MISSION, 1, 0, 0, FRAME);
        begin_end(TERM_SPECIAL_FRAMES);
      } else if (c.result == 3) {
        Info_SetData(INFO_MISSION, 1, 0, 0, FRAME);
        if (!MyI.missionEnd) MsgWnd_ShowCom(test_run() ? MSG_TEST_COMPLETED : MSG_COMPLETED, 0);
        begin_end(TERM_FRAMES);
      } else if (c.result == 1) {
        if (!MyI.missionEnd) MsgWnd_ShowCom(MSG_FAILED, 0);
        begin_end(TERM_FRAMES);
      }
      break;
    case TERM_COUNTDOWN:
      --s_TermFrame;
      AbVal_End();
      // Result 5 ends without a fade: the phase stays here and followUp is set when the count runs
      // out. TERM_FADING meets a 5 only if the result changes during the fade.
      if (c.result == 5) {
        if (s_TermFrame <= 0) MyI.followUp = AFTER_REBOOT;
        break;
      }
      if (s_TermFrame <= TERM_GAUGE_FRAME && !ViewMode_UseCockpit(0)) MyI.hudOn = 0;
      if (s_TermFrame <= 0) {
        fade_out();
        s_TermPhase = TERM_FADING;
      }
      break;
    case TERM_FADING:
      if (!DF_FADE_IsStop(0)) break;
      // The order of the tests decides. Outside a test run, a sortie with noMessage and a result
      // other than 3 goes to AFTER_SPECIAL before menuByte is looked at, while result 3 with
      // menuByte 1 gives AFTER_MOVIE1.
      if (c.result == 5)
        MyI.followUp = AFTER_REBOOT;
      else if (c.result == 4)
        MyI.followUp = AFTER_SPECIAL;
      else if (test_run())
        MyI.followUp = AFTER_MENU;
      else if (s_sortie.noMessage && c.result != 3)
        MyI.followUp = AFTER_SPECIAL;
      else
        MyI.followUp = c.menuByte == 1 ? AFTER_MOVIE1 : c.menuByte == 2 ? AFTER_MOVIE2 : AFTER_MENU;
      break;
    default:
      break;
  }
}

// The gauges stay only for a single view whose mech looks from the cockpit.
void gauge_after_end() {
  if (!(ViewNum == 1 && ViewMode_UseCockpit(view_mech(0)))) MyI.hudOn = 0;
}

void result_pause(bool endRequest) {
  int mode = 3;
  switch (type()) {
    case SORTIE_VERSUS_NET:
      fade_out();
      s_TermFrame = TERM_FRAMES;
      s_TermPhase = TERM_FADING;
      if (endRequest) MyI.endRequest = 1;
      return;
    case SORTIE_ARENA:
    case SORTIE_ARENA3:
    case SORTIE_SINGLE:
      // Mode 3 needs both continueRound and a non-zero vsWinner. set_winner stores 0 for mech 0 or
      // for the first team, so a win of theirs gives mode 2.
      mode = !s_sortie.continueRound || !MyI.vsWinner ? 2 : 3;
      break;
    default:
      break;
  }
  LOOP_SetPause(mode);
  DF_PAUSE_Init();
  s_TermFrame = TERM_FRAMES;
  s_TermPhase = TERM_RESULT_PAUSE;
}

void battle(int rule) {
  switch (s_TermPhase) {
    case TERM_RUNNING:
      // The rule does more than test: it also starts signals and records results. Leaving
      // TERM_RUNNING once it returns non-zero keeps wins and losses from being counted again on
      // the next call.
      if (!EndCond[rule]()) break;
      MyI.sceneLock = 1;
      s_TermFrame = TERM_FRAMES;
      if (type() >= SORTIE_ARENA && type() <= SORTIE_SINGLE) {
        s_TermPhase = TERM_SIGNALS;
      } else {
        MyI.endRequest = 1;
        s_TermPhase = TERM_COUNTDOWN;
      }
      controls_off();
      break;
    case TERM_COUNTDOWN:
      if (--s_TermFrame > 0) break;
      fade_out();
      gauge_after_end();
      s_TermPhase = TERM_FADING;
      break;
    case TERM_FADING:
      if (DF_FADE_IsStop(0)) MyI.followUp = AFTER_RESULTS;
      break;
    case TERM_SIGNALS:
      if (!DF_SGNL_IsEndAll()) break;
      gauge_after_end();
      result_pause(true);
      break;
    case TERM_RESULT_PAUSE:
      if (MyI.pauseState) break;
      s_TermFrame = TERM_FRAMES;
      s_TermPhase = TERM_FADING;
      MyI.endRequest = 1;
      fade_out();
      break;
    case TERM_REPLAY_QUIT:
      if (--s_TermFrame > 0) break;
      gauge_after_end();
      result_pause(false);
      break;
    default:
      break;
  }
}

// The rule of the versus form; anything else plays as rule 0.
int versus_rule() {
  const int rule = MyI.teamMode;
  if (rule >= 0 && rule < END_RULES) return rule;
  if (!s_warnedRule) plat_log("event: versus end rule %d does not exist; battle royal decides", rule);
  s_warnedRule = true;
  return 0;
}

// Starts mech i's signal and records its result; false when the signal did not start.
bool decide(int i, int signal, bool recordOnlyStarted = false) {
  const bool started = DF_SGNL_StartWinLose(i, signal) != 0;
  if (recordOnlyStarted && !started) return false;
  // Nothing but SGNL_WIN counts as won here, so in versus a recorded draw adds a loss. While
  // MyI.noCockpit is set the signal is still started, but nothing is recorded.
  if (i < RK_SLOTS_MAX && !MyI.noCockpit) {
    const bool won = signal == SGNL_WIN;
    Sortie_SetVsWinner(i, won, rk(i).out_of_area);
    if (versus()) {
      StVsRkInfo& v = vs_rk_info[i];
      if (won)
        ++v.wins;
      else
        ++v.losses;
    }
  }
  return started;
}

void set_winner(int w) {
  if (!MyI.noCockpit) MyI.vsWinner = uint8_t(w);
}

void out_signals(bool captains = false, int c1 = -1, int c2 = -1) {
  for (int i = 0; i < mechs(); ++i)
    if (out(i) && !(captains && (i == c1 || i == c2))) DF_SGNL_StartWinLose(i, SGNL_OUT);
}

// Team membership: true for the first team.
bool first_team(int i, int c1, int c2) {
  // Captains belong to their side whatever their team word says. For the others bit 0 decides, and
  // a mech without a body has word 0 and so falls to the second team.
  if (i == c1) return true;
  if (i == c2) return false;
  return team_word(i) & 1;
}
}  // namespace

void EvTerm_Reset() {
  s_TermPhase = TERM_RUNNING;
  s_TermFrame = 0;
  s_warnedRule = false;
}

void DF_EVT_TermProc() {
  end_views();
  switch (type()) {
    case SORTIE_ARENA:
    case SORTIE_SINGLE:
      battle(0);
      break;
    case SORTIE_ARENA3:
      battle(1);
      break;
    case SORTIE_VERSUS:
    case SORTIE_VERSUS_NET:
      battle(versus_rule());
      break;
    case 8:
      break;
    default:
      mission();
      break;
  }
}

void DF_EVT_GameQuit(int result) {
  // Ignored once an ending is under way, so it can't replace a result already being acted on.
  // Going straight to TERM_COUNTDOWN bypasses the EndCond rules, so this path records no win or
  // loss.
  if (s_TermPhase != TERM_RUNNING) return;
  s_sortie.ctrl.result = uint8_t(result);
  s_TermFrame = TERM_QUIT_FRAMES;
  MyI.endRequest = 1;
  MyI.sceneLock = 1;
  s_TermPhase = TERM_COUNTDOWN;
  controls_off();
  rk(0).state |= RK_STATE_INVULNERABLE;
}

void DF_EVT_QuitReplay() {
  if (s_TermPhase != TERM_RUNNING) return;
  MyI.sceneLock = 1;
  // Only battle() has a step for this phase: it counts down, then calls result_pause(false), which
  // leaves endRequest alone. Where a result pause follows, the request is raised when that pause
  // ends.
  s_TermPhase = TERM_REPLAY_QUIT;
  s_TermFrame = TERM_FRAMES;
  controls_off();
  rk(0).state |= RK_STATE_INVULNERABLE;
}

int __event_EndConditionsForBattleRoyal() {
  const int n = mechs();
  int leader = -1, top = 0, atTop = 0, left = 0;
  for (int i = 0; i < n; ++i) {
    if (out(i)) continue;
    ++left;
    const int ap = rk(i).ap;
    // Testing leader < 0 takes the first remaining mech even when its ap is 0. With ap 300, 500,
    // 500 the loop ends with leader 1, top 500 and atTop 2, a tie.
    if (leader < 0 || ap > top) {
      leader = i;
      top = ap;
      atTop = 1;
    } else if (ap == top) {
      ++atTop;
    }
  }
  // Also true for a sortie without mechs, which ends at once with no signals.
  if (left == 0) {
    for (int i = 0; i < n; ++i) decide(i, SGNL_DRAW, true);
    return 1;
  }
  if (left == 1) {
    for (int i = 0; i < n; ++i) decide(i, i == leader ? SGNL_WIN : SGNL_LOSE);
    set_winner(leader);
    return 1;
  }
  if (RK_VS_RESTTIME != 0) {
    out_signals();
    return 0;
  }
  Sortie_SetVsTimeOver(1);
  if (atTop == 1) {
    for (int i = 0; i < n; ++i) decide(i, i == leader ? SGNL_WIN : SGNL_LOSE);
    set_winner(leader);
    return 1;
  }
  for (int i = 0; i < n; ++i) {
    // From 300, 500, 500 both mechs at 500 draw and the other loses. No winner is set, so vsWinner
    // keeps its earlier value.
    const bool tied = !out(i) && rk(i).ap == top;
    decide(i, tied && !rk(i).out_of_area ? SGNL_DRAW : SGNL_LOSE);
  }
  return 1;
}

int __event_EndConditionsForTeam() {
  const int n = mechs();
  const int c1 = MyI.teamLeader[0], c2 = MyI.teamLeader[1];
  if (c1 >= n || c2 >= n) {
    // Captains outside the sortie's mechs: nothing can decide the battle.
    if (!s_warnedRule) plat_log("event: team captains %d and %d are not mechs of the sortie", c1, c2);
    s_warnedRule = true;
    return 0;
  }
  auto teams_end = [&](bool firstWins) {
    for (int i = 0; i < n; ++i) decide(i, first_team(i, c1, c2) == firstWins ? SGNL_WIN : SGNL_LOSE);
    set_winner(firstWins ? 0 : 1);
  };
  if (out(c1)) {
    if (out(c2)) {
      for (int i = 0; i < n; ++i) decide(i, SGNL_DRAW);
    } else {
      teams_end(false);
    }
    return 1;
  }
  if (out(c2)) {
    teams_end(true);
    return 1;
  }
  if (RK_VS_RESTTIME != 0) {
    out_signals(true, c1, c2);
    return 0;
  }
  // When time runs out only the captains' ap counts: 400 against 350 wins for the first team,
  // however its other mechs stand.
  const int ap1 = rk(c1).ap, ap2 = rk(c2).ap;
  if (ap1 == ap2)
    for (int i = 0; i < n; ++i) decide(i, SGNL_DRAW);
  else
    teams_end(ap1 > ap2);
  Sortie_SetVsTimeOver(1);
  return 1;
}

int __event_EndConditionsForTeamAnn() {
  const int n = mechs();
  int count[2] = {0, 0};
  int64_t sum[2] = {0, 0};
  // The two bits are tested separately, so a mech with team word 3 counts for both teams and one
  // with 0 for neither. Mechs that are out add neither to the count nor to the sum.
  for (int i = 0; i < n; ++i)
    for (int t = 0; t < 2; ++t)
      if ((team_word(i) & (1u << t)) && !out(i)) {
        ++count[t];
        sum[t] += rk(i).ap;
      }
  // Team -1 gives every mech a draw; otherwise a mech without the winner's bit loses. Unlike the
  // captain rule, this one doesn't call set_winner.
  auto win = [&](int team) {
    for (int i = 0; i < n; ++i) decide(i, team >= 0 && (team_word(i) & (1u << team)) ? SGNL_WIN : team < 0 ? SGNL_DRAW : SGNL_LOSE);
  };
  if (!count[0] && !count[1]) {
    win(-1);
    return 1;
  }
  if (!count[0] || !count[1]) {
    win(count[0] ? 0 : 1);
    return 1;
  }
  if (RK_VS_RESTTIME != 0) {
    out_signals();
    return 0;
  }
  Sortie_SetVsTimeOver(1);
  // Totals decide, not the number of mechs left: 200 + 250 beats a single 400, and equal sums
  // draw.
  win(sum[0] > sum[1] ? 0 : sum[1] > sum[0] ? 1 : -1);
  return 1;
}
