// The menu program as the game's main runs it.
#pragma once
#include <cstdint>

// One-time set-up after the menu overlay is loaded.
void DF_MENU_Init();
// Runs the menus until they hand over to main with a request in MyI and g_nextstage.
int DF_MENU_MainLoop(void* buffer, int size, int flag);
// The screen the menu resumes at: 1 the memory-card save screen, 2 the title.
void DF_MENU_SetResume(int code);
