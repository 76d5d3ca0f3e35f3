// The weapon colour screen: six colour choices for one weapon position in a scroll list of four
// rows per page, with the preview model and a colour cube.
#pragma once
#include <cstdint>

#include "src/menu/mscroll.h"
#include "src/menu/mwepcolor1.h"

// The colour screen.
struct stMenuWepColorSelColor {
  gptr<stMobj> title;
  gptr<stMobj> label[WEPCOLOR_PAGE + 1];  // the fifth carries a label leaving the page
  MenuScroll scroll;
  gptr<stMobj> cursor;
  gptr<stMobj> arrow[2];
  uint8_t pageUp, pageDown;
  uint8_t code;
  uint8_t result;  // 1 decided, 0 cancelled
  gptr<_stMModel> cube;
  gptr<_stMModel> shadow;
  gptr<MENU_RK_COLOR_ST> work;
  gptr<MENU_RK_COLOR_ST> open;
  gptr<stMenuRK> mech;
  gptr<stMobj> preview;
  MoverI bright;
  int32_t counter;
  int32_t choice;
};

// One label of the colour list.
struct stWepColorLabel {
  gptr<stMobj> banner;
  gptr<stMobj> text;
  Mover mover;
  int32_t choice;
  uint8_t leaving;
  uint8_t pad[3];
};

stMobj* MenuWepColorSelColor_New(stMobj* parent, int code, stMenuRK* mech, stMobj* preview);
