// The emblem editor screen: entering and leaving, the main menu of twelve functions, the function
// sub-menu, the drawing sub-screen with its view scroll, the pad repeat and the USB mouse, and the
// per-frame display of the canvas, its layers, the navigator and the palette.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/membe.h"
#include "src/menu/mobj.h"

struct stMenuRK;

constexpr int MEMBE_BUNDLE_FILE = 4120;  // the editor's texture bundle
constexpr int MEMBE_HELP_BASE = 110149;  // help line of main entry i: 110149 + i
constexpr int MEMBE_LEAVE_MESSAGE = 200010;
constexpr int MEMBE_VIEW_X = 352, MEMBE_VIEW_Y = 56, MEMBE_VIEW_SIDE = 256;
constexpr int MEMBE_SCROLL_FRAMES = 16;
constexpr int MEMBE_PANEL_STEPS = 6;
constexpr int MEMBE_PANEL_MAX = 16;  // objects one panel move keeps

// ePad bits.
enum : uint16_t { EPAD_UP = 1, EPAD_DOWN = 2, EPAD_LEFT = 4, EPAD_RIGHT = 8 };

// The editor screen object's work.
struct stEmbEditSys {
  gptr<EmbEditWork> work;
  gptr<stMobj> child;          // the sub-screen now running
  gptr<uint8_t> savedWorkp;    // MenuWorkp at entry
  gptr<stMenuRK> menuMech;     // null: the player's emblem
  gptr<uint8_t> emblem;        // the emblem image edited
  gptr<uint8_t> smallEmblem;   // refreshed on saving; null with a menu mech
  gptr<uint8_t> texBundle;     // file 4120 as read
  uint32_t texSize;
  int16_t menuIndex;
  int16_t player;
  uint8_t step;  // fade-in step
  uint8_t askOpen;
  uint8_t save;
  uint8_t texRead;
  uint8_t texRegistered;
  uint8_t pad[3];
  int32_t counter;  // fade-in and fade-out frames
};

// The function sub-menu's work (a child of the editor).
struct stEmbFuncSys {
  gptr<stMobj> editor;
  gptr<EmbEditWork> work;
  gptr<stMobj> child;
  int32_t panelCounter;
  uint8_t entry;  // the main entry it belongs to
  uint8_t cols, rows;
  uint8_t slide;  // the palette panel slid down
  uint8_t step;
  uint8_t leaving;
  int8_t lastOption;
  uint8_t pad;
};

// The drawing sub-screen's work.
struct stEmbDrawSys {
  gptr<EmbEditWork> work;
  gptr<stMobj> child;  // the palette
  uint8_t step;
  uint8_t armed;
  uint8_t scroll;  // frames of the view scroll
  uint8_t leaving;
};

// A grid over a screen rectangle: kind 0 the canvas view, 1 the palette.
struct stEmbGrid {
  int32_t x0, y0, x1, y1;
  gptr<EmbEditWork> work;
  int32_t alpha;
  int32_t offsetX, offsetY;  // the palette panel's slide
  uint8_t kind;
  uint8_t pad[3];
};

// The mouse record (before the work record), the pad word and the editor's repeat interval.
extern gptr<EmbMouse> eMouse;
extern uint16_t ePad;
extern int32_t padRepeatIntv;

// The editor of menuMech's emblem (null: the player's emblem and its small image), made after
// parent; null when the object pool is full. It ends in state 5.
stMobj* DF_MEMBE_NewSystem(stMobj* parent, int player, stMenuRK* menuMech);

void Rk2_Emb_MouseInit();
void Rk2_Emb_MouseUpdate();
void DF_EME_PadUpdate();

// Slides the non-null objects among the first count by (dx, dy) over six calls; *counter starts
// at 0. 1 on the sixth call (every object on its target), else 0.
int __EME_PanelMove(stMobj* const* objects, int count, int dx, int dy, int32_t* counter);

// The function sub-menu of the editor's current entry; slide moves the palette panel down.
stMobj* __SetNewFuncSystem(stMobj* editor, int slide);
// The drawing sub-screen of the main entry under the menu cursor.
stMobj* __SetNewDrawSystem(stMobj* parent, EmbEditWork* work);
stMobj* __SetNewGridSystem(stMobj* parent, EmbEditWork* work, int x0, int y0, int x1, int y1, int kind);
void __EME_SetGridFadeIn(stMobj* grid);
void __EME_SetGridFadeOut(stMobj* grid);

// The editor's globals back to their load state (tests).
void membe_edit_reset();
