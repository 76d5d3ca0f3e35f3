// The logo screen: the first screen after boot. On the first menu entry it checks both card
// slots and warns about cards that cannot take a save; then it shows the maker's logo with a
// fade in, a hold and a fade out, and ends in state 5.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mcf.h"
#include "src/menu/mobj.h"

constexpr int MTQLOGO_BUNDLE = 3003;
constexpr int MTQLOGO_CARD_BUFFER = 1048576;
// Steps of the card layer one check may take before it is given up.
constexpr int MTQLOGO_CARD_STEPS = 4096;

struct stMTqLogo {
  uint8_t phase;
  int32_t counter;
  gptr<stMobj> sprite[2];
  gptr<void> bundle;
  int32_t cardMsg[2];
};
static_assert(sizeof(stMTqLogo) == 28);

extern gptr<uint8_t> McfWorkBuffp;
extern McfCardSt ioCp1;
extern McfCardSt ioCp2;
// Saves of this game found on both cards together (the title screen reads it).
extern int32_t Mtitle_snum;

// The warning for the two slots' check messages: a string id, or 0 for none.
int mtqlogo_warning(int m1, int m2);

stMobj* DF_MTQLOGO_NewSystem();
void __PlayTqLogoSystemMcCheck(stMobj* screen);
void __PlayPubLogoSystem(stMobj* screen);
void __PlayTqLogoSystem(stMobj* screen);
void mtqlogo_mc_dialog(uint8_t* phase, int id);
// Installer dialog hooks.
int __OpenInstallerDialog(void* context, int type);
int __SyncInstallerDialog();
int __CloseInstallerDialog();
