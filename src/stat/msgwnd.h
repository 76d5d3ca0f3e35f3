// The message window and HUD font as the game kernel calls them.
#pragma once
#include <cstdint>

// Reads the message font (system data step).
void MsgWnd_Init();
void MsgWnd_Clear();
void MsgWnd_ClearQuit();
// Shows quit message `message` (the link error screen passes 2 or 4).
void MsgWnd_ShowQuit(int message);
void MsgWnd_DrawQuit();
// HUD font set-up (menu set-up step): src/stat/numdraw.h.
#include "src/stat/numdraw.h"

// ---- the sortie frame ----
void MsgWnd_Exec();
void MsgWnd_DrawAfter();

// ---- the message window of the pause box ----
// The message window with a text, `width` wide, at (x, y).
void MsgWnd_Draw(int x, int y, const char* text, int width);
// The HUD colour of player 0 to 3.
#include "src/stat/rkst2.h"
// The HUD's TEX1 register words.
extern uint32_t STA2_TEX1[2];
// Communication message n in the sortie message window; non-zero while the window shows one.
void MsgWnd_ShowCom(int n, int voice);
int MsgWnd_IsBusy(int which);
// A zero-ended text in the sortie message window, with a voice above 0 after a short beep.
void MsgWnd_ShowArb(const char* text, int voice);
// Stops the current message voice.
void MsgWnd_CancelVoice();
