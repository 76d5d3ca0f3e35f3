// The title screen: two logos, the opening movie, the animated title picture, the press-start
// prompt (an attract loop after 900 idle frames) and the four choices, whose resume code it
// hands back to the menu manager.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"

constexpr int MTITLE_LAYOUT = 1111;
constexpr int MTITLE_BUNDLE = 4105;
constexpr int MTITLE_LOGO_BUNDLE = 3003;
constexpr int MTITLE_FLASHES = 10;
constexpr int MTITLE_CHOICES = 4;
constexpr uint32_t MTITLE_IDLE_RESTART = 900;

// Slots of the picture.
enum : int {
  MTITLE_BG = 0,
  MTITLE_FLASH = 1,
  MTITLE_LOGOKAGE = 2,
  MTITLE_LOGO = 3,
  MTITLE_START = 4,
  MTITLE_MENU0 = 5,
  MTITLE_COPYRIGHT = 9,
  MTITLE_PICTURE = 10,
};

struct stMTitle {
  uint8_t result;  // 3 once a choice was confirmed
  gptr<void> titleBundle;
  gptr<void> logoBundle;
  int32_t counter;
  int32_t cursor;
  int32_t level;
  uint32_t idle;
  float scale;
  int32_t movieFlag;
  gptr<stMobj> logo[2];
  gptr<stMobj> picture[MTITLE_PICTURE];
};

struct stMTitleFlash {
  gptr<stMobj> sprite[MTITLE_FLASHES];
  float scale[MTITLE_FLASHES];
  int32_t fadeOut;  // frames of the fade-out
};

// The choices' resume codes: new game, load, versus, card data.
extern const uint8_t mtitle_resume_codes[MTITLE_CHOICES];

stMobj* MTitle_NewSystem();
stMobj* mt_create_scene(stMobj* screen, stMTitle* work);
void __MenuTitle_USLogoInit(stMobj* screen);
void __MenuTitle_USLogoFadeIn(stMobj* screen);
void __MenuTitle_USLogoPlay(stMobj* screen);
void __MenuTitle_USLogoFadeOut(stMobj* screen);
void __MenuTitle_TQLogoInit(stMobj* screen);
void __MenuTitle_TQLogoFadeIn(stMobj* screen);
void __MenuTitle_TQLogoPlay(stMobj* screen);
void __MenuTitle_TQLogoFadeOut(stMobj* screen);
void __MenuTitle_SetPlayMovie(stMobj* screen);
void __MenuTitleInit(stMobj* screen);
void __MenuTitleInitNoFadeLogo(stMobj* screen);
void __MenuTitle_FadeInPlay(stMobj* screen);
void __MenuTitle_WaitStartButton(stMobj* screen);
void __MenuTitle_MoveCursor(stMobj* screen);
void __MenuTitle_InitPhaseCancel(stMobj* screen);
void __MenuTitle_PlayPhaseCancel(stMobj* screen);
void __MenuTitle_FlashFadeIn(stMobj* flash);
void __MenuTitle_Flash(stMobj* flash);
void __MenuTitle_FlashFadeOut(stMobj* flash);
void __MenuTitle_FlashHide(stMobj* flash);
void __MenuTitle_StartFadeOut(stMobj* copy);
