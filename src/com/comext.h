// Extension and left-hand launcher handlers of a computer pilot.
#pragma once
#include <cstdint>

#include "src/com/comslot.h"

// Extension procedure of the intercept kinds: keeps the extension on unless the target mech's
// missiles would outlast the com's magazine.
int comext_vsKAKUweapon(stComInfo* com);

// Launcher set-up by kind (0 blade, 1 shield, 2 laser gun) and the per-frame procedures.
extern ComStateFn* const s_lauInit[3];
int ComBld_Init(stComInfo* com);
int ComSld_Init(stComInfo* com);
int ComLGun_Init(stComInfo* com);
int ComBld_Wait(stComInfo* com);
int ComSld_Wait(stComInfo* com);
int ComLGun_Wait(stComInfo* com);

// Work area of the shield launcher (in the launcher manager's work bytes).
struct ComSldWork {
  int32_t frames;  // frames raised
};
static_assert(sizeof(ComSldWork) <= sizeof(stComLauMng::work));
