// The game's own main (cannot be called main on the host): a step machine of eleven steps from
// the boot through the menus and sorties.
#pragma once
#include <cstdint>

constexpr int MAIN_STEPS = 11;
enum : uint8_t {
  MAIN_BOOT = 0,
  MAIN_SYSTEM_DATA = 1,
  MAIN_MENU_SETUP = 2,
  MAIN_MENU = 3,
  MAIN_SORTIE_PREP = 4,
  MAIN_SORTIE = 5,
  MAIN_LINK_ERROR = 6,
  MAIN_QUIT = 7,
  MAIN_RESTART = 8,
  MAIN_OPENING = 9,
  MAIN_ENDING = 10,
};
constexpr int MAIN_PRIORITY = 64;
constexpr int MAIN_WORK_SIZE = 0x160A000;

extern uint8_t s_lifeContinue;
extern uint8_t s_stepMainCur;
extern uint8_t s_stepMainNext;
extern uint8_t s_stepMainPrev;
extern int s_idMainThread;
// The game-wide frame counter: cleared at boot and at each sortie start, counted by the sortie.
extern int FRAME;

// A step's work; returns the next step.
using MainStepFn = int();
extern MainStepFn* const s_stepMainTable[MAIN_STEPS];

int game_main();
// One pass of the loop: take the next step, run it, store what it chose (tests).
void GameMain_RunOnce();
// The machine's state at load (tests).
void GameMain_Reset();
