// The end of a sortie: a mission ends when the player's mech is destroyed, leaves the area or an
// event sets a result; arena and versus battles end by their end rule or when time runs out. The
// end message, the stop of the mechs' control, the fade and the after-sortie action for main.
#pragma once
#include <cstdint>

// Phases of the ending.
enum : int32_t {
  TERM_RUNNING = 0, TERM_COUNTDOWN = 1, TERM_FADING = 2, TERM_SIGNALS = 3, TERM_RESULT_PAUSE = 4, TERM_REPLAY_QUIT = 5,
};
extern int32_t s_TermPhase;
extern int32_t s_TermFrame;

// Frames of the ending countdowns and the fade.
constexpr int TERM_FRAMES = 480, TERM_QUIT_FRAMES = 120, TERM_SPECIAL_FRAMES = 5, TERM_GAUGE_FRAME = 239;
constexpr int TERM_FADE_FRAMES = 60;
// Signals of the win-lose display.
enum : int { SGNL_WIN = 0, SGNL_LOSE = 1, SGNL_DRAW = 2, SGNL_OUT = 3 };

void DF_EVT_TermProc();
void DF_EVT_GameQuit(int result);
void DF_EVT_QuitReplay();

// The end rules of arena and versus battles: 1 when the battle is decided.
int __event_EndConditionsForBattleRoyal();
int __event_EndConditionsForTeam();
int __event_EndConditionsForTeamAnn();
constexpr int END_RULES = 3;
using EndCondFunc = int();
extern EndCondFunc* const EndCond[END_RULES];

// What the ending needs of the mission display: the signals (1 when the signal started).
#include "src/stat/sgnl.h"

// Back to the state at program start (tests).
void EvTerm_Reset();
