// The menu manager: the first object of every menu run. It turns the resume code into the first
// screen and, when a screen ends, decides from its exit state what comes next.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"

// Screen ids.
enum : int32_t {
  MSCREEN_TITLE = 0,
  MSCREEN_LOGO = 1,
  MSCREEN_CARD_SAVE = 2,
  MSCREEN_SYS_OPTION = 3,
  MSCREEN_CARD_LOAD = 4,
  MSCREEN_NAME_ENTRY = 5,
  MSCREEN_TOP = 6,
  MSCREEN_VERSUS = 7,
  MSCREEN_VERSUS2 = 8,
  MSCREEN_VERSUS3 = 9,
  MSCREEN_GALLERY = 13,
  MSCREEN_CARD_DATA = 14,
};

// The manager's work area.
struct MManageWork {
  gptr<stMobj> child;  // the current screen
  int32_t screenId;
};

constexpr int MMANAGE_WAIT_FRAMES = 25;

// Builds the manager and its first screen; null when the pool is full.
stMobj* DF_MMANAGE_NewSystem();
void __MMANAGE_PlaySystem(stMobj* manager);
void __MMANAGE_PlayMissionTrasnSync(stMobj* manager);
void __MMANAGE_PlayWait(stMobj* manager);
void mmanage_load_card_data();
void mmanage_iop_reinit();
// Ends the program: the link driver's destruction is not carried.
void mmanage_link_teardown();
