// The message window and HUD font as the game kernel calls them.
#pragma once

// Reads the message font (system data step).
void MsgWnd_Init();
void MsgWnd_Clear();
void MsgWnd_ClearQuit();
// Shows quit message `message` (the link error screen passes 2 or 4).
void MsgWnd_ShowQuit(int message);
void MsgWnd_DrawQuit();
// HUD font set-up (menu set-up step).
void DF_RKFONT_Init();

// ---- the sortie frame ----
void MsgWnd_Exec();
void MsgWnd_DrawAfter();
