// The message window as the game kernel's screens call it.
#pragma once

void MsgWnd_ClearQuit();
// Shows quit message `message` (the link error screen passes 2 or 4).
void MsgWnd_ShowQuit(int message);
void MsgWnd_DrawQuit();
