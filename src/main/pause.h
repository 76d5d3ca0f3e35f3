// The pause menu of the sortie: the player's pause and the replay and retry offers.
#pragma once
#include <cstdint>

// Results once a choice completes (0 while choosing).
enum : int { PAUSE_RESULT_QUIT = 1, PAUSE_RESULT_CONTINUE = 2, PAUSE_RESULT_RESTART = 3 };
// Pad bits the menu reads.
enum : uint16_t { PAUSE_PAD_START = 0x0008, PAUSE_PAD_RIGHT = 0x0020, PAUSE_PAD_LEFT = 0x0080,
                  PAUSE_PAD_CROSS = 0x4000 };
// Frames between a confirm and its result.
constexpr int PAUSE_CONFIRM_FRAMES = 10;

void DF_PAUSE_Init();
// The two-choice box (OK, CANCEL): 0 while choosing, else the result.
int DF_PAUSE_Proc(uint16_t held, uint16_t pressed);
// The three-choice box of missions (OK, CANCEL, RESTART).
int DF_PAUSE_Restart_Proc(uint16_t held, uint16_t pressed);
void DF_PAUSE_Draw();
// The current selection: 0 CANCEL, 1 OK, 2 RESTART (tests).
int DF_PAUSE_GetSelection();
// Puts the menu at a selection with `frames` of countdown left (tests).
void DF_PAUSE_SetState(int selection, int frames);
